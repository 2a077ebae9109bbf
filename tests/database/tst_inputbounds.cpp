/*
 * Gives the store text and files far beyond what it should take, and names in an unusual Unicode
 * form, and checks what is refused and what is kept. One data-driven test sends each text field
 * through its own save call: a million characters and one past the bound must fail, and exactly
 * the bound must pass. The others offer a package grown to 2 GiB and import a small CSV. Every
 * test and data row starts from a fresh database with one learner, whose id the payments, deposits
 * and bursaries need.
 */
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/security/BackupHeader.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Stores one name or reference of `text` through the store operation named
// `field`; false with the store's refusal in `error`.
bool storeBoundedText(const QString &field, const QString &text, int learnerId, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    // One of the two texts is under test and the other stays short or empty, so a refusal for
    // length can only come from the field named.
    if (field == QLatin1String("payee") || field == QLatin1String("voucher reference")) {
        SchoolExpenseRecord voucher;
        voucher.amount = 100.0;
        voucher.payee = field == QLatin1String("payee") ? text : QStringLiteral("Unga Ltd");
        voucher.refCode = field == QLatin1String("payee") ? QString() : text;
        return db.recordExpense(voucher, error);
    }
    // The batch call returns a number and not a bool; with one learner in the list, success is
    // exactly 1.
    if (field == QLatin1String("sponsor"))
        return db.recordBursaryBatch(text, QString(), QString(), {{learnerId, 100.0}}, error) == 1;
    if (field == QLatin1String("receipt reference")) {
        FeeTransactionRecord payment;
        payment.studentId = learnerId;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 100.0;
        payment.referenceCode = text;
        return db.recordFeeTransaction(payment, error);
    }
    if (field == QLatin1String("wallet reference")) {
        PocketMoneyTxRecord deposit;
        deposit.studentId = learnerId;
        deposit.amount = 100.0;
        deposit.refCode = text;
        return db.recordPocketMoneyTransaction(deposit, nullptr, error);
    }
    if (field == QLatin1String("item name")) {
        InventoryItemRecord item;
        item.itemName = text;
        return db.saveInventoryItem(item, error);
    }
    if (field == QLatin1String("learner name")) {
        StudentRecord learner;
        // Differs from the ADM-0012 that init inserts, so the save can't be refused over a number
        // already taken.
        learner.admissionNo = QStringLiteral("ADM-0900");
        learner.fullName = text;
        learner.gradeLevel = QStringLiteral("Grade 6");
        return db.saveStudent(learner, error);
    }
    if (field == QLatin1String("staff name")) {
        StaffRecord staff;
        staff.staffNo = QStringLiteral("STF-0900");
        staff.fullName = text;
        return db.saveStaffMember(staff, error);
    }
    // An unknown name leaves `error` untouched, so a mistyped data row passes the first refusal
    // check but fails on the missing message.
    return false;
}

} // namespace

class TestInputBounds : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageLongTextWasStored_data();
    void pageLongTextWasStored();
    void hugeClosingPackageWasReadWhole();
    void decomposedImportedNamesStayDecomposed();

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    std::unique_ptr<test::TestEnvironment> env;
    int learner = 0;
};

void TestInputBounds::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    learner = test::insertLearner(QStringLiteral("ADM-0012"), QStringLiteral("Chebet Kiprop"));
    // When init fails, Qt Test skips the test itself, so no payment is tried against learner 0.
    QVERIFY(learner > 0);
}

void TestInputBounds::cleanup()
{
    env.reset();
}

void TestInputBounds::pageLongTextWasStored_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("bound");
    // The names must match those in storeBoundedText letter for letter. The bounds are the
    // program's own constants, so a changed limit moves the test with it.
    const struct
    {
        const char *field;
        int bound;
    } fields[]
        = {{"payee", kMaxNameLength}, {"voucher reference", kMaxReferenceLength}, {"sponsor", kMaxNameLength},
            {"receipt reference", kMaxReferenceLength}, {"wallet reference", kMaxReferenceLength},
            {"item name", kMaxNameLength}, {"learner name", kMaxNameLength}, {"staff name", kMaxNameLength}};
    for (const auto &f : fields)
        QTest::newRow(f.field) << QString::fromLatin1(f.field) << f.bound;
}

void TestInputBounds::pageLongTextWasStored()
{
    QFETCH(QString, field);
    QFETCH(int, bound);
    // Counted after init, whose own writes may have added entries; a refused text must add none.
    const int auditBefore = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    QString error;
    QVERIFY(!storeBoundedText(field, QString(1000000, QLatin1Char('x')), learner, &error));
    // Any failure would satisfy the check above; the bound in the message shows the text was
    // refused for its length.
    QVERIFY2(error.contains(QStringLiteral("too long: at most %1 characters").arg(bound)), qPrintable(error));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), auditBefore);
    QVERIFY(!storeBoundedText(field, QString(bound + 1, QLatin1Char('x')), learner, &error));
    // A text as long as the bound is still taken.
    error.clear();
    // Also relies on the two refusals having stored nothing, since the learner and staff rows use
    // the same number in all three attempts.
    QVERIFY2(storeBoundedText(field, QString(bound, QLatin1Char('x')), learner, &error), qPrintable(error));
}

void TestInputBounds::hugeClosingPackageWasReadWhole()
{
    // A genuine package container, grown (sparsely) to 2 GiB.
    const QString path = env->path(QStringLiteral("huge.orvclose"));
    BackupHeader header;
    header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
    QVERIFY(SecurityUtils::writeEncryptedBackup("{}", header, path, QString()));
    // The qint64 makes the product 64-bit: 2,147,483,648 is one more than a 32-bit int holds.
    QVERIFY(QFile::resize(path, qint64(2) * 1024 * 1024 * 1024));
    const QString termBefore = DatabaseManager::instance().currentTerm();
    QString error;
    QVERIFY(!DatabaseManager::instance().applyPeriodClosePackage(path, QString(), nullptr, &error));
    // The whole message is compared, so a refusal for another reason, such as the padding spoiling
    // the contents, doesn't pass. The file is 64 times the 32 MB named.
    QCOMPARE(error,
        QStringLiteral(
            "This Period-Closing Package is larger than 32 MB, far larger than any package Orvanta "
            "writes; it was not opened."));
    QCOMPARE(DatabaseManager::instance().currentTerm(), termBefore);
}

void TestInputBounds::decomposedImportedNamesStayDecomposed()
{
    // As some keyboards and spreadsheets give them: e + U+0308, u + U+0303.
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(
        QStringLiteral("ADM-501,Zoe\u0308 Achieng\nADM-502,Wanjiru\u0303 Kamau\n"));
    // The text has no heading line, so both lines must count as learners.
    QCOMPARE(result.imported, 2);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-501'"))
                 .toString(),
        QStringLiteral("Zo\u00eb Achieng"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-502'"))
                 .toString(),
        QStringLiteral("Wanjir\u0169 Kamau"));
}

QTEST_GUILESS_MAIN(TestInputBounds)
#include "tst_inputbounds.moc"
