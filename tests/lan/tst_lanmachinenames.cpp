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
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace lan_machine_names_test {

void pingEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

// One request with the head lines given (after "GET /api/ping" unless they
// begin with a request line of their own), from `from`, read to the close.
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
    const QByteArray head = lines.startsWith("GET /") ? lines : "GET /api/ping HTTP/1.1\r\n" + lines;
    client.write(head + "Authorization: Bearer " + token.toLatin1() + "\r\n\r\n");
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
    void hangingLookupsLeaveTheRestFree_data();
    void hangingLookupsLeaveTheRestFree();
    void systemResolverGivesEveryAddress();
    void domainsOfResolverConfiguration_data();
    void domainsOfResolverConfiguration();

private:
    // The seam's answers: name -> addresses; a name missing is not found, a
    // name that begins with "slow" never answers (a router whose DNS hangs),
    // one that begins with "fail" gets no answer (a router that timed out),
    // one that begins with "printer" is another machine's, and one that
    // begins with "flaky" is not found the first time, then this machine's.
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
    // Lets the lookups made on the lookup threads that hang end.
    std::shared_ptr<std::atomic<bool>> m_releaseHanging = std::make_shared<std::atomic<bool>>(false);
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
    m_releaseHanging->store(true);
    QVERIFY(MachineNames::waitForLookupThreads(5000));
    m_releaseHanging = std::make_shared<std::atomic<bool>>(false);
    m_server.reset();
    m_env.reset();
}

void TestLanMachineNames::answerLookups(const QHash<QString, QList<QHostAddress>> &answers, int delayMs)
{
    m_server->machineNames().setLookup([this, answers, delayMs](const QString &name, QObject *context,
                                           std::function<void(const QHostInfo &)> done) {
        m_lookedUp.append(name);
        if (name.startsWith(QLatin1String("slow")))
            return;
        QHostInfo found;
        found.setHostName(name);
        found.setAddresses(answers.value(name));
        if (name.startsWith(QLatin1String("printer")))
            found.setAddresses({QHostAddress(QStringLiteral("192.0.2.7"))});
        if (name.startsWith(QLatin1String("flaky")) && m_lookedUp.count(name) > 1)
            found.setAddresses({QHostAddress(SchoolLanServer::localIpv4Address())});
        if (name.startsWith(QLatin1String("fail")))
            found.setError(QHostInfo::UnknownError);
        else if (found.addresses().isEmpty())
            found.setError(QHostInfo::HostNotFound);
        QTimer::singleShot(delayMs, context, [done, found] { done(found); });
    });
}

void TestLanMachineNames::hostDecidesWhoIsAnswered_data()
{
    QTest::addColumn<QByteArray>("lines");    // "NAME": the machine's host name; "PORT": the server's
    QTest::addColumn<QStringList>("domains"); // the machine's DNS domains
    QTest::addColumn<QString>("alias");       // a name the seam resolves to the machine's own address
    QTest::addColumn<QString>("also");        // another address the seam gives the alias
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("then");             // the status of the same request sent again
    QTest::addColumn<QStringList>("lookedUp"); // the names asked of the seam, over two requests

    const QStringList none;
    const QStringList router{QStringLiteral("lan")};
    // A request names its host once, as HTTP/1.1 asks.
    QTest::newRow("no host") << QByteArray() << none << QString() << QString() << 400 << 400 << none;
    QTest::newRow("empty host") << QByteArray("Host: \r\n") << none << QString() << QString() << 400 << 400
                                << none;
    QTest::newRow("two hosts, another first") << QByteArray("Host: evil.example\r\nHost: localhost\r\n")
                                              << none << QString() << QString() << 400 << 400 << none;
    QTest::newRow("the same host twice") << QByteArray("Host: localhost\r\nHost: localhost\r\n") << none
                                         << QString() << QString() << 400 << 400 << none;
    QTest::newRow("host with a space")
        << QByteArray("Host: local host\r\n") << none << QString() << QString() << 400 << 400 << none;
    QTest::newRow("host with a port of letters")
        << QByteArray("Host: localhost:http\r\n") << none << QString() << QString() << 400 << 400 << none;
    QTest::newRow("host of an unclosed IPv6 address")
        << QByteArray("Host: [::1:PORT\r\n") << none << QString() << QString() << 400 << 400 << none;

    // The names a router or the search list gives the machine.
    QTest::newRow("router's domain") << QByteArray("Host: NAME.lan:PORT\r\n") << router << QString()
                                     << QString() << 200 << 200 << none;
    QTest::newRow("a home router's domain")
        << QByteArray("Host: NAME.home\r\n")
        << QStringList{QStringLiteral("school.ac.ke"), QStringLiteral("home")} << QString() << QString()
        << 200 << 200 << none;
    QTest::newRow("localdomain") << QByteArray("Host: NAME.LocalDomain.:PORT\r\n")
                                 << QStringList{QStringLiteral("localdomain")} << QString() << QString()
                                 << 200 << 200 << none;
    // The host name under a suffix kept for local networks is the
    // machine's own without a lookup, whatever domains it was given.
    QTest::newRow("a local suffix the machine was not given")
        << QByteArray("Host: NAME.lan\r\n") << QStringList{QStringLiteral("home")} << QString() << QString()
        << 200 << 200 << none;
    QTest::newRow("home.arpa") << QByteArray("Host: NAME.home.arpa:PORT\r\n") << none << QString()
                               << QString() << 200 << 200 << none;
    // No address found is no answer: the name leads to no other machine.
    QTest::newRow("a name of the network, nothing found")
        << QByteArray("Host: ghost.lan\r\n") << QStringList{QStringLiteral("home")} << QString() << QString()
        << 503 << 503 << QStringList{QStringLiteral("ghost.lan"), QStringLiteral("ghost.lan")};
    // A router that failed the first question of two: the system's resolver
    // called the name not found, and the phone got 421 for half a minute.
    QTest::newRow("not found once, then the machine's address")
        << QByteArray("Host: flaky.lan\r\n") << router << QString() << QString() << 503 << 200
        << QStringList{QStringLiteral("flaky.lan"), QStringLiteral("flaky.lan")};

    // Names of the local network are looked up, once for both requests.
    QTest::newRow("router alias of the machine")
        << QByteArray("Host: schoolpc.lan:PORT\r\n") << none << QStringLiteral("schoolpc.lan") << QString()
        << 200 << 200 << QStringList{QStringLiteral("schoolpc.lan")};
    QTest::newRow("one-label alias") << QByteArray("Host: schoolpc\r\n") << none << QStringLiteral("schoolpc")
                                     << QString() << 200 << 200 << QStringList{QStringLiteral("schoolpc")};
    QTest::newRow("alias under a search domain")
        << QByteArray("Host: office.school.ac.ke\r\n") << QStringList{QStringLiteral("school.ac.ke")}
        << QStringLiteral("office.school.ac.ke") << QString() << 200 << 200
        << QStringList{QStringLiteral("office.school.ac.ke")};
    QTest::newRow("another machine of the network")
        << QByteArray("Host: printer.lan\r\n") << router << QString() << QString() << 421 << 421
        << QStringList{QStringLiteral("printer.lan")};
    // Every address a name leads to must be this machine's.
    QTest::newRow("alias that also leads elsewhere")
        << QByteArray("Host: multi.lan\r\n") << none << QStringLiteral("multi.lan")
        << QStringLiteral("192.0.2.7") << 421 << 421 << QStringList{QStringLiteral("multi.lan")};
    QTest::newRow("alias with two addresses of the machine")
        << QByteArray("Host: multi.lan\r\n") << none << QStringLiteral("multi.lan")
        << QStringLiteral("127.0.0.1") << 200 << 200 << QStringList{QStringLiteral("multi.lan")};
    // Told to try again once the wait is over, since the name may yet be
    // this machine's; the second request waits on the same lookup rather
    // than starting another.
    QTest::newRow("a lookup that never answers")
        << QByteArray("Host: slow.lan\r\n") << router << QString() << QString() << 503 << 503
        << QStringList{QStringLiteral("slow.lan")};
    // A router that timed out said nothing of the name: not kept as
    // another's, and looked up again on the next request.
    QTest::newRow("a lookup the router failed")
        << QByteArray("Host: fail.lan\r\n") << router << QString() << QString() << 503 << 503
        << QStringList{QStringLiteral("fail.lan"), QStringLiteral("fail.lan")};
    // The page itself, asked for from a page (the origin check depends on
    // the name as the records do).
    QTest::newRow("the page from a page, its name still looked up")
        << QByteArray("GET / HTTP/1.1\r\nHost: slow.lan\r\nOrigin: http://slow.lan\r\n") << router
        << QString() << QString() << 503 << 503 << QStringList{QStringLiteral("slow.lan")};
    QTest::newRow("the page from a page of another machine's name")
        << QByteArray("GET / HTTP/1.1\r\nHost: printer.lan\r\nOrigin: http://printer.lan\r\n") << router
        << QString() << QString() << 403 << 403 << QStringList{QStringLiteral("printer.lan")};
    QTest::newRow("the page from a page of an alias of the machine")
        << QByteArray("GET / HTTP/1.1\r\nHost: schoolpc.lan\r\nOrigin: http://schoolpc.lan\r\n") << router
        << QStringLiteral("schoolpc.lan") << QString() << 200 << 200
        << QStringList{QStringLiteral("schoolpc.lan")};

    // A name of the internet is never looked up: its owner could make it
    // resolve to this machine (a rebound name).
    QTest::newRow("internet name resolving to the machine")
        << QByteArray("Host: evil.example\r\n") << none << QStringLiteral("evil.example") << QString() << 421
        << 421 << none;
    QTest::newRow("machine's name under an internet name")
        << QByteArray("Host: NAME.evil.example\r\n") << router << QStringLiteral("NAME.evil.example")
        << QString() << 421 << 421 << none;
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
    QFETCH(int, then);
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
    // An answer is kept: the second request asks nothing more.
    QCOMPARE(statusOf(m_server->serverPort(), lines, m_token), then);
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
    QCOMPARE(sent.at(0).status(), 503);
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
    answerLookups(
        {{QStringLiteral("schoolpc.lan"), {QHostAddress(SchoolLanServer::localIpv4Address())}}}, 100);
    const int many = MachineNames::kMaxRequestsPerClient + 2;
    std::vector<Sent> sent;
    for (int n = 0; n < many; ++n)
        sent.push_back(send(QStringLiteral("127.0.4.1"), "schoolpc.lan"));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(sent.begin(), sent.end(), [](const Sent &s) { return s.status() != 0; }), 3000);
    const auto count = [&](int status) {
        return int(std::count_if(
            sent.begin(), sent.end(), [status](const Sent &s) { return s.status() == status; }));
    };
    QCOMPARE(count(200), int(MachineNames::kMaxRequestsPerClient));
    QCOMPARE(count(503), many - MachineNames::kMaxRequestsPerClient);
    QCOMPARE(m_lookedUp.size(), 1);
}

void TestLanMachineNames::hangingLookupsLeaveTheRestFree_data()
{
    QTest::addColumn<int>("hanging"); // made-up names sent, each from its own address, whose lookups hang
    QTest::addColumn<bool>("servedBefore"); // the phone's name was served before the crowd came
    QTest::addColumn<bool>("expired");      // and the time its verdict is kept has passed since
    QTest::addColumn<int>("status");        // the phone's, whose name the router knows at once
    QTest::addColumn<QString>("name");      // the phone's name of the machine ("NAME": its host name)

    const int share = MachineNames::kMaxLookupsUnderWay - MachineNames::kLookupsKeptForOwnNames;
    const QString alias = QStringLiteral("schoolpc.lan");
    // Qt's lookups share 20 threads with the rest of the program: a lookup
    // past them waited behind the hanging ones, and so did the program's own.
    QTest::newRow("a new name, the crowd one short of its share")
        << share - 1 << false << false << 200 << alias;
    // Told to try again, never refused.
    QTest::newRow("a new name, the crowd at its share")
        << MachineNames::kMaxLookupsUnderWay << false << false << 503 << alias;
    QTest::newRow("a name served before")
        << MachineNames::kMaxLookupsUnderWay << true << false << 200 << alias;
    // Its ten minutes ran out while the crowd held every lookup: the
    // working phone got 503 for as long as the crowd kept on.
    QTest::newRow("a name served before, its time run out")
        << MachineNames::kMaxLookupsUnderWay << true << true << 200 << alias;
    // A name of the machine never served before got 503 while 48 addresses
    // (one IPv6 phone's) kept lookups hanging: the machine's host name and
    // addresses need none.
    QTest::newRow("the host name under the router's suffix, never served")
        << MachineNames::kMaxLookupsUnderWay << false << false << 200 << QStringLiteral("NAME.lan");
    QTest::newRow("the host name alone, never served")
        << MachineNames::kMaxLookupsUnderWay << false << false << 200 << QStringLiteral("NAME");
    QTest::newRow("the machine's own address, never served")
        << MachineNames::kMaxLookupsUnderWay << false << false << 200 << QStringLiteral("ADDRESS");
}

// Made-up names from many addresses, with a router whose DNS hangs for them
// and knows the school computer's own name at once, on the lookup threads
// the program uses.
void TestLanMachineNames::hangingLookupsLeaveTheRestFree()
{
    QFETCH(int, hanging);
    QFETCH(bool, servedBefore);
    QFETCH(bool, expired);
    QFETCH(int, status);
    QFETCH(QString, name);
    MachineNames &names = m_server->machineNames();
    names.setLookupWait(50);
    const QString ownAddress = SchoolLanServer::localIpv4Address();
    const QString hostName = QHostInfo::localHostName().toLower();
    if (name.contains(QLatin1String("NAME")) && (hostName.isEmpty() || hostName.contains(QLatin1Char('.'))))
        QSKIP("This machine's host name is not a single label.");
    name.replace(QStringLiteral("NAME"), hostName).replace(QStringLiteral("ADDRESS"), ownAddress);
    auto started = std::make_shared<std::atomic<int>>(0);
    names.setLookup(MachineNames::lookupOnOwnThreads(
        [release = m_releaseHanging, started, ownAddress](const QString &name) {
            ++*started;
            QHostInfo found;
            if (name.startsWith(QLatin1String("slow"))) {
                while (!release->load())
                    QThread::msleep(5);
                found.setError(QHostInfo::UnknownError);
            } else {
                found.setAddresses({QHostAddress(ownAddress)});
            }
            return found;
        }));
    if (expired)
        names.setOursFor(200);
    // The phone's own lookups are given time to start on a loaded machine;
    // the crowd's waits stay short so that its slots come free quickly.
    const int phoneWaitMs = 1000;
    if (servedBefore) {
        names.setLookupWait(phoneWaitMs);
        const Sent phone = send(QStringLiteral("127.0.3.1"), "schoolpc.lan");
        QTRY_COMPARE_WITH_TIMEOUT(phone.status(), 200, 5000);
        names.setLookupWait(50);
    }
    // Each waits in a slot of its own until told to try again; their
    // lookups go on. Past its share the crowd starts none.
    int answered = 0;
    int refused = 0;
    for (int n = 0; n < hanging; ++n) {
        if (n - answered - refused >= MachineNames::kMaxWaiting)
            QTRY_VERIFY_WITH_TIMEOUT(n - answered - refused < MachineNames::kMaxWaiting, 3000);
        if (!names.lookUp(QStringLiteral("slow-%1.lan").arg(n),
                QStringLiteral("10.0.%1.%2").arg(n / 200).arg(n % 200 + 1),
                [&answered](bool) { ++answered; }))
            ++refused;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, hanging - refused, 3000);
    const int share = MachineNames::kMaxLookupsUnderWay - MachineNames::kLookupsKeptForOwnNames;
    QCOMPARE(hanging - refused, qMin(hanging, share));
    // Each lookup counts itself once its thread has begun it.
    QTRY_COMPARE_WITH_TIMEOUT(started->load(), hanging - refused + (servedBefore ? 1 : 0), 5000);
    const int before = started->load();
    if (expired)
        QTest::qWait(300);

    names.setLookupWait(phoneWaitMs);
    const Sent phone = send(QStringLiteral("127.0.3.1"), name.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(!phone.answer->isEmpty(), 5000);
    QCOMPARE(phone.status(), status);
    // The machine's own names were answered with no lookup at all.
    if (name != QLatin1String("schoolpc.lan"))
        QCOMPARE(started->load(), before);
    // A name whose time ran out was served at once and looked up again
    // meanwhile, once.
    if (servedBefore) {
        QTRY_COMPARE_WITH_TIMEOUT(started->load(), before + (expired ? 1 : 0), 2000);
        QCOMPARE(
            statusOf(m_server->serverPort(), "Host: schoolpc.lan\r\n", m_token, QStringLiteral("127.0.3.2")),
            200);
        QCOMPARE(started->load(), before + (expired ? 1 : 0));
    }
}

// The lookup the program uses reads the system's resolver: "localhost"
// comes from the machine's own hosts file, with no DNS asked.
void TestLanMachineNames::systemResolverGivesEveryAddress()
{
    const QHostInfo found = MachineNames::resolveName(QStringLiteral("localhost"));
    QCOMPARE(found.error(), QHostInfo::NoError);
    QVERIFY(!found.addresses().isEmpty());
    for (const QHostAddress &address : found.addresses())
        QVERIFY2(address.isLoopback(), qPrintable(address.toString()));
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
    if (first == 503) {
        QVERIFY(phone.answer->contains("still looking up the name"));
        QVERIFY(phone.answer->contains("\r\nRetry-After: "));
    }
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
