// The open school replaced through the backup page (a backup restored, a
// consultant sandbox opened or left) while the window's event loop goes on:
// what arrives meanwhile is refused or held until the school stands, and the
// replacement itself still restores whole or changes nothing.
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/common/OtherSchoolBackup.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanCampusClient.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

int learnersNow()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
}

// The files a restore or sandbox leaves beside the school while it works.
QStringList stagingFilesBeside(const QString &school)
{
    const QFileInfo file(school);
    QStringList found;
    for (const QString &name : file.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(QLatin1String(".restoring-")) || name.contains(QLatin1String(".replaced-"))
            || name.contains(QLatin1String(".pending-")))
            found << name;
    }
    return found;
}

// What the portal answers while the school is replaced this way.
QString portalNoticeDuring(const QString &replacement)
{
    if (replacement == QLatin1String("restore"))
        return QStringLiteral("The school's database is being restored. Try again in a moment.");
    if (replacement == QLatin1String("sandbox open"))
        return QStringLiteral("A consultant sandbox is being opened on the school computer. Try again in a "
                              "moment.");
    return QStringLiteral("The school's database is being opened again after a consultant sandbox. Try "
                          "again in a moment.");
}

// A gateway on 127.0.0.1 that reads each request whole and answers it only
// when the test says: the send is surely waiting while the test acts.
class HeldGateway
{
public:
    HeldGateway()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_waiting.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket] { m_received[socket] += socket->readAll(); });
            }
        });
    }

    QString url(const QString &path = QStringLiteral("/sms")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Requests read whole and not yet answered.
    int waiting() const
    {
        int count = 0;
        for (QTcpSocket *socket : m_waiting)
            count += whole(m_received.value(socket)) ? 1 : 0;
        return count;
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
    void answerAll(const QByteArray &status = "200 OK", const QByteArray &headers = QByteArray())
    {
        const QByteArray body
            = status.startsWith("200") ? R"({"status":"success"})" : R"({"error":"slow down"})";
        QList<QTcpSocket *> unread;
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            // A request still coming in is answered once it is whole.
            if (!whole(m_received.value(socket))) {
                unread << socket;
                continue;
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
        m_waiting = unread;
    }

private:
    static bool whole(const QByteArray &received)
    {
        return received.indexOf("\r\n\r\n") >= 0 && received.endsWith('}');
    }

    QTcpServer m_server;
    QList<QTcpSocket *> m_waiting;
    QHash<QTcpSocket *, QByteArray> m_received;
};

// What an arrival found, and when.
struct Arrival
{
    bool ran = false;
    bool duringReplacement = false;
    int learners = -1;
    LanAnswer answer;
    QString refusal;
};

// Points the program's gateways at `gateway`: SMS (and WhatsApp) by
// MSpace, e-mail by its JSON interface, each waiting up to a minute.
void useHeldGateway(const HeldGateway &gateway)
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    GatewayNetworkOptions options;
    options.httpTimeoutMs = 60000;
    gateways.resetForTests(options);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = gateway.url();
    config.emailProvider = QStringLiteral("mspace");
    config.emailDeliveryMode = QStringLiteral("json_api");
    config.emailApiUrl = gateway.url(QStringLiteral("/mail"));
    config.emailApiKey = QStringLiteral("mail-key");
    config.senderEmail = QStringLiteral("office@lakeview.test");
    QString error;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
}

// A Grade 7 learner who owes fees and has a Term 1 mark, whose guardian has
// a phone and an e-mail address.
void guardianLearner(const QString &admission, int score)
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

} // namespace

class TestSchoolReplacement : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void arrivalsDuringAReplacementAreRefusedOrHeld_data();
    void arrivalsDuringAReplacementAreRefusedOrHeld();
    void restoreOffTheWindowThreadIsWholeOrChangesNothing_data();
    void restoreOffTheWindowThreadIsWholeOrChangesNothing();
    void aSendWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data();
    void aSendWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool();
    void aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data();
    void aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool();
    void sendsShareABoundedSetOfThreads_data();
    void sendsShareABoundedSetOfThreads();
};

void TestSchoolReplacement::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestSchoolReplacement::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
}

void TestSchoolReplacement::cleanup()
{
    closeSignedInSchool();
}

void TestSchoolReplacement::arrivalsDuringAReplacementAreRefusedOrHeld_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("arrival");
    for (const char *replacement : {"restore", "sandbox open", "sandbox leave"}) {
        for (const char *arrival : {"portal read", "portal write", "portal page", "window timer",
                 "second restore press", "handed-over file"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(replacement), QLatin1String(arrival))))
                << QString::fromLatin1(replacement) << QString::fromLatin1(arrival);
    }
}

// The long steps run off the window's thread while its loop goes on; what
// arrives meanwhile would find the school half closed or another file. The
// portal says so (503, try again shortly) without reading the school, a
// window timer and a file handed over wait and run once against the school
// that stands after, and a second restore is refused. Each arrival is sent
// from the event loop the replacement keeps going.
void TestSchoolReplacement::arrivalsDuringAReplacementAreRefusedOrHeld()
{
    QFETCH(QString, replacement);
    QFETCH(QString, arrival);
    // Started before the backup is made: a listening server makes the
    // school's access code where there is none, which a sandbox without one
    // would count as a change to ask about when left.
    SchoolLanServer server;
    QVERIFY(server.start(0));
    insertLearner(QStringLiteral("A1"));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    if (replacement == QLatin1String("sandbox leave")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QVERIFY(DatabaseManager::instance().isSandboxActive());
    }
    // The backup holds one learner, the school two.
    const int learnersAfter = replacement == QLatin1String("sandbox leave") ? 2 : 1;

    const bool portal = arrival.startsWith(QLatin1String("portal"));
    const QByteArray method = arrival == QLatin1String("portal write") ? "POST" : "GET";
    const QByteArray target = arrival == QLatin1String("portal read") ? "/api/status"
        : arrival == QLatin1String("portal write")                    ? "/api/login"
                                                                      : "/";
    const QByteArray body
        = method == "POST" ? QByteArrayLiteral(R"({"username":"grace","password":"x"})") : QByteArray();
    Arrival seen;
    const auto record = [&seen] {
        seen.ran = true;
        seen.duringReplacement = SchoolReplacement::inProgress();
        seen.learners = DatabaseManager::instance().isOpen() ? learnersNow() : -1;
    };
    bool sent = false;
    QMetaObject::invokeMethod(
        &page,
        [&] {
            sent = SchoolReplacement::inProgress();
            if (portal) {
                seen.answer = lanCall(server.serverPort(), method, target, QString(), body);
            } else if (arrival == QLatin1String("window timer")) {
                auto *timer = new QTimer(&page);
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, &page, record);
                timer->start(1);
                QTest::qWait(50);
            } else if (arrival == QLatin1String("second restore press")) {
                bool declined = false;
                seen.ran = true;
                seen.duringReplacement
                    = !restoreBackupOfSchool(&page, backup, QString(), false, &seen.refusal, &declined);
            } else {
                SchoolReplacement::whenSettled(&page, record);
            }
        },
        Qt::QueuedConnection);

    if (replacement == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (replacement == QLatin1String("sandbox open")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    } else {
        click(page, "exitSandboxButton");
        QVERIFY(!DatabaseManager::instance().isSandboxActive());
    }
    QVERIFY2(sent, "the arrival came before or after the replacement, not during it");
    QVERIFY(!SchoolReplacement::inProgress());

    if (portal) {
        QCOMPARE(seen.answer.status, 503);
        QVERIFY2(seen.answer.head.contains("\r\nRetry-After: 5\r\n"), seen.answer.head.constData());
        const QString said = target == "/" ? QString::fromUtf8(seen.answer.body) : seen.answer.message();
        QCOMPARE(said, portalNoticeDuring(replacement));
        // Once the school stands the same request is served again (a
        // sandbox keeps the portal's records closed, as it always has).
        const LanAnswer again = lanCall(server.serverPort(), method, target, QString(), body);
        QVERIFY2(again.status != 503 || replacement == QLatin1String("sandbox open"), again.body.constData());
        QVERIFY(!again.message().contains(QLatin1String("Try again in a moment")));
        return;
    }
    if (arrival == QLatin1String("second restore press")) {
        QVERIFY(seen.duringReplacement);
        QVERIFY2(seen.refusal.contains(QLatin1String("is being replaced already")), qPrintable(seen.refusal));
        QCOMPARE(learnersNow(), learnersAfter);
        return;
    }
    // Held until the school stood, then run once against it.
    QTRY_VERIFY(seen.ran);
    QVERIFY(!seen.duringReplacement);
    QCOMPARE(seen.learners, learnersAfter);
    if (arrival == QLatin1String("window timer")) {
        seen.ran = false;
        QTest::qWait(30);
        QVERIFY(!seen.ran);
    }
}

void TestSchoolReplacement::restoreOffTheWindowThreadIsWholeOrChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("ownVaultKey");
    QTest::addColumn<bool>("restored");
    QTest::newRow("whole") << QString() << false << true;
    // The containers' key takes the school's vault key, read on the window's
    // thread and handed to the worker that opens and seals the containers.
    QTest::newRow("whole, the school's own vault key") << QString() << true << true;
    QTest::newRow("cut short") << "cut" << false << false;
    QTest::newRow("one byte changed") << "flip" << false << false;
    QTest::newRow("wrong password") << "password" << false << false;
    QTest::newRow("cut short, the school's own vault key") << "cut" << true << false;
}

void TestSchoolReplacement::restoreOffTheWindowThreadIsWholeOrChangesNothing()
{
    QFETCH(QString, damage);
    QFETCH(bool, ownVaultKey);
    QFETCH(bool, restored);
    DatabaseManager &db = DatabaseManager::instance();
    if (ownVaultKey)
        db.setSetting(QLatin1String(SecurityUtils::kBackupVaultKeySetting), QString(64, QLatin1Char('7')));
    for (int i = 0; i < 40; ++i)
        insertLearner(QStringLiteral("B%1").arg(i));
    db.setSetting(QStringLiteral("motto"), QStringLiteral("as backed up"));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"), QStringLiteral("pw"));
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (damage == QLatin1String("cut")) {
        QVERIFY(file.resize(size / 2));
    } else if (damage == QLatin1String("flip")) {
        file.seek(size * 2 / 3);
        char byte = 0;
        QVERIFY(file.getChar(&byte));
        file.seek(size * 2 / 3);
        QVERIFY(file.putChar(char(byte ^ 0x20)));
    }
    file.close();
    insertLearner(QStringLiteral("C1"));
    db.setSetting(QStringLiteral("motto"), QStringLiteral("changed since"));

    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    child<QLineEdit>(page, "restorePassword")
        ->setText(damage == QLatin1String("password") ? QStringLiteral("not it") : QStringLiteral("pw"));
    prompts->press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title,
        restored ? QStringLiteral("Restore Complete") : QStringLiteral("Restore Failed"));
    QVERIFY(db.isOpen());
    QCOMPARE(learnersNow(), restored ? 40 : 41);
    QCOMPARE(db.setting(QStringLiteral("motto")),
        restored ? QStringLiteral("as backed up") : QStringLiteral("changed since"));
    QVERIFY(!SchoolReplacement::inProgress());
    QCOMPARE(stagingFilesBeside(db.dbPath()), QStringList());
    // The school that stands takes writes.
    QVERIFY(db.setSetting(QStringLiteral("motto"), QStringLiteral("written after")));
}

void TestSchoolReplacement::aSendWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("replacement");
    // A portal write cannot arrive while a sandbox is open (the portal is
    // paused then), so only the page's send meets a sandbox being left.
    for (const char *sender : {"portal sickbay visit", "portal digest", "page sickbay SMS"}) {
        QStringList replacements{
            QStringLiteral("none"), QStringLiteral("restore"), QStringLiteral("sandbox open")};
        if (QByteArray(sender).startsWith("page"))
            replacements << QStringLiteral("sandbox leave");
        for (const QString &replacement : std::as_const(replacements))
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(sender), replacement)))
                << QString::fromLatin1(sender) << replacement;
    }
}

// A message is sent after its record is stored, off the window's thread,
// and what became of it is written only into the school it was sent for:
// a restore or a sandbox run while the gateway keeps silent neither waits
// for it nor receives its visit, notice or log entry. With no replacement
// the outcome is written as before.
void TestSchoolReplacement::aSendWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool()
{
    QFETCH(QString, sender);
    QFETCH(QString, replacement);
    DatabaseManager &db = DatabaseManager::instance();
    HeldGateway gateway;
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const auto defaults = qScopeGuard([&gateways] { gateways.resetForTests(); });
    GatewayNetworkOptions options;
    options.httpTimeoutMs = 60000;
    gateways.resetForTests(options);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = gateway.url();
    QString error;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
    QVERIFY(db.setSetting(QStringLiteral("admin_notification_phone"), QStringLiteral("0700000001")));
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const int learner = insertLearner(QStringLiteral("A1"));
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0711000111' WHERE id = ?"), {learner});
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    if (replacement == QLatin1String("sandbox leave")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QVERIFY(db.isSandboxActive());
    }
    const QString sentFrom = db.dbPath();
    const quint64 generation = db.openGeneration();

    QElapsedTimer held;
    held.start();
    if (sender == QLatin1String("portal sickbay visit")) {
        const LanCampusReply reply = lan.call("POST", "/api/welfare/sickbay", token,
            {{QStringLiteral("student_id"), learner}, {QStringLiteral("symptoms"), QStringLiteral("Fever")},
                {QStringLiteral("notify_parent"), true}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.message(), QStringLiteral("Sickbay clinic visit logged."));
    } else if (sender == QLatin1String("portal digest")) {
        const LanCampusReply reply = lan.call("POST", "/api/send-digest", token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.message(),
            QStringLiteral("Daily Executive Operations Digest is being sent to the Admin phone."));
    } else {
        SickbayVisitRecord visit;
        visit.studentId = learner;
        visit.symptoms = QStringLiteral("Fever");
        int visitId = 0;
        QVERIFY2(db.recordSickbayVisit(visit, &error, &visitId), qPrintable(error));
        GuardianMessages::sendAfterwards(
            &page, QStringLiteral("Parent SMS"),
            [](CommunicationGatewayManager &copy, SendOutcome &outcome) {
                outcome.sendSms(copy, QStringLiteral("0711000111"), QStringLiteral("Sickbay notice"));
            },
            [visitId](const SendOutcome &outcome) {
                if (outcome.accepted)
                    QVERIFY(DatabaseManager::instance().markSickbayVisitNotified(visitId));
            });
    }
    // The phone (or the page) was answered without waiting for the gateway.
    QVERIFY2(held.elapsed() < 2000, qPrintable(QString::number(held.elapsed())));
    QTRY_COMPARE(gateway.requests(), 1);
    QCOMPARE(GatewaySend::running(), 1);

    if (replacement == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (replacement == QLatin1String("sandbox open")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    } else if (replacement == QLatin1String("sandbox leave")) {
        // The visit was a change made in the sandbox: asked about, dropped.
        prompts->press(QMessageBox::Discard);
        click(page, "exitSandboxButton");
        QVERIFY(!db.isSandboxActive());
    }
    // The replacement ran to its end while the send still waited; then the
    // gateway takes the message.
    QCOMPARE(GatewaySend::running(), 1);
    gateway.answerAll();
    QTRY_COMPARE(GatewaySend::running(), 0);
    QCOMPARE(gateway.requests(), 1);

    const int visits = scalarOf(QStringLiteral("SELECT COUNT(*) FROM sickbay_visits")).toInt();
    const int notices = scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt();
    const int entries
        = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'COMM_SMS%' OR action = "
                                  "'EXECUTIVE_DIGEST_DISPATCHED'"))
              .toInt();
    if (replacement == QLatin1String("none")) {
        QCOMPARE(db.dbPath(), sentFrom);
        QCOMPARE(db.openGeneration(), generation);
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT group_concat(status) FROM parent_notices WHERE channel = 'SMS'"))
                .toString(),
            QStringLiteral("SENT"));
        QVERIFY(entries >= 1);
        if (sender != QLatin1String("portal digest")) {
            QCOMPARE(visits, 1);
            QCOMPARE(scalarOf(QStringLiteral("SELECT parent_notified FROM sickbay_visits")).toInt(), 1);
        }
        return;
    }
    // Another school stands: nothing of the send was written into it.
    QVERIFY(db.openGeneration() != generation);
    QCOMPARE(visits, 0);
    QCOMPARE(notices, 0);
    QCOMPARE(entries, 0);
}

void TestSchoolReplacement::aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("meanwhile");
    for (const char *batch : {"fee reminders", "result slips"}) {
        for (const char *meanwhile : {"nothing", "restore", "sandbox open", "dialog closed", "stop"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(batch), QLatin1String(meanwhile))))
                << QString::fromLatin1(batch) << QString::fromLatin1(meanwhile);
    }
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
void TestSchoolReplacement::aBatchWaitingOnItsGatewayWritesOnlyIntoItsOwnSchool()
{
    QFETCH(QString, batch);
    QFETCH(QString, meanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    const bool slips = batch == QLatin1String("result slips");
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    HeldGateway gateway;
    const auto defaults = qScopeGuard([] { CommunicationGatewayManager::instance().resetForTests(); });
    useHeldGateway(gateway);
    for (const auto &[admission, score] : {std::pair{"A01", 80}, {"A02", 70}, {"A03", 60}})
        guardianLearner(QString::fromLatin1(admission), score);
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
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

    if (meanwhile == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (meanwhile == QLatin1String("sandbox open")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    } else if (meanwhile == QLatin1String("dialog closed")) {
        feeDialog.reset();
        slipsOwner.reset();
    } else if (meanwhile == QLatin1String("stop")) {
        QWidget *owner = slips ? slipsOwner.get() : static_cast<QWidget *>(feeDialog.get());
        auto *progress = owner->findChild<QProgressDialog *>(
            slips ? QStringLiteral("resultSlipProgress") : QStringLiteral("feeReminderProgress"));
        QVERIFY(progress);
        QVERIFY(!progress->isModal());
        progress->findChild<QPushButton *>()->click();
    }
    // The replacement (or the close, or the stop) is done while the batch
    // still waits.
    QCOMPARE(GatewaySend::running(), 1);
    const int summaries = prompts->count();
    if (meanwhile != QLatin1String("dialog closed"))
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

    const bool replaced = meanwhile == QLatin1String("restore") || meanwhile == QLatin1String("sandbox open");
    const bool stopped = meanwhile == QLatin1String("stop");
    // Fee reminders: an SMS each (a personal text), then an e-mail each.
    const int expectedRequests = replaced || stopped ? 1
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
    QCOMPARE(db.openGeneration(), generation);
    if (meanwhile == QLatin1String("dialog closed")) {
        // No box on a widget that is gone: the status line and the log keep it.
        QCOMPARE(prompts->count(), summaries);
        QCOMPARE(outcomeEntries, 1);
        QVERIFY(
            scalarOf(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'GUARDIAN_BATCH_OUTCOME'"))
                .toString()
                .startsWith(summaryTitle));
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
            QCOMPARE(gateway.requests() - before, 3);
            QCOMPARE(retried->mayHaveBeenDelivered, 0);
        }
    } else {
        // Stopped while the first SMS waited: only that one went.
        QCOMPARE(
            statuses, stopped ? QStringLiteral("PARTIAL,FAILED,FAILED") : QStringLiteral("SENT,SENT,SENT"));
        if (meanwhile != QLatin1String("dialog closed"))
            QVERIFY2(said.startsWith(QLatin1String("Processed 3 fee reminder notices.")), qPrintable(said));
    }
}

void TestSchoolReplacement::sendsShareABoundedSetOfThreads_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("more sends than threads") << false;
    QTest::newRow("program ends with sends on the wire") << true;
}

// More sends than the bound wait their turn instead of a thread each, and
// every one completes. At the program's end the sends on the wire get a
// short while, then their waits are cut short and their threads joined:
// nothing of theirs reaches the school after, and no thread is left.
void TestSchoolReplacement::sendsShareABoundedSetOfThreads()
{
    QFETCH(bool, quit);
    HeldGateway gateway;
    const auto defaults = qScopeGuard([] {
        GatewaySend::resumeForTests();
        CommunicationGatewayManager::instance().resetForTests();
    });
    useHeldGateway(gateway);
    const int bound = GatewaySend::maxThreads();
    const int sends = bound * 2 + 1;
    int most = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&most] { most = qMax(most, GatewaySend::threads()); });
    probe.start(1);
    std::atomic_int accepted{0};
    int told = 0;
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
            [&told](bool) { ++told; });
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
        QCOMPARE(accepted.load(), 0);
        QCOMPARE(gateway.requests(), bound);
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), 0);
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

QTEST_MAIN(TestSchoolReplacement)
#include "tst_schoolreplacement.moc"
