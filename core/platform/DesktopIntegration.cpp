/*
 * Puts together the file paths and desktop-entry texts that registration for the current user
 * works with, and holds the switch for refreshing the desktop's caches. Paths are built from Qt's
 * standard locations and the identifiers in AppIdentity, so no function here touches a file. Both
 * entry texts pass the program's path through execArgument() before it goes into an Exec line. On
 * platforms that are neither Windows nor a Unix other than Apple's, the operations themselves are
 * defined here too and refuse.
 */
#include "core/platform/DesktopIntegration.h"

#include "core/platform/AppIdentity.h"
#include "core/platform/DesktopIntegrationInternal.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

namespace orvanta::DesktopIntegration {

namespace {

// Reached from other source files only through setDesktopCacheRefreshEnabled() and
// desktopCacheRefreshEnabled(), as the name is local to this one.
bool g_cacheRefreshEnabled = true;

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace

namespace detail {

QString desktopFileName()
{
    return AppIdentity::applicationId + QLatin1String(".desktop");
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString platformText()
{
    return QStringLiteral("%1 (%2)").arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture());
}

QString executablePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

// Two passes in a fixed order: quoting for the Exec syntax, then escaping for the string value.
// The second must see the backslashes the first added. For example /opt/a$b/50% becomes
// "/opt/a\$b/50%" and then "/opt/a\\$b/50%%"; a single backslash in the path ends up as four.
QString execArgument(const QString &argument)
{
    QString quoted;
    // Room for the two quotes and a few escapes; a longer result still grows as needed.
    quoted.reserve(argument.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    // The Exec value is itself a desktop-entry string: a backslash is written
    // twice, and a literal percent sign is "%%" so it is not a field code.
    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : std::as_const(quoted)) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('%'))
            value += QLatin1String("%%");
        else
            value += c;
    }
    return value;
}

// Unlike the menu entry, Exec carries no field code here, since a start at login has no link or
// file to hand over.
QString autostartEntryText(const QString &executablePath)
{
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=") + AppIdentity::displayName + QLatin1Char('\n');
    text += QLatin1String("Exec=") + execArgument(executablePath) + QLatin1Char('\n');
    text += QLatin1String("Icon=") + AppIdentity::desktopId + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    return text;
}

bool desktopCacheRefreshEnabled()
{
    return g_cacheRefreshEnabled;
}

} // namespace detail

QString userDesktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + QLatin1Char('/')
        + detail::desktopFileName();
}

QString systemDesktopEntryPath()
{
    return QStringLiteral("/usr/share/applications/") + detail::desktopFileName();
}

QString autostartEntryPath()
{
    return configHome() + QStringLiteral("/autostart/") + detail::desktopFileName();
}

QString mimePackagePath()
{
    return detail::dataHome() + QStringLiteral("/mime/packages/") + AppIdentity::applicationId
        + QLatin1String(".xml");
}

// This list is shared by all the user's applications, unlike the other paths here, which end in a
// name of the program's own; whoever writes it must keep the entries of others.
QString mimeAppsListPath()
{
    return configHome() + QStringLiteral("/mimeapps.list");
}

QString launchAgentPath()
{
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + AppIdentity::applicationId
        + QLatin1String(".plist");
}

QString desktopEntryText(const QString &executablePath)
{
    // Escaped once here and used in both Exec lines below; passing it through execArgument() again
    // would double its escapes.
    const QString exe
        = detail::execArgument(executablePath.isEmpty() ? detail::executablePath() : executablePath);
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Version=1.5\n");
    text += QLatin1String("Name=") + AppIdentity::displayName + QLatin1Char('\n');
    text += QLatin1String("GenericName=School Management System\n");
    text += QLatin1String("Comment=Complete School Management System\n");
    // The field code is added after the escaping, so its percent sign stays single and the
    // launcher replaces it with the link or file being opened.
    text += QLatin1String("Exec=") + exe + QLatin1String(" %u\n");
    text += QLatin1String("Icon=") + AppIdentity::desktopId + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("StartupNotify=true\n");
    text += QLatin1String("Categories=Office;Education;\n");
    // A list value, each item closed by a semicolon: the link scheme first, then the backup file
    // type.
    text += QLatin1String("MimeType=x-scheme-handler/") + AppIdentity::urlScheme + QLatin1Char(';')
        + AppIdentity::backupMimeType + QLatin1String(";\n");
    // The identifier must match the name in the action group's header below, and this key must
    // stand before that header, since a header ends the main group.
    text += QLatin1String("Actions=unregister;\n");
    text += QLatin1String("\n[Desktop Action unregister]\n");
    text += QLatin1String("Name=Remove Desktop Registration\n");
    text += QLatin1String("Exec=") + exe + QLatin1String(" --unregister-os\n");
    return text;
}

void setDesktopCacheRefreshEnabled(bool enabled)
{
    g_cacheRefreshEnabled = enabled;
}

#if !defined(Q_OS_WIN) && (!defined(Q_OS_UNIX) || defined(Q_OS_DARWIN))

// Platforms without a desktop registration of their own: nothing is
// registered, and asking for it is refused rather than claimed.
namespace {
// Used on macOS, for instance, where Qt defines both Q_OS_UNIX and Q_OS_DARWIN.
const QString unsupported = QStringLiteral("Desktop registration is not supported on this platform.");
}

// Only the platform and program path are filled in; the registration flags keep their default of
// false and the target stays empty.
DesktopIntegrationStatus status()
{
    DesktopIntegrationStatus s;
    s.platform = detail::platformText();
    s.executablePath = detail::executablePath();
    return s;
}

bool registerInOs(QString *message)
{
    if (message)
        *message = unsupported;
    return false;
}

bool unregisterFromOs(QString *message)
{
    if (message)
        *message = unsupported;
    return false;
}

// The wanted state is ignored: switching the login start off is refused just as switching it on
// is.
bool setLoginAutostart(bool, QString *message)
{
    if (message)
        *message = unsupported;
    return false;
}

void setProcessApplicationId()
{ }

#endif

} // namespace orvanta::DesktopIntegration
