#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// What is registered with the desktop for the current user.
struct DesktopIntegrationStatus
{
    QString platform;           // "%1 (%2)": product name and CPU architecture
    QString executablePath;     // the program's own file
    QString registrationTarget; // where the installed-apps entry lives
    bool appMenuRegistered = false;
    bool urlSchemeRegistered = false;
    bool fileTypeRegistered = false;
    bool loginStartupEnabled = false;
    QStringList details;
};

// Registration with the desktop for the current user only, without an
// installer: the application-menu entry, the orvanta:// link handler, the
// .orvbackup file type and, on request, the start at login. On Windows these
// are per-user registry entries and a Start-menu shortcut; on Linux the XDG
// equivalents (a desktop entry, a MIME package, the user's default
// applications and an autostart entry). Every operation reports failure.
namespace DesktopIntegration {

DesktopIntegrationStatus status();

// The message, when asked for, is one line for the user or the console.
bool registerInOs(QString *message = nullptr);
bool unregisterFromOs(QString *message = nullptr);
bool setLoginAutostart(bool enabled, QString *message = nullptr);

// Sets the process's explicit application user model id (Windows shell);
// nothing elsewhere.
void setProcessApplicationId();

// Where the XDG files live for the current user (Linux) and the macOS launch
// agent; what these paths hold is described by registerInOs.
QString userDesktopEntryPath();
QString systemDesktopEntryPath();
QString autostartEntryPath();
QString mimePackagePath();
QString mimeAppsListPath();
QString launchAgentPath();

// The application-menu desktop entry for the given program file (the running
// program when empty).
QString desktopEntryText(const QString &executablePath = QString());

// Registration refreshes the desktop's caches of the user's applications and
// MIME types with update-desktop-database and update-mime-database when they
// are installed. Tests switch this off.
void setDesktopCacheRefreshEnabled(bool enabled);

} // namespace DesktopIntegration

} // namespace orvanta
