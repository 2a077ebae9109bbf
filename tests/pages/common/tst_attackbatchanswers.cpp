// A batch of fee reminders stopped (Stop pressed twice) or cut by quitting
// while messages are on their way, against a gateway that answers them in its
// own way once the cut is made:
// a 200 whose body refuses, a connection dropped in the middle of its answer,
// a refusal for pace, a server error. Whatever the answers, the batch's line,
// the activity log's line of the cut and the rows of the messages say the
// same: each message is in exactly one of sent, refused, may have gone and
// not sent, and those four make the batch's total.
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/security/SecurityUtils.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// An SMS gateway in a python3 process of its own: it holds each request until
// the test says "go", then answers it (and every later one) the way `mode`
// names: "ok", "error body", "dropped", "pace", "server error".
class AnsweringGateway
{
public:
    explicit AnsweringGateway(const QString &mode)
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import sys, threading, http.server, socketserver\n"
                    "mode = sys.argv[1]\n"
                    "go = threading.Event()\n"
                    "def listen():\n"
                    "    for line in sys.stdin:\n"
                    "        if line.strip() == 'go': go.set()\n"
                    "threading.Thread(target=listen, daemon=True).start()\n"
                    "class Handler(http.server.BaseHTTPRequestHandler):\n"
                    "    protocol_version = 'HTTP/1.1'\n"
                    "    def log_message(self, *args): pass\n"
                    "    def answer(self, status, body, extra=()):\n"
                    "        self.send_response(status)\n"
                    "        self.send_header('Content-Type', 'application/json')\n"
                    "        for k, v in extra: self.send_header(k, v)\n"
                    "        self.send_header('Content-Length', str(len(body)))\n"
                    "        self.end_headers()\n"
                    "        self.wfile.write(body)\n"
                    "    def do_POST(self):\n"
                    "        self.rfile.read(int(self.headers.get('Content-Length', 0)))\n"
                    "        print('in', flush=True)\n"
                    "        go.wait()\n"
                    "        if mode == 'ok':\n"
                    "            self.answer(200, b'{\"status\":\"success\"}')\n"
                    "        elif mode == 'error body':\n"
                    "            self.answer(200, b'{\"status\":\"error\",\"message\":\"Insufficient "
                    "balance\"}')\n"
                    "        elif mode == 'pace':\n"
                    "            self.answer(429, b'{\"status\":\"error\"}', [('Retry-After', '1')])\n"
                    "        elif mode == 'server error':\n"
                    "            self.answer(500, b'{\"status\":\"error\"}')\n"
                    "        else:\n"
                    "            self.wfile.write(b'HTTP/1.1 200 OK\\r\\nContent-Type: "
                    "application/json\\r\\n'\n"
                    "                             b'Content-Length: 200\\r\\n\\r\\n{\"sta')\n"
                    "            self.wfile.flush()\n"
                    "            self.close_connection = True\n"
                    "            import socket\n"
                    "            self.connection.shutdown(socket.SHUT_RDWR)\n"
                    "class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):\n"
                    "    daemon_threads = True\n"
                    "server = Server(('127.0.0.1', 0), Handler)\n"
                    "print(server.server_address[1], flush=True)\n"
                    "server.serve_forever()\n"),
                mode});
        while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) { }
        if (m_process.canReadLine())
            m_port = m_process.readLine().trimmed().toInt();
        else
            qWarning("the gateway did not start: %s", m_process.readAllStandardError().constData());
    }
    ~AnsweringGateway()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    AnsweringGateway(const AnsweringGateway &) = delete;
    AnsweringGateway &operator=(const AnsweringGateway &) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sms").arg(m_port); }
    void release()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }
    bool listening() const { return m_port > 0; }
    int arrived()
    {
        while (m_process.canReadLine()) {
            if (m_process.readLine().trimmed() == "in")
                ++m_arrived;
        }
        return m_arrived;
    }

private:
    QProcess m_process;
    int m_port = 0;
    int m_arrived = 0;
};

void owingLearnerForAnswers(int number)
{
    StudentRecord learner;
    learner.admissionNo = QStringLiteral("A%1").arg(number, 3, 10, QLatin1Char('0'));
    learner.fullName = QStringLiteral("Learner ") + learner.admissionNo;
    learner.gender = QStringLiteral("Male");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + learner.admissionNo;
    learner.guardianPhone = QStringLiteral("0733%1").arg(number, 6, 10, QLatin1Char('0'));
    QString error;
    QVERIFY2(DatabaseManager::instance().saveStudent(learner, &error), qPrintable(error));
    const int id
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {learner.admissionNo})
              .toInt();
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 900, "
                              "'Term 1', '2026', '2026-01-10', 'Bursar')"),
        {QString(QStringLiteral("INV-") + learner.admissionNo), id});
}

int smsRowsIn(const QStringList &statuses)
{
    int count = 0;
    for (const QString &status : statuses) {
        count += scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = "
                                         "'SMS_BROADCAST' AND status = ?"),
            {status})
                     .toInt();
    }
    return count;
}

QStringList batchCutLines()
{
    QStringList lines;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'GUARDIAN_BATCH_CUT' ORDER BY id"));
    while (q.next())
        lines << q.value(0).toString();
    return lines;
}

} // namespace

class TestAttackBatchAnswers : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cutBatchCountsEachMessageOnce_data();
    void cutBatchCountsEachMessageOnce();
};

void TestAttackBatchAnswers::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestAttackBatchAnswers::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
}

void TestAttackBatchAnswers::cleanup()
{
    for (const GuardianMessages::BatchUnderWay &batch :
        GuardianMessages::BatchesUnderWay::instance().batches())
        GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
    GatewaySend::resumeForTests();
    CommunicationGatewayManager::instance().resetForTests();
    closeSignedInSchool();
}

void TestAttackBatchAnswers::cutBatchCountsEachMessageOnce_data()
{
    QTest::addColumn<QString>("mode");
    // "stop" (pressed twice), or "quit" (the question answered Yes, then the program's end).
    QTest::addColumn<QString>("cut");
    // What the four on their way became, as the line of the cut counts them.
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("mayHaveGone");

    for (const QString &cut : {QStringLiteral("stop"), QStringLiteral("quit")}) {
        QTest::newRow(qPrintable(cut + QStringLiteral(": answered 200"))) << "ok" << cut << 4 << 0 << 0;
        QTest::newRow(qPrintable(cut + QStringLiteral(": 200 whose body refuses")))
            << "error body" << cut << 0 << 4 << 0;
        // Headers of a 200 came and the body did not: the provider may have taken them.
        QTest::newRow(qPrintable(cut + QStringLiteral(": connection dropped in the middle of a 200")))
            << "dropped" << cut << 0 << 0 << 4;
        // Refused for pace, nothing of them went; after the cut they do not go again.
        QTest::newRow(qPrintable(cut + QStringLiteral(": 429 with a wait named")))
            << "pace" << cut << 0 << 0 << 0;
    }
    QTest::newRow("stop: 500") << "server error"
                               << "stop" << 0 << 4 << 0;
}

void TestAttackBatchAnswers::cutBatchCountsEachMessageOnce()
{
    QFETCH(QString, mode);
    QFETCH(QString, cut);
    QFETCH(int, sent);
    QFETCH(int, refused);
    QFETCH(int, mayHaveGone);
    constexpr int total = 10;
    constexpr int inFlight = 4;
    AnsweringGateway gateway(mode);
    QVERIFY(gateway.listening());
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    GatewayNetworkOptions options;
    options.httpTimeoutMs = 30000;
    options.smsRequestsInFlight = inFlight;
    gateways.resetForTests(options);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("custom_http");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = gateway.url();
    QString error;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
    for (int i = 1; i <= total; ++i)
        owingLearnerForAnswers(i);

    FeeNoticesDialog dialog;
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(gateway.arrived(), inFlight, 20000);
    auto &batches = GuardianMessages::BatchesUnderWay::instance();
    QTRY_COMPARE(batches.batches().constFirst().onTheirWay, inFlight);

    if (cut == QLatin1String("stop")) {
        // Stop, and Stop again while the first is being honoured.
        auto *progress = dialog.findChild<QProgressDialog *>(QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        auto *stop = progress->findChild<QPushButton *>();
        QVERIFY(stop);
        stop->click();
        if (stop->isVisible() && stop->isEnabled())
            stop->click();
        QTRY_VERIFY(batches.batches().constFirst().stopping);
        gateway.release();
        // The summary, and where some may have gone the offer to send them again, declined.
        prompts->accept();
        if (mayHaveGone > 0)
            prompts->press(QMessageBox::No);
        QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 30000);
        QTRY_VERIFY(batches.isEmpty());
    } else {
        prompts->press(QMessageBox::Yes);
        QVERIFY(GuardianMessages::askBeforeCuttingBatches(nullptr, QStringLiteral("quit"),
            QStringLiteral("where each was cut is written in the activity log.")));
        QVERIFY2(
            prompts->last().text.contains(QStringLiteral("the 4 messages on their way get their answers")),
            qPrintable(prompts->last().text));
        // As the program ends: the answers come while the sends get their time, then the cut is written.
        gateway.release();
        GatewaySend::finishAtExit(8000);
        GuardianMessages::logBatchesCutByQuitting();
    }
    QCOMPARE(gateway.arrived(), inFlight);

    // One line of the cut, its four counts making the total.
    const QStringList lines = batchCutLines();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch counts
        = QRegularExpression(QStringLiteral("(?:stopped|cut short by quitting the program) at (\\d+) sent, "
                                            "(\\d+) refused, (\\d+) may have gone, of "
                                            "(\\d+); the other (\\d+) were not sent"))
              .match(lines.constFirst());
    QVERIFY2(counts.hasMatch(), qPrintable(lines.constFirst()));
    const int lineSent = counts.captured(1).toInt();
    const int lineRefused = counts.captured(2).toInt();
    const int lineMay = counts.captured(3).toInt();
    const int lineNotSent = counts.captured(5).toInt();
    QCOMPARE(counts.captured(4).toInt(), total);
    QCOMPARE(lineSent + lineRefused + lineMay + lineNotSent, total);
    QCOMPARE(lineSent, sent);
    QCOMPARE(lineRefused, refused);
    QCOMPARE(lineMay, mayHaveGone);
    // The rows say the same as the line.
    QCOMPARE(smsRowsIn({QStringLiteral("SENT")}), lineSent);
    QCOMPARE(smsRowsIn({QStringLiteral("UNCONFIRMED"), QStringLiteral("NOT_SENT_MAY_HAVE_BEEN_DELIVERED")}),
        lineMay);
    QCOMPARE(smsRowsIn({QStringLiteral("FAILED")}), lineRefused + lineNotSent);
}

QTEST_MAIN(TestAttackBatchAnswers)
#include "tst_attackbatchanswers.moc"
