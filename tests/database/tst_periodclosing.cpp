// Term and year closing and closing packages: promotion and graduation, the
// new term's fee items and invoices, what a failing or refused closing
// leaves, and packages exported from one school and applied to a second.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

QString gradeOf(int id)
{
    return scalarOf(QStringLiteral("SELECT grade_level FROM students WHERE id = ?"), {id}).toString();
}

QString statusOf(int id)
{
    return scalarOf(QStringLiteral("SELECT status FROM students WHERE id = ?"), {id}).toString();
}

int countOf(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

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

bool addStream(const QString &grade, const QString &name)
{
    ClassStreamRecord stream;
    stream.gradeLevel = grade;
    stream.streamName = name;
    stream.academicYear = QStringLiteral("2026");
    return DatabaseManager::instance().saveClassStream(stream);
}

QString lastAudit(const QString &action)
{
    return scalarOf(
        QStringLiteral("SELECT details FROM audit_logs WHERE action = ? ORDER BY id DESC LIMIT 1"), {action})
        .toString();
}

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
    BackupHeader header;
    header.valid = true;
    header.packageKind = kind;
    header.academicYear = payload.value(QStringLiteral("target_year")).toString();
    header.currentTerm = payload.value(QStringLiteral("target_term")).toString();
    return SecurityUtils::writeEncryptedBackup(
        QJsonDocument(payload).toJson(QJsonDocument::Compact), header, path, QString());
}

QJsonObject packageTo(const QString &term, const QString &year,
    const QString &sourceTerm = QStringLiteral("Term 3"), const QString &sourceYear = QStringLiteral("2026"))
{
    return {{QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")},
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
        while (q.next())
            state.append(q.value(0).toString());
    }
    return state;
}

} // namespace

class TestPeriodClosing : public QObject
{
    Q_OBJECT

private slots:
    void init();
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

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPeriodClosing::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 11, 20), QTime(16, 30)));
    m_env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    signInAs(QStringLiteral("Principal"));
}

void TestPeriodClosing::yearCloseTakesEveryStep()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int grade5 = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    const int spaced = insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("  grade 5 "));
    const int last = insertLearner(QStringLiteral("ADM-3"), QString(), QStringLiteral("Grade 12 (Senior)"));
    const int typo = insertLearner(QStringLiteral("ADM-4"), QString(), QStringLiteral("Grde 5"));
    const int away = insertLearner(QStringLiteral("ADM-5"), QString(), QStringLiteral("Grade 5"),
        QStringLiteral("Day"), QStringLiteral("Transferred"));
    QVERIFY(grade5 && spaced && last && typo && away);
    QVERIFY(addGatePass(grade5, QStringLiteral("ACTIVE")));
    QVERIFY(addGatePass(spaced, QStringLiteral("ACTIVE")));
    QVERIFY(addGatePass(last, QStringLiteral("RETURNED")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    QVERIFY(addFeeItem(QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Term 1"), QStringLiteral("2027"),
        QStringLiteral("Tuition"), 12000));

    PeriodCloseRequest request = closing(QStringLiteral(" Term 1 "), QStringLiteral("2027"), true, true);
    request.safetyBackupPath = m_env->path(QStringLiteral("before-2027.orvbackup"));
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
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'RETURNED' AND "
                                    "actual_return_time = '2026-11-20 16:30'")),
        2);
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE academic_year = '2027'")), 1);
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
    QCOMPARE(db.setting(QStringLiteral("last_period_closed_at")), QStringLiteral("2026-11-20T16:30:00"));
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_CLOSED")),
        QStringLiteral(
            "Closed Term 3 2026 -> Term 1 2027 | Promoted: 2 | Graduated: 1 | Gate passes closed: 2 "
            "| New-term invoices: billed next"));
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_BILLED")),
        QStringLiteral("Billed Term 1 2027 after its closing | Invoices: 2"));
    QCOMPARE(db.termDueForBilling(), QString());
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.last(), qMakePair(2, 2));

    // Billing the term again finds every learner billed already.
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Term 1"), QStringLiteral("2027")),
        0);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")), 2);
}

void TestPeriodClosing::closingWithEveryOptionOff()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(learner, QStringLiteral("ACTIVE")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    PeriodCloseRequest request = closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, false);
    request.closeActiveGatePasses = false;
    PeriodCloseSummary summary;
    QVERIFY(db.closeAcademicPeriod(request, &summary));
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'ACTIVE'")), 1);
    QCOMPARE(
        countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE academic_year = '2026'")), 1);
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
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
    QTest::newRow("the source year's items")
        << QStringList{"Term 3|2026|1000", "Term 3|2025|900", "Term 3||800", "Term 2|2026|700"} << 1000.0
        << 1;
    QTest::newRow("else the one latest year")
        << QStringList{"Term 3|2024|800", "term 3|2025|900", "Term 3||500"} << 900.0 << 1;
    QTest::newRow("items of the target term stand")
        << QStringList{"Term 3|2026|1000", "Term 1|2027|1200", "Term 1|2027|300"} << 1500.0 << 2;
    QTest::newRow("no items, no invoices") << QStringList{"Term 2|2026|700"} << 0.0 << 0;
}

void TestPeriodClosing::newTermFeeItemsComeFromOneYear()
{
    QFETCH(QStringList, items);
    QFETCH(double, billed);
    QFETCH(int, targetItems);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    for (const QString &item : std::as_const(items)) {
        const QStringList parts = item.split(QLatin1Char('|'));
        QVERIFY(addFeeItem(
            QStringLiteral("Grade 5"), parts[0], parts[1], QStringLiteral("Tuition"), parts[2].toDouble()));
    }
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(
                 closing(QStringLiteral("Term 1"), QStringLiteral("2027"), false, true), &summary, &error),
        qPrintable(error));
    QCOMPARE(countOf(QStringLiteral(
                 "SELECT COUNT(*) FROM fee_structures WHERE term = 'Term 1' AND academic_year = '2027'")),
        targetItems);
    QCOMPARE(summary.invoicesCreated, billed > 0 ? 1 : 0);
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
    QTest::addColumn<QString>("message");
    QTest::newRow("no target term") << " "
                                    << "2027"
                                    << ""
                                    << "Target academic year and term cannot be empty.";
    QTest::newRow("no target year") << "Term 1"
                                    << ""
                                    << ""
                                    << "Target academic year and term cannot be empty.";
    QTest::newRow("already there") << " term 3 "
                                   << "2026"
                                   << ""
                                   << "This school is already on term 3 2026.";
    QTest::newRow("safety backup fails") << "Term 1"
                                         << "2027"
                                         << "missing/folder/safety.orvbackup"
                                         << "";
}

void TestPeriodClosing::refusedClosingChangesNothing()
{
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(QString, backupPath);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(learner, QStringLiteral("ACTIVE")));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 3"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 1000));
    const QStringList before = schoolState();
    PeriodCloseRequest request = closing(term, year, true, true);
    if (!backupPath.isEmpty())
        request.safetyBackupPath = m_env->path(backupPath);
    QString error;
    QVERIFY(!db.closeAcademicPeriod(request, nullptr, &error));
    if (message.isEmpty())
        QVERIFY(!error.isEmpty());
    else
        QCOMPARE(error, message);
    QCOMPARE(schoolState(), before);
    QVERIFY(lastAudit(QStringLiteral("PERIOD_CLOSED")).isEmpty());
}

// A statement that fails half-way (here a learner row that refuses its
// update) must not leave half the school promoted and the term unchanged,
// from where closing again would promote the others a second time.
void TestPeriodClosing::failingStatementRollsTheClosingBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int first = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 4"));
    const int blocked = insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5"));
    QVERIFY(addGatePass(first, QStringLiteral("ACTIVE")));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("East")));
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_promotion BEFORE UPDATE OF grade_level ON students "
                                   "WHEN OLD.id = %1 BEGIN SELECT RAISE(ABORT, 'learner row is locked'); END")
                        .arg(blocked)));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, true), nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("learner row is locked")), qPrintable(error));
    QCOMPARE(schoolState(), before);

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_promotion")));
    PeriodCloseSummary summary;
    QVERIFY(db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false), &summary, &error));
    QCOMPARE(summary.promoted, 2);
    QCOMPARE(gradeOf(first), QStringLiteral("Grade 5"));
    QCOMPARE(gradeOf(blocked), QStringLiteral("Grade 6 (KPSEA)"));
}

void TestPeriodClosing::packageCarriesTheNewTermToASecondSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The consultant's copy: Term 2 of 2026, its items for the new term
    // ready, the report texts set, and a pairing token that must stay home.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("report_closing_date"), QStringLiteral("2026-08-07")));
    QVERIFY(db.setSetting(QStringLiteral("payment_instructions"), QStringLiteral("Pay by M-Pesa")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("SECRET")));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 3"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 9000));
    QVERIFY(addFeeItem(QStringLiteral("Grade 5"), QStringLiteral("Term 2"), QStringLiteral("2026"),
        QStringLiteral("Tuition"), 8000));
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("Blue")));
    SubjectRecord subject;
    subject.code = QStringLiteral("ROB");
    subject.name = QStringLiteral("Robotics Club Studies");
    subject.department = QStringLiteral("Technical");
    QVERIFY(db.saveSchoolSubject(subject));
    PeriodCloseRequest request = closing(QStringLiteral("Term 3"), QStringLiteral("2026"), true, true);
    const QString package = m_env->path(QStringLiteral("lakeview-term3.orvclose"));
    QString error;
    QVERIFY2(db.exportPeriodClosePackage(package, request, QStringLiteral("pkg"), &error), qPrintable(error));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 2"));
    const BackupHeader header = SecurityUtils::readBackupHeader(package);
    QCOMPARE(header.packageKind, QStringLiteral("PERIOD_CLOSE_DELTA"));
    QCOMPARE(header.currentTerm, QStringLiteral("Term 3"));
    QVERIFY(header.passwordProtected);
    QCOMPARE(lastAudit(QStringLiteral("PERIOD_PACKAGE_EXPORT")),
        QStringLiteral("Exported Period-Closing Package (Term 2 -> Term 3 2026): lakeview-term3.orvclose"));

    // The school: registered under the same name in other letters, a
    // learner admitted and a payment taken since the copy was made.
    const QString school = m_env->freshDatabase(QStringLiteral("live/school.sqlite3"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("LAKEVIEW ACADEMY")));
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), QStringLiteral("1")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("OWN")));
    const int learner = insertLearner(QStringLiteral("ADM-9"), QString(), QStringLiteral("Grade 4"));
    QVERIFY(learner);
    QVERIFY(addStream(QStringLiteral("Grade 5"), QStringLiteral("blue")));
    const int streamsBefore = countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams"));
    const int subjectsBefore = countOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects"));

    PeriodCloseSummary summary;
    QVERIFY2(db.applyPeriodClosePackage(package, QStringLiteral("pkg"), &summary, &error), qPrintable(error));
    const QString safety
        = QFileInfo(school).absolutePath() + QStringLiteral("/PreClose_2026_Term2.orvbackup");
    QCOMPARE(summary.safetyBackupPath, safety);
    QCOMPARE(SecurityUtils::readBackupHeader(safety).currentTerm, QStringLiteral("Term 2"));
    QCOMPARE(summary.promoted, 1);
    QCOMPARE(summary.invoicesCreated, 1);
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
    QCOMPARE(db.currentTerm(), QStringLiteral("Term 3"));
    QCOMPARE(db.setting(QStringLiteral("report_closing_date")), QStringLiteral("2026-08-07"));
    QCOMPARE(db.setting(QStringLiteral("payment_instructions")), QStringLiteral("Pay by M-Pesa"));
    QCOMPARE(db.setting(QStringLiteral("lan_pairing_token")), QStringLiteral("OWN"));
    // Only the target term's item travelled, and the stream the school
    // already had (in other letters) was not added again.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_structures")), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT amount FROM fee_transactions WHERE student_id = ?"), {learner})
                 .toDouble(),
        9000.0);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), streamsBefore);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), subjectsBefore + 1);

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
    QTest::newRow("not a container")
        << "plain"
        << "Only encrypted Orvanta Period-Closing (.orvclose) packages can be applied.";
    QTest::newRow("a full backup")
        << "backup"
        << "This is a full school backup (.orvbackup), not a Period-Closing Package "
           "(.orvclose). Use 'Restore' or 'Consultant Sandbox' instead.";
    QTest::newRow("payload not an object") << "json"
                                           << "Corrupted Period-Closing Package payload.";
    QTest::newRow("wrong password")
        << "password"
        << "Unable to unlock backup file (wrong password, modified file, or not a "
           "valid Orvanta vault).";
    QTest::newRow("another registered school") << "school"
                                               << "School mismatch: this package belongs to 'Lakeview "
                                                  "Academy', while this installation is registered "
                                                  "to 'Hillside School'.";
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

void TestPeriodClosing::refusedPackageChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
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
        if (kind != QLatin1String("school"))
            QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
        if (kind == QLatin1String("current"))
            QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("term 3")));
    }
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, password, nullptr, &error));
    QCOMPARE(error, message);
    QCOMPARE(schoolState(), before);
    QVERIFY(QDir(QFileInfo(db.dbPath()).absolutePath()).entryList({QStringLiteral("PreClose_*")}).isEmpty());
}

void TestPeriodClosing::packageWritesOnlyItsSixSettings()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("OWN")));
    QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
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
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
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
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_promotion BEFORE UPDATE OF grade_level ON students "
                                   "BEGIN SELECT RAISE(ABORT, 'learner row is locked'); END")));
    QJsonObject payload = packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"));
    payload.insert(QStringLiteral("promote_classes"), true);
    payload.insert(QStringLiteral("settings"),
        QJsonObject{{QStringLiteral("payment_instructions"), QStringLiteral("Pay at the bursar")}});
    payload.insert(QStringLiteral("classes"),
        QJsonArray{QJsonObject{{QStringLiteral("grade_level"), QStringLiteral("Grade 6 (KPSEA)")},
            {QStringLiteral("stream_name"), QStringLiteral("West")}}});
    const QString path = m_env->path(QStringLiteral("term1.orvclose"));
    QVERIFY(writePackage(path, payload));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, QString(), nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("learner row is locked")), qPrintable(error));
    QCOMPARE(schoolState(), before);

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_promotion")));
    PeriodCloseSummary summary;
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
    QTest::addColumn<QString>("message");
    const QString ok = QStringLiteral("Lakeview Academy");
    QTest::newRow("names no school") << QString() << QStringList{"Term 3", "2026", "Term 1", "2027"}
                                     << "This Period-Closing Package names no school; it was not applied.";
    QTest::newRow("another school, not registered")
        << "Hillside School" << QStringList{"Term 3", "2026", "Term 1", "2027"}
        << "School mismatch: this package belongs to 'Hillside School', while this installation is "
           "registered "
           "to 'Lakeview Academy'.";
    QTest::newRow("an older package replayed")
        << ok << QStringList{"Term 1", "2026", "Term 2", "2026"}
        << "This Period-Closing Package closes Term 1 2026, but this school is on Term 3 2026; it was not "
           "applied.";
    QTest::newRow("a package without its source")
        << ok << QStringList{"", "", "Term 1", "2027"}
        << "This Period-Closing Package names a term or year this school does not have ( ); it was not "
           "applied.";
    QTest::newRow("target before the source")
        << ok << QStringList{"Term 3", "2026", "Term 1", "2026"}
        << "This Period-Closing Package would move the school from Term 3 2026 back to Term 1 2026; it was "
           "not applied.";
    QTest::newRow("a term no school has")
        << ok << QStringList{"Term 3", "2026", "..\\..\\evil/term\n", "2027"}
        << "This Period-Closing Package names a term or year this school does not have (..\\..\\evil/term "
           "2027); it was not applied.";
    QTest::newRow("a year of five digits")
        << ok << QStringList{"Term 3", "2026", "Term 1", "20270"}
        << "This Period-Closing Package names a term or year this school does not have (Term 1 20270); it "
           "was not applied.";
}

void TestPeriodClosing::packageOutOfTurnIsRefused()
{
    QFETCH(QString, school);
    QFETCH(QStringList, period);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    QJsonObject payload = packageTo(period[2], period[3], period[0], period[1]);
    if (school.isEmpty())
        payload.remove(QStringLiteral("school_name"));
    else
        payload.insert(QStringLiteral("school_name"), school);
    payload.insert(QStringLiteral("promote_classes"), true);
    const QString path = m_env->path(QStringLiteral("out-of-turn.orvclose"));
    QVERIFY(writePackage(path, payload));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.applyPeriodClosePackage(path, QString(), nullptr, &error));
    QCOMPARE(error, message);
    QCOMPARE(schoolState(), before);
}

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
    QVERIFY(writePackage(package, packageTo(QStringLiteral("Term 1"), QStringLiteral("2027"))));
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
    QCOMPARE(QFileInfo::exists(exported), allowed);
    if (!allowed) {
        QCOMPARE(error, refused);
        QVERIFY(!db.closeAcademicPeriod(
            closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, false), nullptr, &error));
        QCOMPARE(error, refused);
        QVERIFY(!db.applyPeriodClosePackage(package, QString(), nullptr, &error));
        QCOMPARE(error, refused);
        QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
        QCOMPARE(db.currentTerm(), QStringLiteral("Term 3"));
        return;
    }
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
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER block_closing_entry BEFORE INSERT ON audit_logs WHEN "
                       "NEW.action = 'PERIOD_CLOSED' BEGIN SELECT RAISE(ABORT, 'log is full'); END")));
    const QStringList before = schoolState();
    QString error;
    QVERIFY(!db.closeAcademicPeriod(
        closing(QStringLiteral("Term 1"), QStringLiteral("2027"), true, true), nullptr, &error));
    QCOMPARE(schoolState(), before);
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 5"));
}

// A closing whose billing did not happen (here a ledger that refuses every
// invoice; in the field, a program ended between the two steps) leaves the
// term marked as due, says why nothing was billed, and bills it later.
void TestPeriodClosing::closedTermWithoutInvoicesIsBilledLater()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")));
    QVERIFY(insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5")));
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_invoices BEFORE INSERT ON fee_transactions BEGIN "
                                   "SELECT RAISE(ABORT, 'ledger is locked'); END")));
    PeriodCloseSummary summary;
    QString error;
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
    QVERIFY(db.billClosedTerm(&summary, &error));
    QCOMPARE(summary.invoicesCreated, 0);
    QVERIFY2(
        summary.invoiceNote.contains(QStringLiteral("ledger is locked")), qPrintable(summary.invoiceNote));
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER block_invoices")));
    signInAs(QStringLiteral("Bursar"));
    QVERIFY(!db.billClosedTerm(&summary, &error));
    QCOMPARE(error, RoleAccess::accessRestrictedText(QStringLiteral("Bursar")));
    signInAs(QStringLiteral("Principal"));
    QVERIFY2(db.billClosedTerm(&summary, &error), qPrintable(error));
    QCOMPARE(summary.invoicesCreated, 2);
    QCOMPARE(summary.invoiceNote, QString());
    QCOMPARE(db.termDueForBilling(), QString());
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")), 2);
    QVERIFY(!db.billClosedTerm(&summary, &error));
    QCOMPARE(error, QStringLiteral("No closed term is waiting for its invoices."));
}

QTEST_GUILESS_MAIN(TestPeriodClosing)
#include "tst_periodclosing.moc"
