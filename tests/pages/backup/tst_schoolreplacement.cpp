// The open school replaced through the backup page (a backup restored, a
// consultant sandbox opened or left) while the window's event loop goes on:
// what arrives meanwhile is refused or held until the school stands, and the
// replacement itself still restores whole or changes nothing.
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/common/OtherSchoolBackup.h"
#include "app/pages/common/RestoreSchool.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/settings/FeatureRequestDialog.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/RestoreTidy.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/TransactionGuard.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/TransactionProgress.h"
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
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>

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
                m_received[socket];
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (m_loopLevelAtFirstBytes < 0)
                        m_loopLevelAtFirstBytes = QThread::currentThread()->loopLevel();
                    m_received[socket] += socket->readAll();
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sms").arg(m_server.serverPort()); }
    QString urlFor(const QString &scheme, const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(scheme, QString::number(m_server.serverPort()), path);
    }

    // Connections taken so far, whole requests or not (a TLS greeting).
    int connections() const { return int(m_received.size()); }
    // How deep in nested event loops the window's thread was when the first
    // bytes of the first connection came: a wait in a loop of its own is at
    // least one deep.
    int loopLevelAtFirstBytes() const { return m_loopLevelAtFirstBytes; }

    // Requests read whole so far (their body is there).
    int requests() const
    {
        int whole = 0;
        for (const QByteArray &received : m_received) {
            const qsizetype end = received.indexOf("\r\n\r\n");
            whole += end >= 0 && received.endsWith('}') ? 1 : 0;
        }
        return whole;
    }

    // Every held connection closed without an answer.
    void dropAll()
    {
        for (QTcpSocket *socket : std::as_const(m_waiting))
            socket->abort();
        m_waiting.clear();
    }

    void answerAll()
    {
        const QByteArray body = R"({"status":"success"})";
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
        m_waiting.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_waiting;
    QHash<QTcpSocket *, QByteArray> m_received;
    int m_loopLevelAtFirstBytes = -1;
};

// The rows of one table in the school open now, 0 when the table is not there.
int rowsNow(const QString &table, const QString &where = QString())
{
    QSqlQuery q(test::testConnection());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                    .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

// A LaTeX engine that waits until `release` exists, then writes its PDF.
bool writeHeldEngine(const QString &folder, const QString &release)
{
    QFile engine(folder + QStringLiteral("/pdflatex"));
    const QByteArray body = "#!/bin/sh\nwhile [ ! -e '" + release.toLocal8Bit()
        + "' ]; do sleep 0.05; done\n"
          "out=\nprev=\nfor a in \"$@\"; do\n"
          "  case \"$prev\" in -output-directory|--outdir) out=$a ;; esac\n"
          "  prev=$a\ndone\n"
          "printf '%%PDF-1.4 written by a held engine\\n%%%%EOF\\n' > \"$out/document.pdf\"\n";
    return engine.open(QIODevice::WriteOnly) && engine.write(body) == body.size()
        && engine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// What an arrival found, and when.
struct Arrival
{
    bool ran = false;
    bool duringReplacement = false;
    int learners = -1;
    LanAnswer answer;
    QString refusal;
};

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
    void aWaitForAPeerHoldsNeitherTheWindowNorAnotherSchool_data();
    void aWaitForAPeerHoldsNeitherTheWindowNorAnotherSchool();
    void everyRestoreRoadAsksTheSameAndNamesTheSafetyBackup_data();
    void everyRestoreRoadAsksTheSameAndNamesTheSafetyBackup();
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
        if (target == "/") {
            // The page is told by a short page that loads itself again.
            const QString said = QString::fromUtf8(seen.answer.body);
            QVERIFY2(said.contains(portalNoticeDuring(replacement).toHtmlEscaped()), qPrintable(said));
            QVERIFY2(said.contains(QLatin1String("http-equiv=\"refresh\"")), qPrintable(said));
        } else {
            QCOMPARE(seen.answer.message(), portalNoticeDuring(replacement));
        }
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
    // The copy goes on the tidy's thread, after the restore returned.
    RestoreTidy::finish();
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
        QStringList replacements{QStringLiteral("none"), QStringLiteral("restore"),
            QStringLiteral("sandbox open"), QStringLiteral("another action's steps"),
            QStringLiteral("another user signed in")};
        if (QByteArray(sender).startsWith("page"))
            replacements << QStringLiteral("sandbox leave");
        for (const QString &replacement : std::as_const(replacements))
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(sender), replacement)))
                << QString::fromLatin1(sender) << replacement;
    }
}

// A message is sent after its record is stored, off the window's thread,
// and what became of it is written only into the school it was sent for,
// known by the school's identity: a restore or a sandbox run while the
// gateway keeps silent does not wait for it; another school's backup
// restored receives nothing of it; a sandbox opened over the school holds
// the outcome until the school stands again; the school's own backup
// restored takes the message's row. With no replacement the outcome is
// written as before.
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
    // Another school's backup brings an identity of its own; the school's
    // own backup keeps the school's.
    const QString identity = db.schoolIdentity();
    const bool foreign = replacement == QLatin1String("restore of another school's backup");
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), QStringLiteral("another-school")));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    if (foreign)
        QVERIFY(db.setSetting(QStringLiteral("school_identity"), identity));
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
        QVERIFY(db.markSickbayVisitNoticeUnconfirmed(visitId));
        GuardianMessages::sendAfterwards(
            &page, QStringLiteral("Parent SMS"),
            [](CommunicationGatewayManager &copy, SendOutcome &outcome) {
                outcome.sendSms(copy, QStringLiteral("0711000111"), QStringLiteral("Sickbay notice"));
            },
            // Refused where the visit is not (the school's older backup
            // restored): no other visit takes its outcome.
            [visitId](const SendOutcome &outcome) {
                if (outcome.accepted)
                    (void)DatabaseManager::instance().markSickbayVisitNotified(visitId);
            });
    }
    // The phone (or the page) was answered without waiting for the gateway.
    QVERIFY2(held.elapsed() < 2000, qPrintable(QString::number(held.elapsed())));
    QTRY_COMPARE(gateway.requests(), 1);
    QCOMPARE(GatewaySend::running(), 1);

    if (replacement.startsWith(QLatin1String("restore"))) {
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
    } else if (replacement == QLatin1String("another user signed in")) {
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Peter Otieno"), 8, QStringLiteral("peter"));
    }
    // The replacement ran to its end while the send still waited; then the
    // gateway takes the message.
    QCOMPARE(GatewaySend::running(), 1);
    if (replacement == QLatin1String("another action's steps")) {
        // The gateway answers while a batch of the window's runs its steps
        // in an open transaction, which it then undoes: the send writes
        // nothing into it, and writes its outcome once the batch has ended.
        const auto written = [] {
            return scalarOf(QStringLiteral("SELECT (SELECT COUNT(*) FROM parent_notices) + (SELECT "
                                           "COUNT(*) FROM audit_logs) + (SELECT COUNT(*) FROM "
                                           "sickbay_visits WHERE parent_notified = 1)"))
                .toInt();
        };
        const int before = written();
        {
            TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
                QStringLiteral("otherActionProgress"), nullptr);
            TransactionGuard batch(test::testConnection());
            QVERIFY(batch.isActive());
            gateway.answerAll();
            for (int i = 0; i < 40; ++i) {
                steps.update(i, 40);
                QThread::msleep(25);
            }
            QCOMPARE(written(), before);
            batch.rollback();
        }
    } else {
        gateway.answerAll();
    }
    if (replacement == QLatin1String("sandbox open")) {
        // The sandbox stands over the send's school: nothing of the send
        // reaches the sandbox, and its writes wait for the school.
        const int sandboxNotices = scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt();
        QTest::qWait(300);
        QCOMPARE(GatewaySend::running(), 1);
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt(), sandboxNotices);
        QString left;
        QVERIFY2(db.exitConsultantSandbox(&left), qPrintable(left));
    }
    QTRY_COMPARE(GatewaySend::running(), 0);
    QCOMPARE(gateway.requests(), 1);

    const int visits = scalarOf(QStringLiteral("SELECT COUNT(*) FROM sickbay_visits")).toInt();
    const int notices = scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices")).toInt();
    const int entries
        = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'COMM_SMS%' OR action = "
                                  "'EXECUTIVE_DIGEST_DISPATCHED'"))
              .toInt();
    if (replacement == QLatin1String("restore")) {
        // The school's own backup stands: the same school, by its identity.
        // The message went, and its row says so; the visit itself is not in
        // the older copy, and no other visit took its outcome.
        QCOMPARE(db.schoolIdentity(), identity);
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT group_concat(status) FROM parent_notices WHERE channel = 'SMS'"))
                .toString(),
            QStringLiteral("SENT"));
        QVERIFY(entries >= 1);
        QCOMPARE(visits, 0);
        return;
    }
    if (replacement == QLatin1String("none") || replacement == QLatin1String("another action's steps")
        || replacement == QLatin1String("another user signed in")
        || replacement == QLatin1String("sandbox open")) {
        // What the send wrote is in the name of whoever started it, not of
        // whoever signed in since.
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE actor = 'peter'")).toInt(), 0);
        QCOMPARE(db.dbPath(), sentFrom);
        QCOMPARE(db.openGeneration() == generation, replacement != QLatin1String("sandbox open"));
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

void TestSchoolReplacement::aWaitForAPeerHoldsNeitherTheWindowNorAnotherSchool_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<QString>("meanwhile");
    for (const char *wait : {"AI generation", "feature request", "connectivity test", "LaTeX export"}) {
        for (const char *meanwhile : {"nothing", "restore", "sandbox open", "sandbox opened and left",
                 "closed", "another action's steps", "another user signed in", "started twice"}) {
            // The export's box is modal from the first moment: no second
            // press reaches its button.
            if (QByteArray(meanwhile) == "started twice" && QByteArray(wait) == "LaTeX export")
                continue;
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(wait), QLatin1String(meanwhile))))
                << QString::fromLatin1(wait) << QString::fromLatin1(meanwhile);
        }
    }
}

// Work that waits for a peer (an AI service, the feedback server, a
// gateway's handshake, the LaTeX engine) waits off the window's thread: the
// call that starts it returns while the peer still holds its answer, the
// window's thread is in no loop of the work's own meanwhile, and a restore
// or a sandbox can run to its end. What the work writes afterwards lands
// only in the school it began on; a page or dialog closed meanwhile is not
// called back, and what its work records still reaches its own school.
void TestSchoolReplacement::aWaitForAPeerHoldsNeitherTheWindowNorAnotherSchool()
{
    QFETCH(QString, wait);
    QFETCH(QString, meanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    HeldGateway peer;
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    BackupAndPeriodPage backupPage;
    backupPage.openExternalFile(backup);

    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const QByteArray savedPath = qgetenv("PATH");
    const auto restore = qScopeGuard([&] {
        engine.setAiServiceOptions(AiServiceOptions());
        gateways.resetForTests();
        qputenv("PATH", savedPath);
    });
    QTemporaryDir bin;
    const QString release = bin.filePath(QStringLiteral("release"));
    const QString pdf = env->path(QStringLiteral("typeset.pdf"));

    std::unique_ptr<QWidget> owner;
    const quint64 generation = db.openGeneration();
    QElapsedTimer started;
    started.start();
    if (wait == QLatin1String("AI generation")) {
        AiServiceOptions options;
        options.ollamaBaseUrl = peer.urlFor(QStringLiteral("http"), QStringLiteral("/ollama"));
        options.replyWaitMs = 60000;
        engine.setAiServiceOptions(options);
        QVERIFY(engine.saveUniversalAiKey(
            QStringLiteral("Local model (Ollama)"), QStringLiteral("local"), QString(), true));
        owner = std::make_unique<ExamStudioPage>();
        click(*owner, "generateExamButton");
    } else if (wait == QLatin1String("feature request")) {
        QVERIFY(db.setSetting(QStringLiteral("feature_request_url"),
            peer.urlFor(QStringLiteral("http"), QStringLiteral("/feature"))));
        auto dialog = std::make_unique<FeatureRequestDialog>(nullptr, 60000);
        child<QLineEdit>(*dialog, "titleEdit")->setText(QStringLiteral("Bus tracking"));
        child<QTextEdit>(*dialog, "descriptionEdit")->setPlainText(QStringLiteral("Tell parents."));
        owner = std::move(dialog);
        click(*owner, "submitButton");
    } else if (wait == QLatin1String("connectivity test")) {
        GatewayNetworkOptions options;
        // The handshake the peer never answers is waited for this long.
        options.connectivityTimeoutMs = 60000;
        gateways.resetForTests(options);
        owner = std::make_unique<SettingsPage>();
        child<QLineEdit>(*owner, "smsApiKeyEdit")->setText(QStringLiteral("s-1"));
        child<QLineEdit>(*owner, "smsEndpointEdit")
            ->setText(peer.urlFor(QStringLiteral("https"), QStringLiteral("/send")));
        click(*owner, "testSmsButton");
    } else {
        QVERIFY(writeHeldEngine(bin.path(), release));
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + savedPath);
        owner = std::make_unique<ReportStudioPage>();
        prompts->choose(pdf);
        click(*owner, "exportTemplatePdfButton");
    }
    // A second press at once (a double-click) starts nothing more.
    if (meanwhile == QLatin1String("started twice")) {
        click(*owner,
            wait == QLatin1String("AI generation")         ? "generateExamButton"
                : wait == QLatin1String("feature request") ? "submitButton"
                                                           : "testSmsButton");
    }
    // The call returned at once, and nothing was shown yet.
    QVERIFY2(started.elapsed() < 2000, qPrintable(QString::number(started.elapsed())));
    QCOMPARE(prompts->pending(), 0);
    if (wait == QLatin1String("LaTeX export")) {
        QTest::qWait(200);
        QVERIFY(!QFile::exists(pdf));
    } else {
        QTRY_VERIFY(peer.connections() == 1 && peer.loopLevelAtFirstBytes() >= 0);
        // The window's thread took the peer's first bytes in the test's own
        // loop, not in a loop of the waiting work.
        QCOMPARE(peer.loopLevelAtFirstBytes(), 0);
        if (meanwhile == QLatin1String("started twice")) {
            QTest::qWait(300);
            QCOMPARE(peer.connections(), 1);
        }
    }

    if (meanwhile == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).accept();
        click(backupPage, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (meanwhile == QLatin1String("sandbox open")) {
        prompts->accept();
        click(backupPage, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    } else if (meanwhile == QLatin1String("sandbox opened and left")) {
        prompts->accept();
        click(backupPage, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
        click(backupPage, "exitSandboxButton");
        QVERIFY(!db.isSandboxActive());
    } else if (meanwhile == QLatin1String("closed")) {
        owner.reset();
    } else if (meanwhile == QLatin1String("another user signed in")) {
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Peter Otieno"), 8, QStringLiteral("peter"));
    }
    const int shownMeanwhile = prompts->count();
    const bool replaced = meanwhile == QLatin1String("restore") || meanwhile == QLatin1String("sandbox open");
    // Left again, the sandbox gives back the very school the work began on.
    const bool backAgain = meanwhile == QLatin1String("sandbox opened and left");
    QCOMPARE(db.openGeneration() != generation, replaced || backAgain);

    // The peer answers now; the work ends.
    const int auditAfterReplacement = rowsNow(QStringLiteral("audit_logs"));
    if (owner)
        prompts->accept();
    // An action of the window's (a batch in one transaction) runs its steps
    // while the work comes back: the work is told only after them.
    std::unique_ptr<TransactionProgress> steps;
    if (meanwhile == QLatin1String("another action's steps"))
        steps = std::make_unique<TransactionProgress>(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("otherActionProgress"), nullptr);
    if (wait == QLatin1String("LaTeX export")) {
        QFile(release).open(QIODevice::WriteOnly);
    } else if (wait == QLatin1String("connectivity test")) {
        peer.dropAll();
    } else {
        peer.answerAll();
    }
    if (steps) {
        const int auditNow = rowsNow(QStringLiteral("audit_logs"));
        for (int i = 0; i < 40; ++i) {
            steps->update(i, 40);
            QThread::msleep(25);
        }
        // Whether or not the work came back meanwhile (this peer is served
        // by the window's own thread, which the steps hand to nobody), it is
        // not told: the send is not done until its outcome is told.
        if (wait == QLatin1String("AI generation") || wait == QLatin1String("feature request"))
            QCOMPARE(GatewaySend::running(), 1);
        if (wait == QLatin1String("LaTeX export"))
            QVERIFY(QFile::exists(pdf));
        QCOMPARE(prompts->count(), shownMeanwhile);
        QCOMPARE(rowsNow(QStringLiteral("audit_logs")), auditNow);
        if (wait == QLatin1String("feature request"))
            QCOMPARE(rowsNow(QStringLiteral("feature_requests"), QStringLiteral("status = 'SUBMITTED'")), 1);
        steps.reset();
    }
    const bool knownByIdentity
        = wait == QLatin1String("AI generation") || wait == QLatin1String("feature request");
    if (knownByIdentity && meanwhile == QLatin1String("sandbox open")) {
        // A sandbox stands over the work's school: what the work writes
        // waits, and is written once the school stands again.
        QTest::qWait(300);
        QCOMPARE(GatewaySend::running(), 1);
        QCOMPARE(prompts->count(), shownMeanwhile);
        QCOMPARE(rowsNow(QStringLiteral("audit_logs"), QStringLiteral("action = 'EXAM_TYPESET_AI'")), 0);
        QString error;
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    }
    if (knownByIdentity) {
        QTRY_COMPARE(GatewaySend::running(), 0);
    } else if (owner) {
        QTRY_COMPARE(prompts->count(), shownMeanwhile + 1);
    }
    // Whatever would still come has come.
    QTest::qWait(300);

    const int shownAfter = prompts->count() - shownMeanwhile;
    if (wait == QLatin1String("AI generation")) {
        // The work knows its school by the school's own identity: its own
        // backup restored, or the sandbox left, is still that school, and
        // the paper and its entry are written there.
        const int entries
            = rowsNow(QStringLiteral("audit_logs"), QStringLiteral("action = 'EXAM_TYPESET_AI'"));
        QCOMPARE(entries, 1);
        // The entry names who asked for the paper, not whoever signed in since.
        QCOMPARE(scalarOf(QStringLiteral("SELECT actor FROM audit_logs WHERE action = 'EXAM_TYPESET_AI'"))
                     .toString(),
            QStringLiteral("grace"));
        if (owner) {
            QCOMPARE(shownAfter, 1);
            QCOMPARE(prompts->last().title, QStringLiteral("Exam Ready"));
        }
    } else if (wait == QLatin1String("feature request")) {
        // Its own school stands again after a sandbox; the backup restored
        // was taken before the request was stored, so it holds no request
        // to write the outcome on, and the user is told so.
        const bool missing = meanwhile == QLatin1String("restore");
        QCOMPARE(rowsNow(QStringLiteral("feature_requests")), missing ? 0 : 1);
        if (!missing)
            QCOMPARE(rowsNow(QStringLiteral("feature_requests"), QStringLiteral("status = 'SENT'")), 1);
        if (owner) {
            QCOMPARE(shownAfter, 1);
            QCOMPARE(prompts->last().title, QStringLiteral("Feedback Recorded"));
            QCOMPARE(prompts->last().text.contains(QLatin1String("could not be recorded")), missing);
        }
    } else if (wait == QLatin1String("connectivity test")) {
        if (owner) {
            QCOMPARE(shownAfter, 1);
            QCOMPARE(prompts->last().title, QStringLiteral("SMS Connection Check"));
        }
        // A test writes nothing, in any school.
        QCOMPARE(rowsNow(QStringLiteral("audit_logs")), auditAfterReplacement);
    } else {
        if (owner) {
            QCOMPARE(shownAfter, 1);
            QCOMPARE(prompts->last().title, QStringLiteral("PDF Exported"));
            QVERIFY(QFile::exists(pdf));
        } else {
            // Nobody waits for the PDF any more: the engine was stopped.
            QVERIFY(!QFile::exists(pdf));
        }
        QCOMPARE(rowsNow(QStringLiteral("audit_logs")), auditAfterReplacement);
    }
    if (!owner)
        QCOMPARE(shownAfter, 0);
}

void TestSchoolReplacement::everyRestoreRoadAsksTheSameAndNamesTheSafetyBackup_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("answer"); // to "Confirm School Restore"
    QTest::addColumn<QStringList>("titles");
    const QStringList settingsYes{QStringLiteral("Restore School Backup"),
        QStringLiteral("Confirm School Restore"), QStringLiteral("Backup Password"),
        QStringLiteral("Restore Complete")};
    const QStringList pageYes{QStringLiteral("Confirm School Restore"), QStringLiteral("Restore Complete")};
    const QStringList refused{QStringLiteral("Access Restricted")};
    for (const char *road : {"settings", "backup page", "handed-over file"}) {
        const bool settings = qstrcmp(road, "settings") == 0;
        const QStringList yes = settings ? settingsYes : pageYes;
        QStringList no = yes.mid(0, settings ? 2 : 1);
        QTest::newRow(qPrintable(QStringLiteral("%1, Yes").arg(QLatin1String(road))))
            << road << "Principal" << int(QMessageBox::Yes) << yes;
        QTest::newRow(qPrintable(QStringLiteral("%1, No").arg(QLatin1String(road))))
            << road << "Principal" << int(QMessageBox::No) << no;
        // Refused before the file picker or any question.
        QTest::newRow(qPrintable(QStringLiteral("%1, bursar").arg(QLatin1String(road))))
            << road << "Bursar" << int(QMessageBox::Yes) << refused;
    }
}

// Settings › Restore from Backup Archive replaced the school without the
// question the Backup page asks and named no safety backup: every road of
// a restore asks the same question with No as its default, and its result
// names the safety backup that holds the school as it was.
void TestSchoolReplacement::everyRestoreRoadAsksTheSameAndNamesTheSafetyBackup()
{
    QFETCH(QString, road);
    QFETCH(QString, role);
    QFETCH(int, answer);
    QFETCH(QStringList, titles);
    insertLearner(QStringLiteral("A1"));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"), QStringLiteral("pw"));
    insertLearner(QStringLiteral("A2"));
    signInAs(role);
    const bool confirmed = answer == QMessageBox::Yes && role == QLatin1String("Principal");
    std::unique_ptr<QWidget> page;
    if (road == QLatin1String("settings")) {
        auto *settings = new SettingsPage;
        page.reset(settings);
        if (role == QLatin1String("Principal")) {
            prompts->choose(backup).press(QMessageBox::StandardButton(answer));
            if (confirmed)
                prompts->choose(QStringLiteral("pw")).accept();
        } else {
            prompts->accept();
        }
        click(*settings, "restoreBackupButton");
    } else {
        auto *backupPage = new BackupAndPeriodPage;
        page.reset(backupPage);
        if (road == QLatin1String("handed-over file"))
            backupPage->openExternalFile(backup);
        else if (role == QLatin1String("Principal"))
            prompts->choose(backup);
        child<QLineEdit>(*backupPage, "restorePassword")->setText(QStringLiteral("pw"));
        if (role == QLatin1String("Principal")) {
            prompts->press(QMessageBox::StandardButton(answer));
            if (confirmed)
                prompts->accept();
        } else {
            prompts->accept();
        }
        click(*backupPage, "restoreButton");
    }
    QStringList seen;
    for (const PromptRequest &request : prompts->requests()) {
        if (request.kind != PromptKind::OpenFile || road != QLatin1String("backup page"))
            seen << request.title;
    }
    QCOMPARE(seen, titles);
    for (const PromptRequest &request : prompts->requests()) {
        if (request.title != QLatin1String("Confirm School Restore"))
            continue;
        // The same question on every road, with the disk the restore takes
        // and the room free (figures of the moment).
        QString shown = request.text;
        shown.replace(QRegularExpression(QStringLiteral("about \\S+ \\S+ of disk \\(\\S+ \\S+ free\\)")),
            QStringLiteral("about N of disk"));
        QVERIFY2(shown != request.text, qPrintable(request.text));
        QCOMPARE(shown,
            restoreQuestionText(RestoreDiskUse{})
                .replace(QRegularExpression(QStringLiteral("about \\S+ \\S+ of disk")),
                    QStringLiteral("about N of disk")));
        QCOMPARE(Prompt::defaultAnswer(request), QMessageBox::No);
        // Asked over the page: a reload of it asked meanwhile waits for
        // the answer (PageReload), which acts on what the user saw.
        QCOMPARE(request.parent, page.get());
    }
    QCOMPARE(learnersNow(), confirmed ? 1 : 2);
    if (confirmed) {
        const QString safety = DatabaseManager::instance().restoreSafetyBackupPath();
        QVERIFY(QFileInfo::exists(safety));
        QVERIFY2(prompts->last().text.endsWith(QStringLiteral("saved as the safety backup:\n") + safety),
            qPrintable(prompts->last().text));
    }
}

QTEST_MAIN(TestSchoolReplacement)
#include "tst_schoolreplacement.moc"
