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
    void domainsOfResolverConfiguration_data();
    void domainsOfResolverConfiguration();

private:
    // The seam's answers: name -> addresses; a name missing gets none, and
    // "slow.lan" never answers.
    void answerLookups(const QHash<QString, QList<QHostAddress>> &answers, int delayMs = 20);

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
        if (name == QLatin1String("slow.lan"))
            return;
        QTimer::singleShot(delayMs, context, [done, addresses = answers.value(name)] { done(addresses); });
    });
}

void TestLanMachineNames::hostDecidesWhoIsAnswered_data()
{
    QTest::addColumn<QByteArray>("lines");    // "NAME": the machine's host name; "PORT": the server's
    QTest::addColumn<QStringList>("domains"); // the machine's DNS domains
    QTest::addColumn<QString>("alias");       // a name the seam resolves to the machine's own address
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lookedUp"); // the names asked of the seam, over two requests

    const QStringList none;
    const QStringList router{QStringLiteral("lan")};
    // A request names its host once, as HTTP/1.1 asks.
    QTest::newRow("no host") << QByteArray() << none << QString() << 400 << none;
    QTest::newRow("empty host") << QByteArray("Host: \r\n") << none << QString() << 400 << none;
    QTest::newRow("two hosts, another first")
        << QByteArray("Host: evil.example\r\nHost: localhost\r\n") << none << QString() << 400 << none;
    QTest::newRow("the same host twice")
        << QByteArray("Host: localhost\r\nHost: localhost\r\n") << none << QString() << 400 << none;
    QTest::newRow("host with a space")
        << QByteArray("Host: local host\r\n") << none << QString() << 400 << none;
    QTest::newRow("host with a port of letters")
        << QByteArray("Host: localhost:http\r\n") << none << QString() << 400 << none;
    QTest::newRow("host of an unclosed IPv6 address")
        << QByteArray("Host: [::1:PORT\r\n") << none << QString() << 400 << none;

    // The names a router or the search list gives the machine.
    QTest::newRow("router's domain") << QByteArray("Host: NAME.lan:PORT\r\n") << router << QString() << 200
                                     << none;
    QTest::newRow("a home router's domain")
        << QByteArray("Host: NAME.home\r\n")
        << QStringList{QStringLiteral("school.ac.ke"), QStringLiteral("home")} << QString() << 200 << none;
    QTest::newRow("localdomain") << QByteArray("Host: NAME.LocalDomain.:PORT\r\n")
                                 << QStringList{QStringLiteral("localdomain")} << QString() << 200 << none;
    QTest::newRow("a domain the machine is not in, nothing found")
        << QByteArray("Host: NAME.lan\r\n") << QStringList{QStringLiteral("home")} << QString() << 421
        << QStringList{QStringLiteral("NAME.lan")};

    // Names of the local network are looked up, once for both requests.
    QTest::newRow("router alias of the machine")
        << QByteArray("Host: schoolpc.lan:PORT\r\n") << none << QStringLiteral("schoolpc.lan") << 200
        << QStringList{QStringLiteral("schoolpc.lan")};
    QTest::newRow("one-label alias") << QByteArray("Host: schoolpc\r\n") << none << QStringLiteral("schoolpc")
                                     << 200 << QStringList{QStringLiteral("schoolpc")};
    QTest::newRow("alias under a search domain")
        << QByteArray("Host: office.school.ac.ke\r\n") << QStringList{QStringLiteral("school.ac.ke")}
        << QStringLiteral("office.school.ac.ke") << 200 << QStringList{QStringLiteral("office.school.ac.ke")};
    QTest::newRow("another machine of the network")
        << QByteArray("Host: printer.lan\r\n") << router << QString() << 421
        << QStringList{QStringLiteral("printer.lan")};
    // Refused once the wait is over; the second request waits on the same
    // lookup rather than starting another.
    QTest::newRow("a lookup that never answers") << QByteArray("Host: slow.lan\r\n") << router << QString()
                                                 << 421 << QStringList{QStringLiteral("slow.lan")};

    // A name of the internet is never looked up: its owner could make it
    // resolve to this machine (a rebound name).
    QTest::newRow("internet name resolving to the machine")
        << QByteArray("Host: evil.example\r\n") << none << QStringLiteral("evil.example") << 421 << none;
    QTest::newRow("machine's name under an internet name")
        << QByteArray("Host: NAME.evil.example\r\n") << router << QStringLiteral("NAME.evil.example") << 421
        << none;
}

// A phone that opened the portal by the name the school's router gives the
// computer loaded the page and was then refused every sign-in (421), while a
// request with no Host, or with two, was served.
void TestLanMachineNames::hostDecidesWhoIsAnswered()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, domains);
    QFETCH(QString, alias);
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
    answerLookups(answers);

    QCOMPARE(statusOf(m_server->serverPort(), lines, m_token), status);
    // The answer is kept: the second request asks nothing more.
    QCOMPARE(statusOf(m_server->serverPort(), lines, m_token), status);
    QCOMPARE(m_lookedUp, lookedUp);
}

// A phone sending made-up names keeps one lookup under way, not one per
// request, and never holds up another phone's.
void TestLanMachineNames::lookupsAreBoundedPerClient()
{
    answerLookups({{QStringLiteral("other.lan"), {QHostAddress(QHostAddress::LocalHost)}}}, 300);
    const quint16 port = m_server->serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QByteArray>> answers;
    const auto send = [&](const QString &from, const QByteArray &host) {
        auto client = std::make_unique<QTcpSocket>();
        auto answer = std::make_unique<QByteArray>();
        QTcpSocket *socket = client.get();
        QByteArray *text = answer.get();
        connect(socket, &QTcpSocket::readyRead, this, [socket, text] { *text += socket->readAll(); });
        socket->bind(QHostAddress(from));
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(2000));
        socket->write("GET /api/ping HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer "
            + m_token.toLatin1() + "\r\n\r\n");
        clients.push_back(std::move(client));
        answers.push_back(std::move(answer));
    };
    for (const char *host : {"made-up-1.lan", "made-up-2.lan", "made-up-3.lan"})
        send(QStringLiteral("127.0.0.2"), host);
    send(QStringLiteral("127.0.0.3"), "other.lan");
    // The made-up names past the first are refused at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        answers.at(1)->startsWith("HTTP/1.1 421 ") && answers.at(2)->startsWith("HTTP/1.1 421 "), 200);
    QVERIFY(answers.at(0)->isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!answers.at(0)->isEmpty() && !answers.at(3)->isEmpty(), 3000);
    QVERIFY(answers.at(0)->startsWith("HTTP/1.1 421 "));
    QVERIFY(answers.at(3)->startsWith("HTTP/1.1 200 "));
    QCOMPARE(m_lookedUp, (QStringList{QStringLiteral("made-up-1.lan"), QStringLiteral("other.lan")}));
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
