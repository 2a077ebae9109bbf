#include "app/MainWindow.h"
#include "app/pages/audit/AuditTrailPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/BusyNotice.h"
#include "core/ui/Prompt.h"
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
#include <QProgressDialog>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace orvanta;

namespace {

// How long a box's tick held the window. The tick's own work is bounded by
// the processor time it takes; its wall time on a loaded machine also holds
// whatever the scheduler gave other processes, so the tick is judged by its
// processor time, and by its wall time only against waiting (a tick that
// waited on a phone would take seconds).
// A phone's answer waited out to the batch's end comes seconds late; one
// told within the batch comes at once, give or take what a loaded machine's
// scheduler adds (over a second beside a full test run).
constexpr qint64 kWaitedOutMs = 3000;

struct LongestTick
{
    qint64 cpuMs = 0;
    qint64 wallMs = 0;

    template <typename Step> void time(Step &&step)
    {
        timespec cpuBefore{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
        QElapsedTimer wall;
        wall.start();
        step();
        timespec cpuAfter{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
        wallMs = qMax(wallMs, wall.elapsed());
        cpuMs = qMax(cpuMs,
            qint64(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1000
                + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1000000);
    }
    bool withinTheWindowsShare() const
    {
        return cpuMs < 100 * test::kSanitizerSlowdown && wallMs < kWaitedOutMs * test::kSanitizerSlowdown;
    }
    QString text() const { return QStringLiteral("%1 ms of CPU, %2 ms wall").arg(cpuMs).arg(wallMs); }
};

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

// Work of the tests' own, run whatever stands.
const ActionSteps::Member kGateTestWork(
    "test.gateWork", ActionSteps::Member::HeldFor::WhatStandsThen, "The test's work");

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
    void thePortalPageAskedForDuringAnActionIsANoticeThatLoadsAgain();
    void aWriteFromANestedDeliveryIsReported_data();
    void aWriteFromANestedDeliveryIsReported();
    void theGateOpensOnlyAfterTheLastOfTwoActions();
    void whatWaitedRunsInSlicesBetweenTurnsOfTheLoop();
    void aFinishedBatchsSummaryBoxHoldsNothing();
    void aLinkHandedOverUnderAQuestionWaitsForItsAnswer_data();
    void aLinkHandedOverUnderAQuestionWaitsForItsAnswer();
    void aQuestionOfWorkThatWaitedHoldsNoOtherWork();
    void workWhoseContextIsGoneIsLetGoWhileTheActionGoesOn();
    void aPhoneIsToldWithinTheShortWaitDuringABatchsSteps_data();
    void aPhoneIsToldWithinTheShortWaitDuringABatchsSteps();
    void threeHundredPhonesDuringABatchAreEachToldToAskAgain();
    void aStepsTickRunsOnlyItsOwnWorkOnce_data();
    void aStepsTickRunsOnlyItsOwnWorkOnce();
    void eachConnectionShapeDuringABatchIsToldAndServedAfter_data();
    void eachConnectionShapeDuringABatchIsToldAndServedAfter();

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

// The portal's page asked for while an action's transaction was open was
// answered with the interface's JSON error: a line of code on the phone's
// screen that nothing tried again.
void TestActionGate::thePortalPageAskedForDuringAnActionIsANoticeThatLoadsAgain()
{
    (void)window(QStringLiteral("Principal"));
    const quint16 port = m_server->serverPort();
    m_server->setActionWaitMs(200);
    {
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        GatePendingCall call(port, "GET", "/");
        askInsideTheTransaction(1000);
        QVERIFY(call.done());
        QCOMPARE(call.status(), 503);
        QVERIFY2(call.received.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"),
            call.received.constData());
        QVERIFY2(call.received.contains("\r\nRetry-After: 2\r\n"), call.received.constData());
        QVERIFY2(
            call.body().contains("<meta http-equiv=\"refresh\" content=\"2\">"), call.body().constData());
        QVERIFY2(call.body().contains("in the middle of another task"), call.body().constData());
        batch.rollback();
    }
    QTest::qWait(100);
    // Loaded again once the action has ended: the page itself.
    const test::LanAnswer again = test::lanCall(port, "GET", "/");
    QCOMPARE(again.status, 200);
}

void TestActionGate::aWriteFromANestedDeliveryIsReported_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("reported");
    // What the one report names: the write's table, or the delivery itself.
    QTest::addColumn<QString>("names");
    const QString write = QStringLiteral("audit_logs");
    const QString delivery = QStringLiteral("not marked as nested");
    QTest::newRow("queued call run by a question's loop inside a transaction")
        << "loop inside" << true << write;
    QTest::newRow("queued call run by a nested delivery inside a transaction")
        << "delivery inside" << true << write;
    QTest::newRow("queued call run by a marked processEvents inside a transaction")
        << "marked processEvents inside" << true << write;
    // Deliveries nobody marked: found by the delivery itself, whether or
    // not what it runs writes, so no such box or loop is a blind spot.
    QTest::newRow("queued call run by an unmarked processEvents inside a transaction")
        << "unmarked processEvents inside" << true << delivery;
    QTest::newRow("an unmarked processEvents inside a transaction, nothing queued")
        << "unmarked, nothing queued" << true << delivery;
    QTest::newRow("a modal progress box's step inside a transaction")
        << "modal box inside" << true << delivery;
    QTest::newRow("the action's own write") << "own" << false << QString();
    QTest::newRow("queued call run by a loop, no transaction open")
        << "loop, none open" << false << QString();
    QTest::newRow("an unmarked processEvents, no transaction open")
        << "unmarked processEvents, none open" << false << QString();
    QTest::newRow("a transaction begun and written inside the loop")
        << "own inside loop" << false << QString();
    QTest::newRow("queued call run by a loop after the commit") << "loop after" << false << QString();
}

// The store tells a write that reaches it from a delivery nested inside
// another action's open transaction (what a member nobody routed through
// the gate would do) from the action's own writes and from a delivery with
// no transaction open.
void TestActionGate::aWriteFromANestedDeliveryIsReported()
{
    QFETCH(QString, shape);
    QFETCH(bool, reported);
    QFETCH(QString, names);
    DatabaseManager &db = DatabaseManager::instance();
    GateNestedWrites nested;
    const auto write = [&db] { QVERIFY(db.logAudit(QStringLiteral("ARRIVAL"), QStringLiteral("x"))); };
    const auto runInLoop = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(qApp, work, Qt::QueuedConnection);
        askInsideTheTransaction(50);
    };
    const auto processQueued = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(qApp, work, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    };
    if (shape == QLatin1String("loop, none open")) {
        runInLoop(write);
    } else if (shape == QLatin1String("unmarked processEvents, none open")) {
        processQueued(write);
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
        } else if (shape == QLatin1String("marked processEvents inside")) {
            const ActionSteps::NestedDelivery delivery;
            processQueued(write);
        } else if (shape == QLatin1String("unmarked processEvents inside")) {
            processQueued(write);
        } else if (shape == QLatin1String("unmarked, nothing queued")) {
            QCoreApplication::processEvents();
        } else if (shape == QLatin1String("modal box inside")) {
            // What a modal progress box does at each step of its work.
            QProgressDialog box(QStringLiteral("Working"), QString(), 0, 3);
            box.setWindowModality(Qt::ApplicationModal);
            box.setMinimumDuration(0);
            for (int step = 0; step <= 3; ++step)
                box.setValue(step);
        } else {
            write();
        }
        QVERIFY(batch.commit());
        if (shape == QLatin1String("loop after"))
            runInLoop(write);
    }
    if (!reported) {
        QCOMPARE(nested.seen, QStringList());
        return;
    }
    QVERIFY(!nested.seen.isEmpty());
    QVERIFY2(nested.seen.first().contains(names), qPrintable(nested.seen.first()));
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
            ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran] { ran << QStringLiteral("first"); });
            QVERIFY(outer.commit());
            ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran] { ran << QStringLiteral("second"); });
            QTest::qWait(50);
            QCOMPARE(ran, QStringList());
        }
        // A context gone by then: its work is dropped.
        auto *context = new QObject;
        ActionSteps::Scope still;
        ActionSteps::whenIdle(kGateTestWork, context, [&ran] { ran << QStringLiteral("gone"); });
        delete context;
    }
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QTest::qWait(50);
    QCOMPARE(ran.size(), 2);
}

// A hundred phones held through a batch were all served in one turn of the
// loop once it ended: the window stalled for their sum (0.5-1.5 s on a large
// school). What waited now runs in order, a slice at a time, with the loop
// turning between slices.
void TestActionGate::whatWaitedRunsInSlicesBetweenTurnsOfTheLoop()
{
    constexpr int kPieces = 40;
    constexpr int kPieceMs = 2;
    QList<int> ran;
    QList<int> ranBeforeTick; // how many had run at each tick of a timer
    {
        const ActionSteps::Scope batch;
        for (int i = 0; i < kPieces; ++i) {
            ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran, i] {
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() < kPieceMs) { }
                ran << i;
            });
        }
    }
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ranBeforeTick << int(ran.size()); });
    tick.start();
    QElapsedTimer took;
    took.start();
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), kPieces, 10000);
    tick.stop();
    QList<int> inOrder;
    for (int i = 0; i < kPieces; ++i)
        inOrder << i;
    QCOMPARE(ran, inOrder);
    // The loop turned while they ran: a timer fired between slices, each of
    // which ran no more pieces than its budget holds (and one at least).
    QList<int> slices;
    int before = 0;
    for (const int now : std::as_const(ranBeforeTick)) {
        if (now > before && now < kPieces)
            slices << now - before;
        before = now;
    }
    QVERIFY2(slices.size() >= 2, qPrintable(QStringLiteral("%1 ticks").arg(ranBeforeTick.size())));
    for (const int slice : std::as_const(slices))
        QVERIFY2(slice <= ActionSteps::kHeldWorkSliceMs / kPieceMs + 1, qPrintable(QString::number(slice)));
}

// A batch's summary box stands long after its steps ended ("Batch Billing
// Complete" left open while the bursar is away): the gate was held for the
// box's whole life, and a phone's punch was told 503 and not kept. The steps
// hold it until the box is closed, whatever lives on: what waited runs, and
// a phone that posts under the summary is served.
void TestActionGate::aFinishedBatchsSummaryBoxHoldsNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    (void)window(QStringLiteral("Principal"));
    const quint16 port = m_server->serverPort();
    const test::LanAnswer signedIn = test::lanCall(
        port, "POST", "/api/login", QString(), R"({"username":"desk","password":"Desk#2026"})");
    const QString token = signedIn.json().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    m_server->setActionWaitMs(60000);
    QStringList ran;
    std::unique_ptr<GatePendingCall> call;
    {
        TransactionProgress progress(QStringLiteral("Invoicing..."), QStringLiteral("Batch Billing"),
            QStringLiteral("batchProgress"), nullptr);
        {
            TransactionGuard batch(test::testConnection());
            QVERIFY(db.logAudit(QStringLiteral("BATCH_STEP"), QStringLiteral("the batch's own row")));
            ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran] { ran << QStringLiteral("held"); });
            progress.update(1, 1);
            QVERIFY(batch.commit());
        }
        progress.close();
        QVERIFY(!ActionSteps::underWay());
        // The summary box: its loop runs while the box stands.
        call
            = std::make_unique<GatePendingCall>(port, "POST", "/api/attendance-punch?code=STF-NOBODY", token);
        QElapsedTimer standing;
        standing.start();
        while (!call->done() && standing.elapsed() < 10000)
            askInsideTheTransaction(50);
        QCOMPARE(ran, QStringList{QStringLiteral("held")});
        QVERIFY(call->done());
        QCOMPARE(call->status(), 200);
        QCOMPARE(gateScalar(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")), 1);
    }
}

void TestActionGate::aLinkHandedOverUnderAQuestionWaitsForItsAnswer_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("followUp");
    QTest::addColumn<int>("page");
    QTest::newRow("payment form") << "orvanta://finance/payment"
                                  << "recordFeePayment" << 3;
    QTest::newRow("admission form") << "orvanta://students/new"
                                    << "openStudentDialog" << 1;
}

// A link handed over while a question is open ("Unsaved Changes", "Close
// Term 1?") switched the page under the question and opened its form over
// it. It waits for the answer; the window is only brought forward.
void TestActionGate::aLinkHandedOverUnderAQuestionWaitsForItsAnswer()
{
    QFETCH(QString, link);
    QFETCH(QString, followUp);
    QFETCH(int, page);
    MainWindow &window = this->window(QStringLiteral("Principal"));
    const int before = window.currentPageIndex();
    QVERIFY(before != page);
    operations();
    QStringList underTheQuestion;
    int pageUnderTheQuestion = -1;
    m_prompts->act([&](const PromptRequest &) {
        window.handleExternalActivation(link);
        QTest::qWait(100);
        underTheQuestion = operations();
        pageUnderTheQuestion = window.currentPageIndex();
    });
    // A question of the window's own, open while the link is handed over.
    (void)Prompt::getText(&window, QStringLiteral("Confirm School Restore"),
        QStringLiteral("Type the backup's password to restore it:"), QLineEdit::Password);
    QCOMPARE(underTheQuestion, QStringList());
    QCOMPARE(pageUnderTheQuestion, before);
    QStringList asked;
    QTRY_VERIFY((asked += operations()).contains(followUp));
    QCOMPARE(window.currentPageIndex(), page);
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
        ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran] {
            ran << QStringLiteral("asks");
            askInsideTheTransaction(300);
            ran << QStringLiteral("answered");
        });
        ActionSteps::whenIdle(kGateTestWork, nullptr, [&ran] { ran << QStringLiteral("next"); });
    }
    QTRY_COMPARE(
        ran, (QStringList{QStringLiteral("asks"), QStringLiteral("next"), QStringLiteral("answered")}));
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
            ActionSteps::whenIdle(kGateTestWork, request, [body, &ran] { ++ran; });
            delete request;
        }
        QObject live;
        ActionSteps::whenIdle(kGateTestWork, &live, [body, &ran] { ++ran; });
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
    // When the phone connects and when its head is whole (-1: never), in
    // milliseconds from the batch's start; the status it is to hear.
    QTest::addColumn<int>("connectAt");
    QTest::addColumn<int>("wholeAt");
    QTest::addColumn<int>("status");
    // "": the request as it is; "before": a sign-in sent just before the
    // batch, whose password check ends during its steps; "continue": a
    // client that sends its body only once told 100 Continue.
    QTest::addColumn<QByteArray>("shape");
    QTest::newRow("phone on 127.0.0.1") << false << 0 << 0 << 503 << QByteArray();
    QTest::newRow("phone on ::1") << true << 0 << 0 << 503 << QByteArray();
    QTest::newRow("phone posting 2.5 s into a batch that goes on")
        << false << 2500 << 2500 << 503 << QByteArray();
    QTest::newRow("head sent slowly, whole 700 ms later") << false << 0 << 700 << 503 << QByteArray();
    QTest::newRow("head never whole: its deadline") << false << 0 << -1 << 400 << QByteArray();
    QTest::newRow("sign-in whose check ends during the steps, 127.0.0.1")
        << false << 0 << 0 << 503 << QByteArray("before");
    QTest::newRow("sign-in whose check ends during the steps, ::1")
        << true << 0 << 0 << 503 << QByteArray("before");
    QTest::newRow("body sent only after 100 Continue") << false << 0 << 0 << 503 << QByteArray("continue");
}

// A batch's steps that go on past the short wait (a long import, an action
// that never ends): the phone hears 503 with Retry-After within it, from
// the progress box's paint tick, not nothing for the whole batch; a phone
// whose head comes slowly hears it once its head is whole, and one whose
// head never is hears its deadline, as without a batch. Nothing of its
// request runs, inside the batch or after it.
void TestActionGate::aPhoneIsToldWithinTheShortWaitDuringABatchsSteps()
{
    QFETCH(bool, v6);
    QFETCH(int, connectAt);
    QFETCH(int, wholeAt);
    QFETCH(int, status);
    QFETCH(QByteArray, shape);
    MainWindow &window = this->window(QStringLiteral("Principal"));
    m_server->setActionWaitMs(200);
    m_server->setRequestTimeoutMs(800);
    const QHostAddress host(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    // Amina's password is checked with many rounds: still checking as the batch begins.
    const QByteArray body = shape == "before" ? R"({"username":"amina","password":"Secret#2026"})"
                                              : R"({"username":"desk","password":"Desk#2026"})";
    const QByteArray head
        = "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        + QByteArray(shape == "continue" ? "Expect: 100-continue\r\n" : "")
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    const QByteArray request = shape == "continue" ? head : head + body;
    const QString signIns
        = QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE actor IN ('desk', 'amina')");
    const int signInsBefore = gateScalar(signIns);
    GateNestedWrites nested;
    QTcpSocket phone;
    QByteArray received;
    qint64 answeredAt = -1;
    LongestTick longestStep;
    bool connected = false;
    if (shape == "before") {
        // Read and its check begun before the batch; the check ends inside it.
        connected = true;
        phone.connectToHost(host, m_server->serverPort());
        QVERIFY(phone.waitForConnected(5000));
        phone.write(request);
        phone.flush();
        QTest::qWait(15);
    }
    {
        TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        QElapsedTimer sent;
        sent.start();
        bool whole = connected;
        bool continued = false;
        // Its steps, until a second past the answer (or the phone's own
        // deadline, had it none): the phone reads without the event loop.
        for (int i = 0; sent.elapsed() < (answeredAt < 0 ? 5000 : answeredAt + 1000); ++i) {
            if (!connected && sent.elapsed() >= connectAt) {
                connected = true;
                phone.connectToHost(host, m_server->serverPort());
                QVERIFY(phone.waitForConnected(5000));
                phone.write(request.left(wholeAt == connectAt ? request.size() : 20));
                phone.flush();
                whole = wholeAt == connectAt;
            }
            if (connected && !whole && wholeAt >= 0 && sent.elapsed() >= wholeAt) {
                whole = true;
                phone.write(request.mid(20));
                phone.flush();
            }
            longestStep.time([&] { steps.update(i, 100000); });
            if (connected && phone.waitForReadyRead(10))
                received += phone.readAll();
            if (shape == "continue" && !continued && received.startsWith("HTTP/1.1 100 ")) {
                continued = true;
                received.remove(0, received.indexOf("\r\n\r\n") + 4);
                phone.write(body);
                phone.flush();
            }
            if (answeredAt < 0 && !received.isEmpty() && !received.startsWith("HTTP/1.1 100 "))
                answeredAt = sent.elapsed();
        }
        batch.rollback();
    }
    QVERIFY2(!received.isEmpty(), "nothing heard within the batch");
    QCOMPARE(received.mid(9, 3).toInt(), status);
    const qint64 from = wholeAt >= 0 ? wholeAt : connectAt;
    QVERIFY2(answeredAt - from < kWaitedOutMs, qPrintable(QString::number(answeredAt - from)));
    if (status == 503)
        QVERIFY2(received.contains("\r\nRetry-After: 2\r\n"), received.constData());
    // The box's tick held the window no longer than the portal may.
    QVERIFY2(longestStep.withinTheWindowsShare(), qPrintable(longestStep.text()));
    // After the batch nothing of the request runs: it was answered.
    QTest::qWait(shape == "before" ? 1000 : 300);
    QCOMPARE(gateScalar(signIns), signInsBefore);
    QCOMPARE(nested.seen, QStringList());
    // Asked again once the batch has ended, it is served.
    const test::LanAnswer again
        = test::lanCall(m_server->serverPort(), "POST", "/api/login", QString(), body);
    QCOMPARE(again.status, 200);
}

// Three hundred phones posting during one batch's steps, from thirty
// addresses: more than the portal has places for. Each hears 503 with
// Retry-After within a second (told to ask again, or that the portal is
// busy), none hears 200, the box's tick never holds the window for long,
// and once the batch has ended the portal serves again.
void TestActionGate::threeHundredPhonesDuringABatchAreEachToldToAskAgain()
{
    MainWindow &window = this->window(QStringLiteral("Principal"));
    m_server->setActionWaitMs(200);
    const QByteArray request = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n";
    constexpr int kPhones = 300;
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    QList<QByteArray> received(kPhones);
    QList<qint64> connectedAt(kPhones, -1);
    QList<qint64> answeredAt(kPhones, -1);
    LongestTick longestStep;
    GateNestedWrites nested;
    {
        TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 8000; ++i) {
            // Thirty more phones each round until all have come.
            for (int n = 0; n < 30 && int(phones.size()) < kPhones; ++n) {
                const int k = int(phones.size());
                auto phone = std::make_unique<QTcpSocket>();
                QVERIFY(phone->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + k % 30)), 0));
                phone->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
                QVERIFY(phone->waitForConnected(5000));
                phone->write(request);
                phone->flush();
                connectedAt[k] = clock.elapsed();
                phones.push_back(std::move(phone));
            }
            longestStep.time([&] { steps.update(i, 100000); });
            for (int k = 0; k < int(phones.size()); ++k) {
                if (answeredAt[k] >= 0 || phones[k]->state() != QAbstractSocket::ConnectedState
                    || !phones[k]->waitForReadyRead(0))
                    continue;
                received[k] += phones[k]->readAll();
                answeredAt[k] = clock.elapsed();
                // A phone that has its answer goes, and gives its place back.
                phones[k]->abort();
            }
            if (int(phones.size()) == kPhones
                && std::all_of(phones.cbegin(), phones.cend(),
                    [](const auto &phone) { return phone->state() == QAbstractSocket::UnconnectedState; }))
                break;
        }
        batch.rollback();
    }
    for (int k = 0; k < kPhones; ++k) {
        // Heard 503 with Retry-After, or, at the cap, had its place taken
        // by a newcomer before its head was read (the portal's own rule):
        // closed, never left waiting and never told 200.
        const bool closed = phones[k]->state() == QAbstractSocket::UnconnectedState && received[k].isEmpty();
        QVERIFY2(answeredAt[k] >= 0 || closed, qPrintable(QStringLiteral("phone %1 heard nothing").arg(k)));
        if (!received[k].isEmpty())
            QVERIFY2(received[k].startsWith("HTTP/1.1 503 ") && received[k].contains("\r\nRetry-After: "),
                received[k].constData());
        if (answeredAt[k] >= 0)
            QVERIFY2(answeredAt[k] - connectedAt[k] < kWaitedOutMs,
                qPrintable(QStringLiteral("phone %1: %2 ms").arg(k).arg(answeredAt[k] - connectedAt[k])));
    }
    QVERIFY2(longestStep.withinTheWindowsShare(), qPrintable(longestStep.text()));
    QCOMPARE(nested.seen, QStringList());
    const test::LanAnswer after = test::lanCall(m_server->serverPort(), "POST", "/api/login", QString(),
        R"({"username":"desk","password":"Desk#2026"})");
    QCOMPARE(after.status, 200);
}

void TestActionGate::aStepsTickRunsOnlyItsOwnWorkOnce_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("runs");
    QTest::newRow("a box's tick during an action's steps") << "steps" << 1;
    QTest::newRow("a tick with no action under way") << "no action" << 0;
    QTest::newRow("a tick asked for inside a tick") << "nested" << 1;
    QTest::newRow("work whose owner is gone") << "owner gone" << 0;
    QTest::newRow("the box destroyed by the tick's work") << "box destroyed" << 1;
}

// The paint tick's work is the program's own and bounded: it runs only
// while an action's steps are under way (else a request it read would be
// handed to an endpoint), once per tick however it is asked, never for an
// owner that is gone, and a box taken down by it (its window closed) is
// not touched again.
void TestActionGate::aStepsTickRunsOnlyItsOwnWorkOnce()
{
    QFETCH(QString, shape);
    QFETCH(int, runs);
    MainWindow &window = this->window(QStringLiteral("Principal"));
    auto owner = std::make_unique<QObject>();
    int ran = 0;
    std::unique_ptr<TransactionProgress> box;
    ActionSteps::addStepsTickWork(owner.get(), [&] {
        ++ran;
        if (shape == QLatin1String("nested"))
            ActionSteps::runStepsTick();
        if (shape == QLatin1String("box destroyed"))
            box.reset();
    });
    if (shape == QLatin1String("no action")) {
        ActionSteps::runStepsTick();
    } else {
        box = std::make_unique<TransactionProgress>(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        if (shape == QLatin1String("owner gone"))
            owner.reset();
        QTest::qSleep(40);
        box->update(1, 10);
    }
    QCOMPARE(ran, runs);
    QCOMPARE(bool(box),
        shape == QLatin1String("steps") || shape == QLatin1String("nested")
            || shape == QLatin1String("owner gone"));
    box.reset();
    QVERIFY(!ActionSteps::underWay());
}

void TestActionGate::eachConnectionShapeDuringABatchIsToldAndServedAfter_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<bool>("hears"); // the phone is to hear a 503 within the batch
    QTest::newRow("head in 1-byte pieces") << QByteArray("pieces") << true;
    QTest::newRow("a second request pipelined on the same connection") << QByteArray("pipelined") << true;
    QTest::newRow("half-closes after its request") << QByteArray("halfclose") << true;
    QTest::newRow("resets after its request") << QByteArray("reset") << false;
    QTest::newRow("a batch that commits") << QByteArray("commit") << true;
    QTest::newRow("portal turned off mid-batch") << QByteArray("stopped") << true;
    QTest::newRow("a busy notice's tick") << QByteArray("busy") << true;
    QTest::newRow("held, then a restore's busy notice") << QByteArray("restore") << true;
}

// Connections of every shape during an action's steps: none hears 200 or
// has anything written inside the batch, each that stays hears 503 within
// the short wait and a little, no tick holds the window, and once the
// batch has ended a phone asking again is served.
void TestActionGate::eachConnectionShapeDuringABatchIsToldAndServedAfter()
{
    QFETCH(QByteArray, shape);
    QFETCH(bool, hears);
    MainWindow &window = this->window(QStringLiteral("Principal"));
    m_server->setActionWaitMs(200);
    const QByteArray body = R"({"username":"desk","password":"Desk#2026"})";
    const QByteArray request
        = "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const int before = writtenByArrivals();
    GateNestedWrites nested;
    QTcpSocket phone;
    QByteArray received;
    qint64 answeredAt = -1;
    LongestTick longestStep;
    const auto listen = [&](const QElapsedTimer &clock) {
        if (phone.state() == QAbstractSocket::ConnectedState && phone.waitForReadyRead(10))
            received += phone.readAll();
        if (answeredAt < 0 && !received.isEmpty())
            answeredAt = clock.elapsed();
    };
    if (shape == "busy" || shape == "restore") {
        const ActionSteps::Scope action;
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        // The phone is on the worker's thread: the window's is held by the wait.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_server->serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
        QElapsedTimer clock;
        clock.start();
        if (shape == "restore") {
            // Read and held at the gate before the school's replacement
            // begins, by a delivery nested in the open transaction.
            const ActionSteps::NestedDelivery delivery;
            QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionCounts().open > 0, 2000);
            QTest::qWait(20);
        }
        std::unique_ptr<SchoolReplacement> replacing;
        if (shape == "restore")
            replacing = std::make_unique<SchoolReplacement>(SchoolReplacement::Kind::Restore);
        {
            const BusyNotice notice(&window);
            OffThreadWork::run(QStringLiteral("Working..."), [&] {
                char buffer[4096];
                while (clock.elapsed() < 3000) {
                    pollfd wait{fd, POLLIN, 0};
                    if (::poll(&wait, 1, 10) > 0) {
                        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                        if (n <= 0)
                            break;
                        if (answeredAt < 0)
                            answeredAt = clock.elapsed();
                        received.append(buffer, n);
                    }
                }
            });
        }
        ::close(fd);
        replacing.reset();
        batch.rollback();
    } else {
        TransactionProgress steps(QStringLiteral("Working..."), QStringLiteral("Working"),
            QStringLiteral("batchProgress"), &window);
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        QElapsedTimer clock;
        clock.start();
        phone.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
        QVERIFY(phone.waitForConnected(5000));
        qsizetype sent = 0;
        for (int i = 0; clock.elapsed() < 3000; ++i) {
            if (shape == "pieces" && sent < request.size()) {
                phone.write(request.mid(sent++, 1));
                phone.flush();
            } else if (sent == 0) {
                sent = request.size();
                phone.write(shape == "pipelined" ? request + request : request);
                phone.flush();
                if (shape == "halfclose")
                    ::shutdown(int(phone.socketDescriptor()), SHUT_WR);
                if (shape == "reset") {
                    phone.setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    QTest::qSleep(20);
                    steps.update(i, 100000);
                    phone.abort();
                }
            }
            if (shape == "stopped" && i == 5)
                m_server->stop();
            longestStep.time([&] { steps.update(i, 100000); });
            listen(clock);
        }
        if (shape == "commit")
            QVERIFY(batch.commit());
        else
            batch.rollback();
    }
    QVERIFY2(!received.startsWith("HTTP/1.1 200"), received.constData());
    if (hears) {
        QVERIFY2(received.startsWith("HTTP/1.1 503 "), received.constData());
        QVERIFY2(answeredAt < 2500, qPrintable(QString::number(answeredAt)));
    }
    QVERIFY2(longestStep.withinTheWindowsShare(), qPrintable(longestStep.text()));
    QTest::qWait(300);
    QCOMPARE(writtenByArrivals(), before);
    QCOMPARE(nested.seen, QStringList());
    if (shape == "stopped")
        QVERIFY(m_server->start(0));
    const test::LanAnswer again
        = test::lanCall(m_server->serverPort(), "POST", "/api/login", QString(), body);
    QCOMPARE(again.status, 200);
}

QTEST_MAIN(TestActionGate)
#include "tst_actiongate.moc"
