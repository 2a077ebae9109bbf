#include "core/database/ContentCheckRecord.h"

#include "core/platform/Clock.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SqliteFileNames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvanta {

namespace {

// A record is a few hundred bytes.
constexpr qint64 kMostRecordBytes = 16 * 1024;
constexpr qint64 kDaySeconds = 24 * 60 * 60;

// The file at `path` as it lies on the disk: its identity (which a rename
// keeps and a file put in its place does not have), its size, its
// modification time and its change time (which every write and every
// setting of the other times moves, and no tool can set back). Empty
// identity when it cannot be told.
struct FileFacts
{
    QString identity;
    qint64 size = -1;
    QString modified;
    QString changed;
};

FileFacts factsOf(const QString &path)
{
    FileFacts facts;
#ifdef Q_OS_UNIX
    struct stat s
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return facts;
    facts.identity = QStringLiteral("%1:%2").arg(quint64(s.st_dev)).arg(quint64(s.st_ino));
    facts.size = qint64(s.st_size);
    facts.modified = QStringLiteral("%1.%2").arg(qint64(s.st_mtim.tv_sec)).arg(qint64(s.st_mtim.tv_nsec));
    facts.changed = QStringLiteral("%1.%2").arg(qint64(s.st_ctim.tv_sec)).arg(qint64(s.st_ctim.tv_nsec));
#else
    const QFileInfo info(path);
    if (!info.exists())
        return facts;
    facts.identity = info.birthTime().toUTC().toString(Qt::ISODateWithMs);
    facts.size = info.size();
    facts.modified = info.lastModified().toUTC().toString(Qt::ISODateWithMs);
    facts.changed = info.metadataChangeTime().toUTC().toString(Qt::ISODateWithMs);
#endif
    return facts;
}

// The record beside `school`; `readable` false when one is there but cannot
// be read as a record.
QJsonObject readRecord(const QString &school, bool *present, bool *readable)
{
    *present = false;
    *readable = false;
    // Only a plain file of the record's size: a link, a FIFO or a device
    // planted at its name is no record, and is never waited on.
    QByteArray bytes;
    const PrivateFiles::SmallFileRead read
        = PrivateFiles::readOwnSmallFile(ContentCheckRecord::keptBeside(school), kMostRecordBytes, &bytes,
            nullptr, {school, SqliteFileNames::logOf(school), SqliteFileNames::indexOf(school)});
    if (read == PrivateFiles::SmallFileRead::Missing)
        return QJsonObject();
    *present = true;
    if (read != PrivateFiles::SmallFileRead::Read)
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    const QJsonObject record = document.object();
    if (record.value(QStringLiteral("file")).toString().isEmpty()
        || !record.value(QStringLiteral("open")).isBool())
        return QJsonObject();
    *readable = true;
    return record;
}

bool writeRecord(const QString &school, const QJsonObject &record)
{
    // The user's alone (it names the computer), and at its own name, never
    // through a link planted there.
    return PrivateFiles::writeOwnFile(
        ContentCheckRecord::keptBeside(school), QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// The record of the file now at `school`, kept from what is on record about
// the same file: its last passed check. Null identity when the file cannot
// be told.
QJsonObject freshRecord(const QString &school, const FileFacts &facts)
{
    bool present = false;
    bool readable = false;
    const QJsonObject old = readRecord(school, &present, &readable);
    QJsonObject record{{QStringLiteral("file"), facts.identity},
        {QStringLiteral("computer"), ContentCheckRecord::thisComputer()}, {QStringLiteral("open"), true}};
    if (readable && old.value(QStringLiteral("file")).toString() == facts.identity
        && old.contains(QStringLiteral("checkedAt")))
        record.insert(QStringLiteral("checkedAt"), old.value(QStringLiteral("checkedAt")));
    return record;
}

bool logHasFrames(const QString &school)
{
    const QFileInfo log(SqliteFileNames::logOf(school));
    return log.exists() && log.size() > 0;
}

} // namespace

namespace ContentCheckRecord {

QString keptBeside(const QString &school)
{
    return school + QStringLiteral(".closed");
}

QString thisComputer()
{
    // The machine's own identity where the system keeps one, with its name;
    // its name alone where it keeps none (a container). A file copied from
    // elsewhere is told apart by its identity on the disk as well; this
    // tells a disk or share carried from one computer to another.
    const QByteArray id = QSysInfo::machineUniqueId();
    const QString name = QSysInfo::machineHostName();
    if (id.isEmpty() && name.isEmpty())
        return QString();
    return QString::fromLatin1(id.toHex()) + QLatin1Char('/') + name;
}

QString reasonAtOpen(const QString &school)
{
    bool present = false;
    bool readable = false;
    const QJsonObject record = readRecord(school, &present, &readable);
    if (!present)
        return QStringLiteral("no clean close of this file is on record");
    if (!readable)
        return QStringLiteral("the record of its last close cannot be read");
    const FileFacts facts = factsOf(school);
    if (facts.identity.isEmpty() || record.value(QStringLiteral("file")).toString() != facts.identity)
        return QStringLiteral("another file stands at its name (a restore or a copy)");
    const QString computer = thisComputer();
    if (computer.isEmpty() || record.value(QStringLiteral("computer")).toString() != computer)
        return QStringLiteral("it was last open on another computer");
    if (record.value(QStringLiteral("open")).toBool())
        return QStringLiteral("the program did not close it cleanly");
    // A byte changed with the modification time put back (as storage faults
    // and `touch -r` leave it) still moves the change time.
    if (record.value(QStringLiteral("size")).toString() != QString::number(facts.size)
        || record.value(QStringLiteral("modified")).toString() != facts.modified
        || record.value(QStringLiteral("changed")).toString() != facts.changed)
        return QStringLiteral("it changed after the program closed it");
    if (logHasFrames(school))
        return QStringLiteral("a log was left beside it");
    return QString();
}

bool markOpen(const QString &school)
{
    const FileFacts facts = factsOf(school);
    if (facts.identity.isEmpty())
        return false;
    return writeRecord(school, freshRecord(school, facts));
}

QString ownWriteFacts(const QString &school)
{
    const FileFacts facts = factsOf(school);
    if (facts.identity.isEmpty())
        return QString();
    return QStringLiteral("%1/%2/%3/%4")
        .arg(facts.identity)
        .arg(facts.size)
        .arg(facts.modified, facts.changed);
}

bool markClosedCleanly(const QString &school)
{
    if (logHasFrames(school))
        return false;
    const FileFacts facts = factsOf(school);
    if (facts.identity.isEmpty())
        return false;
    QJsonObject record = freshRecord(school, facts);
    record.insert(QStringLiteral("open"), false);
    // Text, so that no number is rounded through a double.
    record.insert(QStringLiteral("size"), QString::number(facts.size));
    record.insert(QStringLiteral("modified"), facts.modified);
    record.insert(QStringLiteral("changed"), facts.changed);
    return writeRecord(school, record);
}

bool markChecked(const QString &school)
{
    const FileFacts facts = factsOf(school);
    if (facts.identity.isEmpty())
        return false;
    bool present = false;
    bool readable = false;
    QJsonObject record = readRecord(school, &present, &readable);
    // What is on record about another file says nothing about this one.
    if (!readable || record.value(QStringLiteral("file")).toString() != facts.identity)
        record = freshRecord(school, facts);
    record.insert(QStringLiteral("checkedAt"), Clock::nowUtc().toString(Qt::ISODate));
    return writeRecord(school, record);
}

QString reasonByAge(const QString &school, bool clockBelieved)
{
    if (!clockBelieved)
        return QStringLiteral("the clock cannot be believed");
    bool present = false;
    bool readable = false;
    const QJsonObject record = readRecord(school, &present, &readable);
    const QDateTime checkedAt
        = Clock::readSchoolTime(record.value(QStringLiteral("checkedAt")).toString(), Qt::ISODate);
    if (!readable || !checkedAt.isValid()
        || record.value(QStringLiteral("file")).toString() != factsOf(school).identity)
        return QStringLiteral("no check of its whole content is on record");
    const QDateTime now = Clock::nowUtc();
    if (checkedAt > now)
        return QStringLiteral("its last whole check is dated ahead of the clock");
    if (checkedAt.secsTo(now) >= kDaySeconds)
        return QStringLiteral("its last whole check was a day ago or more");
    return QString();
}

} // namespace ContentCheckRecord

} // namespace orvanta
