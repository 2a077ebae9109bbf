#pragma once

#include <QString>
#include <QtGlobal>

namespace orvanta {

// A point in the open school's history: the newest entry of its activity
// log (its id and hash), which is only ever appended to. The same school
// from an older copy (its own backup restored) holds no entry of that id
// and hash: it never came through that point.
struct HistoryPoint
{
    qint64 entryId = 0;
    QString entryHash;
};

// The open school's point now (one of no entry when its log is empty or
// cannot be read); on the window's thread.
HistoryPoint historyPointNow();
// Whether the open school came through `point` (one of no entry: yes);
// false too when the log cannot be read.
bool holdsHistoryPoint(const HistoryPoint &point);

// Work that ends after a wait (a message's outcome, once the provider
// answered) names the records it marks by id: they were stored at `point` of
// the school's history. While the scope stands on the window's thread, such
// a mark is written only in a school that came through that point: the same
// school restored from an older backup may hold another record at that id,
// whose own state the mark would settle.
class RecordsStoredAt
{
public:
    explicit RecordsStoredAt(HistoryPoint point);
    ~RecordsStoredAt();
    RecordsStoredAt(const RecordsStoredAt &) = delete;
    RecordsStoredAt &operator=(const RecordsStoredAt &) = delete;
    // Whether the open school holds them.
    bool stand() const;

    // For the store's marks of a record named by id: false, with why in
    // `error`, when a scope stands and the open school never came through
    // its point. Outside any scope: true.
    [[nodiscard]] static bool markMayBeWritten(QString *error);

private:
    HistoryPoint m_point;
    const HistoryPoint *m_previous;
};

} // namespace orvanta
