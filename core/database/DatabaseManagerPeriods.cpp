// Term and year closing, and the closing packages that carry one to another
// installation.
#include "core/database/DatabaseManager.h"
#include "core/database/PeriodPackageFees.h"
#include "core/records/PageNames.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AuditChain.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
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
#include <utility>

namespace orvanta {

namespace {

const QString kPeriodPackageKind = QStringLiteral("PERIOD_CLOSE_DELTA");

// The settings a closing package carries, and the only ones applying one
// writes: the report card's term texts and the school's curricula. A
// package naming any other key (a pairing token, the vault key) changes
// nothing.
const QStringList &periodPackageSettingKeys()
{
    static const QStringList keys{QStringLiteral("report_next_term_opens"),
        QStringLiteral("report_closing_date"), QStringLiteral("report_next_term_fees"),
        QStringLiteral("payment_instructions"), QStringLiteral("curriculum_type"),
        QStringLiteral("curriculum_types")};
    return keys;
}

// Years, terms, grades and names compare trimmed and in any letter case.
bool periodTextsMatch(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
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

// The terms a school's year is divided into, in their order: those of its
// calendar setting, and the three terms the closing form offers.
QList<QStringList> schoolTermLists(const QString &structure)
{
    const QStringList terms{QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")};
    if (structure == QLatin1String("2_semesters"))
        return {{QStringLiteral("Semester 1"), QStringLiteral("Semester 2")}, terms};
    if (structure == QLatin1String("4_quarters"))
        return {
            {QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3"), QStringLiteral("Q4")}, terms};
    return {terms};
}

// The place of a term in its year (from 0), or -1 when it is none of the
// school's terms.
int schoolTermIndex(const QList<QStringList> &lists, const QString &term)
{
    for (const QStringList &list : lists) {
        for (int i = 0; i < list.size(); ++i) {
            if (periodTextsMatch(list.at(i), term))
                return i;
        }
    }
    return -1;
}

bool isFourDigitYear(const QString &year)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(year).hasMatch();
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
// level, or marks one in the last level Graduated (the grade stays). A
// grade the curriculum does not list is left alone. Any failing statement
// fails the whole step.
bool promoteActiveLearners(const QSqlDatabase &database, PeriodCloseSummary *result,
    const std::function<void(int, int)> &progress, QString *error)
{
    struct Learner
    {
        int id = 0;
        QString grade;
        QString curriculum;
    };
    QList<Learner> learners;
    QSqlQuery read(database);
    read.setForwardOnly(true);
    // Read in the table's own order (the status is not looked up in its
    // index, which would sort every learner before the first row comes),
    // the progress told as the rows come: on a large school the reading
    // alone would otherwise hold the window with nothing reported.
    read.prepare(QStringLiteral(
        "SELECT id, grade_level, curriculum_id FROM students WHERE +status = 'Active' ORDER BY id"));
    if (!readRows(
            read,
            [&] {
                learners.append({read.value(0).toInt(), read.value(1).toString(), read.value(2).toString()});
                if (progress && learners.size() % 500 == 0)
                    progress(0, 1);
            },
            error))
        return false;
    read.finish();

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QHash<QString, QStringList> levelsOf;
    QSqlQuery promote(database);
    promote.prepare(QStringLiteral("UPDATE students SET grade_level = ? WHERE id = ?"));
    QSqlQuery graduate(database);
    graduate.prepare(QStringLiteral("UPDATE students SET status = 'Graduated' WHERE id = ?"));
    const int total = int(learners.size());
    for (int i = 0; i < total; ++i) {
        if (progress && i % 200 == 0)
            progress(i, total);
        const Learner &learner = learners.at(i);
        const QString curriculum = catalog.resolveCurriculumId(learner.curriculum, learner.grade);
        auto levels = levelsOf.find(curriculum);
        if (levels == levelsOf.end())
            levels = levelsOf.insert(curriculum, catalog.gradeLevels(curriculum));
        int position = -1;
        for (int j = 0; j < levels->size(); ++j) {
            if (periodTextsMatch(levels->at(j), learner.grade)) {
                position = j;
                break;
            }
        }
        if (position < 0)
            continue;
        if (position + 1 < levels->size()) {
            promote.addBindValue(levels->at(position + 1));
            promote.addBindValue(learner.id);
            if (!execPrepared(promote, error))
                return false;
            ++result->promoted;
        } else {
            graduate.addBindValue(learner.id);
            if (!execPrepared(graduate, error))
                return false;
            ++result->graduated;
        }
    }
    if (progress)
        progress(total, total);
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
};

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
        if (count.exec(QStringLiteral(
                "SELECT grade_level, COUNT(*) FROM students WHERE status = 'Active' GROUP BY grade_level"))) {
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
}

} // namespace

bool DatabaseManager::closeAcademicPeriod(const PeriodCloseRequest &request, PeriodCloseSummary *summary,
    QString *error, const std::function<void(int done, int total)> &progress)
{
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    const QString targetYear = request.targetYear.trimmed();
    const QString targetTerm = request.targetTerm.trimmed();
    if (targetYear.isEmpty() || targetTerm.isEmpty()) {
        setError(error, QStringLiteral("Target academic year and term cannot be empty."));
        return false;
    }
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Closing into the term the school is already on would promote every
    // learner a second time.
    if (periodTextsMatch(currentTerm(), targetTerm) && periodTextsMatch(currentAcademicYear(), targetYear)) {
        setError(error, QStringLiteral("This school is already on %1 %2.").arg(targetTerm, targetYear));
        return false;
    }

    PeriodCloseSummary result;
    const QString backupPath = request.safetyBackupPath.trimmed();
    if (!backupPath.isEmpty()) {
        if (!createEncryptedBackup(backupPath, request.backupPassword, error, &result.backupNote))
            return false;
        result.safetyBackupPath = backupPath;
    }
    const QString sourceYear = orDefault(request.sourceYear.trimmed(),
        orDefault(setting(QStringLiteral("academic_year")).trimmed(), targetYear));
    const QString sourceTerm = orDefault(request.sourceTerm.trimmed(),
        orDefault(setting(QStringLiteral("current_term")).trimmed(), targetTerm));

    {
        // The closing and the school's new term stand together: a failing
        // step leaves the school on its old term with nothing changed.
        TransactionGuard tx(database);
        if (!tx.isActive()) {
            setError(
                error, orDefault(tx.failure(), QStringLiteral("Could not start a database transaction.")));
            return false;
        }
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
            if (!promoteActiveLearners(database, &result, progress, error))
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
        if (!setSettings(
                {{QStringLiteral("academic_year"), targetYear}, {QStringLiteral("current_term"), targetTerm},
                    {QStringLiteral("last_period_closed_at"), Clock::now().toString(Qt::ISODate)},
                    {kBillingDueSetting,
                        request.batchInvoiceNewTerm
                            ? billingDueValue(targetTerm, targetYear, sourceTerm, sourceYear)
                            : QString()}},
                error))
            return false;
        // The closing's audit entry stands or falls with the closing.
        if (!logAudit(QStringLiteral("PERIOD_CLOSED"),
                QStringLiteral(
                    "Closed %1 %2 -> %3 %4 | Promoted: %5 | Graduated: %6 | Gate passes closed: %7 "
                    "| New-term invoices: %8")
                    .arg(sourceTerm, sourceYear, targetTerm, targetYear, QString::number(result.promoted),
                        QString::number(result.graduated), QString::number(result.gatePassesClosed),
                        request.batchInvoiceNewTerm ? QStringLiteral("billed next")
                                                    : QStringLiteral("not asked for")))) {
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
    }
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
        const bool settles = !billing.gradeFailed;
        const bool stands = (!settles || setSettings({{kBillingDueSetting, QString()}}, &failure))
            && (billing.created > 0 ? logAudit(QStringLiteral("PERIOD_BILLED"),
                    QStringLiteral("Billed %1 %2 after its closing | Invoices: %3")
                        .arg(due.at(0), due.at(1), QString::number(billing.created)),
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
    for (const QString &key : periodPackageSettingKeys()) {
        const QString value = setting(key);
        if (!value.isEmpty())
            settings.insert(key, value);
    }

    const QString campus = campusName();
    QJsonObject package;
    package.insert(QStringLiteral("school_name"), setting(QStringLiteral("school_name")));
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
    header.createdAt = Clock::now().toString(Qt::ISODate);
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
    // Terms are the school's own and years are years: a package text is
    // never taken as a term that no school has.
    const QList<QStringList> terms = schoolTermLists(setting(QStringLiteral("term_structure")));
    for (const auto &[term, year] : {std::pair{sourceTerm, sourceYear}, std::pair{targetTerm, targetYear}}) {
        if (schoolTermIndex(terms, term) < 0 || !isFourDigitYear(year)) {
            setError(error,
                QStringLiteral("This Period-Closing Package names a term or year this school does not have "
                               "(%1 %2); it was not applied.")
                    .arg(term.left(40).simplified(), year.left(20).simplified()));
            return false;
        }
    }
    // A package closes the term the school is on, into a later one: an
    // older package, or one applied a second time, cannot run the school
    // backwards or promote its learners twice.
    if (!periodTextsMatch(sourceTerm, schoolTerm) || !periodTextsMatch(sourceYear, schoolYear)) {
        setError(error,
            QStringLiteral("This Period-Closing Package closes %1 %2, but this school is on %3 %4; it was "
                           "not applied.")
                .arg(sourceTerm, sourceYear, schoolTerm, schoolYear));
        return false;
    }
    const int sourceIndex = schoolTermIndex(terms, sourceTerm);
    const int targetIndex = schoolTermIndex(terms, targetTerm);
    const int sourceNumber = sourceYear.toInt();
    const int targetNumber = targetYear.toInt();
    if (targetNumber < sourceNumber || (targetNumber == sourceNumber && targetIndex <= sourceIndex)) {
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
        TransactionGuard tx(database);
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
