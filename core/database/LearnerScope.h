#pragma once

#include "core/records/UserAccount.h"

#include <QList>
#include <QSet>

namespace orvanta {

// The learners a user reaches one by one on the welfare and campus registers
// (wallets, sickbay, discipline, beds, riders, clubs, projects): a user with
// the Teacher role those of the teacher scope (the class the teacher leads
// and the grades the teacher teaches), every other role every learner. A
// scope that cannot be read grants a Teacher nothing.
class LearnerScope
{
public:
    explicit LearnerScope(const UserAccount &user);

    bool limited() const { return m_limited; }
    bool allows(int studentId) const { return !m_limited || m_studentIds.contains(studentId); }

    // The records (anything with a `studentId`) of the learners in reach.
    template <typename Record> QList<Record> kept(const QList<Record> &records) const
    {
        if (!m_limited)
            return records;
        QList<Record> inReach;
        for (const Record &record : records) {
            if (m_studentIds.contains(record.studentId))
                inReach.append(record);
        }
        return inReach;
    }

private:
    bool m_limited = false;
    QSet<int> m_studentIds;
};

} // namespace orvanta
