// The portal page in a real browser: Debian's headless Chromium, driven
// through chromedriver's WebDriver interface on 127.0.0.1, against the
// program's portal server on 127.0.0.1. One browser session walks the
// flows staff use: sign in, read the overview, switch tabs, mark a return,
// punch a learner, reload, open a new tab, and outlive the token.
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "support/DocumentTools.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A WebDriver client over chromedriver's JSON interface.
class WebDriver
{
public:
    explicit WebDriver(quint16 port)
        : m_base(QStringLiteral("http://127.0.0.1:%1").arg(port))
    { }

    // The answer's "value"; an invalid value with `m_error` set on failure.
    QJsonValue send(const QByteArray &verb, const QString &path, const QJsonObject &body = QJsonObject(),
        int timeoutMs = 30000)
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray payload
            = verb == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
        QNetworkReply *reply = m_network.sendCustomRequest(request, verb, payload);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs)) {
            reply->abort();
            m_error = QStringLiteral("%1 %2 timed out").arg(QString::fromLatin1(verb), path);
            reply->deleteLater();
            return QJsonValue(QJsonValue::Undefined);
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        const QJsonValue value = answer.value(QStringLiteral("value"));
        if (status != 200) {
            m_error
                = QStringLiteral("%1 %2: %3 %4")
                      .arg(QString::fromLatin1(verb), path, QString::number(status),
                          QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
            return QJsonValue(QJsonValue::Undefined);
        }
        m_error.clear();
        return value;
    }

    QString error() const { return m_error; }

    bool open(const QJsonObject &capabilities)
    {
        const QJsonValue value = send("POST", QStringLiteral("/session"),
            {{QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), capabilities}}}},
            60000);
        m_session = value.toObject().value(QStringLiteral("sessionId")).toString();
        return !m_session.isEmpty();
    }

    void close()
    {
        if (!m_session.isEmpty())
            send("DELETE", QStringLiteral("/session/") + m_session);
        m_session.clear();
    }

    QJsonValue session(const QByteArray &verb, const QString &path, const QJsonObject &body = QJsonObject())
    {
        return send(verb, QStringLiteral("/session/") + m_session + path, body);
    }

    QJsonValue script(const QString &code, const QJsonArray &args = QJsonArray())
    {
        return session("POST", QStringLiteral("/execute/sync"),
            {{QStringLiteral("script"), code}, {QStringLiteral("args"), args}});
    }

    QString element(const QString &css)
    {
        return session("POST", QStringLiteral("/element"),
            {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), css}})
            .toObject()
            .value(kElementKey)
            .toString();
    }

    // The page redraws its lists at every poll, so an element found just
    // before a redraw may be gone by the click: it is found again.
    bool click(const QString &css)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QString id = element(css);
            if (!id.isEmpty() && !session("POST", QStringLiteral("/element/%1/click").arg(id)).isUndefined())
                return true;
        }
        return false;
    }

    bool type(const QString &css, const QString &text)
    {
        const QString id = element(css);
        if (id.isEmpty())
            return false;
        session("POST", QStringLiteral("/element/%1/clear").arg(id));
        return !session("POST", QStringLiteral("/element/%1/value").arg(id), {{QStringLiteral("text"), text}})
                    .isUndefined();
    }

    // The visible text of the first element that matches.
    QString text(const QString &css)
    {
        return script(
            QStringLiteral("var e = document.querySelector(arguments[0]); return e ? e.innerText : null;"),
            {css})
            .toString();
    }

    bool visible(const QString &css)
    {
        return script(QStringLiteral("var e = document.querySelector(arguments[0]);"
                                     "return !!e && e.offsetParent !== null;"),
            {css})
            .toBool();
    }

    QImage screenshot()
    {
        const QByteArray png
            = QByteArray::fromBase64(session("GET", QStringLiteral("/screenshot")).toString().toLatin1());
        return QImage::fromData(png, "PNG");
    }

private:
    QString m_base;
    QString m_session;
    QString m_error;
    QNetworkAccessManager m_network;
};

// Between the phone and the portal on 127.0.0.1, the school computer
// behind a slow router as the phone sees it. The first request that starts
// with the text a case names is answered by a 503 that asks the page to send
// it again, and the ones after it are held until the test releases them; or
// each of them has its connection dropped until then. Every other request
// passes straight through.
class SlowPortal : public QObject
{
public:
    enum class First { AskToSendAgain, Drop };

    explicit SlowPortal(quint16 portal)
        : m_portal(portal)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                take(client);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    void slowDown(const QByteArray &requestStart, First first)
    {
        m_match = requestStart;
        m_first = first;
        m_firstDone = false;
    }
    bool firstDone() const { return m_firstDone; }
    int held() const { return int(m_held.size()); }
    void release()
    {
        m_match.clear();
        const QList<std::function<void()>> held = m_held;
        m_held.clear();
        for (const std::function<void()> &send : held)
            send();
    }

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> portal;
        QByteArray pending;
        bool decided = false;
        bool held = false;
    };

    // Opened only once the request goes on, so a held request never runs
    // into the portal's own time limit.
    void pass(const std::shared_ptr<Link> &link)
    {
        if (link->portal && link->portal->state() == QAbstractSocket::UnconnectedState)
            link->portal->connectToHost(QHostAddress::LocalHost, m_portal);
        if (link->portal && !link->pending.isEmpty())
            link->portal->write(link->pending);
        link->pending.clear();
    }

    void take(QTcpSocket *client)
    {
        client->setParent(this);
        auto link = std::make_shared<Link>();
        link->client = client;
        link->portal = new QTcpSocket(client);
        connect(link->portal, &QTcpSocket::readyRead, client,
            [link] { link->client->write(link->portal->readAll()); });
        connect(
            link->portal, &QTcpSocket::disconnected, client, [link] { link->client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, link] {
            link->pending += link->client->readAll();
            if (!link->decided) {
                if (!link->pending.contains("\r\n"))
                    return;
                link->decided = true;
                if (!m_match.isEmpty() && link->pending.startsWith(m_match)) {
                    // The browser itself sends a request again whose fresh
                    // connection was dropped: each one is dropped.
                    if (m_first == First::Drop) {
                        m_firstDone = true;
                        link->client->abort();
                        return;
                    }
                    if (!m_firstDone) {
                        m_firstDone = true;
                        const QByteArray body = R"({"ok":false,"message":"The school computer is still )"
                                                R"(looking up the name this page was opened by. Try again )"
                                                R"(in a few seconds."})";
                        link->client->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
                                            "application/json\r\nRetry-After: 1\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                        link->client->disconnectFromHost();
                        return;
                    }
                    link->held = true;
                    m_held.append([this, link] {
                        link->held = false;
                        pass(link);
                    });
                    return;
                }
            }
            if (!link->held)
                pass(link);
        });
    }

    QTcpServer m_server;
    quint16 m_portal;
    QByteArray m_match;
    First m_first = First::AskToSendAgain;
    bool m_firstDone = false;
    QList<std::function<void()>> m_held;
};

} // namespace

class TestLanPortalBrowser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void staffWalkThroughThePortal();
    void teacherSignsInWithEnterAndSeesHonestFiguresOnAPhone();
    void firstVisitByRouterNameSignsInWhileTheRouterIsSlow();
    void everyButtonWaitsInWordsForASlowAnswer();
    void aReplacementIsAskedWithWhatItWouldReplace();

private:
    // Waits up to `ms` for the condition, letting the server answer meanwhile.
    bool waitFor(const std::function<bool()> &condition, int ms = 8000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    void keepShot(const QImage &shot, const QString &name);
    void openPhoneBrowser(const QString &chromium);

    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    QProcess m_driverProcess;
    std::unique_ptr<WebDriver> m_driver;
};

void TestLanPortalBrowser::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
}

void TestLanPortalBrowser::cleanup()
{
    if (m_driver)
        m_driver->close();
    m_driver.reset();
    if (m_driverProcess.state() != QProcess::NotRunning) {
        m_driverProcess.terminate();
        if (!m_driverProcess.waitForFinished(5000))
            m_driverProcess.kill();
        m_driverProcess.waitForFinished(5000);
    }
    m_lan = LanCampusClient();
    Clock::setFixed(defaultTestNow());
    m_env.reset();
}

// Screenshots are checked for size here; a developer who wants to look at
// them names a folder in ORVANTA_PORTAL_SHOTS.
void TestLanPortalBrowser::keepShot(const QImage &shot, const QString &name)
{
    const QString folder = qEnvironmentVariable("ORVANTA_PORTAL_SHOTS");
    if (!folder.isEmpty())
        shot.save(folder + QLatin1Char('/') + name);
}

// Starts chromedriver on a free port of 127.0.0.1 and a headless Chromium
// whose viewport is a 390 x 844 phone's, reaching 127.0.0.1 only, which it
// also finds under "schoolpc.lan" (the name a school's router would give
// the computer).
void TestLanPortalBrowser::openPhoneBrowser(const QString &chromium)
{
    const quint16 driverPort = freeLoopbackPort();
    QVERIFY(driverPort > 0);
    m_driverProcess.setProcessChannelMode(QProcess::MergedChannels);
    m_driverProcess.start(QStringLiteral("chromedriver"), {QStringLiteral("--port=%1").arg(driverPort)});
    QVERIFY2(m_driverProcess.waitForStarted(10000), qPrintable(m_driverProcess.errorString()));
    m_driver = std::make_unique<WebDriver>(driverPort);
    WebDriver &web = *m_driver;
    QVERIFY2(waitFor(
                 [&] {
                     return web.send("GET", QStringLiteral("/status"), {}, 2000)
                         .toObject()
                         .value(QStringLiteral("ready"))
                         .toBool();
                 },
                 20000),
        qPrintable(QString::fromLocal8Bit(m_driverProcess.readAll())));

    // The browser may reach 127.0.0.1 only: every other name is unresolvable
    // and every other address goes to a proxy that is not there.
    // "schoolpc.lan" is mapped by the browser itself, no DNS asked.
    const QJsonArray args{QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
        QStringLiteral("--disable-gpu"), QStringLiteral("--window-size=390,844"),
        QStringLiteral(
            "--host-resolver-rules=MAP schoolpc.lan 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
        QStringLiteral("--proxy-server=http://127.0.0.1:9"),
        QStringLiteral("--proxy-bypass-list=127.0.0.1;schoolpc.lan"), QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-dev-shm-usage"),
        QString(QStringLiteral("--user-data-dir=") + m_env->path(QStringLiteral("chromium-profile")))};
    QVERIFY2(web.open({{QStringLiteral("browserName"), QStringLiteral("chrome")},
                 {QStringLiteral("goog:chromeOptions"),
                     QJsonObject{{QStringLiteral("binary"), chromium}, {QStringLiteral("args"), args}}}}),
        qPrintable(web.error()));

    // The browser keeps its window at least 500 pixels wide; the phone's
    // 390 pixels are the page's viewport, as on the phone.
    QVERIFY2(
        !web.session("POST", QStringLiteral("/goog/cdp/execute"),
                {{QStringLiteral("cmd"), QStringLiteral("Emulation.setDeviceMetricsOverride")},
                    {QStringLiteral("params"),
                        QJsonObject{{QStringLiteral("width"), 390}, {QStringLiteral("height"), 844},
                            {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), true}}}})
             .isUndefined(),
        qPrintable(web.error()));
}

void TestLanPortalBrowser::staffWalkThroughThePortal()
{
    ORVANTA_REQUIRE_TOOL("chromedriver");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ORVANTA_REQUIRE_AVAILABLE(!chromium.isEmpty(), QStringLiteral("chromium is not installed"));

    DatabaseManager &db = DatabaseManager::instance();
    // Long enough to be cut on a phone's 390 pixels, if it were cut.
    const QString school = QStringLiteral("Green <Hill> & %2 Mũrang'a Girls' National Secondary Academy");
    QVERIFY(db.setSetting(QStringLiteral("school_name"), school));
    QVERIFY(db.setSetting(QStringLiteral("campus_name"), QStringLiteral("Lake Campus")));
    const int amani
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani <Otieno>"), QStringLiteral("Grade 7"));
    insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"), QStringLiteral("Grade 8"));
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "created_at) VALUES (?, 'ADM-1', 'Amani <Otieno>', 'Grade 7', 'East', 'Medical', "
                       "'Clinic', 'Head', '2026-03-02 10:00', '2026-03-04 17:00', '2026-03-02 10:00')"),
        {amani});
    const int pass = scalarOf(QStringLiteral("SELECT MAX(id) FROM gate_passes")).toInt();
    // A large school's term of fees: its sums are wider than a card on a
    // phone.
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES ('INV-1', ?, 'INVOICE', 'Tuition', 'Cash', '', 300000000, "
                              "'Term 1', '2026', '2026-03-02', 'bursar'), ('RCT-1', ?, 'PAYMENT', 'Tuition', "
                              "'Cash', '', 251065664.10, 'Term 1', '2026', '2026-03-02', 'bursar')"),
        {amani, amani});
    // The receipt queue that only spools to PDF, and a serial device.
    PeripheralDeviceRecord spool = HardwareDiscoveryManager::fallbackReceiptPrinter();
    spool.name = QStringLiteral("Receipt Counter Printer");
    QVERIFY(db.saveHardwareDevice(spool));
    PeripheralDeviceRecord serial;
    serial.deviceUid = QStringLiteral("SERIAL:ttyS0");
    serial.name = QStringLiteral("Serial Peripheral");
    serial.category = QStringLiteral("SERIAL_BRIDGE");
    serial.transport = QStringLiteral("SERIAL_COM");
    serial.endpoint = QStringLiteral("/dev/ttyS0");
    serial.roleAssignment = QStringLiteral("BURSAR_POS");
    QVERIFY(db.saveHardwareDevice(serial));

    openPhoneBrowser(chromium);
    if (QTest::currentTestFailed())
        return;
    WebDriver &web = *m_driver;

    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_lan.server().serverPort());
    const QString home = origin + QLatin1Char('/');
    web.session("POST", QStringLiteral("/url"), {{QStringLiteral("url"), home}});
    QCOMPARE(web.session("GET", QStringLiteral("/title")).toString(),
        school + QStringLiteral(" \u2014 Staff & School Portal"));
    QCOMPARE(web.text(QStringLiteral("#schoolName")), school);
    QCOMPARE(web.text(QStringLiteral("#campusName")), QStringLiteral("Lake Campus"));
    QVERIFY(web.visible(QStringLiteral("#signinCard")));
    QVERIFY(!web.visible(QStringLiteral("#panes")));
    // A signed-out form syncs nothing and never says it does.
    QVERIFY(!web.visible(QStringLiteral("#liveBadge")));
    QCOMPARE(web.text(QStringLiteral("#syncLine")), QStringLiteral("Live Executive Command Hub"));

    // A wrong code is refused under the button; the right one signs in.
    QVERIFY(web.type(QStringLiteral("#accessCode"), QStringLiteral("0000000000000000")));
    QVERIFY(web.click(QStringLiteral("#signinButton")));
    QVERIFY(waitFor([&] {
        return web.text(QStringLiteral("#signinError"))
            == QLatin1String("Invalid workstation pairing token.");
    }));
    QVERIFY(web.type(QStringLiteral("#accessCode"), m_lan.server().pairingToken()));
    QVERIFY(web.click(QStringLiteral("#signinButton")));
    QVERIFY(waitFor([&] { return web.visible(QStringLiteral("#pane-overview")); }));
    QVERIFY(!web.visible(QStringLiteral("#signinCard")));
    QVERIFY(web.visible(QStringLiteral("#liveBadge")));
    const QString token
        = web.script(QStringLiteral("return sessionStorage.getItem('orvanta_lan_token');")).toString();
    QVERIFY(!token.isEmpty());
    QString user;
    QVERIFY(m_lan.server().verifySessionToken(token, &user, nullptr));
    QCOMPARE(user, QStringLiteral("lan_paired_admin"));
    // The phone keeps the device token it was handed for the code, beyond
    // the session; the school keeps only its hash.
    const QString deviceToken
        = web.script(QStringLiteral("return localStorage.getItem('orvanta_lan_device:pairing');")).toString();
    QVERIFY(!deviceToken.isEmpty());
    QCOMPARE(m_lan.server().deviceTokens().tokensKept(), qsizetype(1));

    // The overview from the first snapshot.
    QVERIFY(waitFor([&] {
        return web.text(QStringLiteral("#syncLine")) != QLatin1String("Live Executive Command Hub");
    }));
    QCOMPARE(web.text(QStringLiteral("#figLearners")), QStringLiteral("2"));
    QCOMPARE(web.text(QStringLiteral("#figStaff")), QStringLiteral("0"));
    QCOMPARE(web.text(QStringLiteral("#figStaffSub")), QStringLiteral("No staff registered"));
    QCOMPARE(web.text(QStringLiteral("#figExeats")), QStringLiteral("1"));
    QCOMPARE(web.text(QStringLiteral("#figFeesSub")), QStringLiteral("83.7% Settled"));
    QCOMPARE(web.text(QStringLiteral("#todRoster")), QStringLiteral("No duty roster assigned yet"));
    // Every figure reads whole on one line within its card: the sum of fees
    // broke inside its digits ("251,065,664.1" over "0").
    const QString figuresCut
        = QStringLiteral("var cut = [];"
                         "document.querySelectorAll('.figure .value').forEach(function (e) {"
                         "  if (!e.offsetParent) return;"
                         "  var r = document.createRange(); r.selectNodeContents(e);"
                         "  var lines = {}; Array.prototype.forEach.call(r.getClientRects(),"
                         "    function (b) { lines[Math.round(b.top)] = 1; });"
                         "  if (e.scrollWidth > e.clientWidth || Object.keys(lines).length > 1) "
                         "cut.push(e.id + ': ' + e.textContent);"
                         "});"
                         "return cut.join('; ');");
    QCOMPARE(web.script(figuresCut).toString(), QString());
    QImage shot = web.screenshot();
    QCOMPARE(shot.width(), 390);
    keepShot(shot, QStringLiteral("portal-overview-390.png"));
    // The school's name wraps whole ("Mũrang'a H…" was all a phone showed),
    // and the tabs sit below the taller header, not over it.
    QVERIFY(web.script(QStringLiteral("var e = document.getElementById('schoolName');"
                                      "return e.scrollWidth <= e.clientWidth && e.offsetHeight > 24;"))
                .toBool());
    QVERIFY(
        web.script(QStringLiteral("return document.querySelector('.header').getBoundingClientRect().bottom"
                                  " <= document.getElementById('tabBar').getBoundingClientRect().top + 0.5;"))
            .toBool());

    // Tabs: one pane at a time, the pill marked.
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=teachers]")));
    QVERIFY(web.visible(QStringLiteral("#pane-teachers")));
    QVERIFY(!web.visible(QStringLiteral("#pane-overview")));
    QCOMPARE(
        web.text(QStringLiteral("#facultyList")), QStringLiteral("No active teaching staff registered yet."));
    QCOMPARE(
        web.script(QStringLiteral("return document.querySelectorAll('.pill.active').length;")).toInt(), 1);
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=safety]")));
    QVERIFY(web.visible(QStringLiteral("#pane-safety")));
    QVERIFY2(web.text(QStringLiteral("#passRows")).contains(QLatin1String("Amani <Otieno>")),
        qPrintable(web.text(QStringLiteral("#passRows"))));
    // The devices in the hardware page's words, the receipt queue in the
    // finance page's: no stored code, no "built in" printer that is not set up.
    const QString hardware = web.text(QStringLiteral("#hardwareList"));
    QVERIFY2(
        hardware.contains(QLatin1String("Receipt Counter Printer (Receipt printer)")), qPrintable(hardware));
    QVERIFY2(hardware.contains(QLatin1String("[Not set up (receipts saved as PDF)]")), qPrintable(hardware));
    QVERIFY2(hardware.contains(QLatin1String("Serial Peripheral (Serial device) /dev/ttyS0")),
        qPrintable(hardware));
    for (const QLatin1String code :
        {QLatin1String("RECEIPT_PRINTER"), QLatin1String("SERIAL_BRIDGE"), QLatin1String("built in")})
        QVERIFY2(!hardware.contains(code), qPrintable(hardware));

    keepShot(web.screenshot(), QStringLiteral("portal-safety-390.png"));

    // Mark Return: the store changes, the toast says so, the row turns into the badge.
    QVERIFY(web.click(QStringLiteral(".mark-return")));
    QVERIFY(waitFor(
        [&] { return web.text(QStringLiteral("#passRows")).contains(QStringLiteral("\u2713 Returned")); }));
    QCOMPARE(web.text(QStringLiteral("#toast")), QStringLiteral("Learner marked returned safely to campus."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT status FROM gate_passes WHERE id = ?"), {pass}).toString(),
        QStringLiteral("RETURNED"));

    // A punch for the first learner of the picker.
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=actions]")));
    QCOMPARE(
        web.script(QStringLiteral("return document.getElementById('punchLearner').options.length;")).toInt(),
        2);
    QCOMPARE(web.script(QStringLiteral("return document.getElementById('punchLearner').options[0].text;"))
                 .toString(),
        QStringLiteral("ADM-1 \u2014 Amani <Otieno> (Grade 7)"));
    // "Mark Present" is a mark by hand, stored and told as one, in words.
    QVERIFY(web.click(QStringLiteral(".punch-button[data-mode=MANUAL]")));
    QVERIFY(waitFor([&] {
        return web.text(QStringLiteral("#toast")).startsWith(QLatin1String("Amani <Otieno> (ADM-1): "));
    }));
    const QString toast = web.text(QStringLiteral("#toast"));
    // Said once, by the marker's name: no remark repeating the action after it.
    QVERIFY2(toast.startsWith(QLatin1String("Amani <Otieno> (ADM-1): Marked late at 09:05 by ")),
        qPrintable(toast));
    QVERIFY2(!toast.contains(QLatin1String("Arrived")), qPrintable(toast));
    QCOMPARE(scalarOf(QStringLiteral("SELECT verify_mode FROM biometric_punch_logs ORDER BY id DESC LIMIT 1"))
                 .toString(),
        QStringLiteral("MANUAL"));
    QVERIFY(scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = ?"), {amani})
                .toString()
                .contains(QLatin1String("manual mark by ")));

    // While the toast shows it covers no control and takes no tap: a second
    // "Mark Present" at once is a second punch, not a tap on the toast.
    // Shown as it is for its four seconds, however slow the machine.
    QVERIFY(
        web.script(QStringLiteral(
                       "var t = document.getElementById('toast');"
                       "t.style.display = 'block';"
                       "if (getComputedStyle(t).pointerEvents !== 'none') return false;"
                       "var r = t.getBoundingClientRect();"
                       "var controls = document.querySelectorAll('button, select, input');"
                       "for (var i = 0; i < controls.length; i++) {"
                       "  var c = controls[i].getBoundingClientRect();"
                       "  if (!controls[i].offsetParent || c.width === 0) continue;"
                       "  if (c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom)"
                       "    return false;"
                       "}"
                       "return true;"))
            .toBool());
    web.script(QStringLiteral("document.getElementById('punchLearner').value = 'ADM-2'; return true;"));
    QVERIFY(web.click(QStringLiteral(".punch-button[data-mode=MANUAL]")));
    QVERIFY(waitFor([&] {
        return web.text(QStringLiteral("#toast")).startsWith(QLatin1String("Baraka Mwangi (ADM-2): "));
    }));

    // A learner admitted while the page is open joins the picker at the next
    // poll, without a reload, and the learner picked stays picked.
    insertLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet Mutai"), QStringLiteral("Grade 7"));
    web.script(QStringLiteral("document.getElementById('refreshPasses').click(); return true;"));
    QVERIFY(waitFor([&] {
        return web.script(QStringLiteral("return document.getElementById('punchLearner').options.length;"))
                   .toInt()
            == 3;
    }));
    QCOMPARE(web.script(QStringLiteral("return document.getElementById('punchLearner').value;")).toString(),
        QStringLiteral("ADM-2"));

    keepShot(web.screenshot(), QStringLiteral("portal-actions-390.png"));

    // Everything the page loaded came from its own origin.
    const QJsonArray loaded
        = web.script(
                 QStringLiteral(
                     "return [location.href].concat(performance.getEntriesByType('resource').map(function "
                     "(e) { return e.name; }));"))
              .toArray();
    QVERIFY(loaded.size() >= 2);
    for (const QJsonValue &url : loaded)
        QVERIFY2(url.toString().startsWith(origin + QLatin1Char('/')), qPrintable(url.toString()));
    QVERIFY(!SchoolLanServer::portalPageHtml().contains("http"));

    // The wide screen.
    web.session("POST", QStringLiteral("/goog/cdp/execute"),
        {{QStringLiteral("cmd"), QStringLiteral("Emulation.clearDeviceMetricsOverride")},
            {QStringLiteral("params"), QJsonObject()}});
    web.session("POST", QStringLiteral("/window/rect"),
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 800}});
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=overview]")));
    shot = web.screenshot();
    QVERIFY2(shot.width() >= 1200, qPrintable(QString::number(shot.width())));
    keepShot(shot, QStringLiteral("portal-overview-1280.png"));

    // A reload keeps the sign-in; a new tab asks again.
    web.session("POST", QStringLiteral("/refresh"));
    QVERIFY(waitFor([&] { return web.visible(QStringLiteral("#pane-overview")); }));
    QVERIFY(!web.visible(QStringLiteral("#signinCard")));
    const QString first = web.session("GET", QStringLiteral("/window")).toString();
    const QString second = web.session("POST", QStringLiteral("/window/new"),
                                  {{QStringLiteral("type"), QStringLiteral("tab")}})
                               .toObject()
                               .value(QStringLiteral("handle"))
                               .toString();
    QVERIFY(!second.isEmpty());
    web.session("POST", QStringLiteral("/window"), {{QStringLiteral("handle"), second}});
    web.session("POST", QStringLiteral("/url"), {{QStringLiteral("url"), home}});
    QVERIFY(web.visible(QStringLiteral("#signinCard")));
    QVERIFY(web.script(QStringLiteral("return sessionStorage.getItem('orvanta_lan_token');")).isNull());
    // Signing in there presents the device token: the same one is kept, no
    // second one is made.
    QVERIFY(web.type(QStringLiteral("#accessCode"), m_lan.server().pairingToken()));
    QVERIFY(web.click(QStringLiteral("#signinButton")));
    QVERIFY(waitFor([&] { return web.visible(QStringLiteral("#pane-overview")); }));
    QCOMPARE(
        web.script(QStringLiteral("return localStorage.getItem('orvanta_lan_device:pairing');")).toString(),
        deviceToken);
    QCOMPARE(m_lan.server().deviceTokens().tokensKept(), qsizetype(1));
    web.session("DELETE", QStringLiteral("/window"));
    web.session("POST", QStringLiteral("/window"), {{QStringLiteral("handle"), first}});

    // Eight hours on, the token has lapsed: the next poll (every five
    // seconds) returns to the sign-in.
    Clock::setFixed(Clock::now().addSecs(SchoolLanServer::kTokenLifetimeSeconds + 1));
    QVERIFY(waitFor([&] { return web.visible(QStringLiteral("#signinCard")); }, 6500));
    QVERIFY(web.script(QStringLiteral("return sessionStorage.getItem('orvanta_lan_token');")).isNull());
}

// A teacher on a 390-pixel phone: Enter in the password field signs in
// (the fields are a form), today's rate says how much of the register it
// covers, the fee figures she may not see say so instead of reading 0, and
// every pill shows its whole text in a colour that matches it.
void TestLanPortalBrowser::teacherSignsInWithEnterAndSeesHonestFiguresOnAPhone()
{
    ORVANTA_REQUIRE_TOOL("chromedriver");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ORVANTA_REQUIRE_AVAILABLE(!chromium.isEmpty(), QStringLiteral("chromium is not installed"));

    QVERIFY(addAccount(QStringLiteral("tr.wanjiru"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("Jane Wanjiru")));
    const int amani
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"));
    insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"), QStringLiteral("Grade 8"));
    const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, "
                              "'Present', '')"),
        {amani, today});
    // Fees billed and paid: a rate exists, but not for a teacher.
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES ('INV-1', ?, 'INVOICE', 'Tuition', 'Cash', '', 4000, "
                              "'Term 1', '2026', ?, 'bursar'), ('RCT-1', ?, 'PAYMENT', 'Tuition', 'Cash', "
                              "'', 1000, 'Term 1', '2026', ?, 'bursar')"),
        {amani, today, amani, today});
    // A long competency band, and two teachers: one clocked in, one not.
    execOrFail(QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, "
                              "academic_year, exam_type, score, rubric_level, points, competency_summary, "
                              "teacher_remarks, assessed_at) VALUES (?, 'kenyan_cbc', 'Integrated Science', "
                              "'Term 1', '2026', 'End Term', 52, 'AE1', 0, '', '', ?)"),
        {amani, today});
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                       "email, qualification) VALUES ('STF-1', 'Mary Achieng', '', 'Teaching', '', '', "
                       "''), ('STF-2', 'Peter Kamau', '', 'Teaching', '', '', '')"));
    execOrFail(
        QStringLiteral("INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, "
                       "verify_mode, punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, "
                       "mapped_name, match_strategy, confidence_pct, attendance_action, notes) SELECT "
                       "'T', 'E', '9', 'FINGERPRINT', ? || ' 07:10:00', 'STAFF', id, staff_no, "
                       "full_name, 'EXACT_ENROLLMENT', 100, 'STAFF_CLOCK_IN', '' FROM staff WHERE "
                       "staff_no = 'STF-1'"),
        {today});

    openPhoneBrowser(chromium);
    if (QTest::currentTestFailed())
        return;
    WebDriver &web = *m_driver;
    web.session("POST", QStringLiteral("/url"),
        {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(m_lan.server().serverPort())}});
    QVERIFY(web.visible(QStringLiteral("#signinCard")));
    // The password field belongs to the sign-in form, so browsers and phone
    // keyboards treat Enter (Go) as signing in.
    QCOMPARE(web.script(QStringLiteral("var f = document.getElementById('password').form;"
                                       "return f ? f.id : null;"))
                 .toString(),
        QStringLiteral("signinForm"));
    QVERIFY(web.type(QStringLiteral("#username"), QStringLiteral("tr.wanjiru")));
    QVERIFY(web.type(QStringLiteral("#password"), QStringLiteral("Teach#2026") + QChar(0xE007)));
    QVERIFY2(waitFor([&] { return web.visible(QStringLiteral("#pane-overview")); }),
        qPrintable(web.text(QStringLiteral("#signinError"))));
    QVERIFY(waitFor([&] { return !web.text(QStringLiteral("#figLearnersSub")).isEmpty(); }));
    // The page stays where it was: the form was sent by the script, not posted.
    QVERIFY(web.script(QStringLiteral("return location.pathname;")).toString() == QLatin1String("/"));

    QCOMPARE(web.text(QStringLiteral("#figLearnersSub")),
        QStringLiteral("100.0% Present \u00b7 1 of 2 marked, 1 of 2 classes"));
    QCOMPARE(
        web.text(QStringLiteral("#barAttendanceCoverage")), QStringLiteral("1 of 2 marked, 1 of 2 classes"));
    QCOMPARE(web.text(QStringLiteral("#figFees")), QStringLiteral("Restricted"));
    QVERIFY2(!web.text(QStringLiteral("#figFeesSub")).contains(QLatin1String("0.0")),
        qPrintable(web.text(QStringLiteral("#figFeesSub"))));
    QVERIFY(!web.visible(QStringLiteral("#feesBarRow")));
    keepShot(web.screenshot(), QStringLiteral("portal-teacher-overview-390.png"));

    // Every pill shows its whole text inside the phone's width.
    const QString pillsCut = QStringLiteral(
        "var cut = [];"
        "document.querySelectorAll('.pane:not(.hidden) .badge').forEach(function (b) {"
        "  var r = b.getBoundingClientRect();"
        "  if (b.scrollWidth > b.clientWidth + 1 || r.right > window.innerWidth || r.left < 0)"
        "    cut.push(b.innerText);"
        "});"
        "document.querySelectorAll('.pane:not(.hidden) .table-wrap').forEach(function (w) {"
        "  if (w.scrollWidth > w.clientWidth + 1) cut.push('table wider than the screen');"
        "});"
        "return cut.join(' | ');");
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=finance]")));
    QVERIFY(waitFor([&] { return !web.text(QStringLiteral("#subjectRows")).isEmpty(); }));
    const QString mastery = web.text(QStringLiteral("#subjectRows .badge"));
    // The band's level names its colour: approaching expectations is amber.
    QVERIFY2(
        mastery.startsWith(QLatin1String("AE")) && mastery.contains(QLatin1Char('(')), qPrintable(mastery));
    QVERIFY2(web.script(QStringLiteral("return document.querySelector('#subjectRows .badge').className;"))
                 .toString()
                 .endsWith(QLatin1String("amber")),
        qPrintable(mastery));
    QCOMPARE(web.script(pillsCut).toString(), QString());
    QCOMPARE(web.text(QStringLiteral("#finCollected")), QStringLiteral("Restricted"));
    keepShot(web.screenshot(), QStringLiteral("portal-teacher-finance-390.png"));

    QVERIFY(web.click(QStringLiteral(".pill[data-tab=teachers]")));
    QVERIFY(
        waitFor([&] { return web.text(QStringLiteral("#facultyList")).contains(QLatin1String("Peter")); }));
    const QJsonArray clockPills
        = web.script(QStringLiteral("return Array.prototype.map.call(document.querySelectorAll("
                                    "'#facultyList .side .badge:first-child'), function (b) {"
                                    "  return b.innerText + ' = ' + b.className; });"))
              .toArray();
    QCOMPARE(clockPills.size(), 2);
    for (const QJsonValue &pill : clockPills) {
        const QString text = pill.toString();
        QVERIFY2(text.contains(QLatin1String("Not Clocked In")) ? text.endsWith(QLatin1String("rose"))
                                                                : text.endsWith(QLatin1String("green")),
            qPrintable(text));
    }
    QCOMPARE(web.script(pillsCut).toString(), QString());
    keepShot(web.screenshot(), QStringLiteral("portal-teacher-faculty-390.png"));
}

// A phone's first visit by the name the school's router gives the computer,
// with a router slower to answer than the portal waits: the school computer
// asks the page to send the sign-in again, and the page does, saying only
// that it waits while the button waits with it.
void TestLanPortalBrowser::firstVisitByRouterNameSignsInWhileTheRouterIsSlow()
{
    ORVANTA_REQUIRE_TOOL("chromedriver");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ORVANTA_REQUIRE_AVAILABLE(!chromium.isEmpty(), QStringLiteral("chromium is not installed"));
    QVERIFY(addAccount(QStringLiteral("tr.wanjiru"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("Jane Wanjiru")));

    MachineNames &names = m_lan.server().machineNames();
    names.setDomainSource([] { return QStringList(); });
    names.setLookupWait(500);
    const auto lookups = std::make_shared<int>(0);
    names.setLookup(
        [lookups](const QString &name, QObject *context, std::function<void(const QHostInfo &)> done) {
            ++*lookups;
            QHostInfo found;
            if (name == QLatin1String("schoolpc.lan"))
                found.setAddresses({QHostAddress(SchoolLanServer::localIpv4Address())});
            else
                found.setError(QHostInfo::HostNotFound);
            QTimer::singleShot(3000, context, [done, found] { done(found); });
        });

    openPhoneBrowser(chromium);
    if (QTest::currentTestFailed())
        return;
    WebDriver &web = *m_driver;
    web.session("POST", QStringLiteral("/url"),
        {{QStringLiteral("url"),
            QStringLiteral("http://schoolpc.lan:%1/").arg(m_lan.server().serverPort())}});
    QVERIFY(web.visible(QStringLiteral("#signinCard")));
    QVERIFY(web.type(QStringLiteral("#username"), QStringLiteral("tr.wanjiru")));
    QVERIFY(web.type(QStringLiteral("#password"), QStringLiteral("Teach#2026") + QChar(0xE007)));
    // Told that it waits, with the button held, and never asked to try again
    // while the page sends the sign-in again itself; signed in once the
    // router has answered, the button back.
    bool sawWait = false;
    QString askedToRetry;
    QVERIFY2(waitFor(
                 [&] {
                     const QJsonArray seen
                         = web.script(
                                  QStringLiteral(
                                      "var note = document.getElementById('signinWait');"
                                      "return [note.offsetParent !== null ? note.innerText : '',"
                                      "  document.getElementById('signinButton').disabled,"
                                      "  document.getElementById('signinError').innerText,"
                                      "  document.getElementById('pane-overview').offsetParent !== null];"))
                               .toArray();
                     if (seen.at(0).toString()
                             == QStringLiteral("Looking up the school computer\u2026 please wait")
                         && seen.at(1).toBool())
                         sawWait = true;
                     if (!seen.at(2).toString().isEmpty())
                         askedToRetry = seen.at(2).toString();
                     return seen.at(3).toBool();
                 },
                 15000),
        qPrintable(web.text(QStringLiteral("#signinError"))));
    QVERIFY(sawWait);
    QVERIFY2(askedToRetry.isEmpty(), qPrintable(askedToRetry));
    QVERIFY(!web.script(QStringLiteral("return document.getElementById('signinButton').disabled;")).toBool());
    QCOMPARE(*lookups, 1);
}

// Every button of the page that asks the school computer something, on a
// slow answer: it is disabled at once, a neutral note says the page waits
// and never asks the user to send again what the page sends again itself,
// and at the end, whatever the end, the button is back and the answer is
// told in words. A toast stays up for its reading time, whatever follows.
void TestLanPortalBrowser::everyButtonWaitsInWordsForASlowAnswer()
{
    ORVANTA_REQUIRE_TOOL("chromedriver");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ORVANTA_REQUIRE_AVAILABLE(!chromium.isEmpty(), QStringLiteral("chromium is not installed"));
    const int amani
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"));
    insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"), QStringLiteral("Grade 8"));
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "created_at) VALUES (?, 'ADM-1', 'Amani Otieno', 'Grade 7', 'East', 'Medical', "
                       "'Clinic', 'Head', '2026-03-02 10:00', '2026-03-04 17:00', '2026-03-02 10:00')"),
        {amani});
    SlowPortal slow(m_lan.server().serverPort());
    QVERIFY(slow.listen());

    openPhoneBrowser(chromium);
    if (QTest::currentTestFailed())
        return;
    WebDriver &web = *m_driver;
    web.session("POST", QStringLiteral("/url"),
        {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(slow.port())}});
    QVERIFY(web.visible(QStringLiteral("#signinCard")));
    // Every toast the page shows, with when it showed.
    QVERIFY(web.script(QStringLiteral(
                           "window.toasts = [];"
                           "var t = document.getElementById('toast');"
                           "new MutationObserver(function () {"
                           "  var last = window.toasts[window.toasts.length - 1];"
                           "  if (t.style.display !== 'none' && (!last || last.text !== t.textContent))"
                           "    window.toasts.push({ text: t.textContent, at: performance.now() });"
                           "}).observe(t, { childList: true, characterData: true, subtree: true, "
                           "attributes: true });"
                           "return true;"))
                .toBool());
    const auto toastShown = [](const QString &start) {
        return QStringLiteral("window.toasts.some(function (t) { return t.text.indexOf('%1') === 0; })")
            .arg(start);
    };
    const QString waitText = QStringLiteral("Looking up the school computer\u2026 please wait");

    using First = SlowPortal::First;
    struct Case
    {
        const char *name;
        const char *tab; // the pill to open first, if any
        QString code;    // typed as the access code first, if any
        QByteArray request;
        First first;
        QString click;
        QString buttons;
        QString note;
        QString done; // true once the answer is shown
    };
    const Case cases[] = {
        {"sign-in refused", nullptr, QStringLiteral("0000000000000000"), "POST /api/login",
            First::AskToSendAgain, QStringLiteral("#signinButton"), QStringLiteral("#signinButton"),
            QStringLiteral("#signinWait"),
            QStringLiteral("document.getElementById('signinError').innerText === "
                           "'Invalid workstation pairing token.'")},
        {"sign-in", nullptr, m_lan.server().pairingToken(), "POST /api/login", First::AskToSendAgain,
            QStringLiteral("#signinButton"), QStringLiteral("#signinButton"), QStringLiteral("#signinWait"),
            QStringLiteral("document.getElementById('pane-overview').offsetParent !== null")},
        {"Mark Present", "actions", QString(), "POST /api/attendance-punch", First::AskToSendAgain,
            QStringLiteral(".punch-button[data-mode=MANUAL]"), QStringLiteral(".punch-button"),
            QStringLiteral("#waitNote"),
            toastShown(QStringLiteral("Amani Otieno (ADM-1): Marked late at 09:05 by "))},
        {"Mark Present again", nullptr, QString(), "POST /api/attendance-punch", First::AskToSendAgain,
            QStringLiteral(".punch-button[data-mode=MANUAL]"), QStringLiteral(".punch-button"),
            QStringLiteral("#waitNote"),
            toastShown(QStringLiteral("Amani Otieno (ADM-1): Already marked Late at 09:05."))},
        {"terminal sync, connection lost", nullptr, QString(), "POST /api/sync-zkteco", First::Drop,
            QStringLiteral(".op-button[data-path='/api/sync-zkteco']"),
            QStringLiteral(".op-button[data-path='/api/sync-zkteco']"), QStringLiteral("#waitNote"),
            toastShown(QStringLiteral(
                "The school computer could not be reached. Check the Wi-Fi connection and try again."))},
        {"digest", nullptr, QString(), "POST /api/send-digest", First::AskToSendAgain,
            QStringLiteral("#pane-actions .digest-button"), QStringLiteral(".digest-button"),
            QStringLiteral("#waitNote"),
            toastShown(QStringLiteral("Digest dispatch failed or gateway credentials needed."))},
        {"Mark Return", "safety", QString(), "POST /api/mark-gate-return", First::AskToSendAgain,
            QStringLiteral(".mark-return"), QStringLiteral(".mark-return"), QStringLiteral("#waitNote"),
            toastShown(QStringLiteral("Learner marked returned safely to campus."))},
        {"Refresh", nullptr, QString(), "GET /api/status", First::AskToSendAgain,
            QStringLiteral("#refreshPasses"), QStringLiteral("#refreshPasses"), QStringLiteral("#waitNote"),
            QStringLiteral("true")},
    };
    // The note's words, whether every button is disabled, and the page's text.
    const QString during = QStringLiteral(
        "var note = document.querySelector(arguments[0]);"
        "var buttons = document.querySelectorAll(arguments[1]);"
        "return [note.getClientRects().length > 0 ? note.innerText : '',"
        "  buttons.length > 0 && Array.prototype.every.call(buttons, function (b) { return b.disabled; }),"
        "  document.body.innerText];");
    const QString ended = QStringLiteral(
        "var note = document.querySelector(arguments[0]);"
        "return note.getClientRects().length === 0 && Array.prototype.every.call("
        "  document.querySelectorAll(arguments[1]), function (b) { return !b.disabled; }) && (%1);");
    for (const Case &c : cases) {
        const QString row = QString::fromLatin1(c.name);
        if (c.tab)
            QVERIFY2(web.click(QStringLiteral(".pill[data-tab=%1]").arg(QLatin1String(c.tab))), c.name);
        if (!c.code.isEmpty())
            QVERIFY2(web.type(QStringLiteral("#accessCode"), c.code), c.name);
        slow.slowDown(c.request, c.first);
        QVERIFY2(web.click(c.click), c.name);
        if (c.first == First::AskToSendAgain) {
            // Asked to send again, the page did, and waits for the answer.
            QVERIFY2(waitFor([&] { return slow.firstDone() && slow.held() > 0; }), c.name);
            QVERIFY2(waitFor([&] {
                const QJsonArray seen = web.script(during, {c.note, c.buttons}).toArray();
                return seen.at(0).toString() == waitText && seen.at(1).toBool();
            }),
                qPrintable(row + QLatin1String(": ")
                    + QString::fromUtf8(QJsonDocument(web.script(during, {c.note, c.buttons}).toArray())
                                            .toJson(QJsonDocument::Compact))));
            const QString page = web.script(during, {c.note, c.buttons}).toArray().at(2).toString();
            QVERIFY2(!page.contains(QLatin1String("Try again"))
                    && !page.contains(QLatin1String("looking up the name")),
                qPrintable(row + QLatin1String(": ") + page));
            if (row == QLatin1String("Mark Present again"))
                keepShot(web.screenshot(), QStringLiteral("portal-waiting-390.png"));
            slow.release();
        }
        QVERIFY2(waitFor(
                     [&] {
                         return web.script(ended.arg(c.done), {c.note, c.buttons}).toBool();
                     },
                     15000),
            qPrintable(row + QLatin1String(": ") + web.text(QStringLiteral("#toast"))
                + web.text(QStringLiteral("#signinError"))));
        // A dropped request is let through only once the page has given up on it.
        slow.release();
    }

    // Two quick taps: the first answer's toast stays up for its reading
    // time before the repeat's takes its place.
    QVERIFY(web.click(QStringLiteral(".pill[data-tab=actions]")));
    web.script(QStringLiteral("document.getElementById('punchLearner').value = 'ADM-2'; return true;"));
    QVERIFY(web.click(QStringLiteral(".punch-button[data-mode=MANUAL]")));
    QVERIFY(waitFor([&] {
        return web.script(QStringLiteral("return !document.querySelector('.punch-button').disabled;"))
            .toBool();
    }));
    QVERIFY(web.click(QStringLiteral(".punch-button[data-mode=MANUAL]")));
    const QString repeat = QStringLiteral("Baraka Mwangi (ADM-2): Already marked Late at 09:05.");
    QVERIFY(waitFor([&] { return web.text(QStringLiteral("#toast")) == repeat; }, 15000));
    keepShot(web.screenshot(), QStringLiteral("portal-repeat-toast-390.png"));
    // The toast sits whole inside the phone's width.
    QVERIFY(web.script(QStringLiteral("var r = document.getElementById('toast').getBoundingClientRect();"
                                      "return r.left >= 0 && r.right <= window.innerWidth;"))
                .toBool());
    const double shownMs
        = web.script(QStringLiteral("var t = window.toasts;"
                                    "for (var i = 1; i < t.length; i++)"
                                    "  if (t[i].text === arguments[0]) return t[i].at - t[i - 1].at;"
                                    "return -1;"),
                 {repeat})
              .toDouble();
    QVERIFY2(shownMs >= 2500, qPrintable(QString::number(shownMs)));
}

// The page asks with the school computer's own words (how many lessons a
// new timetable replaces) and confirms only that: a lesson another desk
// filed while the question was open is not replaced on that word.
void TestLanPortalBrowser::aReplacementIsAskedWithWhatItWouldReplace()
{
    ORVANTA_REQUIRE_TOOL("chromedriver");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ORVANTA_REQUIRE_AVAILABLE(!chromium.isEmpty(), QStringLiteral("chromium is not installed"));
    openPhoneBrowser(chromium);
    if (QTest::currentTestFailed())
        return;
    WebDriver &web = *m_driver;
    web.session("POST", QStringLiteral("/url"),
        {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(m_lan.server().serverPort())}});
    QVERIFY(web.type(QStringLiteral("#accessCode"), m_lan.server().pairingToken()));
    QVERIFY(web.click(QStringLiteral("#signinButton")));
    QVERIFY(waitFor([&] { return web.visible(QStringLiteral("#pane-overview")); }));
    QVERIFY(web.click(QStringLiteral(".pill[data-tab='actions']")));
    QVERIFY(web.click(QStringLiteral(".op-button[data-path='/api/generate-timetable']")));
    QString question;
    QVERIFY(waitFor([&] {
        question = web.session("GET", QStringLiteral("/alert/text")).toString();
        return !question.isEmpty();
    }));
    QVERIFY2(question.contains(QLatin1String("replaces all 0 lessons")), qPrintable(question));
    // Another desk files a lesson while the question is open.
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, room) "
        "VALUES ('Grade 4', 'Monday', '08:00 - 08:40', 'Art', 0, 'R1');")));
    QVERIFY(!web.session("POST", QStringLiteral("/alert/accept")).isUndefined());
    QVERIFY(waitFor([&] {
        return web.text(QStringLiteral("#toast")).startsWith(QLatin1String("Nothing was replaced"));
    }));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT subject FROM timetable_entries")).toString(), QStringLiteral("Art"));
}

QTEST_MAIN(TestLanPortalBrowser)
#include "tst_lanportalbrowser.moc"
