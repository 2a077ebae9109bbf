#include "app/MainWindow.h"
#include "app/pages/audit/AuditTrailPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/TransactionProgress.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;

namespace {

// A phone's request sent now and answered whenever the server answers; the
// test's thread goes on meanwhile.
struct GatePendingCall
{
    explicit GatePendingCall(quint16 port, const QByteArray &method, const QByteArray &target,
        const QString &token = QString(), const QByteArray &body = QByteArray(),
        const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
    {
        QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!token.isEmpty())
            raw += "Authorization: Bearer " + token.toLatin1() + "\r\n";
        if (!body.isEmpty())
            raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n";
        raw += "\r\n" + body;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(host, port);
        if (socket.waitForConnected(5000)) {
            socket.write(raw);
            socket.flush();
        }
    }
    bool done() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    int status() const { return received.mid(9, 3).toInt(); }
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

    QTcpSocket socket;
    QByteArray received;
};

int gateScalar(const QString &sql)
{
    QSqlQuery q(test::testConnection());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Everything an arrival could write, the batch's own step apart.
int writtenByArrivals()
{
    return gateScalar(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM audit_logs WHERE action <> 'BATCH_STEP') + "
                       "(SELECT COUNT(*) FROM biometric_punch_logs)"));
}

// A question asked inside the action's open transaction: its event loop
// delivers whatever waits, as a modal box's does.
void askInsideTheTransaction(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Writes reported as coming from a delivery nested in another action's
// transaction, instead of stopping the test.
struct GateNestedWrites
{
    GateNestedWrites()
    {
        previous = ActionSteps::setNestedWriteHandler([this](const QString &what) { seen << what; });
    }
    ~GateNestedWrites() { ActionSteps::setNestedWriteHandler(previous); }
    QStringList seen;
    ActionSteps::NestedWriteHandler previous;
};

} // namespace

class TestActionGate : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void arrivalsWaitForTheActionsTransaction_data();
    void arrivalsWaitForTheActionsTransaction();
    void aRequestHeldPastTheShortWaitIsToldToAskAgain();
    void aWriteFromANestedDeliveryIsReported_data();
    void aWriteFromANestedDeliveryIsReported();
    void theGateOpensOnlyAfterTheLastOfTwoActions();
    void aQuestionOfWorkThatWaitedHoldsNoOtherWork();
    void workWhoseContextIsGoneIsLetGoWhileTheActionGoesOn();
    void aPhoneIsToldWithinTheShortWaitDuringABatchsSteps_data();
    void aPhoneIsToldWithinTheShortWaitDuringABatchsSteps();

private:
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestActionGate::init()
{
    startShellTest();
    // A check of some length: it is still running when the batch begins.
    QSqlQuery q(test::testConnection());
    q.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at) VALUES ('amina', 'Amina Head', 'Principal', 'pbkdf2_v1', ?, 1, "
                       "'2026-01-01 08:00:00')"));
    q.addBindValue(
        SecurityUtils::hashPassword(QStringLiteral("Secret#2026"), QByteArray("fixed-salt-16byt"), 200000));
    QVERIFY(q.exec());
    QVERIFY(test::addAccount(QStringLiteral("desk"), QStringLiteral("Desk#2026"), QStringLiteral("Principal"),
        QStringLiteral("Desk")));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestActionGate::cleanup()
{
    m_server.reset();
    finishShellTest();
}

void TestActionGate::arrivalsWaitForTheActionsTransaction_data()
{
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<bool>("commits");
    for (const char *arrival : {"sign-in completion", "sign-in completion, phone gone",
             "sign-in completion, phone gone as the batch ends", "portal punch", "link handed over",
             "refresh timer", "page's background job"}) {
        for (const bool commits : {true, false})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, batch %2")
                               .arg(QLatin1String(arrival),
                                   commits ? QStringLiteral("commits") : QStringLiteral("fails at its end"))))
                << QString::fromLatin1(arrival) << commits;
    }
}

// What comes from outside an action while its transaction is open (a
// completion from a thread, a phone's request, a link handed over by a
// second start, a timer, a page's job ending) neither writes nor is
// confirmed inside it, whether the batch's progress runs or a question
// inside it runs an event loop; it runs once the transaction has ended,
// committed or undone, and what it wrote stays.
void TestActionGate::arrivalsWaitForTheActionsTransaction()
{
    QFETCH(QString, arrival);
    QFETCH(bool, commits);
    DatabaseManager &db = DatabaseManager::instance();
    MainWindow &window = this->window(QStringLiteral("Principal"));
    const int page = window.currentPageIndex();
    const quint16 port = m_server->serverPort();
    // What is held stays held for the whole batch and its question, however
    // slow the machine: being told to ask again is a test of its own.
    m_server->setActionWaitMs(60000);
    const bool phoneGoes = arrival.startsWith(QLatin1String("sign-in completion, phone gone"));
    QString token;
    if (arrival == QLatin1String("portal punch")) {
        const test::LanAnswer signedIn = test::lanCall(
            port, "POST", "/api/login", QString(), R"({"username":"desk","password":"Desk#2026"})");
        QCOMPARE(signedIn.status, 200);
        token = signedIn.json().value(QStringLiteral("token")).toString();
    }
    std::unique_ptr<AuditTrailPage> auditPage;
    if (arrival == QLatin1String("page's background job")) {
        auditPage = std::make_unique<AuditTrailPage>();
        m_prompts->accept();
    }
    std::unique_ptr<GatePendingCall> call;
    if (arrival.startsWith(QLatin1String("sign-in completion"))) {
        call = std::make_unique<GatePendingCall>(
            port, "POST", "/api/login", QString(), R"({"username":"amina","password":"Secret#2026"})");
        // Read by the server, whose check now runs on its thread; its end is
        // not delivered before the batch begins, since nothing here runs the
        // event loop again (a fixed wait instead either let a quick check end
        // and be answered before the batch, or left the request unread, to
        // be read and held once the action had begun).
        QElapsedTimer reading;
        reading.start();
        while (m_server->connectionCounts().bytes == 0 && reading.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QVERIFY(m_server->connectionCounts().bytes > 0);
        QVERIFY2(call->received.isEmpty(), call->received.constData());
        QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE actor = 'amina'")), 0);
    }
    operations();
    const int promptsBefore = m_prompts->count();
    GateNestedWrites nested;
    const int before = writtenByArrivals();
    {
        TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        QVERIFY(db.logAudit(QStringLiteral("BATCH_STEP"), QStringLiteral("the batch's own row")));
        // The arrival comes while the transaction is open.
        if (arrival == QLatin1String("portal punch")) {
            call = std::make_unique<GatePendingCall>(
                port, "POST", "/api/attendance-punch?code=STF-NOBODY", token);
        } else if (arrival == QLatin1String("link handed over")) {
            QMetaObject::invokeMethod(
                &window,
                [&window] { window.handleExternalActivation(QStringLiteral("orvanta://students/new")); },
                Qt::QueuedConnection);
        } else if (arrival == QLatin1String("refresh timer")) {
            auto *timer = window.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
            QVERIFY(timer);
            timer->start(1);
        } else if (arrival == QLatin1String("page's background job")) {
            test::click(*auditPage, "verifyButton");
        }
        // The batch's steps: its progress delivers nothing that is not its own.
        QElapsedTimer held;
        held.start();
        for (int i = 0; held.elapsed() < 1200; ++i) {
            steps.update(i, 1000);
            QThread::msleep(20);
        }
        QCOMPARE(writtenByArrivals(), before);
        QCOMPARE(operations(), QStringList());
        QCOMPARE(m_prompts->count(), promptsBefore);
        // A question inside the transaction: its loop delivers what waited,
        // and the gate holds it.
        if (arrival == QLatin1String("sign-in completion, phone gone"))
            call->socket.abort();
        askInsideTheTransaction(400);
        QCOMPARE(writtenByArrivals(), before);
        QCOMPARE(operations(), QStringList());
        QCOMPARE(m_prompts->count(), promptsBefore);
        if (call)
            QVERIFY2(call->received.isEmpty(), call->received.constData());
        // Gone with no event loop run after it: the server has not heard
        // of it when the batch ends and the held sign-in is let through.
        if (arrival == QLatin1String("sign-in completion, phone gone as the batch ends"))
            call->socket.abort();
        if (commits) {
            QString error;
            QVERIFY2(batch.commit(&error), qPrintable(error));
        } else {
            batch.rollback();
        }
    }
    QCOMPARE(nested.seen, QStringList());
    QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'BATCH_STEP'")),
        commits ? 1 : 0);

    // After the action, each runs, and what it writes is kept.
    if (arrival == QLatin1String("sign-in completion")) {
        QTRY_VERIFY_WITH_TIMEOUT(call->done(), 10000);
        QCOMPARE(call->status(), 200);
        QVERIFY(!QJsonDocument::fromJson(call->body())
                     .object()
                     .value(QStringLiteral("token"))
                     .toString()
                     .isEmpty());
        QCOMPARE(gateScalar(
                     QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'USER_LOGIN' AND actor = "
                                    "'amina'")),
            1);
    } else if (phoneGoes) {
        // Nobody is there to be told: nothing of the sign-in is recorded.
        QTest::qWait(300);
        QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE actor = 'amina'")), 0);
    } else if (arrival == QLatin1String("portal punch")) {
        QTRY_VERIFY_WITH_TIMEOUT(call->done(), 10000);
        QCOMPARE(call->status(), 200);
        QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")), 1);
    } else if (arrival == QLatin1String("link handed over")) {
        // The log is taken as it is read: what each look took is kept.
        QStringList asked;
        QTRY_VERIFY((asked += operations()).contains(QStringLiteral("openStudentDialog")));
        QCOMPARE(window.currentPageIndex(), 1);
    } else if (arrival == QLatin1String("refresh timer")) {
        QStringList asked;
        QTRY_VERIFY((asked += operations()).contains(QStringLiteral("refresh(%1)").arg(page)));
    } else {
        QTRY_COMPARE(m_prompts->count(), promptsBefore + 1);
        QCOMPARE(m_prompts->last().title, QStringLiteral("Activity Log Verified"));
    }
}

// A question left open inside a transaction while a phone posts: the phone
// is not left hanging for the length of the question, nor told 200 for a
// write that waits. After the short wait it hears 503 with Retry-After,
// nothing of its request is written, and asked again once the action has
// ended it is served.
void TestActionGate::aRequestHeldPastTheShortWaitIsToldToAskAgain()
{
    (void)window(QStringLiteral("Principal"));
    const quint16 port = m_server->serverPort();
    const test::LanAnswer signedIn = test::lanCall(
        port, "POST", "/api/login", QString(), R"({"username":"desk","password":"Desk#2026"})");
    const QString token = signedIn.json().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    m_server->setActionWaitMs(200);
    GateNestedWrites nested;
    std::unique_ptr<GatePendingCall> call;
    {
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        call
            = std::make_unique<GatePendingCall>(port, "POST", "/api/attendance-punch?code=STF-NOBODY", token);
        askInsideTheTransaction(1000);
        QVERIFY(call->done());
        QCOMPARE(call->status(), 503);
        QVERIFY2(call->received.contains("\r\nRetry-After: 2\r\n"), call->received.constData());
        QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")), 0);
        batch.rollback();
    }
    QTest::qWait(100);
    QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")), 0);
    const test::LanAnswer again = test::lanCall(port, "POST", "/api/attendance-punch?code=STF-NOBODY", token);
    QCOMPARE(again.status, 200);
    QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")), 1);
    QCOMPARE(nested.seen, QStringList());
}

void TestActionGate::aWriteFromANestedDeliveryIsReported_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("reported");
    QTest::newRow("queued call run by a question's loop inside a transaction") << "loop inside" << true;
    QTest::newRow("queued call run by a nested delivery inside a transaction") << "delivery inside" << true;
    QTest::newRow("the action's own write") << "own" << false;
    QTest::newRow("queued call run by a loop, no transaction open") << "loop, none open" << false;
    QTest::newRow("a transaction begun and written inside the loop") << "own inside loop" << false;
    QTest::newRow("queued call run by a loop after the commit") << "loop after" << false;
}

// The store tells a write that reaches it from a delivery nested inside
// another action's open transaction (what a member nobody routed through
// the gate would do) from the action's own writes and from a delivery with
// no transaction open.
void TestActionGate::aWriteFromANestedDeliveryIsReported()
{
    QFETCH(QString, shape);
    QFETCH(bool, reported);
    DatabaseManager &db = DatabaseManager::instance();
    GateNestedWrites nested;
    const auto write = [&db] { QVERIFY(db.logAudit(QStringLiteral("ARRIVAL"), QStringLiteral("x"))); };
    const auto runInLoop = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(qApp, work, Qt::QueuedConnection);
        askInsideTheTransaction(50);
    };
    if (shape == QLatin1String("loop, none open")) {
        runInLoop(write);
    } else if (shape == QLatin1String("own inside loop")) {
        runInLoop([&] {
            TransactionGuard own(test::testConnection());
            write();
            QVERIFY(own.commit());
        });
    } else {
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        if (shape == QLatin1String("loop inside")) {
            runInLoop(write);
        } else if (shape == QLatin1String("delivery inside")) {
            const ActionSteps::NestedDelivery delivery;
            write();
        } else {
            write();
        }
        QVERIFY(batch.commit());
        if (shape == QLatin1String("loop after"))
            runInLoop(write);
    }
    QCOMPARE(nested.seen.size(), reported ? 1 : 0);
    if (reported)
        QVERIFY2(nested.seen.first().contains(QLatin1String("audit_logs")), qPrintable(nested.seen.first()));
}

// Two actions at once (a batch whose step opens another's progress): work
// held at the gate waits for the end of both, and runs once, in order.
void TestActionGate::theGateOpensOnlyAfterTheLastOfTwoActions()
{
    QStringList ran;
    {
        TransactionGuard outer(test::testConnection());
        {
            const ActionSteps::Scope inner;
            ActionSteps::whenIdle(nullptr, [&ran] { ran << QStringLiteral("first"); });
            QVERIFY(outer.commit());
            ActionSteps::whenIdle(nullptr, [&ran] { ran << QStringLiteral("second"); });
            QTest::qWait(50);
            QCOMPARE(ran, QStringList());
        }
        // A context gone by then: its work is dropped.
        auto *context = new QObject;
        ActionSteps::Scope still;
        ActionSteps::whenIdle(context, [&ran] { ran << QStringLiteral("gone"); });
        delete context;
    }
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QTest::qWait(50);
    QCOMPARE(ran.size(), 2);
}

// Work that waited for an action's end and then asks a question (a page
// job's result box, left open while the user is away) holds none of the
// work that waited behind it: a link handed over, a sync's next step run
// while the box is open, as they would with no action before them.
void TestActionGate::aQuestionOfWorkThatWaitedHoldsNoOtherWork()
{
    QStringList ran;
    {
        const ActionSteps::Scope action;
        ActionSteps::whenIdle(nullptr, [&ran] {
            ran << QStringLiteral("asks");
            askInsideTheTransaction(300);
            ran << QStringLiteral("answered");
        });
        ActionSteps::whenIdle(nullptr, [&ran] { ran << QStringLiteral("next"); });
    }
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("asks"), QStringLiteral("next"), QStringLiteral("answered")}));
}

// Phones posting for an hour while a question stands inside a transaction:
// each request answered 503 and gone leaves nothing held at the gate (its
// work captured its body, up to a megabyte), not until the answer.
void TestActionGate::workWhoseContextIsGoneIsLetGoWhileTheActionGoesOn()
{
    const auto body = std::make_shared<QByteArray>(QByteArray(1024, 'x'));
    int ran = 0;
    {
        const ActionSteps::Scope question;
        for (int i = 0; i < 100; ++i) {
            auto *request = new QObject;
            ActionSteps::whenIdle(request, [body, &ran] { ++ran; });
            delete request;
        }
        QObject live;
        ActionSteps::whenIdle(&live, [body, &ran] { ++ran; });
        // The last one's own and the live one's.
        QVERIFY2(body.use_count() <= 3, qPrintable(QString::number(body.use_count())));
    }
    QTest::qWait(50);
    QCOMPARE(ran, 0);
    QCOMPARE(body.use_count(), 1);
}

void TestActionGate::aPhoneIsToldWithinTheShortWaitDuringABatchsSteps_data()
{
    QTest::addColumn<bool>("v6");
    QTest::newRow("phone on 127.0.0.1") << false;
    QTest::newRow("phone on ::1") << true;
}

// A batch's steps that go on past the short wait (a long import, an action
// that never ends): the phone is to hear 503 with Retry-After within it,
// not wait, unanswered, for the whole batch.
void TestActionGate::aPhoneIsToldWithinTheShortWaitDuringABatchsSteps()
{
    QFETCH(bool, v6);
    MainWindow &window = this->window(QStringLiteral("Principal"));
    m_server->setActionWaitMs(200);
    const QHostAddress host(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    std::unique_ptr<GatePendingCall> call;
    QElapsedTimer sent;
    qint64 answeredAt = -1;
    {
        TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        call = std::make_unique<GatePendingCall>(m_server->serverPort(), "POST", "/api/login", QString(),
            QByteArray(R"({"username":"desk","password":"Desk#2026"})"), host);
        sent.start();
        for (int i = 0; sent.elapsed() < 1500; ++i) {
            steps.update(i, 100000);
            // Read here without the event loop, as the phone reads.
            call->socket.waitForReadyRead(20);
            if (answeredAt < 0 && !call->received.isEmpty())
                answeredAt = sent.elapsed();
        }
        batch.rollback();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!call->received.isEmpty(), 10000);
    QEXPECT_FAIL("", "The portal is served on the window's thread, which a batch's steps hold: the phone "
                     "waits, unanswered, until the batch ends",
        Continue);
    QVERIFY2(answeredAt >= 0 && answeredAt < 1000, qPrintable(QString::number(answeredAt)));
}

QTEST_MAIN(TestActionGate)
#include "tst_actiongate.moc"
