// Term and year closing, and the closing packages that carry one to another
// installation.
#include "core/database/DatabaseManager.h"
#include "core/database/PeriodPackageFees.h"
#include "core/database/PersonPresence.h"
#include "core/records/PageNames.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/AuditChain.h"
#include "core/database/PeriodClosePlan.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <tuple>
#include <utility>

namespace orvanta {

namespace {

const QString kPeriodPackageKind = QStringLiteral("PERIOD_CLOSE_DELTA");

// The settings a closing package carries, and the only ones applying one
// writes: the report card's term texts, and the school's curricula (written
// apart, see packageCurricula). A package naming any other key (a pairing
// token, the vault key) changes nothing.
const QStringList &periodPackageSettingKeys()
{
    static const QStringList keys{QStringLiteral("report_next_term_opens"),
        QStringLiteral("report_closing_date"), QStringLiteral("report_next_term_fees"),
        QStringLiteral("payment_instructions")};
    return keys;
}

// The curriculum settings a package carries: the list the catalogue reads
// first, and the registration's two keys, which a package of an earlier
// version carries alone.
const QStringList &periodPackageCurriculumKeys()
{
    static const QStringList keys{QStringLiteral("curriculum_ids"), QStringLiteral("curriculum_types"),
        QStringLiteral("curriculum_type")};
    return keys;
}

// The curricula a package names, from the first of its curriculum keys that
// holds any, each resolved to the catalogue's own identifier; empty when it
// names none.
QStringList packageCurricula(const QJsonObject &settings)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    for (const QString &key : periodPackageCurriculumKeys()) {
        QStringList ids;
        for (const QString &part :
            settings.value(key).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString id = catalog.resolveCurriculumId(part.trimmed());
            if (!part.trimmed().isEmpty() && !ids.contains(id))
                ids.append(id);
        }
        if (!ids.isEmpty())
            return ids;
    }
    return {};
}

// Whether year text `a` comes after `b`: as numbers when both are, else as
// text; an empty year comes before every other.
bool periodYearIsLater(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return !a.isEmpty();
    if (a.isEmpty())
        return false;
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong aValue = a.toLongLong(&aNumber);
    const qlonglong bValue = b.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return aValue > bValue;
    return a.compare(b, Qt::CaseInsensitive) > 0;
}

// The fee items a term without items of its own starts from: the source
// term's items of the source year, else those of the one latest year that
// has items for that term. Never several years at once, since each year's
// copy would be billed on top of the other.
QList<FeeStructureRecord> periodSourceFeeItems(
    const QList<FeeStructureRecord> &items, const QString &sourceTerm, const QString &sourceYear)
{
    QList<FeeStructureRecord> ofTerm;
    for (const FeeStructureRecord &item : items) {
        if (periodTextsMatch(item.term, sourceTerm))
            ofTerm.append(item);
    }
    QString year;
    bool found = false;
    for (const FeeStructureRecord &item : std::as_const(ofTerm)) {
        if (periodTextsMatch(item.academicYear, sourceYear)) {
            year = item.academicYear.trimmed();
            found = true;
            break;
        }
    }
    if (!found) {
        for (const FeeStructureRecord &item : std::as_const(ofTerm)) {
            const QString itemYear = item.academicYear.trimmed();
            if (!found || periodYearIsLater(itemYear, year)) {
                year = itemYear;
                found = true;
            }
        }
    }
    QList<FeeStructureRecord> result;
    for (const FeeStructureRecord &item : std::as_const(ofTerm)) {
        if (periodTextsMatch(item.academicYear, year))
            result.append(item);
    }
    return result;
}

// The setting that marks a closed term as still to be billed: the target
// term and year, then the source term and year the fee items come from.
const QString kBillingDueSetting = QStringLiteral("period_billing_due");

QString billingDueValue(const QString &targetTerm, const QString &targetYear, const QString &sourceTerm,
    const QString &sourceYear)
{
    return QStringList{targetTerm, targetYear, sourceTerm, sourceYear}.join(QLatin1Char('\n'));
}

bool isPeriodTargetItem(const FeeStructureRecord &item, const QString &term, const QString &year)
{
    return periodTextsMatch(item.term, term) && periodTextsMatch(item.academicYear, year);
}

// Moves every Active learner whose grade the curriculum knows to the next
// level, or marks one in the last level Graduated (the grade stays), and
// frees the bus seats of the graduates (the allocation kept, no longer
// active). A grade the curriculum does not list is left alone, and its
// learners named in the summary. Any failing statement fails the whole step.
bool promoteActiveLearners(const QSqlDatabase &database, const QString &closingTerm,
    const QString &closingYear, PeriodCloseSummary *result, const std::function<void(int, int)> &progress,
    QString *error)
{
    QList<PeriodLearner> plan;
    if (!planPromotion(database, &plan, progress, error))
        return false;
    // What graduates hold and who lands outside any class are read before
    // anyone moves: both are told of the school as it stood.
    const QList<PeriodLearner> holding = graduatesHoldings(database, plan, closingTerm, closingYear);
    const QList<PeriodLearner> outside = learnersOutsideClasses(database, plan);

    QSqlQuery promote(database);
    promote.prepare(QStringLiteral("UPDATE students SET grade_level = ? WHERE id = ?"));
    QSqlQuery graduate(database);
    graduate.prepare(QStringLiteral("UPDATE students SET status = 'Graduated' WHERE id = ?"));
    QSqlQuery seat(database);
    seat.prepare(
        QStringLiteral("UPDATE transport_allocations SET active = 0 WHERE student_id = ? AND active = 1"));
    QSqlQuery bed(database);
    bed.prepare(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations WHERE student_id = ?"));
    QList<PeriodLearner> stayed;
    const int total = int(plan.size());
    for (int i = 0; i < total; ++i) {
        if (progress && i % 200 == 0)
            progress(i, total);
        const PeriodLearner &learner = plan.at(i);
        switch (learner.move) {
        case PeriodLearner::Move::Stays:
            stayed.append(learner);
            break;
        case PeriodLearner::Move::Up:
            promote.addBindValue(learner.nextGrade);
            promote.addBindValue(learner.id);
            if (!execPrepared(promote, error))
                return false;
            ++result->promoted;
            break;
        case PeriodLearner::Move::Graduates:
            graduate.addBindValue(learner.id);
            if (!execPrepared(graduate, error))
                return false;
            ++result->graduated;
            seat.addBindValue(learner.id);
            if (!execPrepared(seat, error))
                return false;
            result->seatsFreed += std::max(0, seat.numRowsAffected());
            // A bed is counted as taken only while its learner is active
            // (DatabaseManager::dormitories): the graduate's bed is free
            // from now on, and the allocation stays as the record of it.
            bed.addBindValue(learner.id);
            if (!execPrepared(bed, error) || !bed.next())
                return false;
            result->bedsFreed += bed.value(0).toInt();
            bed.finish();
            break;
        }
    }
    if (progress)
        progress(total, total);

    const auto gradeAndStream = [](const PeriodLearner &learner) -> QString {
        return QStringLiteral("%1, %2").arg(learner.admissionNo, learner.grade.simplified());
    };
    result->unpromoted = int(stayed.size());
    if (!stayed.isEmpty())
        result->notes.append(
            QStringLiteral("%1 left in their grade, which the curriculum does not list: %2. Correct their "
                           "grade under Students and move them up by hand.")
                .arg(displayCount(
                         stayed.size(), QStringLiteral("learner was"), QStringLiteral("learners were")),
                    namedLearners(stayed, gradeAndStream)));
    result->outsideClass = int(outside.size());
    if (!outside.isEmpty())
        result->notes.append(
            QStringLiteral("%1 now in a grade and stream with no class, so no class list or register shows "
                           "them (they are found under Students): %2. Add the classes, or move the learners "
                           "to a stream that has one.")
                .arg(displayCount(
                         outside.size(), QStringLiteral("learner is"), QStringLiteral("learners are")),
                    namedLearners(outside, [](const PeriodLearner &learner) -> QString {
                        return QStringLiteral("%1, now %2 %3")
                            .arg(learner.admissionNo, learner.nextGrade, learner.stream.simplified())
                            .trimmed();
                    })));
    if (!holding.isEmpty())
        result->notes.append(
            QStringLiteral("Still held by graduates (%1): %2. The pocket money stays on their ledger and in "
                           "the pocket-money balances until it is paid out.")
                .arg(displayNumber(holding.size()),
                    namedLearners(holding, [](const PeriodLearner &learner) -> QString {
                        return learner.admissionNo + QStringLiteral(": ")
                            + learner.holds.join(QStringLiteral(", "));
                    })));
    if (result->seatsFreed > 0 || result->bedsFreed > 0)
        result->notes.append(
            QStringLiteral("Freed for other learners, each kept on record: %1 and %2 of graduates.")
                .arg(
                    displayCount(result->seatsFreed, QStringLiteral("bus seat"), QStringLiteral("bus seats")),
                    displayCount(result->bedsFreed, QStringLiteral("bed"), QStringLiteral("beds"))));
    return true;
}

// What billing a term did: the invoices made and, when it made none, why.
struct TermBilling
{
    bool committed = false;
    int created = 0;
    // The term has no fee items and none could be carried over, or a grade
    // could not be billed: the term stays due.
    bool noFeeItems = false;
    bool gradeFailed = false;
    QString note;
    // Active learners with no invoice for the term once the billing ended,
    // and the sentence naming their grades; while any remain the term stays
    // due.
    int unbilled = 0;
    QString unbilledNote;
};

// The active learners without an invoice for `term` `year`, counted by
// grade; -1 when they could not be counted (the term is then never taken
// as settled).
int countUnbilled(const QSqlDatabase &database, const QString &term, const QString &year, QString *note)
{
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT s.grade_level, COUNT(*) FROM students s WHERE %1 AND NOT EXISTS (SELECT 1 "
        "FROM fee_transactions t WHERE t.student_id = s.id AND t.tx_type = 'INVOICE' AND "
        "lower(trim(t.term)) = lower(trim(?)) AND trim(t.academic_year) = trim(?)) GROUP BY s.grade_level "
        "ORDER BY s.grade_level")
                  .arg(presentStatusSql(QStringLiteral("s.status"))));
    q.addBindValue(term);
    q.addBindValue(year);
    QStringList grades;
    int count = 0;
    if (!readRows(q, [&] {
            const int learners = q.value(1).toInt();
            count += learners;
            grades.append(
                QStringLiteral("%1 (%2)").arg(q.value(0).toString().simplified(), displayNumber(learners)));
        })) {
        *note = QStringLiteral(
            "Whether every active learner has an invoice for %1 %2 could not be read: the term "
            "stays due for billing.")
                    .arg(term, year);
        return -1;
    }
    if (count > 0)
        *note = QStringLiteral(
            "%1 not billed for %2 %3: %4. Set their grades' fees for the term under %5, then "
            "bill the term from %6; it stays due until every active learner is billed.")
                    .arg(displayCount(count, QStringLiteral("active learner was"),
                             QStringLiteral("active learners were")),
                        term, year, grades.join(QStringLiteral(", ")),
                        PageNames::pointer(PageTarget::FinanceAndFees),
                        PageNames::pointer(PageTarget::BackupAndClosing));
    return count;
}

// Bills the target term to every grade that has fee items for it, copying
// the items first when the term has none. One transaction for every grade;
// best effort, as the closing already stands: what fails is simply not
// billed.
TermBilling billNewTerm(DatabaseManager &manager, const QSqlDatabase &database, const QString &sourceTerm,
    const QString &sourceYear, const QString &targetTerm, const QString &targetYear,
    const std::function<void(int, int)> &progress)
{
    TermBilling outcome;
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        outcome.note
            = QStringLiteral("No invoices were made: the billing could not start (%1).").arg(tx.failure());
        return outcome;
    }
    QList<FeeStructureRecord> items = manager.feeStructures();
    const auto hasTarget = [&] {
        return std::any_of(items.cbegin(), items.cend(),
            [&](const FeeStructureRecord &item) { return isPeriodTargetItem(item, targetTerm, targetYear); });
    };
    if (!hasTarget()) {
        for (FeeStructureRecord item : periodSourceFeeItems(items, sourceTerm, sourceYear)) {
            item.id = 0;
            item.term = targetTerm;
            item.academicYear = targetYear;
            manager.addFeeStructureItem(item);
        }
        items = manager.feeStructures();
    }
    QStringList grades;
    for (const FeeStructureRecord &item : std::as_const(items)) {
        const QString grade = item.gradeLevel.trimmed();
        if (!grade.isEmpty() && isPeriodTargetItem(item, targetTerm, targetYear) && !grades.contains(grade))
            grades.append(grade);
    }
    if (grades.isEmpty()) {
        outcome.noFeeItems = true;
        outcome.unbilled = countUnbilled(database, targetTerm, targetYear, &outcome.unbilledNote);
        outcome.note = QStringLiteral(
            "No invoices were made: %1 %2 has no fee items, and %3 %4 had none to carry over. Set the "
            "term's fees under %5, then bill the term from %6.")
                           .arg(targetTerm, targetYear, sourceTerm, sourceYear,
                               PageNames::pointer(PageTarget::FinanceAndFees),
                               PageNames::pointer(PageTarget::BackupAndClosing));
        return outcome;
    }

    // The progress runs over the learners of every billed grade together.
    QHash<QString, int> learnersOf;
    {
        QSqlQuery count(database);
        if (count.exec(
                QStringLiteral("SELECT grade_level, COUNT(*) FROM students WHERE %1 GROUP BY grade_level")
                    .arg(presentStatusSql(QStringLiteral("status"))))) {
            while (count.next())
                learnersOf.insert(count.value(0).toString(), count.value(1).toInt());
        }
    }
    int total = 0;
    for (const QString &grade : std::as_const(grades))
        total += learnersOf.value(grade);
    int before = 0;
    int created = 0;
    QStringList failures;
    for (const QString &grade : std::as_const(grades)) {
        std::function<void(int, int)> gradeProgress;
        if (progress)
            gradeProgress = [&](int done, int) { progress(std::min(before + done, total), total); };
        QString gradeError;
        created += manager.invoiceGradeForTerm(grade, targetTerm, targetYear, &gradeError, gradeProgress);
        if (!gradeError.isEmpty())
            failures.append(gradeError);
        before += learnersOf.value(grade);
        // The database failed (no room, a failing disk): nothing of this
        // billing can be kept, and the next grades would fail alike.
        if (TransactionGuard::failedForDatabaseReason(database))
            break;
    }
    QString commitError;
    if (!tx.commit(&commitError)) {
        outcome.note
            = QStringLiteral("No invoices were made: the billing could not be saved (%1).").arg(commitError);
        return outcome;
    }
    outcome.committed = true;
    outcome.created = created;
    outcome.gradeFailed = !failures.isEmpty();
    outcome.unbilled = countUnbilled(database, targetTerm, targetYear, &outcome.unbilledNote);
    if (created == 0) {
        if (!failures.isEmpty())
            outcome.note = QStringLiteral("No invoices were made: %1").arg(failures.join(QLatin1Char(' ')));
        else if (total == 0)
            outcome.note = QStringLiteral("No invoices were made: no active learner is in a grade with fee "
                                          "items for %1 %2 (%3).")
                               .arg(targetTerm, targetYear, grades.join(QStringLiteral(", ")));
        else
            outcome.note = QStringLiteral(
                "No invoices were made: every learner of the billed grades already has an invoice for %1 %2.")
                               .arg(targetTerm, targetYear);
    }
    return outcome;
}

QJsonObject periodFeeItemJson(const FeeStructureRecord &item, const QString &term, const QString &year)
{
    return {{QStringLiteral("grade_level"), item.gradeLevel}, {QStringLiteral("term"), term},
        {QStringLiteral("academic_year"), year}, {QStringLiteral("votehead"), item.votehead},
        {QStringLiteral("amount"), item.amount}};
}

QJsonObject periodClassJson(const ClassStreamRecord &stream, const QString &year)
{
    return {{QStringLiteral("curriculum_id"), stream.curriculumId},
        {QStringLiteral("grade_level"), stream.gradeLevel},
        {QStringLiteral("stream_name"), stream.streamName}, {QStringLiteral("room"), stream.room},
        {QStringLiteral("capacity"), stream.capacity}, {QStringLiteral("academic_year"), year}};
}

QJsonObject periodSubjectJson(const SubjectRecord &subject)
{
    return {{QStringLiteral("curriculum_id"), subject.curriculumId}, {QStringLiteral("code"), subject.code},
        {QStringLiteral("name"), subject.name}, {QStringLiteral("department"), subject.department},
        {QStringLiteral("category"), subject.category},
        {QStringLiteral("applicable_grades"), subject.applicableGrades},
        {QStringLiteral("weekly_lessons"), subject.weeklyLessons}, {QStringLiteral("status"), subject.status},
        {QStringLiteral("sort_order"), subject.sortOrder}};
}

// A text member of a package object as it stands (an empty text when it is
// missing or not a text).
QString packageText(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Adds the package's fee items, classes and subjects that the school lacks
// and writes its settings. What the school had before is compared against
// the rows read before the merge; a row that cannot be saved is passed over.
void mergePeriodPackage(DatabaseManager &manager, const QJsonObject &package, const QString &targetYear,
    const QList<FeeStructureRecord> &feeLines)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    // The fee lines come read whole by readPeriodPackageFees: a package
    // with one line it does not understand was refused before this.
    const QList<FeeStructureRecord> feeItems = manager.feeStructures();
    for (const FeeStructureRecord &item : feeLines) {
        const bool known
            = std::any_of(feeItems.cbegin(), feeItems.cend(), [&](const FeeStructureRecord &own) {
                  return periodTextsMatch(own.gradeLevel, item.gradeLevel)
                      && periodTextsMatch(own.term, item.term)
                      && periodTextsMatch(own.academicYear, item.academicYear)
                      && periodTextsMatch(own.votehead, item.votehead);
              });
        if (!known)
            manager.addFeeStructureItem(item);
    }

    const QList<ClassStreamRecord> streams = manager.classStreams();
    for (const QJsonValue &value : package.value(QStringLiteral("classes")).toArray()) {
        const QJsonObject element = value.toObject();
        ClassStreamRecord stream;
        stream.curriculumId = packageText(element, QStringLiteral("curriculum_id"));
        stream.gradeLevel = packageText(element, QStringLiteral("grade_level")).trimmed();
        stream.streamName = packageText(element, QStringLiteral("stream_name")).trimmed();
        stream.room = packageText(element, QStringLiteral("room")).trimmed();
        stream.capacity = element.value(QStringLiteral("capacity")).toInt(45);
        stream.academicYear = targetYear;
        if (stream.gradeLevel.isEmpty() || stream.streamName.isEmpty())
            continue;
        const QString curriculum = catalog.resolveCurriculumId(stream.curriculumId, stream.gradeLevel);
        const bool known = std::any_of(streams.cbegin(), streams.cend(), [&](const ClassStreamRecord &own) {
            return periodTextsMatch(own.curriculumId, curriculum)
                && periodTextsMatch(own.gradeLevel, stream.gradeLevel)
                && periodTextsMatch(own.streamName, stream.streamName);
        });
        if (!known)
            manager.saveClassStream(stream);
    }

    const QList<SubjectRecord> subjects = manager.schoolSubjects();
    for (const QJsonValue &value : package.value(QStringLiteral("subjects")).toArray()) {
        const QJsonObject element = value.toObject();
        SubjectRecord subject;
        subject.curriculumId = packageText(element, QStringLiteral("curriculum_id"));
        subject.code = packageText(element, QStringLiteral("code")).trimmed();
        subject.name = packageText(element, QStringLiteral("name")).trimmed();
        subject.department = packageText(element, QStringLiteral("department")).trimmed();
        subject.category = element.value(QStringLiteral("category")).toString(QStringLiteral("Compulsory"));
        subject.applicableGrades
            = element.value(QStringLiteral("applicable_grades")).toString(QStringLiteral("All Grades"));
        subject.weeklyLessons = element.value(QStringLiteral("weekly_lessons")).toInt(5);
        subject.status = element.value(QStringLiteral("status")).toString(QStringLiteral("Active"));
        subject.sortOrder = element.value(QStringLiteral("sort_order")).toInt(0);
        if (subject.name.isEmpty())
            continue;
        const QString curriculum
            = catalog.resolveCurriculumId(subject.curriculumId, subject.applicableGrades);
        const bool known = std::any_of(subjects.cbegin(), subjects.cend(), [&](const SubjectRecord &own) {
            return periodTextsMatch(own.curriculumId, curriculum) && periodTextsMatch(own.name, subject.name);
        });
        if (!known)
            manager.saveSchoolSubject(subject);
    }

    const QJsonObject settings = package.value(QStringLiteral("settings")).toObject();
    for (const QString &key : periodPackageSettingKeys()) {
        const QJsonValue value = settings.value(key);
        if (value.isString() && !value.toString().isEmpty())
            manager.setSetting(key, value.toString());
    }
    // The curricula are written as the catalogue writes them (every key it
    // reads, together), so the one it reads first is the package's.
    const QStringList curricula = packageCurricula(settings);
    if (!curricula.isEmpty()) {
        QStringList names;
        for (const QString &id : curricula)
            names.append(catalog.curriculum(id).name);
        manager.setSettings({{QStringLiteral("curriculum_ids"), curricula.join(QLatin1Char(','))},
            {QStringLiteral("curriculum_types"), curricula.join(QLatin1Char(','))},
            {QStringLiteral("curriculum_id"), curricula.constFirst()},
            {QStringLiteral("curriculum_type"), curricula.constFirst()},
            {QStringLiteral("curriculum"), names.join(QStringLiteral(" + "))}});
    }
}

} // namespace

namespace {

// The term change is itself the check that no other desk closed the term
// meanwhile: run first in the closing's transaction (which holds the file's
// write lock from its start, so nothing can change between this read and
// the write), each of the two settings moves only from the term the closing
// was asked to close. The stored text is compared as the question compared
// it (periodTextsMatch: trimmed of any white space, in any letter case), so
// a term another desk wrote as "term 3" or "Term 3<tab>" is still the term
// asked about; a setting that is not there is the default the page showed.
bool claimPeriodStep(const QSqlDatabase &database, const QString &fromTerm, const QString &fromYear,
    const QString &toTerm, const QString &toYear, QString *error)
{
    QString term = QStringLiteral("Term 1");
    QString year = QString::number(Clock::today().year());
    {
        QSqlQuery now(database);
        now.setForwardOnly(true);
        if (!now.exec(QStringLiteral("SELECT key, value FROM school_settings WHERE key IN ('current_term', "
                                     "'academic_year')"))) {
            setError(error, now.lastError().text());
            return false;
        }
        while (now.next())
            (now.value(0).toString() == QLatin1String("current_term") ? term : year)
                = now.value(1).toString();
    }
    if (!periodTextsMatch(term, fromTerm) || !periodTextsMatch(year, fromYear)) {
        setError(error,
            QStringLiteral("%1 %2 was closed at another desk meanwhile: this school is on %3 now. Nothing "
                           "was changed by this closing.")
                .arg(fromTerm.trimmed(), fromYear.trimmed(),
                    QStringLiteral("%1 %2").arg(term.trimmed(), year.trimmed()).trimmed()));
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QStringLiteral("INSERT INTO school_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO "
                             "UPDATE SET value = excluded.value"));
    for (const auto &[key, to] : {std::pair{QStringLiteral("current_term"), toTerm},
             std::pair{QStringLiteral("academic_year"), toYear}}) {
        q.addBindValue(key);
        q.addBindValue(to);
        if (!execPrepared(q, error))
            return false;
    }
    return true;
}

// A clock a year off would date the new term's invoices in the wrong year:
// said before the closing and in its summary. Empty when the clock agrees.
QString closingClockWarning(const QString &fromYear, const QString &toYear)
{
    const QDate today = Clock::today();
    const QString shown = displayDate(today);
    if (!ClockTrust::instance().mayJudgeAge())
        return QStringLiteral(
            "This computer's clock (%1) does not agree with the latest time this school has "
            "seen: the closing and the new term's invoices are dated by it. Check the date "
            "and time first.")
            .arg(shown);
    const int from = fromYear.trimmed().toInt();
    const int to = toYear.trimmed().toInt();
    if (from > 0 && to > 0 && (today.year() < from || today.year() > to))
        return QStringLiteral("This computer's clock says %1, outside the years %2 to %3 this closing moves "
                              "between: the closing and the new term's invoices are dated by it. Check the "
                              "date first.")
            .arg(shown, QString::number(from), QString::number(to));
    return QString();
}

} // namespace

QString DatabaseManager::periodCloseRefusal(const PeriodCloseRequest &request) const
{
    const QString targetYear = request.targetYear.trimmed();
    const QString targetTerm = request.targetTerm.trimmed();
    if (targetYear.isEmpty() || targetTerm.isEmpty())
        return QStringLiteral("Target academic year and term cannot be empty.");
    const QString schoolTerm = currentTerm();
    const QString schoolYear = currentAcademicYear();
    // A closing asked about one term while the school moved on (another
    // desk closed it) would close the next term in its place.
    if ((!request.sourceTerm.trimmed().isEmpty() && !periodTextsMatch(request.sourceTerm, schoolTerm))
        || (!request.sourceYear.trimmed().isEmpty() && !periodTextsMatch(request.sourceYear, schoolYear)))
        return QStringLiteral(
            "%1 %2 was closed at another desk meanwhile: this school is on %3 %4 now. Nothing "
            "was changed by this closing.")
            .arg(request.sourceTerm.trimmed(), request.sourceYear.trimmed(), schoolTerm.trimmed(),
                schoolYear.trimmed());
    switch (judgePeriodStep(
        setting(QStringLiteral("term_structure")), schoolTerm, schoolYear, targetTerm, targetYear)) {
    case PeriodStepFault::None:
        return QString();
    case PeriodStepFault::SameTerm:
        return QStringLiteral("This school is already on %1 %2.").arg(targetTerm, targetYear);
    case PeriodStepFault::TargetUnknown:
        return QStringLiteral(
            "A closing moves the school into one of its terms and a four-digit year; \"%1 %2\" "
            "is not one. Nothing was changed.")
            .arg(targetTerm.left(40).simplified(), targetYear.left(20).simplified());
    case PeriodStepFault::SourceUnknown:
        return QStringLiteral(
            "This school is on \"%1 %2\", which is not one of its terms and a four-digit year: "
            "set its current term and year under %3 before closing it. Nothing was changed.")
            .arg(schoolTerm.left(40).simplified(), schoolYear.left(20).simplified(),
                PageNames::pointer(PageTarget::SettingsAndSystem));
    case PeriodStepFault::Backwards:
        return QStringLiteral(
            "A closing moves the school forward: %1 %2 does not come after %3 %4, the term the "
            "school is on. Nothing was changed.")
            .arg(targetTerm, targetYear, schoolTerm.trimmed(), schoolYear.trimmed());
    case PeriodStepFault::YearSkipped:
        return QStringLiteral(
            "A closing moves the school into this year or the next: %1 %2 is further than the year "
            "after %3 %4, the term the school is on (check the year typed). Nothing was changed.")
            .arg(targetTerm, targetYear, schoolTerm.trimmed(), schoolYear.trimmed());
    }
    return QString();
}

QStringList DatabaseManager::periodCloseWarnings(const PeriodCloseRequest &request) const
{
    QStringList warnings;
    const QString clock = closingClockWarning(currentAcademicYear(), request.targetYear);
    if (!clock.isEmpty())
        warnings.append(clock);
    if (!request.promoteClasses)
        return warnings;
    const QSqlDatabase database = db();
    QList<PeriodLearner> plan;
    QString error;
    if (!planPromotion(database, &plan, {}, &error)) {
        warnings.append(
            QStringLiteral("The learners could not be read to say who moves where (%1).").arg(error));
        return warnings;
    }
    QList<PeriodLearner> stay;
    for (const PeriodLearner &learner : std::as_const(plan)) {
        if (learner.move == PeriodLearner::Move::Stays)
            stay.append(learner);
    }
    if (!stay.isEmpty())
        warnings.append(
            QStringLiteral("Not promoted, their grade being one the curriculum does not list (%1): %2.")
                .arg(displayNumber(stay.size()),
                    namedLearners(stay, [](const PeriodLearner &learner) -> QString {
                        return QStringLiteral("%1, %2").arg(learner.admissionNo, learner.grade.simplified());
                    })));
    const QList<PeriodLearner> outside = learnersOutsideClasses(database, plan);
    if (!outside.isEmpty())
        warnings.append(
            QStringLiteral("Promoted into a grade and stream with no class, so no class list or register "
                           "will show them (%1): %2. Add the classes first, or close and then move them.")
                .arg(displayNumber(outside.size()),
                    namedLearners(outside, [](const PeriodLearner &learner) -> QString {
                        return QStringLiteral("%1, to %2 %3")
                            .arg(learner.admissionNo, learner.nextGrade, learner.stream.simplified())
                            .trimmed();
                    })));
    const QList<PeriodLearner> holding
        = graduatesHoldings(database, plan, currentTerm(), currentAcademicYear());
    if (!holding.isEmpty())
        warnings.append(
            QStringLiteral("Graduating while still holding something of the school's (%1): %2. Their bus "
                           "seats and beds are freed, kept on record; loans, clubs, passes, "
                           "enrolments and pocket money stay as they are and are named again after.")
                .arg(displayNumber(holding.size()),
                    namedLearners(holding, [](const PeriodLearner &learner) -> QString {
                        return learner.admissionNo + QStringLiteral(": ")
                            + learner.holds.join(QStringLiteral(", "));
                    })));
    return warnings;
}

bool DatabaseManager::closeAcademicPeriod(const PeriodCloseRequest &request, PeriodCloseSummary *summary,
    QString *error, const std::function<void(int done, int total)> &progress)
{
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QString targetYear = request.targetYear.trimmed();
    const QString targetTerm = request.targetTerm.trimmed();
    // Refused before the safety backup: a closing into the term the school
    // is on would promote every learner a second time, one backwards or
    // into a year that is not a year would run the school out of order.
    const QString refusal = periodCloseRefusal(request);
    if (!refusal.isEmpty()) {
        setError(error, refusal);
        return false;
    }
    // The term this closing closes: the one it was asked about (what the
    // page showed), else the one the school is on now.
    const QString fromTerm = orDefault(request.sourceTerm.trimmed(), currentTerm().trimmed());
    const QString fromYear = orDefault(request.sourceYear.trimmed(), currentAcademicYear().trimmed());

    PeriodCloseSummary result;
    const QString backupPath = request.safetyBackupPath.trimmed();
    if (!backupPath.isEmpty()) {
        if (!createEncryptedBackup(backupPath, request.backupPassword, error, &result.backupNote))
            return false;
        result.safetyBackupPath = backupPath;
    }
    const QString clock = closingClockWarning(fromYear, targetYear);

    {
        // The closing and the school's new term stand together: a failing
        // step leaves the school on its old term with nothing changed. It
        // holds the file's write lock from its start (inside a package's
        // transaction, that one's), so another desk's closing waits and then
        // finds the term gone.
        TransactionGuard tx(database, TransactionGuard::ImmediateWhenOutermost{});
        if (!tx.isActive()) {
            setError(
                error, orDefault(tx.failure(), QStringLiteral("Could not start a database transaction.")));
            return false;
        }
        if (!claimPeriodStep(database, fromTerm, fromYear, targetTerm, targetYear, error))
            return false;
        if (request.closeActiveGatePasses) {
            QSqlQuery passes(database);
            passes.prepare(QStringLiteral("UPDATE gate_passes SET status = 'RETURNED', actual_return_time = "
                                          "? WHERE status = 'ACTIVE'"));
            passes.addBindValue(Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            if (!execPrepared(passes, error))
                return false;
            result.gatePassesClosed = std::max(0, passes.numRowsAffected());
        }
        if (request.promoteClasses) {
            if (!promoteActiveLearners(database, fromTerm, fromYear, &result, progress, error))
                return false;
            QSqlQuery classes(database);
            classes.prepare(QStringLiteral("UPDATE classes_and_streams SET academic_year = ?"));
            classes.addBindValue(targetYear);
            if (!execPrepared(classes, error))
                return false;
        }
        // The billing asked for is marked due with the closing, so a closing
        // whose billing never ran (the program ended between the two) still
        // says so and can be billed later.
        if (!setSettings({{QStringLiteral("last_period_closed_at"),
                              Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
                             {kBillingDueSetting,
                                 request.batchInvoiceNewTerm
                                     ? billingDueValue(targetTerm, targetYear, fromTerm, fromYear)
                                     : QString()}},
                error))
            return false;
        // The closing's audit entry stands or falls with the closing.
        const QString left = result.unpromoted + result.outsideClass == 0
            ? QString()
            : QStringLiteral(" | Not promoted: %1 | Outside any class: %2")
                  .arg(QString::number(result.unpromoted), QString::number(result.outsideClass));
        const QString freed = result.seatsFreed + result.bedsFreed == 0
            ? QString()
            : QStringLiteral(" | Freed: %1 seats, %2 beds")
                  .arg(QString::number(result.seatsFreed), QString::number(result.bedsFreed));
        if (!logAudit(QStringLiteral("PERIOD_CLOSED"),
                QStringLiteral(
                    "Closed %1 %2 -> %3 %4 | Promoted: %5 | Graduated: %6 | Gate passes closed: %7 "
                    "| New-term invoices: %8")
                        .arg(fromTerm, fromYear, targetTerm, targetYear, QString::number(result.promoted),
                            QString::number(result.graduated), QString::number(result.gatePassesClosed),
                            request.batchInvoiceNewTerm ? QStringLiteral("billed next")
                                                        : QStringLiteral("not asked for"))
                    + left + freed)) {
            setError(error, QStringLiteral("The closing's audit entry could not be written."));
            return false;
        }
        if (!tx.commit(error))
            return false;
    }

    if (request.batchInvoiceNewTerm) {
        PeriodCloseSummary billed;
        billClosedTerm(&billed, nullptr, progress);
        result.invoicesCreated = billed.invoicesCreated;
        result.invoiceNote = billed.invoiceNote;
        result.unbilled = billed.unbilled;
        result.notes += billed.notes;
    }
    if (!clock.isEmpty())
        result.notes.append(clock);
    if (summary)
        *summary = result;
    return true;
}

QString DatabaseManager::termDueForBilling() const
{
    const QStringList due = setting(kBillingDueSetting).split(QLatin1Char('\n'));
    if (due.size() != 4)
        return QString();
    // A mark of a term the school has left is no longer due.
    if (!periodTextsMatch(due.at(0), currentTerm()) || !periodTextsMatch(due.at(1), currentAcademicYear()))
        return QString();
    return QStringLiteral("%1 %2").arg(due.at(0), due.at(1));
}

bool DatabaseManager::billClosedTerm(
    PeriodCloseSummary *summary, QString *error, const std::function<void(int done, int total)> &progress)
{
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    if (termDueForBilling().isEmpty()) {
        setError(error, QStringLiteral("No closed term is waiting for its invoices."));
        return false;
    }
    const QStringList due = setting(kBillingDueSetting).split(QLatin1Char('\n'));
    // The invoices, the clearing of the due mark and the billing's audit
    // entry stand together: a billing that ended between them would leave
    // the term's invoices made and the term still said to wait for them.
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, orDefault(tx.failure(), QStringLiteral("Could not start a database transaction.")));
        return false;
    }
    TermBilling billing = billNewTerm(*this, database, due.at(2), due.at(3), due.at(0), due.at(1), progress);
    if (billing.committed) {
        QString failure;
        // A term without fee items stays due, to be billed once it has them.
        // Only a billing that made invoices is logged as one; a billing that
        // made none has nothing to record, unless it settles the due term.
        // A learner left without an invoice keeps the term due too: the
        // term is settled only once every active learner is billed.
        const bool settles = !billing.gradeFailed && billing.unbilled == 0;
        const QString notBilled = billing.unbilled == 0
            ? QString()
            : QStringLiteral(" | Not billed: %1")
                  .arg(billing.unbilled < 0 ? QStringLiteral("unknown") : QString::number(billing.unbilled));
        const bool stands = (!settles || setSettings({{kBillingDueSetting, QString()}}, &failure))
            && (billing.created > 0 ? logAudit(QStringLiteral("PERIOD_BILLED"),
                    QStringLiteral("Billed %1 %2 after its closing | Invoices: %3%4")
                        .arg(due.at(0), due.at(1), QString::number(billing.created), notBilled),
                    &failure)
                                    : !settles
                        || logAudit(QStringLiteral("PERIOD_BILLING_SETTLED"),
                            QStringLiteral("Nothing to bill for %1 %2 after its closing: %3")
                                .arg(due.at(0), due.at(1), billing.note),
                            &failure))
            && tx.commit(&failure);
        if (!stands) {
            tx.rollback();
            billing = TermBilling();
            billing.note = QStringLiteral("No invoices were made: the billing could not be saved (%1)")
                               .arg(failure.endsWith(QLatin1Char('.')) ? failure.chopped(1) : failure)
                + QLatin1Char('.');
        }
    }
    if (summary) {
        summary->invoicesCreated = billing.created;
        summary->invoiceNote = billing.note;
        summary->unbilled = std::max(0, billing.unbilled);
        if (billing.committed && !billing.unbilledNote.isEmpty())
            summary->notes.append(billing.unbilledNote);
    }
    if (!billing.committed && !billing.noFeeItems) {
        setError(error, billing.note);
        return false;
    }
    return true;
}

bool DatabaseManager::exportPeriodClosePackage(const QString &path, const PeriodCloseRequest &request,
    const QString &password, QString *error, QString *note)
{
    setError(note, QString());
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    const QString targetYear = request.targetYear.trimmed();
    const QString targetTerm = request.targetTerm.trimmed();
    if (targetYear.isEmpty() || targetTerm.isEmpty()) {
        setError(error, QStringLiteral("Target year and term are required for a Period-Closing Package."));
        return false;
    }
    if (!ensureOpen(db(), error))
        return false;
    const QString sourceYear = orDefault(request.sourceYear.trimmed(),
        orDefault(setting(QStringLiteral("academic_year")).trimmed(), targetYear));
    const QString sourceTerm = orDefault(request.sourceTerm.trimmed(),
        orDefault(setting(QStringLiteral("current_term")).trimmed(), targetTerm));

    const QList<FeeStructureRecord> items = feeStructures();
    QList<FeeStructureRecord> carried;
    for (const FeeStructureRecord &item : items) {
        if (isPeriodTargetItem(item, targetTerm, targetYear))
            carried.append(item);
    }
    if (carried.isEmpty())
        carried = periodSourceFeeItems(items, sourceTerm, sourceYear);
    QJsonArray feeArray;
    for (const FeeStructureRecord &item : std::as_const(carried))
        feeArray.append(periodFeeItemJson(item, targetTerm, targetYear));
    QJsonArray classArray;
    for (const ClassStreamRecord &stream : classStreams())
        classArray.append(periodClassJson(stream, targetYear));
    QJsonArray subjectArray;
    for (const SubjectRecord &subject : schoolSubjects())
        subjectArray.append(periodSubjectJson(subject));
    QJsonObject settings;
    for (const QString &key : periodPackageSettingKeys() + periodPackageCurriculumKeys()) {
        const QString value = setting(key);
        if (!value.isEmpty())
            settings.insert(key, value);
    }
    // The curricula the school runs, as the catalogue holds them (a school
    // registered before the catalogue kept its list has only the older keys).
    settings.insert(QStringLiteral("curriculum_ids"),
        CurriculumCatalog::instance().activeCurriculumIds().join(QLatin1Char(',')));

    const QString campus = campusName();
    QJsonObject package;
    package.insert(QStringLiteral("school_name"), setting(QStringLiteral("school_name")));
    package.insert(QStringLiteral("school_identity"), schoolIdentity());
    package.insert(QStringLiteral("campus_name"), campus);
    package.insert(QStringLiteral("source_year"), sourceYear);
    package.insert(QStringLiteral("source_term"), sourceTerm);
    package.insert(QStringLiteral("target_year"), targetYear);
    package.insert(QStringLiteral("target_term"), targetTerm);
    package.insert(QStringLiteral("promote_classes"), request.promoteClasses);
    package.insert(QStringLiteral("batch_invoice_new_term"), request.batchInvoiceNewTerm);
    package.insert(QStringLiteral("close_active_gate_passes"), request.closeActiveGatePasses);
    package.insert(QStringLiteral("fee_structures"), feeArray);
    package.insert(QStringLiteral("classes"), classArray);
    package.insert(QStringLiteral("subjects"), subjectArray);
    package.insert(QStringLiteral("settings"), settings);

    BackupHeader header;
    header.valid = true;
    header.format = QStringLiteral("ORVVLT2");
    header.packageKind = kPeriodPackageKind;
    header.schoolName = setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    header.campusName = campus;
    header.academicYear = targetYear;
    header.currentTerm = targetTerm;
    header.studentCount = activeStudentCount();
    header.createdAt = Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    header.appVersion = QString(AppIdentity::version);
    header.passwordProtected = !password.trimmed().isEmpty();
    if (!SecurityUtils::writeEncryptedBackup(
            QJsonDocument(package).toJson(QJsonDocument::Compact), header, path, password, error))
        return false;

    // The package stands whatever the log does: a refused entry is told beside it.
    QString reason;
    if (!AuditAppender(db(), actingUser().username)
             .append(QStringLiteral("PERIOD_PACKAGE_EXPORT"),
                 QStringLiteral("Exported Period-Closing Package (%1 -> %2 %3): %4")
                     .arg(sourceTerm, targetTerm, targetYear, QFileInfo(path).fileName()),
                 &reason)) {
        setError(note,
            QStringLiteral("The package %1 was saved, but the activity log could not record it (%2).")
                .arg(QFileInfo(path).fileName(), orDefault(reason, QStringLiteral("unknown error"))));
    }
    return true;
}

bool DatabaseManager::applyPeriodClosePackage(const QString &path, const QString &password,
    PeriodCloseSummary *summary, QString *error, const std::function<void(int done, int total)> &progress,
    const std::function<bool(const PeriodCloseRequest &plan)> &confirm)
{
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    if (!SecurityUtils::isEncryptedBackupFile(path)) {
        setError(error,
            QStringLiteral("Only encrypted Orvanta Period-Closing (.orvclose) packages can be applied."));
        return false;
    }
    // The package is read whole into memory: one far larger than the fee
    // structures, classes and settings a package carries is refused before
    // a byte of it is allocated.
    constexpr qint64 kMaxPeriodPackageBytes = 32 * 1024 * 1024;
    if (QFileInfo(path).size() > kMaxPeriodPackageBytes) {
        setError(error,
            QStringLiteral("This Period-Closing Package is larger than %1 MB, far larger than any package "
                           "Orvanta writes; it was not opened.")
                .arg(kMaxPeriodPackageBytes / (1024 * 1024)));
        return false;
    }
    QByteArray payload;
    BackupHeader header;
    if (!SecurityUtils::decryptBackup(path, password, &payload, &header, error))
        return false;
    if (header.packageKind != kPeriodPackageKind) {
        setError(error,
            QStringLiteral(
                "This is a full school backup (.orvbackup), not a Period-Closing Package (.orvclose). "
                "Use 'Restore' or 'Consultant Sandbox' instead."));
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject()) {
        setError(error, QStringLiteral("Corrupted Period-Closing Package payload."));
        return false;
    }
    const QJsonObject package = document.object();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;

    // A package is made for one school: it names it, and it is this one.
    const QString packageSchool = packageText(package, QStringLiteral("school_name")).trimmed();
    const QString ownSchool = setting(QStringLiteral("school_name")).trimmed();
    if (packageSchool.isEmpty()) {
        setError(error, QStringLiteral("This Period-Closing Package names no school; it was not applied."));
        return false;
    }
    if (!periodTextsMatch(packageSchool, ownSchool)) {
        setError(error,
            QStringLiteral("School mismatch: this package belongs to '%1', while this installation is "
                           "registered to '%2'.")
                .arg(packageSchool, ownSchool));
        return false;
    }
    // A name is not a school: another school (or another campus) may bear
    // the same one. A package says which school's file it was made from
    // (the consultant's sandbox is a backup of this school, so it carries
    // this school's identity) and which campus.
    const QString packageIdentity = packageText(package, QStringLiteral("school_identity")).trimmed();
    const QString ownIdentity = schoolIdentity().trimmed();
    if (packageIdentity.isEmpty() || packageIdentity != ownIdentity) {
        setError(error,
            packageIdentity.isEmpty()
                ? QStringLiteral(
                    "This Period-Closing Package does not say which school's file it was made from "
                    "(an earlier version made it, or it was written by hand); it was not applied. "
                    "Export it again from a sandbox of this school's backup.")
                : QStringLiteral(
                    "This Period-Closing Package was made for another school named '%1' (another "
                    "school's file, not a backup of this one); it was not applied.")
                      .arg(packageSchool));
        return false;
    }
    const QString packageCampus = packageText(package, QStringLiteral("campus_name")).trimmed();
    if (!packageCampus.isEmpty() && !periodTextsMatch(packageCampus, campusName())) {
        setError(error,
            QStringLiteral(
                "Campus mismatch: this package belongs to the campus '%1', while this installation is "
                "'%2'; it was not applied.")
                .arg(packageCampus.left(80), campusName()));
        return false;
    }

    const QString targetYear = packageText(package, QStringLiteral("target_year")).trimmed();
    const QString targetTerm = packageText(package, QStringLiteral("target_term")).trimmed();
    const QString sourceYear = packageText(package, QStringLiteral("source_year")).trimmed();
    const QString sourceTerm = packageText(package, QStringLiteral("source_term")).trimmed();
    if (targetYear.isEmpty() || targetTerm.isEmpty()) {
        setError(error, QStringLiteral("Target academic year and term cannot be empty."));
        return false;
    }
    const QString schoolYear = currentAcademicYear().trimmed();
    const QString schoolTerm = currentTerm().trimmed();
    if (periodTextsMatch(schoolTerm, targetTerm) && periodTextsMatch(schoolYear, targetYear)) {
        setError(error,
            QStringLiteral("This school is already on %1 %2. Period-Closing Package was not applied again.")
                .arg(targetTerm, targetYear));
        return false;
    }
    // Terms are the school's own and years are years, and a package moves
    // the school forward: the same judgement as the closing on this
    // computer. An older package, or one applied a second time, cannot run
    // the school backwards or promote its learners twice.
    const PeriodStepFault step = judgePeriodStep(
        setting(QStringLiteral("term_structure")), sourceTerm, sourceYear, targetTerm, targetYear);
    if (step == PeriodStepFault::TargetUnknown || step == PeriodStepFault::SourceUnknown) {
        const bool target = step == PeriodStepFault::TargetUnknown;
        setError(error,
            QStringLiteral("This Period-Closing Package names a term or year this school does not have "
                           "(%1 %2); it was not applied.")
                .arg((target ? targetTerm : sourceTerm).left(40).simplified(),
                    (target ? targetYear : sourceYear).left(20).simplified()));
        return false;
    }
    if (!periodTextsMatch(sourceTerm, schoolTerm) || !periodTextsMatch(sourceYear, schoolYear)) {
        setError(error,
            QStringLiteral("This Period-Closing Package closes %1 %2, but this school is on %3 %4; it was "
                           "not applied.")
                .arg(sourceTerm, sourceYear, schoolTerm, schoolYear));
        return false;
    }
    if (step == PeriodStepFault::YearSkipped) {
        setError(error,
            QStringLiteral("This Period-Closing Package would move the school from %1 %2 past the next year "
                           "to %3 %4; it was not applied.")
                .arg(sourceTerm, sourceYear, targetTerm, targetYear));
        return false;
    }
    if (step != PeriodStepFault::None) {
        setError(error,
            QStringLiteral("This Period-Closing Package would move the school from %1 %2 back to %3 %4; it "
                           "was not applied.")
                .arg(sourceTerm, sourceYear, targetTerm, targetYear));
        return false;
    }

    // Every fee line is read before anything is asked or merged: one the
    // reader does not understand refuses the package, naming the line.
    const PeriodPackageFees fees = readPeriodPackageFees(package, targetTerm, targetYear);
    if (!fees.refusal.isEmpty()) {
        setError(error, fees.refusal);
        return false;
    }

    PeriodCloseRequest request;
    request.sourceYear = schoolYear;
    request.sourceTerm = schoolTerm;
    request.targetYear = targetYear;
    request.targetTerm = targetTerm;
    request.promoteClasses = package.value(QStringLiteral("promote_classes")).toBool(false);
    request.batchInvoiceNewTerm = package.value(QStringLiteral("batch_invoice_new_term")).toBool(true);
    request.closeActiveGatePasses = package.value(QStringLiteral("close_active_gate_passes")).toBool(true);
    if (confirm && !confirm(request)) {
        setError(error, QString());
        return false;
    }
    // The work begins here, with the safety backup: told now, so that a
    // progress shown from the first report covers the backup too.
    if (progress)
        progress(0, 1);

    // The safety backup is taken before anything of the package is merged,
    // and named after the period it closes.
    QString safetyPath;
    QString safetyNote;
    if (!m_dbPath.isEmpty()) {
        const QString year = orDefault(request.sourceYear, targetYear);
        QString term = orDefault(request.sourceTerm, targetTerm);
        term.remove(QRegularExpression(QStringLiteral("\\s+")));
        safetyPath = QFileInfo(m_dbPath).absolutePath()
            + QStringLiteral("/PreClose_%1_%2.orvbackup")
                  .arg(GeneratedFiles::safeFileName(year, QStringLiteral("year")),
                      GeneratedFiles::safeFileName(term, QStringLiteral("term")));
        if (!createEncryptedBackup(safetyPath, QString(), error, &safetyNote))
            return false;
    }

    PeriodCloseSummary closed;
    bool applied = false;
    {
        // The file's write lock from the start: a second desk applying the
        // same package (or closing the term) waits, then finds the term
        // moved on (the closing's own first step) and changes nothing.
        TransactionGuard tx(database, TransactionGuard::Immediate{});
        if (!tx.isActive()) {
            setError(
                error, orDefault(tx.failure(), QStringLiteral("Could not start a database transaction.")));
            return false;
        }
        mergePeriodPackage(*this, package, targetYear, fees.items);
        // The closing resolves grades against the curricula the package may
        // just have named.
        CurriculumCatalog::instance().loadFromSettings();
        applied = closeAcademicPeriod(request, &closed, error, progress) && tx.commit(error);
    }
    if (!applied) {
        // Rolled back: the curricula go back to what the school has.
        CurriculumCatalog::instance().loadFromSettings();
        return false;
    }
    closed.safetyBackupPath = safetyPath;
    closed.backupNote = safetyNote;
    if (summary)
        *summary = closed;
    return true;
}

} // namespace orvanta
