/*
 * Exercises DatabaseManager::recordBursaryBatch, which posts one sponsor's money to several
 * learners as fee payments. Each test starts on a fresh database with the year and term set, adds
 * learners by plain SQL, posts a batch and compares the ledger rows, the last batch audit entry
 * and the error text. The helpers query the store's own named connection, so they see the rows it
 * wrote.
 */
#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase bursaryConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Gives the new row's id, or 0 when the insert fails. Only the admission number differs between
// learners.
int addLearner(const QString &admission)
{
    QSqlQuery q(bursaryConnection());
    q.prepare(
        QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                       "status, created_at) VALUES (?, 'Learner', 'Male', '2016-01-01', '', 'Grade 4', "
                       "'East', '', 'Day', '', '', '', 'Active', '2026-01-05T08:00:00')"));
    q.addBindValue(admission);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// Each payment becomes one line of eleven cells joined by a bar, in posting order, so one
// comparison covers values, order and row count. A NULL cell reads the same as an empty one.
QStringList ledger()
{
    QStringList rows;
    QSqlQuery q(bursaryConnection());
    q.exec(QStringLiteral(
        "SELECT receipt_no, student_id, tx_type, votehead, payment_method, reference_code, amount, "
        "term, academic_year, tx_date, recorded_by FROM fee_transactions ORDER BY id"));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < 11; ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// An empty result means that no batch was audited, which the refusal tests rely on.
QString bursaryLastAudit()
{
    QSqlQuery q(bursaryConnection());
    return q.exec(QStringLiteral(
               "SELECT details FROM audit_logs WHERE action = 'BURSARY_BATCH' ORDER BY id DESC"))
            && q.next()
        ? q.value(0).toString()
        : QString();
}

} // namespace

class TestBursary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void postsAcceptedPairsWithDefaults();
    void numbersFollowTheLedgerAndAreNeverReused();
    void refusals_data();
    void refusals();
    void oneBadLearnerRollsBackTheBatch();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestBursary::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    // The expected receipts carry 2025, the first part of this year, although the payments are
    // dated 2026.
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2025/26"));
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
}

void TestBursary::cleanup()
{
    env.reset();
}

void TestBursary::postsAcceptedPairsWithDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addLearner(QStringLiteral("ADM-001"));
    const int b = addLearner(QStringLiteral("ADM-002"));
    QString error;
    // Four pairs go in and two are posted: learner 0 and the amount 0 are dropped. The sponsor is
    // trimmed, the empty votehead becomes Tuition, and the blank reference stays empty in the
    // ledger.
    const int posted = db.recordBursaryBatch(QStringLiteral(" NG-CDF Bursary "), QStringLiteral("  "),
        QString(), {{a, 10000}, {0, 5000}, {b, 0}, {b, 2500.5}}, &error);
    QCOMPARE(posted, 2);
    QCOMPARE(ledger(),
        QStringList({
            QStringLiteral("RCT-2025-0001|%1|PAYMENT|Tuition|Bursary (NG-CDF Bursary)||"
                           "10000|Term 2|2025/26|2026-03-14|Bursar")
                .arg(a),
            QStringLiteral("RCT-2025-0002|%1|PAYMENT|Tuition|Bursary (NG-CDF Bursary)||"
                           "2500.5|Term 2|2025/26|2026-03-14|Bursar")
                .arg(b),
        }));
    // The total covers posted pairs only: 10000 + 2500.5 = 12500.50. The blank reference appears
    // here as BURSARY-BATCH.
    QCOMPARE(bursaryLastAudit(),
        QStringLiteral("NG-CDF Bursary (BURSARY-BATCH): 2 learner(s), total 12500.50, "
                       "receipts RCT-2025-0001, RCT-2025-0002"));
}

void TestBursary::numbersFollowTheLedgerAndAreNeverReused()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addLearner(QStringLiteral("ADM-001"));
    const int b = addLearner(QStringLiteral("ADM-002"));
    UserAccount bursar;
    bursar.username = QStringLiteral("ann");
    bursar.fullName = QStringLiteral("Ann Bursar");
    bursar.role = QStringLiteral("Bursar"); // the store posts bursaries for the fee desk's roles
    orvanta::test::signInAccount(bursar);
    QCOMPARE(db.recordBursaryBatch(QStringLiteral("County"), QStringLiteral("CHQ-1"), QStringLiteral("Lunch"),
                 {{a, 100}, {b, 200}}),
        2);
    QSqlQuery q(bursaryConnection());
    QVERIFY(q.exec(QStringLiteral("DELETE FROM fee_transactions WHERE receipt_no = 'RCT-2025-0002'")));
    // A receipt already standing where the series arrives is stepped over.
    QVERIFY(q.exec(
        QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                       "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                       "VALUES ('RCT-2025-0004', %1, 'PAYMENT', 'x', 'x', 'x', 1, 'x', 'x', 'x', 'x')")
            .arg(a)));
    QCOMPARE(
        db.recordBursaryBatch(QStringLiteral("County"), QStringLiteral("CHQ-2"), QString(), {{a, 300}}), 1);
    const QStringList rows = ledger();
    // 0002 was deleted and 0003 was not issued, yet neither is given out: the next number follows
    // 0004, the highest one standing.
    QCOMPARE(rows.last().section(QLatin1Char('|'), 0, 0), QStringLiteral("RCT-2025-0005"));
    // With an account signed in, the ledger records its full name, not the username.
    QCOMPARE(rows.last().section(QLatin1Char('|'), 10, 10), QStringLiteral("Ann Bursar"));
}

void TestBursary::refusals_data()
{
    QTest::addColumn<QString>("sponsor");
    QTest::addColumn<bool>("withPairs");
    QTest::addColumn<QString>("message");
    // This row also carries pairs, none of them postable, so its message shows that the sponsor is
    // checked before the amounts.
    QTest::newRow("blank sponsor") << "  " << true
                                   << "Sponsor name and at least one beneficiary allocation are required.";
    QTest::newRow("no pairs") << "County" << false
                              << "Sponsor name and at least one beneficiary allocation are required.";
    QTest::newRow("no positive pair") << "County" << true << "No positive beneficiary amounts were provided.";
}

void TestBursary::refusals()
{
    QFETCH(QString, sponsor);
    QFETCH(bool, withPairs);
    QFETCH(QString, message);
    const int a = addLearner(QStringLiteral("ADM-001"));
    QList<QPair<int, double>> pairs;
    // Three ways to be unpostable: a zero amount, an invalid learner with a good amount, and a
    // negative amount.
    if (withPairs)
        pairs = {{a, 0}, {-1, 50}, {a, -5}};
    QString error;
    QCOMPARE(DatabaseManager::instance().recordBursaryBatch(sponsor, QString(), QString(), pairs, &error), 0);
    QCOMPARE(error, message);
    QVERIFY(ledger().isEmpty());
    QVERIFY(bursaryLastAudit().isEmpty());
}

void TestBursary::oneBadLearnerRollsBackTheBatch()
{
    const int a = addLearner(QStringLiteral("ADM-001"));
    QString error;
    // The first pair is valid and the second names no learner. The foreign key refuses the second,
    // and the first payment must go with it: no ledger row and no audit entry.
    QCOMPARE(DatabaseManager::instance().recordBursaryBatch(
                 QStringLiteral("County"), QString(), QString(), {{a, 100}, {a + 50, 200}}, &error),
        0);
    QVERIFY2(error.contains(QLatin1String("FOREIGN KEY")), qPrintable(error));
    QVERIFY(ledger().isEmpty());
    QVERIFY(bursaryLastAudit().isEmpty());
}

QTEST_GUILESS_MAIN(TestBursary)
#include "tst_bursary.moc"
