// A stopped batch's "send again", tried from outside against a provider on 127.0.0.1: guardians
// of two learners, a number written in another form or changed, another road to the same
// guardians. What the provider took is counted per learner from the requests it answered.
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "core/gateways/GatewaySend.h"
#include "core/security/SecurityUtils.h"
#include "support/HoldingGateway.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A provider that answers each whole request at once: 200 while it still takes messages, then
// "429, wait an hour" to every request until told to take again. Keeps what it took.
class TakingProvider
{
public:
    TakingProvider()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_partial[socket] += socket->readAll();
                    if (whole(m_partial.value(socket)))
                        answer(socket, m_partial.take(socket));
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sms").arg(m_server.serverPort()); }

    // Takes `count` more requests, then asks to wait; -1: takes all.
    void takeNext(int count) { m_left = count; }

    // Requests it took that hold `needle`.
    int taken(const QByteArray &needle) const
    {
        int found = 0;
        for (const QByteArray &body : m_taken)
            found += body.contains(needle) ? 1 : 0;
        return found;
    }
    int takenCount() const { return int(m_taken.size()); }

private:
    static bool whole(const QByteArray &received) { return wholeHttpRequest(received, false); }

    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        const bool take = m_left != 0;
        if (m_left > 0)
            --m_left;
        if (take)
            m_taken << request;
        const QByteArray body = take ? R"({"status":"success"})" : R"({"error":"slow down"})";
        socket->write(QByteArray("HTTP/1.1 ") + (take ? "200 OK" : "429 Too Many Requests")
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n" + (take ? "" : "Retry-After: 3600\r\n") + "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_partial;
    QList<QByteArray> m_taken;
    int m_left = -1;
};

void pointSmsAt(const TakingProvider &provider)
{
    pointSmsGatewayAt(provider.url());
}

// A Grade 7 learner who owes fees and has a Term 1 mark; the guardian has a phone only.
void learnerOwingWithMark(const QString &admission, const QString &phone, int score)
{
    StudentRecord learner;
    learner.admissionNo = admission;
    learner.fullName = QStringLiteral("Learner ") + admission;
    learner.gender = QStringLiteral("Female");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + admission;
    learner.guardianPhone = phone;
    QString error;
    QVERIFY2(DatabaseManager::instance().saveStudent(learner, &error), qPrintable(error));
    const int id
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1500, "
                              "'Term 1', '2026', '2026-01-10', 'Bursar')"),
        {QString(QStringLiteral("INV-") + admission), id});
    AssessmentRecord mark;
    mark.studentId = id;
    mark.subject = QStringLiteral("Mathematics");
    mark.score = score;
    mark.term = QStringLiteral("Term 1");
    mark.academicYear = QStringLiteral("2026");
    mark.examType = QStringLiteral("End-Term Exam");
    QVERIFY2(DatabaseManager::instance().saveAssessment(mark, &error), qPrintable(error));
}

} // namespace

class TestAttackLedger : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase() { SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations); }
    void init()
    {
        openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        DatabaseManager &db = DatabaseManager::instance();
        db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
        db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
        db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    }
    void cleanup()
    {
        for (const GuardianMessages::BatchUnderWay &batch : GuardianMessages::BatchesUnderWay::instance().batches())
            GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
        closeSignedInSchool();
    }

    void everyLearnersMessageReachesItsGuardianOnce_data();
    void everyLearnersMessageReachesItsGuardianOnce();
    void aReceiptNameIsPrintedOrNamed_data();
    void aReceiptNameIsPrintedOrNamed();
};

void TestAttackLedger::everyLearnersMessageReachesItsGuardianOnce_data()
{
    QTest::addColumn<QString>("first");  // the road stopped
    QTest::addColumn<QString>("second"); // the road sent after it
    QTest::addColumn<int>("taken");      // what the provider takes before it asks to wait (-1: all)
    QTest::addColumn<QString>("meanwhile");
    // Learners A1..A3; A1 and A2 are one guardian's unless the shape says otherwise.
    for (const char *road : {"fees", "slips"}) {
        const QString r = QString::fromLatin1(road);
        QTest::addRow("%s, two learners of one guardian, whole batch", road) << r << QString() << -1 << "";
        QTest::addRow("%s, two learners of one guardian, stopped after the first", road)
            << r << r << 1 << "";
        QTest::addRow("%s, the number written +254 after the stop", road) << r << r << 2 << "+254";
        QTest::addRow("%s, the number changed after the stop", road) << r << r << 2 << "new number";
    }
    QTest::addRow("fees stopped, then result slips to the same guardians") << "fees"
                                                                            << "slips" << 2 << "";
    QTest::addRow("slips stopped, then fee reminders to the same guardians") << "slips"
                                                                              << "fees" << 2 << "";
}

// Each learner's message is taken once by the provider, whatever its guardian's other
// learners, the form the number is written in, or the road sent before it; a number changed
// since is a guardian not reached yet.
void TestAttackLedger::everyLearnersMessageReachesItsGuardianOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, taken);
    QFETCH(QString, meanwhile);
    TakingProvider provider;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointSmsAt(provider);
    // In this order on both roads: the slips go best first.
    learnerOwingWithMark(QStringLiteral("A1"), QStringLiteral("0711000001"), 80);
    learnerOwingWithMark(QStringLiteral("A2"), QStringLiteral("0711000001"), 70);
    learnerOwingWithMark(QStringLiteral("A3"), QStringLiteral("0711000003"), 60);
    std::unique_ptr<FeeNoticesDialog> feeDialog;
    const auto run = [&](const QString &road) {
        prompts->accept();
        const int summaries = prompts->count();
        if (road == QLatin1String("slips")) {
            ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
            if (dialog.tickedSlips().size() != 3)
                return false;
            dialog.sendTicked(nullptr, {});
        } else {
            feeDialog = std::make_unique<FeeNoticesDialog>();
            feeDialog->sendFeeReminders();
        }
        QElapsedTimer waited;
        waited.start();
        while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 30000)
            QTest::qWait(5);
        return GatewaySend::running() == 0;
    };
    provider.takeNext(taken);
    QVERIFY(run(first));
    QCOMPARE(provider.takenCount(), taken < 0 ? 3 : taken);
    if (second.isEmpty()) {
        QCOMPARE(provider.taken("711000001"), 2);
        return;
    }
    if (meanwhile == QLatin1String("+254")) {
        // One guardian: A1's number as a parent types it on the phone.
        execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '+254 711 000 001' WHERE guardian_phone "
                                  "= '0711000001'"));
    } else if (meanwhile == QLatin1String("new number")) {
        execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0722000001' WHERE guardian_phone = "
                                  "'0711000001'"));
    }
    const int before = provider.takenCount();
    provider.takeNext(-1);
    QVERIFY(run(second));
    const int again = provider.takenCount() - before;
    if (first != second) {
        // Another road is another message: everyone.
        QCOMPARE(again, 3);
        return;
    }
    if (meanwhile == QLatin1String("new number")) {
        // The guardians at the new number were not reached: A1's and A2's go there; A3's once.
        QCOMPARE(provider.taken("722000001"), 2);
        QCOMPARE(provider.taken("711000003"), 1);
        return;
    }
    // Every learner's message taken once, in all: the stopped batch's and the send again's.
    QCOMPARE(provider.takenCount(), 3);
    QCOMPARE(again, 3 - taken);
    QCOMPARE(provider.taken("711000001"), 2);
    QCOMPARE(provider.taken("711000003"), 1);
}

void TestAttackLedger::aReceiptNameIsPrintedOrNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("images");      // raster rows of the student's line, at least; 0: text
    QTest::addColumn<QStringList>("told"); // what the notes say, one piece a note
    const QString arabic = QStringLiteral("فاطمة الزهراء عبد الرحمن");
    QTest::newRow("empty name") << QString() << 0 << QStringList();
    QTest::newRow("Arabic, one line") << arabic << 1 << QStringList();
    QTest::newRow("Arabic, two lines' width") << QStringList(3, arabic).join(u' ') << 1 << QStringList();
    QTest::newRow("Arabic, five lines' width") << QStringList(9, arabic).join(u' ') << 2 << QStringList();
    QTest::newRow("mixed scripts") << QStringLiteral("Achieng فاطمة 李小龙 कीर्ति") << 1 << QStringList();
    // A vowel sign joins the letter before it: one piece with no place to break, wider than the paper.
    QTest::newRow("one piece wider than the paper")
        << QStringLiteral("क") + QString(400, QChar(0x093E)) << 1 << QStringList{QStringLiteral("cut at the paper's edge")};
    // Joiners steer how letters join; they are no letters of their own, and print as nothing.
    QTest::newRow("zero-width joiner in a Latin name") << QStringLiteral("Ann\u200DMarie") << 0 << QStringList();
    QTest::newRow("zero-width non-joiner in a Persian name")
        << QStringLiteral("محمد\u200Cرضا") << 1 << QStringList();
    QTest::newRow("zero-width space in a Latin name") << QStringLiteral("Ann\u200BMarie") << 0 << QStringList();
    QString undrawn;
    for (const char32_t c : {char32_t(0x0378), char32_t(0x10FFFD), char32_t(0xF0041), char32_t(0xE0FF)}) {
        if (undrawn.isEmpty() && DocumentRenderer::undrawableCharacters(QString::fromUcs4(&c, 1)).size() == 1)
            undrawn = QString::fromUcs4(&c, 1);
    }
    if (undrawn.isEmpty())
        return;
    const QStringList named{QStringLiteral("no font installed here draws %1").arg(undrawn)};
    QTest::newRow("a letter no font draws, alone") << undrawn << 1 << named;
    QTest::newRow("a letter no font draws, first") << undrawn + QStringLiteral("Ola") << 1 << named;
    QTest::newRow("a letter no font draws, last") << QStringLiteral("فاطمة") + undrawn << 1 << named;
}

// A counter receipt's student line prints the name, as text or as the printer's raster rows, and
// says so in a note only where the paper shows otherwise (a "?", a cut).
void TestAttackLedger::aReceiptNameIsPrintedOrNamed()
{
    QFETCH(QString, name);
    QFETCH(int, images);
    QFETCH(QStringList, told);
    FeeTransactionRecord payment;
    payment.receiptNo = QStringLiteral("RCT-2026-0001");
    payment.txDate = QStringLiteral("2026-03-05");
    payment.votehead = QStringLiteral("Tuition");
    payment.paymentMethod = QStringLiteral("Cash");
    payment.amount = 1500;
    payment.recordedBy = QStringLiteral("bursar");
    StudentRecord learner;
    learner.fullName = name;
    learner.admissionNo = QStringLiteral("ADM-0001");
    learner.gradeLevel = QStringLiteral("Grade 6");
    const EscPosReceipt receipt = buildEscPosReceipt(payment, learner, false);
    const QByteArray raster("\x1D\x76\x30\x00", 4);
    const int drawn = int(receipt.bytes.count(raster));
    QVERIFY2(images == 0 ? drawn == 0 : drawn >= images, qPrintable(QString::number(drawn)));
    if (images == 0) {
        const qsizetype at = receipt.bytes.indexOf("STUDENT    : ");
        QVERIFY(at >= 0);
        const QByteArray line = receipt.bytes.mid(at, receipt.bytes.indexOf('\n', at) - at);
        QVERIFY2(!line.contains('?'), line.constData());
    }
    QVERIFY2(receipt.notes.size() == told.size(), qPrintable(receipt.notes.join(u'\n')));
    for (qsizetype i = 0; i < told.size(); ++i)
        QVERIFY2(receipt.notes.at(i).contains(told.at(i)), qPrintable(receipt.notes.at(i)));
}

QTEST_MAIN(TestAttackLedger)
#include "tst_attackledger.moc"
