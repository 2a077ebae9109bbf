#pragma once

// The rows of a register of the staff page written since it was read whole,
// so that a write of a few rows reads those rows again rather than the
// register. Internal to the page.

#include "core/database/TableActivity.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta::staffpage {

class WrittenRows
{
public:
    // Past this many rows written between two reloads the register is read
    // whole.
    static constexpr qsizetype kMostRows = 200;

    explicit WrittenRows(QString table)
        : m_table(std::move(table))
    { }

    // A whole read starts: the rows written from now on are logged, and the
    // tables the read reads are taken while the scope lives.
    class WholeRead
    {
    public:
        explicit WholeRead(WrittenRows &rows)
            : m_capture(rows.start(), &rows.m_reads)
        { }

    private:
        TableActivity::Capture m_capture;
    };

    // The ids of the rows written since the last read, the log started again
    // from now; nothing when the register must be read whole: it never was,
    // a table it read other than its own was written (another desk's commit,
    // a rollback the log could not name and a table made again count as
    // writes to every table), or the log does not know the rows.
    std::optional<QSet<int>> take()
    {
        if (!m_log)
            return std::nullopt;
        TableActivity &activity = TableActivity::instance();
        if (activity.writtenSince(TableActivity::tablesBeyond(m_reads, {m_table}), m_mark))
            return std::nullopt;
        std::optional<QHash<QString, TableActivity::RowLog::Rows>> written;
        {
            // What the log looks at (the schema) is no read of the page's.
            const TableActivity::Elsewhere elsewhere(activity);
            const TableActivity::Capture none(activity, nullptr);
            written = m_log->take();
        }
        if (!written)
            return std::nullopt;
        QSet<int> ids;
        const TableActivity::RowLog::Rows rows = written->value(m_table);
        for (const qint64 id : rows.added + rows.changed) {
            if (id < INT_MIN || id > INT_MAX)
                return std::nullopt;
            ids.insert(int(id));
        }
        m_mark = activity.now();
        // What the reread reads is what the whole read read: the page's
        // reads (the window's reload decisions) keep every table of it.
        activity.noteReads(m_reads);
        return ids;
    }

    // The rows read again after a write are not what the log knows from now:
    // the next reload reads whole.
    void forget() { m_log.reset(); }

private:
    TableActivity &start()
    {
        TableActivity &activity = TableActivity::instance();
        // From before the read: a row written while it reads is read again
        // by the next reload.
        m_log = std::make_unique<TableActivity::RowLog>(activity, QStringList{m_table}, kMostRows);
        m_mark = activity.now();
        m_reads.clear();
        return activity;
    }

    QString m_table;
    std::unique_ptr<TableActivity::RowLog> m_log;
    TableActivity::Mark m_mark = 0;
    QSet<QString> m_reads;
};

// SQLite's order of texts (BINARY: their UTF-8 bytes).
inline int compareAsStored(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    return left < right ? -1 : (right < left ? 1 : 0);
}

// `held` (in the order of `keyOf`, as the register reads it) with the rows
// of `written` taken out and `fresh` (those rows as they stand, a row gone
// not among them) put in their places. Nothing when a place cannot be
// told: two rows of one key (the order between them is SQLite's to choose),
// the held rows not in the order of their keys' texts, or a key that may not
// be the text SQLite ordered (keyMayNotBeStored).
// Whether a key read back may not be the bytes SQLite ordered: text that is
// no UTF-8 (another program's) reaches the page as U+FFFD, which sorts
// elsewhere than the bytes it stands for.
inline bool keyMayNotBeStored(const QString &key)
{
    return key.contains(QChar::ReplacementCharacter);
}

template <typename Row>
std::optional<QList<Row>> placeWritten(const QList<Row> &held, const QSet<int> &written,
    const QList<Row> &fresh, const std::function<QString(const Row &)> &keyOf)
{
    QList<Row> rows;
    rows.reserve(held.size() + fresh.size());
    for (const Row &row : held) {
        if (!written.contains(row.id))
            rows.append(row);
    }
    for (qsizetype at = 0; at < rows.size(); ++at) {
        if (keyMayNotBeStored(keyOf(rows.at(at))))
            return std::nullopt;
    }
    for (qsizetype at = 1; at < rows.size(); ++at) {
        if (compareAsStored(keyOf(rows.at(at - 1)), keyOf(rows.at(at))) >= 0)
            return std::nullopt;
    }
    for (const Row &row : fresh) {
        const QString key = keyOf(row);
        if (keyMayNotBeStored(key))
            return std::nullopt;
        qsizetype first = 0;
        qsizetype last = rows.size();
        while (first < last) {
            const qsizetype middle = (first + last) / 2;
            if (compareAsStored(keyOf(rows.at(middle)), key) < 0)
                first = middle + 1;
            else
                last = middle;
        }
        if (first < rows.size() && compareAsStored(keyOf(rows.at(first)), key) == 0)
            return std::nullopt;
        rows.insert(first, row);
    }
    return rows;
}

} // namespace orvanta::staffpage
