#pragma once

#include "core/database/TableActivity.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include <utility>

namespace orvanta {

// The write marks of the tables that the schema marks (table_write_marks):
// every write to such a table gives it a new random mark in the same
// transaction. Empty when the database has none or cannot be read. The
// look is no page's read: every write to any marked table writes the marks,
// and a page that read them would reload for all of them. Figures given
// under the marks count as reads of their own tables (MarkedFigures).
inline QHash<QString, qint64> readWriteMarks(const QSqlDatabase &database)
{
    const TableActivity::Elsewhere noPageRead(TableActivity::instance());
    QHash<QString, qint64> marks;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT table_name, mark FROM table_write_marks")))
        return marks;
    while (q.next())
        marks.insert(q.value(0).toString(), q.value(1).toLongLong());
    if (q.lastError().isValid())
        return {};
    return marks;
}

// Empties `table` inside the caller's transaction. A row trigger makes
// SQLite delete row by row and run the trigger for each row, where a table
// without triggers (and without foreign-key checks) is dropped at once; so
// the table's write-mark triggers are set aside for the delete, put back as
// they were, and the table gets its one new mark. A rollback of the
// transaction brings back the rows, the triggers and the mark alike. False
// with the driver's text when a step fails.
inline bool emptyTableKeepingItsMark(const QSqlDatabase &database, const QString &table, QString *error)
{
    const auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                             "AND name LIKE 'write\\_mark\\_%' ESCAPE '\\'"));
    q.addBindValue(table);
    if (!q.exec())
        return failed(q);
    QList<std::pair<QString, QString>> triggers;
    while (q.next())
        triggers.append({q.value(0).toString(), q.value(1).toString()});
    if (q.lastError().isValid())
        return failed(q);
    q.finish();
    // The names come from the schema and the table's name from the caller's
    // fixed list: neither is outside input.
    for (const auto &trigger : std::as_const(triggers)) {
        if (!q.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger.first)))
            return failed(q);
    }
    if (!q.exec(QStringLiteral("DELETE FROM \"%1\"").arg(table)))
        return failed(q);
    for (const auto &trigger : std::as_const(triggers)) {
        if (!q.exec(trigger.second))
            return failed(q);
    }
    if (!triggers.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE table_write_marks SET mark = random() WHERE table_name = ?"));
        q.addBindValue(table);
        if (!q.exec())
            return failed(q);
    }
    return true;
}

// How a read of figures over a whole table ended: read whole; not read at
// all (the figures stay empty, as for a table that cannot be read, and are
// not kept); or broken off part way.
enum class FigureRead { Whole, Unreadable, Broken };

// Figures over whole tables, kept with the database, the tables' write marks
// and a context (what else the figures depend on, such as the day) they
// were read under. A call under another mark or context reads them again;
// figures are kept only when the marks were the same before and after the
// read, so that a write in between is never kept under the older marks.
// Any connection to the file may read them and any may use them: the marks
// are of the rows each connection sees (a write of its own not yet
// committed has given the table a new mark), so figures read on a reader
// of its own off the window's thread serve the window's connection.
template <typename Figures> class MarkedFigures
{
public:
    explicit MarkedFigures(const char *table)
        : m_tables{QLatin1String(table)}
    { }
    MarkedFigures(std::initializer_list<const char *> tables)
    {
        for (const char *table : tables)
            m_tables.append(QLatin1String(table));
    }

    // False when the read broke off; `out` then holds nothing useful.
    template <typename Read>
    bool get(const QSqlDatabase &database, const QHash<QString, qint64> &marks, Figures &out, Read read,
        const QString &context = QString())
    {
        // Kept or read now, the figures are of these tables: a page that
        // shows them reloads when one of them is written.
        TableActivity::instance().noteReads(QSet<QString>(m_tables.cbegin(), m_tables.cend()));
        const QList<qint64> before = marksOf(marks);
        if (!before.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            if (m_valid && m_database == database.databaseName() && m_marks == before
                && m_context == context) {
                out = m_figures;
                return true;
            }
        }
        Figures fresh{};
        const FigureRead outcome = read(database, fresh);
        if (outcome == FigureRead::Broken)
            return false;
        out = fresh;
        if (outcome == FigureRead::Whole && !before.isEmpty()
            && marksOf(readWriteMarks(database)) == before) {
            QMutexLocker lock(&m_mutex);
            m_valid = true;
            m_database = database.databaseName();
            m_marks = before;
            m_context = context;
            m_figures = std::move(fresh);
        }
        return true;
    }

    // Whether figures are kept under these marks and context: a get() would
    // read nothing of the tables.
    bool isKept(
        const QSqlDatabase &database, const QHash<QString, qint64> &marks, const QString &context = QString())
    {
        const QList<qint64> now = marksOf(marks);
        QMutexLocker lock(&m_mutex);
        return !now.isEmpty() && m_valid && m_database == database.databaseName() && m_marks == now
            && m_context == context;
    }

private:
    // The marks of the figures' tables, in order; empty when one is missing.
    QList<qint64> marksOf(const QHash<QString, qint64> &marks) const
    {
        QList<qint64> found;
        for (const QString &table : m_tables) {
            const auto mark = marks.constFind(table);
            if (mark == marks.constEnd())
                return {};
            found.append(*mark);
        }
        return found;
    }

    QStringList m_tables;
    QMutex m_mutex;
    bool m_valid = false;
    QString m_database;
    QList<qint64> m_marks;
    QString m_context;
    Figures m_figures;
};

} // namespace orvanta
