// The names the portal answers under: a request names its host once, and
// the records answer under this machine's addresses and names, the names its
// router and search domains give it, and a name of the local network that
// resolves to one of its addresses; never under a name of the internet,
// whatever it resolves to. Real requests to a server of the test's own; the
// machine's domains and every lookup are the test's, so nothing asks the
// network.
#include "core/lan/MachineNames.h"
#include "core/lan/SchoolLanServer.h"
#include "support/TestSupport.h"

#include <QHostInfo>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace lan_machine_names_test {

void pingEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

// One request with the head lines given, from `from`, read to the close.
int statusOf(quint16 port, const QByteArray &lines, const QString &token, const QString &from = QString())
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    if (!from.isEmpty())
        client.bind(QHostAddress(from));
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(2000))
        return -1;
    client.write(
        "GET /api/ping HTTP/1.1\r\n" + lines + "Authorization: Bearer " + token.toLatin1() + "\r\n\r\n");
    (void)QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
    return received.mid(9, 3).toInt();
}

} // namespace lan_machine_names_test

using namespace lan_machine_names_test;

class TestLanMachineNames : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostDecidesWhoIsAnswered_data();
    void hostDecidesWhoIsAnswered();
    void lookupsAreBoundedPerClient();
    void slotsAreGivenBack_data();
    void slotsAreGivenBack();
    void slowRouterIsWaitedFor_data();
    void slowRouterIsWaitedFor();
    void requestsOfOnePageWaitTogether();
    void domainsOfResolverConfiguration_data();
    void domainsOfResolverConfiguration();

private:
    // The seam's answers: name -> addresses; a name missing gets none, and
    // a name that begins with "slow" never answers (a router whose DNS
    // hangs).
    void answerLookups(const QHash<QString, QList<QHostAddress>> &answers, int delayMs = 20);
    // Requests sent at once, each from its own loopback address, their
    // answers read as they come.
    struct Sent
    {
        std::unique_ptr<QTcpSocket> socket;
        std::unique_ptr<QByteArray> answer;
        int status() const { return answer->size() >= 12 ? answer->mid(9, 3).toInt() : 0; }
    };
    Sent send(const QString &from, const QByteArray &host);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QString m_token;
    QStringList m_lookedUp;
};

void TestLanMachineNames::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_server = std::make_unique<SchoolLanServer>(nullptr,
        QList<LanRoute>{LanRoute(QStringLiteral("/api/ping"), QStringLiteral("GET"), false,
            lan_machine_names_test::pingEndpoint)});
    m_server->machineNames().setDomainSource([] { return QStringList(); });
    // Short waits keep the cases quick; one case waits as the program does.
    m_server->machineNames().setLookupWait(300);
    answerLookups({});
    QVERIFY(m_server->start(0));
    m_token = m_server->issuePairedToken();
    m_lookedUp.clear();
}

void TestLanMachineNames::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestLanMachineNames::answerLookups(const QHash<QString, QList<QHostAddress>> &answers, int delayMs)
{
    m_server->machineNames().setLookup([this, answers, delayMs](const QString &name, QObject *context,
                                           std::function<void(const QList<QHostAddress> &)> done) {
        m_lookedUp.append(name);
        if (name.startsWith(QLatin1String("slow")))
            return;
        QTimer::singleShot(delayMs, context, [done, addresses = answers.value(name)] { done(addresses); });
    });
}

void TestLanMachineNames::hostDecidesWhoIsAnswered_data()
{
    QTest::addColumn<QByteArray>("lines");    // "NAME": the machine's host name; "PORT": the server's
    QTest::addColumn<QStringList>("domains"); // the machine's DNS domains
    QTest::addColumn<QString>("alias");       // a name the seam resolves to the machine's own address
    QTest::addColumn<QString>("also");        // another address the seam gives the alias
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lookedUp"); // the names asked of the seam, over two requests

    const QStringList none;
    const QStringList router{QStringLiteral("lan")};
    // A request names its host once, as HTTP/1.1 asks.
    QTest::newRow("no host") << QByteArray() << none << QString() << QString() << 400 << none;
    QTest::newRow("empty host") << QByteArray("Host: \r\n") << none << QString() << QString() << 400 << none;
    QTest::newRow("two hosts, another first") << QByteArray("Host: evil.example\r\nHost: localhost\r\n")
                                              << none << QString() << QString() << 400 << none;
    QTest::newRow("the same host twice") << QByteArray("Host: localhost\r\nHost: localhost\r\n") << none
                                         << QString() << QString() << 400 << none;
    QTest::newRow("host with a space")
        << QByteArray("Host: local host\r\n") << none << QString() << QString() << 400 << none;
    QTest::newRow("host with a port of letters")
        << QByteArray("Host: localhost:http\r\n") << none << QString() << QString() << 400 << none;
    QTest::newRow("host of an unclosed IPv6 address")
        << QByteArray("Host: [::1:PORT\r\n") << none << QString() << QString() << 400 << none;

    // The names a router or the search list gives the machine.
    QTest::newRow("router's domain") << QByteArray("Host: NAME.lan:PORT\r\n") << router << QString()
                                     << QString() << 200 << none;
    QTest::newRow("a home router's domain")
        << QByteArray("Host: NAME.home\r\n")
        << QStringList{QStringLiteral("school.ac.ke"), QStringLiteral("home")} << QString() << QString()
        << 200 << none;
    QTest::newRow("localdomain") << QByteArray("Host: NAME.LocalDomain.:PORT\r\n")
                                 << QStringList{QStringLiteral("localdomain")} << QString() << QString()
                                 << 200 << none;
    QTest::newRow("a domain the machine is not in, nothing found")
        << QByteArray("Host: NAME.lan\r\n") << QStringList{QStringLiteral("home")} << QString() << QString()
        << 421 << QStringList{QStringLiteral("NAME.lan")};

    // Names of the local network are looked up, once for both requests.
    QTest::newRow("router alias of the machine")
        << QByteArray("Host: schoolpc.lan:PORT\r\n") << none << QStringLiteral("schoolpc.lan") << QString()
        << 200 << QStringList{QStringLiteral("schoolpc.lan")};
    QTest::newRow("one-label alias") << QByteArray("Host: schoolpc\r\n") << none << QStringLiteral("schoolpc")
                                     << QString() << 200 << QStringList{QStringLiteral("schoolpc")};
    QTest::newRow("alias under a search domain")
        << QByteArray("Host: office.school.ac.ke\r\n") << QStringList{QStringLiteral("school.ac.ke")}
        << QStringLiteral("office.school.ac.ke") << QString() << 200
        << QStringList{QStringLiteral("office.school.ac.ke")};
    QTest::newRow("another machine of the network")
        << QByteArray("Host: printer.lan\r\n") << router << QString() << QString() << 421
        << QStringList{QStringLiteral("printer.lan")};
    // Every address a name leads to must be this machine's.
    QTest::newRow("alias that also leads elsewhere")
        << QByteArray("Host: multi.lan\r\n") << none << QStringLiteral("multi.lan")
        << QStringLiteral("192.0.2.7") << 421 << QStringList{QStringLiteral("multi.lan")};
    QTest::newRow("alias with two addresses of the machine")
        << QByteArray("Host: multi.lan\r\n") << none << QStringLiteral("multi.lan")
        << QStringLiteral("127.0.0.1") << 200 << QStringList{QStringLiteral("multi.lan")};
    // Told to try again once the wait is over, since the name may yet be
    // this machine's; the second request waits on the same lookup rather
    // than starting another.
    QTest::newRow("a lookup that never answers")
        << QByteArray("Host: slow.lan\r\n") << router << QString() << QString() << 503
        << QStringList{QStringLiteral("slow.lan")};

    // A name of the internet is never looked up: its owner could make it
    // resolve to this machine (a rebound name).
    QTest::newRow("internet name resolving to the machine")
        << QByteArray("Host: evil.example\r\n") << none << QStringLiteral("evil.example") << QString() << 421
        << none;
    QTest::newRow("machine's name under an internet name")
        << QByteArray("Host: NAME.evil.example\r\n") << router << QStringLiteral("NAME.evil.example")
        << QString() << 421 << none;
}

// A phone that opened the portal by the name the school's router gives the
// computer loaded the page and was then refused every sign-in (421), while a
// request with no Host, or with two, was served.
void TestLanMachineNames::hostDecidesWhoIsAnswered()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, domains);
    QFETCH(QString, alias);
    QFETCH(QString, also);
    QFETCH(int, status);
    QFETCH(QStringList, lookedUp);
    const QString name = QHostInfo::localHostName().toLower();
    if (name.isEmpty() || name.contains(QLatin1Char('.')))
        QSKIP("This machine's host name is not a single label.");
    lines.replace("NAME", name.toUtf8()).replace("PORT", QByteArray::number(m_server->serverPort()));
    alias.replace(QStringLiteral("NAME"), name);
    for (QString &looked : lookedUp)
        looked.replace(QStringLiteral("NAME"), name);
    m_server->machineNames().setDomainSource([domains] { return domains; });
    QHash<QString, QList<QHostAddress>> answers;
    if (!alias.isEmpty())
        answers.insert(alias, {QHostAddress(SchoolLanServer::localIpv4Address())});
    if (!also.isEmpty())
        answers[alias].append(QHostAddress(also));
    answerLookups(answers);

    QCOMPARE(statusOf(m_server->serverPort(), lines, m_token), status);
    // The answer is kept: the second request asks nothing more.
    QCOMPARE(statusOf(m_server->serverPort(), lines, m_token), status);
    QCOMPARE(m_lookedUp, lookedUp);
}

TestLanMachineNames::Sent TestLanMachineNames::send(const QString &from, const QByteArray &host)
{
    Sent sent{std::make_unique<QTcpSocket>(), std::make_unique<QByteArray>()};
    QTcpSocket *socket = sent.socket.get();
    QByteArray *text = sent.answer.get();
    connect(socket, &QTcpSocket::readyRead, this, [socket, text] { *text += socket->readAll(); });
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    if (!socket->waitForConnected(2000))
        return sent;
    socket->write("GET /api/ping HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer "
        + m_token.toLatin1() + "\r\n\r\n");
    return sent;
}

// A phone sending made-up names keeps one lookup under way, not one per
// request, and never holds up another phone's.
void TestLanMachineNames::lookupsAreBoundedPerClient()
{
    answerLookups({{QStringLiteral("other.lan"), {QHostAddress(QHostAddress::LocalHost)}}}, 150);
    std::vector<Sent> sent;
    for (const char *host : {"made-up-1.lan", "made-up-2.lan", "made-up-3.lan"})
        sent.push_back(send(QStringLiteral("127.0.0.2"), host));
    sent.push_back(send(QStringLiteral("127.0.0.3"), "other.lan"));
    // The made-up names past the first are told at once to try again.
    QTRY_VERIFY_WITH_TIMEOUT(sent.at(1).status() == 503 && sent.at(2).status() == 503, 200);
    QVERIFY(sent.at(0).answer->isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!sent.at(0).answer->isEmpty() && !sent.at(3).answer->isEmpty(), 3000);
    QCOMPARE(sent.at(0).status(), 421);
    QCOMPARE(sent.at(3).status(), 200);
    QCOMPARE(m_lookedUp, (QStringList{QStringLiteral("made-up-1.lan"), QStringLiteral("other.lan")}));
}

void TestLanMachineNames::slotsAreGivenBack_data()
{
    QTest::addColumn<int>("crowd");          // addresses waiting on made-up names whose lookups hang
    QTest::addColumn<bool>("fromCrowd");     // the phone uses the first address of the crowd
    QTest::addColumn<bool>("knownBefore");   // the phone's name was looked up before the crowd came
    QTest::addColumn<bool>("crowdAnswered"); // the phone comes once the crowd has been answered
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("atOnce"); // answered while the crowd still waits

    const int all = MachineNames::kMaxWaiting;
    // The attack of the report: eight made-up names held every slot for as
    // long as the router's DNS hung.
    QTest::newRow("eight made-up names") << 8 << false << false << false << 200 << true;
    QTest::newRow("every slot held, name found before") << all << false << true << false << 200 << true;
    QTest::newRow("every slot held, new name") << all << false << false << false << 503 << true;
    QTest::newRow("slots given back once the crowd is answered")
        << all << false << false << true << 200 << false;
    QTest::newRow("a second name from an address that waits") << 1 << true << false << false << 503 << true;
    QTest::newRow("a new name from an address whose lookup hangs")
        << 1 << true << false << true << 503 << false;
    QTest::newRow("a name found before from an address that waits")
        << 1 << true << true << false << 200 << true;
}

// A slot is held while its client waits, one per address; names found before
// need none; and a client that finds none is told to try again, not refused.
void TestLanMachineNames::slotsAreGivenBack()
{
    QFETCH(int, crowd);
    QFETCH(bool, fromCrowd);
    QFETCH(bool, knownBefore);
    QFETCH(bool, crowdAnswered);
    QFETCH(int, status);
    QFETCH(bool, atOnce);
    answerLookups({{QStringLiteral("schoolpc.lan"), {QHostAddress(SchoolLanServer::localIpv4Address())}}});
    if (knownBefore)
        QCOMPARE(
            statusOf(m_server->serverPort(), "Host: schoolpc.lan\r\n", m_token, QStringLiteral("127.0.3.9")),
            200);
    std::vector<Sent> waiting;
    for (int n = 1; n <= crowd; ++n)
        waiting.push_back(
            send(QStringLiteral("127.0.2.%1").arg(n), "slow-" + QByteArray::number(n) + ".lan"));
    QTRY_COMPARE_WITH_TIMEOUT(m_lookedUp.size(), crowd + (knownBefore ? 1 : 0), 2000);
    const auto crowdWaits = [&] {
        return std::all_of(waiting.begin(), waiting.end(), [](const Sent &s) { return s.answer->isEmpty(); });
    };
    QVERIFY(crowdWaits());
    if (crowdAnswered) {
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(waiting.begin(), waiting.end(), [](const Sent &s) { return s.status() == 503; }),
            3000);
    }

    const Sent phone = send(QLatin1String(fromCrowd ? "127.0.2.1" : "127.0.3.1"), "schoolpc.lan");
    QTRY_VERIFY_WITH_TIMEOUT(!phone.answer->isEmpty(), 3000);
    QCOMPARE(phone.status(), status);
    if (!crowdAnswered)
        QCOMPARE(crowdWaits(), atOnce);
}

// A browser sends a page's requests at once: while the name is looked up,
// the ones after the first were told to try again. They wait for the same
// lookup, a few at most from one address.
void TestLanMachineNames::requestsOfOnePageWaitTogether()
{
    answerLookups({{QStringLiteral("schoolpc.lan"), {QHostAddress(SchoolLanServer::localIpv4Address())}}}, 100);
    const int many = MachineNames::kMaxRequestsPerClient + 2;
    std::vector<Sent> sent;
    for (int n = 0; n < many; ++n)
        sent.push_back(send(QStringLiteral("127.0.4.1"), "schoolpc.lan"));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(sent.begin(), sent.end(), [](const Sent &s) { return s.status() != 0; }), 3000);
    const auto count = [&](int status) {
        return int(std::count_if(sent.begin(), sent.end(), [status](const Sent &s) { return s.status() == status; }));
    };
    QCOMPARE(count(200), int(MachineNames::kMaxRequestsPerClient));
    QCOMPARE(count(503), many - MachineNames::kMaxRequestsPerClient);
    QCOMPARE(m_lookedUp.size(), 1);
}

void TestLanMachineNames::slowRouterIsWaitedFor_data()
{
    QTest::addColumn<int>("waitMs");  // how long a client waits; 0: as long as the program lets it
    QTest::addColumn<int>("dnsMs");   // how long the router takes to answer
    QTest::addColumn<bool>("ours");   // the name is this machine's
    QTest::addColumn<int>("first");   // the first request's status
    QTest::addColumn<int>("retried"); // a request sent again once the router has answered

    // The report: the router took more than 1.5 s and the phone's first
    // visit got 421.
    QTest::newRow("router takes 2 s, the program's wait") << 0 << 2000 << true << 200 << 200;
    QTest::newRow("router within the wait") << 300 << 50 << true << 200 << 200;
    QTest::newRow("router slower than the wait") << 300 << 800 << true << 503 << 200;
    QTest::newRow("slower, another machine's name") << 300 << 800 << false << 503 << 421;
}

// A phone's first visit by the name the school's router gives the computer,
// with a router slow to answer: never refused as another's while the name is
// still being looked up.
void TestLanMachineNames::slowRouterIsWaitedFor()
{
    QFETCH(int, waitMs);
    QFETCH(int, dnsMs);
    QFETCH(bool, ours);
    QFETCH(int, first);
    QFETCH(int, retried);
    if (waitMs > 0)
        m_server->machineNames().setLookupWait(waitMs);
    else
        m_server->machineNames().setLookupWait(MachineNames::kLookupWaitMs);
    answerLookups(
        {{QStringLiteral("schoolpc.lan"),
            {QHostAddress(ours ? SchoolLanServer::localIpv4Address() : QStringLiteral("192.0.2.7"))}}},
        dnsMs);
    QElapsedTimer clock;
    clock.start();
    const Sent phone = send(QStringLiteral("127.0.4.1"), "schoolpc.lan");
    QTRY_VERIFY_WITH_TIMEOUT(!phone.answer->isEmpty(), MachineNames::kLookupWaitMs + 3000);
    QCOMPARE(phone.status(), first);
    if (first == 503)
        QVERIFY(phone.answer->contains("still looking up the name"));
    QTest::qWait(int(qMax<qint64>(0, dnsMs + 100 - clock.elapsed())));
    QCOMPARE(statusOf(m_server->serverPort(), "Host: schoolpc.lan\r\n", m_token, QStringLiteral("127.0.4.1")),
        retried);
    QCOMPARE(m_lookedUp, QStringList{QStringLiteral("schoolpc.lan")});
}

void TestLanMachineNames::domainsOfResolverConfiguration_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("domains");
    QTest::newRow("a router's domain")
        << QByteArray("nameserver 192.168.1.1\ndomain lan\n") << QStringList{"lan"};
    QTest::newRow("search list") << QByteArray("search home school.ac.ke\nnameserver 10.0.0.1\n")
                                 << QStringList{"home", "school.ac.ke"};
    QTest::newRow("both, each once, case and final dots")
        << QByteArray("domain LocalDomain.\nsearch localdomain Home. lan\n")
        << QStringList{"localdomain", "home", "lan"};
    QTest::newRow("tabs, comments and a comment line")
        << QByteArray("# search hidden.example\n\tsearch\tlan  # old: home\n; domain other\n")
        << QStringList{"lan"};
    QTest::newRow("nothing but name servers")
        << QByteArray("nameserver 127.0.0.53\noptions edns0\n") << QStringList();
    QTest::newRow("a name that is no domain")
        << QByteArray("search lan bad/domain .\n") << QStringList{"lan"};
}

void TestLanMachineNames::domainsOfResolverConfiguration()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, domains);
    QCOMPARE(MachineNames::domainsOfResolverConfiguration(text), domains);
}

QTEST_GUILESS_MAIN(TestLanMachineNames)
#include "tst_lanmachinenames.moc"
