// Term and year closing and closing packages: promotion and graduation, the
// new term's fee items and invoices, what a failing or refused closing
// leaves, and packages exported from one school and applied to a second.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Reads the column as stored. The query neither trims nor folds case, so a learner entered as "
// grade 5 " matches a catalogue spelling here just when the closing has rewritten the row.
QString gradeOf(int id)
{
    return scalarOf(QStringLiteral("SELECT grade_level FROM students WHERE id = ?"), {id}).toString();
}

// Graduation shows in this column and not in the grade: a learner who leaves from Grade 12
// (Senior) keeps that grade and becomes "Graduated".
QString statusOf(int id)
{
    return scalarOf(QStringLiteral("SELECT status FROM students WHERE id = ?"), {id}).toString();
}

// The values fill the ? marks of the query in their order. QVariant::toInt turns an invalid value
// into 0, so pass a query that gives one numeric row, such as a COUNT(*).
int countOf(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// Written with plain SQL, so a pass can start in a chosen status. The number, name and grade on
// the pass are fillers, the same even for a Grade 12 learner; student_id is what ties it to the
// learner. The departure time is quoted again in the text that
// graduatesHoldingsAreNamedAndTheirSeatsAndBedsFreed expects, so change both together.
bool addGatePass(int studentId, const QString &status)
{
    return execSql(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, "
                       "expected_return_time, status, created_at) VALUES (?, 'A', 'A', 'Grade 5', "
                       "'East', 'Day', 'Clinic', 'Desk', '2026-03-14 08:00', '2026-03-14 12:00', ?, "
                       "'2026-03-14T08:00:00')"),
        {studentId, status});
}

// Goes through the store, so the store's own rules on years apply. An item with no year, or of a
// year long past, has to be inserted with SQL instead, as newTermFeeItemsComeFromOneYear does.
bool addFeeItem(
    const QString &grade, const QString &term, const QString &year, const QString &votehead, double amount)
{
    FeeStructureRecord item;
    item.gradeLevel = grade;
    item.term = term;
    item.academicYear = year;
    item.votehead = votehead;
    item.amount = amount;
    return DatabaseManager::instance().addFeeStructureItem(item);
}

// The year is fixed at 2026, the year the cases close. A stream later counted under 2027 was
// therefore carried there by the closing, and one still under 2026 was left alone.
bool addStream(const QString &grade, const QString &name)
{
    ClassStreamRecord stream;
    stream.gradeLevel = grade;
    stream.streamName = name;
    stream.academicYear = QStringLiteral("2026");
    return DatabaseManager::instance().saveClassStream(stream);
}

// Takes the entry with the highest id and not the latest time, since entries written under a fixed
// test clock can share one timestamp. With no such entry the result is empty, which the refusal
// cases use to show that no closing was logged.
QString lastAudit(const QString &action)
{
    return scalarOf(
        QStringLiteral("SELECT details FROM audit_logs WHERE action = ? ORDER BY id DESC LIMIT 1"), {action})
        .toString();
}

// Sets the four fields the cases vary and leaves the rest at their defaults. No source term is
// named, so the request does not say which term the asker saw; there is no safety backup path; and
// active gate passes are closed unless the caller turns closeActiveGatePasses off.
PeriodCloseRequest closing(const QString &term, const QString &year, bool promote, bool invoice)
{
    PeriodCloseRequest request;
    request.targetTerm = term;
    request.targetYear = year;
    request.promoteClasses = promote;
    request.batchInvoiceNewTerm = invoice;
    return request;
}

// A closing package written as another installation might have written it.
bool writePackage(const QString &path, const QJsonObject &payload,
    const QString &kind = QStringLiteral("PERIOD_CLOSE_DELTA"))
{
    // Builds the file through SecurityUtils directly and not through exportPeriodClosePackage, so
    // a case can put into the payload what the exporter would not write, and no role or school
    // state is consulted on the way.
    BackupHeader header;
    header.valid = true;
    header.packageKind = kind;
    // The header repeats the payload's target, so the two agree even for the odd terms and years
    // of the refusal cases. A key the payload lacks gives an empty string here.
    header.academicYear = payload.value(QStringLiteral("target_year")).toString();
    header.currentTerm = payload.value(QStringLiteral("target_term")).toString();
    // The empty password means the package opens with an empty one. The "wrong password" case
    // depends on this: it applies the same kind of file with a password and must be turned away.
    return SecurityUtils::writeEncryptedBackup(
        QJsonDocument(payload).toJson(QJsonDocument::Compact), header, path, QString());
}

// The smallest package that can be applied to the school init() sets up: the source defaults to
// Term 3 2026, the term that school is on. The identity is read from the school open at the moment
// of the call, so call this while the receiving school is open. The one fee line is for Grade 6
// (KPSEA), the grade a promoted Grade 5 learner reaches. Promotion, billing and settings are left
// out, and cases add them by key.
QJsonObject packageTo(const QString &term, const QString &year,
    const QString &sourceTerm = QStringLiteral("Term 3"), const QString &sourceYear = QStringLiteral("2026"))
{
    // Made from a sandbox of this school's backup: it carries the school's identity.
    return {{QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")},
        {QStringLiteral("school_identity"), DatabaseManager::instance().schoolIdentity()},
        {QStringLiteral("source_term"), sourceTerm}, {QStringLiteral("source_year"), sourceYear},
        {QStringLiteral("target_term"), term}, {QStringLiteral("target_year"), year},
        {QStringLiteral("fee_structures"),
            QJsonArray{QJsonObject{{QStringLiteral("grade_level"), QStringLiteral("Grade 6 (KPSEA)")},
                {QStringLiteral("term"), term}, {QStringLiteral("academic_year"), year},
                {QStringLiteral("votehead"), QStringLiteral("Tuition")}, {QStringLiteral("amount"), 7000}}}}};
}

// The rows and settings a refused closing or package must leave as they were.
QStringList schoolState()
{
    // Flattens settings and rows into one list of strings, so a single comparison of the lists
    // from before and after covers the whole school. Take the first list after the case has
    // finished its own setup, or the setup itself shows as a change. The two backup settings are
    // left out because a safety backup may have been made before a closing failed.
    QStringList state;
    QSqlQuery q(testConnection());
    for (const QString &sql : {QStringLiteral("SELECT key || '=' || value FROM school_settings WHERE key NOT "
                                              "IN ('last_backup_at', 'last_backup_path') ORDER BY key"),
             QStringLiteral("SELECT id || grade_level || status FROM students ORDER BY id"),
             QStringLiteral("SELECT id || status FROM gate_passes ORDER BY id"),
             QStringLiteral("SELECT grade_level || term || academic_year || votehead || amount FROM "
                            "fee_structures ORDER BY id"),
             QStringLiteral("SELECT grade_level || stream_name || academic_year FROM classes_and_streams "
                            "ORDER BY id"),
             QStringLiteral("SELECT name FROM school_subjects ORDER BY id"),
             QStringLiteral("SELECT COUNT(*) FROM fee_transactions")}) {
        if (!q.exec(sql))
            state.append(QStringLiteral("failed: ") + sql);
        // Rows come back in the order of their ids or keys, so two lists differ when the data
        // differs and not because SQLite chose another order.
        while (q.next())
            state.append(q.value(0).toString());
    }
    return state;
}

// Another desk of the two-desk cases: this program in a process of its own on
// the same school file (TestPeriodClosing::anotherDesk), told what to do by
// these variables.
constexpr char kDeskSchool[] = "ORVANTA_TEST_CLOSE_SCHOOL";
// Read by anotherDesk, where "pay" and "package" have branches of their own and whatever remains
// closes the term; "close-backup" differs from "close" by the safety backup it asks for first.
constexpr char kDeskMode[] = "ORVANTA_TEST_CLOSE_MODE"; // close, close-backup, package, pay
// Full path of the package to apply; empty in the modes that apply none.
constexpr char kDeskPackage[] = "ORVANTA_TEST_CLOSE_PACKAGE";
// The students id as decimal text, read in "pay" mode. The other modes pass 0.
constexpr char kDeskLearner[] = "ORVANTA_TEST_CLOSE_LEARNER";

// Starts another desk and waits until it has opened the school and says it
// is ready; it then acts at the line "go" and prints one line of outcome.
std::unique_ptr<QProcess> startDesk(const QString &mode, const QString &package = QString(), int learner = 0)
{
    // Owned by a unique_ptr so that the early returns below leave no desk running: the QProcess
    // destructor kills a process that is still alive.
    auto desk = std::make_unique<QProcess>();
    // Starts from this process's own environment, so the child finds its libraries as the parent
    // did. The added variables go to the child alone; in the parent they stay unset, and that is
    // why anotherDesk skips itself there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The path of the school open in this process, so the case must have its school open and
    // filled before it starts a desk.
    environment.insert(QString::fromLatin1(kDeskSchool), DatabaseManager::instance().dbPath());
    environment.insert(QString::fromLatin1(kDeskMode), mode);
    environment.insert(QString::fromLatin1(kDeskPackage), package);
    environment.insert(QString::fromLatin1(kDeskLearner), QString::number(learner));
    desk->setProcessEnvironment(environment);
    // Warnings go to the error channel and stay out of the lines read for "ready" and the outcome.
    // They are still at hand for the failure messages.
    desk->setProcessChannelMode(QProcess::SeparateChannels);
    // The child is this same test program, asked to run the anotherDesk slot. QtTest runs init()
    // before that slot, so the child first builds a school of its own and then leaves it for the
    // shared one.
    desk->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_periodclosing"), QStringLiteral("anotherDesk")});
    // A null result is the sign of failure; the callers check it with QVERIFY before they write to
    // the desk.
    if (!desk->waitForStarted(10000))
        return nullptr;
    QByteArray said;
    // Output can arrive in pieces, and QtTest prints lines of its own ahead of "ready", so the
    // text is gathered until the whole line is seen. The 30 seconds limit one wait for new output
    // and not the loop as a whole.
    while (!said.contains("ready\n")) {
        if (!desk->waitForReadyRead(30000)) {
            qWarning("desk never ready: %s %s", said.constData(), desk->readAllStandardError().constData());
            return nullptr;
        }
        said += desk->readAllStandardOutput();
    }
    return desk;
}

// The desk's line of outcome: "done <ms> promoted=<n> <error>" or "refused <ms> promoted=0 <error>".
QString deskOutcome(QProcess &desk)
{
    // Waits for the process to end, so the outcome line is complete when it is read. A desk that
    // is still busy after 60 seconds gives whatever it has printed so far.
    desk.waitForFinished(60000);
    const QList<QByteArray> lines = desk.readAllStandardOutput().split('\n');
    // QtTest's own report lines surround the outcome, so the line is picked by its first word and
    // not by its place.
    for (const QByteArray &line : lines) {
        if (line.startsWith("done ") || line.startsWith("refused "))
            return QString::fromUtf8(line);
    }
    // This text begins with neither "done" nor "refused", so the callers' checks fail on it, and
    // the desk's error output appears in the failure message.
    return QStringLiteral("no outcome: ") + QString::fromUtf8(desk.readAllStandardError());
}

} // namespace

// QtTest runs the slots in turn, with init() before and cleanup() after each case and each data
// row, so a row begins with a fresh school and owes nothing to the one before. A slot ending in
// _data supplies the rows for the slot of the same name. Most cases follow one pattern: set up
// rows, keep schoolState() if a refusal is expected, close or apply, then compare stored rows,
// summary and audit text.
class TestPeriodClosing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Runs after a failed case as well, so a failure half-way does not leave its environment to
    // the next case.
    void cleanup() { m_env.reset(); }

    void yearCloseTakesEveryStep();
    void closingWithEveryOptionOff();
    void newTermFeeItemsComeFromOneYear_data();
    void newTermFeeItemsComeFromOneYear();
    void refusedClosingChangesNothing_data();
    void refusedClosingChangesNothing();
    void failingStatementRollsTheClosingBack();

    void packageCarriesTheNewTermToASecondSchool();
    void refusedPackageChangesNothing_data();
    void refusedPackageChangesNothing();
    void packageWritesOnlyItsSixSettings();
    void packageWhoseClosingFailsMergesNothing();
    void packageOutOfTurnIsRefused_data();
    void packageOutOfTurnIsRefused();
    void headRolesAloneCloseAndCarryPeriods_data();
    void headRolesAloneCloseAndCarryPeriods();
    void closingStandsOrFallsWithItsAuditEntry();
    void closedTermWithoutInvoicesIsBilledLater();

    void desksClosingOneTermAtOnceCloseItOnce_data();
    void desksClosingOneTermAtOnceCloseItOnce();
    void aPaymentAtAnotherDeskWaitsForTheClosing();
    void newTermBillingNamesEveryLearnerItLeftUnbilled();
    void closingNamesLearnersLeftBehindOrOutsideAnyClass();
    void graduatesHoldingsAreNamedAndTheirSeatsAndBedsFreed();
    void packageCurriculaTakeEffect_data();
    void packageCurriculaTakeEffect();
    void aClosingUnderAClockAYearOffSaysSo_data();
    void aClosingUnderAClockAYearOffSaysSo();
    // Not a test on its own: the other desk of the cases above.
    void anotherDesk();

private:
    // A member of the test object and not of a case: it is made once, before the first init(), and
    // lasts until the last cleanup().
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    // Held by pointer because it is rebuilt for each case, and because
    // aClosingUnderAClockAYearOffSaysSo drops it half-way to start again under another clock.
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPeriodClosing::init()
{
    // The cases compare times literally, such as "2026-11-20 16:30" on a returned gate pass and
    // "2026-11-20T16:30:00" in last_period_closed_at, so this moment cannot change without them.
    // It lies in Term 3 of the year being closed, which keeps the clock warnings quiet.
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 11, 20), QTime(16, 30)));
    m_env->freshDatabase();
    // The catalogue is one object for the whole process and outlives the database. Without this
    // the curricula that packageCurriculaTakeEffect activates would still be active in the next
    // case.
    CurriculumCatalog::instance().resetForTests();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    // Term 3 is the last term of the year, so the next step forward is Term 1 2027. The source
    // defaults of packageTo and many expected messages name this same starting point.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    // Closing, exporting and applying check the role of whoever is signed in, and a Principal may
    // do all three. Cases about other roles sign in again.
    signInAs(QStringLiteral("Principal"));
}

// Five learners stand for the five things a promotion can meet. ADM-1 and ADM-2 move from Grade 5
// to Grade 6 (KPSEA), ADM-3 graduates, ADM-4 stays in a grade that is not in the curriculum, and
// ADM-5, transferred away, is not touched or counted.
void TestPeriodClosing::yearCloseTakesEveryStep()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int grade5 = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    // Stray spaces and small letters must still be recognised as Grade 5; after the closing the
    // row holds the catalogue's spelling of the next grade.
    const int spaced = insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("  grade 5 "));
    const int last = insertLearner(QStringLiteral("ADM-3"), QString(), QStringLiteral("Grade 12 (Senior)"));
    const int typo = insertLearner(QStringLiteral("ADM-4"), QString(), QStringLiteral("Grde 5"));
    const int away = insertLearner(QStringLiteral("ADM-5"), QString(), QStringLiteral("Grade 5"),
        QStringLiteral("Day"), QStringLiteral("Transferred"));
    QVERIFY(grade5 && spaced && last && typo && away);
    // Two passes are active and one is returned already, so a closing that counted passes
    // regardless of status would report 3 where 2 is expected.
    QVERIFY(addGatePass(grade5, QStringLiteral("ACTIVE")));
    QVERIFY(addGatePass(spaced, QStringLiteral("ACTIVE")));
    QVERIFY(addGatePass(last, QStringLiteral("RETURNED")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    // Set for the grade the learners arrive in, in the new term. The two invoices expected below
    // can come about only if billing looks at the grades after the promotion.
    QVERIFY(addFeeItem(QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Term 1"), QStringLiteral("2027"),
        QStringLiteral("Tuition"), 12000));

    // The spaces around the term must be trimmed before it is stored: further down the school is
    // expected on "Term 1", without them.
    PeriodCloseRequest request = closing(QStringLiteral(" Term 1 "), QStringLiteral("2027"), true, true);
    request.safetyBackupPath = m_env->path(QStringLiteral("before-2027.orvbackup"));
    // Gathers the progress reports as pairs of done and total, so the last one can be checked once
    // the closing has returned.
    QList<QPair<int, int>> heard;
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(request, &summary, &error,
                 [&](int done, int total) {
                     heard.append({done, total});
                 }),
        qPrintable(error));

    QCOMPARE(gradeOf(grade5), QStringLiteral("Grade 6 (KPSEA)"));
    QCOMPARE(gradeOf(spaced), QStringLiteral("Grade 6 (KPSEA)"));
    // Graduating leaves the grade as it was and changes the status.
    QCOMPARE(gradeOf(last), QStringLiteral("Grade 12 (Senior)"));
    QCOMPARE(statusOf(last), QStringLiteral("Graduated"));
    QCOMPARE(gradeOf(typo), QStringLiteral("Grde 5"));
    QCOMPARE(gradeOf(away), QStringLiteral("Grade 5"));
    QCOMPARE(summary.promoted, 2);
    QCOMPARE(summary.graduated, 1);
    QCOMPARE(summary.gatePassesClosed, 2);
    QCOMPARE(summary.invoicesCreated, 2);
    QCOMPARE(summary.safetyBackupPath, request.safetyBackupPath);
    QVERIFY(QFileInfo::exists(request.safetyBackupPath));
    // The time written on the closed passes comes from the clock, to the minute. The pass that was
    // returned beforehand has no such time from the closing, so the count is 2 and not 3.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'RETURNED' AND "
                                    "actual_return_time = '2026-11-20 16:30'")),
        2);
    // The stream was saved under 2026; a year closing that promotes takes it along to the new
    // year.
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE academic_year = '2027'")), 1);
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
    QCOMPARE(db.setting(QStringLiteral("last_period_closed_at")), QStringLiteral("2026-11-20T16:30:00"));
    // The learner in a grade the curriculum does not list is named, left
    // unpromoted and (having no fee lines) unbilled, so the term stays due;
    // the two promoted into Grade 6 have no class there.
    QCOMPARE(summary.unpromoted, 1);
    QCOMPARE(summary.outsideClass, 2);
    QCOMPARE(summary.unbilled, 1);
    // This entry is made with the closing, before billing begins, so it can only say that invoices
    // come next. Their number is in the entry checked after it.
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_CLOSED")),
        QStringLiteral(
            "Closed Term 3 2026 -> Term 1 2027 | Promoted: 2 | Graduated: 1 | Gate passes closed: 2 "
            "| New-term invoices: billed next | Not promoted: 1 | Outside any class: 2"));
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_BILLED")),
        QStringLiteral("Billed Term 1 2027 after its closing | Invoices: 2 | Not billed: 1"));
    // Two of three active learners are billed, which is not enough: one unbilled learner keeps the
    // whole term on the list of work to do.
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));
    const QString notes = summary.notes.join(QLatin1Char('\n'));
    // The learner was inserted without a name, and the expected text shows what then stands for
    // it: "Learner" with the admission number.
    QVERIFY2(notes.contains(QStringLiteral("Learner ADM-4 (ADM-4, Grde 5)")), qPrintable(notes));
    QVERIFY2(notes.contains(QStringLiteral("1 active learner was not billed for Term 1 2027: Grde 5 (1).")),
        qPrintable(notes));
    QVERIFY(!heard.isEmpty());
    // The last report must be a finished one, with done equal to total, or a progress bar would
    // stop short.
    QCOMPARE(heard.last(), qMakePair(2, 2));

    // Billing the term again finds every learner billed already.
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Term 1"), QStringLiteral("2027")),
        0);
    // Still the two invoices of the closing: a second billing of the same grade and term adds
    // nothing to the ledger.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")), 2);
}

// With the options off the closing still moves the school to its new term and year and writes its
// entry. The learner, the pass and the stream show that the other steps were left out.
void TestPeriodClosing::closingWithEveryOptionOff()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(learner, QStringLiteral("ACTIVE")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    PeriodCloseRequest request = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, false);
    // Has to be turned off by hand, because closing() leaves this field at its default, under
    // which yearCloseTakesEveryStep sees its passes closed.
    request.closeActiveGatePasses = false;
    PeriodCloseSummary summary;
    QVERIFY(db.closeAcademicPeriod(request, &summary));
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'ACTIVE'")), 1);
    // The stream keeps its old year here, although the school itself has moved to 2027.
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE academic_year = '2026'")), 1);
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
    // "Not asked for" is different from "billed next": a term closed on purpose without invoices
    // is not one that waits for them, so nothing is due afterwards.
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_CLOSED")),
        QStringLiteral(
            "Closed Term 3 2026 -> Term 1 2027 | Promoted: 0 | Graduated: 0 | Gate passes closed: 0 "
            "| New-term invoices: not asked for"));
    QCOMPARE(db.termDueForBilling(), QString());
}

void TestPeriodClosing::newTermFeeItemsComeFromOneYear_data()
{
    // Items as "term|year|amount"; the closing goes from Term 3 2026 to Term 1 2027.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<double>("billed");
    QTest::addColumn<int>("targetItems");
    // Of four items only "Term 3|2026" fits both the term and the year being closed, and it alone
    // is copied to Term 1 2027. Taking every Term 3 item would bill 1000 + 900 + 800 = 2700.
    QTest::newRow("the source year's items")
        << QStringList{"Term 3|2026|1000", "Term 3|2025|900", "Term 3||800", "Term 2|2026|700"} << 1000.0
        << 1;
    // Nothing is set for Term 3 2026, so the latest year that has Term 3 items is used: 2025, with
    // 900. The years are not added together, which would give 800 + 900 + 500 = 2200. The small
    // "term 3" must match too.
    QTest::newRow("else the one latest year")
        << QStringList{"Term 3|2024|800", "term 3|2025|900", "Term 3||500"} << 900.0 << 1;
    // Term 1 2027 already has its item, so nothing is copied over or beside it. One item and 1200
    // are expected, not two items and 2200.
    QTest::newRow("items of the target term stand")
        << QStringList{"Term 3|2026|1000", "Term 1|2027|1200"} << 1200.0 << 1;
    // An item of Term 2 belongs to neither the term being closed nor the target, so it is not used
    // as a stand-by. The closing still succeeds and bills nothing.
    QTest::newRow("no items, no invoices") << QStringList{"Term 2|2026|700"} << 0.0 << 0;
}

void TestPeriodClosing::newTermFeeItemsComeFromOneYear()
{
    QFETCH(QStringList, items);
    QFETCH(double, billed);
    QFETCH(int, targetItems);
    DatabaseManager &db = DatabaseManager::instance();
    // One learner, and no promotion in the request below, so the learner is billed in Grade 5, the
    // grade the items are set for, and the ledger total is exactly what the items come to.
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    for (const QString &item : std::as_const(items)) {
        // QString::split keeps empty parts: "Term 3||800" becomes "Term 3", "" and "800", so the
        // amount is at index 2 even when the year is missing.
        const QStringList parts = item.split(QLatin1Char('|'));
        // An item without a year, or of a year long past, is one an older
        // file holds: the store writes neither.
        if (parts[1].isEmpty() || parts[1].toInt() < 2025) {
            QVERIFY(execSql(QStringLiteral("INSERT INTO fee_structures (grade_level, term, academic_year, "
                                           "votehead, amount) VALUES ('Grade 5', ?, ?, 'Tuition', ?)"),
                {parts[0], parts[1], parts[2].toDouble()}));
            continue;
        }
        QVERIFY(addFeeItem(
            QStringLiteral("Grade 5"), parts[0], parts[1], QStringLiteral("Tuition"), parts[2].toDouble()));
    }
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(
                 closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, true), &summary, &error),
        qPrintable(error));
    // Counts items of the target term whether they were copied by the closing or stood there
    // before, so an unwanted second copy shows as 2.
    QCOMPARE(countOf(QStringLiteral(
                 "SELECT COUNT(*) FROM fee_structures WHERE term = 'Term 1' AND academic_year = '2027'")),
        targetItems);
    QCOMPARE(summary.invoicesCreated, billed > 0 ? 1 : 0);
    // SUM over no rows is null in SQL; COALESCE makes it 0, which is what the row without invoices
    // expects.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM fee_transactions WHERE tx_type = "
                                     "'INVOICE'"))
                 .toDouble(),
        billed);
}

void TestPeriodClosing::refusedClosingChangesNothing_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("backupPath");
    QTest::addColumn<QString>("from");       // the request's source, "term|year"; empty: none given
    QTest::addColumn<QString>("schoolYear"); // the school's year; the school is on Term 3
    QTest::addColumn<QString>("message");
    // Lets a row name just what it is about: the message comes early and the last three values
    // have defaults. The stream below must keep the order of the columns added above, which is not
    // the order of these parameters.
    const auto row = [](const char *name, const QString &term, const QString &year, const QString &message,
                         const QString &backup = QString(), const QString &from = QString(),
                         const QString &schoolYear = QStringLiteral("2026")) {
        QTest::newRow(name) << term << year << backup << from << schoolYear << message;
    };
    // A term made of a space counts as empty, so trimming comes before the check.
    row("no target term", " ", "2027", "Target academic year and term cannot be empty.");
    row("no target year", "Term 1", "", "Target academic year and term cannot be empty.");
    // The comparison trims and ignores case, while the message repeats the term as it was typed,
    // without the outer spaces.
    row("already there", " term 3 ", "2026", "This school is already on term 3 2026.");
    // The folder in this path does not exist, so writing the backup fails and the closing must
    // stop there. An empty message tells the test to accept whatever error text comes back. The
    // check made ahead of the question is not compared for this row, since a backup fails only
    // when it is tried.
    row("safety backup fails", "Term 1", "2027", "", "missing/folder/safety.orvbackup");
    // A closing runs forward only: backwards it promoted every learner again.
    row("an earlier term of the year", "Term 1", "2026",
        "A closing moves the school forward: Term 1 2026 does not come after Term 3 2026, the term the "
        "school "
        "is on. Nothing was changed.");
    // The term alone would look like standing still; it is the lower year that makes this a step
    // back, so year and term must be judged together.
    row("an earlier year", "Term 3", "2025",
        "A closing moves the school forward: Term 3 2025 does not come after Term 3 2026, the term the "
        "school "
        "is on. Nothing was changed.");
    row("a year that is not a year", "term 2", "abc",
        "A closing moves the school into one of its terms and a four-digit year; \"term 2 abc\" is not one. "
        "Nothing was changed.");
    // "20270" is a number and greater than 2026, so comparing numbers alone would let it pass as a
    // step forward. The form of the year has to be checked as well.
    row("a year of five digits", "Term 1", "20270",
        "A closing moves the school into one of its terms and a four-digit year; \"Term 1 20270\" is not "
        "one. Nothing was changed.");
    row("a term the school does not have", "Term 4", "2027",
        "A closing moves the school into one of its terms and a four-digit year; \"Term 4 2027\" is not "
        "one. Nothing was changed.");
    // Here the target is fine and the school's own year is the trouble. Without a readable year to
    // start from, forward cannot be told from backward, so the message sends the user to the
    // settings.
    row("a school on a year that is not a year", "Term 1", "2027",
        "This school is on \"Term 3 abc\", which is not one of its terms and a four-digit year: set its "
        "current term and year under Settings & System before closing it. Nothing was changed.",
        QString(), QString(), "abc");
    // The page asked about Term 2; another desk closed it meanwhile.
    row("the asked term closed at another desk", "Term 1", "2027",
        "Term 2 2026 was closed at another desk meanwhile: this school is on Term 3 2026 now. Nothing was "
        "changed by this closing.",
        QString(), "Term 2|2026");
}

// Each row sends one request that must be refused, and then compares the error text and the state
// of the school.
void TestPeriodClosing::refusedClosingChangesNothing()
{
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(QString, backupPath);
    QFETCH(QString, from);
    QFETCH(QString, schoolYear);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), schoolYear));
    // Gives the closing something to do at its main steps: a learner to promote, a pass to close
    // and a fee item to carry over. A step taken in spite of the refusal would then show in
    // schoolState().
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(learner, QStringLiteral("ACTIVE")));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 3"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 1000));
    // Taken after the row's own year has been set, so that setting is part of the baseline.
    const QStringList before = schoolState();
    PeriodCloseRequest request = closing(term, year, true, true);
    if (!backupPath.isEmpty())
        request.safetyBackupPath = m_env->path(backupPath);
    if (!from.isEmpty()) {
        // section() cuts "Term 2|2026" at the bar into "Term 2" and "2026". In rows without a
        // source both fields stay empty, and the check against the asked term does not come into
        // play.
        request.sourceTerm = from.section(QLatin1Char('|'), 0, 0);
        request.sourceYear = from.section(QLatin1Char('|'), 1, 1);
    }
    QString error;
    // A caller that does not want the summary may pass null for it.
    QVERIFY(!db.closeAcademicPeriod(request, nullptr, &error));
    if (message.isEmpty())
        QVERIFY(!error.isEmpty());
    else
        QCOMPARE(error, message);
    // The page asks the same judgement before its question.
    if (backupPath.isEmpty())
        QCOMPARE(db.periodCloseRefusal(request), error);
    QCOMPARE(schoolState(), before);
    // A refusal must not look like a closing in the log either.
    QVERIFY(lastAudit(QStringLiteral("PERIOD_CLOSED")).isEmpty());
}

// A statement that fails half-way (here a learner row that refuses its
// update) must not leave half the school promoted and the term unchanged,
// from where closing again would promote the others a second time.
void TestPeriodClosing::failingStatementRollsTheClosingBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A second learner next to the blocked one. If the first had been promoted before the failure
    // and stayed so, the comparison of states would show Grade 5 in place of Grade 4.
    const int first = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 4"));
    const int blocked = insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(first, QStringLiteral("ACTIVE")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    // RAISE(ABORT) undoes the statement that failed but leaves the transaction around it open, so
    // putting back the earlier steps is up to the closing's own rollback. The trigger fires for
    // one row, when grade_level is among the updated columns. The id is written into the text
    // because a trigger cannot hold bound values.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_promotion BEFORE UPDATE OF grade_level ON students "
                                   "WHEN OLD.id = %1 BEGIN SELECT RAISE(ABORT, 'learner row is locked'); END")
                        .arg(blocked)));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, true), nullptr, &error));
    // The text given by the trigger must reach the caller, so that the user learns which fault
    // stopped the closing.
    QVERIFY2(error.contains(QStringLiteral("learner row is locked")), qPrintable(error));
    QCOMPARE(schoolState(), before);

    // With the fault gone the same closing has to work from the unchanged term. Each learner then
    // moves one grade: the first from Grade 4 to Grade 5. Had the failed attempt left its
    // promotion behind, this one would end in Grade 6 (KPSEA).
    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_promotion")));
    PeriodCloseSummary summary;
    QVERIFY(db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false), &summary, &error));
    QCOMPARE(summary.promoted, 2);
    QCOMPARE(gradeOf(first), QStringLiteral("Grade 5"));
    QCOMPARE(gradeOf(blocked), QStringLiteral("Grade 6 (KPSEA)"));
}

// Plays both ends with the one DatabaseManager: it prepares and exports from the first school,
// then opens a second database and applies the file there. What the second part needs from the
// first, the identity and the package path, must be kept in variables before the switch.
void TestPeriodClosing::packageCarriesTheNewTermToASecondSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The consultant's copy: Term 2 of 2026, its items for the new term
    // ready, the report texts set, and a pairing token that must stay home.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("report_closing_date"), QStringLiteral("2026-08-07")));
    QVERIFY(db.setSetting(QStringLiteral("payment_instructions"), QStringLiteral("Pay by M-Pesa")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("SECRET")));
    // Of these two items the one for Term 3 belongs to the package's target and is to travel; the
    // one for Term 2 is to stay behind. At the second school a single fee item is expected.
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 3"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 9000));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 2"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 8000));
    // The second school has this stream as "blue", to show that the merge compares stream names
    // without regard to case.
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("Blue")));
    SubjectRecord subject;
    subject.code = QStringLiteral("ROB");
    subject.name = QStringLiteral("Robotics Club Studies");
    subject.department = QStringLiteral("Technical");
    QVERIFY(db.saveSchoolSubject(subject));
    PeriodCloseRequest request = closing(QStringLiteral("Term 3"), QStringLiteral("2026"), true, true);
    const QString package = m_env->path(QStringLiteral("lakeview-term3.orvclose"));
    QString error;
    // Exporting only describes the closing and does not carry it out: the copy is still on Term 2
    // afterwards, though the export itself is logged.
    QVERIFY2(db.exportPeriodClosePackage(package, request, QStringLiteral("pkg"), &error), qPrintable(error));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 2"));
    // The header can be read without the password. It names the kind of package and the target
    // term, so a file can be told apart before it is unlocked.
    const BackupHeader header = SecurityUtils::readBackupHeader(package);
    QCOMPARE(header.packageKind, QStringLiteral("PERIOD_CLOSE_DELTA"));
    QCOMPARE(header.currentTerm, QStringLiteral("Term 3"));
    QVERIFY(header.passwordProtected);
    // The entry gives the file's name without its folder. The source year is not repeated, as both
    // terms are in 2026.
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_PACKAGE_EXPORT")),
        QStringLiteral("Exported Period-Closing Package (Term 2 -> Term 3 2026): lakeview-term3.orvclose"));

    // The school: the consultant's copy came from its backup (one identity),
    // registered under the same name in other letters, a learner admitted
    // and a payment taken since the copy was made.
    const QString identity = db.schoolIdentity();
    // Read now, while the first school is still open: after freshDatabase the same object answers
    // for the second.
    QVERIFY(!identity.isEmpty());
    // The school gets a folder of its own below the test folder, and the safety backup is later
    // looked for beside this file.
    const QString school = m_env->freshDatabase(QStringLiteral("live/school.sqlite3"));
    QVERIFY(db.setSetting(QStringLiteral("school_identity"), identity));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("LAKEVIEW ACADEMY")));
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), QStringLiteral("1")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("OWN")));
    // The learner starts in Grade 4, so the Grade 5 item in the package can apply to them only
    // after the promotion.
    const int learner = insertLearner(QStringLiteral("ADM-9"), QString(), QStringLiteral("Grade 4"));
    QVERIFY(learner);
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("blue")));
    // Counted beforehand and compared as a difference, so the case does not depend on how many
    // streams or subjects a new school begins with.
    const int streamsBefore = countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams"));
    const int subjectsBefore = countOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects"));

    PeriodCloseSummary summary;
    QVERIFY2(db.applyPeriodClosePackage(package, QStringLiteral("pkg"), &summary, &error), qPrintable(error));
    // The name is made from the term being left, with the space taken out: year 2026 and "Term 2"
    // give PreClose_2026_Term2. The file lies next to the school's database.
    const QString safety
        = QFileInfo(school).absolutePath() + QStringLiteral("/PreClose_2026_Term2.orvbackup");
    QCOMPARE(summary.safetyBackupPath, safety);
    // The backup still says Term 2, which shows it was taken before the closing changed the term.
    // Restoring it would bring back the school as it was.
    QCOMPARE(SecurityUtils::readBackupHeader(safety).currentTerm, QStringLiteral("Term 2"));
    QCOMPARE(summary.promoted, 1);
    QCOMPARE(summary.invoicesCreated, 1);
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 3"));
    QCOMPARE(db.setting(QStringLiteral("report_closing_date")), QStringLiteral("2026-08-07"));
    QCOMPARE(db.setting(QStringLiteral("payment_instructions")), QStringLiteral("Pay by M-Pesa"));
    // The pairing token set on the consultant's copy did not come along; the school keeps the one
    // it had.
    QCOMPARE(db.setting(QStringLiteral("lan_pairing_token")), QStringLiteral("OWN"));
    // Only the target term's item travelled, and the stream the school
    // already had (in other letters) was not added again.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_structures")), 1);
    // The 9000 of the Grade 5 item, charged to a learner who was in Grade 4 when the package
    // arrived: promotion comes before billing here as well.
    QCOMPARE(scalarOf(QStringLiteral("SELECT amount FROM fee_transactions WHERE student_id = ?"), {learner})
                 .toDouble(),
        9000.0);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), streamsBefore);
    // The robotics subject is the one thing the school lacked, so the count grows by exactly one.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), subjectsBefore + 1);

    // Applying the same file twice must not promote twice. The school is on the package's target
    // by now, and this is recognised before anything is merged.
    QVERIFY(!db.applyPeriodClosePackage(package, QStringLiteral("pkg"), nullptr, &error));
    QCOMPARE(error,
        QStringLiteral(
            "This school is already on Term 3 2026. Period-Closing Package was not applied again."));
    QCOMPARE(summary.promoted, 1);
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
}

void TestPeriodClosing::refusedPackageChangesNothing_data()
{
    QTest::addColumn<QString>("kind"); // "plain", "backup", "json", "password", "school"
    QTest::addColumn<QString>("message");
    // The file holds 200 letters and no container, so it is refused without a password coming into
    // it.
    QTest::newRow("not a container")
        << "plain"
        << "Only encrypted Orvanta Period-Closing (.orvclose) packages can be applied.";
    // A backup is also an encrypted container, so it is the kind of package that tells the two
    // apart; the message then points to what can be done with such a file.
    QTest::newRow("a full backup")
        << "backup"
        << "This is a full school backup (.orvbackup), not a Period-Closing Package "
           "(.orvclose). Use 'Restore' or 'Consultant Sandbox' instead.";
    // The container opens and its content is valid JSON, but an array and not an object, so there
    // are no keys to read.
    QTest::newRow("payload not an object") << "json"
                                           << "Corrupted Period-Closing Package payload.";
    // The package itself is written without a password and then opened with one, which must fail
    // just as a wrong one does.
    QTest::newRow("wrong password")
        << "password"
        << "Unable to unlock backup file (wrong password, modified file, or not a "
           "valid Orvanta vault).";
    QTest::newRow("another registered school") << "school"
                                               << "School mismatch: this package belongs to 'Lakeview "
                                                  "Academy', while this installation is registered "
                                                  "to 'Hillside School'.";
    // The package goes to Term 3 2026, and the school is set to "term 3" in small letters, so the
    // comparison has to ignore case.
    QTest::newRow("already on the target")
        << "current"
        << "This school is already on Term 3 2026. Period-Closing Package was "
           "not applied again.";
    // A fee line the reader does not understand refuses the package before
    // anything is merged, backed up or billed.
    QTest::newRow("a fee amount written as text")
        << "fee"
        << "This Period-Closing Package gives fee line 1 (Grade 7, Tuition) its \u201Camount\u201D as a text "
           "(\u201C12000\u201D), not a number; it was not applied, and nothing was billed.";
}

// Builds one faulty input file, or one school that does not fit it, for the row at hand, and then
// applies it. Where the package is meant to belong to this school, the branch sets the name back
// to Lakeview Academy, the name packageTo writes.
void TestPeriodClosing::refusedPackageChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    // Starts under a name that does not match the package. The "school" row relies on it; the rows
    // that must fail for another reason rename the school further down.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), QStringLiteral("1")));
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    const QString path = m_env->path(QStringLiteral("in.orvclose"));
    QString password;
    if (kind == QLatin1String("plain")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200, 'x'));
    } else if (kind == QLatin1String("backup")) {
        QVERIFY(db.createEncryptedBackup(path));
    } else if (kind == QLatin1String("json")) {
        BackupHeader header;
        header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
        QVERIFY(SecurityUtils::writeEncryptedBackup("[1, 2]", header, path, QString()));
    } else if (kind == QLatin1String("fee")) {
        // insert() replaces the fee line that packageTo put there. The new one is complete but for
        // its amount, the text "12000" in place of a number, so the amount alone can cause the
        // refusal.
        QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
        payload.insert(QStringLiteral("fee_structures"),
            QJsonArray{QJsonObject{{QStringLiteral("grade_level"), QStringLiteral("Grade 7")},
                {QStringLiteral("term"), QStringLiteral("Term 1")},
                {QStringLiteral("academic_year"), QStringLiteral("2027")},
                {QStringLiteral("votehead"), QStringLiteral("Tuition")},
                {QStringLiteral("amount"), QStringLiteral("12000")}}});
        QVERIFY(writePackage(path, payload));
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    } else {
        QVERIFY(writePackage(path, packageTo(QStringLiteral("Term 3"), QStringLiteral("2026"))));
        if (kind == QLatin1String("password"))
            password = QStringLiteral("not the password");
        // Without the matching name the "password" and "current" rows could be stopped by the name
        // check and would then say nothing about their own fault.
        if (kind != QLatin1String("school"))
            QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
        if (kind == QLatin1String("current"))
            QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("term 3")));
    }
    // The branches above change settings, so the baseline is taken after them.
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, password, nullptr, &error));
    QCOMPARE(error, message);
    QCOMPARE(schoolState(), before);
    // A package that is refused must be refused before the safety backup is made: no PreClose file
    // may lie beside the database.
    QVERIFY(QDir(QFileInfo(db.dbPath()).absolutePath()).entryList({QStringLiteral("PreClose_*")}).isEmpty());
}

// Sends settings that may travel together with others that may not, and checks which of them
// arrive. The package itself is good, so applying it succeeds; what does not belong is dropped
// without an error.
void TestPeriodClosing::packageWritesOnlyItsSixSettings()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("OWN")));
    QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
    // The fees text is a setting a package may bring. The closing date is one too, as
    // packageCarriesTheNewTermToASecondSchool shows, but here it is a number and not text, so it
    // is passed over. The token, the key and the year are not for a package to set.
    payload.insert(QStringLiteral("settings"),
        QJsonObject{{QStringLiteral("report_next_term_fees"), QStringLiteral("KES 9,000")},
            {QStringLiteral("report_closing_date"), 20261120},
            {QStringLiteral("lan_pairing_token"), QStringLiteral("STOLEN")},
            {QStringLiteral("backup_vault_key"), QStringLiteral("weak")},
            {QStringLiteral("academic_year"), QStringLiteral("1999")}});
    const QString path = m_env->path(QStringLiteral("crafted.orvclose"));
    QVERIFY(writePackage(path, payload));
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.applyPeriodClosePackage(path, QString(), &summary, &error), qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("report_next_term_fees")), QStringLiteral("KES 9,000"));
    QCOMPARE(db.setting(QStringLiteral("report_closing_date")), QString());
    QCOMPARE(db.setting(QStringLiteral("lan_pairing_token")), QStringLiteral("OWN"));
    QCOMPARE(db.setting(QStringLiteral("backup_vault_key")), QString());
    // The year comes from the package's target, so the 1999 among its settings has no effect.
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
    // Named after Term 3 2026, the term the school was on, and not after the package's target.
    QCOMPARE(QFileInfo(summary.safetyBackupPath).fileName(), QStringLiteral("PreClose_2026_Term3.orvbackup"));
    QCOMPARE(QFileInfo(summary.safetyBackupPath).absolutePath(), QFileInfo(db.dbPath()).absolutePath());
    QVERIFY(QFileInfo::exists(summary.safetyBackupPath));
}

// Applying merges and closes together: a closing that fails takes the
// merged reference data with it, so the package can be applied again once
// the fault is mended.
void TestPeriodClosing::packageWhoseClosingFailsMergesNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    // Has no WHEN clause, so it stops the promotion of whichever learner comes first. The merge of
    // settings, classes and fees does not touch grade_level and gets through.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_promotion BEFORE UPDATE OF grade_level ON students "
                                   "BEGIN SELECT RAISE(ABORT, 'learner row is locked'); END")));
    QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
    // packageTo does not ask for promotion. Without this flag the learner's grade would not be
    // updated and the trigger would not fire.
    payload.insert(QStringLiteral("promote_classes"), true);
    payload.insert(QStringLiteral("settings"),
        QJsonObject{{QStringLiteral("payment_instructions"), QStringLiteral("Pay at the bursar")}});
    // The class names no year of its own; after the closing it is counted under 2027, the target
    // year.
    payload.insert(QStringLiteral("classes"),
        QJsonArray{QJsonObject{{QStringLiteral("grade_level"), QStringLiteral("Grade 6 (KPSEA)")},
            {QStringLiteral("stream_name"), QStringLiteral("West")}}});
    const QString path = m_env->path(QStringLiteral("term1.orvclose"));
    QVERIFY(writePackage(path, payload));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, QString(), nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("learner row is locked")), qPrintable(error));
    // The state covers settings, streams and fee items, so a payment instruction, a class or a fee
    // line left over from the merge would each make the lists differ.
    QCOMPARE(schoolState(), before);

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_promotion")));
    PeriodCloseSummary summary;
    // The same file is used again. That the counts below are 1 and not 2 shows that the first
    // attempt left no rows behind to be doubled.
    QVERIFY2(db.applyPeriodClosePackage(path, QString(), &summary, &error), qPrintable(error));
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 6 (KPSEA)"));
    QCOMPARE(db.setting(QStringLiteral("payment_instructions")), QStringLiteral("Pay at the bursar"));
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE academic_year = '2027'")), 1);
    // Without its billing flag a package bills the new term.
    QCOMPARE(summary.invoicesCreated, 1);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_structures WHERE academic_year = '2027'")), 1);
}

// The replayed, backwards and forged packages the store once accepted: an
// old package applied after later ones moved the school back a term and
// promoted its learners again.
void TestPeriodClosing::packageOutOfTurnIsRefused_data()
{
    QTest::addColumn<QString>("school");
    QTest::addColumn<QStringList>("period"); // source term, source year, target term, target year
    QTest::addColumn<QString>("identity");   // "own", "none" or another school's
    QTest::addColumn<QString>("campus");     // empty: the package names none
    QTest::addColumn<QString>("message");
    const QString ok = QStringLiteral("Lakeview Academy");
    // A period that is in order for this school. Rows that use it must be refused for who the
    // package belongs to, and the other rows for their period.
    const QStringList forward{"Term 3", "2026", "Term 1", "2027"};
    QTest::newRow("names no school") << QString() << forward << "own" << QString()
                                     << "This Period-Closing Package names no school; it was not applied.";
    // This school has not been marked as registered, yet the names are still compared.
    QTest::newRow("another school, not registered")
        << "Hillside School" << forward << "own" << QString()
        << "School mismatch: this package belongs to 'Hillside School', while this installation is "
           "registered "
           "to 'Lakeview Academy'.";
    // The names agree and the identity does not. A name can be shared by two schools, so the name
    // alone is not enough to accept a package.
    QTest::newRow("another school of the same name")
        << ok << forward << "5b0c2a1e-another-school" << QString()
        << "This Period-Closing Package was made for another school named 'Lakeview Academy' (another "
           "school's file, not a backup of this one); it was not applied.";
    QTest::newRow("a package that names no school's file")
        << ok << forward << "none" << QString()
        << "This Period-Closing Package does not say which school's file it was made from (an earlier "
           "version made it, or it was written by hand); it was not applied. Export it again from a sandbox "
           "of this school's backup.";
    // The installation answers as "Main Campus" although the case sets no campus. A package that
    // names no campus, as in the other rows, is not judged by it.
    QTest::newRow("another campus of the school")
        << ok << forward << "own"
        << "Westlands Campus"
        << "Campus mismatch: this package belongs to the campus 'Westlands Campus', while this installation "
           "is 'Main Campus'; it was not applied.";
    // A real step forward, but from a term the school has left behind. The package's source is
    // compared with the school's current term, so an old file cannot be used again after later
    // closings.
    QTest::newRow("an older package replayed")
        << ok << QStringList{"Term 1", "2026", "Term 2", "2026"} << "own" << QString()
        << "This Period-Closing Package closes Term 1 2026, but this school is on Term 3 2026; it was not "
           "applied.";
    // The brackets in the message hold the empty term, a space and the empty year, which is why "(
    // )" is expected.
    QTest::newRow("a package without its source")
        << ok << QStringList{"", "", "Term 1", "2027"} << "own" << QString()
        << "This Period-Closing Package names a term or year this school does not have ( ); it was not "
           "applied.";
    // The source fits the school, so the check of the source passes, and it is the order of source
    // and target that refuses the package.
    QTest::newRow("target before the source")
        << ok << QStringList{"Term 3", "2026", "Term 1", "2026"} << "own" << QString()
        << "This Period-Closing Package would move the school from Term 3 2026 back to Term 1 2026; it was "
           "not applied.";
    // The term is not one of the school's, whatever its characters. The message repeats it with
    // the line break at its end gone, so the error stays on one line.
    QTest::newRow("a term no school has")
        << ok << QStringList{"Term 3", "2026", "..\\..\\evil/term\n", "2027"} << "own" << QString()
        << "This Period-Closing Package names a term or year this school does not have (..\\..\\evil/term "
           "2027); it was not applied.";
    QTest::newRow("a year of five digits")
        << ok << QStringList{"Term 3", "2026", "Term 1", "20270"} << "own" << QString()
        << "This Period-Closing Package names a term or year this school does not have (Term 1 20270); it "
           "was not applied.";
}

void TestPeriodClosing::packageOutOfTurnIsRefused()
{
    QFETCH(QString, school);
    QFETCH(QStringList, period);
    QFETCH(QString, identity);
    QFETCH(QString, campus);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    // The row lists the source first and packageTo takes the target first, hence the indexes 2, 3,
    // 0, 1. The payload starts out correct, and the lines below change what the row is about.
    QJsonObject payload = packageTo(period[2], period[3], period[0], period[1]);
    if (school.isEmpty())
        payload.remove(QStringLiteral("school_name"));
    else
        payload.insert(QStringLiteral("school_name"), school);
    if (identity == QLatin1String("none"))
        payload.remove(QStringLiteral("school_identity"));
    else if (identity != QLatin1String("own"))
        payload.insert(QStringLiteral("school_identity"), identity);
    if (!campus.isEmpty())
        payload.insert(QStringLiteral("campus_name"), campus);
    // Asks for promotion so that a package applied by mistake would also move the Grade 5 learner
    // and show up in the state, even where the term looks right.
    payload.insert(QStringLiteral("promote_classes"), true);
    const QString path = m_env->path(QStringLiteral("out-of-turn.orvclose"));
    QVERIFY(writePackage(path, payload));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, QString(), nullptr, &error));
    QCOMPARE(error, message);
    QCOMPARE(schoolState(), before);
}

// The Bursar works with fees but may not close a period. The last row has no role: with nobody
// signed in, as on the command line, the operations are allowed.
void TestPeriodClosing::headRolesAloneCloseAndCarryPeriods_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("storekeeper") << "Storekeeper" << false;
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("nobody signed in (command line)") << "" << true;
}

void TestPeriodClosing::headRolesAloneCloseAndCarryPeriods()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    const QString package = m_env->path(QStringLiteral("to-2027.orvclose"));
    // Written before the role changes, so that applying has a good package to work on and the role
    // is the one thing that can stop it.
    QVERIFY(writePackage(package, packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"))));
    // Four empty values leave nobody signed in, undoing the Principal that init() signed in.
    if (role.isEmpty())
        signInAs(QString(), QString(), 0, QString());
    else
        signInAs(role);
    const QString refused = RoleAccess::accessRestrictedText(role);

    QString error;
    const QString exported = m_env->path(QStringLiteral("exported.orvclose"));
    QCOMPARE(db.exportPeriodClosePackage(exported,
                 closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false), QString(), &error),
        allowed);
    // A refused export must not leave a file behind, and a permitted one must have written it.
    QCOMPARE(QFileInfo::exists(exported), allowed);
    if (!allowed) {
        QCOMPARE(error, refused);
        // The three entry points give the same refusal text, each checked on its own because each
        // has to guard itself: having been refused one way must not leave another open.
        QVERIFY(!db.closeAcademicPeriod(
            closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false), nullptr, &error));
        QCOMPARE(error, refused);
        QVERIFY(!db.applyPeriodClosePackage(package, QString(), nullptr, &error));
        QCOMPARE(error, refused);
        QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
        QCOMPARE(db.currentTerm(), QStringLiteral("Term 3"));
        return;
    }
    // Order matters from here. The package takes the school from Term 3 2026 to Term 1 2027, and
    // the direct closing then goes on to Term 2 2027. The other way round the package would find
    // the school on a term it does not start from.
    QVERIFY2(db.applyPeriodClosePackage(package, QString(), nullptr, &error), qPrintable(error));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
    QVERIFY2(db.closeAcademicPeriod(
                 closing(QStringLiteral("Term 2"), QStringLiteral("2027"), false, false), nullptr, &error),
        qPrintable(error));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 2"));
}

// The closing's audit entry is written in the closing's own transaction: a
// closing whose entry cannot be written does not stand, so no closing is
// ever without its entry.
void TestPeriodClosing::closingStandsOrFallsWithItsAuditEntry()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    // Blocks the one action PERIOD_CLOSED, so other audit entries can still be written and the
    // failure belongs to the closing's own entry.
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER block_closing_entry BEFORE INSERT ON audit_logs WHEN "
                       "NEW.action = 'PERIOD_CLOSED' BEGIN SELECT RAISE(ABORT, 'log is full'); END")));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, true), nullptr, &error));
    QCOMPARE(schoolState(), before);
    // The request asked for promotion, so a grade still at Grade 5 shows that the work done for
    // the closing was taken back with the entry.
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
}

// A closing whose billing did not happen (here a ledger that refuses every
// invoice; in the field, a program ended between the two steps) leaves the
// term marked as due, says why nothing was billed, and bills it later.
void TestPeriodClosing::closedTermWithoutInvoicesIsBilledLater()
{
    // Takes one closed term through four attempts to bill it: no fee items exist, then the ledger
    // refuses the rows, then the wrong role asks, and at last it succeeds. The term must stay due
    // through the first three and be settled by the fourth.
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    QVERIFY(insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5")));
    // Refuses every row in the ledger, which stands in for a billing that breaks off. The closing
    // itself writes nothing to this table and so is not held up.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_invoices BEFORE INSERT ON fee_transactions BEGIN "
                                   "SELECT RAISE(ABORT, 'ledger is locked'); END")));
    PeriodCloseSummary summary;
    QString error;
    // The closing reports success although nothing was billed. Billing is a step after it, and its
    // trouble is told in the summary and not as an error.
    QVERIFY2(db.closeAcademicPeriod(
                 closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, true), &summary, &error),
        qPrintable(error));
    QCOMPARE(summary.invoicesCreated, 0);
    // No fee items anywhere yet: the reason names the terms.
    QVERIFY2(summary.invoiceNote.contains(QStringLiteral("Term 1 2027 has no fee items")),
        qPrintable(summary.invoiceNote));
    QVERIFY(lastAudit(QStringLiteral("PERIOD_CLOSED"))
                .startsWith(QStringLiteral("Closed Term 3 2026 -> Term 1 2027")));
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));

    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 1"), QStringLiteral("2027"),
        QStringLiteral("Tuition"), 5000));
    // Returns true here as well: the attempt was made, and the summary's note says why it produced
    // no invoices. A caller has to look at the note, not only at the result.
    QVERIFY(db.billClosedTerm(&summary, &error));
    QCOMPARE(summary.invoicesCreated, 0);
    QVERIFY2(
        summary.invoiceNote.contains(QStringLiteral("ledger is locked")), qPrintable(summary.invoiceNote));
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_invoices")));
    // Billing a closed term is held to the same roles as the closing, so the Bursar gets the
    // standard refusal text.
    signInAs(QStringLiteral("Bursar"));
    QVERIFY(!db.billClosedTerm(&summary, &error));
    QCOMPARE(error, RoleAccess::accessRestrictedText(QStringLiteral("Bursar")));
    signInAs(QStringLiteral("Principal"));
    QVERIFY2(db.billClosedTerm(&summary, &error), qPrintable(error));
    QCOMPARE(summary.invoicesCreated, 2);
    // The same summary object is used for each attempt, so the note of the failed one must have
    // been cleared.
    QCOMPARE(summary.invoiceNote, QString());
    QCOMPARE(db.termDueForBilling(), QString());
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")), 2);
    // With nothing due the call fails and says so, and it does not bill the term a second time.
    QVERIFY(!db.billClosedTerm(&summary, &error));
    QCOMPARE(error, QStringLiteral("No closed term is waiting for its invoices."));
}

void TestPeriodClosing::desksClosingOneTermAtOnceCloseItOnce_data()
{
    QTest::addColumn<QString>("mode");
    // The names are the modes anotherDesk understands, passed to it through the environment.
    QTest::newRow("closing") << "close";
    QTest::newRow("closing after a safety backup") << "close-backup";
    QTest::newRow("closing package") << "package";
}

// Three desks (three processes on one school file) close Term 3 2026 into
// Term 1 2027 at the same moment: one closes it, the others are refused, each
// learner moves up once and the log holds one closing. The term change is the
// check, made under the file's write lock.
void TestPeriodClosing::desksClosingOneTermAtOnceCloseItOnce()
{
    QFETCH(QString, mode);
    DatabaseManager &db = DatabaseManager::instance();
    // Five learners in one grade, so the winner's line must read "promoted=5", and a second
    // closing would show as a learner in a grade beyond Grade 8 (JSS).
    QList<int> learners;
    for (int i = 1; i <= 5; ++i)
        learners.append(
            insertLearner(QStringLiteral("ADM-%1").arg(i), QString(), QStringLiteral("Grade 7 (JSS)")));
    // insertLearner gives 0 when the row could not be written; checked here so that a poor setup
    // is not mistaken for a lost race.
    QVERIFY(!learners.contains(0));
    QVERIFY(addStream(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("East")));
    QString package;
    if (mode == QLatin1String("package")) {
        package = m_env->path(QStringLiteral("to-2027.orvclose"));
        QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
        payload.insert(QStringLiteral("promote_classes"), true);
        // Turned off in so many words, because a package that does not mention billing bills the
        // new term. The race is about the closing alone.
        payload.insert(QStringLiteral("batch_invoice_new_term"), false);
        QVERIFY(writePackage(package, payload));
    }
    // A std::vector and not a QList, which needs elements it can copy; a unique_ptr can only be
    // moved.
    std::vector<std::unique_ptr<QProcess>> desks;
    for (int i = 0; i < 3; ++i) {
        // startDesk returns once the desk has opened the school, so the time each process takes to
        // start is spent before the race and does not decide it.
        desks.push_back(startDesk(mode, package));
        QVERIFY(desks.back());
    }
    // Each desk acts at one moment of the wall clock, a little ahead: the
    // three start their closings within a millisecond of each other.
    const QByteArray at = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 400);
    for (const auto &desk : desks) {
        // The line holds "go " and the agreed moment in milliseconds. The 400 ms added above give
        // time to write to the three desks one after the other before that moment comes.
        desk->write("go " + at + "\n");
        QVERIFY(desk->waitForBytesWritten(5000));
    }
    // Outcomes are read after the three have been told to go; reading one inside the loop above
    // would hold back the next desk until the first had finished.
    QStringList outcomes;
    for (const auto &desk : desks)
        outcomes.append(deskOutcome(*desk));
    const QString told = outcomes.join(QLatin1Char('\n'));
    // One desk may report done, with all five learners. Which of the three it is does not matter,
    // so the lines are counted and not compared by place.
    QCOMPARE(outcomes.filter(QRegularExpression(QStringLiteral("^done .* promoted=5 "))).size(), 1);
    QVERIFY2(outcomes.filter(QRegularExpression(QStringLiteral("^refused "))).size() == 2, qPrintable(told));
    // Refused for the term gone, never for a lock that did not wait.
    QVERIFY2(!told.contains(QStringLiteral("locked")), qPrintable(told));
    // One grade up from Grade 7 (JSS). The losing desks must not have promoted before they were
    // refused.
    for (int id : std::as_const(learners))
        QCOMPARE(gradeOf(id), QStringLiteral("Grade 8 (JSS)"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PERIOD_CLOSED'")), 1);
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
}

// A payment taken at another desk while this one closes the term waits for
// the closing (its busy time) and lands, instead of "database is locked" at
// once: the payment's transaction takes the write lock at its start.
void TestPeriodClosing::aPaymentAtAnotherDeskWaitsForTheClosing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(learner);
    // Started before the closing, so that the desk has the school open and needs just the one word
    // to pay while this process holds the lock.
    const std::unique_ptr<QProcess> desk = startDesk(QStringLiteral("pay"), QString(), learner);
    QVERIFY(desk);
    // The progress callback can be called several times in one closing. This flag lets the payment
    // be sent at the first call only, and shows afterwards that the callback ran at all.
    bool held = false;
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false),
                 &summary, &error,
                 [&](int, int) {
                     // Inside the closing's transaction: the other desk pays now.
                     if (held)
                         return;
                     held = true;
                     desk->write("go\n");
                     // No event loop runs inside the callback, so the line would stay in
                     // QProcess's buffer without this wait, and the desk would not hear of it
                     // until the closing was over.
                     desk->waitForBytesWritten(5000);
                     // Keeps the closing's transaction open long enough for the other desk to run
                     // into the lock. The pause has to be shorter than the time that desk is
                     // willing to wait, or its payment would fail for a reason the case does not
                     // mean to test.
                     QThread::msleep(1200);
                 }),
        qPrintable(error));
    QVERIFY(held);
    // Read after the closing has returned and released the lock; the desk can finish its payment
    // only from then on.
    const QString outcome = deskOutcome(*desk);
    QVERIFY2(outcome.startsWith(QStringLiteral("done ")), qPrintable(outcome));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'PAYMENT' AND "
                                    "student_id = ?"),
                 {learner}),
        1);
    // The payment did not cost the closing anything: the promotion stands beside it.
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 6 (KPSEA)"));
}

// Fees set for one grade only: the closing bills that grade, names the
// other grade and how many it left unbilled, and keeps the term due until
// they are billed too.
void TestPeriodClosing::newTermBillingNamesEveryLearnerItLeftUnbilled()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    QVERIFY(insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5")));
    QVERIFY(insertLearner(QStringLiteral("ADM-3"), QString(), QStringLiteral("Grade 7 (JSS)")));
    QVERIFY(insertLearner(QStringLiteral("ADM-4"), QString(), QStringLiteral("Grade 7 (JSS)")));
    // Transferred away, so neither billed nor named. The count of unbilled learners must be 2 and
    // not 3, and Grade 8 must not appear in the note.
    QVERIFY(insertLearner(QStringLiteral("ADM-5"), QString(), QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Day"), QStringLiteral("Transferred")));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 1"), QStringLiteral("2027"),
        QStringLiteral("Tuition"), 5000));
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(
                 closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, true), &summary, &error),
        qPrintable(error));
    QCOMPARE(summary.invoicesCreated, 2);
    // The two in Grade 7 (JSS). Together with the two invoices this accounts for the four active
    // learners.
    QCOMPARE(summary.unbilled, 2);
    QCOMPARE(summary.notes,
        QStringList{QStringLiteral("2 active learners were not billed for Term 1 2027: Grade 7 (JSS) (2). "
                                   "Set their grades' fees for "
                                   "the term under Finance & Fees, then bill the term from Backup & Period "
                                   "Closing; it stays due until "
                                   "every "
                                   "active learner is billed.")});
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_BILLED")),
        QStringLiteral("Billed Term 1 2027 after its closing | Invoices: 2 | Not billed: 2"));
    // Some invoices are not enough to settle a term: it stays due while an active learner is
    // without one.
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));

    // Once the grade has its fees, billing the term again bills only them
    // and settles the term.
    QVERIFY(addFeeItem(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"), QStringLiteral("2027"),
        QStringLiteral("Tuition"), 6000));
    // The Grade 5 learners have their invoices already, so this run adds two and the ledger ends
    // at 2 + 2 = 4.
    QVERIFY2(db.billClosedTerm(&summary, &error), qPrintable(error));
    QCOMPARE(summary.invoicesCreated, 2);
    QCOMPARE(summary.unbilled, 0);
    QCOMPARE(db.termDueForBilling(), QString());
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")), 4);
}

// Learners in a grade the curriculum does not list stay, and learners whose
// next grade has no class in their stream are promoted there: both named in
// the question before the closing and counted and named in its summary.
void TestPeriodClosing::closingNamesLearnersLeftBehindOrOutsideAnyClass()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The one class that exists. Against it the first learner, who keeps the stream insertLearner
    // gave them, arrives in a class and is not named in the warnings.
    QVERIFY(addStream(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("East")));
    const int inClass = insertLearner(
        QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7 (JSS)"));
    const int blue = insertLearner(
        QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"), QStringLiteral("Grade 7 (JSS)"));
    const int noStream = insertLearner(
        QStringLiteral("ADM-3"), QStringLiteral("Chebet Kiprop"), QStringLiteral("Grade 7 (JSS)"));
    // "Form 2" is not a grade of the active curriculum, so there is no next grade to move to.
    const int unlisted
        = insertLearner(QStringLiteral("ADM-4"), QStringLiteral("Dalia Hassan"), QStringLiteral("Form 2"));
    QVERIFY(inClass && blue && noStream && unlisted);
    // The two ways of missing the class: a stream that Grade 8 (JSS) does not have, and no stream
    // at all. In the text the first appears as "Grade 8 (JSS) Blue" and the second as the grade
    // alone.
    QVERIFY(execSql(QStringLiteral("UPDATE students SET stream = 'Blue' WHERE id = ?"), {blue}));
    QVERIFY(execSql(QStringLiteral("UPDATE students SET stream = '' WHERE id = ?"), {noStream}));
    const PeriodCloseRequest request = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false);

    // Asked before the closing and from the same request, so the user is warned of what this very
    // closing would do. Asking changes nothing: the learners are still in Grade 7 (JSS) when the
    // closing runs.
    const QStringList warnings = db.periodCloseWarnings(request);
    QCOMPARE(warnings,
        (QStringList{
            QStringLiteral("Not promoted, their grade being one the curriculum does not list (1): Dalia "
                           "Hassan (ADM-4, Form 2)."),
            QStringLiteral(
                "Promoted into a grade and stream with no class, so no class list or register will show "
                "them (2): Baraka Mwangi (ADM-2, to Grade 8 (JSS) Blue); Chebet Kiprop (ADM-3, to Grade "
                "8 (JSS)). Add the classes first, or close and then move them.")}));
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(request, &summary, &error), qPrintable(error));
    // Being outside any class does not stop a promotion: the three promoted include the two who
    // have no class to go to.
    QCOMPARE(summary.promoted, 3);
    QCOMPARE(summary.unpromoted, 1);
    QCOMPARE(summary.outsideClass, 2);
    QCOMPARE(gradeOf(blue), QStringLiteral("Grade 8 (JSS)"));
    QCOMPARE(gradeOf(unlisted), QStringLiteral("Form 2"));
    const QString notes = summary.notes.join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(
                 QStringLiteral("1 learner was left in their grade, which the curriculum does not list: "
                                "Dalia Hassan (ADM-4, Form 2).")),
        qPrintable(notes));
    QVERIFY2(notes.contains(QStringLiteral("2 learners are now in a grade and stream with no class")),
        qPrintable(notes));
    QVERIFY2(
        notes.contains(QStringLiteral("Baraka Mwangi (ADM-2, now Grade 8 (JSS) Blue)")), qPrintable(notes));
    // The counts are added at the end of the entry. In closingWithEveryOptionOff, where there is
    // nobody to count, the entry ends without them.
    QVERIFY(lastAudit(QStringLiteral("PERIOD_CLOSED"))
                .endsWith(QStringLiteral("| Not promoted: 1 | Outside any class: 2")));
}

// A graduate with an open loan, a bed, a bus seat, a club of the closing
// term, an open gate pass, pocket money and a fingerprint: all named before
// the closing and after it; the seat and the bed are freed with their
// records kept; the pocket money owed stays in the balances list.
void TestPeriodClosing::graduatesHoldingsAreNamedAndTheirSeatsAndBedsFreed()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int graduate = insertLearner(QStringLiteral("ADM-12"), QStringLiteral("Wanjiku Otieno"),
        QStringLiteral("Grade 12 (Senior)"), QStringLiteral("Boarding"));
    // Also a boarder, moving from Grade 11 to Grade 12. This learner's bed must survive the
    // closing, which shows that beds are freed for graduates and not for the whole house.
    const int stays = insertLearner(QStringLiteral("ADM-11"), QStringLiteral("Imani Njeri"),
        QStringLiteral("Grade 11 (Senior)"), QStringLiteral("Boarding"));
    QVERIFY(graduate && stays);
    QVERIFY(addGatePass(graduate, QStringLiteral("ACTIVE")));
    // The order matters where one row refers to another: a book before its loan, a house before
    // its beds, a route before its seat, a club before its member. The book has one copy and none
    // available, in keeping with the open loan, and the pocket money comes to 2000 - 500 = 1500.
    for (const QString &sql :
        {QStringLiteral("INSERT INTO library_books (id, isbn, title, author, category, total_copies, "
                        "available_copies) VALUES (1, '9780000000001', 'River and the Source', 'M. Ogola', "
                        "'Fiction', 1, 0)"),
            QStringLiteral(
                "INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, status) VALUES (1, "
                ":g, '2026-11-01', '2026-11-15', 'Borrowed')"),
            QStringLiteral(
                "INSERT INTO dormitories (id, house_name, gender, bed_capacity) VALUES (1, 'Kilimanjaro', "
                "'Mixed', 2)"),
            QStringLiteral(
                "INSERT INTO dorm_allocations (student_id, dormitory_id, bed_no, assigned_at) VALUES "
                "(:g, 1, 'B12', '2026-01-05')"),
            QStringLiteral(
                "INSERT INTO dorm_allocations (student_id, dormitory_id, bed_no, assigned_at) VALUES "
                "(:s, 1, 'B13', '2026-01-05')"),
            QStringLiteral("INSERT INTO transport_routes (id, route_name) VALUES (1, 'Ngong Road')"),
            QStringLiteral(
                "INSERT INTO transport_allocations (student_id, route_id, active) VALUES (:g, 1, 1)"),
            QStringLiteral(
                "INSERT INTO cocurricular_clubs (id, club_name, category) VALUES (1, 'Drama', 'Arts')"),
            QStringLiteral(
                "INSERT INTO club_memberships (club_id, student_id, term, academic_year) VALUES (1, :g, "
                "'Term 3', '2026')"),
            QStringLiteral(
                "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, tx_date) "
                "VALUES ('PM-1', :g, 'DEPOSIT', 2000, '2026-09-01')"),
            QStringLiteral(
                "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, tx_date) "
                "VALUES ('PM-2', :g, 'WITHDRAWAL', 500, '2026-10-01')"),
            QStringLiteral(
                "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                "device_user_id, template_hash, enrolled_at) VALUES ('STUDENT', :g, 'ADM-12', "
                "'Wanjiku Otieno', '512', 'h', '2026-01-05')")}) {
        QSqlQuery q(testConnection());
        q.prepare(sql);
        // :g is the graduate and :s the learner who stays. Each statement is given just the ids it
        // names.
        if (sql.contains(QStringLiteral(":g")))
            q.bindValue(QStringLiteral(":g"), graduate);
        if (sql.contains(QStringLiteral(":s")))
            q.bindValue(QStringLiteral(":s"), stays);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // The full description of one graduate, used twice: the warning before the closing and the
    // note after it must describe the holdings in the same words, even though the seat and the bed
    // have been freed in between.
    const QString held = QStringLiteral(
        "Wanjiku Otieno (ADM-12: an open loan of \"River and the Source\", bed B12 in Kilimanjaro, a bus "
        "seat on "
        "Ngong Road, the club Drama, an open gate pass (out since 2026-03-14 08:00), pocket money of 1500.00 "
        "the school holds for them, a fingerprint enrolment)");
    PeriodCloseRequest request = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false);
    // Left open on purpose. By default the closing would return the pass, and it could not then be
    // listed among what the graduate still holds afterwards.
    request.closeActiveGatePasses = false;
    const QString warnings = db.periodCloseWarnings(request).join(QLatin1Char('\n'));
    QVERIFY2(warnings.contains(
                 QStringLiteral("Graduating while still holding something of the school's (1): ") + held),
        qPrintable(warnings));

    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(request, &summary, &error), qPrintable(error));
    QCOMPARE(statusOf(graduate), QStringLiteral("Graduated"));
    QCOMPARE(summary.seatsFreed, 1);
    // One bed of the two in use: the graduate's and not the other boarder's.
    QCOMPARE(summary.bedsFreed, 1);
    const QString notes = summary.notes.join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(QStringLiteral("Still held by graduates (1): ") + held), qPrintable(notes));
    QVERIFY2(notes.contains(
                 QStringLiteral("Freed for other learners, each kept on record: 1 bus seat and 1 bed of "
                                "graduates.")),
        qPrintable(notes));
    // The seat is no longer taken, its record stays; the bed counts as free,
    // its allocation kept as the record of it.
    QCOMPARE(countOf(QStringLiteral(
                         "SELECT COUNT(*) FROM transport_allocations WHERE student_id = ? AND active = 0"),
                 {graduate}),
        1);
    // The allocation row stays although the bed is free, so a count of these rows is not a count
    // of beds in use.
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations WHERE student_id = ?"), {graduate}), 1);
    const QList<DormitoryRecord> houses = db.dormitories();
    QCOMPARE(houses.size(), 1);
    // The house has two allocations on record and reports one occupied bed, so the reading leaves
    // out learners who have graduated.
    QCOMPARE(houses.first().occupiedBeds, 1);
    // What the school owes the graduate stays listed.
    bool listed = false;
    // Looks for the graduate anywhere in the list, since the order of the balances is not what is
    // tested. Once found, the flag stays true.
    for (const PocketMoneyBalanceRecord &row : db.pocketMoneyBalances())
        listed = listed || row.studentId == graduate;
    QVERIFY(listed);
    // The loan, the club and the enrolment are left as they are.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM book_loans WHERE status = 'Borrowed'")), 1);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")), 1);
}

void TestPeriodClosing::packageCurriculaTakeEffect_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("curricula");
    // Two ids in one string, parted by a comma; the order in the package is the order expected
    // from the catalogue.
    QTest::newRow("the list the catalogue reads")
        << "curriculum_ids"
        << "kenyan_844,british_cambridge" << QStringList{"kenyan_844", "british_cambridge"};
    // The same kind of value under an older key. The key decides nothing about the result, as the
    // stored setting is checked under curriculum_ids in each row.
    QTest::newRow("an earlier package's list") << "curriculum_types"
                                               << "kenyan_844" << QStringList{"kenyan_844"};
    QTest::newRow("an earlier package's one curriculum") << "curriculum_type"
                                                         << "kenyan_844" << QStringList{"kenyan_844"};
}

// A package's curricula are the school's after applying it: written where
// the catalogue reads first, whichever key the package carried them in.
void TestPeriodClosing::packageCurriculaTakeEffect()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, curricula);
    DatabaseManager &db = DatabaseManager::instance();
    // Begins with a curriculum that none of the rows name, so the expected list can come only from
    // the package.
    QVERIFY(CurriculumCatalog::instance().setActiveCurricula({QStringLiteral("kenyan_cbc")}));
    QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
    payload.insert(QStringLiteral("settings"), QJsonObject{{key, value}});
    const QString path = m_env->path(QStringLiteral("curricula.orvclose"));
    QVERIFY(writePackage(path, payload));
    QString error;
    QVERIFY2(db.applyPeriodClosePackage(path, QString(), nullptr, &error), qPrintable(error));
    // The catalogue in memory must have changed by the time applying returns, without a restart or
    // a reload.
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), curricula);
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), curricula.join(QLatin1Char(',')));
    // Reads the settings again to show that the stored list gives the same result as the one in
    // memory, so the change also holds when the school is next opened.
    CurriculumCatalog::instance().loadFromSettings();
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), curricula);
}

void TestPeriodClosing::aClosingUnderAClockAYearOffSaysSo_data()
{
    QTest::addColumn<QDateTime>("openedAt"); // the clock when the school opened
    QTest::addColumn<QDateTime>("clock");    // the clock at the closing
    QTest::addColumn<QString>("said");       // the start of the sentence that warns; empty: none
    // The two moments lie on either side of the year's end, in 2026 and in 2027. Both are ordinary
    // times for closing 2026 into 2027, so neither may bring a warning.
    const QDateTime november(QDate(2026, 11, 20), QTime(16, 30));
    const QDateTime january(QDate(2027, 1, 4), QTime(8, 0));
    const QString outside = QStringLiteral("This computer's clock says");
    QTest::newRow("the closing year's November") << november << november << QString();
    QTest::newRow("the new year's January") << january << january << QString();
    // The clock is wrong from the beginning, so the school has no earlier, truer time to compare
    // it with. What gives it away is the year: November 2025 is outside 2026 and 2027, and so is
    // January 2028 in the next row.
    QTest::newRow("a year behind since the start")
        << november.addYears(-1) << november.addYears(-1) << outside;
    QTest::newRow("a year ahead since the start") << january.addYears(1) << january.addYears(1) << outside;
    // Set back while the program runs: the school's clock check knows it.
    QTest::newRow("set back a year after the school opened")
        << november << november.addYears(-1)
        << "This computer's clock (20 Nov 2025) does not agree with the latest time this school has seen";
}

// The new term's invoices are dated by the desk's clock: a clock outside the
// years closed, or one the school's clock check does not believe, is named in
// the question and in the summary.
void TestPeriodClosing::aClosingUnderAClockAYearOffSaysSo()
{
    QFETCH(QDateTime, openedAt);
    QFETCH(QDateTime, clock);
    QFETCH(QString, said);
    // The environment from init() is taken down before the new one is built. Assigning the new one
    // directly would construct it while the old one still existed.
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>(openedAt);
    m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    signInAs(QStringLiteral("Principal"));
    // Set after the school has been opened and filled, so in the last row the school knows the
    // time of opening and then finds the clock behind it.
    Clock::setFixed(clock);
    const PeriodCloseRequest request
        = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, false);
    // Other warnings may be in the list; the common beginning of the clock sentences picks out the
    // ones this case is about.
    const QStringList warnings
        = db.periodCloseWarnings(request).filter(QStringLiteral("This computer's clock"));
    QCOMPARE(warnings.size(), said.isEmpty() ? 0 : 1);
    if (!said.isEmpty())
        QVERIFY2(warnings.constFirst().startsWith(said), qPrintable(warnings.constFirst()));
    PeriodCloseSummary summary;
    QString error;
    // The warning informs and does not refuse: the closing goes through under each of these
    // clocks.
    QVERIFY2(db.closeAcademicPeriod(request, &summary, &error), qPrintable(error));
    // The sentences in the summary must be the same as those shown before the closing, and none
    // must appear where none was shown.
    QCOMPARE(summary.notes.filter(QStringLiteral("This computer's clock")), warnings);
}

void TestPeriodClosing::anotherDesk()
{
    // In an ordinary run this variable is not set and the slot skips itself. When startDesk runs
    // the program the variable holds the path of the parent's school.
    const QString school = qEnvironmentVariable(kDeskSchool);
    if (school.isEmpty())
        QSKIP("Run by the two-desk cases only.");
    DatabaseManager &db = DatabaseManager::instance();
    // init() has opened a school of this process's own, which has to be closed before the same
    // DatabaseManager can open the shared file.
    db.close();
    QVERIFY(db.initialize(school));
    // Signed in again now that the shared school is open, so the closing and the package are
    // judged by the Principal's role.
    signInAs(QStringLiteral("Principal"));
    const QString mode = qEnvironmentVariable(kDeskMode);
    std::printf("ready\n");
    // Output to a pipe is held in a buffer. Without the flush "ready" would stay in this process,
    // while the parent waits for it and this side waits for "go".
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    // "go <moment>": waits for that moment of the wall clock (the same for
    // every desk of a race); "go" alone acts at once.
    const qint64 moment = QByteArray::fromStdString(line).mid(3).toLongLong();
    // The text after "go " is read as a number: a bare "go" leaves nothing there, which gives 0, a
    // moment long past, and the loop ends at once. Sleeping a tenth of a millisecond at a time
    // keeps the desks of a race close together.
    while (QDateTime::currentMSecsSinceEpoch() < moment)
        QThread::usleep(100);
    QElapsedTimer took;
    // Started after the waiting, so the time in the outcome line covers the operation alone, with
    // its wait for the lock.
    took.start();
    bool done = false;
    QString error;
    PeriodCloseSummary summary;
    // The payment belongs to Term 3 2026, the term being closed while it is taken. It fills no
    // summary, so its outcome line says promoted=0.
    if (mode == QLatin1String("pay")) {
        FeeTransactionRecord payment;
        payment.studentId = qEnvironmentVariableIntValue(kDeskLearner);
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 1500;
        payment.term = QStringLiteral("Term 3");
        payment.academicYear = QStringLiteral("2026");
        done = db.recordFeeTransaction(payment, &error);
    } else if (mode == QLatin1String("package")) {
        done = db.applyPeriodClosePackage(qEnvironmentVariable(kDeskPackage), QString(), &summary, &error);
    } else {
        // As the page asks it: from the term it showed.
        PeriodCloseRequest request = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false);
        // With the source named, a desk that comes second can see that the term it asked about is
        // gone and is refused for that reason. In the package mode the file itself carries the
        // source.
        request.sourceTerm = QStringLiteral("Term 3");
        request.sourceYear = QStringLiteral("2026");
        // The desks share the school's folder, so the process id in the name keeps them from
        // writing their safety backups to one file.
        if (mode == QLatin1String("close-backup"))
            request.safetyBackupPath = QFileInfo(school).absolutePath()
                + QStringLiteral("/desk-%1.orvbackup").arg(QCoreApplication::applicationPid());
        done = db.closeAcademicPeriod(request, &summary, &error);
    }
    // deskOutcome reads by line, so simplified() folds an error with line breaks into one. The
    // space after the number is printed even when there is no error, and the pattern "promoted=5 "
    // in desksClosingOneTermAtOnceCloseItOnce relies on it.
    std::printf("%s %lld promoted=%d %s\n", done ? "done" : "refused", static_cast<long long>(took.elapsed()),
        summary.promoted, qPrintable(error.simplified()));
    std::fflush(stdout);
}

// Gives the program a main() with a QCoreApplication, which is enough for database and process
// work and needs no display. The moc output is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPeriodClosing)
#include "tst_periodclosing.moc"
