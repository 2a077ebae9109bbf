/*
 * Registers the program with a freedesktop-style desktop on Unix systems other than macOS by
 * writing files: icons, a desktop entry, a MIME package and lines in the shared default
 * applications list. No registration state is kept in memory; status is worked out afresh by
 * reading the files back, so edits made by other programs show up. Writing goes through one helper
 * that replaces a file whole, and removal through one that accepts a missing file, so registering
 * and unregistering can both be repeated. The cache tools run after the files have been changed,
 * because they read what is then on disk.
 */
#include "core/platform/DesktopIntegration.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

#include "core/platform/AppIdentity.h"
#include "core/platform/AppResources.h"
#include "core/platform/DesktopIntegrationInternal.h"
#include "core/platform/GeneratedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace orvanta::DesktopIntegration {

namespace {

// Both installing and removing walk this list, and each size needs a matching PNG in the program's
// resources. A size dropped from here is no longer removed from machines where it was installed
// earlier.
const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
// Compared with a whole trimmed line, so the brackets belong to the value.
const QLatin1String defaultApplicationsGroup("[Default Applications]");

QString schemeMimeType()
{
    return QLatin1String("x-scheme-handler/") + AppIdentity::urlScheme;
}

// Both places of %1 are filled by the one argument: 48 gives ".../hicolor/48x48/apps/" plus the
// desktop id and ".png". The base name must stay the desktop id, since the MIME package refers to
// its icon by that name.
QString iconPath(int size)
{
    return detail::dataHome() + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size)
        + AppIdentity::desktopId + QLatin1String(".png");
}

QString scalableIconPath()
{
    return detail::dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/") + AppIdentity::desktopId
        + QLatin1String(".svg");
}

// Here `error` must not be null, unlike the `message` of the public functions. A failure leaves an
// existing target as it was, though folders made on the way remain.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile creates its temporary file beside the target and makes no folders, so the folder
    // has to exist before the open.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("could not create the folder %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    QString reason;
    if (!GeneratedFiles::writeAndCommit(file, bytes, &reason)) {
        *error = QStringLiteral("could not write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

bool removeFileIfPresent(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. The second test catches
    // that case, so a dangling link is removed as well rather than taken for a missing file.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    if (!file.remove()) {
        *error = QStringLiteral("could not remove %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A false result means the file could not be opened, and `bytes` is then left untouched.
bool readFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// The keys of the "[Desktop Entry]" group of a desktop file; empty when the
// file is missing or unreadable.
QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    QHash<QString, QString> keys;
    QByteArray bytes;
    if (!readFile(path, &bytes))
        return keys;
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as desktop actions, may carry their own Name and Exec; without
            // this switch they would overwrite those of the main entry.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first '=' splits the line, so a value may contain more of them: "Exec=app
        // --a=b" gives "Exec" and "app --a=b". A position of 0 (no key) or -1 (no '=') is skipped,
        // and a repeated key keeps its last value.
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QStringList listValue(const QString &value)
{
    // Splits a semicolon list and drops blanks in two steps: "a.desktop; ;b.desktop;" first loses
    // the empty end, then the blank item is trimmed to nothing and removed, leaving two names.
    QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &item : items)
        item = item.trimmed();
    items.removeAll(QString());
    return items;
}

// --- mimeapps.list ---------------------------------------------------------
// The user's default applications file is shared with every other program, so
// it is edited line by line: only our keys change, everything else stays.

QStringList mimeAppsLines()
{
    QByteArray bytes;
    if (!readFile(mimeAppsListPath(), &bytes))
        return {};
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // A file that ends in a newline splits into one extra empty item. It is dropped because the
    // writer adds a final newline again; otherwise each edit would grow the file by a blank line.
    // An empty file becomes an empty list.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The desktop files listed as default for a MIME type, first choice first.
QStringList defaultApplications(const QStringList &lines, const QString &mimeType)
{
    bool inGroup = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == defaultApplicationsGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first line with this key decides, even when its list turns out to be empty; later
        // lines for the same type are not looked at.
        if (inGroup && eq > 0 && line.left(eq).trimmed() == mimeType)
            return listValue(line.mid(eq + 1));
    }
    return {};
}

// Makes our desktop file the default for the types (add) or takes it out of
// their lists (remove); returns whether anything changed.
bool editDefaultApplications(QStringList *lines, const QStringList &mimeTypes, bool add)
{
    const QString ours = detail::desktopFileName();
    bool changed = false;
    // Types still without a line of their own. Adding crosses off each one found and inserts the
    // rest at the end; removing starts with none, so it can never create lines or the group.
    QStringList pending = add ? mimeTypes : QStringList();
    qsizetype groupStart = -1;
    qsizetype groupEnd = -1; // one past the last key line of the group
    bool inGroup = false;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        const QString line = lines->at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == defaultApplicationsGroup;
            if (inGroup && groupStart < 0) {
                groupStart = i;
                groupEnd = i + 1;
            }
            continue;
        }
        if (!inGroup)
            continue;
        // Blank lines do not move the end, so new keys land straight after the last entry and
        // before the gap that separates the next group. With the header at 0, one key at 1 and a
        // blank at 2, the end is 2.
        if (!line.isEmpty())
            groupEnd = i + 1;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!mimeTypes.contains(key))
            continue;
        QStringList apps = listValue(line.mid(eq + 1));
        if (add) {
            pending.removeAll(key);
            // Already first choice: the line stays exactly as it is and does not count as a
            // change, which keeps a repeated registration from rewriting the file.
            if (apps.value(0) == ours)
                continue;
            // Taken out before being put in front, so "a;ours;" becomes "ours;a;" with no
            // duplicate, and the user's other choices keep their order behind ours.
            apps.removeAll(ours);
            apps.prepend(ours);
        } else {
            if (!apps.contains(ours))
                continue;
            apps.removeAll(ours);
        }
        changed = true;
        // Reached only when removing, if ours was the sole entry. The next line moves into index
        // i, so i steps back to have it examined, and the group's end moves up with it.
        if (apps.isEmpty()) {
            lines->removeAt(i);
            --i;
            --groupEnd;
        } else {
            (*lines)[i] = key + QLatin1Char('=') + apps.join(QLatin1Char(';')) + QLatin1Char(';');
        }
    }
    if (pending.isEmpty())
        return changed;
    // No such group yet: it is started at the end of the file, after a blank line unless the file
    // is empty or already ends in one.
    if (groupStart < 0) {
        if (!lines->isEmpty() && !lines->constLast().trimmed().isEmpty())
            lines->append(QString());
        lines->append(defaultApplicationsGroup);
        groupEnd = lines->size();
    }
    // The end advances with each insertion, so the new lines keep the order of `mimeTypes`.
    for (const QString &mimeType : std::as_const(pending))
        lines->insert(groupEnd++, mimeType + QLatin1Char('=') + ours + QLatin1Char(';'));
    return true;
}

bool updateDefaultApplications(bool add, QString *error)
{
    QStringList lines = mimeAppsLines();
    // Nothing to change counts as success, and the shared file is not touched at all.
    if (!editDefaultApplications(&lines, {schemeMimeType(), QString(AppIdentity::backupMimeType)}, add))
        return true;
    return writeFileAtomically(
        mimeAppsListPath(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

bool isDefaultFor(const QStringList &lines, const QString &mimeType)
{
    // Being listed is not enough: the desktop uses the first name, so ours further down the list
    // does not count. An empty list yields an empty string here, which does not match.
    return defaultApplications(lines, mimeType).value(0) == detail::desktopFileName();
}

// --- MIME package ----------------------------------------------------------

QByteArray mimePackageText()
{
    QString text;
    text += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += QLatin1String("<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    text += QLatin1String("  <mime-type type=\"") + AppIdentity::backupMimeType + QLatin1String("\">\n");
    text += QLatin1String("    <comment>Orvanta Database Backup</comment>\n");
    // Names the same icon that iconPath() and scalableIconPath() install under the desktop id.
    text += QLatin1String("    <icon name=\"") + AppIdentity::desktopId + QLatin1String("\"/>\n");
    text += QLatin1String("    <glob pattern=\"*.orvbackup\"/>\n");
    text += QLatin1String("  </mime-type>\n");
    text += QLatin1String("</mime-info>\n");
    return text.toUtf8();
}

// Looks for the backup glob inside the element of our own type, so the same pattern under another
// type does not count. Malformed XML ends the loop, giving false if the glob had not been reached
// by then.
bool mimePackageDeclaresBackupType()
{
    QByteArray bytes;
    if (!readFile(mimePackagePath(), &bytes))
        return false;
    QXmlStreamReader xml(bytes);
    bool inType = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("mime-type"))
            inType = xml.attributes().value(QLatin1String("type")) == AppIdentity::backupMimeType;
        else if (xml.isEndElement() && xml.name() == QLatin1String("mime-type"))
            inType = false;
        else if (inType && xml.isStartElement() && xml.name() == QLatin1String("glob")
            && xml.attributes().value(QLatin1String("pattern")) == QLatin1String("*.orvbackup"))
            return !xml.hasError();
    }
    return false;
}

// --- caches ------------------------------------------------------------------

// The cache tools are started and left to run: nothing waits for them, so a
// tool that hangs (a locked cache, a stalled file system) holds neither the
// window nor a start-up, and each is ended by `timeout` after its time limit.
// Where `timeout` is missing the tool is not run at all rather than left
// unbounded; the caches are rebuilt at the next registration or log-in.
constexpr int kCacheToolSeconds = 10;

void runQuietly(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    const QString limiter = QStandardPaths::findExecutable(QStringLiteral("timeout"));
    if (path.isEmpty() || limiter.isEmpty())
        return;
    QProcess process;
    process.setProgram(limiter);
    // Builds "timeout -s KILL 10 <tool> <arguments>". KILL cannot be caught or ignored, so even a
    // tool that blocks the gentler default signal is ended.
    process.setArguments(
        QStringList{QStringLiteral("-s"), QStringLiteral("KILL"), QString::number(kCacheToolSeconds), path}
        + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the tool outlives both this local QProcess object and the program itself; a
    // plain start() would have it killed when the object is destroyed.
    process.startDetached();
}

// The desktop reads the user's applications and MIME types through caches
// that these tools rebuild; they act on the user's own folders only. Like the
// shell notification on Windows, their outcome is not part of the result.
void refreshDesktopCaches()
{
    if (!detail::desktopCacheRefreshEnabled())
        return;
    const QString applications = QFileInfo(userDesktopEntryPath()).absolutePath();
    if (QFileInfo::exists(applications))
        runQuietly(QStringLiteral("update-desktop-database"), {applications});
    // The two tools take different levels: the desktop one gets the folder holding the entries,
    // the MIME one gets the parent of "packages", which is why that subfolder is what is checked.
    const QString mime = detail::dataHome() + QStringLiteral("/mime");
    if (QFileInfo::exists(mime + QStringLiteral("/packages")))
        runQuietly(QStringLiteral("update-mime-database"), {mime});
}

bool installIcons(QString *error)
{
    // Must come before the reads below, because ":/" paths resolve only in resources that are
    // already registered.
    registerAppResources();
    for (const int size : iconSizes) {
        QByteArray bytes;
        const QString resource = QStringLiteral(":/assets/icons/png/orvanta-%1.png").arg(size);
        if (!readFile(resource, &bytes)) {
            *error = QStringLiteral("the icon %1 is missing from the program").arg(resource);
            return false;
        }
        // Stops at the first failure without taking back icons already written; a later
        // registration overwrites them and unregistering removes them.
        if (!writeFileAtomically(iconPath(size), bytes, error))
            return false;
    }
    QByteArray svg;
    if (!readFile(QStringLiteral(":/assets/icons/orvanta.svg"), &svg)) {
        *error = QStringLiteral("the icon :/assets/icons/orvanta.svg is missing from the program");
        return false;
    }
    return writeFileAtomically(scalableIconPath(), svg, error);
}

} // namespace

DesktopIntegrationStatus status()
{
    DesktopIntegrationStatus s;
    s.platform = detail::platformText();
    s.executablePath = detail::executablePath();
    s.registrationTarget = userDesktopEntryPath();

    const QHash<QString, QString> entry = desktopEntryKeys(userDesktopEntryPath());
    // A file that merely exists is not enough: the type, a name and a command must all be present.
    // A missing file gives an empty hash and so false.
    s.appMenuRegistered = entry.value(QStringLiteral("Type")) == QLatin1String("Application")
        && !entry.value(QStringLiteral("Name")).isEmpty() && !entry.value(QStringLiteral("Exec")).isEmpty();

    const QStringList declared = listValue(entry.value(QStringLiteral("MimeType")));
    const QStringList defaults = mimeAppsLines();
    // Two separate facts are needed: the entry says it can open the scheme, and the user's list
    // puts it first. If another program is made the default later, this turns false although the
    // entry is intact.
    s.urlSchemeRegistered = s.appMenuRegistered && declared.contains(schemeMimeType())
        && isDefaultFor(defaults, schemeMimeType());
    // Also needs the MIME package, since without it the desktop has no rule tying the file
    // extension to this type.
    s.fileTypeRegistered = s.appMenuRegistered && declared.contains(AppIdentity::backupMimeType)
        && isDefaultFor(defaults, AppIdentity::backupMimeType) && mimePackageDeclaresBackupType();

    const QHash<QString, QString> autostart = desktopEntryKeys(autostartEntryPath());
    // An absent Hidden or X-GNOME-Autostart-enabled key reads as an empty string, which equals
    // neither "true" nor "false", so an entry with only Exec counts as enabled. Either key can
    // switch the entry off while the file stays in place.
    s.loginStartupEnabled = !autostart.value(QStringLiteral("Exec")).isEmpty()
        && autostart.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
        && autostart.value(QStringLiteral("X-GNOME-Autostart-enabled"))
                .compare(QLatin1String("false"), Qt::CaseInsensitive)
            != 0;

    s.details << QStringLiteral("XDG Application ID: %1").arg(AppIdentity::applicationId)
              << QStringLiteral("Desktop Entry: %1").arg(s.registrationTarget);
    return s;
}

bool registerInOs(QString *message)
{
    QString error;
    // The chain stops at the first failure, whose reason ends up in `error`. The defaults are
    // edited last, so the shared list is not pointed at our desktop entry before that entry has
    // been written. Steps already done are not undone.
    const bool ok = installIcons(&error)
        && writeFileAtomically(userDesktopEntryPath(), desktopEntryText().toUtf8(), &error)
        && writeFileAtomically(mimePackagePath(), mimePackageText(), &error)
        && updateDefaultApplications(true, &error);
    if (ok)
        refreshDesktopCaches();
    if (message) {
        *message = ok ? QStringLiteral(
                       "Added the application menu entry, made Orvanta the handler of orvanta:// links, "
                       "and registered the .orvbackup file type.")
                      : QStringLiteral("Desktop registration failed: %1.").arg(error);
    }
    return ok;
}

bool unregisterFromOs(QString *message)
{
    // Every part is removed even when an earlier one fails, so a single stuck
    // file does not leave the rest registered; the first failure is reported.
    QStringList errors;
    // Collects a failure instead of returning it, so the calls below carry on whatever happened
    // before.
    auto remove = [&errors](const QString &path) {
        QString error;
        if (!removeFileIfPresent(path, &error))
            errors << error;
    };
    remove(userDesktopEntryPath());
    remove(mimePackagePath());
    for (const int size : iconSizes)
        remove(iconPath(size));
    remove(scalableIconPath());
    QString error;
    if (!updateDefaultApplications(false, &error))
        errors << error;
    // Registration does not create the autostart entry, but removal takes it along, as it would
    // otherwise go on starting the program at log-in. No message is requested, so the error text
    // is made here.
    if (!setLoginAutostart(false, nullptr))
        errors << QStringLiteral("could not remove %1").arg(autostartEntryPath());
    // Runs even after a failure, unlike in registration, because some files may be gone and the
    // caches would still list them.
    refreshDesktopCaches();

    const bool ok = errors.isEmpty();
    if (message) {
        *message = ok ? QStringLiteral(
                       "Removed the application menu entry, the orvanta:// link handler, the .orvbackup file "
                       "type and the log-in autostart entry.")
                      : QStringLiteral("Desktop registration removal failed: %1.").arg(errors.constFirst());
    }
    return ok;
}

// Enabling writes the entry anew with the current executable path, so a repeated call replaces an
// outdated one. Disabling deletes the file, and a file that is already absent counts as success.
bool setLoginAutostart(bool enabled, QString *message)
{
    QString error;
    const bool ok = enabled ? writeFileAtomically(autostartEntryPath(),
                        detail::autostartEntryText(detail::executablePath()).toUtf8(), &error)
                            : removeFileIfPresent(autostartEntryPath(), &error);
    if (message) {
        if (ok)
            *message = enabled ? QStringLiteral("Added the log-in autostart entry.")
                               : QStringLiteral("Removed the log-in autostart entry.");
        else
            *message = QStringLiteral("Could not change login startup: %1.").arg(error);
    }
    return ok;
}

// Does nothing in this implementation, so a call here has no effect.
void setProcessApplicationId()
{ }

} // namespace orvanta::DesktopIntegration

#endif
