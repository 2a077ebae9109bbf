/*
 * Registers the program with Windows for the current user through registry keys under
 * HKEY_CURRENT_USER and a Start-menu shortcut. registerInOs() writes the uninstall entry, the link
 * scheme, the file extension and the file class, status() reads back a telling value from the
 * keys, and unregisterFromOs() removes them again together with the login start. Each write or
 * removal in the registry is closed by finish(), which turns QSettings' late error state into a
 * result and a text. The shell is notified last, once the keys are in place or gone. The first
 * include must stay above the platform test, since it brings in Qt's platform macros.
 */
#include "core/platform/DesktopIntegration.h"

#if defined(Q_OS_WIN)

#include "core/platform/AppIdentity.h"
#include "core/platform/DesktopIntegrationInternal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <shlobj.h>
#include <shobjidl.h>

namespace orvanta::DesktopIntegration {

namespace {

const QString hkcu = QStringLiteral("HKEY_CURRENT_USER\\");
// The last part of this path is also spelled out in unregisterFromOs(), which removes it by name
// from the parent key; the two must agree.
const QString uninstallKey
    = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta");
const QString uninstallParentKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString classesKey = QStringLiteral("Software\\Classes");
const QString schemeKey = QStringLiteral("Software\\Classes\\orvanta");
const QString extensionKey = QStringLiteral("Software\\Classes\\.orvbackup");
// Links two keys: it is the default value of the extension's key and the name of the class key
// that holds the icon and open command.
const QString fileClass = QStringLiteral("Lindaru.Orvanta.Backup");
const QString runKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString runValue = QStringLiteral("LindaruOrvanta");

// Keeps a path with spaces together as one argument in a command line. Nothing inside is escaped,
// which is enough for paths, as Windows file names cannot contain a double quote.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Writes go through QSettings, which reports failures only after sync().
bool finish(QSettings &settings, QString *error, const QString &key)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    // Only the first failure is kept. Callers pass one string through several keys, so if the
    // scheme and the extension both fail, the message names the scheme.
    if (error && error->isEmpty())
        *error = QStringLiteral("could not write the registry key %1").arg(key);
    return false;
}

// Tells the shell that associations have changed, so that it takes up new icons and handlers
// without a new login.
void notifyShell()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace

DesktopIntegrationStatus status()
{
    DesktopIntegrationStatus s;
    s.platform = detail::platformText();
    s.executablePath = QCoreApplication::applicationFilePath();
    s.registrationTarget = hkcu + uninstallKey;

    QSettings uninstall(hkcu + uninstallKey, QSettings::NativeFormat);
    s.appMenuRegistered = !uninstall.value(QStringLiteral("DisplayName")).toString().isEmpty();
    QSettings scheme(hkcu + schemeKey, QSettings::NativeFormat);
    // Tested by presence, because registerInOs() writes this value empty; testing its text, as for
    // the other flags, would always give false.
    s.urlSchemeRegistered = scheme.contains(QStringLiteral("URL Protocol"));
    QSettings extension(hkcu + extensionKey, QSettings::NativeFormat);
    // In QSettings' registry format the name "." stands for a key's default value.
    s.fileTypeRegistered = !extension.value(QStringLiteral(".")).toString().isEmpty();
    QSettings run(hkcu + runKey, QSettings::NativeFormat);
    s.loginStartupEnabled = !run.value(runValue).toString().isEmpty();

    s.details << QStringLiteral("Win32 AppUserModelID: %1").arg(AppIdentity::applicationId)
              << QStringLiteral("Registry Key: %1").arg(s.registrationTarget);
    return s;
}

bool registerInOs(QString *message)
{
    const QString exe = detail::executablePath();
    const QString quotedExe = quoted(exe);
    // The placeholder stays in the stored command, and the shell puts the link or file path in its
    // place. It has quotes of its own so that a backup path with spaces arrives as one argument.
    const QString openCommand = quotedExe + QStringLiteral(" \"%1\"");
    // Index 0 picks the first icon in the program file.
    const QString icon = exe + QStringLiteral(",0");
    QString error;
    bool ok = true;

    {
        QSettings key(hkcu + uninstallKey, QSettings::NativeFormat);
        key.setValue(QStringLiteral("DisplayName"), QString(AppIdentity::displayName));
        key.setValue(QStringLiteral("DisplayVersion"), QString(AppIdentity::version));
        key.setValue(QStringLiteral("Publisher"), QString(AppIdentity::publisher));
        key.setValue(QStringLiteral("DisplayIcon"), icon);
        key.setValue(QStringLiteral("InstallLocation"),
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
        // Windows runs this command when the user uninstalls the entry from its list of installed
        // apps.
        key.setValue(QStringLiteral("UninstallString"), quotedExe + QStringLiteral(" --unregister-os"));
        // With both set to 1, Windows offers no change or repair for the entry, only its removal.
        key.setValue(QStringLiteral("NoModify"), 1);
        key.setValue(QStringLiteral("NoRepair"), 1);
        // finish() stands on the left so that it runs even after an earlier failure; with ok
        // first, the short circuit would skip the sync and its check.
        ok = finish(key, &error, uninstallKey) && ok;
    }
    {
        QSettings key(hkcu + schemeKey, QSettings::NativeFormat);
        key.setValue(QStringLiteral("."), QStringLiteral("URL:Lindaru Orvanta Protocol"));
        // The value's presence marks the key as a link scheme to Windows; its content does not
        // matter.
        key.setValue(QStringLiteral("URL Protocol"), QString());
        key.setValue(QStringLiteral("DefaultIcon/."), icon);
        // Slashes separate subkeys in QSettings, so this sets the default value of the key
        // shell\open\command below the scheme.
        key.setValue(QStringLiteral("shell/open/command/."), openCommand);
        ok = finish(key, &error, schemeKey) && ok;
    }
    {
        QSettings key(hkcu + extensionKey, QSettings::NativeFormat);
        key.setValue(QStringLiteral("."), fileClass);
        ok = finish(key, &error, extensionKey) && ok;
    }
    {
        QSettings key(hkcu + classesKey + QLatin1Char('\\') + fileClass, QSettings::NativeFormat);
        key.setValue(QStringLiteral("."), QStringLiteral("Orvanta Database Backup"));
        key.setValue(QStringLiteral("DefaultIcon/."), icon);
        key.setValue(QStringLiteral("shell/open/command/."), openCommand);
        ok = finish(key, &error, fileClass) && ok;
    }

    // The Start-menu shortcut is a convenience; its absence is not a failure.
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (!applications.isEmpty()) {
        // An existing shortcut is left as it is, since QFile::link() does not replace a file.
        const QString shortcut = applications + QStringLiteral("/Lindaru Orvanta.lnk");
        if (!QFileInfo::exists(shortcut))
            QFile::link(QCoreApplication::applicationFilePath(), shortcut);
    }
    notifyShell();

    if (message) {
        *message = ok
            ? QStringLiteral("Registered Windows Installed Apps entry, Start Menu shortcut, orvanta:// "
                             "URL protocol, and .orvbackup file association.")
            : QStringLiteral("Desktop registration failed: %1.").arg(error);
    }
    return ok;
}

bool unregisterFromOs(QString *message)
{
    QString error;
    bool ok = true;
    {
        // Opened one level up, so that the program's key can be removed by name with everything
        // below it, while the entries of other programs stay.
        QSettings parent(hkcu + uninstallParentKey, QSettings::NativeFormat);
        parent.remove(QStringLiteral("Orvanta"));
        ok = finish(parent, &error, uninstallKey) && ok;
    }
    // Classes holds the associations of every program of the user, so only these three names are
    // removed from it.
    for (const QString &name : {QStringLiteral("orvanta"), QStringLiteral(".orvbackup"), fileClass}) {
        QSettings classes(hkcu + classesKey, QSettings::NativeFormat);
        classes.remove(name);
        ok = finish(classes, &error, classesKey + QLatin1Char('\\') + name) && ok;
    }
    // No message is asked for, as this function words its own; the general text below is used only
    // when no registry key failed earlier.
    if (!setLoginAutostart(false, nullptr)) {
        ok = false;
        if (error.isEmpty())
            error = QStringLiteral("could not remove the login startup value");
    }
    notifyShell();

    if (message) {
        *message = ok ? QStringLiteral("Removed Windows registry associations and Uninstall entry.")
                      : QStringLiteral("Desktop registration removal failed: %1.").arg(error);
    }
    return ok;
}

// The value's presence is the whole setting: on writes the quoted program path, which Windows runs
// at login, and off deletes the value. Other programs keep values in the same key, so only the one
// named by runValue is touched.
bool setLoginAutostart(bool enabled, QString *message)
{
    QSettings run(hkcu + runKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(runValue, quoted(detail::executablePath()));
    else
        run.remove(runValue);
    QString error;
    const bool ok = finish(run, &error, runKey);
    if (message) {
        if (ok)
            *message = enabled ? QStringLiteral("Enabled Windows login startup.")
                               : QStringLiteral("Disabled Windows login startup.");
        else
            *message = QStringLiteral("Could not change login startup: %1.").arg(error);
    }
    return ok;
}

// Windows groups taskbar windows by this id and expects it to be set early, before the process
// shows a window.
void setProcessApplicationId()
{
    // Held in a variable so that the buffer behind c_str() lives through the call.
    const std::wstring id = QString(AppIdentity::applicationId).toStdWString();
    SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

} // namespace orvanta::DesktopIntegration

#endif
