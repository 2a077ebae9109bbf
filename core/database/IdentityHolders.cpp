#include "core/database/IdentityHolders.h"

#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace orvanta {

QList<IdentityHolder> identityHolders(
    const QSqlDatabase &database, const IdentityColumn &where, const QString &written, int exceptId, bool *ok)
{
    if (ok)
        *ok = true;
    QList<IdentityHolder> holders;
    const QString key = identityKey(where.kind, written);
    if (key.isEmpty())
        return holders;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // The table and column names are the program's own, never a user's.
    q.prepare(
        QStringLiteral("SELECT id, %2, %3 FROM %1 WHERE identity_key(?, %2) = ? AND id <> ? ORDER BY id")
            .arg(QLatin1String(where.table), QLatin1String(where.column),
                where.nameColumn ? QLatin1String(where.nameColumn) : QLatin1String("''")));
    q.addBindValue(identityKindName(where.kind));
    q.addBindValue(key);
    q.addBindValue(exceptId);
    const bool read = q.exec() && forEachRow(q, [&] {
        holders.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    });
    if (!read) {
        if (ok)
            *ok = false;
        return {};
    }
    return holders;
}

namespace {

struct KeyIndex
{
    sqlite3 *handle = nullptr;
    TableActivity::Mark builtAt = 0;
    QHash<QString, QList<int>> ids;
    // What the map was made from (fingerprint below), read before the map.
    QByteArray madeFrom;
};

// A digest of every row's id and identity as stored (type and bytes), in
// the table's order: the map is made from these alone, so a digest that
// did not change means a map that would not. Another desk's commit cannot
// be told apart from a write to this table without reading it; this costs
// a step over the rows in SQLite, not a key made and kept for each. Empty
// when the table could not be read.
QByteArray fingerprint(sqlite3 *handle, const IdentityColumn &where)
{
    const QByteArray sql = QStringLiteral("SELECT id, %2 FROM %1")
                               .arg(QLatin1String(where.table), QLatin1String(where.column))
                               .toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return {};
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    QByteArray chunk;
    chunk.reserve(1 << 16);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(statement, 0);
        const char type = char(sqlite3_column_type(statement, 1));
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, 1));
        const int size = sqlite3_column_bytes(statement, 1);
        chunk.append(reinterpret_cast<const char *>(&id), sizeof id);
        chunk.append(type);
        chunk.append(reinterpret_cast<const char *>(&size), sizeof size);
        if (bytes && size > 0)
            chunk.append(bytes, size);
        if (chunk.size() >= (1 << 16)) {
            digest.addData(chunk);
            chunk.clear();
        }
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        return {};
    digest.addData(chunk);
    return digest.result();
}

} // namespace

namespace {

// The map of `where` on the program's connection, made again when the table
// was written since; null when it cannot be had (see idsAtIdentityKey).
const QHash<QString, QList<int>> *currentIdentityKeys(
    const QSqlDatabase &database, const IdentityColumn &where)
{
    sqlite3 *handle = sqliteHandleOf(database);
    TableActivity &marks = TableActivity::instance();
    if (!handle || !marks.follows(handle))
        return nullptr;
    // One map per table and column, on the connection's own thread (the
    // only one TableActivity answers for).
    thread_local std::unordered_map<std::string, KeyIndex> indexes;
    KeyIndex &index = indexes[std::string(where.table) + '.' + where.column];
    const QSet<QString> table{QLatin1String(where.table)};
    if (index.handle == handle && !marks.rowsWrittenSince(table, index.builtAt)
        && marks.writtenSince(table, index.builtAt)) {
        // Only what counts as a write to every table (another desk's commit
        // to any table, a change of the schema) came since: the map stands
        // while the rows it was made from do.
        const TableActivity::Mark mark = marks.now();
        const QByteArray now = fingerprint(handle, where);
        if (!now.isEmpty() && now == index.madeFrom)
            index.builtAt = mark;
    }
    if (index.handle != handle || marks.writtenSince(table, index.builtAt)) {
        if (!sqlite3_get_autocommit(handle))
            return nullptr;
        const TableActivity::Mark mark = marks.now();
        // The digest and the map are read in one read of the file: another
        // desk's commit between two reads would leave a map of rows other
        // than the digest's, and a later commit back to the digest's rows
        // (a number changed and changed back) would keep that map for good.
        if (sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return nullptr;
        QByteArray madeFrom = fingerprint(handle, where);
        QHash<QString, QList<int>> ids;
        bool read = !madeFrom.isEmpty();
        if (read) {
            QSqlQuery q(database);
            q.setForwardOnly(true);
            // The table and column names are the program's own, never a user's.
            read = q.exec(QStringLiteral("SELECT id, %2 FROM %1")
                              .arg(QLatin1String(where.table), QLatin1String(where.column)))
                && forEachRow(q, [&] {
                       const QString rowKey = identityKey(where.kind, q.value(1).toString());
                       if (!rowKey.isEmpty())
                           ids[rowKey].append(q.value(0).toInt());
                   });
        }
        // Only read: the end of the read (COMMIT) writes nothing.
        if (sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
            read = false;
        }
        if (!read) {
            index = KeyIndex();
            return nullptr;
        }
        index.ids = std::move(ids);
        index.handle = handle;
        index.builtAt = mark;
        index.madeFrom = std::move(madeFrom);
    }
    return &index.ids;
}

} // namespace

bool keepIdentityKeysCurrent(const QSqlDatabase &database, const IdentityColumn &where)
{
    return currentIdentityKeys(database, where) != nullptr;
}

std::optional<QList<int>> idsAtIdentityKey(
    const QSqlDatabase &database, const IdentityColumn &where, const QString &key)
{
    if (key.isEmpty())
        return QList<int>();
    const QHash<QString, QList<int>> *keys = currentIdentityKeys(database, where);
    if (!keys)
        return std::nullopt;
    return keys->value(key);
}

QString idsAsJson(const QList<int> &ids)
{
    QString json = QStringLiteral("[");
    for (const int id : ids) {
        if (json.size() > 1)
            json += QLatin1Char(',');
        json += QString::number(id);
    }
    return json + QLatin1Char(']');
}

QString rowidPlaceholders(const QSet<qint64> &ids)
{
    QStringList marks;
    marks.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

namespace {

// Whether a writing has Latin letters beside Cyrillic or Greek ones: the
// alphabets whose letters look alike ("А", "Α" and "A"). Other pairs (a club
// named in Latin and Chinese letters) are two scripts nobody mistakes.
bool mixesLookalikeScripts(const QString &written)
{
    bool latin = false;
    bool lookalike = false;
    for (const uint c : written.toUcs4()) {
        if (!QChar::isLetter(char32_t(c)))
            continue;
        const QChar::Script script = QChar::script(char32_t(c));
        latin = latin || script == QChar::Script_Latin;
        lookalike = lookalike || script == QChar::Script_Cyrillic || script == QChar::Script_Greek;
    }
    return latin && lookalike;
}

} // namespace

bool identityWritable(const QString &what, const QString &written, QString *error)
{
    // Checked before any key is made: a pasted megabyte costs a compare of
    // its length, not a normalisation, and is never stored where every later
    // lookup would pay for it.
    if (written.size() > kMaxNameLength) {
        setError(error,
            QStringLiteral("%1 is %2 characters long; no %3 is longer than %4. Nothing was saved.")
                .arg(what, QString::number(written.size()), what.toLower(), QString::number(kMaxNameLength)));
        return false;
    }
    // Only zero-width spaces, or only dashes and dots: saved, it would be a
    // record no lookup can find (its key names nobody), and a second beside it.
    const QString plain = identityPlainText(written);
    if (!written.trimmed().isEmpty()
        && std::none_of(plain.cbegin(), plain.cend(), [](QChar c) { return c.isLetterOrNumber(); })) {
        setError(error,
            plain.isEmpty()
                ? QStringLiteral("%1 holds only invisible characters; nothing was saved.").arg(what)
                : QStringLiteral("%1 \"%2\" has no letter or digit; nothing was saved.").arg(what, plain));
        return false;
    }
    // A Cyrillic or Greek letter among Latin ones reads as the Latin letter
    // it looks like, and no key folds one into the other: such a writing
    // would be a second record that reads as the first.
    if (mixesLookalikeScripts(written)) {
        setError(error,
            QStringLiteral("%1 \"%2\" mixes letters of two alphabets (a letter pasted from another "
                           "keyboard looks like its twin); type it again in one. Nothing was saved.")
                .arg(what, written.trimmed()));
        return false;
    }
    return true;
}

namespace {

QString named(const IdentityHolder &holder)
{
    return holder.name.trimmed().isEmpty()
        ? QStringLiteral("\"%1\"").arg(holder.written)
        : QStringLiteral("%1 (%2)").arg(holder.name.trimmed(), holder.written);
}

} // namespace

QString identityTakenText(const QString &what, const QString &written, const QList<IdentityHolder> &holders)
{
    QStringList names;
    for (const IdentityHolder &holder : holders)
        names << named(holder);
    return QStringLiteral(
        "%1 \"%2\" is already held by %3: the same %4 however it is spelt. Open that record, "
        "or give this one another.")
        .arg(what, written.trimmed(), names.join(QStringLiteral(" and ")), what.toLower());
}

QString identityTwinsText(const QString &what, const QString &written, const QList<IdentityHolder> &holders)
{
    QStringList names;
    for (const IdentityHolder &holder : holders)
        names << named(holder);
    return QStringLiteral("%1 \"%2\" names %3 records: %4. Nothing was taken for either; correct one of them "
                          "so each has its own.")
        .arg(what, written.trimmed(), QString::number(holders.size()), names.join(QStringLiteral("; ")));
}

bool identityFree(const QSqlDatabase &database, const IdentityColumn &where, const QString &what,
    const QString &written, int exceptId, QString *error)
{
    if (!identityWritable(what, written, error))
        return false;
    bool ok = true;
    const QList<IdentityHolder> holders = identityHolders(database, where, written, exceptId, &ok);
    if (!ok) {
        setError(error,
            QStringLiteral("The %1s in use could not be read; nothing was saved.").arg(what.toLower()));
        return false;
    }
    if (holders.isEmpty())
        return true;
    setError(error, identityTakenText(what, written, holders));
    return false;
}

} // namespace orvanta
