#pragma once

#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// Whether a learner or a member of staff is at the school, decided here and
// nowhere else: only the status Active is present; Graduated, Transferred,
// Left, Suspended, Inactive, an empty or an unknown status, and a record no
// longer there are not. Every write that treats a person as present (a
// punch, a register row, a mark, a bill, a loan, a pass, a bed, a seat, a
// club, a parent's sign-in) reads it from the file inside that write.

enum class PersonKind {
    Learner,
    Staff,
};

struct PersonPresence
{
    bool found = false;
    bool present = false;
    QString name;
    QString code;
    QString status;
};

// The person as the file holds them now.
PersonPresence presenceOf(const QSqlDatabase &db, PersonKind kind, qint64 id);

// Whether a stored status is the one of a person at the school.
bool isPresentStatus(const QString &status);

// An SQL condition that holds while the status column `statusSql` is the
// one of a person at the school (the same rule as isPresentStatus), for a
// list of the people at the school.
QString presentStatusSql(const QString &statusSql);

// An SQL condition that holds while the person whose id is the expression
// `idSql` is at the school, for a statement that must write only for them
// (the same rule as isPresentStatus).
QString presentPersonSql(PersonKind kind, const QString &idSql);

// "Amina Wanjiru (ADM-001) is Transferred — not marked"; for a record no
// longer there, "learner #12 is no longer on the school's roll — not
// marked". Empty while the person is present.
QString absenceText(const PersonPresence &presence, PersonKind kind, qint64 id, const QString &notDone);

// The same, read from the file: empty while the person is present.
QString absenceRefusal(const QSqlDatabase &db, PersonKind kind, qint64 id, const QString &notDone);

} // namespace orvanta
