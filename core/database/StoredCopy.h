#pragma once

#include "core/database/TableActivity.h"
#include "core/database/TransactionGuard.h"

#include <QSet>
#include <QString>

namespace orvanta {

// What a desk holds of the school file between two reads of it: an account's
// row, a setting, a code. Another desk (another process on the same file)
// may change the file at any moment, so a copy is good only while none of
// the tables it was read from may have been written since: by this
// connection (also a write later undone: a rollback counts), or by another
// connection's commit (SQLite's data_version moved; see TableActivity).
// Every such copy a desk keeps is held here, with the point it was read at;
// a copy kept anywhere else would outlive the other desk's change.
//
// Used on the connection's thread only, as TableActivity is. With no
// connection followed every look reads again.
template <typename T> class StoredCopy
{
public:
    StoredCopy(QString connectionName, QSet<QString> tables)
        : m_connection(std::move(connectionName))
        , m_tables(std::move(tables))
    { }
    // A copy whose tables are the ones its read reads, as SQLite compiles
    // the read's statements (see TableActivity::Capture): no list to keep
    // beside the read.
    explicit StoredCopy(QString connectionName)
        : m_connection(std::move(connectionName))
        , m_capture(true)
    { }

    // The copy, read again through `read` (a callable giving a T) when the
    // file may have changed since it was read.
    template <typename Read> const T &get(Read &&read)
    {
        if (stale()) {
            // The point is taken before the read: a write that lands while
            // it runs makes the copy stale at the next look, never kept.
            take();
            if (m_capture) {
                QSet<QString> reads;
                {
                    const TableActivity::Capture capture(TableActivity::instance(), &reads);
                    m_value = read();
                }
                m_tables = reads;
            } else {
                m_value = read();
            }
        }
        return m_value;
    }

    // The copy to fill piece by piece (a few accounts by id), emptied when
    // the file may have changed since its first piece was read.
    T &current()
    {
        if (stale()) {
            take();
            m_value = T();
        }
        return m_value;
    }

    // The copy as last read, whether or not the file changed since.
    const T &lastRead() const { return m_value; }

    // The copy when nothing it was read from may have changed since; null
    // when it would be read again (a caller with a fresher source of its
    // own, read off this thread, takes that instead).
    const T *ifCurrent() { return stale() ? nullptr : &m_value; }

    // The next look reads again (a school closed or opened).
    void forget() { m_held = false; }

private:
    bool stale()
    {
        return !m_held || TransactionGuard::rollbacks(m_connection) != m_undone
            || TableActivity::instance().writtenSince(m_tables, m_mark);
    }
    void take()
    {
        m_mark = TableActivity::instance().now();
        m_undone = TransactionGuard::rollbacks(m_connection);
        m_held = true;
    }

    QString m_connection;
    QSet<QString> m_tables;
    T m_value{};
    TableActivity::Mark m_mark = 0;
    quint64 m_undone = 0;
    bool m_held = false;
    bool m_capture = false;
};

} // namespace orvanta
