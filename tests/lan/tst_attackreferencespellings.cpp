// Attacks from outside on the phone's refusal of a money reference already
// recorded: the reference posted from the phone in another spelling than
// the desk keyed it (a provider's label, a zero-width space a pasted code
// carries, wide digits from a phone keyboard), and by another road than the
// desk's (a bursary or a credit note after a fee payment), and after an
// older version wrote the payment with no key beside its reference.

#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackReferenceSpellings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aReferenceRecordedIsAConflictHoweverThePhoneSpellsIt_data();
    void aReferenceRecordedIsAConflictHoweverThePhoneSpellsIt();
    void aRefusalForAnotherReasonIsNoConflict_data();
    void aRefusalForAnotherReasonIsNoConflict();

private:
    LanAnswer post(const QByteArray &target, const QJsonObject &body) const
    {
        return lanPost(m_server->serverPort(), target, m_token, body);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QString m_token;
    int m_amina = 0;
    int m_baraka = 0;
};

void TestAttackReferenceSpellings::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    QVERIFY(addAccount(QStringLiteral("admin"), QStringLiteral("Pass#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    m_amina = insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Amina Wanjiru"));
    m_baraka = insertLearner(QStringLiteral("ADM-11"), QStringLiteral("Baraka Mwangi"));
    QVERIFY(m_amina > 0 && m_baraka > 0);
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
    m_token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
}

void TestAttackReferenceSpellings::cleanup()
{
    m_server.reset();
    m_env.reset();
}

// The desk recorded Amina's fee payment QKX7Y8Z9AB and her wallet top-up
// SBC9988776; the phone posts the same reference in another spelling, for
// her or for Baraka: a conflict naming what stands, and nothing stored.
void TestAttackReferenceSpellings::aReferenceRecordedIsAConflictHoweverThePhoneSpellsIt_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("mode"); // bursary, credit or wallet
    QTest::addColumn<bool>("forBaraka");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("named"); // the receipt the answer names
    // The payment and the top-up written by an older version, with no key
    // beside the reference, instead of this program's desk.
    QTest::addColumn<bool>("olderVersion");
    QTest::newRow("bursary: the provider's label before it")
        << QByteArray("/api/record-bursary-or-credit") << "bursary" << false << "M-Pesa Ref: qkx7y8z9ab"
        << "RCT-" << false;
    QTest::newRow("bursary: a zero-width space in it")
        << QByteArray("/api/record-bursary-or-credit") << "bursary" << false << "QKX7Y8\u200BZ9AB"
        << "RCT-" << false;
    QTest::newRow("bursary for another learner: dashes and blanks")
        << QByteArray("/api/record-bursary-or-credit") << "bursary" << true << " qkx-7y8 z9ab "
        << "RCT-" << false;
    QTest::newRow("credit note: wide letters and digits")
        << QByteArray("/api/record-bursary-or-credit") << "credit" << false
        << QStringLiteral("\uFF31\uFF2B\uFF38\uFF17\uFF39\uFF18\uFF3A\uFF19\uFF21\uFF22") << "RCT-" << false;
    QTest::newRow("wallet: wide digits")
        << QByteArray("/api/pocket-money/tx") << "wallet" << false
        << QStringLiteral("SBC\uFF19\uFF19\uFF18\uFF18\uFF17\uFF17\uFF16") << "PKT-" << false;
    QTest::newRow("wallet for another learner: the provider's label")
        << QByteArray("/api/pocket-money/tx") << "wallet" << true << "MPESA-sbc9988776"
        << "PKT-" << false;
    QTest::newRow("bursary after an older version's payment")
        << QByteArray("/api/record-bursary-or-credit") << "bursary" << true << "qkx7y8z9ab"
        << "RCT-2026-0777" << true;
    QTest::newRow("wallet after an older version's top-up")
        << QByteArray("/api/pocket-money/tx") << "wallet" << false << "sbc 998 8776"
        << "PKT-20260314-A3F9" << true;
}

void TestAttackReferenceSpellings::aReferenceRecordedIsAConflictHoweverThePhoneSpellsIt()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, mode);
    QFETCH(bool, forBaraka);
    QFETCH(QString, reference);
    QFETCH(QString, named);
    QFETCH(bool, olderVersion);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (olderVersion) {
        QVERIFY(otherDeskWrites(QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
            "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
            "VALUES ('RCT-2026-0777', %1, 'PAYMENT', 'Tuition', 'M-Pesa', 'QKX7Y8Z9AB', 12500, "
            "'Term 1', '2026', '2026-03-14', 'Older version');"
            "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, ref_code, "
            "tx_date) VALUES ('PKT-20260314-A3F9', %1, 'DEPOSIT', 1500, 'SBC9988776', "
            "'2026-03-14')")
                                    .arg(m_amina)));
    }
    FeeTransactionRecord payment;
    payment.studentId = m_amina;
    payment.txType = QStringLiteral("PAYMENT");
    payment.amount = 12500.0;
    payment.referenceCode = QStringLiteral("QKX7Y8Z9AB");
    if (!olderVersion)
        QVERIFY2(db.recordFeeTransaction(payment, &error), qPrintable(error));
    PocketMoneyTxRecord topUp;
    topUp.studentId = m_amina;
    topUp.txType = QStringLiteral("DEPOSIT");
    topUp.amount = 1500.0;
    topUp.refCode = QStringLiteral("SBC9988776");
    if (!olderVersion)
        QVERIFY2(db.recordPocketMoneyTransaction(topUp, nullptr, &error), qPrintable(error));
    const auto count = [](const char *table) {
        return scalarOf(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
    };
    const int fees = count("fee_transactions");
    const int wallet = count("pocket_money_ledger");

    QJsonObject body{{QStringLiteral("student_id"), forBaraka ? m_baraka : m_amina},
        {QStringLiteral("amount"), 1500}, {QStringLiteral("ref_code"), reference}};
    if (mode == QLatin1String("bursary"))
        body.insert(QStringLiteral("mode"), QStringLiteral("bursary"));
    const LanAnswer answer = post(path, body);
    QVERIFY2(
        answer.status == 409, qPrintable(QStringLiteral("%1 %2").arg(answer.status).arg(answer.message())));
    QVERIFY2(answer.message().contains(named) && answer.message().contains(QLatin1String("Amina Wanjiru")),
        qPrintable(answer.message()));
    QCOMPARE(count("fee_transactions"), fees);
    QCOMPARE(count("pocket_money_ledger"), wallet);
}

// A posting refused whose reference stands: a conflict (409) only when the
// refusal is the reference's, naming what stands; refused for a reason of
// its own before the reference was looked at (an amount that is no amount),
// it is a bad request naming that reason. A phone told "conflict" tells its
// user the money is recorded already, and the user stops looking for what
// is wrong.
void TestAttackReferenceSpellings::aRefusalForAnotherReasonIsNoConflict_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    const QString recorded = QStringLiteral("is already recorded");
    const QString amount = QStringLiteral("mount must be a number from 0.01");
    QTest::newRow("bursary for no such learner")
        << QByteArray("/api/record-bursary-or-credit")
        << QByteArray(R"({"mode":"bursary","student_id":99999,"amount":1500,"ref_code":"QKX7Y8Z9AB"})") << 409
        << recorded;
    QTest::newRow("wallet top-up for no such learner")
        << QByteArray("/api/pocket-money/tx")
        << QByteArray(R"({"student_id":99999,"amount":1500,"ref_code":"SBC9988776"})") << 409 << recorded;
    QTest::newRow("bursary of a thousand million million")
        << QByteArray("/api/record-bursary-or-credit")
        << QByteArray(R"({"mode":"bursary","student_id":@AMINA,"amount":1e15,"ref_code":"QKX7Y8Z9AB"})")
        << 400 << amount;
    QTest::newRow("credit note of a thousand million million")
        << QByteArray("/api/record-bursary-or-credit")
        << QByteArray(R"({"student_id":@AMINA,"amount":1e15,"ref_code":"QKX7Y8Z9AB"})") << 400 << amount;
    QTest::newRow("wallet top-up of a thousand million million")
        << QByteArray("/api/pocket-money/tx")
        << QByteArray(R"({"student_id":@AMINA,"amount":1e15,"ref_code":"SBC9988776"})") << 400 << amount;
}

void TestAttackReferenceSpellings::aRefusalForAnotherReasonIsNoConflict()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, says);
    DatabaseManager &db = DatabaseManager::instance();
    FeeTransactionRecord payment;
    payment.studentId = m_amina;
    payment.txType = QStringLiteral("PAYMENT");
    payment.amount = 12500.0;
    payment.referenceCode = QStringLiteral("QKX7Y8Z9AB");
    QString error;
    QVERIFY2(db.recordFeeTransaction(payment, &error), qPrintable(error));
    PocketMoneyTxRecord topUp;
    topUp.studentId = m_amina;
    topUp.txType = QStringLiteral("DEPOSIT");
    topUp.amount = 1500.0;
    topUp.refCode = QStringLiteral("SBC9988776");
    QVERIFY2(db.recordPocketMoneyTransaction(topUp, nullptr, &error), qPrintable(error));
    body.replace("@AMINA", QByteArray::number(m_amina));
    const LanAnswer answer = post(path, QJsonDocument::fromJson(body).object());
    QVERIFY2(answer.status == status && answer.message().contains(says),
        qPrintable(QStringLiteral("%1 %2").arg(answer.status).arg(answer.message())));
}

QTEST_GUILESS_MAIN(TestAttackReferenceSpellings)
#include "tst_attackreferencespellings.moc"
