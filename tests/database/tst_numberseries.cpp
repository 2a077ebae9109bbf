// The numbers the school hands out and prints: one helper draws them, inside
// the write that stores them, from a mark that never goes back, in the
// school's academic year.
#include "core/database/DatabaseManager.h"
#include "core/database/NumberSeries.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/SeriesRoads.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Another desk's statement storing `number` on a row of the road's table.
QString otherDeskTakes(SeriesRoad road, const QString &number, int learner)
{
    switch (road) {
    case SeriesRoad::Voucher:
        return QStringLiteral(
            "INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, "
            "payment_mode, ref_code, approved_by, status, notes) VALUES ('%1', '2026-03-14', "
            "'Operations', 10, 'Other desk', 'Cash', '', 'Head', 'Approved', '')")
            .arg(number);
    case SeriesRoad::Receipt:
        return QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
            "payment_method, reference_code, amount, term, academic_year, tx_date, "
            "recorded_by) VALUES ('%1', %2, 'PAYMENT', 'Tuition', 'Cash', '', 10, 'Term 1', "
            "'2026', '2026-03-14', 'Other desk')")
            .arg(number)
            .arg(learner);
    case SeriesRoad::ItemCode:
        return QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category) VALUES ('%1', "
                              "'Chalk', 'Stationery')")
            .arg(number);
    case SeriesRoad::AssetTag:
        return QStringLiteral(
            "INSERT INTO school_assets (asset_tag, asset_name, category) VALUES ('%1', 'Bench', 'Furniture')")
            .arg(number);
    case SeriesRoad::WalletReceipt:
        return QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                              "tx_date) VALUES ('%1', %2, 'DEPOSIT', 10, '2026-03-14')")
            .arg(number)
            .arg(learner);
    case SeriesRoad::ExamPaper:
        return QStringLiteral("INSERT INTO exam_papers (paper_code, title, grade_level, subject, term, "
                              "academic_year, created_at) VALUES ('%1', 'Other desk', 'Grade 4', "
                              "'English', 'Term 1', '2026', '2026-03-14T09:00:00')")
            .arg(number);
    case SeriesRoad::Admission:
        return QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
            "VALUES ('%1', 'Other desk', 'Male', '2016-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', "
            "'Active', '2026-01-05')")
            .arg(number);
    case SeriesRoad::Staff:
        return QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification) VALUES ('%1', 'Other desk', '', 'Teacher', '', '', '')")
            .arg(number);
    }
    return QString();
}

QString deleteStatement(SeriesRoad road, const QString &number)
{
    switch (road) {
    case SeriesRoad::Voucher:
        return QStringLiteral("DELETE FROM school_expenses WHERE voucher_no = '%1'").arg(number);
    case SeriesRoad::Receipt:
        return QStringLiteral("DELETE FROM fee_transactions WHERE receipt_no = '%1'").arg(number);
    case SeriesRoad::ItemCode:
        return QStringLiteral("DELETE FROM inventory_items WHERE item_code = '%1'").arg(number);
    case SeriesRoad::AssetTag:
        return QStringLiteral("DELETE FROM school_assets WHERE asset_tag = '%1'").arg(number);
    case SeriesRoad::WalletReceipt:
        return QStringLiteral("DELETE FROM pocket_money_ledger WHERE receipt_no = '%1'").arg(number);
    case SeriesRoad::ExamPaper:
        return QStringLiteral("DELETE FROM exam_papers WHERE paper_code = '%1'").arg(number);
    case SeriesRoad::Admission:
        return QStringLiteral("DELETE FROM students WHERE admission_no = '%1'").arg(number);
    case SeriesRoad::Staff:
        return QStringLiteral("DELETE FROM staff WHERE staff_no = '%1'").arg(number);
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(SeriesRoad)

class TestNumberSeries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everySeriesIsDrawnByTheOneHelper();
    void aDrawOutsideTheWriteIsRefused();
    void aNumberTakenMeanwhileOrDeletedIsNeverGivenAgain_data();
    void aNumberTakenMeanwhileOrDeletedIsNeverGivenAgain();
    void numbersCarryTheAcademicYearNotTheCalendars();
    void bursaryReceiptsAreOfTheLedgersOneSeries();
    void aRestoreNeverGivesNumbersHandedOutSinceTheBackup();
    void theFormAndTheImportShareOneAdmissionSeries();

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_learner = 0;
};

void TestNumberSeries::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    m_env->freshDatabase();
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Wanjiru"));
    QVERIFY(m_learner > 0);
}

void TestNumberSeries::cleanup()
{
    m_env.reset();
}

void TestNumberSeries::everySeriesIsDrawnByTheOneHelper()
{
    // A series is made by writing its prefix before a running part (or
    // handing the prefix alone to a format), by reading a table's sequence
    // or the numbers the school issued, or by storing a form's proposal as
    // the number: each outside the helper is a draw that may run outside
    // the write. The demo school's fixed rows draw nothing; the reference
    // rebuild carries a table's sequence over, drawing nothing; the schema
    // makes the issued numbers' table and the triggers that fill it.
    const QDir root(
        QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../..")));
    static const QRegularExpression formed(
        QStringLiteral(R"re("(RCT|INV|CRN|VCH|STK|BOM|BRS|PKT|EXAM|EXM|ADM|STF)(-?%\d|"))re"));
    static const QRegularExpression sequence(QStringLiteral(R"(SELECT\s+seq\s+FROM\s+sqlite_sequence)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression issued(QStringLiteral(R"(\bissued_numbers\b)"));
    static const QRegularExpression proposalKept(QStringLiteral(
        R"((admissionNo|staffNo|voucherNo|itemCode|assetTag|receiptNo|paperCode)\s*=[^=;][^;]*next\w*Number\()"));
    const QStringList exempt{QStringLiteral("core/database/NumberSeries.cpp"),
        QStringLiteral("core/database/DataModelReferences.cpp")};
    const QStringList issuedKeptBy{QStringLiteral("core/database/DatabaseManagerSchema.cpp"),
        QStringLiteral("core/database/DataModelPlaces.cpp")};
    QStringList found;
    int scanned = 0;
    for (const QString &folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator files(
            root.filePath(folder), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = root.relativeFilePath(path);
            if (exempt.contains(relative) || relative.contains(QLatin1String("DatabaseManagerDemo")))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            ++scanned;
            for (const QRegularExpression *pattern : {&formed, &sequence, &issued, &proposalKept}) {
                if (pattern == &issued && issuedKeptBy.contains(relative))
                    continue;
                auto matches = pattern->globalMatch(source);
                while (matches.hasNext()) {
                    const QRegularExpressionMatch match = matches.next();
                    const int line = int(source.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1;
                    found << QStringLiteral("%1:%2: %3").arg(relative).arg(line).arg(match.captured(0));
                }
            }
        }
    }
    QVERIFY(scanned > 100);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestNumberSeries::aDrawOutsideTheWriteIsRefused()
{
    const QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    QString error;
    QCOMPARE(drawSeriesNumber(database, NumberSeries::Voucher, &error), QString());
    QCOMPARE(error,
        QStringLiteral(
            "A number of the VCH series is drawn only inside the write that stores it; nothing was "
            "saved."));
    // The proposal a form shows needs no write, and moves no mark.
    QCOMPARE(proposeSeriesNumber(database, NumberSeries::Voucher), QStringLiteral("VCH-2026-0001"));
    QCOMPARE(proposeSeriesNumber(database, NumberSeries::Voucher), QStringLiteral("VCH-2026-0001"));
    TransactionGuard tx(database);
    QVERIFY(tx.started(&error));
    QCOMPARE(drawSeriesNumber(database, NumberSeries::Voucher, &error), QStringLiteral("VCH-2026-0001"));
    QCOMPARE(drawSeriesNumber(database, NumberSeries::Voucher, &error), QStringLiteral("VCH-2026-0002"));
}

// Each road's number left to the store: a number another desk stored
// meanwhile (the form's proposal) is stepped over, never refused; a row
// deleted, or its number stepped past, never gives its number again.
void TestNumberSeries::aNumberTakenMeanwhileOrDeletedIsNeverGivenAgain_data()
{
    QTest::addColumn<SeriesRoad>("road");
    QTest::addColumn<QStringList>("numbers"); // the first five of the series
    const auto series = [](const char *form) {
        QStringList numbers;
        for (int n = 1; n <= 5; ++n)
            numbers << QString::fromLatin1(form).arg(n);
        return numbers;
    };
    QTest::newRow("voucher") << SeriesRoad::Voucher << series("VCH-2026-000%1");
    QTest::newRow("receipt") << SeriesRoad::Receipt << series("RCT-2026-000%1");
    QTest::newRow("item code") << SeriesRoad::ItemCode << series("STK-000%1");
    QTest::newRow("asset tag") << SeriesRoad::AssetTag << series("BOM-00000%1");
    QTest::newRow("wallet receipt") << SeriesRoad::WalletReceipt << series("PKT-2026-000%1");
    QTest::newRow("exam paper") << SeriesRoad::ExamPaper << series("EXAM-2026-000%1");
    QTest::newRow("admission") << SeriesRoad::Admission << series("ADM-2026-00%1");
    QTest::newRow("staff") << SeriesRoad::Staff << series("STF-00%1");
}

void TestNumberSeries::aNumberTakenMeanwhileOrDeletedIsNeverGivenAgain()
{
    QFETCH(SeriesRoad, road);
    QFETCH(QStringList, numbers);
    QString error;
    if (road == SeriesRoad::Admission || road == SeriesRoad::Staff) {
        // The people's series run past the highest number issued: the first
        // stands before the other desk's.
        const QString first = saveWithNumberLeft(road, m_learner, &error);
        QCOMPARE(first, numbers.at(0));
    }
    // Another desk stores, behind this desk's back, the number a form here
    // would have proposed, and the one after it as a number typed by hand
    // (its row id is not the number's).
    QVERIFY(otherDeskWrites(otherDeskTakes(road, numbers.at(1), m_learner)));
    QVERIFY(otherDeskWrites(deleteStatement(road, numbers.at(1))));
    QVERIFY(otherDeskWrites(otherDeskTakes(road, numbers.at(2), m_learner)));
    // The sequence stands at 2 (one row deleted), the number 3 is taken:
    // this save draws past both.
    const QString first = saveWithNumberLeft(road, m_learner, &error);
    QVERIFY2(!first.isEmpty(), qPrintable(error));
    QCOMPARE(first, numbers.at(3));
    // Deleted: its number is not handed out again, though the table's
    // sequence never reached it.
    QVERIFY(otherDeskWrites(deleteStatement(road, first)));
    QVERIFY(otherDeskWrites(deleteStatement(road, numbers.at(2))));
    const QString second = saveWithNumberLeft(road, m_learner, &error);
    QVERIFY2(!second.isEmpty(), qPrintable(error));
    QCOMPARE(second, numbers.at(4));
}

void TestNumberSeries::numbersCarryTheAcademicYearNotTheCalendars()
{
    // Midnight on 1 January: the calendar moved, the school's year did not
    // (only the period close moves it).
    Clock::setFixed(QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
    QString error;
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Receipt, m_learner, &error), QStringLiteral("RCT-2026-0001"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Voucher, m_learner, &error), QStringLiteral("VCH-2026-0001"));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2027")));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Receipt, m_learner, &error), QStringLiteral("RCT-2027-0002"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Voucher, m_learner, &error), QStringLiteral("VCH-2027-0002"));
}

void TestNumberSeries::bursaryReceiptsAreOfTheLedgersOneSeries()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int other = insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Baraka Mwangi"));
    QString error;
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Receipt, m_learner, &error), QStringLiteral("RCT-2026-0001"));
    QCOMPARE(db.recordBursaryBatch(QStringLiteral("NG-CDF"), QStringLiteral("CDF/2026/118"), QString(),
                 {{m_learner, 5000.0}, {other, 7000.0}}, &error),
        2);
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Receipt, m_learner, &error), QStringLiteral("RCT-2026-0004"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(receipt_no, ' ') FROM (SELECT receipt_no FROM "
                                     "fee_transactions WHERE payment_method LIKE 'Bursary%' ORDER BY id)"))
                 .toString(),
        QStringLiteral("RCT-2026-0002 RCT-2026-0003"));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'BURSARY_BATCH'")).toString(),
        QStringLiteral("NG-CDF (CDF/2026/118): 2 learner(s), total 12000.00, receipts RCT-2026-0002, "
                       "RCT-2026-0003"));
}

// Receipts and vouchers printed, an item, an asset and a learner added
// after the backup: the restored school draws past them all.
void TestNumberSeries::aRestoreNeverGivesNumbersHandedOutSinceTheBackup()
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QString error;
    for (const SeriesRoad road : {SeriesRoad::Receipt, SeriesRoad::Voucher, SeriesRoad::ItemCode,
             SeriesRoad::AssetTag, SeriesRoad::WalletReceipt, SeriesRoad::ExamPaper})
        QVERIFY2(!saveWithNumberLeft(road, m_learner, &error).isEmpty(), qPrintable(error));
    const QString backup = m_env->path(QStringLiteral("school.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    for (const SeriesRoad road : {SeriesRoad::Receipt, SeriesRoad::Receipt, SeriesRoad::Voucher,
             SeriesRoad::ItemCode, SeriesRoad::AssetTag, SeriesRoad::WalletReceipt, SeriesRoad::ExamPaper})
        QVERIFY2(!saveWithNumberLeft(road, m_learner, &error).isEmpty(), qPrintable(error));
    QVERIFY(insertLearner(QStringLiteral("ADM-2026-007"), QStringLiteral("Later Learner")) > 0);

    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")).toInt(), 1);
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Receipt, m_learner, &error), QStringLiteral("RCT-2026-0004"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Voucher, m_learner, &error), QStringLiteral("VCH-2026-0003"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::ItemCode, m_learner, &error), QStringLiteral("STK-0003"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::AssetTag, m_learner, &error), QStringLiteral("BOM-000003"));
    QCOMPARE(
        saveWithNumberLeft(SeriesRoad::WalletReceipt, m_learner, &error), QStringLiteral("PKT-2026-0003"));
    QCOMPARE(saveWithNumberLeft(SeriesRoad::ExamPaper, m_learner, &error), QStringLiteral("EXAM-2026-0003"));
    // The learner enrolled since is not in the restored school, and her
    // number is not given to the next.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'ADM-2026-007'")).toInt(),
        0);
    QCOMPARE(db.nextAdmissionNumber(), QStringLiteral("ADM-2026-008"));
}

// The import numbered learners "ADM-NNNN" from the count of learners, the
// form "ADM-<calendar year>-NNN": one series now, in the school's year, past
// every number it ever issued.
void TestNumberSeries::theFormAndTheImportShareOneAdmissionSeries()
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // The first days of January, before the period close.
    Clock::setFixed(QDateTime(QDate(2027, 1, 4), QTime(8, 0)));
    QCOMPARE(db.nextAdmissionNumber(), QStringLiteral("ADM-2026-001"));
    for (const char *number : {"ADM-2026-001", "ADM-2026-002", "ADM-2026-003"})
        QVERIFY(insertLearner(QString::fromLatin1(number)) > 0);
    QVERIFY(execSql(QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-2026-003'")));
    QCOMPARE(db.nextAdmissionNumber(), QStringLiteral("ADM-2026-004"));
    const CsvImportResult result
        = db.importStudentsCsv(QStringLiteral("Name,Class\nZawadi Achieng,Grade 4\nBrenda Otieno,Grade 4\n"));
    QCOMPARE(result.imported, 2);
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(admission_no, ' ') FROM (SELECT admission_no FROM "
                                     "students WHERE full_name IN ('Zawadi Achieng', 'Brenda Otieno') ORDER "
                                     "BY id)"))
                 .toString(),
        QStringLiteral("ADM-2026-004 ADM-2026-005"));
}

QTEST_GUILESS_MAIN(TestNumberSeries)
#include "tst_numberseries.moc"
