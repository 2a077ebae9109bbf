// Where a batch of fee reminders is cut (a quit, a Stop, a restore, a gateway
// the school changed, its sender switched off), the messages on their way
// get their answers: the question before the cut says how many there are, and
// the activity log's line of the cut counts them as sent or as may have gone,
// never as not sent. Against a gateway in a process of its own on 127.0.0.1,
// which answers each request a while after it came, also while the program's
// end holds the window's thread.
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// An SMS gateway of the school's own in a python3 process: it holds each
// request until the test lets the answers go (release()), then answers it and
// every later one 200 at once, whatever the test's thread does meanwhile (the
// program's end holds it); it says "in" on its output for each request.
class CutGatewayProcess
{
public:
    CutGatewayProcess()
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, threading, http.server, socketserver\n"
                               "go = threading.Event()\n"
                               "def listen():\n"
                               "    for line in sys.stdin:\n"
                               "        if line.strip() == 'go': go.set()\n"
                               "threading.Thread(target=listen, daemon=True).start()\n"
                               "class Handler(http.server.BaseHTTPRequestHandler):\n"
                               "    def log_message(self, *args): pass\n"
                               "    def do_POST(self):\n"
                               "        self.rfile.read(int(self.headers.get('Content-Length', 0)))\n"
                               "        print('in', flush=True)\n"
                               "        go.wait()\n"
                               "        body = b'{\"status\":\"success\"}'\n"
                               "        self.send_response(200)\n"
                               "        self.send_header('Content-Type', 'application/json')\n"
                               "        self.send_header('Content-Length', str(len(body)))\n"
                               "        self.end_headers()\n"
                               "        self.wfile.write(body)\n"
                               "class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):\n"
                               "    daemon_threads = True\n"
                               "server = Server(('127.0.0.1', 0), Handler)\n"
                               "print(server.server_address[1], flush=True)\n"
                               "server.serve_forever()\n")});
        while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) { }
        if (m_process.canReadLine())
            m_port = m_process.readLine().trimmed().toInt();
        else
            qWarning("the gateway did not start: %s", m_process.readAllStandardError().constData());
    }
    ~CutGatewayProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    CutGatewayProcess(const CutGatewayProcess &) = delete;
    CutGatewayProcess &operator=(const CutGatewayProcess &) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sms").arg(m_port); }
    // The held requests are answered, and every later one at once.
    void release()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }
    bool listening() const { return m_port > 0; }
    // Requests that came so far.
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

// A learner who owes fees, whose guardian has a phone and no e-mail: one
// reminder, by SMS.
void owingLearnerWithPhone(int number)
{
    StudentRecord learner;
    learner.admissionNo = QStringLiteral("C%1").arg(number, 3, 10, QLatin1Char('0'));
    learner.fullName = QStringLiteral("Learner ") + learner.admissionNo;
    learner.gender = QStringLiteral("Female");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + learner.admissionNo;
    learner.guardianPhone = QStringLiteral("0722%1").arg(number, 6, 10, QLatin1Char('0'));
    QString error;
    QVERIFY2(DatabaseManager::instance().saveStudent(learner, &error), qPrintable(error));
    const int id
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {learner.admissionNo})
              .toInt();
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1500, "
                              "'Term 1', '2026', '2026-01-10', 'Bursar')"),
        {QString(QStringLiteral("INV-") + learner.admissionNo), id});
}

int smsRows(const QString &status)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = 'SMS_BROADCAST' "
                                   "AND status = ?"),
        {status})
        .toInt();
}

} // namespace

class TestBatchCuts : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void whatIsOnItsWayIsNeverCountedAsNotSent_data();
    void whatIsOnItsWayIsNeverCountedAsNotSent();
};

void TestBatchCuts::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestBatchCuts::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
}

void TestBatchCuts::cleanup()
{
    // A batch cut at the program's end is never told its summary: its line
    // stays, and goes here as a new start would.
    for (const GuardianMessages::BatchUnderWay &batch :
        GuardianMessages::BatchesUnderWay::instance().batches())
        GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
    GatewaySend::resumeForTests();
    CommunicationGatewayManager::instance().resetForTests();
    closeSignedInSchool();
}

void TestBatchCuts::whatIsOnItsWayIsNeverCountedAsNotSent_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("inFlight");
    // Whether the gateway answers once the cut is made (never, else).
    QTest::addColumn<bool>("answered");
    // What the question says of those on their way ("" when none is asked).
    QTest::addColumn<QString>("asked");
    // The activity log's line of the cut ("" when none is written).
    QTest::addColumn<QString>("line");
    // The rows' SENT, UNCONFIRMED (may have gone) and FAILED (not sent): the
    // message whose row the file refused once its sender was switched off
    // has none, and did not go.
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("mayHaveGone");
    QTest::addColumn<int>("notSent");

    const QString several = QStringLiteral("the 4 messages on their way get their answers and the rest");
    const QString one = QStringLiteral("the message on its way gets its answer and the rest");
    QTest::newRow("quit with 4 on their way, answered within the program's end")
        << "quit" << 4 << true << several
        << "Fee Reminders: cut short by quitting the program at 4 sent, 0 refused, 0 may have gone, of 12; "
           "the "
           "other 8 were not sent."
        << 4 << 0 << 8;
    QTest::newRow("quit with 4 on their way, no answer before the program's end")
        << "quit" << 4 << false << several
        << "Fee Reminders: cut short by quitting the program at 0 sent, 0 refused, 4 may have gone, of 12; "
           "the "
           "other 8 were not sent."
        << 0 << 4 << 8;
    QTest::newRow("quit with 1 on its way")
        << "quit" << 1 << true << one
        << "Fee Reminders: cut short by quitting the program at 1 sent, 0 "
           "refused, 0 may have gone, of 12; the other 11 were not sent."
        << 1 << 0 << 11;
    QTest::newRow("quit asked, No: runs to its end, no cut")
        << "quit, No" << 4 << true << several << QString() << 12 << 0 << 0;
    QTest::newRow("Stop with 4 on their way")
        << "stop" << 4 << true << QString()
        << "Fee Reminders: stopped at 4 sent, 0 refused, 0 may have gone, of 12; the other 8 were not sent."
        << 4 << 0 << 8;
    QTest::newRow("own backup restored with 4 on their way")
        << "restore" << 4 << true << QStringLiteral("the 4 messages on their way get their answers")
        << "Fee Reminders: stopped at 4 sent, 0 refused, 0 may have gone, of 12; the other 8 were not sent."
        << 4 << 0 << 8;
    QTest::newRow("a sandbox opened over the school with 4 on their way, then left")
        << "sandbox" << 4 << true << QStringLiteral("the 4 messages on their way get their answers")
        << "Fee Reminders: stopped at 4 sent, 0 refused, 0 may have gone, of 12; the other 8 were not sent."
        << 4 << 0 << 8;
    QTest::newRow("the school's gateway changed with 4 on their way")
        << "gateway changed" << 4 << true << QString()
        << "Fee Reminders: ended short at 4 sent, 0 refused, 0 may have gone, of 12; the other 8 were not "
           "sent."
        << 4 << 0 << 8;
    QTest::newRow("the sender switched off with 4 on their way")
        << "sender switched off" << 4 << true << QString()
        << "Fee Reminders: ended short at 4 sent, 0 refused, 0 may have gone, of 12; the other 8 were not "
           "sent."
        << 4 << 0 << 7;
}

// The quit question said "the message on its way gets its answer" with six
// on the wire, and the log's line of a quit counted them with those never
// sent ("49 sent… the other 45 were not sent" where the gateway took 55).
// The count on their way is kept where every request to a provider is marked
// before it goes and settled after; each batch carries it to its record.
void TestBatchCuts::whatIsOnItsWayIsNeverCountedAsNotSent()
{
    QFETCH(QString, cut);
    QFETCH(int, inFlight);
    QFETCH(bool, answered);
    QFETCH(QString, asked);
    QFETCH(QString, line);
    QFETCH(int, sent);
    QFETCH(int, mayHaveGone);
    QFETCH(int, notSent);
    constexpr int total = 12;
    DatabaseManager &db = DatabaseManager::instance();
    CutGatewayProcess gateway;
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
        owingLearnerWithPhone(i);
    BackupAndPeriodPage page;
    if (cut == QLatin1String("restore") || cut == QLatin1String("sandbox"))
        page.openExternalFile(makeBackup(QStringLiteral("school.orvbackup")));

    FeeNoticesDialog dialog;
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(gateway.arrived(), inFlight, 20000);
    // The batch's record has them on their way as the sending code counts them.
    auto &batches = GuardianMessages::BatchesUnderWay::instance();
    QTRY_COMPARE(batches.batches().constFirst().onTheirWay, inFlight);
    QTRY_VERIFY(batches.batches().constFirst().words().contains(
        QStringLiteral(", %1 on their way, of %2").arg(inFlight).arg(total)));

    const int before = prompts->count();
    const auto cutLines = [] {
        QStringList lines;
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        q.exec(
            QStringLiteral("SELECT details FROM audit_logs WHERE action = 'GUARDIAN_BATCH_CUT' ORDER BY id"));
        while (q.next())
            lines << q.value(0).toString();
        return lines;
    };
    if (cut.startsWith(QLatin1String("quit"))) {
        const bool yes = cut == QLatin1String("quit");
        prompts->press(yes ? QMessageBox::Yes : QMessageBox::No);
        const bool agreed = GuardianMessages::askBeforeCuttingBatches(nullptr, QStringLiteral("quit"),
            QStringLiteral("where each was cut is written in the activity log."));
        QCOMPARE(agreed, yes);
        if (yes) {
            // As the program ends: the answers come while the sends get their time (the
            // program's three seconds, more here for a loaded machine; a short one where no answer
            // comes), then the cut is written.
            if (answered)
                gateway.release();
            GatewaySend::finishAtExit(answered ? 8000 : 300);
            GuardianMessages::logBatchesCutByQuitting();
        }
    } else if (cut == QLatin1String("stop")) {
        auto *progress = dialog.findChild<QProgressDialog *>(QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        progress->findChild<QPushButton *>()->click();
        QTRY_VERIFY(batches.batches().constFirst().words().endsWith(
            QLatin1String("; stopping once those on their way are answered.")));
    } else if (cut == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (cut == QLatin1String("sandbox")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
        // The answers come while the sandbox stands: they are written, and counted, once the
        // school stands again.
        gateway.release();
        QTest::qWait(500);
        QCOMPARE(GatewaySend::running(), 1);
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    } else if (cut == QLatin1String("gateway changed")) {
        // Another sender name: no request goes through a gateway the school no longer has.
        config.smsSenderId = QStringLiteral("LAKEVIEW2");
        QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
    } else if (cut == QLatin1String("sender switched off")) {
        execOrFail(
            QStringLiteral("UPDATE users SET active = 0 WHERE username = ?"), {db.currentUser().username});
    }
    if (!asked.isEmpty()) {
        const PromptRequest question = prompts->requests().at(before);
        QCOMPARE(question.title, QStringLiteral("Messages Still Going Out"));
        QVERIFY2(question.text.contains(asked), qPrintable(question.text));
        // Per batch, with the rest that would not go.
        const QString way = inFlight == 1
            ? QStringLiteral("the one on its way gets its answer")
            : QStringLiteral("the %1 on their way get their answers").arg(inFlight);
        QVERIFY2(
            question.text.contains(QStringLiteral("Fee Reminders: 0 sent, 0 refused, 0 may have gone, of "
                                                  "12; %1, the other %2 are not sent")
                                       .arg(way)
                                       .arg(total - inFlight)),
            qPrintable(question.text));
    }
    if (cut != QLatin1String("quit")) {
        // The batch ends as the page ends it; its summary is accepted.
        gateway.release();
        prompts->accept();
        QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 30000);
        QTRY_VERIFY(batches.isEmpty());
    }

    // The rows say what became of each message, and the line of the cut
    // counts the same: its four counts make the batch's total.
    QCOMPARE(smsRows(QStringLiteral("SENT")), sent);
    QCOMPARE(smsRows(QStringLiteral("UNCONFIRMED")), mayHaveGone);
    QCOMPARE(smsRows(QStringLiteral("FAILED")), notSent);
    const QStringList lines = cutLines();
    QCOMPARE(lines, line.isEmpty() ? QStringList() : QStringList{line});
    if (line.isEmpty())
        return;
    const QRegularExpressionMatch counts = QRegularExpression(
        QStringLiteral("(\\d+) sent, (\\d+) refused, (\\d+) may have gone, of (\\d+); the "
                       "other (\\d+) were not sent"))
                                               .match(line);
    QVERIFY(counts.hasMatch());
    QCOMPARE(counts.captured(1).toInt() + counts.captured(2).toInt() + counts.captured(3).toInt()
            + counts.captured(5).toInt(),
        counts.captured(4).toInt());
}

QTEST_MAIN(TestBatchCuts)
#include "tst_batchcuts.moc"
