#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QtEndian>

// Damage done to a school file from outside, as a bad sector or a cut-off
// copy would, for the tests of what the program does with such a file.
namespace orvanta::test {

inline QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

inline bool overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// Damage inside a table that only SQLite's integrity check finds: a table
// whose index holds an upper-case copy of each value, and one stored value
// changed by a byte in the file (the same length, so every page still reads
// well and the quick check passes), which the index no longer matches.
inline bool addTableWithIndexedValues(const QSqlDatabase &db, int rows)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE probe_values (id INTEGER PRIMARY KEY, code TEXT)"))
        && q.exec(QStringLiteral("CREATE INDEX probe_values_upper ON probe_values (upper(code))"))
        && q.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO probe_values (code) SELECT printf('probe-value-%05d', i) FROM n")
                .arg(rows));
}

inline bool changeIndexedValue(const QString &path, int row)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    const qsizetype at
        = bytes.indexOf(QStringLiteral("probe-value-%1").arg(row, 5, 10, QLatin1Char('0')).toLatin1());
    return at >= 0 && file.seek(at) && file.write("q", 1) == 1;
}

// The first byte of a leaf page in the middle of a table's B-tree: damage
// there ends a scan of the table part way, as a bad sector would. 0 when the
// table fits on its root page.
inline qint64 middleLeafOffset(const QString &path, const QString &table)
{
    int root = 0;
    int pageSize = 0;
    {
        QSqlDatabase inspect
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        inspect.setDatabaseName(path);
        inspect.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (inspect.open()) {
            QSqlQuery q(inspect);
            q.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?"));
            q.addBindValue(table);
            if (q.exec() && q.next())
                root = q.value(0).toInt();
            if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
                pageSize = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    if (root < 2 || pageSize < 512)
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(root - 1) * pageSize))
        return 0;
    const QByteArray page = file.read(pageSize);
    // An interior table page: type 5, cell count at 3, cell pointers from 12;
    // each cell starts with the child's page number.
    if (page.size() != pageSize || page.at(0) != 0x05)
        return 0;
    const auto *bytes = reinterpret_cast<const uchar *>(page.constData());
    const int cells = qFromBigEndian<quint16>(bytes + 3);
    if (cells < 2)
        return 0;
    const int cell = qFromBigEndian<quint16>(bytes + 12 + 2 * (cells / 2));
    const quint32 child = qFromBigEndian<quint32>(bytes + cell);
    return qint64(child - 1) * pageSize;
}

} // namespace orvanta::test
