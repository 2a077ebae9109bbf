// Batches of messages to guardians (fee reminders, result slips) and the
// sends' threads, against a gateway on 127.0.0.1 that holds its answers
// while the test acts: a restore, a sandbox, a closed dialog, a Stop, a
// provider's 429, more sends than threads, the program's end.
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/gateways/BatchLedger.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/HoldingGateway.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/SlowSmtpPeer.h"
#include "support/TestSupport.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The held gateway with the batches' own answers: a success, a refusal with
// its header lines, or no answer at all.
class BatchGateway : public HoldingGateway
{
public:
    QString url(const QString &path = QStringLiteral("/sms")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Whether a request holding `needle` came in.
    bool received(const QByteArray &needle) const
    {
        for (const QByteArray &received : m_received) {
            if (received.contains(needle))
                return true;
        }
        return false;
    }

    // Closes every request held so far without a word: each went out whole and its answer
    // never comes.
    void dropAll()
    {
        QList<QTcpSocket *> unread;
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            if (!whole(m_received.value(socket))) {
                unread << socket;
                continue;
            }
            socket->abort();
        }
        m_waiting = unread;
    }

    // Answers every whole request held so far: 400 to one holding any of `refused`, 200 to the rest.
    void answerRefusing(const QList<QByteArray> &refused)
    {
        QList<QTcpSocket *> unread;
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            const QByteArray received = m_received.value(socket);
            if (!whole(received)) {
                unread << socket;
                continue;
            }
            const bool no = std::any_of(refused.cbegin(), refused.cend(),
                [&received](const QByteArray &needle) { return received.contains(needle); });
            const QByteArray body = no ? R"({"error":"invalid number"})" : R"({"status":"success"})";
            socket->write(QByteArray(no ? "HTTP/1.1 400 Bad Request" : "HTTP/1.1 200 OK")
                + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
        m_waiting = unread;
    }

    // Requests read whole so far (their body is there).
    int requests() const
    {
        int count = 0;
        for (const QByteArray &received : m_received)
            count += whole(received) ? 1 : 0;
        return count;
    }

    // Answers every request held so far: 200, or a refusal such as "429
    // Too Many Requests" with its further header lines.
    // `kept`: so many of the first requests held are left waiting.
    void answerAll(
        const QByteArray &status = "200 OK", const QByteArray &headers = QByteArray(), int kept = 0)
    {
        const QByteArray body
            = status.startsWith("200") ? R"({"status":"success"})" : R"({"error":"slow down"})";
        QList<QTcpSocket *> unread;
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            // A request still coming in is answered once it is whole.
            if (!whole(m_received.value(socket)) || kept-- > 0) {
                unread << socket;
                continue;
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
        m_waiting = unread;
    }
};

// Points the program's gateways at `gateway`: SMS (and WhatsApp) by
// MSpace, e-mail by its JSON interface, each waiting up to a minute. One SMS
// request at a time, so that these cases hold each message while they act
// (several in flight are the case of remindersGoOutSideBySide).
void pointGatewaysAt(const QString &smsUrl, const QString &mailUrl)
{
    GatewayConfig config;
    config.emailProvider = QStringLiteral("mspace");
    config.emailDeliveryMode = QStringLiteral("json_api");
    config.emailApiUrl = mailUrl;
    config.emailApiKey = QStringLiteral("mail-key");
    config.senderEmail = QStringLiteral("office@lakeview.test");
    pointSmsGatewayAt(smsUrl, config);
}

void pointGatewaysAt(const BatchGateway &gateway)
{
    pointGatewaysAt(gateway.url(), gateway.url(QStringLiteral("/mail")));
}

// The desk that sends beside the test's own: this test program again, in a process of its own,
// over the same school file and gateway (TestBatchSends::secondDesk).
constexpr char kDeskSchool[] = "ORVANTA_TEST_DESK_SCHOOL";
constexpr char kDeskRoad[] = "ORVANTA_TEST_DESK_ROAD";
constexpr char kDeskGateway[] = "ORVANTA_TEST_DESK_GATEWAY";
// The first desk's data and home folders: the other desk is a process of the same workstation and
// user, so it reads the gateway credentials the first sealed with the workstation's key.
constexpr char kDeskData[] = "ORVANTA_TEST_DESK_DATA";
constexpr char kDeskHome[] = "ORVANTA_TEST_DESK_HOME";

// A Grade 7 learner who owes fees and has a Term 1 mark, whose guardian has
// a phone and an e-mail address.
void owingLearnerWithMarks(const QString &admission, int score)
{
    StudentRecord learner;
    learner.admissionNo = admission;
    learner.fullName = QStringLiteral("Learner ") + admission;
    learner.gender = QStringLiteral("Female");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + admission;
    learner.guardianPhone = QStringLiteral("07110001") + admission.right(2);
    learner.guardianEmail = admission.toLower() + QStringLiteral("@home.test");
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

// A learner who owes fees, whose guardian has a phone and no e-mail.
void owingLearnerByPhone(int number)
{
    StudentRecord learner;
    learner.admissionNo = QStringLiteral("P%1").arg(number, 3, 10, QLatin1Char('0'));
    learner.fullName = QStringLiteral("Learner ") + learner.admissionNo;
    learner.gender = QStringLiteral("Male");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + learner.admissionNo;
    learner.guardianPhone = QStringLiteral("0711%1").arg(number, 6, 10, QLatin1Char('0'));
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

// The count of SMS notices with `status`.
int smsNotices(const QString &status)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = 'SMS_BROADCAST' "
                                   "AND status = ?"),
        {status})
        .toInt();
}

// Starts one batch of `road` for Term 1 as its page does (Grade 7's slips, or every owing
// learner's reminder); the fee dialog stands in `feeDialog` until its summary is told. False for
// a road this test does not know how to start.
bool startBatchOf(const QString &road, std::unique_ptr<FeeNoticesDialog> &feeDialog)
{
    if (road == QLatin1String("Result Slips")) {
        ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
        if (dialog.tickedSlips().isEmpty())
            return false;
        dialog.sendTicked(nullptr, {});
        return true;
    }
    if (road == QLatin1String("Fee Reminders")) {
        feeDialog = std::make_unique<FeeNoticesDialog>();
        feeDialog->sendFeeReminders();
        return true;
    }
    return false;
}

// `total` learners a batch of `road` reaches, and their guardians' numbers as a request carries them.
QList<QByteArray> learnersOf(const QString &road, int total)
{
    QList<QByteArray> numbers;
    for (int i = 1; i <= total; ++i) {
        if (road == QLatin1String("Result Slips")) {
            owingLearnerWithMarks(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), 90 - i);
            numbers << QByteArray("71100010") + QByteArray::number(i);
        } else {
            owingLearnerByPhone(i);
            numbers << QByteArray("711") + QByteArray::number(i).rightJustified(6, '0');
        }
    }
    return numbers;
}

// The learner a road's message to the guardian of `number` (as learnersOf gives it) is about.
QString learnerOf(const QString &road, int number)
{
    return road == QLatin1String("Result Slips") ? QStringLiteral("A%1").arg(number, 2, 10, QLatin1Char('0'))
                                                 : QStringLiteral("P%1").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace

class TestBatchSends : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data();
    void aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool();
    void sendsShareABoundedSetOfThreads_data();
    void sendsShareABoundedSetOfThreads();
    void aBatchCutShortAtTheEndHoldsWhatMayHaveGone_data();
    void aBatchCutShortAtTheEndHoldsWhatMayHaveGone();
    void outcomeWaitsForOtherActionsSteps_data();
    void outcomeWaitsForOtherActionsSteps();
    void everyRoadMarksItsMessageBeforeItsRequest_data();
    void everyRoadMarksItsMessageBeforeItsRequest();
    void anOutcomeReachesItsSchoolByItsIdentity_data();
    void anOutcomeReachesItsSchoolByItsIdentity();
    void remindersGoOutSideBySide_data();
    void remindersGoOutSideBySide();
    void sendingAgainAfterAStopReachesOnlyThoseNotSent_data();
    void sendingAgainAfterAStopReachesOnlyThoseNotSent();
    void anotherClassEndingWholeKeepsTheStoppedClassLedger();
    void theRecordOfAStoppedBatchIsTheSchoolsOwn_data();
    void theRecordOfAStoppedBatchIsTheSchoolsOwn();
    void twoDesksSendingOneRoadReachEachGuardianOnce_data();
    void twoDesksSendingOneRoadReachEachGuardianOnce();
    void secondDesk();
    void aClaimLeftInTheSchoolFileIsHeldOrFreed_data();
    void aClaimLeftInTheSchoolFileIsHeldOrFreed();
    void aBatchThatRanToItsEndClosesItsRowsWhateverWasRefused_data();
    void aBatchThatRanToItsEndClosesItsRowsWhateverWasRefused();
    void aKilledDeskHoldsOnlyWhatItRequested_data();
    void aKilledDeskHoldsOnlyWhatItRequested();
};

void TestBatchSends::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestBatchSends::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
}

void TestBatchSends::cleanup()
{
    // A batch cut at the program's end is never told its summary, so its
    // line stays; the process goes on to the next case as a new start would.
    for (const GuardianMessages::BatchUnderWay &batch :
        GuardianMessages::BatchesUnderWay::instance().batches())
        GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
    closeSignedInSchool();
}

void TestBatchSends::aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("meanwhile");
    for (const char *batch : {"fee reminders", "result slips"}) {
        for (const char *meanwhile : {"nothing", "restore", "restore of another school's backup",
                 "sandbox open", "sandbox open then left", "dialog closed",
                 "dialog closed, another user signed in", "dialog closed, the main window standing", "stop",
                 "stop pressed twice", "another user signed in"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(batch), QLatin1String(meanwhile))))
                << QString::fromLatin1(batch) << QString::fromLatin1(meanwhile);
    }
    QTest::newRow("fee reminders, broadcast again from another dialog") << "fee reminders"
                                                                        << "broadcast again";
    QTest::newRow("result slips, provider asks to wait") << "result slips"
                                                         << "429";
}

// A batch to guardians (fee reminders, result slips) goes out off the
// window's thread: the press returns while the gateway holds its answer,
// the window's thread is never inside a nested loop meanwhile, and what
// the batch records lands only in the school it began on. A restore or a
// sandbox opened meanwhile stops the rest, and nothing of it is written
// into the school that stands after; a closed dialog still has its outcome
// told (status line, activity log); Stop stops before the next message; a
// provider's 429 stops the rest and says when to try again.
void TestBatchSends::aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool()
{
    QFETCH(QString, batch);
    QFETCH(QString, meanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount sender = db.currentUser();
    const bool slips = batch == QLatin1String("result slips");
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    for (const auto &[admission, score] : {std::pair{"A01", 80}, {"A02", 70}, {"A03", 60}})
        owingLearnerWithMarks(QString::fromLatin1(admission), score);
    // Another school's backup brings an identity of its own.
    const QString identity = db.schoolIdentity();
    QVERIFY(!identity.isEmpty());
    const bool foreign = meanwhile == QLatin1String("restore of another school's backup");
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), QStringLiteral("another-school")));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), identity));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    const quint64 generation = db.openGeneration();

    // The depth of the window thread's event loops while the batch runs,
    // outside a replacement (which runs loops of its own).
    const int baseline = QThread::currentThread()->loopLevel();
    int deepest = baseline;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&deepest] {
        if (GatewaySend::running() > 0 && !SchoolReplacement::inProgress())
            deepest = qMax(deepest, QThread::currentThread()->loopLevel());
    });
    probe.start(1);

    // The program's window, where a summary whose dialog was closed is told.
    QMainWindow standing;
    if (meanwhile.endsWith(QLatin1String("standing")))
        standing.show();
    auto feeDialog = std::make_unique<FeeNoticesDialog>();
    auto slipsOwner = std::make_unique<QWidget>();
    std::optional<ResultSlipDispatch> slipOutcome;
    QElapsedTimer held;
    held.start();
    if (slips) {
        ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
        QCOMPARE(dialog.tickedSlips().size(), 3);
        dialog.sendTicked(
            slipsOwner.get(), [&slipOutcome](const ResultSlipDispatch &told) { slipOutcome = told; });
    } else {
        feeDialog->sendFeeReminders();
    }
    // The press returned while the gateway still holds the first message.
    QVERIFY2(held.elapsed() < 2000, qPrintable(QString::number(held.elapsed())));
    QTRY_COMPARE(gateway.requests(), 1);
    QCOMPARE(GatewaySend::running(), 1);
    // What a kill now would leave: the message out is already held as
    // "may have been delivered", so no later start sends it again.
    if (!slips) {
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT group_concat(status) FROM parent_notices WHERE notice_type = "
                                    "'SMS_BROADCAST'"))
                .toString(),
            QStringLiteral("UNCONFIRMED"));
    }

    const bool restore = meanwhile.startsWith(QLatin1String("restore"));
    if (restore || meanwhile.startsWith(QLatin1String("sandbox open"))) {
        // Asked first, naming the batch and what becomes of the rest.
        const int before = prompts->count();
        prompts->press(QMessageBox::Yes);
        if (restore)
            prompts->press(QMessageBox::Yes);
        prompts->accept();
        click(page, restore ? "restoreButton" : "openSandboxButton");
        const PromptRequest asked = prompts->requests().at(before);
        QCOMPARE(asked.title, QStringLiteral("Messages Still Going Out"));
        QCOMPARE(Prompt::defaultAnswer(asked), QMessageBox::No);
        QVERIFY2(asked.text.contains(slips ? QStringLiteral("Result Slips") : QStringLiteral("Fee Reminders"))
                && asked.text.contains(QStringLiteral("the rest are not sent")),
            qPrintable(asked.text));
    }
    if (restore) {
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (meanwhile.startsWith(QLatin1String("sandbox open"))) {
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
        // Back in the school the batch began on: not the same opening of it,
        // so the batch sends no more, but what became of the message out
        // is written there, by the school's identity. While the sandbox
        // stands the outcome waits, and nothing reaches the sandbox.
        if (!meanwhile.endsWith(QLatin1String("then left"))) {
            gateway.answerAll();
            QTest::qWait(300);
            QCOMPARE(GatewaySend::running(), 1);
            QCOMPARE(
                scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status <> 'UNCONFIRMED'"))
                    .toInt(),
                0);
        }
        {
            QString error;
            QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
            QVERIFY(!db.isSandboxActive());
        }
    } else if (meanwhile.startsWith(QLatin1String("dialog closed"))) {
        feeDialog.reset();
        slipsOwner.reset();
        if (meanwhile.endsWith(QLatin1String("signed in")))
            signInAs(QStringLiteral("Teacher"), QStringLiteral("Tom Otieno"), 9, QStringLiteral("tom"));
    } else if (meanwhile == QLatin1String("broadcast again")) {
        // Another dialog's press is refused while the first broadcast runs,
        // and sends nothing.
        prompts->accept();
        FeeNoticesDialog another;
        another.sendFeeReminders();
        QCOMPARE(prompts->last().title, QStringLiteral("Broadcast Already Running"));
        QTest::qWait(50);
        QCOMPARE(gateway.requests(), 1);
    } else if (meanwhile == QLatin1String("another user signed in")) {
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Tom Otieno"), 9, QStringLiteral("tom"));
    } else if (meanwhile.startsWith(QLatin1String("stop"))) {
        QWidget *owner = slips ? slipsOwner.get() : static_cast<QWidget *>(feeDialog.get());
        auto *progress = owner->findChild<QProgressDialog *>(
            slips ? QStringLiteral("resultSlipProgress") : QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        QVERIFY(!progress->isModal());
        progress->findChild<QPushButton *>()->click();
        // A second press (Escape, the button being off) changes nothing.
        if (meanwhile.endsWith(QLatin1String("twice")))
            QTest::keyClick(progress, Qt::Key_Escape);
    }
    // The replacement (or the close, or the stop) is done while the batch
    // still waits.
    QCOMPARE(GatewaySend::running(), 1);
    const int summaries = prompts->count();
    if (!meanwhile.startsWith(QLatin1String("dialog closed"))
        || meanwhile.endsWith(QLatin1String("standing")))
        prompts->accept();
    if (meanwhile == QLatin1String("429")) {
        gateway.answerAll();
        QTRY_COMPARE(gateway.requests(), 2);
        gateway.answerAll("429 Too Many Requests", "Retry-After: 120\r\n");
    }
    // Every later message is answered as it comes.
    QElapsedTimer answering;
    answering.start();
    while (GatewaySend::running() > 0 && answering.elapsed() < 30000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
    probe.stop();
    QCOMPARE(deepest, baseline);
    if (meanwhile.endsWith(QLatin1String("another user signed in"))) {
        // The summary and its offer are the sender's: while the Teacher is
        // signed in they wait (nothing told, nothing in the teacher's
        // status line), and come once the sender is back.
        QTest::qWait(600);
        QCOMPARE(prompts->count(), summaries);
        QCOMPARE(scalarOf(QStringLiteral(
                              "SELECT COUNT(*) FROM audit_logs WHERE action = 'GUARDIAN_BATCH_OUTCOME'"))
                     .toInt(),
            0);
        QCOMPARE(GuardianMessages::BatchesUnderWay::instance().batches().size(), 1);
        signInAs(sender.role, sender.fullName, sender.id, sender.username);
        QTRY_VERIFY(GuardianMessages::BatchesUnderWay::instance().batches().isEmpty());
    }

    // Reopened: the batch went no further. Its own school stands again
    // (its own backup, the sandbox left) and holds what became of the
    // message out; another school's backup holds nothing of it.
    const bool reopened
        = meanwhile.startsWith(QLatin1String("restore")) || meanwhile.startsWith(QLatin1String("sandbox"));
    const bool replaced = foreign;
    const bool stopped = meanwhile.startsWith(QLatin1String("stop"));
    // Fee reminders: an SMS each (a personal text), then an e-mail each.
    const int expectedRequests = reopened || stopped ? 1
        : meanwhile == QLatin1String("429")          ? 2
        : slips                                      ? 3
                                                     : 6;
    QCOMPARE(gateway.requests(), expectedRequests);

    const QString type = slips ? QStringLiteral("EXAM_RESULT_SLIP") : QStringLiteral("FEE_REMINDER");
    const QString statuses
        = scalarOf(QStringLiteral("SELECT group_concat(status, ',') FROM (SELECT status FROM parent_notices "
                                  "WHERE notice_type = ? ORDER BY id)"),
            {type})
              .toString();
    const int outcomeEntries
        = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'GUARDIAN_BATCH_OUTCOME'"))
              .toInt();
    const QString summaryTitle = slips ? QStringLiteral("Result Slip Dispatch Summary")
                                       : QStringLiteral("Broadcast Notices Processed");
    if (replaced) {
        // Another school stands: nothing of the batch was written into it.
        QVERIFY(db.openGeneration() != generation);
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), 0);
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'COMM_%'")).toInt(),
            0);
        QCOMPARE(outcomeEntries, 0);
        QCOMPARE(prompts->last().title, summaryTitle);
        QVERIFY2(prompts->last().text.contains(QLatin1String("closed or replaced")),
            qPrintable(prompts->last().text));
        return;
    }
    if (reopened) {
        QVERIFY(db.openGeneration() != generation);
        QCOMPARE(db.schoolIdentity(), identity);
        // The first message's row says it was sent; none is left unknown.
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT status FROM parent_notices WHERE notice_type = 'SMS_BROADCAST' "
                                    "ORDER BY id LIMIT 1"))
                .toString(),
            QStringLiteral("SENT"));
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'UNCONFIRMED'"))
                     .toInt(),
            0);
        return;
    }
    QCOMPARE(db.openGeneration(), generation);
    if (meanwhile.endsWith(QLatin1String("another user signed in"))) {
        // What the batch wrote names the user who started it, not the one
        // signed in when its answers came.
        QVERIFY(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'COMM_%'")).toInt()
            > 0);
        QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(DISTINCT actor) FROM audit_logs WHERE action "
                                         "LIKE 'COMM_%' AND actor LIKE '%tom%'"))
                     .toString(),
            QString());
    }
    if (meanwhile.endsWith(QLatin1String("standing"))) {
        // Told whole on the window that stands, not one cut status line,
        // and kept in the log as well.
        QCOMPARE(prompts->count(), summaries + 1);
        QCOMPARE(prompts->last().title, summaryTitle);
        QCOMPARE(prompts->last().parent, static_cast<QWidget *>(&standing));
        QVERIFY2(prompts->last().text.startsWith(slips ? QLatin1String("Result Slips Sent: 3\n")
                                                       : QLatin1String("Processed 3 fee reminder notices.")),
            qPrintable(prompts->last().text));
        QCOMPARE(outcomeEntries, 1);
    } else if (meanwhile.startsWith(QLatin1String("dialog closed"))) {
        // No box on a widget that is gone, and none to a user who did not
        // send: the status line and the log keep it.
        QCOMPARE(prompts->count(), summaries);
        QCOMPARE(outcomeEntries, 1);
        QVERIFY(
            scalarOf(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'GUARDIAN_BATCH_OUTCOME'"))
                .toString()
                .startsWith(summaryTitle));
        // Logged in the name of the sender, whoever signed in since.
        const QString actor
            = scalarOf(QStringLiteral("SELECT actor FROM audit_logs WHERE action = 'GUARDIAN_BATCH_OUTCOME'"))
                  .toString();
        QCOMPARE(actor,
            scalarOf(
                QStringLiteral("SELECT actor FROM audit_logs WHERE action LIKE 'COMM_%' ORDER BY id LIMIT 1"))
                .toString());
        QVERIFY2(!actor.contains(QLatin1String("tom")) && !actor.contains(QLatin1String("Tom")),
            qPrintable(actor));
    } else {
        QCOMPARE(outcomeEntries, 0);
        QCOMPARE(prompts->last().title, summaryTitle);
    }
    const QString said = prompts->last().text;
    if (slips) {
        const QString expected = stopped        ? QStringLiteral("SENT")
            : meanwhile == QLatin1String("429") ? QStringLiteral("SENT")
                                                : QStringLiteral("SENT,SENT,SENT");
        QCOMPARE(statuses, expected);
        if (stopped)
            QVERIFY2(said.contains(QLatin1String("\nStopped before 2 slip(s) were sent.")), qPrintable(said));
        if (meanwhile == QLatin1String("429")) {
            QVERIFY2(said.contains(QLatin1String("HTTP 429")), qPrintable(said));
            QVERIFY2(said.contains(QLatin1String("1 slip(s) went; the other 2 were not sent and can be sent "
                                                 "again in 2 minutes.")),
                qPrintable(said));
            QVERIFY(slipOutcome.has_value());
            QCOMPARE(slipOutcome->sent, 1);
            QCOMPARE(slipOutcome->failed, 0);
            QCOMPARE(slipOutcome->notSent.size(), 2);
            // The slips that did not go stay ticked and sendable, and are not
            // held as "may have been delivered".
            ResultSlipsDialog again(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
            QCOMPARE(again.tickedSlips().size(), 3);
            const int before = gateway.requests();
            prompts->accept();
            std::optional<ResultSlipDispatch> retried;
            again.sendTicked(nullptr, [&retried](const ResultSlipDispatch &told) { retried = told; });
            answering.restart();
            while (!retried && answering.elapsed() < 30000) {
                gateway.answerAll();
                QTest::qWait(5);
            }
            QVERIFY(retried.has_value());
            // The slip taken before is left out: only the two not sent go.
            QCOMPARE(gateway.requests() - before, 2);
            QCOMPARE(retried->leftOut, 1);
            QCOMPARE(retried->mayHaveBeenDelivered, 0);
        }
    } else {
        // Stopped while the first SMS waited: only that one went.
        QCOMPARE(
            statuses, stopped ? QStringLiteral("PARTIAL,FAILED,FAILED") : QStringLiteral("SENT,SENT,SENT"));
        if (!meanwhile.startsWith(QLatin1String("dialog closed")))
            QVERIFY2(said.startsWith(QLatin1String("Processed 3 fee reminder notices.")), qPrintable(said));
    }
}

void TestBatchSends::sendsShareABoundedSetOfThreads_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("batches");
    QTest::newRow("more sends than threads") << false << false;
    QTest::newRow("program ends with sends on the wire") << true << false;
    QTest::newRow("a single message behind batches on every thread") << false << true;
}

// More sends than the bound wait their turn instead of a thread each, and
// every one completes. At the program's end the sends on the wire get a
// short while, then their waits are cut short and their threads joined:
// only what became of the messages cut short reaches the school after,
// nothing new goes out, and no thread is left.
void TestBatchSends::sendsShareABoundedSetOfThreads()
{
    QFETCH(bool, quit);
    QFETCH(bool, batches);
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] {
        GatewaySend::resumeForTests();
        CommunicationGatewayManager::instance().resetForTests();
    });
    pointGatewaysAt(gateway);
    const int bound = GatewaySend::maxThreads();
    const int sends = bound * 2 + 1;
    int most = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&most] { most = qMax(most, GatewaySend::threads()); });
    probe.start(1);
    std::atomic_int accepted{0};
    int told = 0;
    int notBegun = 0;
    for (int i = 0; i < sends; ++i) {
        GatewaySend::start(
            nullptr,
            [i, &accepted](CommunicationGatewayManager &gateways) {
                SendOutcome outcome;
                outcome.sendSms(gateways, QStringLiteral("07110002%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("Notice %1").arg(i));
                if (outcome.accepted)
                    ++accepted;
            },
            [&told](bool) { ++told; }, nullptr, batches, [&notBegun] { ++notBegun; });
    }
    if (batches) {
        // Batches take every thread but one; a single message (a sickbay
        // SMS) goes at once all the same, not after a batch ends.
        GatewaySend::start(
            nullptr,
            [&accepted](CommunicationGatewayManager &gateways) {
                SendOutcome outcome;
                outcome.sendSms(gateways, QStringLiteral("0711999999"), QStringLiteral("Sickbay visit"));
                if (outcome.accepted)
                    ++accepted;
            },
            [&told](bool) { ++told; });
        QTRY_COMPARE(gateway.requests(), bound);
        QVERIFY(gateway.received("Sickbay"));
        QTest::qWait(50);
        QCOMPARE(gateway.requests(), bound);
        gateway.answerAll();
        QTRY_COMPARE(gateway.requests(), bound * 2 - 1);
        QTRY_COMPARE(GatewaySend::threads(), bound - 1);
        QElapsedTimer answering;
        answering.start();
        while (GatewaySend::running() > 0 && answering.elapsed() < 30000) {
            gateway.answerAll();
            QTest::qWait(5);
        }
        QCOMPARE(GatewaySend::running(), 0);
        QCOMPARE(told, sends + 1);
        QCOMPARE(accepted.load(), sends + 1);
        return;
    }
    QCOMPARE(GatewaySend::running(), sends);
    // As many on the wire as there are threads; the rest wait their turn.
    QTRY_COMPARE(gateway.requests(), bound);
    QTest::qWait(50);
    QCOMPARE(gateway.requests(), bound);
    QVERIFY(GatewaySend::threads() <= bound);

    if (quit) {
        QElapsedTimer ending;
        ending.start();
        GatewaySend::finishAtExit(200);
        // Bounded by the short wait, not by the gateways' minute.
        QVERIFY2(ending.elapsed() < 10000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(GatewaySend::threads(), 0);
        QCOMPARE(GatewaySend::running(), 0);
        // Nothing after the end: a new send does not go, no hop runs.
        std::atomic_bool late{false};
        GatewaySend::start(nullptr, [&late](CommunicationGatewayManager &) { late = true; }, {});
        QCOMPARE(GatewaySend::running(), 0);
        QTest::qWait(50);
        QVERIFY(!late);
        QCOMPARE(told, 0);
        // Those dropped before they began are told so (their record says
        // "not sent"); those on the wire are not.
        QCOMPARE(notBegun, sends - bound);
        QCOMPARE(accepted.load(), 0);
        QCOMPARE(gateway.requests(), bound);
        // Those cut short on the wire are kept as may have been delivered,
        // so no later send repeats them; nothing else was written.
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), bound);
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'UNCONFIRMED'"))
                     .toInt(),
            bound);
        return;
    }
    QElapsedTimer answering;
    answering.start();
    while (GatewaySend::running() > 0 && answering.elapsed() < 30000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
    QCOMPARE(told, sends);
    QCOMPARE(accepted.load(), sends);
    QCOMPARE(gateway.requests(), sends);
    QVERIFY2(most <= bound, qPrintable(QString::number(most)));
    QTRY_COMPARE(GatewaySend::threads(), 0);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(), sends);
}

void TestBatchSends::aBatchCutShortAtTheEndHoldsWhatMayHaveGone_data()
{
    QTest::addColumn<bool>("mail");
    QTest::newRow("SMS on the wire") << false;
    QTest::newRow("e-mail, server silent after the message") << true;
}

// The program ends while a fee reminder's request is out whole and its
// answer has not come (the gateway holds it; a mail server keeps silent
// after the message's data). The end is not held for the server's
// minutes, and the message is kept as one that may have been delivered:
// after a restart the next broadcast holds it rather than send it twice.
void TestBatchSends::aBatchCutShortAtTheEndHoldsWhatMayHaveGone()
{
    QFETCH(bool, mail);
    DatabaseManager &db = DatabaseManager::instance();
    BatchGateway gateway;
    SlowSmtpPeer mailServer({0, 600000, false});
    const auto defaults = qScopeGuard([] {
        GatewaySend::resumeForTests();
        CommunicationGatewayManager::instance().resetForTests();
    });
    pointGatewaysAt(gateway);
    if (mail) {
        GatewayConfig config = CommunicationGatewayManager::instance().config();
        config.emailDeliveryMode = QStringLiteral("smtp");
        config.smtpHost = QStringLiteral("127.0.0.1");
        config.smtpPort = mailServer.port();
        config.smtpSsl = false;
        config.smtpUsername = QStringLiteral("office");
        config.smtpPassword = QStringLiteral("secret");
        QString error;
        QVERIFY2(CommunicationGatewayManager::instance().setConfig(config, &error), qPrintable(error));
    }
    owingLearnerWithMarks(QStringLiteral("A01"), 80);
    auto dialog = std::make_unique<FeeNoticesDialog>();
    dialog->sendFeeReminders();
    QTRY_COMPARE(gateway.requests(), 1);
    if (mail) {
        gateway.answerAll();
        QTRY_COMPARE(mailServer.sessions(), 1);
        // The message's data is out; the server never answers it.
        QTest::qWait(500);
    }
    QElapsedTimer ending;
    ending.start();
    GatewaySend::finishAtExit(200);
    QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(GatewaySend::threads(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = ? AND status = "
                                     "'UNCONFIRMED'"),
                 {mail ? QStringLiteral("EMAIL_NOTIFICATION") : QStringLiteral("SMS_BROADCAST")})
                 .toInt(),
        1);
    if (mail)
        return;

    // A restart, and the bursar broadcasts again: the SMS is held.
    GatewaySend::resumeForTests();
    dialog.reset();
    const QString school = db.dbPath();
    db.close();
    QVERIFY(db.initialize(school));
    signInAs(QStringLiteral("Principal"));
    pointGatewaysAt(gateway);
    const int before = gateway.requests();
    // The summary, then the offer to send the held one again: declined.
    prompts->accept().press(QMessageBox::No);
    FeeNoticesDialog again;
    again.sendFeeReminders();
    QElapsedTimer answering;
    answering.start();
    while (GatewaySend::running() > 0 && answering.elapsed() < 30000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
    // Only the e-mail went; the SMS was held and offered, not sent.
    QCOMPARE(gateway.requests() - before, 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = "
                                     "'SMS_BROADCAST' AND status = 'NOT_SENT_MAY_HAVE_BEEN_DELIVERED'"))
                 .toInt(),
        1);
}

void TestBatchSends::outcomeWaitsForOtherActionsSteps_data()
{
    QTest::addColumn<bool>("steps");
    QTest::addColumn<bool>("replacement");
    QTest::newRow("nothing under way") << false << false;
    QTest::newRow("an action's steps") << true << false;
    QTest::newRow("a replacement that ends inside an action's steps") << true << true;
}

// A send's outcome is told only once no other action's steps run: a busy
// notice or a transaction's progress lets queued calls through, and an
// outcome written there would land in that action's open transaction. A
// replacement that settles while such steps run still leaves the outcome
// to wait for them.
void TestBatchSends::outcomeWaitsForOtherActionsSteps()
{
    QFETCH(bool, steps);
    QFETCH(bool, replacement);
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    bool told = false;
    bool toldInsideSteps = false;
    GatewaySend::start(
        nullptr,
        [](CommunicationGatewayManager &gateways) {
            SendOutcome outcome;
            outcome.sendSms(gateways, QStringLiteral("0711000301"), QStringLiteral("Notice"));
        },
        [&](bool) {
            told = true;
            toldInsideSteps = ActionSteps::underWay();
        });
    QTRY_COMPARE(gateway.requests(), 1);
    std::optional<SchoolReplacement> replacing;
    if (replacement)
        replacing.emplace(SchoolReplacement::Kind::Restore);
    std::optional<ActionSteps::Scope> action;
    if (steps && !replacement)
        action.emplace();
    gateway.answerAll();
    // Without other steps the send's thread ends and its queued hand-back
    // has its turn; inside them, or while a replacement runs, the send's own
    // writes of what became of the message wait for them too, and its
    // thread with them.
    if (!steps)
        QTRY_COMPARE(GatewaySend::threads(), 0);
    QTest::qWait(100);
    QCOMPARE(told, !steps);
    if (replacement) {
        action.emplace();
        replacing.reset();
        QTest::qWait(50);
        QVERIFY(!told);
    }
    action.reset();
    QTRY_VERIFY(told);
    QVERIFY(!toldInsideSteps);
    QCOMPARE(GatewaySend::running(), 0);
}

void TestBatchSends::everyRoadMarksItsMessageBeforeItsRequest_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("logRefuses");
    for (const char *road : {"SMS by MSpace", "SMS by Africa's Talking", "SMS by Twilio", "WhatsApp",
             "e-mail by interface", "e-mail by SMTP"}) {
        QTest::newRow(road) << QString::fromLatin1(road) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, notice log refuses the row").arg(QLatin1String(road))))
            << QString::fromLatin1(road) << true;
    }
}

// Every road to a provider writes its message's row "may have been
// delivered" before the request goes, and settles that very row after it
// (no second row): a program killed while the request waits leaves a row
// that holds the message from a second send. A message whose row the log
// refuses does not go at all, and the send says why.
void TestBatchSends::everyRoadMarksItsMessageBeforeItsRequest()
{
    QFETCH(QString, road);
    QFETCH(bool, logRefuses);
    BatchGateway gateway;
    SlowSmtpPeer mailServer({0, 1500, false});
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    GatewayNetworkOptions options;
    options.httpTimeoutMs = 60000;
    options.twilioAccountsUrl = gateway.url(QStringLiteral("/twilio"));
    gateways.resetForTests(options);
    GatewayConfig config;
    config.smsProvider = road.contains(QLatin1String("Africa")) ? QStringLiteral("africastalking")
        : road.contains(QLatin1String("Twilio"))                ? QStringLiteral("twilio")
                                                                : QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = gateway.url();
    config.whatsappProvider = QStringLiteral("mspace");
    config.whatsappApiKey = QStringLiteral("w");
    config.whatsappUsername = QStringLiteral("u");
    config.whatsappEndpoint = gateway.url(QStringLiteral("/whatsapp"));
    config.emailProvider = QStringLiteral("mspace");
    config.emailApiKey = QStringLiteral("mail-key");
    config.senderEmail = QStringLiteral("office@lakeview.test");
    if (road == QLatin1String("e-mail by SMTP")) {
        config.emailDeliveryMode = QStringLiteral("smtp");
        config.smtpHost = QStringLiteral("127.0.0.1");
        config.smtpPort = mailServer.port();
        config.smtpSsl = false;
        config.smtpUsername = QStringLiteral("office");
        config.smtpPassword = QStringLiteral("secret");
    } else {
        config.emailDeliveryMode = QStringLiteral("json_api");
        config.emailApiUrl = gateway.url(QStringLiteral("/mail"));
    }
    QString error;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
    if (logRefuses) {
        execOrFail(QStringLiteral("CREATE TRIGGER refuse_notices BEFORE INSERT ON parent_notices BEGIN "
                                  "SELECT RAISE(ABORT, 'the disk is full'); END"));
    }

    const bool mail = road.startsWith(QLatin1String("e-mail"));
    const QString contact = mail ? QStringLiteral("guardian@home.test") : QStringLiteral("0711000401");
    auto told = std::make_shared<QString>();
    // What the road told a batch's record: on their way, and sent.
    auto onTheirWay = std::make_shared<std::atomic_int>(0);
    auto sentTold = std::make_shared<std::atomic_int>(0);
    bool done = false;
    GatewaySend::start(
        nullptr,
        [road, contact, told, onTheirWay, sentTold](CommunicationGatewayManager &copy) {
            copy.setTallyTold([onTheirWay, sentTold](const CommunicationGatewayManager::SentTally &tally) {
                *onTheirWay = tally.onTheirWay;
                *sentTold = tally.sent;
            });
            const QList<OutgoingMessage> one{{contact, QStringLiteral("Road notice"), QString()}};
            if (road.startsWith(QLatin1String("SMS")))
                (void)copy.sendSmsBulk(one, nullptr, told.get());
            else if (road == QLatin1String("WhatsApp"))
                (void)copy.sendWhatsAppBulk(one, nullptr, told.get());
            else
                (void)copy.sendEmailBulk(one, QStringLiteral("Road subject"), nullptr, told.get());
        },
        [&done](bool) { done = true; });
    const auto rowsOf = [&contact] {
        return scalarOf(
            QStringLiteral("SELECT group_concat(status) FROM parent_notices WHERE recipient_contact = ?"),
            {contact})
            .toString();
    };
    if (logRefuses) {
        QTRY_VERIFY(done);
        // Nothing went: no request, no message to the mail server.
        QCOMPARE(gateway.requests(), 0);
        QCOMPARE(mailServer.accepted(), QStringList());
        QCOMPARE(rowsOf(), QString());
        QCOMPARE(onTheirWay->load(), 0);
        QVERIFY2(told->contains(QLatin1String("The notice log could not record")), qPrintable(*told));
        QVERIFY2(told->contains(QLatin1String("the disk is full")), qPrintable(*told));
        return;
    }
    if (road == QLatin1String("e-mail by SMTP")) {
        QTRY_COMPARE(mailServer.sessions(), 1);
        // The message's data is out; the server answers it later.
        QTest::qWait(700);
        QVERIFY(!done);
    } else {
        QTRY_COMPARE(gateway.requests(), 1);
    }
    // What a kill now would leave: one row, "may have been delivered"; and
    // the message is on its way for a batch's question and cut.
    QCOMPARE(rowsOf(), QStringLiteral("UNCONFIRMED"));
    QTRY_COMPARE(onTheirWay->load(), 1);
    gateway.answerAll();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    // Answered, it is on its way no more, and counted as what became of it.
    QCOMPARE(onTheirWay->load(), 0);
    // The same row settled, none added beside it.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE recipient_contact = ?"), {contact})
            .toInt(),
        1);
    if (road.contains(QLatin1String("MSpace")) || road == QLatin1String("WhatsApp") || mail) {
        QCOMPARE(rowsOf(), QStringLiteral("SENT"));
        QCOMPARE(sentTold->load(), 1);
    }
}

void TestBatchSends::anOutcomeReachesItsSchoolByItsIdentity_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<bool>("sameSchool");
    QTest::newRow("nothing") << "nothing"
                             << "SENT" << true;
    QTest::newRow("sandbox opened and left") << "sandbox opened and left"
                                             << "SENT" << true;
    QTest::newRow("sandbox open when the answer comes, then left") << "sandbox open"
                                                                   << "SENT" << true;
    QTest::newRow("closed and opened again (a restart)") << "restart"
                                                         << "SENT" << true;
    QTest::newRow("its own older backup restored") << "own backup"
                                                   << "SENT" << true;
    QTest::newRow("another school's backup restored") << "another school's backup"
                                                      << "" << false;
    // A copy of the school (its file copied, or an older backup of it)
    // bears the same identity: it takes the outcome, but a row of its own
    // at the marked row's id is left as it is.
    QTest::newRow("same identity, another row at the marked id") << "another row at the id"
                                                                 << "UNCONFIRMED,SENT" << true;
}

// A send knows its school by the identity kept in the school: the same
// school opened again (a sandbox left, a restart, its own backup) takes
// what became of the message, whenever it stands again; while a sandbox
// stands over it the outcome waits; another school's backup takes nothing.
// The settle never changes a row that is not the message's own.
void TestBatchSends::anOutcomeReachesItsSchoolByItsIdentity()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, statuses);
    QFETCH(bool, sameSchool);
    DatabaseManager &db = DatabaseManager::instance();
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    const QString identity = db.schoolIdentity();
    QVERIFY(!identity.isEmpty());
    const bool foreign = meanwhile == QLatin1String("another school's backup");
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), QStringLiteral("another-school")));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), identity));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);

    // Shared: a row that fails leaves no send telling a gone variable.
    auto told = std::make_shared<std::optional<bool>>();
    GatewaySend::start(
        nullptr,
        [](CommunicationGatewayManager &copy) {
            SendOutcome outcome;
            outcome.sendSms(copy, QStringLiteral("0711000501"), QStringLiteral("Identity notice"));
        },
        [told](bool same) { *told = same; });
    QTRY_COMPARE(gateway.requests(), 1);

    if (meanwhile.startsWith(QLatin1String("sandbox"))) {
        prompts->accept();
        click(page, "openSandboxButton");
        QVERIFY(db.isSandboxActive());
        if (meanwhile == QLatin1String("sandbox open")) {
            gateway.answerAll();
            QTest::qWait(300);
            // Nothing of it reaches the sandbox; the outcome waits.
            QVERIFY(!told->has_value());
            QCOMPARE(GatewaySend::running(), 1);
            QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), 0);
        }
        QString error;
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    } else if (meanwhile == QLatin1String("restart")) {
        const QString school = db.dbPath();
        db.close();
        QVERIFY(db.initialize(school));
        signInAs(QStringLiteral("Principal"));
    } else if (meanwhile != QLatin1String("nothing")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
        // The older copy holds no row of the message.
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), 0);
        if (meanwhile == QLatin1String("another row at the id")) {
            ParentNoticeRecord other;
            other.noticeType = QStringLiteral("SMS_BROADCAST");
            other.channel = QStringLiteral("SMS");
            other.recipientName = other.recipientContact = QStringLiteral("0711000999");
            other.title = QStringLiteral("SMS Notice");
            other.messageText = QStringLiteral("Another message");
            other.status = QStringLiteral("UNCONFIRMED");
            other.sentAt = QStringLiteral("2026-03-14 09:00:00");
            QVERIFY(db.logParentNotice(other));
        }
    }
    gateway.answerAll();
    QTRY_VERIFY(told->has_value());
    QCOMPARE(**told, sameSchool);
    QCOMPARE(GatewaySend::running(), 0);
    QCOMPARE(db.schoolIdentity() == identity, !foreign);
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(status) FROM (SELECT status FROM parent_notices "
                                     "ORDER BY id)"))
                 .toString(),
        statuses);
    if (meanwhile == QLatin1String("another row at the id")) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT recipient_contact FROM parent_notices WHERE status = "
                                         "'UNCONFIRMED'"))
                     .toString(),
            QStringLiteral("0711000999"));
    }
}

QTEST_MAIN(TestBatchSends)

void TestBatchSends::remindersGoOutSideBySide_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("lowered");
    QTest::addColumn<int>("learners");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("unconfirmed");
    QTest::addColumn<int>("notSent");

    // provider, lowered, learners, gateway, meanwhile, peak, requests (-1:
    // varies), SENT, UNCONFIRMED, FAILED
    const auto row
        = [](const char *name, const char *provider, int lowered, int learners, const char *gateway,
              const char *meanwhile, int peak, int requests, int sent, int unconfirmed, int notSent) {
              QTest::newRow(name) << QString::fromLatin1(provider) << lowered << learners
                                  << QString::fromLatin1(gateway) << QString::fromLatin1(meanwhile) << peak
                                  << requests << sent << unconfirmed << notSent;
          };
    row("custom endpoint answering in 600 ms: 4 at once", "custom_http", 0, 12, "delay", "nothing", 4, 12, 12,
        0, 0);
    row("MSpace preset answering in 600 ms: 8 at once", "mspace", 0, 20, "delay", "nothing", 8, 20, 20, 0, 0);
    row("MSpace lowered by the options to 2", "mspace", 2, 10, "delay", "nothing", 2, 10, 10, 0, 0);
    row("provider refuses side by side with 429: refused ones wait its Retry-After and go again",
        "custom_http", 0, 12, "429 side by side", "nothing", -1, -1, 12, 0, 0);
    row("two answers past the time-out while the others succeed", "custom_http", 0, 12, "two slow", "nothing",
        4, 12, 10, 2, 0);
    row("a silent gateway: gives up by outcome, starts no more", "custom_http", 0, 12, "silent", "nothing", 4,
        4, 0, 4, 8);
    row("Stop with 4 in flight: they are judged, no new request", "custom_http", 0, 12, "hold 1.5 s", "stop",
        4, 4, 4, 0, 8);
    row("the program quits with 4 in flight", "custom_http", 0, 12, "silent", "quit", 4, 4, 0, 4, 8);
    // Two connections reset at once while the two sent beside them are
    // answered later: one at a time they were not two silent in a row, and
    // the batch goes on.
    row("two connections reset at once, the others answered later: goes on", "custom_http", 0, 12,
        "two reset", "nothing", 4, 12, 10, 2, 0);
    row("429 to every request: the one sent again alone is refused, the rest not sent", "custom_http", 0, 12,
        "429 always", "nothing", -1, 5, 0, 0, 12);
    // Refused while no other request was on the wire: the provider's 429
    // stands, and nothing is sent again however high the bound.
    row("a lone reminder refused with 429 is not sent again", "mspace", 0, 1, "429 always", "nothing", 1, 1,
        0, 0, 1);
    row("Stop while the ones refused side by side wait to go again", "custom_http", 0, 12,
        "429 side by side, first held 1.5 s", "stop once refused", -1, 4, 1, 0, 11);
    row("options ask 10000 at once: the provider's bound holds", "custom_http", 10000, 12, "delay", "nothing",
        4, 12, 12, 0, 0);
    row("options say -3: the provider's bound", "mspace", -3, 12, "delay", "nothing", 8, 12, 12, 0, 0);
    row("a gateway on ::1", "custom_http", 0, 12, "delay, IPv6", "nothing", 4, 12, 12, 0, 0);
    // The school's own backup restored with 4 in flight: their answers and
    // the rest not sent reach the school by its identity.
    row("own backup restored with 4 in flight", "custom_http", 0, 12, "hold 1.5 s", "restore", 4, 4, 4, 0, 8);
    row("Africa's Talking answers 201 refusing two of the numbers", "africastalking", 0, 12,
        "refuses two numbers", "nothing", 8, 12, 10, 0, 2);
    row("another user signs in with 4 in flight", "custom_http", 0, 12, "hold 1.5 s",
        "another user signed in", 4, 12, 12, 0, 0);
}

// A thousand personal reminders to a gateway that answers each in two
// seconds took over half an hour one at a time. Several go at once, at most
// the provider's bound (its preset's, 4 for an endpoint of the school's
// own, lowered by the options), and each is still its own: marked "may
// have been delivered" before its request, sent once, settled by its own
// answer. The peer on 127.0.0.1 serves every request side by side and
// counts how many it holds at once and what each number received.
void TestBatchSends::remindersGoOutSideBySide()
{
    const UserAccount sender = DatabaseManager::instance().currentUser();
    QFETCH(QString, provider);
    QFETCH(int, lowered);
    QFETCH(int, learners);
    QFETCH(QString, gateway);
    QFETCH(QString, meanwhile);
    QFETCH(int, peak);
    QFETCH(int, requests);
    QFETCH(int, sent);
    QFETCH(int, unconfirmed);
    QFETCH(int, notSent);

    HttpPeer peer;
    QVERIFY(peer.isListening());
    if (gateway.endsWith(QLatin1String(", IPv6")) && !peer.listenOnIpv6())
        QSKIP("no IPv6 loopback on this machine");
    // Per number: requests received, and those answered as taken.
    QHash<QString, int> received;
    QHash<QString, int> taken;
    int refused = 0;
    int arrived = 0;
    peer.setResponder([&](const HttpPeer::Request &request) {
        QString number = request.json().value(QStringLiteral("recipient")).toString();
        if (number.isEmpty())
            number = request.formValue(QStringLiteral("to"));
        ++received[number];
        ++arrived;
        HttpPeer::Reply reply;
        reply.body = R"({"status":"success"})";
        if (gateway.startsWith(QLatin1String("delay"))) {
            reply.delayMs = 600;
        } else if (gateway == QLatin1String("two reset")) {
            // The first two learners' connections close at once without
            // an answer; the rest are answered after 600 ms.
            if (number.endsWith(QLatin1String("000001")) || number.endsWith(QLatin1String("000002"))) {
                reply.drop = true;
                return reply;
            }
            reply.delayMs = 600;
        } else if (gateway == QLatin1String("refuses two numbers")) {
            // Each number listed with its own result; the 3rd and the 7th
            // learner's refused.
            const bool refuse
                = number.endsWith(QLatin1String("000003")) || number.endsWith(QLatin1String("000007"));
            reply.status = 201;
            reply.delayMs = 600;
            reply.body = R"({"SMSMessageData":{"Message":"Sent","Recipients":[{"number":")" + number.toUtf8()
                + (refuse ? R"(","status":"InvalidPhoneNumber","statusCode":403}]}})"
                          : R"(","status":"Success","statusCode":101,"messageId":"ATXid_1"}]}})");
            if (!refuse)
                ++taken[number];
            return reply;
        } else if (gateway == QLatin1String("429 always")) {
            reply.status = 429;
            reply.body = R"({"error":"slow down"})";
            ++refused;
            return reply;
        } else if (gateway == QLatin1String("hold 1.5 s")) {
            reply.delayMs = 1500;
        } else if (gateway == QLatin1String("silent")) {
            reply.silent = true;
        } else if (gateway == QLatin1String("two slow")) {
            // The 3rd and the 7th request get no answer within the time-out.
            reply.silent = arrived == 3 || arrived == 7;
            reply.delayMs = 200;
        } else if (gateway.startsWith(QLatin1String("429 side by side"))) {
            // Any request that comes while another is held is refused.
            if (peer.unanswered() > 1) {
                reply.status = 429;
                reply.body = R"({"error":"one request at a time"})";
                reply.headers = {{"Retry-After", "1"}};
                ++refused;
                return reply;
            }
            reply.delayMs = gateway.endsWith(QLatin1String("held 1.5 s")) ? 1500 : 600;
        }
        if (!reply.silent)
            ++taken[number];
        return reply;
    });

    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const auto defaults = qScopeGuard([&gateways] {
        GatewaySend::resumeForTests();
        gateways.resetForTests();
    });
    GatewayNetworkOptions options;
    options.httpTimeoutMs
        = gateway == QLatin1String("two slow") || gateway == QLatin1String("silent") ? 1500 : 30000;
    options.smsRequestsInFlight = lowered;
    gateways.resetForTests(options);
    GatewayConfig config;
    config.smsProvider = provider;
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = peer.url(QStringLiteral("/sms"));
    QString error;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
    const int ownBound = CommunicationGatewayManager::smsRequestsInFlight(provider);
    const int bound = lowered > 0 ? qMin(lowered, ownBound) : ownBound;
    for (int i = 1; i <= learners; ++i)
        owingLearnerByPhone(i);

    const bool quit = meanwhile == QLatin1String("quit");
    const bool restore = meanwhile == QLatin1String("restore");
    BackupAndPeriodPage page;
    if (restore)
        page.openExternalFile(makeBackup(QStringLiteral("school.orvbackup")));
    if (!quit && !restore) {
        prompts->accept();
        // The offer to send again those that may have been delivered: declined.
        if (unconfirmed > 0)
            prompts->press(QMessageBox::No);
    }
    FeeNoticesDialog dialog;
    // The window's line, as each change shows it: its counts moved with
    // every answer, those after the last request went included.
    QString lastLine;
    auto &batches = GuardianMessages::BatchesUnderWay::instance();
    const QMetaObject::Connection following
        = connect(&batches, &GuardianMessages::BatchesUnderWay::changed, this, [&] {
              for (const GuardianMessages::BatchUnderWay &shown : batches.batches())
                  lastLine = shown.words();
          });
    const auto unfollow = qScopeGuard([following] { QObject::disconnect(following); });
    // The longest the window's thread went without running a 5 ms timer
    // while the batch ran: a gross bound only (figures are the benchmark's).
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer tick;
    QObject::connect(
        &tick, &QTimer::timeout, [&] { longestStall = qMax(longestStall, sinceTick.restart()); });
    QElapsedTimer pressed;
    pressed.start();
    sinceTick.start();
    tick.start(5);
    dialog.sendFeeReminders();
    // The window's thread is never held by the sends.
    QVERIFY2(pressed.elapsed() < 2000, qPrintable(QString::number(pressed.elapsed())));

    if (meanwhile == QLatin1String("stop once refused")) {
        QTRY_COMPARE_WITH_TIMEOUT(refused, bound - 1, 10000);
        // Those refused for pace went nowhere: only the one held is on its way, and the Stop
        // leaves the others not sent. Seen while the first is held, as the Stop below is pressed.
        QTRY_COMPARE_WITH_TIMEOUT(batches.batches().constFirst().onTheirWay, 1, 1000);
        auto *progress = dialog.findChild<QProgressDialog *>(QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        progress->findChild<QPushButton *>()->click();
    } else if (meanwhile == QLatin1String("stop")) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.unanswered(), bound, 10000);
        auto *progress = dialog.findChild<QProgressDialog *>(QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        progress->findChild<QPushButton *>()->click();
    } else if (meanwhile == QLatin1String("another user signed in")) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.unanswered(), bound, 10000);
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Tom Otieno"), 9, QStringLiteral("tom"));
    } else if (restore) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.unanswered(), bound, 10000);
        prompts->press(QMessageBox::Yes).press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
        // The older copy holds no row of the batch yet.
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), 0);
        prompts->accept();
    } else if (quit) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.unanswered(), bound, 10000);
        // The program's end holds the window's thread by design.
        tick.stop();
        // The rows of the requests in flight are written before each went.
        QCOMPARE(smsNotices(QStringLiteral("UNCONFIRMED")), bound);
        QElapsedTimer ending;
        ending.start();
        GatewaySend::finishAtExit(200);
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(GatewaySend::threads(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 60000);
    tick.stop();
    QVERIFY2(longestStall < 1000, qPrintable(QString::number(longestStall)));
    if (meanwhile == QLatin1String("another user signed in")) {
        // The summary is the sender's: it waits while the Teacher is
        // signed in, and is told once the sender is back.
        QTest::qWait(600);
        QCOMPARE(prompts->count(), 0);
        signInAs(sender.role, sender.fullName, sender.id, sender.username);
        QTRY_VERIFY(prompts->count() > 0);
    }

    // The bound was kept, and reached.
    if (peak > 0)
        QCOMPARE(peer.peakUnanswered(), peak);
    QVERIFY2(peer.peakUnanswered() <= bound, qPrintable(QString::number(peer.peakUnanswered())));
    if (requests >= 0)
        QCOMPARE(int(peer.requests().size()), requests);
    // No message was taken twice. One refused among others waits the provider's Retry-After
    // and goes again; as the bound comes back, a provider that takes one at a time may refuse
    // it again, never take it twice. Without a wait named, it goes once more only.
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        QVERIFY2(taken.value(it.key()) <= 1, qPrintable(it.key()));
        if (!gateway.startsWith(QLatin1String("429 side by side")))
            QVERIFY2(it.value() <= 2, qPrintable(it.key()));
    }
    if (gateway == QLatin1String("429 side by side")) {
        QVERIFY(refused > 0);
        QCOMPARE(int(peer.requests().size()), learners + refused);
        QCOMPARE(int(taken.size()), learners);
    }
    // Each message has one row, saying what became of it.
    QCOMPARE(smsNotices(QStringLiteral("SENT")), sent);
    QCOMPARE(smsNotices(QStringLiteral("UNCONFIRMED")), unconfirmed);
    QCOMPARE(smsNotices(QStringLiteral("FAILED")), notSent);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = 'SMS_BROADCAST'"))
            .toInt(),
        learners);
    if (meanwhile == QLatin1String("another user signed in")) {
        // Every entry of the batch, the answers that came after the
        // sign-in included, names the user who started it.
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'COMM_SMS_SENT'"))
                     .toInt(),
            learners);
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'COMM_%' AND actor "
                                    "LIKE '%tom%'"))
                .toInt(),
            0);
    }
    if (quit || restore)
        return;
    // The line's last words are the summary's counts: "0 of 14 sent" under
    // a summary of 5 sent, "42 of 50" against 40.
    const QRegularExpressionMatch counts
        = QRegularExpression(QStringLiteral("(\\d+) sent, (\\d+) refused, (\\d+) may have gone, of (\\d+)"))
              .match(lastLine);
    QVERIFY2(counts.hasMatch(), qPrintable(lastLine));
    QCOMPARE(counts.captured(1).toInt(), sent);
    QCOMPARE(counts.captured(3).toInt(), unconfirmed);
    QCOMPARE(counts.captured(4).toInt(), learners);
    QVERIFY2(counts.captured(2).toInt() <= notSent, qPrintable(lastLine));
    if (gateway == QLatin1String("refuses two numbers"))
        QCOMPARE(counts.captured(2).toInt(), 2);
    // The summary counts them as they went.
    const QString said = prompts->requests().at(0).text;
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Broadcast Notices Processed"));
    QVERIFY2(said.startsWith(QStringLiteral("Processed %1 fee reminder notices.").arg(learners)),
        qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("\u2022 %1 of %2 parent SMS").arg(sent).arg(learners)),
        qPrintable(said));
    // (A lone message's failure is told in the provider's own words.)
    if (sent < learners && learners > 1)
        QVERIFY2(said.contains(QStringLiteral("%1 of %2 sent").arg(sent).arg(learners)), qPrintable(said));
}

// Result slips go class by class on one road. Grade 7 stopped at 2 of 5; Grade 8 (another
// class) then sent whole; Grade 7 sent again: the 2 guardians already reached are not sent twice.
void TestBatchSends::anotherClassEndingWholeKeepsTheStoppedClassLedger()
{
    constexpr int total = 5;
    constexpr int taken = 2;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    QList<QByteArray> numbers;
    for (int i = 1; i <= total; ++i) {
        owingLearnerWithMarks(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), 90 - i);
        numbers << QByteArray("71100010") + QByteArray::number(i);
    }
    owingLearnerWithMarks(QStringLiteral("B06"), 70);
    execOrFail(
        QStringLiteral("UPDATE students SET grade_level = 'Grade 8 (JSS)' WHERE admission_no = 'B06'"), {});
    const auto run = [&](const QString &grade, int expected, const std::function<void(int before)> &answer) {
        prompts->accept();
        const int summaries = prompts->count();
        ResultSlipsDialog dialog(grade, QStringLiteral("Term 1"));
        if (dialog.tickedSlips().size() != expected)
            return false;
        dialog.sendTicked(nullptr, {});
        QElapsedTimer waited;
        waited.start();
        while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 30000) {
            if (gateway.waiting() > 0)
                answer(gateway.requests() - 1);
            QTest::qWait(5);
        }
        return GatewaySend::running() == 0;
    };
    QVERIFY(run(QStringLiteral("Grade 7 (JSS)"), total, [&](int before) {
        if (before < taken)
            gateway.answerAll();
        else
            gateway.answerAll("429 Too Many Requests", "Retry-After: 3600\r\n");
    }));
    QCOMPARE(gateway.requests(), taken + 1);
    QVERIFY(run(QStringLiteral("Grade 8 (JSS)"), 1, [&](int) { gateway.answerAll(); }));
    QVERIFY(run(QStringLiteral("Grade 7 (JSS)"), total, [&](int) { gateway.answerAll(); }));
    for (int i = 0; i < taken; ++i) {
        QVERIFY2(gateway.count(numbers.at(i)) == 1,
            qPrintable(QStringLiteral("%1: %2 requests")
                           .arg(QString::fromLatin1(numbers.at(i)))
                           .arg(gateway.count(numbers.at(i)))));
    }
}

#include "tst_batchsends.moc"

void TestBatchSends::sendingAgainAfterAStopReachesOnlyThoseNotSent_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("taken");  // k: answered before the provider asks to wait
    QTest::addColumn<int>("silent"); // the place among those k answered with silence; -1: none
    const QStringList roads{QStringLiteral("Fee Reminders"), QStringLiteral("Result Slips")};
    // Every batch road registered is driven here: a new one that is not fails.
    for (const QString &registered : BatchLedger::roads())
        QVERIFY2(roads.contains(registered), qPrintable(registered));
    for (const QString &road : roads) {
        QTest::addRow("%s, stopped at 2 of 5", qPrintable(road)) << road << 2 << -1;
        QTest::addRow("%s, stopped at the first of 5", qPrintable(road)) << road << 0 << -1;
        QTest::addRow("%s, stopped at 3 of 5, one of them unanswered", qPrintable(road)) << road << 3 << 1;
    }
}

// A provider that asks to wait longer than a send waits (429, Retry-After an hour) stops a batch
// at k of N. Sent again (the same press), exactly the N-k not taken reach the provider: none of
// those taken goes twice, and one that may have gone is held, named in the offer and left out
// unless chosen. A batch that then ends whole is forgotten: a later broadcast is a new one.
void TestBatchSends::sendingAgainAfterAStopReachesOnlyThoseNotSent()
{
    QFETCH(QString, road);
    QFETCH(int, taken);
    QFETCH(int, silent);
    constexpr int total = 5;
    DatabaseManager &db = DatabaseManager::instance();
    const bool slips = road == QLatin1String("Result Slips");
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    // The guardians' numbers as a request carries them.
    QList<QByteArray> numbers;
    for (int i = 1; i <= total; ++i) {
        if (slips) {
            owingLearnerWithMarks(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), 90 - i);
            numbers << QByteArray("71100010") + QByteArray::number(i);
        } else {
            // Phone only: one request a reminder.
            owingLearnerByPhone(i);
            numbers << QByteArray("711") + QByteArray::number(i).rightJustified(6, '0');
        }
    }
    FeeNoticesDialog feeDialog;
    // One batch of the road, its requests answered in turn by `answer` (told how many came
    // before), until its summary is told; an offer of what may have gone is declined.
    const auto run = [&](const std::function<void(int before)> &answer) {
        prompts->accept();
        if (silent >= 0)
            prompts->press(QMessageBox::No);
        const int summaries = prompts->count();
        if (slips) {
            ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
            if (dialog.tickedSlips().size() != total)
                return false;
            dialog.sendTicked(nullptr, {});
        } else {
            // The dialog stands until the summary: closed, it is told in the status line.
            feeDialog.sendFeeReminders();
        }
        QElapsedTimer waited;
        waited.start();
        while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 30000) {
            if (gateway.waiting() > 0)
                answer(gateway.requests() - 1);
            QTest::qWait(5);
        }
        return GatewaySend::running() == 0;
    };
    // The first batch: k answered (one of them, maybe, with silence), then an hour's wait asked.
    QVERIFY(run([&](int before) {
        if (before == silent)
            gateway.dropAll();
        else if (before < taken)
            gateway.answerAll();
        else
            gateway.answerAll("429 Too Many Requests", "Retry-After: 3600\r\n");
    }));
    QCOMPARE(gateway.requests(), taken + 1);
    // A stopped batch lets go of the claims of what it did not send: another desk may send those.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
    const int first = gateway.requests();
    // Sent again: exactly those not taken, the one that may have gone held and named.
    const int askedBefore = prompts->count();
    QVERIFY(run([&](int) { gateway.answerAll(); }));
    QCOMPARE(gateway.requests() - first, total - taken);
    for (int i = 0; i < total; ++i) {
        // The one refused went twice: asked to wait, then sent again. Every other went once.
        const int expected = i == taken ? 2 : 1;
        QVERIFY2(gateway.count(numbers.at(i)) == expected,
            qPrintable(QStringLiteral("%1: %2 requests")
                           .arg(QString::fromLatin1(numbers.at(i)))
                           .arg(gateway.count(numbers.at(i)))));
    }
    QVERIFY(prompts->count() > askedBefore);
    const QString summary = prompts->requests().at(askedBefore).text;
    const int leftOut = taken - (silent >= 0 ? 1 : 0);
    if (leftOut > 0) {
        QVERIFY2(summary.contains(slips
                         ? QStringLiteral("did not finish (not sent twice): %1").arg(leftOut)
                         : QStringLiteral("%1 SMS and 0 e-mail reminder(s) were left out").arg(leftOut)),
            qPrintable(summary));
    }
    if (silent >= 0) {
        // The offer names the guardian whose message may have gone.
        const PromptRequest offer = prompts->last();
        QVERIFY2(offer.title.endsWith(QLatin1String("Not Confirmed")), qPrintable(offer.title));
        QVERIFY2(offer.text.contains(QString::fromLatin1(numbers.at(silent))), qPrintable(offer.text));
    }
    // Ended whole: forgotten. A broadcast now is a new one (the one that may have gone still held).
    const int second = gateway.requests();
    QVERIFY(run([&](int) { gateway.answerAll(); }));
    QCOMPARE(gateway.requests() - second, total - (silent >= 0 ? 1 : 0));
}

void TestBatchSends::theRecordOfAStoppedBatchIsTheSchoolsOwn_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("taken");     // answered before the provider asks to wait
    QTest::addColumn<int>("silent");    // the place among those answered with silence; -1: none
    QTest::addColumn<bool>("everyone"); // the send again reaches all 5, not only those not sent
    const QStringList roads{QStringLiteral("Fee Reminders"), QStringLiteral("Result Slips")};
    // Every batch road registered is driven here: a new one that is not fails.
    for (const QString &registered : BatchLedger::roads())
        QVERIFY2(roads.contains(registered), qPrintable(registered));
    for (const QString &road : roads) {
        QTest::addRow("%s, program restarted", qPrintable(road)) << road << "restarted" << 2 << -1 << false;
        QTest::addRow("%s, text changed (due date, school name)", qPrintable(road))
            << road << "text changed" << 2 << -1 << false;
        QTest::addRow("%s, restarted and text changed, one unanswered", qPrintable(road))
            << road << "restarted, text changed" << 3 << 1 << false;
        // A SENT row an older version wrote names no road or period: it skips nobody (that
        // version's own record did not outlive it either).
        QTest::addRow("%s, an older version's SENT row", qPrintable(road))
            << road << "older row" << 2 << -1 << false;
        QTest::addRow("%s, a new term", qPrintable(road)) << road << "new term" << 2 << -1 << true;
        QTest::addRow("%s, another school open", qPrintable(road))
            << road << "another school" << 2 << -1 << true;
    }
}

// A batch stopped at 2 of 5 (the provider asks to wait an hour). What the provider took is the
// school's own record: after a restart (new objects over the same school file), or with every
// text changed (a due date that moved at midnight), the send again reaches only the 3 not sent.
// A new term is a new round, and another school's file holds nothing of this one: everyone.
void TestBatchSends::theRecordOfAStoppedBatchIsTheSchoolsOwn()
{
    QFETCH(QString, road);
    QFETCH(QString, meanwhile);
    QFETCH(int, taken);
    QFETCH(int, silent);
    QFETCH(bool, everyone);
    constexpr int total = 5;
    DatabaseManager &db = DatabaseManager::instance();
    const bool slips = road == QLatin1String("Result Slips");
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    QString term = QStringLiteral("Term 1");
    QList<QByteArray> numbers;
    const auto school = [&] {
        QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
        QVERIFY(db.setSetting(QStringLiteral("current_term"), term));
        pointGatewaysAt(gateway);
        numbers.clear();
        for (int i = 1; i <= total; ++i) {
            if (slips) {
                owingLearnerWithMarks(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), 90 - i);
                numbers << QByteArray("71100010") + QByteArray::number(i);
            } else {
                owingLearnerByPhone(i);
                numbers << QByteArray("711") + QByteArray::number(i).rightJustified(6, '0');
            }
        }
    };
    school();
    QDate due = QDate(2026, 3, 28);
    std::unique_ptr<FeeNoticesDialog> feeDialog;
    const auto run = [&](const std::function<void(int before)> &answer) {
        prompts->accept();
        if (silent >= 0)
            prompts->press(QMessageBox::No);
        const int summaries = prompts->count();
        // New objects each time, as after a restart.
        if (slips) {
            ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), term);
            if (dialog.tickedSlips().size() != total)
                return false;
            dialog.sendTicked(nullptr, {});
        } else {
            // The dialog stands until the summary: closed, it is told in the status line.
            feeDialog = std::make_unique<FeeNoticesDialog>();
            auto *date = feeDialog->findChild<QDateEdit *>(QStringLiteral("dueDateEdit"));
            if (!date)
                return false;
            date->setDate(due);
            feeDialog->sendFeeReminders();
        }
        QElapsedTimer waited;
        waited.start();
        while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 30000) {
            if (gateway.waiting() > 0)
                answer(gateway.requests() - 1);
            QTest::qWait(5);
        }
        return GatewaySend::running() == 0;
    };
    QVERIFY(run([&](int before) {
        if (before == silent)
            gateway.dropAll();
        else if (before < taken)
            gateway.answerAll();
        else
            gateway.answerAll("429 Too Many Requests", "Retry-After: 3600\r\n");
    }));
    QCOMPARE(gateway.requests(), taken + 1);
    const int reached = taken - (silent >= 0 ? 1 : 0);
    QCOMPARE(scalarOf(QStringLiteral(
                          "SELECT COUNT(*) FROM parent_notices WHERE batch_open = 1 AND status = 'SENT' "
                          "AND batch_road = ?"),
                 {road})
                 .toInt(),
        reached);
    const QString file = db.dbPath();
    if (meanwhile.startsWith(QLatin1String("restarted"))) {
        db.close();
        QVERIFY(db.initialize(file));
        signInAs(QStringLiteral("Principal"));
        pointGatewaysAt(gateway);
    }
    if (meanwhile.endsWith(QLatin1String("text changed"))) {
        // Every text differs now: a reminder's due date, a slip's school name.
        due = due.addDays(1);
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeside College")));
    }
    if (meanwhile == QLatin1String("new term")) {
        term = QStringLiteral("Term 2");
        QVERIFY(db.setSetting(QStringLiteral("current_term"), term));
        for (int i = 1; slips && i <= total; ++i) {
            AssessmentRecord mark;
            mark.studentId = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"),
                {QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'))})
                                 .toInt();
            mark.subject = QStringLiteral("Mathematics");
            mark.score = 80 - i;
            mark.term = term;
            mark.academicYear = QStringLiteral("2026");
            mark.examType = QStringLiteral("End-Term Exam");
            QString error;
            QVERIFY2(db.saveAssessment(mark, &error), qPrintable(error));
        }
    }
    if (meanwhile == QLatin1String("older row")) {
        execOrFail(QStringLiteral("INSERT INTO parent_notices (notice_type, channel, recipient_name, "
                                  "recipient_contact, title, message_text, status, sent_at) VALUES "
                                  "('SMS_BROADCAST', 'SMS', ?, ?, 'Bulk SMS', 'An older reminder', 'SENT', "
                                  "'2026-03-14 09:00:00')"),
            {QVariant(QStringLiteral("0") + QString::fromLatin1(numbers.constLast())),
                QVariant(QStringLiteral("0") + QString::fromLatin1(numbers.constLast()))});
    }
    if (meanwhile == QLatin1String("another school")) {
        env->freshDatabase();
        signInAs(QStringLiteral("Principal"));
        school();
    }
    const int first = gateway.requests();
    const int askedBefore = prompts->count();
    QVERIFY(run([&](int) { gateway.answerAll(); }));
    QCOMPARE(gateway.requests() - first, everyone ? total : total - taken);
    for (int i = 0; i < total; ++i) {
        // The one refused went twice (asked to wait, then sent); those taken before it once more
        // only when everyone is sent; the rest, and the one that may have gone, once.
        const int expected = i == taken ? 2 : i < taken ? (everyone ? 2 : 1) : 1;
        QVERIFY2(gateway.count(numbers.at(i)) == expected,
            qPrintable(QStringLiteral("%1: %2 requests")
                           .arg(QString::fromLatin1(numbers.at(i)))
                           .arg(gateway.count(numbers.at(i)))));
    }
    if (silent >= 0) {
        // Held, whatever its text says now: named in the offer, declined, not sent.
        QVERIFY(prompts->count() > askedBefore + 1);
        const PromptRequest offer = prompts->last();
        QVERIFY2(offer.title.endsWith(QLatin1String("Not Confirmed")), qPrintable(offer.title));
        QVERIFY2(offer.text.contains(QString::fromLatin1(numbers.at(silent))), qPrintable(offer.text));
    }
    if (meanwhile == QLatin1String("another school")) {
        // The stopped school's record stands for its own send again.
        QVERIFY(db.initialize(file));
        signInAs(QStringLiteral("Principal"));
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE batch_open = 1 AND "
                                         "status = 'SENT'"))
                     .toInt(),
            reached);
    } else {
        // Ended whole: its period's rows are closed, a later batch is a new one (an earlier term's
        // stopped batch keeps its own).
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE batch_open = 1 AND "
                                         "batch_period = ?"),
                     {GuardianMessages::batchPeriod(term, QStringLiteral("2026"))})
                     .toInt(),
            0);
    }
}

void TestBatchSends::twoDesksSendingOneRoadReachEachGuardianOnce_data()
{
    QTest::addColumn<QString>("road");
    // Every road registered, each started as its page does (startBatchOf refuses one it does not know).
    for (const QString &road : BatchLedger::roads())
        QTest::addRow("%s", qPrintable(road)) << road;
}

// Two desks send the same road's batch over one school file at the same moment: this one's first
// message waits at the gateway while another desk (this program in a process of its own) runs its
// whole batch of the road, then this one goes on. The gateway on 127.0.0.1 counts what each
// guardian received: exactly one message each, whichever desk sent it.
void TestBatchSends::twoDesksSendingOneRoadReachEachGuardianOnce()
{
    QFETCH(QString, road);
    constexpr int total = 6;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    const QList<QByteArray> numbers = learnersOf(road, total);
    // This desk's summary, and an offer of what the other desk holds, declined.
    prompts->accept();
    prompts->press(QMessageBox::No);
    const int summaries = prompts->count();
    std::unique_ptr<FeeNoticesDialog> feeDialog;
    QVERIFY2(startBatchOf(road, feeDialog), qPrintable(road));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.waiting(), 1, 20000);

    QProcess desk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDeskSchool), db.dbPath());
    environment.insert(QString::fromLatin1(kDeskRoad), road);
    environment.insert(QString::fromLatin1(kDeskGateway), gateway.url(QString()));
    environment.insert(QString::fromLatin1(kDeskData), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QString::fromLatin1(kDeskHome), qEnvironmentVariable("HOME"));
    desk.setProcessEnvironment(environment);
    desk.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_batchsends"), QStringLiteral("secondDesk")});
    QVERIFY(desk.waitForStarted());
    // The other desk's requests are answered as they come; this desk's first waits until it is done.
    QElapsedTimer waited;
    waited.start();
    while (desk.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
        gateway.answerAll("200 OK", QByteArray(), 1);
        QTest::qWait(5);
    }
    const QByteArray said = desk.readAllStandardOutput() + desk.readAllStandardError();
    QVERIFY2(desk.state() == QProcess::NotRunning && desk.exitCode() == 0, said.constData());
    QVERIFY2(said.contains("desk done"), said.constData());
    while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 90000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
    for (const QByteArray &number : numbers) {
        QVERIFY2(gateway.count(number) == 1,
            qPrintable(QStringLiteral("%1: %2 messages\n%3")
                           .arg(QString::fromLatin1(number))
                           .arg(gateway.count(number))
                           .arg(QString::fromUtf8(said))));
    }
    // Every claim was let go once its message's row said what became of it.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
    // The offer of what the other desk held may or may not have come: the script's answer is let go.
    prompts = std::make_unique<PromptScript>();
}

// The other desk of twoDesksSendingOneRoadReachEachGuardianOnce: opens the school file it names,
// sends the road's batch through the program's own send path and says when it is done.
void TestBatchSends::secondDesk()
{
    const QString school = qEnvironmentVariable(kDeskSchool);
    if (school.isEmpty())
        QSKIP("Run by the two desks' case only.");
    if (qEnvironmentVariableIsSet(kDeskData)) {
        qputenv("XDG_DATA_HOME", qgetenv(kDeskData));
        qputenv("HOME", qgetenv(kDeskHome));
        SecurityUtils::resetWorkstationKeyCacheForTests();
    }
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    QVERIFY(db.initialize(school));
    signInAs(QStringLiteral("Principal"));
    const QString gateway = qEnvironmentVariable(kDeskGateway);
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway + QStringLiteral("/sms"), gateway + QStringLiteral("/mail"));
    prompts->accept();
    prompts->press(QMessageBox::No);
    const int summaries = prompts->count();
    std::unique_ptr<FeeNoticesDialog> feeDialog;
    QVERIFY(startBatchOf(qEnvironmentVariable(kDeskRoad), feeDialog));
    QElapsedTimer waited;
    waited.start();
    while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 50000)
        QTest::qWait(5);
    QCOMPARE(GatewaySend::running(), 0);
    QTest::qWait(200);
    for (const PromptRequest &request : prompts->requests())
        std::printf("told: %s\n%s\n", qPrintable(request.title), qPrintable(request.text));
    std::printf("desk done\n");
    std::fflush(stdout);
    prompts = std::make_unique<PromptScript>();
}

void TestBatchSends::aClaimLeftInTheSchoolFileIsHeldOrFreed_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("claimRoad");   // empty: the batch's own road
    QTest::addColumn<QString>("claimPeriod"); // empty: the batch's own period
    QTest::addColumn<QString>("desk");
    QTest::addColumn<QString>("claimedAt");
    QTest::addColumn<bool>("chosenAgain"); // the offer of what may have gone is accepted
    QTest::addColumn<bool>("held");        // guardian 1 is not sent by the batch itself
    for (const QString &road : BatchLedger::roads()) {
        const auto row = [&road](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(road), name);
        };
        // A desk ended (killed, its power cut) after its claim and before its request: the
        // guardian may or may not have it; held and offered by name, sent only when chosen.
        row("a desk killed between its claim and its request")
            << road << QString() << QString() << "d3f1-killed"
            << "2026-03-14 09:58:00" << false << true;
        row("the same, chosen from the offer") << road << QString() << QString() << "d3f1-killed"
                                               << "2026-03-14 09:58:00" << true << true;
        row("a claim of another term") << road << QString() << "Term 3 2025"
                                       << "d3f1-old"
                                       << "2025-11-02 08:00:00" << false << false;
        row("a claim of another road") << road << "Another Road" << QString() << "d3f1-other"
                                       << "2026-03-14 09:58:00" << false << false;
        // Rows another program wrote in odd forms: what is not known to be free is held.
        row("a claim naming no desk") << road << QString() << QString() << ""
                                      << "2026-03-14 09:58:00" << false << true;
        row("a claim whose time is not a time") << road << QString() << QString() << "d3f1-odd"
                                                << "not a time\n<b>x</b>" << false << true;
        // A desk whose clock runs an hour ahead: its claim lies in the future here, and what is
        // not known to be over is taken as under way.
        row("a claim from a desk whose clock runs ahead") << road << QString() << QString() << "d3f1-ahead"
                                                          << "2026-03-14 11:00:00" << false << true;
        // A claim with no row after it, older than any request lasts: an older version claimed its
        // whole batch before its requests and ended before this one; it was never requested, and
        // the batch sends it (taking the claim over and letting it go).
        row("a claim an older version left long ago, never requested")
            << road << QString() << QString() << "d3f1-older"
            << "2026-03-13 09:00:00" << false << false;
    }
}

// A claim in the school file that no batch of this desk wrote, put there by another program
// (python's sqlite3, as a desk's claim is written). One of the batch's own road and period holds
// its guardian: not sent, named in the offer (and sent once when chosen there, the claim then
// taken over and let go); one of another road or term holds nobody.
void TestBatchSends::aClaimLeftInTheSchoolFileIsHeldOrFreed()
{
    QFETCH(QString, road);
    QFETCH(QString, claimRoad);
    QFETCH(QString, claimPeriod);
    QFETCH(QString, desk);
    QFETCH(QString, claimedAt);
    QFETCH(bool, chosenAgain);
    QFETCH(bool, held);
    constexpr int total = 4;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    const QList<QByteArray> numbers = learnersOf(road, total);
    const QString phone = QStringLiteral("0") + QString::fromLatin1(numbers.constFirst());
    QProcess writer;
    writer.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sqlite3, sys\n"
                "c = sqlite3.connect(sys.argv[1], timeout=10)\n"
                "c.execute('INSERT INTO batch_claims (road, period, channel, recipient_key, about, "
                "desk, claimed_at) VALUES (?, ?, ?, ?, ?, ?, ?)', sys.argv[2:9])\n"
                "c.commit()\n"),
            db.dbPath(), claimRoad.isEmpty() ? road : claimRoad,
            claimPeriod.isEmpty()
                ? GuardianMessages::batchPeriod(QStringLiteral("Term 1"), QStringLiteral("2026"))
                : claimPeriod,
            QStringLiteral("SMS"), BatchLedger::keyOf(MessageChannel::Sms, phone), learnerOf(road, 1), desk,
            claimedAt});
    QVERIFY(writer.waitForFinished(20000));
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());

    prompts->accept();
    if (held)
        prompts->press(chosenAgain ? QMessageBox::Yes : QMessageBox::No);
    if (held && chosenAgain)
        prompts->accept();
    const int summaries = prompts->count();
    std::unique_ptr<FeeNoticesDialog> feeDialog;
    QVERIFY(startBatchOf(road, feeDialog));
    QElapsedTimer waited;
    waited.start();
    while ((GatewaySend::running() > 0 || prompts->count() < summaries + (held ? (chosenAgain ? 3 : 2) : 1))
        && waited.elapsed() < 30000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
    QCOMPARE(gateway.count(numbers.constFirst()), held && !chosenAgain ? 0 : 1);
    for (int i = 1; i < total; ++i)
        QCOMPARE(gateway.count(numbers.at(i)), 1);
    if (held) {
        // Named in the offer, with what is known of the claim.
        const PromptRequest offer = prompts->requests().value(summaries + 1);
        QVERIFY2(offer.text.contains(phone) || offer.text.contains(QString::fromLatin1(numbers.constFirst())),
            qPrintable(offer.title + QLatin1Char('\n') + offer.text));
    }
    // Held, the claim stays for the next batch to hold too (never dropped in silence); chosen, it was
    // taken over and let go; another road's or term's is nobody's business here.
    const bool ours = claimRoad.isEmpty() && claimPeriod.isEmpty();
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(),
        (held && !chosenAgain) || !ours ? 1 : 0);
}

void TestBatchSends::aBatchThatRanToItsEndClosesItsRowsWhateverWasRefused_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("refusal");
    for (const QString &road : BatchLedger::roads()) {
        QTest::addRow("%s, one number refused (HTTP 400)", qPrintable(road)) << road << "number refused";
        // A common school: guardians hold e-mail addresses and no e-mail gateway is set up.
        if (road == QLatin1String("Fee Reminders"))
            QTest::addRow("%s, e-mail addresses and no e-mail gateway", qPrintable(road))
                << road << "no mail gateway";
    }
}

// A batch that ran to its end is a round done, whatever the provider refused: a refused message
// was never sent and goes again with the next batch, and the next batch of the term (a week
// later) reaches every guardian once more, none "left out" and none called unfinished.
void TestBatchSends::aBatchThatRanToItsEndClosesItsRowsWhateverWasRefused()
{
    QFETCH(QString, road);
    QFETCH(QString, refusal);
    constexpr int total = 5;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    const bool noMail = refusal == QLatin1String("no mail gateway");
    if (noMail)
        pointSmsGatewayAt(gateway.url());
    else
        pointGatewaysAt(gateway);
    const QList<QByteArray> numbers = learnersOf(road, total);
    if (noMail)
        execOrFail(
            QStringLiteral("UPDATE students SET guardian_email = lower(admission_no) || '@home.test'"));
    const QList<QByteArray> refused = noMail ? QList<QByteArray>() : QList<QByteArray>{numbers.at(1)};
    const auto round = [&]() -> QString {
        prompts->accept();
        const int summaries = prompts->count();
        std::unique_ptr<FeeNoticesDialog> feeDialog;
        if (!startBatchOf(road, feeDialog))
            return QStringLiteral("not started");
        QElapsedTimer waited;
        waited.start();
        while ((GatewaySend::running() > 0 || prompts->count() == summaries) && waited.elapsed() < 30000) {
            gateway.answerRefusing(refused);
            QTest::qWait(5);
        }
        return prompts->count() > summaries ? prompts->requests().at(summaries).text : QString();
    };
    const QString first = round();
    QVERIFY2(!first.isEmpty() && GatewaySend::running() == 0, qPrintable(first));
    // Ran to its end: its rows are closed, and no claim is left.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE batch_open = 1")).toInt(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
    Clock::setFixed(Clock::now().addDays(7));
    const QString second = round();
    QVERIFY2(!second.isEmpty() && GatewaySend::running() == 0, qPrintable(second));
    // One message each round, to every guardian: the refused one tried again.
    for (const QByteArray &number : numbers) {
        QVERIFY2(gateway.count(number) == 2,
            qPrintable(QStringLiteral("%1: %2 requests\n%3")
                           .arg(QString::fromLatin1(number))
                           .arg(gateway.count(number))
                           .arg(second)));
    }
    for (const QString &summary : {first, second}) {
        QVERIFY2(!summary.contains(QLatin1String("left out"))
                && !summary.contains(QLatin1String("did not finish")),
            qPrintable(summary));
    }
}

void TestBatchSends::aKilledDeskHoldsOnlyWhatItRequested_data()
{
    QTest::addColumn<QString>("road");
    for (const QString &road : BatchLedger::roads())
        QTest::addRow("%s", qPrintable(road)) << road;
}

// Another desk (this program in a process of its own) is killed with its third request at the
// gateway: two guardians have theirs, one may have, three were never requested. It holds only
// what it requested (one claim), so this desk sends the three never requested, once each, leaves
// out the two sent and names the third by its true state: being sent now by another desk (with
// the time it began) while its claim is young, then requested by a desk that ended, with no
// answer; never sent again unless chosen.
void TestBatchSends::aKilledDeskHoldsOnlyWhatItRequested()
{
    QFETCH(QString, road);
    constexpr int total = 6;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    BatchGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    pointGatewaysAt(gateway);
    const QList<QByteArray> numbers = learnersOf(road, total);

    QProcess desk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDeskSchool), db.dbPath());
    environment.insert(QString::fromLatin1(kDeskRoad), road);
    environment.insert(QString::fromLatin1(kDeskGateway), gateway.url(QString()));
    environment.insert(QString::fromLatin1(kDeskData), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QString::fromLatin1(kDeskHome), qEnvironmentVariable("HOME"));
    desk.setProcessEnvironment(environment);
    desk.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_batchsends"), QStringLiteral("secondDesk")});
    QVERIFY(desk.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // Two answered; the third held at the gateway when the desk is killed.
    while ((gateway.requests() < 3 || gateway.waiting() == 0) && waited.elapsed() < 30000) {
        if (gateway.requests() <= 2)
            gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(gateway.requests(), 3);
    desk.kill();
    QVERIFY(desk.waitForFinished(10000));
    gateway.dropAll();
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 1);
    // The message on the wire: its number as the request carried it.
    QByteArray onTheWire;
    for (const QByteArray &number : numbers) {
        if (gateway.count(number) == 1 && gateway.received(number) && onTheWire.isEmpty()
            && scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'UNCONFIRMED' AND "
                                       "recipient_contact LIKE ?"),
                   {QString(QLatin1Char('%') + QString::fromLatin1(number))})
                    .toInt()
                > 0)
            onTheWire = number;
    }
    QVERIFY(!onTheWire.isEmpty());

    const auto round = [&]() -> QString {
        prompts->accept();
        prompts->press(QMessageBox::No);
        const int summaries = prompts->count();
        std::unique_ptr<FeeNoticesDialog> feeDialog;
        if (!startBatchOf(road, feeDialog))
            return QStringLiteral("not started");
        QElapsedTimer roundTime;
        roundTime.start();
        while (
            (GatewaySend::running() > 0 || prompts->count() < summaries + 2) && roundTime.elapsed() < 30000) {
            gateway.answerAll();
            QTest::qWait(5);
        }
        QString told;
        for (qsizetype i = summaries; i < prompts->requests().size(); ++i)
            told += prompts->requests().at(i).text + QLatin1Char('\n');
        return told;
    };
    // The killed desk's claim is younger than a request lasts: "being sent now".
    const QString first = round();
    for (const QByteArray &number : numbers)
        QVERIFY2(
            gateway.count(number) == 1, qPrintable(QString::fromLatin1(number) + QLatin1Char('\n') + first));
    QVERIFY2(
        first.contains(QStringLiteral("another desk is sending it now (started 10:00)")), qPrintable(first));
    QVERIFY2(first.contains(QString::fromLatin1(onTheWire)), qPrintable(first));
    // Past a request's longest life: a desk that ended requested it, and no answer came.
    Clock::setFixed(Clock::now().addSecs(DatabaseManager::kBatchClaimLifetimeSeconds + 60));
    const QString second = round();
    for (const QByteArray &number : numbers)
        QVERIFY2(
            gateway.count(number) == 1, qPrintable(QString::fromLatin1(number) + QLatin1Char('\n') + second));
    QVERIFY2(second.contains(QStringLiteral("a desk that ended requested it (2026-03-14 10:00)")),
        qPrintable(second));
    prompts = std::make_unique<PromptScript>();
}
