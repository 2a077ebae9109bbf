#pragma once

#include <QString>

// Helpers shared by the platform files of DesktopIntegration.
namespace orvanta::DesktopIntegration::detail {

// "%1 (%2)": the operating system's product name and the CPU architecture.
QString platformText();

// The program's own file path with native separators.
QString executablePath();

// One argument of a desktop entry's Exec key: always in double quotes, with
// the characters the Exec syntax reserves escaped, then escaped once more as
// a desktop-entry string value ("%" doubled, backslashes doubled).
QString execArgument(const QString &argument);

QString autostartEntryText(const QString &executablePath);

bool desktopCacheRefreshEnabled();

// The program's desktop entry file name ("<application id>.desktop").
QString desktopFileName();

// The user's data folder of the XDG layout ($XDG_DATA_HOME or ~/.local/share).
QString dataHome();

} // namespace orvanta::DesktopIntegration::detail
