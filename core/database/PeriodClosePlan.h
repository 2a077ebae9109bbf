#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// Whether the school may move from one term to another: the one judgement
// the closing on this computer and a closing package both pass through.
enum class PeriodStepFault {
    None,
    // The target is the term the school is on.
    SameTerm,
    // The target is not one of the school's terms, or its year is not a
    // four-digit year.
    TargetUnknown,
    // The same for the term the school is said to close.
    SourceUnknown,
    // The target comes before the source.
    Backwards,
    // The target's year is more than the next: a slip of the keys (2072
    // for 2027) would take the school where no closing can bring it back.
    YearSkipped,
};

// `termStructure` is the school's "term_structure" setting.
PeriodStepFault judgePeriodStep(const QString &termStructure, const QString &fromTerm,
    const QString &fromYear, const QString &toTerm, const QString &toYear);

// Years, terms, grades, streams and names compare trimmed and in any letter case.
bool periodTextsMatch(const QString &a, const QString &b);

// An active learner as a closing moves them.
struct PeriodLearner
{
    enum class Move {
        Up,
        Graduates,
        // The curriculum does not list the learner's grade: left where they are.
        Stays,
    };
    int id = 0;
    QString admissionNo;
    QString name;
    QString grade;
    QString stream;
    // The grade promotion gives (Up only).
    QString nextGrade;
    Move move = Move::Stays;
    // What a graduate still holds, one short text each (graduatesHoldings).
    QStringList holds;
};

// Every active learner and where promotion takes each, in the table's
// order. `progress` hears the reading (0 of 1 every 500 rows).
bool planPromotion(const QSqlDatabase &database, QList<PeriodLearner> *plan,
    const std::function<void(int, int)> &progress, QString *error);

// The learners promotion puts into a grade and stream pair the school has
// no class for (a learner without a stream is in no class either).
QList<PeriodLearner> learnersOutsideClasses(const QSqlDatabase &database, const QList<PeriodLearner> &plan);

// The graduates of `plan` who still hold something of the school's (an open
// loan, a bed, a bus seat, a club of the closing term, an open gate pass,
// pocket money, a fingerprint or card enrolment), each with what they hold.
QList<PeriodLearner> graduatesHoldings(const QSqlDatabase &database, const QList<PeriodLearner> &plan,
    const QString &closingTerm, const QString &closingYear);

// "Amani Otieno (ADM-1, Grade 7 East), …" naming at most `shown` learners,
// then how many more. `describe` gives the text in the brackets.
QString namedLearners(const QList<PeriodLearner> &learners,
    const std::function<QString(const PeriodLearner &)> &describe, int shown = 12);

} // namespace orvanta
