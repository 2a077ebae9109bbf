#pragma once

#include "core/database/AuditChain.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/TransactionGuard.h"
#include "core/records/AcademicRecords.h"

#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

namespace orvanta {

// How an audit entry names a learner: "Full Name (ADM-1)".
QString learnerEntryName(const QString &fullName, const QString &admissionNo);

// Writes assessment marks as one actor, each mark with its audit entry in a
// transaction (or, inside the caller's, a savepoint) of its own: the single
// save and the mark-sheet import both write through it, so a mark and its
// entry are stored one way. A batch keeps one writer inside its
// transaction: its statements are prepared once, the learners' names for
// the entries are handed over once for the whole sheet, and the audit
// chain's head is carried by its appender while its last entry is the
// newest. What it keeps between marks never names a row it wrote, so a
// mark whose savepoint rolls back leaves nothing of itself behind.
//
// The rights and the teacher's scope are the caller's to check.
class MarkWriter
{
public:
    MarkWriter(const QSqlDatabase &database, const QString &actor);

    // The learners by id as the entries name them (learnerEntryName), read
    // once for a batch; a learner not among them is read from the school.
    void setLearnerNames(QHash<int, QString> names) { m_names = std::move(names); }

    // Stores the mark: updates the mark with its id (a failure when no such
    // mark exists) or adds one and fills its id in. A mark is refused, naming
    // what stands, where another mark of the learner stands at its place (a
    // new one with replaceAtPlace replaces the one there instead). Term, year, exam type and
    // date are stored as given (the caller fills them in); the curriculum is
    // resolved with the grade, and the band, points and default texts follow
    // from the score. False with the reason when nothing of it was stored.
    [[nodiscard]] bool write(AssessmentRecord &mark, QString *error = nullptr);

private:
    QString learnerName(int studentId);
    // The marks given, as a refusal names them: score, band and date.
    QString marksInWords(const QList<qint64> &ids);

    QSqlDatabase m_database;
    QSqlQuery m_inPlace;
    QSqlQuery m_update;
    QSqlQuery m_insert;
    QSqlQuery m_learner;
    QSqlQuery m_stored;
    // The marks standing at a mark's place, looked up once a mark.
    std::optional<PlaceLookup> m_placeRows;
    bool m_inPlacePrepared = false;
    bool m_updatePrepared = false;
    bool m_insertPrepared = false;
    bool m_learnerPrepared = false;
    bool m_storedPrepared = false;
    QHash<int, QString> m_names;
    // Worked out from the catalogue once a batch: the curriculum of a stored
    // id and grade, and a curriculum's default competency summary.
    QHash<QPair<QString, QString>, QString> m_curricula;
    QHash<QString, QString> m_summaries;
    SavepointStatements m_savepoint;
    AuditAppender m_audit;
};

} // namespace orvanta
