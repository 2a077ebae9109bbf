// Attacks on the bound of a date a caller gives a record that may already
// stand: what the file holds in other spellings and types, a row gone
// meanwhile, another desk's edit between reading and saving, an expiry at
// the very edge of its years, and a school year written with blanks.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"
#include "support/DatedColumns.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestAttackMovedDates : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void whatTheFileHoldsIsKeptOnlyAsItStands_data();
    void whatTheFileHoldsIsKeptOnlyAsItStands();
    void anotherDeskMovedTheDueDateMeanwhile_data();
    void anotherDeskMovedTheDueDateMeanwhile();
    void expiryAtTheEdgeOfItsYears_data();
    void expiryAtTheEdgeOfItsYears();
    void schoolYearSpeltAnotherWay_data();
    void schoolYearSpeltAnotherWay();
    void theScanFindsWhatIsDated_data();
    void theScanFindsWhatIsDated();
    void aGatePassTimeIsStoredAsChecked_data();
    void aGatePassTimeIsStoredAsChecked();

private:
    void openSchool(const QDateTime &now);
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackMovedDates::openSchool(const QDateTime &now)
{
    env = std::make_unique<test::TestEnvironment>(now);
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
}

void TestAttackMovedDates::cleanup()
{
    env.reset();
}

// The file holds a date in a spelling or a type the program never writes; a
// caller gives it back as read, or moves it. Only the same text is kept
// without the bound; anything else is a day of the school's years (2025 to
// 2027 here) or refused.
void TestAttackMovedDates::whatTheFileHoldsIsKeptOnlyAsItStands_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: the row is gone
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("accepted");

    const QVariant gone;
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::newRow("slip of an older file, kept")
        << QVariant(QStringLiteral("2099-01-01")) << "2099-01-01" << true;
    QTest::newRow("stored with blanks, given trimmed")
        << QVariant(QStringLiteral(" 2099-01-01 ")) << "2099-01-01" << true;
    QTest::newRow("lower-case t, kept")
        << QVariant(QStringLiteral("2026-03-14t10:00")) << "2026-03-14t10:00" << true;
    QTest::newRow("lower-case t, moved to the program's spelling")
        << QVariant(QStringLiteral("2026-03-14t10:00")) << "2026-03-14T10:00" << true;
    QTest::newRow("lower-case slip, respelt is a move")
        << QVariant(QStringLiteral("2099-03-14t10:00")) << "2099-03-14T10:00" << false;
    QTest::newRow("integer, the same digits") << QVariant(qint64(20260314)) << "20260314" << true;
    QTest::newRow("integer, moved to a day") << QVariant(qint64(20260314)) << "2026-03-14" << true;
    QTest::newRow("integer, other digits") << QVariant(qint64(20260314)) << "20990314" << false;
    QTest::newRow("real, given as a day it is not") << QVariant(2461113.5) << "2099-03-14" << false;
    QTest::newRow("NULL, slip given") << null << "2099-01-01" << false;
    QTest::newRow("row deleted meanwhile") << gone << "2099-01-01" << false;
    QTest::newRow("row deleted meanwhile, a day of the school") << gone << "2026-03-14" << true;
}

void TestAttackMovedDates::whatTheFileHoldsIsKeptOnlyAsItStands()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, given);
    QFETCH(bool, accepted);

    openSchool(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    const QSqlDatabase database = test::testConnection();
    QVERIFY(test::execSql(QStringLiteral("CREATE TABLE attack_dated (id INTEGER PRIMARY KEY, d)")));
    if (stored.isValid()) {
        QSqlQuery put(database);
        put.prepare(QStringLiteral("INSERT INTO attack_dated (id, d) VALUES (7, ?)"));
        put.addBindValue(stored);
        QVERIFY(put.exec());
    }
    QString error;
    const bool held = acceptMovedSchoolDate(
        database, "attack_dated", "d", 7, given, DateForm::DayOrTime, QStringLiteral("The date"), &error);
    QCOMPARE(held, accepted);
    if (!accepted)
        QVERIFY2(error.startsWith(QStringLiteral("The date")), qPrintable(error));
}

// A desk reads an invoice, another desk (a process of its own) moves its
// due date, and the first saves what it read: a date it gives that no
// longer stands is a move, held to the school's years; nothing is lost.
void TestAttackMovedDates::anotherDeskMovedTheDueDateMeanwhile_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("saved");

    QTest::newRow("slip read, mended meanwhile") << "2099-01-31"
                                                 << "2026-01-31" << false;
    QTest::newRow("day read, slipped meanwhile") << "2026-01-31"
                                                 << "2099-01-31" << true;
    QTest::newRow("slip read, the same slip written again meanwhile") << "2099-01-31"
                                                                      << "2099-01-31" << true;
}

void TestAttackMovedDates::anotherDeskMovedTheDueDateMeanwhile()
{
    QFETCH(QString, read);
    QFETCH(QString, meanwhile);
    QFETCH(bool, saved);

    openSchool(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    QVERIFY(learner > 0);
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO fee_invoices (invoice_no, student_id, admission_no, student_name, grade_level, stream, "
        "term, academic_year, tuition_fee, total_amount, balance_due, due_date, status, created_at) "
        "VALUES ('FI-9', %1, 'ADM-1', 'Amina Hassan', 'Grade 4', '', 'Term 1', '2026', 30000, 30000, 30000, "
        "'%2', 'UNPAID', '2026-01-05T08:00:00')")
                              .arg(learner)
                              .arg(read)));
    FeeInvoiceRecord invoice = db.feeInvoices().value(0);
    QCOMPARE(invoice.dueDate, read);
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("UPDATE fee_invoices SET due_date = '%1' WHERE invoice_no = 'FI-9';").arg(meanwhile)));

    invoice.paidAmount = 10000;
    invoice.balanceDue = 20000;
    QString error;
    QCOMPARE(db.saveFeeInvoice(invoice, &error), saved);
    const QString stored = test::scalarOf(QStringLiteral("SELECT due_date FROM fee_invoices")).toString();
    if (!saved) {
        QVERIFY2(error.contains(QStringLiteral("The due date 2099-01-31 lies outside")), qPrintable(error));
        QCOMPARE(stored, meanwhile);
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT balance_due FROM fee_invoices")).toDouble(), 30000.0);
    } else {
        QCOMPARE(stored, read);
    }
}

// An expiry may lie up to five years past the school's years (2025 to 2027
// on a 2026 file): the last day of the fifth year holds, the first of the
// sixth does not, and the first day of the school's years holds too.
void TestAttackMovedDates::expiryAtTheEdgeOfItsYears_data()
{
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("last day of the fifth year ahead") << "2032-12-31" << true;
    QTest::newRow("first day of the sixth year ahead") << "2033-01-01" << false;
    QTest::newRow("first day of the school's years") << "2025-01-01" << true;
    QTest::newRow("last day before them") << "2024-12-31" << false;
    QTest::newRow("a time after the day") << "2032-12-31T00:00" << false;
}

void TestAttackMovedDates::expiryAtTheEdgeOfItsYears()
{
    QFETCH(QString, expiry);
    QFETCH(bool, accepted);

    openSchool(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    QString error;
    QCOMPARE(acceptSchoolDate(
                 test::testConnection(), expiry, DateForm::DayAhead, QStringLiteral("The expiry"), &error),
        accepted);
}

// A desk whose clock reads 2028 on a school still in 2026/27: the school's
// own year counts however the year is written, so a mark of March 2026 is
// not refused as outside the school's years.
void TestAttackMovedDates::schoolYearSpeltAnotherWay_data()
{
    QTest::addColumn<QString>("academicYear");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("2026/27") << "2026/27" << true;
    QTest::newRow("2026-2027") << "2026-2027" << true;
    QTest::newRow("2026 - 2027") << "2026 - 2027" << true;
    QTest::newRow("2026 / 2027") << "2026 / 2027" << true;
    QTest::newRow("2026\u20132027 (en dash)") << QStringLiteral("2026\u20132027") << true;
    // Five digits are no year of the school; only the clock's years count.
    QTest::newRow("20261") << "20261" << false;
    QTest::newRow("a word") << "Twenty-six" << false;
}

void TestAttackMovedDates::schoolYearSpeltAnotherWay()
{
    QFETCH(QString, academicYear);
    QFETCH(bool, accepted);

    openSchool(QDateTime(QDate(2028, 2, 1), QTime(9, 0)));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), academicYear));
    QString error;
    QCOMPARE(acceptSchoolDate(test::testConnection(), QStringLiteral("2026-03-14"), DateForm::Day,
                 QStringLiteral("The register date"), &error),
        accepted);
}

// The scan that makes every dated column name its rule: a column is found by
// its name even where the file leaves it empty, and by a day or a month it
// holds whatever its name; a telephone number or a code that starts with a
// year is no date.
void TestAttackMovedDates::theScanFindsWhatIsDated_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("held"); // invalid: the column is left empty
    QTest::addColumn<bool>("dated");

    const QVariant empty;
    QTest::newRow("named when, empty") << "when" << empty << true;
    QTest::newRow("named on, empty") << "on" << empty << true;
    QTest::newRow("a stamp, empty") << "sent_at" << empty << true;
    QTest::newRow("a lockout's end, empty") << "locked_until" << empty << true;
    QTest::newRow("an expiry, empty") << "licence_expiry" << empty << true;
    QTest::newRow("a day in a note") << "note" << QVariant(QStringLiteral("2026-03-14 fees")) << true;
    QTest::newRow("a month in a label") << "label" << QVariant(QStringLiteral("2026-03")) << true;
    QTest::newRow("a telephone number") << "phone" << QVariant(QStringLiteral("0722-123456")) << false;
    QTest::newRow("a receipt number") << "receipt_no" << QVariant(QStringLiteral("2026-0042")) << false;
    QTest::newRow("a code after a year") << "code" << QVariant(QStringLiteral("2026-ABC")) << false;
    QTest::newRow("a name, empty") << "full_name" << empty << false;
    QTest::newRow("onset, empty") << "onset" << empty << false;
}

void TestAttackMovedDates::theScanFindsWhatIsDated()
{
    QFETCH(QString, column);
    QFETCH(QVariant, held);
    QFETCH(bool, dated);

    openSchool(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    QVERIFY(test::execSql(
        QStringLiteral("CREATE TABLE attack_scan (id INTEGER PRIMARY KEY, \"%1\")").arg(column)));
    if (held.isValid())
        QVERIFY(
            test::execSql(QStringLiteral("INSERT INTO attack_scan (\"%1\") VALUES (?)").arg(column), {held}));
    const QStringList found = test::datedColumnsOf(test::testConnection());
    QCOMPARE(found.contains(QStringLiteral("attack_scan.") + column), dated);
}

// A time given with blanks around it is checked trimmed, so it is stored
// trimmed too: a departure stored " 2026-03-14T10:00" reads as no moment.
void TestAttackMovedDates::aGatePassTimeIsStoredAsChecked_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("departure");
    QTest::addColumn<QString>("expectedReturn");

    QTest::newRow("new pass") << false << " 2026-03-14T10:00 "
                              << "2026-03-14T16:00\t";
    QTest::newRow("edit moving both") << true << " 2026-03-14T11:00"
                                      << " 2026-03-14T17:00 ";
}

void TestAttackMovedDates::aGatePassTimeIsStoredAsChecked()
{
    QFETCH(bool, edit);
    QFETCH(QString, departure);
    QFETCH(QString, expectedReturn);

    openSchool(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    QVERIFY(learner > 0);
    GatePassRecord pass;
    pass.studentId = learner;
    pass.admissionNo = QStringLiteral("ADM-1");
    pass.studentName = QStringLiteral("Amina Hassan");
    pass.gradeLevel = QStringLiteral("Grade 4");
    pass.stream = QStringLiteral("East");
    pass.passType = QStringLiteral("Medical");
    pass.reason = QStringLiteral("Clinic visit");
    pass.authorizedBy = QStringLiteral("Principal");
    pass.departureTime = edit ? QStringLiteral("2026-03-14T10:00") : departure;
    pass.expectedReturnTime = edit ? QStringLiteral("2026-03-14T16:00") : expectedReturn;
    QString error;
    QVERIFY2(db.saveGatePass(pass, &error), qPrintable(error));
    if (edit) {
        pass.departureTime = departure;
        pass.expectedReturnTime = expectedReturn;
        QVERIFY2(db.saveGatePass(pass, &error), qPrintable(error));
    }
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT departure_time FROM gate_passes")).toString(),
        departure.trimmed());
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT expected_return_time FROM gate_passes")).toString(),
        expectedReturn.trimmed());
}

QTEST_GUILESS_MAIN(TestAttackMovedDates)
#include "tst_attackmoveddates.moc"
