// What a term or year closing does to each learner, read before it runs (for
// the question) and as it runs (for the promotion itself), and the one
// judgement of whether a closing may move the school from one term to another.
#include "core/database/PeriodClosePlan.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/PersonPresence.h"
#include "core/database/SchoolTerms.h"
#include "core/database/SqlUtil.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace orvanta {

namespace {

// Takes exactly four ASCII digits once the ends are trimmed, so "2025/2026" fails. judgePeriodStep
// relies on this before it turns a year into a number.
bool isFourDigitYear(const QString &year)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(year.trimmed()).hasMatch();
}

// Case and runs of spaces are folded away. The newline cannot survive simplified(), so it keeps
// the two parts apart: "Form 1" with "2A" and "Form 12" with "A" give different keys.
QString classKey(const QString &grade, const QString &stream)
{
    return grade.simplified().toCaseFolded() + QLatin1Char('\n') + stream.simplified().toCaseFolded();
}

} // namespace

// Only the ends are trimmed and case ignored; spacing inside the text still counts, unlike in
// classKey, so "Term  1" with two spaces does not match "Term 1".
bool periodTextsMatch(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The checks run in order and the first fault found is returned, so a step with several faults
// reports only the earliest. The later comparisons need the earlier checks: they use term
// positions and years already known to be valid.
PeriodStepFault judgePeriodStep(const QString &termStructure, const QString &fromTerm,
    const QString &fromYear, const QString &toTerm, const QString &toYear)
{
    // Compared as text before the terms are looked up, so a step onto itself is SameTerm even when
    // the term is not in the school's structure.
    if (periodTextsMatch(fromTerm, toTerm) && periodTextsMatch(fromYear, toYear))
        return PeriodStepFault::SameTerm;
    const QList<QStringList> terms = schoolTermLists(termStructure);
    const int toIndex = schoolTermIndex(terms, toTerm);
    if (toIndex < 0 || !isFourDigitYear(toYear))
        return PeriodStepFault::TargetUnknown;
    const int fromIndex = schoolTermIndex(terms, fromTerm);
    if (fromIndex < 0 || !isFourDigitYear(fromYear))
        return PeriodStepFault::SourceUnknown;
    const int from = fromYear.trimmed().toInt();
    const int to = toYear.trimmed().toInt();
    // Within one year the target must stand later in the term list. From position 0 to position 2
    // of the same year passes, while 2 to 0 is Backwards unless the year moves on.
    if (to < from || (to == from && toIndex <= fromIndex))
        return PeriodStepFault::Backwards;
    // The next year is accepted at whichever of its terms is named: 2025 to 2026 passes, 2025 to
    // 2027 does not.
    if (to > from + 1)
        return PeriodStepFault::YearSkipped;
    return PeriodStepFault::None;
}

// Fills the plan with one entry for each present learner, in id order, which
// learnersOutsideClasses and graduatesHoldings then work from. The plan is emptied first and grows
// as rows come, so after a false return it may hold only part of the school and must not be used.
bool planPromotion(const QSqlDatabase &database, QList<PeriodLearner> *plan,
    const std::function<void(int, int)> &progress, QString *error)
{
    plan->clear();
    QSqlQuery read(database);
    read.setForwardOnly(true);
    // Read in the table's own order (the status is not looked up in its
    // index, which would sort every learner before the first row comes),
    // the progress told as the rows come: on a large school the reading
    // alone would otherwise hold the window with nothing reported.
    read.prepare(QStringLiteral("SELECT id, admission_no, full_name, grade_level, stream, curriculum_id FROM "
                                "students WHERE %1 ORDER BY id")
                     .arg(presentStatusSql(QStringLiteral("status"))));
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The levels are fetched once for each curriculum met, not once for each learner.
    QHash<QString, QStringList> levelsOf;
    if (!readRows(
            read,
            [&] {
                PeriodLearner learner;
                learner.id = read.value(0).toInt();
                learner.admissionNo = read.value(1).toString();
                learner.name = read.value(2).toString();
                learner.grade = read.value(3).toString();
                learner.stream = read.value(4).toString();
                const QString curriculum
                    = catalog.resolveCurriculumId(read.value(5).toString(), learner.grade);
                auto levels = levelsOf.find(curriculum);
                if (levels == levelsOf.end())
                    levels = levelsOf.insert(curriculum, catalog.gradeLevels(curriculum));
                // With levels Grade 1, Grade 2 and Grade 3, a learner in Grade 2 moves up to Grade
                // 3, and one in Grade 3 graduates because no level follows. A grade that matches
                // no level leaves the move as PeriodLearner starts it.
                for (int j = 0; j < levels->size(); ++j) {
                    if (!periodTextsMatch(levels->at(j), learner.grade))
                        continue;
                    if (j + 1 < levels->size()) {
                        learner.move = PeriodLearner::Move::Up;
                        learner.nextGrade = levels->at(j + 1);
                    } else {
                        learner.move = PeriodLearner::Move::Graduates;
                    }
                    break;
                }
                plan->append(learner);
                // Told after each 500 learners. The forward-only read gives no total, so the
                // figures stay at 0 of 1 and show only that work goes on.
                if (progress && plan->size() % 500 == 0)
                    progress(0, 1);
            },
            error))
        return false;
    return true;
}

// Lists the learners moving up whose stream has no class in the next grade. Those who graduate, or
// whose grade was not recognised, are passed over.
QList<PeriodLearner> learnersOutsideClasses(const QSqlDatabase &database, const QList<PeriodLearner> &plan)
{
    QSet<QString> classes;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // If the classes cannot be read the set stays empty, and each learner moving up is then
    // listed.
    if (q.exec(QStringLiteral("SELECT grade_level, stream_name FROM classes_and_streams"))) {
        while (q.next())
            classes.insert(classKey(q.value(0).toString(), q.value(1).toString()));
    }
    QList<PeriodLearner> outside;
    for (const PeriodLearner &learner : plan) {
        // A learner in Grade 4 East is listed when Grade 5 has only a West stream. One with no
        // stream is listed whatever classes exist.
        if (learner.move == PeriodLearner::Move::Up
            && (learner.stream.trimmed().isEmpty()
                || !classes.contains(classKey(learner.nextGrade, learner.stream))))
            outside.append(learner);
    }
    return outside;
}

// Keys the graduates by id, lets each collect() add its texts to them, then copies out those who
// hold something. The closing term and year narrow only the club memberships.
QList<PeriodLearner> graduatesHoldings(const QSqlDatabase &database, const QList<PeriodLearner> &plan,
    const QString &closingTerm, const QString &closingYear)
{
    QHash<int, QStringList> holds;
    for (const PeriodLearner &learner : plan) {
        if (learner.move == PeriodLearner::Move::Graduates)
            holds.insert(learner.id, {});
    }
    // With nobody graduating, none of the queries below is run.
    if (holds.isEmpty())
        return {};
    // Each holding read for every learner at once, kept for the graduates.
    const auto collect = [&](const QString &what, const QString &sql, const QVariantList &values,
                             const std::function<QString(const QSqlQuery &)> &text) {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant &value : values)
            q.addBindValue(value);
        if (!q.exec()) {
            // What cannot be read is said, never taken as nothing held.
            for (auto it = holds.begin(); it != holds.end(); ++it)
                it->append(QStringLiteral("%1 (could not be read)").arg(what));
            // Only this kind of holding is given up; the calls that follow still read theirs.
            return;
        }
        while (q.next()) {
            // Column 0 of each query passed to collect() must be the learner's id. Rows of
            // learners who are not graduating find no entry and are dropped.
            const auto found = holds.find(q.value(0).toInt());
            if (found != holds.end())
                found->append(text(q));
        }
    };
    collect(QStringLiteral("loans"),
        QStringLiteral("SELECT l.student_id, b.title FROM book_loans l JOIN library_books b ON b.id = "
                       "l.book_id WHERE l.status = 'Borrowed'"),
        {}, [](const QSqlQuery &q) {
            return QStringLiteral("an open loan of \"%1\"").arg(q.value(1).toString());
        });
    collect(QStringLiteral("beds"),
        QStringLiteral("SELECT a.student_id, d.house_name, a.bed_no FROM dorm_allocations a JOIN "
                       "dormitories d ON d.id = a.dormitory_id"),
        {}, [](const QSqlQuery &q) {
            const QString bed = q.value(2).toString().trimmed();
            return bed.isEmpty() ? QStringLiteral("a bed in %1").arg(q.value(1).toString())
                                 : QStringLiteral("bed %1 in %2").arg(bed, q.value(1).toString());
        });
    collect(QStringLiteral("bus seats"),
        QStringLiteral("SELECT a.student_id, r.route_name FROM transport_allocations a JOIN "
                       "transport_routes r ON r.id = a.route_id WHERE a.active = 1"),
        {}, [](const QSqlQuery &q) { return QStringLiteral("a bus seat on %1").arg(q.value(1).toString()); });
    // Memberships belong to a term, so only those of the closing term and year count as held.
    collect(QStringLiteral("clubs"),
        QStringLiteral("SELECT m.student_id, c.club_name FROM club_memberships m JOIN cocurricular_clubs "
                       "c ON c.id = m.club_id WHERE lower(trim(m.term)) = lower(trim(?)) AND "
                       "trim(m.academic_year) = trim(?)"),
        {closingTerm, closingYear},
        [](const QSqlQuery &q) { return QStringLiteral("the club %1").arg(q.value(1).toString()); });
    collect(QStringLiteral("gate passes"),
        QStringLiteral("SELECT student_id, departure_time FROM gate_passes WHERE status = 'ACTIVE'"), {},
        [](const QSqlQuery &q) {
            return QStringLiteral("an open gate pass (out since %1)").arg(q.value(1).toString());
        });
    // Deposits add, withdrawals subtract and other types count as nothing: 500 in and 350.50 out
    // leaves 149.50. Rounding to cents and the 0.005 limit keep out balances that are only
    // floating-point residue.
    collect(QStringLiteral("pocket money"),
        QStringLiteral(
            "SELECT student_id, ROUND(SUM(CASE WHEN tx_type = 'DEPOSIT' THEN amount WHEN tx_type = "
            "'WITHDRAWAL' THEN -amount ELSE 0 END), 2) AS balance FROM pocket_money_ledger GROUP "
            "BY student_id HAVING ABS(balance) >= 0.005"),
        {}, [](const QSqlQuery &q) {
            return QStringLiteral("pocket money of %1 the school holds for them")
                .arg(plainAmount(q.value(1).toDouble()));
        });
    // Each enrolment row adds its own text, so a learner with two rows has two entries in holds.
    collect(QStringLiteral("fingerprint enrolments"),
        QStringLiteral("SELECT person_id, finger_index, card_uid FROM biometric_enrollments WHERE "
                       "upper(person_type) = 'STUDENT'"),
        {}, [](const QSqlQuery &q) {
            return q.value(2).toString().trimmed().isEmpty()
                ? QStringLiteral("a fingerprint enrolment")
                : QStringLiteral("a fingerprint or card enrolment");
        });
    QList<PeriodLearner> holding;
    // Walks the plan rather than the hash, which has no order of its own, so the graduates come
    // out in the plan's order.
    for (const PeriodLearner &learner : plan) {
        const auto found = holds.constFind(learner.id);
        // Not found means the learner does not graduate; an empty list means a graduate who holds
        // nothing.
        if (found == holds.constEnd() || found->isEmpty())
            continue;
        PeriodLearner graduate = learner;
        graduate.holds = *found;
        holding.append(graduate);
    }
    return holding;
}

// Names the first learners up to the limit and counts the rest: 12 learners with a limit of 5 give
// five names and "; and 7 more". An empty list gives an empty text.
QString namedLearners(const QList<PeriodLearner> &learners,
    const std::function<QString(const PeriodLearner &)> &describe, int shown)
{
    QStringList names;
    for (const PeriodLearner &learner : learners) {
        if (names.size() == shown)
            break;
        names.append(QStringLiteral("%1 (%2)").arg(learner.name.simplified(), describe(learner)));
    }
    QString text = names.join(QStringLiteral("; "));
    if (learners.size() > shown)
        text += QStringLiteral("; and %1 more").arg(displayNumber(learners.size() - shown));
    return text;
}

} // namespace orvanta
