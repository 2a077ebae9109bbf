// The SMTP client against a real SMTP server in its own process.
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/SmtpClient.h"
#include "core/platform/Clock.h"
#include "support/MailPeer.h"
#include "support/SlowSmtpPeer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace orvanta;
using orvanta::test::MailPeer;

namespace {

const QString kSmtpUser = QStringLiteral("school");
// Spaces around it belong to it.
const QString kSmtpPassword = QStringLiteral(" Bursar 2026 ");

enum class Listener { Plain, StartTls, ImplicitTls };

// The largest message the server takes.
constexpr qint64 kSizeLimit = 20000;
// The messages the limited server takes in one session.
constexpr int kMessagesPerSession = 3;

// "CMD" or "CMD:arg" for every SMTP command the server saw, in order.
QStringList commands(const QList<QJsonObject> &events)
{
    QStringList seen;
    for (const QJsonObject &event : events) {
        const QString arg = event.value(QLatin1String("arg")).toString();
        const QString cmd = event.value(QLatin1String("cmd")).toString();
        seen << (arg.isEmpty() || cmd == QLatin1String("EHLO") ? cmd : cmd + QLatin1Char(':') + arg);
    }
    return seen;
}

QList<QJsonObject> eventsOf(const QList<QJsonObject> &events, const char *cmd)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("cmd")).toString() == QLatin1String(cmd))
            found << event;
    }
    return found;
}

// A name other than "localhost" that the hosts file gives this computer
// (Debian writes the machine's own name there), so a client that ignored
// the rule would reach a listener of the test's and never the network.
// Empty when there is none.
QString otherNameOfThisComputer()
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &raw : hosts.readAll().split('\n')) {
        const qsizetype comment = raw.indexOf('#');
        const QStringList words = QString::fromLatin1(comment < 0 ? raw : raw.left(comment))
                                      .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() < 2 || QHostAddress(words.first()).toIPv4Address() != 0x7f000001)
            continue;
        for (const QString &name : words.mid(1)) {
            if (!name.startsWith(QLatin1String("localhost"), Qt::CaseInsensitive))
                return name;
        }
    }
    return QString();
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A mail server of the test's own that never finishes its greeting: it
// floods continuation lines, dribbles them just in time for each wait, or
// sends one line without end. It runs on a thread of its own, since the
// client blocks the test's thread while it waits.
class HostileSmtpPeer : public QThread
{
public:
    enum Mode { Flood, Dribble, EndlessLine };

    explicit HostileSmtpPeer(Mode mode)
        : m_mode(mode)
    {
        start();
        m_ready.acquire();
    }

    ~HostileSmtpPeer() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }
    qint64 bytesSent() const { return m_sent; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QTimer timer;
        timer.setInterval(m_mode == Dribble ? 100 : 0);
        QPointer<QTcpSocket> client;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            client = server.nextPendingConnection();
            if (m_mode == EndlessLine)
                client->write("220-");
            timer.start();
        });
        QObject::connect(&timer, &QTimer::timeout, &server, [&] {
            if (!client || client->state() != QAbstractSocket::ConnectedState) {
                timer.stop();
                return;
            }
            // Written no faster than the client takes it.
            if (client->bytesToWrite() > 256 * 1024)
                return;
            QByteArray chunk;
            if (m_mode == Dribble)
                chunk = "220-still greeting you\r\n";
            else if (m_mode == Flood)
                chunk = QByteArray("220-greetings from a server that has a lot to say\r\n").repeated(100);
            else
                chunk = QByteArray(4096, 'x');
            client->write(chunk);
            m_sent += chunk.size();
        });
        m_ready.release();
        exec();
    }

private:
    Mode m_mode;
    QSemaphore m_ready;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
};

} // namespace

class TestSmtpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void testOnlyLogin_data();
    void testOnlyLogin();
    void startTlsNotOfferedIsFailure();
    void plainLoginOnlyToThisComputer_data();
    void plainLoginOnlyToThisComputer();
    void failedConversation_data();
    void failedConversation();

    void deliveredMessage_data();
    void deliveredMessage();
    void perRecipientOutcomes_data();
    void perRecipientOutcomes();
    void serverThatEndsOrDefersSessions_data();
    void serverThatEndsOrDefersSessions();
    void longSubjectIsFoldedIntoShortWords();
    void messageAboveTheAdvertisedSizeIsNotSent();
    void unsafeHeaderValuesRefusedBeforeConnecting_data();
    void unsafeHeaderValuesRefusedBeforeConnecting();

    void readSmtpReply_data();
    void readSmtpReply();

    void hostileServerIsCutOff_data();
    void hostileServerIsCutOff();
    void progressStopsTheSessionBetweenMessages();
    void nonAsciiAddressWithoutSmtpUtf8IsNotSentRaw_data();
    void nonAsciiAddressWithoutSmtpUtf8IsNotSentRaw();
    void slowOrEncryptionOnlyServerIsNamedRight_data();
    void slowOrEncryptionOnlyServerIsNamedRight();
    void loginIsVerifiedOnlyOn235_data();
    void loginIsVerifiedOnlyOn235();
    void loginRepliesOffTheForm_data();
    void loginRepliesOffTheForm();
    void everyStepAdvancesOnlyOnItsDocumentedCode_data();
    void everyStepAdvancesOnlyOnItsDocumentedCode();

private:
    quint16 portOf(Listener listener) const;
    GatewayConfig config(Listener listener, bool smtpSsl) const;
    SmtpClient client(int replyMs = 5000, bool trustTestCa = true) const;

    std::unique_ptr<test::TestEnvironment> m_env;
    QTemporaryDir m_certificates;
    std::unique_ptr<MailPeer> m_peer;
};

void TestSmtpClient::initTestCase()
{
    m_peer = std::make_unique<MailPeer>(
        m_certificates.path(), kSmtpUser, kSmtpPassword, 3, kSizeLimit, kMessagesPerSession);
    QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->errorText()));
}

void TestSmtpClient::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_peer->takeEvents(0);
}

quint16 TestSmtpClient::portOf(Listener listener) const
{
    switch (listener) {
    case Listener::Plain:
        return m_peer->ports().plainSmtp;
    case Listener::StartTls:
        return m_peer->ports().startTlsSmtp;
    case Listener::ImplicitTls:
        break;
    }
    return m_peer->ports().implicitTlsSmtp;
}

GatewayConfig TestSmtpClient::config(Listener listener, bool smtpSsl) const
{
    GatewayConfig cfg;
    cfg.smtpHost = QStringLiteral(" 127.0.0.1 ");
    cfg.smtpPort = portOf(listener);
    cfg.smtpSsl = smtpSsl;
    cfg.smtpUsername = kSmtpUser;
    cfg.smtpPassword = kSmtpPassword;
    cfg.senderEmail = QStringLiteral("bursar@greenfield.test");
    cfg.senderName = QStringLiteral("Greenfield Academy");
    cfg.replyToEmail = QStringLiteral("office@greenfield.test");
    return cfg;
}

SmtpClient TestSmtpClient::client(int replyMs, bool trustTestCa) const
{
    SmtpTimeouts timeouts;
    timeouts.replyMs = replyMs;
    return SmtpClient(timeouts, m_peer->ports().implicitTlsSmtp,
        trustTestCa ? m_peer->caCertificates() : QList<QSslCertificate>());
}

void TestSmtpClient::testOnlyLogin_data()
{
    QTest::addColumn<Listener>("listener");
    QTest::addColumn<bool>("smtpSsl");
    QTest::addColumn<int>("port"); // -1: the listener's own
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("message");
    // Command and whether it arrived encrypted.
    QTest::addColumn<QStringList>("seen");

    const QString tls = QStringLiteral("Live TLS email authentication verified against 127.0.0.1:%1.");
    const QString plain = QStringLiteral("Plain SMTP authentication verified against 127.0.0.1:%1.");
    QTest::newRow("implicit TLS, flag off") << Listener::ImplicitTls << false << -1 << kSmtpUser << tls
                                            << QStringList{"EHLO tls", "AUTH tls", "QUIT tls"};
    QTest::newRow("port 0 means implicit TLS") << Listener::ImplicitTls << true << 0 << kSmtpUser << tls
                                               << QStringList{"EHLO tls", "AUTH tls", "QUIT tls"};
    QTest::newRow("STARTTLS, EHLO again after the handshake")
        << Listener::StartTls << true << -1 << kSmtpUser << tls
        << QStringList{"EHLO plain", "EHLO tls", "AUTH tls", "QUIT tls"};
    QTest::newRow("plain link is never called TLS") << Listener::Plain << false << -1 << kSmtpUser << plain
                                                    << QStringList{"EHLO plain", "AUTH plain", "QUIT plain"};
    QTest::newRow("blank user name skips the login")
        << Listener::StartTls << true << -1 << QStringLiteral("  ") << tls
        << QStringList{"EHLO plain", "EHLO tls", "QUIT tls"};
}

void TestSmtpClient::testOnlyLogin()
{
    QFETCH(Listener, listener);
    QFETCH(bool, smtpSsl);
    QFETCH(int, port);
    QFETCH(QString, userName);
    QFETCH(QString, message);
    QFETCH(QStringList, seen);

    GatewayConfig cfg = config(listener, smtpSsl);
    if (port >= 0)
        cfg.smtpPort = port;
    cfg.smtpUsername = userName;
    int count = 42;
    QString text;
    QVERIFY(client().sendViaSmtp(cfg, {}, QString(), QString(), true, &count, &text));
    QCOMPARE(text, message.arg(port == 0 ? portOf(listener) : cfg.smtpPort));
    QCOMPARE(count, 42);

    const QList<QJsonObject> events = m_peer->takeEvents();
    QStringList arrived;
    for (const QJsonObject &event : events) {
        arrived << event.value(QLatin1String("cmd")).toString() + QLatin1Char(' ')
                + (event.value(QLatin1String("tls")).toBool() ? QLatin1String("tls")
                                                              : QLatin1String("plain"));
    }
    QCOMPARE(arrived, seen);
    // The user name goes trimmed, the password exactly as stored.
    for (const QJsonObject &auth : eventsOf(events, "AUTH")) {
        QCOMPARE(auth.value(QLatin1String("mechanism")).toString(), QStringLiteral("PLAIN"));
        QCOMPARE(auth.value(QLatin1String("login")).toString(), kSmtpUser);
        QCOMPARE(auth.value(QLatin1String("password")).toString(), kSmtpPassword);
    }
}

void TestSmtpClient::startTlsNotOfferedIsFailure()
{
    QString text;
    QVERIFY(!client().sendViaSmtp(config(Listener::Plain, true), {QStringLiteral("parent@home.test")},
        QStringLiteral("Fees"), QStringLiteral("<p>Hi</p>"), false, nullptr, &text));
    QCOMPARE(text,
        QStringLiteral("SMTP server 127.0.0.1:%1 does not offer STARTTLS; nothing was sent unencrypted.")
            .arg(m_peer->ports().plainSmtp));
    // Neither the login nor a message went out in plain text.
    QCOMPARE(commands(m_peer->takeEvents()), QStringList({"EHLO", "QUIT"}));
}

void TestSmtpClient::plainLoginOnlyToThisComputer_data()
{
    QTest::addColumn<QString>("host"); // "<other name>": a name of this computer that is not "localhost"
    QTest::addColumn<int>("port");     // 0: the test server's port (plain text)
    QTest::addColumn<bool>("smtpSsl");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<bool>("refused");
    // Whether the row is also sent: only hosts that reach nothing but this
    // computer, whatever the client does.
    QTest::addColumn<bool>("sent");

    const QString user = kSmtpUser;
    const QString other = QStringLiteral("<other name>");
    // Caught: a login that would cross a network in clear.
    QTest::newRow("plain link to another computer's name") << other << 0 << false << user << true << true;
    QTest::newRow("plain link to a LAN address") << "192.168.1.20" << 25 << false << user << true << false;
    QTest::newRow("plain link to a public name on 587")
        << "smtp.gmail.com" << 587 << false << user << true << false;
    QTest::newRow("plain link to the any-address") << "0.0.0.0" << 25 << false << user << true << false;
    QTest::newRow("a name that starts like localhost")
        << "localhost.example.test" << 25 << false << user << true << false;
    QTest::newRow("a name that holds a loopback address")
        << "127.0.0.1.example.test" << 25 << false << user << true << false;
    QTest::newRow("IPv4-mapped LAN address") << "::ffff:192.168.1.20" << 25 << false << user << true << false;
    // False alarms: this computer, an encrypted link, or no login at all.
    QTest::newRow("plain link to 127.0.0.1") << "127.0.0.1" << 0 << false << user << false << true;
    QTest::newRow("plain link to localhost") << "localhost" << 0 << false << user << false << true;
    QTest::newRow("plain link to LOCALHOST") << "LOCALHOST" << 0 << false << user << false << true;
    QTest::newRow("plain link to another loopback address")
        << "127.0.1.1" << 25 << false << user << false << false;
    QTest::newRow("plain link to ::1") << "::1" << 25 << false << user << false << false;
    QTest::newRow("STARTTLS to another computer")
        << "smtp.gmail.com" << 587 << true << user << false << false;
    QTest::newRow("implicit TLS port with the flag off")
        << "smtp.gmail.com" << 465 << false << user << false << false;
    QTest::newRow("no port means implicit TLS") << "smtp.gmail.com" << 0 << false << user << false << false;
    QTest::newRow("no login on a plain link to another computer")
        << "relay.school.lan" << 25 << false << QStringLiteral("  ") << false << false;
}

// The user name and password cross the link in the login: on a plain link
// they go in clear, so only to this computer. The save refuses such
// settings, and every session (the connection test and a send) refuses them
// before connecting, with the same words.
void TestSmtpClient::plainLoginOnlyToThisComputer()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, smtpSsl);
    QFETCH(QString, userName);
    QFETCH(bool, refused);
    QFETCH(bool, sent);

    if (host == QLatin1String("<other name>")) {
        host = otherNameOfThisComputer();
        if (host.isEmpty())
            QSKIP("the hosts file gives this computer no name besides localhost");
    }
    // A listener of the test's that counts connections: a refused row must
    // not even connect.
    QTcpServer bare;
    QVERIFY(bare.listen(QHostAddress::LocalHost));
    GatewayConfig cfg = config(Listener::Plain, smtpSsl);
    cfg.smtpHost = host;
    cfg.smtpUsername = userName;
    const bool noPort = port == 0 && !sent;
    cfg.smtpPort = port != 0 ? port : noPort ? 0 : refused ? bare.serverPort() : portOf(Listener::Plain);
    const QString refusal
        = QStringLiteral("The SMTP login to %1:%2 would cross the network unencrypted; turn on TLS in the "
                         "e-mail settings (a plain link only to this computer). Nothing is sent there.")
              .arg(host, QString::number(cfg.smtpPort));

    // At save.
    QCOMPARE(gatewayConfigProblem(cfg), refused ? refusal : QString());
    if (!sent)
        return;

    // At the connection test and at a send.
    for (const bool testOnly : {true, false}) {
        QString text;
        QList<SmtpRecipientOutcome> outcomes;
        const bool ok = client().sendViaSmtp(cfg, {QStringLiteral("parent@home.test")},
            QStringLiteral("Fees"), QStringLiteral("<p>Hi</p>"), testOnly, nullptr, &text, &outcomes);
        QCOMPARE(ok, !refused);
        if (refused) {
            QCOMPARE(text, refusal);
            QVERIFY(!bare.waitForNewConnection(100));
            QVERIFY(m_peer->takeEvents().isEmpty());
            if (!testOnly) {
                QCOMPARE(outcomes.size(), 1);
                QCOMPARE(outcomes.first().reply, refusal);
            }
            continue;
        }
        if (testOnly) {
            QCOMPARE(text,
                QStringLiteral("Plain SMTP authentication verified against %1:%2.")
                    .arg(host, QString::number(cfg.smtpPort)));
        }
        const QList<QJsonObject> auth = eventsOf(m_peer->takeEvents(), "AUTH");
        QCOMPARE(auth.size(), 1);
        QCOMPARE(auth.first().value(QLatin1String("password")).toString(), kSmtpPassword);
    }
}

void TestSmtpClient::failedConversation_data()
{
    QTest::addColumn<Listener>("listener");
    QTest::addColumn<bool>("smtpSsl");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: the listener's own
    QTest::addColumn<QString>("messagePattern");
    QTest::addColumn<bool>("quits"); // the session ends with QUIT
    const QString local = QStringLiteral("127.0.0.1");

    QTest::newRow("wrong password") << Listener::ImplicitTls << true << kSmtpUser << QStringLiteral("guess")
                                    << true << local << -1
                                    << QStringLiteral("^SMTP authentication failed: 535 5.7.8 .+$") << true;
    QTest::newRow("password echoed by the server is hidden")
        << Listener::StartTls << true << QStringLiteral("echo") << QStringLiteral("Tr0ub4dor&3") << true
        << local << -1 << QStringLiteral("^SMTP authentication failed: 535 5.7.8 Bad credentials: \\*\\*\\*$")
        << true;
    // This server offers its login only under encryption.
    QTest::newRow("login offered only after STARTTLS, TLS turned off")
        << Listener::StartTls << false << kSmtpUser << kSmtpPassword << true << local << -1
        << QStringLiteral("^This server requires STARTTLS; turn on TLS in the e-mail settings\\.$") << true;
    QTest::newRow("untrusted certificate, implicit TLS")
        << Listener::ImplicitTls << true << kSmtpUser << kSmtpPassword << false << local << -1
        << QStringLiteral("^TLS handshake failed with 127.0.0.1:\\d+ \\(.+\\)\\.$") << false;
    QTest::newRow("untrusted certificate, STARTTLS")
        << Listener::StartTls << true << kSmtpUser << kSmtpPassword << false << local << -1
        << QStringLiteral("^SMTP STARTTLS encryption failed: .+$") << false;
    QTest::newRow("connection refused")
        << Listener::Plain << false << kSmtpUser << kSmtpPassword << true << local << int(closedPort())
        << QStringLiteral("^Failed to connect to 127.0.0.1:\\d+ \\(.+\\)\\.$") << false;
    QTest::newRow("empty host") << Listener::Plain << false << kSmtpUser << kSmtpPassword << true
                                << QStringLiteral(" \t") << -1 << QStringLiteral("^SMTP host is empty\\.$")
                                << false;
}

void TestSmtpClient::failedConversation()
{
    QFETCH(Listener, listener);
    QFETCH(bool, smtpSsl);
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, messagePattern);
    QFETCH(bool, quits);

    GatewayConfig cfg = config(listener, smtpSsl);
    cfg.smtpHost = host;
    if (port >= 0)
        cfg.smtpPort = port;
    cfg.smtpUsername = userName;
    cfg.smtpPassword = password;
    int count = 7;
    QString text;
    QList<SmtpRecipientOutcome> outcomes;
    QVERIFY(!client(5000, trustTestCa)
                 .sendViaSmtp(cfg, {QStringLiteral("parent@home.test")}, QStringLiteral("Fees"), QString(),
                     false, &count, &text, &outcomes));
    QVERIFY2(QRegularExpression(messagePattern).match(text).hasMatch(), qPrintable(text));
    QVERIFY(!text.contains(password));
    // An early failure leaves the count alone; each recipient is reported
    // as not sent, with the failure.
    QCOMPARE(count, 7);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().address, QStringLiteral("parent@home.test"));
    QVERIFY(!outcomes.first().delivered && !outcomes.first().attempted);
    QCOMPARE(outcomes.first().reply, text);
    const QList<QJsonObject> events = m_peer->takeEvents();
    QVERIFY(eventsOf(events, "MAIL").isEmpty());
    QCOMPARE(!events.isEmpty() && commands(events).constLast() == QLatin1String("QUIT"), quits);
}

void TestSmtpClient::deliveredMessage_data()
{
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("fromHeader");

    // A quoted string, its quotes and backslashes escaped: the name reads
    // as the school typed it.
    QTest::newRow("double quotes are escaped")
        << QStringLiteral("Mwalimu \"Bora\" Academy") << QStringLiteral("\"Mwalimu \\\"Bora\\\" Academy\"");
    QTest::newRow("a backslash is escaped")
        << QStringLiteral("Form 1\\2 Office") << QStringLiteral("\"Form 1\\\\2 Office\"");
    QTest::newRow("non-ASCII name is an encoded word") << QStringLiteral("École Sainte-Marie")
                                                       << QStringLiteral("=?UTF-8?B?")
            + QString::fromLatin1(QStringLiteral("École Sainte-Marie").toUtf8().toBase64())
            + QStringLiteral("?=");
    QTest::newRow("empty name falls back") << QString() << QStringLiteral("\"School Administration\"");
}

void TestSmtpClient::deliveredMessage()
{
    QFETCH(QString, senderName);
    QFETCH(QString, fromHeader);

    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(10, 5, 6)));
    GatewayConfig cfg = config(Listener::StartTls, true);
    cfg.senderName = senderName;
    const QString subject = QStringLiteral("Ada ya shule — Term 2 ✓ <urgent>");
    // 100 bytes of UTF-8: base64 of 136 characters, one line of 76 and one of 60.
    const QString body = QStringLiteral("<p>Karibu ") + QString(4, QChar(0x00E9))
        + QString(78, QLatin1Char('x')) + QStringLiteral("</p>");
    QCOMPARE(body.toUtf8().size(), 100);
    const QStringList recipients{
        QStringLiteral("mama.akinyi@home.test"), QStringLiteral("baba.otieno@home.test")};

    int count = -1;
    QString text = QStringLiteral("untouched");
    QList<SmtpRecipientOutcome> outcomes;
    QVERIFY(client().sendViaSmtp(cfg, recipients, subject, body, false, &count, &text, &outcomes));
    QCOMPARE(count, 2);
    QCOMPARE(text, QStringLiteral("untouched"));
    QCOMPARE(outcomes.size(), 2);

    const QList<QJsonObject> data = eventsOf(m_peer->takeEvents(), "DATA");
    QCOMPARE(data.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(outcomes.at(i).delivered);
        QCOMPARE(outcomes.at(i).address, recipients.at(i));
        QVERIFY(data.at(i).value(QLatin1String("tls")).toBool());
        QCOMPARE(data.at(i).value(QLatin1String("mail_from")).toString(), cfg.senderEmail);
        QCOMPARE(data.at(i).value(QLatin1String("rcpt_tos")).toArray().toVariantList(),
            QVariantList{recipients.at(i)});

        const QByteArray content
            = QByteArray::fromBase64(data.at(i).value(QLatin1String("content")).toString().toLatin1());
        const qsizetype split = content.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        const QList<QByteArray> headers = content.left(split).split('\n');
        QStringList headerLines;
        for (const QByteArray &line : headers)
            headerLines << QString::fromUtf8(line).trimmed();
        QCOMPARE(headerLines.at(0),
            QStringLiteral("From: ") + fromHeader + QStringLiteral(" <bursar@greenfield.test>"));
        QCOMPARE(headerLines.at(1), QStringLiteral("To: <") + recipients.at(i) + QLatin1Char('>'));
        QCOMPARE(headerLines.at(2), QStringLiteral("Reply-To: <office@greenfield.test>"));
        QCOMPARE(headerLines.at(3),
            QStringLiteral("Subject: =?UTF-8?B?") + QString::fromLatin1(subject.toUtf8().toBase64())
                + QStringLiteral("?="));
        QVERIFY2(QRegularExpression(QStringLiteral("^Message-ID: <\\d+\\.[0-9a-f]{8}@[a-z.]+>$"))
                     .match(headerLines.at(4))
                     .hasMatch(),
            qPrintable(headerLines.at(4)));
        QCOMPARE(headerLines.at(5), QStringLiteral("Date: Wed, 04 Mar 2026 07:05:06 +0000"));
        QCOMPARE(headerLines.mid(6),
            QStringList({"MIME-Version: 1.0", "Content-Type: text/html; charset=UTF-8",
                "Content-Transfer-Encoding: base64"}));

        const QList<QByteArray> bodyLines = content.mid(split + 4).split('\n');
        QCOMPARE(bodyLines.size(), 3);        // two lines and what follows the last line end
        QCOMPARE(bodyLines.at(0).size(), 77); // 76 and the CR
        QCOMPARE(bodyLines.at(1).size(), 61);
        QCOMPARE(
            QString::fromUtf8(QByteArray::fromBase64(bodyLines.at(0).trimmed() + bodyLines.at(1).trimmed())),
            body);
    }
}

void TestSmtpClient::perRecipientOutcomes_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("delivered"); // one of D (delivered), F (refused), T (timed out), - (not tried)
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused recipient is reset, the others delivered")
        << QStringList{"a@x.test", "refused@x.test", "c@x.test"} << QStringLiteral("DFD")
        << QStringList{"MAIL:s@x.test", "RCPT:a@x.test", "DATA", "MAIL:s@x.test", "RCPT:refused@x.test",
               "RSET", "MAIL:s@x.test", "RCPT:c@x.test", "DATA", "QUIT"}
        << QStringLiteral("untouched");
    QTest::newRow("refused message is reset")
        << QStringList{"reject-data@x.test", "b@x.test"} << QStringLiteral("FD")
        << QStringList{"MAIL:s@x.test", "RCPT:reject-data@x.test", "DATA", "RSET", "MAIL:s@x.test",
               "RCPT:b@x.test", "DATA", "QUIT"}
        << QStringLiteral("untouched");
    QTest::newRow("every recipient refused names the last refusal")
        << QStringList{"refused1@x.test", "refused2@x.test"} << QStringLiteral("FF")
        << QStringList{"MAIL:s@x.test", "RCPT:refused1@x.test", "RSET", "MAIL:s@x.test",
               "RCPT:refused2@x.test", "RSET", "QUIT"}
        << QStringLiteral("SMTP server rejected message delivery: 550 5.1.1 Mailbox unavailable");
    // The next message gets a session of its own.
    QTest::newRow("a time-out costs only that message")
        << QStringList{"a@x.test", "stall@x.test", "c@x.test"} << QStringLiteral("DTD")
        << QStringList{"MAIL:s@x.test", "RCPT:a@x.test", "DATA", "MAIL:s@x.test", "RCPT:stall@x.test",
               "MAIL:s@x.test", "RCPT:c@x.test", "DATA", "QUIT"}
        << QStringLiteral("untouched");
    QTest::newRow("after two time-outs in a row the rest are not tried")
        << QStringList{"a@x.test", "stall1@x.test", "stall2@x.test", "d@x.test"} << QStringLiteral("DTT-")
        << QStringList{"MAIL:s@x.test", "RCPT:a@x.test", "DATA", "MAIL:s@x.test", "RCPT:stall1@x.test",
               "MAIL:s@x.test", "RCPT:stall2@x.test"}
        << QStringLiteral("untouched");
    // A link lost before the data is tried once more in a new session; a
    // server that drops two sessions in a row without taking a message is
    // given up.
    QTest::newRow("broken link twice ends the batch")
        << QStringList{"drop@x.test", "b@x.test"} << QStringLiteral("F-")
        << QStringList{"MAIL:s@x.test", "RCPT:drop@x.test", "MAIL:s@x.test", "RCPT:drop@x.test"}
        << QStringLiteral("No message was delivered: SMTP connection closed while waiting for 2xx response.");
    QTest::newRow("unsafe address is never sent")
        << QStringList{"a@x.test", "b@x.test>\r\nRCPT TO:<c@x.test", "d@x.test"} << QStringLiteral("D-D")
        << QStringList{"MAIL:s@x.test", "RCPT:a@x.test", "DATA", "MAIL:s@x.test", "RCPT:d@x.test", "DATA",
               "QUIT"}
        << QStringLiteral("untouched");
    QTest::newRow("no recipients names the last reply")
        << QStringList() << QString() << QStringList{"QUIT"}
        << QStringLiteral("SMTP server rejected message delivery: 235 2.7.0 Authentication successful");
}

void TestSmtpClient::perRecipientOutcomes()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, delivered);
    QFETCH(QStringList, seen);
    QFETCH(QString, message);

    GatewayConfig cfg = config(Listener::ImplicitTls, true);
    cfg.senderEmail = QStringLiteral("s@x.test");
    int count = -1;
    QString text = QStringLiteral("untouched");
    QList<SmtpRecipientOutcome> outcomes;
    // Only the stalled recipient may run into the wait; a short one for every
    // row would fail on a busy machine.
    const int replyMs = recipients.join(QLatin1Char(' ')).contains(QLatin1String("stall")) ? 1000 : 10000;
    const bool ok = client(replyMs).sendViaSmtp(cfg, recipients, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, &count, &text, &outcomes);

    QCOMPARE(ok, delivered.contains(QLatin1Char('D')));
    QCOMPARE(count, int(delivered.count(QLatin1Char('D'))));
    QCOMPARE(text, message);
    QCOMPARE(outcomes.size(), recipients.size());
    for (int i = 0; i < outcomes.size(); ++i) {
        const SmtpRecipientOutcome &outcome = outcomes.at(i);
        const QChar expected = delivered.at(i);
        QCOMPARE(outcome.address, recipients.at(i));
        QCOMPARE(outcome.delivered, expected == QLatin1Char('D'));
        QCOMPARE(outcome.timedOut, expected == QLatin1Char('T'));
        QCOMPARE(outcome.attempted, expected != QLatin1Char('-'));
        QVERIFY2(outcome.delivered || !outcome.reply.isEmpty(), "a failure says why");
    }
    QStringList arrived = commands(m_peer->takeEvents());
    arrived.removeAll(QStringLiteral("EHLO"));
    arrived.removeAll(QStringLiteral("AUTH"));
    QCOMPARE(arrived, seen);
}

void TestSmtpClient::serverThatEndsOrDefersSessions_data()
{
    // "plain", "implicit" (TLS), "limited" (a 421 after three messages in a
    // session, plain) or "quiet" (the TLS session ended after three messages
    // without an answer, TCP left open); the last two take large messages
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("recipients");
    // D delivered, F refused, L deferred (4xx), N no session, C link closed
    // by the server, M may have been delivered, - not tried
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("summary");

    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("parent%1@x.test").arg(i);
    // "421 4.7.0 Too many messages in this session", then the close: the
    // rest go through new sessions, and nobody gets a message twice.
    QTest::newRow("a session limit of three: eight go out in three sessions")
        << "limited" << eight << "DDDDDDDD" << 3 << "8 of 8 sent";
    // The close alert is a lost link like a TCP close: the message it came
    // on had not reached RCPT TO, so it goes through a new session, and no
    // wait runs out on it.
    QTest::newRow("TLS sessions ended quietly after three: eight go out in three sessions")
        << "quiet" << eight << "DDDDDDDD" << 3 << "8 of 8 sent";
    QTest::newRow("greylisting puts a message off, the rest go out")
        << "plain" << QStringList{"a@x.test", "greylist.b@x.test", "c@x.test", "greylist.d@x.test"} << "DLDL"
        << 1 << "2 of 4 sent; 2 not sent (deferred by the server (try again later))";
    QTest::newRow("refused and deferred told apart")
        << "plain" << QStringList{"refuse.a@x.test", "greylist.b@x.test", "c@x.test"} << "FLD" << 1
        << "1 of 3 sent; 2 not sent (1 refused by the server, 1 deferred by the server (try again later))";
    QTest::newRow("a session limit and greylisting")
        << "limited" << QStringList{"a@x.test", "greylist.b@x.test", "c@x.test", "d@x.test", "e@x.test"}
        << "DLDDD" << 2 << "4 of 5 sent; 1 not sent (deferred by the server (try again later))";
    // A link dropped between messages costs only the message it dropped on,
    // after one more try in a new session; the outcome names the close.
    QTest::newRow("a dropped link costs only its message")
        << "plain" << QStringList{"a@x.test", "drop.b@x.test", "c@x.test"} << "DCD" << 3
        << "2 of 3 sent; 1 not sent (link closed by the server)";
    QTest::newRow("a TLS session ended at RCPT TO costs only its message")
        << "implicit" << QStringList{"a@x.test", "quietclose.b@x.test", "c@x.test"} << "DCD" << 3
        << "2 of 3 sent; 1 not sent (link closed by the server)";
    QTest::newRow("the end of the stream at RCPT TO costs only its message")
        << "plain" << QStringList{"a@x.test", "quietclose.b@x.test", "c@x.test"} << "DCD" << 3
        << "2 of 3 sent; 1 not sent (link closed by the server)";
    // Cut off before the end of its data, a message cannot have been taken:
    // it goes once more in a new session (and is cut off again there).
    QTest::newRow("a TLS session ended while the data comes in: the message goes once more")
        << "quiet" << QStringList{"a@x.test", "cut-in-data.b@x.test", "c@x.test"} << "DCD" << 3
        << "2 of 3 sent; 1 not sent (link closed by the server)";
    QTest::newRow("the stream closed while the data comes in: the message goes once more")
        << "limited" << QStringList{"a@x.test", "cut-in-data.b@x.test", "c@x.test"} << "DCD" << 3
        << "2 of 3 sent; 1 not sent (link closed by the server)";
    QTest::newRow("a server that drops every session: the rest are not tried")
        << "plain" << QStringList{"drop.a@x.test", "b@x.test", "c@x.test"} << "C--" << 2
        << "0 of 3 sent; 3 not sent (1 link closed by the server, 2 not tried)";
    // The server took the message and ended the session before its answer:
    // not sent again, not called failed, counted apart.
    QTest::newRow("message taken, then the TLS session ended before the answer")
        << "implicit" << QStringList{"a@x.test", "taken-then-close.b@x.test", "c@x.test"} << "DMD" << 2
        << "2 of 3 sent; 1 may have been delivered (sent; the provider's answer never came)";
    QTest::newRow("message taken, then the stream ended before the answer, and others not sent")
        << "plain" << QStringList{"a@x.test", "taken-then-close.b@x.test", "drop.c@x.test", "d@x.test"}
        << "DMC-" << 3
        << "1 of 4 sent; 1 may have been delivered (sent; the provider's answer never came); 2 not "
           "sent (1 link closed by the server, 1 not tried)";
}

void TestSmtpClient::serverThatEndsOrDefersSessions()
{
    QFETCH(QString, server);
    QFETCH(QStringList, recipients);
    QFETCH(QString, outcomes);
    QFETCH(int, sessions);
    QFETCH(QString, summary);

    const bool tls = server == QLatin1String("implicit") || server == QLatin1String("quiet");
    GatewayConfig cfg = config(tls ? Listener::ImplicitTls : Listener::Plain, tls);
    const QMap<QString, quint16> ports{{"plain", m_peer->ports().plainSmtp},
        {"implicit", m_peer->ports().implicitTlsSmtp}, {"limited", m_peer->ports().limitedSmtp},
        {"quiet", m_peer->ports().quietSmtp}};
    cfg.smtpPort = ports.value(server);
    cfg.senderEmail = QStringLiteral("s@x.test");
    int count = -1;
    QList<SmtpRecipientOutcome> results;
    // The quiet server's TLS sessions speak through the implicit-TLS port.
    const SmtpClient smtp = server == QLatin1String("quiet")
        ? SmtpClient(client().timeouts(), m_peer->ports().quietSmtp, m_peer->caCertificates())
        : client();
    // A message the server cuts off while its data comes in is larger than
    // what the link holds on the way, so that part of it is still unsent then.
    QList<OutgoingMessage> messages;
    for (const QString &recipient : std::as_const(recipients)) {
        const bool large = recipient.startsWith(QLatin1String("cut-in-data"));
        messages.append({recipient,
            large ? QStringLiteral("<p>%1</p>").arg(QString(8 * 1024 * 1024, QLatin1Char('x')))
                  : QStringLiteral("<p>Due</p>")});
    }
    smtp.sendMessages(cfg, messages, QStringLiteral("Fees"), &count, nullptr, &results);
    QCOMPARE(results.size(), recipients.size());
    QString seen;
    QList<SmtpNotSent> notSent;
    for (const SmtpRecipientOutcome &outcome : std::as_const(results)) {
        const QMap<SmtpNotSent, char> letters{{SmtpNotSent::No, 'D'}, {SmtpNotSent::Refused, 'F'},
            {SmtpNotSent::Deferred, 'L'}, {SmtpNotSent::NoSession, 'N'}, {SmtpNotSent::NotTried, '-'},
            {SmtpNotSent::LinkClosed, 'C'}, {SmtpNotSent::MayHaveBeenDelivered, 'M'}};
        seen += QLatin1Char(letters.value(outcome.notSent, '?'));
        QCOMPARE(outcome.delivered, outcome.notSent == SmtpNotSent::No);
        QCOMPARE(outcome.attempted, outcome.notSent != SmtpNotSent::NotTried);
        if (!outcome.delivered)
            notSent << outcome.notSent;
    }
    QCOMPARE(seen, outcomes);
    QCOMPARE(emailSendSummary(count, notSent), summary);

    const QList<QJsonObject> events = m_peer->takeEvents();
    QCOMPARE(int(eventsOf(events, "EHLO").size()), sessions);
    // Each delivered message arrived once; no guardian gets one twice.
    QStringList arrived;
    for (const QJsonObject &data : eventsOf(events, "DATA")) {
        for (const QJsonValue &to : data.value(QLatin1String("rcpt_tos")).toArray())
            arrived << to.toString();
    }
    QStringList delivered;
    for (int i = 0; i < recipients.size(); ++i) {
        if (outcomes.at(i) == QLatin1Char('D') || outcomes.at(i) == QLatin1Char('M'))
            delivered << recipients.at(i);
    }
    QCOMPARE(arrived, delivered);
}

void TestSmtpClient::longSubjectIsFoldedIntoShortWords()
{
    // 840 characters with three-byte ones among them: one encoded word would
    // make a header line of over 1,200 characters.
    QString subject;
    while (subject.size() < 840)
        subject += QStringLiteral("Ada — Ngʼangʼa ✓ ");
    subject.truncate(840);
    QString text = QStringLiteral("untouched");
    QVERIFY2(client().sendViaSmtp(config(Listener::ImplicitTls, true), {QStringLiteral("p@x.test")}, subject,
                 QStringLiteral("<p>Hi</p>"), false, nullptr, &text),
        qPrintable(text));
    const QList<QJsonObject> data = eventsOf(m_peer->takeEvents(), "DATA");
    QCOMPARE(data.size(), 1);
    const QByteArray content
        = QByteArray::fromBase64(data.first().value(QLatin1String("content")).toString().toLatin1());
    const QByteArray head = content.left(content.indexOf("\r\n\r\n"));
    const qsizetype start = head.indexOf("\r\nSubject: ") + 2;
    qsizetype end = head.indexOf("\r\n", start);
    while (end >= 0 && end + 2 < head.size() && head.at(end + 2) == ' ')
        end = head.indexOf("\r\n", end + 2);
    const QList<QByteArray> lines = head.mid(start, end < 0 ? -1 : end - start).split('\n');
    QVERIFY(lines.size() > 1);
    QString decoded;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith("Subject: "))
            line = line.mid(9);
        QVERIFY2(line.size() <= 75, line.constData());
        QVERIFY(line.startsWith("=?UTF-8?B?") && line.endsWith("?="));
        // Each word holds whole characters of its own.
        const QByteArray bytes = QByteArray::fromBase64(line.mid(10, line.size() - 12));
        const QString part = QString::fromUtf8(bytes);
        QCOMPARE(part.toUtf8(), bytes);
        QVERIFY(!part.contains(QChar::ReplacementCharacter));
        decoded += part;
    }
    QCOMPARE(decoded, subject);
}

void TestSmtpClient::messageAboveTheAdvertisedSizeIsNotSent()
{
    GatewayConfig cfg = config(Listener::StartTls, true);
    cfg.senderEmail = QStringLiteral("s@x.test");
    const QString large
        = QStringLiteral("<p>") + QString(int(kSizeLimit), QLatin1Char('x')) + QStringLiteral("</p>");
    int count = -1;
    QString text;
    QList<SmtpRecipientOutcome> outcomes;
    QVERIFY(client().sendMessages(cfg,
        {{QStringLiteral("a@x.test"), large}, {QStringLiteral("b@x.test"), QStringLiteral("<p>Due</p>")}},
        QStringLiteral("Fees"), &count, &text, &outcomes));
    QCOMPARE(count, 1);
    QCOMPARE(outcomes.size(), 2);
    QVERIFY(!outcomes.at(0).delivered);
    QVERIFY(!outcomes.at(0).attempted);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Message of \\d+ bytes is larger than the 20000 bytes the SMTP "
                                          "server accepts; it was not sent\\.$"))
            .match(outcomes.at(0).reply)
            .hasMatch(),
        qPrintable(outcomes.at(0).reply));
    QVERIFY(outcomes.at(1).delivered);

    // Only the small message went out, its size announced with MAIL FROM.
    const QList<QJsonObject> events = m_peer->takeEvents();
    const QList<QJsonObject> mail = eventsOf(events, "MAIL");
    QCOMPARE(mail.size(), 1);
    const QList<QJsonObject> data = eventsOf(events, "DATA");
    QCOMPARE(data.size(), 1);
    const qint64 sent
        = QByteArray::fromBase64(data.first().value(QLatin1String("content")).toString().toLatin1()).size();
    QCOMPARE(mail.first().value(QLatin1String("options")).toArray().toVariantList(),
        QVariantList{QStringLiteral("SIZE=%1").arg(sent)});
}

void TestSmtpClient::unsafeHeaderValuesRefusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("line break in the sender") << "senderEmail"
                                              << "a@x.test\r\nBcc: all@x.test";
    QTest::newRow("angle bracket in the sender") << "senderEmail"
                                                 << "a@x.test> SIZE=1";
    QTest::newRow("line break in the display name") << "senderName"
                                                    << "School\nBcc: all@x.test";
    QTest::newRow("angle bracket in the display name") << "senderName"
                                                       << "School <admin@x.test>";
    QTest::newRow("line break in the reply-to") << "replyToEmail"
                                                << "b@x.test\rX: y";
    QTest::newRow("line break in the subject") << "subject"
                                               << "Fees\r\nBcc: all@x.test";
}

void TestSmtpClient::unsafeHeaderValuesRefusedBeforeConnecting()
{
    QFETCH(QString, field);
    QFETCH(QString, value);

    GatewayConfig cfg = config(Listener::ImplicitTls, true);
    QString subject = QStringLiteral("Fees");
    if (field == QLatin1String("senderEmail"))
        cfg.senderEmail = value;
    else if (field == QLatin1String("senderName"))
        cfg.senderName = value;
    else if (field == QLatin1String("replyToEmail"))
        cfg.replyToEmail = value;
    else
        subject = value;
    int count = -1;
    QString text;
    QVERIFY(
        !client().sendViaSmtp(cfg, {QStringLiteral("p@x.test")}, subject, QString(), false, &count, &text));
    QVERIFY(!text.isEmpty());
    QCOMPARE(count, -1);
    QVERIFY(m_peer->takeEvents().isEmpty());
}

void TestSmtpClient::readSmtpReply_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<int>("expectedClass");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    QTest::newRow("multi-line reply is one reply")
        << QByteArray("250-peer.test\r\n250-SIZE 1000\r\n250 HELP\r\n") << false << 2 << true << "250 HELP";
    QTest::newRow("354 fails a class-2 step")
        << QByteArray("354 go ahead\r\n") << false << 2 << false << "354 go ahead";
    QTest::newRow("334 fails a class-2 step")
        << QByteArray("334 more\r\n") << false << 2 << false << "334 more";
    QTest::newRow("354 passes a class-3 step")
        << QByteArray("354 go ahead\r\n") << false << 3 << true << "354 go ahead";
    QTest::newRow("250 fails a class-3 step") << QByteArray("250 OK\r\n") << false << 3 << false << "250 OK";
    QTest::newRow("421 fails") << QByteArray("421 busy\r\n") << false << 2 << false << "421 busy";
    QTest::newRow("short lines are skipped")
        << QByteArray("\r\nok\r\n220 ready\r\n") << false << 2 << true << "220 ready";
    QTest::newRow("code that is not a number")
        << QByteArray("abc nope\r\n") << false << 2 << false << "abc nope";
    QTest::newRow("silence times out")
        << QByteArray() << false << 2 << false << "SMTP read timeout waiting for 2xx response.";
    QTest::newRow("close in the middle of a reply")
        << QByteArray("250-first\r\n250 unfinish") << true << 2 << false
        << "SMTP connection closed while waiting for 2xx response.";
}

void TestSmtpClient::readSmtpReply()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, closeAfter);
    QFETCH(int, expectedClass);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    if (!sent.isEmpty()) {
        peer->write(sent);
        QVERIFY(peer->waitForBytesWritten(5000));
    }
    if (closeAfter)
        peer->disconnectFromHost();

    QString reply;
    QCOMPARE(orvanta::readSmtpReply(client, expectedClass, &reply, 200), ok);
    QCOMPARE(reply, text);
}

void TestSmtpClient::hostileServerIsCutOff_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("failure");
    // A greeting that never ends is no greeting, and none was refused.
    const QString tooLong = QStringLiteral("No SMTP greeting from 127.0.0.1:%1: SMTP server sent a reply of "
                                           "more than 100 lines or 65536 bytes; the session was ended.");
    QTest::newRow("endless continuation lines") << int(HostileSmtpPeer::Flood) << tooLong;
    QTest::newRow("one line without end") << int(HostileSmtpPeer::EndlessLine) << tooLong;
    QTest::newRow("continuation lines just in time for each wait")
        << int(HostileSmtpPeer::Dribble)
        << QStringLiteral("No SMTP greeting from 127.0.0.1:%1: the server did not finish its greeting within "
                          "1.5 seconds.");
}

// A server that answers the greeting with continuation lines and never ends
// it: the session ends at its overall deadline or at the cap on one reply,
// whichever comes first, and each recipient is reported as not sent.
void TestSmtpClient::hostileServerIsCutOff()
{
    QFETCH(int, mode);
    QFETCH(QString, failure);
    HostileSmtpPeer peer{HostileSmtpPeer::Mode(mode)};
    SmtpTimeouts timeouts;
    timeouts.replyMs = 1000;
    timeouts.greetingMs = 1500;
    timeouts.sessionMs = 1500;
    // No port of this test speaks TLS from the first byte.
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg = config(Listener::Plain, false);
    cfg.smtpPort = peer.port();

    QElapsedTimer clock;
    clock.start();
    int count = -1;
    QString text;
    QList<SmtpRecipientOutcome> outcomes;
    QVERIFY(!smtp.sendViaSmtp(cfg, {QStringLiteral("a@x.test"), QStringLiteral("b@x.test")},
        QStringLiteral("Fees"), QStringLiteral("<p>Due</p>"), false, &count, &text, &outcomes));
    failure = failure.arg(peer.port());
    // The deadline, with room for a machine busy with other work; without it
    // the dribbling server would hold the session for as long as it liked.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(text, failure);
    QCOMPARE(count, -1);
    QCOMPARE(outcomes.size(), 2);
    for (const SmtpRecipientOutcome &outcome : std::as_const(outcomes)) {
        QVERIFY(!outcome.delivered);
        QVERIFY(!outcome.attempted);
        QCOMPARE(outcome.reply, failure);
    }
    if (mode != HostileSmtpPeer::Dribble)
        QVERIFY2(peer.bytesSent() > kSmtpMaxReplyBytes / 16, "the server did send a flood");
}

void TestSmtpClient::progressStopsTheSessionBetweenMessages()
{
    const QList<OutgoingMessage> messages{{QStringLiteral("a@x.test"), QStringLiteral("<p>A</p>")},
        {QStringLiteral("b@x.test"), QStringLiteral("<p>B</p>")},
        {QStringLiteral("c@x.test"), QStringLiteral("<p>C</p>")}};
    QList<QPair<int, int>> told;
    int count = -1;
    QList<SmtpRecipientOutcome> outcomes;
    GatewayConfig cfg = config(Listener::ImplicitTls, true);
    cfg.senderEmail = QStringLiteral("s@x.test");
    QVERIFY(client().sendMessages(
        cfg, messages, QStringLiteral("Fees"), &count, nullptr, &outcomes, [&told](int done, int total) {
            told.append({done, total});
            return done < 1;
        }));
    QCOMPARE(told, (QList<QPair<int, int>>{{0, 3}, {1, 3}}));
    QCOMPARE(count, 1);
    QCOMPARE(outcomes.size(), 3);
    QVERIFY(outcomes.at(0).delivered);
    for (int i = 1; i < 3; ++i) {
        QVERIFY(!outcomes.at(i).delivered && !outcomes.at(i).attempted);
        QCOMPARE(outcomes.at(i).reply, QStringLiteral("Sending was stopped before this message."));
    }
    QStringList arrived = commands(m_peer->takeEvents());
    arrived.removeAll(QStringLiteral("EHLO"));
    arrived.removeAll(QStringLiteral("AUTH"));
    QCOMPARE(arrived, (QStringList{"MAIL:s@x.test", "RCPT:a@x.test", "DATA", "QUIT"}));
}

void TestSmtpClient::nonAsciiAddressWithoutSmtpUtf8IsNotSentRaw_data()
{
    QTest::addColumn<bool>("offersUtf8");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("rcptTo");    // as the server saw it; empty: never sent
    QTest::addColumn<bool>("withSmtpUtf8"); // MAIL FROM carried SMTPUTF8

    const QString wanjiru = QStringLiteral("mzazi.wanjir\u0169@home.test");
    QTest::newRow("local part beyond ASCII, server offers SMTPUTF8") << true << wanjiru << wanjiru << true;
    // A strict server answers "500 Error: strict ASCII mode" to the raw
    // address; it is refused here first, in plain words.
    QTest::newRow("local part beyond ASCII, strict server") << false << wanjiru << QString() << false;
    // A domain has an ASCII form of its own, which every server takes.
    QTest::newRow("domain beyond ASCII goes in its ASCII form")
        << false << QStringLiteral("mzazi@wanjir\u0169.test") << QStringLiteral("mzazi@xn--wanjir-1lb.test")
        << false;
    QTest::newRow("ASCII address needs nothing more")
        << true << QStringLiteral("mzazi@home.test") << QStringLiteral("mzazi@home.test") << false;
}

void TestSmtpClient::nonAsciiAddressWithoutSmtpUtf8IsNotSentRaw()
{
    QFETCH(bool, offersUtf8);
    QFETCH(QString, recipient);
    QFETCH(QString, rcptTo);
    QFETCH(bool, withSmtpUtf8);

    GatewayConfig cfg = config(Listener::Plain, false);
    cfg.smtpPort = offersUtf8 ? m_peer->ports().utf8Smtp : m_peer->ports().plainSmtp;
    cfg.senderEmail = QStringLiteral("s@x.test");
    int count = -1;
    QString text = QStringLiteral("untouched");
    QList<SmtpRecipientOutcome> outcomes;
    // An ASCII address beside it goes out either way.
    client().sendViaSmtp(cfg, {recipient, QStringLiteral("other@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, &count, &text, &outcomes);
    QCOMPARE(outcomes.size(), 2);
    QVERIFY(outcomes.at(1).delivered);
    QCOMPARE(outcomes.at(0).delivered, !rcptTo.isEmpty());
    QCOMPARE(count, rcptTo.isEmpty() ? 1 : 2);
    if (rcptTo.isEmpty()) {
        QVERIFY(!outcomes.at(0).attempted);
        QCOMPARE(outcomes.at(0).notSent, SmtpNotSent::Unsendable);
        QCOMPARE(outcomes.at(0).reply,
            QStringLiteral("The address %1 has letters beyond plain ASCII, and this mail server does not "
                           "accept such addresses (it offers no SMTPUTF8); the message was not sent.")
                .arg(recipient));
    }

    const QList<QJsonObject> events = m_peer->takeEvents();
    const QList<QJsonObject> rcpt = eventsOf(events, "RCPT");
    const QList<QJsonObject> mail = eventsOf(events, "MAIL");
    QCOMPARE(rcpt.size(), rcptTo.isEmpty() ? 1 : 2);
    if (rcptTo.isEmpty())
        return;
    QCOMPARE(rcpt.first().value(QLatin1String("arg")).toString(), rcptTo);
    QCOMPARE(mail.first().value(QLatin1String("options")).toArray().contains(QStringLiteral("SMTPUTF8")),
        withSmtpUtf8);
    QVERIFY(!mail.at(1).value(QLatin1String("options")).toArray().contains(QStringLiteral("SMTPUTF8")));
    // The To header names the address as it was sent.
    const QByteArray content = QByteArray::fromBase64(
        eventsOf(events, "DATA").first().value(QLatin1String("content")).toString().toLatin1());
    QVERIFY2(content.contains(QByteArray("\r\nTo: <" + rcptTo.toUtf8() + ">\r\n")), content.constData());
}

void TestSmtpClient::slowOrEncryptionOnlyServerIsNamedRight_data()
{
    QTest::addColumn<int>("greetingDelayMs");
    QTest::addColumn<bool>("startTlsOnly");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<int>("sessionMs");
    QTest::addColumn<int>("greetingMs");
    QTest::addColumn<QString>("message"); // "untouched": the message went out

    // The greeting is awaited past the usual wait for a reply (300 ms here),
    // as servers that check the caller first greet late.
    QTest::newRow("greeting later than a reply's wait")
        << 1200 << false << kSmtpUser << 20000 << 20000 << "untouched";
    // The greeting's wait is its own: the opening's deadline (here 0.6 s of
    // the 1.2 s the server takes) starts after it and never cuts it short.
    QTest::newRow("greeting later than the opening's deadline")
        << 1200 << false << kSmtpUser << 600 << 20000 << "untouched";
    // Its own deadline still ends it, and a time-out is no refusal.
    QTest::newRow("greeting later than its own wait")
        << 5000 << false << kSmtpUser << 20000 << 600
        << "No SMTP greeting from 127.0.0.1:%1: the server did not finish its greeting within 0.6 seconds.";
    QTest::newRow("login offered only after STARTTLS, TLS turned off")
        << 0 << true << kSmtpUser << 20000 << 20000
        << "This server requires STARTTLS; turn on TLS in the e-mail settings.";
    QTest::newRow("mail refused with 530 before STARTTLS, no login")
        << 0 << true << QString() << 20000 << 20000
        << "This server requires STARTTLS; turn on TLS in the e-mail settings.";
}

void TestSmtpClient::slowOrEncryptionOnlyServerIsNamedRight()
{
    QFETCH(int, greetingDelayMs);
    QFETCH(bool, startTlsOnly);
    QFETCH(QString, userName);
    QFETCH(int, sessionMs);
    QFETCH(int, greetingMs);
    QFETCH(QString, message);
    test::SlowSmtpPeer peer({greetingDelayMs, 0, startTlsOnly});
    SmtpTimeouts timeouts;
    timeouts.replyMs = 300;
    timeouts.sessionMs = sessionMs;
    timeouts.greetingMs = greetingMs;
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg = config(Listener::Plain, false);
    cfg.smtpPort = peer.port();
    cfg.smtpUsername = userName;
    QString text = QStringLiteral("untouched");
    QList<SmtpRecipientOutcome> outcomes;
    const bool sent = smtp.sendViaSmtp(cfg, {QStringLiteral("a@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, nullptr, &text, &outcomes);
    QCOMPARE(text, message.contains(QLatin1String("%1")) ? message.arg(peer.port()) : message);
    QCOMPARE(sent, message == QLatin1String("untouched"));
    QCOMPARE(peer.accepted(), sent ? QStringList{"a@x.test"} : QStringList());
}

void TestSmtpClient::loginIsVerifiedOnlyOn235_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArray>("loginReply"); // the server's reply to the login's last step
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("PLAIN, 235") << QByteArray("PLAIN") << QByteArray("235 2.7.0 Accepted") << true;
    QTest::newRow("PLAIN, bare 235") << QByteArray("PLAIN") << QByteArray("235") << true;
    QTest::newRow("PLAIN, 334 asking for more") << QByteArray("PLAIN") << QByteArray("334 ") << false;
    QTest::newRow("PLAIN, 250 what") << QByteArray("PLAIN") << QByteArray("250 what") << false;
    QTest::newRow("PLAIN, 354") << QByteArray("PLAIN") << QByteArray("354 go on") << false;
    QTest::newRow("PLAIN, 535 refused")
        << QByteArray("PLAIN") << QByteArray("535 5.7.8 Bad credentials") << false;
    QTest::newRow("LOGIN, 235") << QByteArray("LOGIN") << QByteArray("235 2.7.0 Accepted") << true;
    QTest::newRow("LOGIN, 334 to the password")
        << QByteArray("LOGIN") << QByteArray("334 UGFzc3dvcmQ6") << false;
    QTest::newRow("LOGIN, 250 to the password") << QByteArray("LOGIN") << QByteArray("250 OK") << false;
    QTest::newRow("LOGIN, 535 refused")
        << QByteArray("LOGIN") << QByteArray("535 5.7.8 Bad credentials") << false;
}

// A login is done only when the server says 235. A server that answers the complete login with
// 334 or another 2xx or 3xx has not taken it: the connection test does not call it verified, and
// a send stops before MAIL FROM, which the server would read as the login's answer.
void TestSmtpClient::loginIsVerifiedOnlyOn235()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArray, loginReply);
    QFETCH(bool, loggedIn);
    test::SlowSmtpPeer::Script script;
    script.authMechanism = mechanism;
    script.loginReply = loginReply;
    test::SlowSmtpPeer peer(script);
    SmtpTimeouts timeouts;
    timeouts.replyMs = 2000;
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg = config(Listener::Plain, false);
    cfg.smtpPort = peer.port();

    QString text;
    QCOMPARE(smtp.sendViaSmtp(cfg, {}, QString(), QString(), true, nullptr, &text), loggedIn);
    if (loggedIn) {
        QCOMPARE(text,
            QStringLiteral("Plain SMTP authentication verified against 127.0.0.1:%1.").arg(peer.port()));
    } else {
        QVERIFY2(!text.contains(QLatin1String("verified")), qPrintable(text));
        // The server's own words are told.
        QVERIFY2(text.contains(QString::fromLatin1(loginReply).trimmed()), qPrintable(text));
    }

    QList<SmtpRecipientOutcome> outcomes;
    const bool sent = smtp.sendViaSmtp(cfg, {QStringLiteral("a@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, nullptr, &text, &outcomes);
    QCOMPARE(sent, loggedIn);
    QCOMPARE(peer.accepted(), loggedIn ? QStringList{"a@x.test"} : QStringList());
    bool mailFrom = false;
    for (const QByteArray &line : peer.lines())
        mailFrom = mailFrom || line.toUpper().startsWith("MAIL FROM");
    QCOMPARE(mailFrom, loggedIn);
    // The login's last step is the last word to a server still asking for more: the exchange
    // is cancelled, never answered with a command.
    if (loginReply.startsWith("334")) {
        const QList<QByteArray> lines = peer.lines();
        const qsizetype cancel = lines.indexOf("*");
        QVERIFY(cancel > 0);
        QVERIFY(lines.at(cancel - 1).toUpper().startsWith(mechanism == "PLAIN" ? "AUTH PLAIN" : ""));
    }
}

void TestSmtpClient::loginRepliesOffTheForm_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArray>("userNameReply"); // AUTH LOGIN's reply to the user name
    QTest::addColumn<QByteArray>("loginReply");    // to the login's last step; empty: the link ends
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("fault"); // the client's fault that once logged in all the same
    const QByteArray password = "334 UGFzc3dvcmQ6";
    QTest::newRow("PLAIN, 235 continued by 535")
        << QByteArray("PLAIN") << password << QByteArray("235-2.7.0 ok\r\n535 5.7.8 Bad credentials") << false
        << QString();
    QTest::newRow("PLAIN, 535 continued by 235")
        << QByteArray("PLAIN") << password << QByteArray("535-5.7.8 Bad credentials\r\n235 2.7.0 ok") << false
        << QStringLiteral("readSmtpReply judges a reply by its last line's code alone");
    QTest::newRow("PLAIN, 235 inside a reply of 250")
        << QByteArray("PLAIN") << password << QByteArray("250-235 2.7.0 ok\r\n250 done") << false
        << QString();
    QTest::newRow("PLAIN, a four-figure code")
        << QByteArray("PLAIN") << password << QByteArray("2350 ok") << false
        << QStringLiteral("readSmtpReply reads the first three figures of any line as its code");
    QTest::newRow("PLAIN, 235 continued by 235")
        << QByteArray("PLAIN") << password << QByteArray("235-2.7.0 one\r\n235 2.7.0 two") << true
        << QString();
    QTest::newRow("PLAIN, the link ends")
        << QByteArray("PLAIN") << password << QByteArray() << false << QString();
    QTest::newRow("LOGIN, 235 to the user name") << QByteArray("LOGIN") << QByteArray("235 2.7.0 ok")
                                                 << QByteArray("235 2.7.0 ok") << false << QString();
    QTest::newRow("LOGIN, 250 to the user name")
        << QByteArray("LOGIN") << QByteArray("250 ok") << QByteArray("235 2.7.0 ok") << false << QString();
    QTest::newRow("LOGIN, the link ends at the password")
        << QByteArray("LOGIN") << password << QByteArray() << false << QString();
}

// Replies to a login off RFC 4954's form: a multiline reply whose lines disagree, a code of four
// figures, a 2xx to the user name, a server that ends the link. None of them logs in, and no
// MAIL FROM follows.
void TestSmtpClient::loginRepliesOffTheForm()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArray, userNameReply);
    QFETCH(QByteArray, loginReply);
    QFETCH(bool, loggedIn);
    QFETCH(QString, fault);
    Q_UNUSED(fault);
    test::SlowSmtpPeer::Script script;
    script.authMechanism = mechanism;
    script.userNameReply = userNameReply;
    script.loginReply = loginReply;
    script.closeAtLogin = loginReply.isEmpty();
    test::SlowSmtpPeer peer(script);
    SmtpTimeouts timeouts;
    timeouts.replyMs = 2000;
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg = config(Listener::Plain, false);
    cfg.smtpPort = peer.port();

    QString text;
    const bool verified = smtp.sendViaSmtp(cfg, {}, QString(), QString(), true, nullptr, &text);
    QVERIFY2(verified == loggedIn, qPrintable(text));
    if (!loggedIn && !verified)
        QVERIFY2(!text.contains(QLatin1String("verified")), qPrintable(text));
    QList<SmtpRecipientOutcome> outcomes;
    const bool sent = smtp.sendViaSmtp(cfg, {QStringLiteral("a@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, nullptr, &text, &outcomes);
    bool mailFrom = false;
    for (const QByteArray &line : peer.lines())
        mailFrom = mailFrom || line.toUpper().startsWith("MAIL FROM");
    QVERIFY2(sent == loggedIn && mailFrom == loggedIn, qPrintable(text));
}

void TestSmtpClient::everyStepAdvancesOnlyOnItsDocumentedCode_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("advances");
    // Each step with its documented code, and one reply of every other kind: a 1xx, another 2xx,
    // a 3xx, a 4xx and a 5xx.
    struct Step
    {
        const char *name;
        QList<QByteArray> documented;
        const char *otherPositive; // a 2xx or 3xx of the step's class that it does not document
        const char *wrongClass;    // a 2xx or 3xx of the other class
    };
    const Step steps[] = {
        {"greeting", {"220 peer.test ESMTP"}, "250 hello", "354 go on"},
        {"EHLO", {"250-peer.test\r\n250 AUTH PLAIN"}, "220 hello", "354 go on"},
        {"STARTTLS", {"220 2.0.0 Ready to start TLS"}, "250 fine", "334 more"},
        {"AUTH", {"235 2.7.0 Accepted"}, "250 what", "354 go on"},
        {"MAIL", {"250 2.1.0 Ok"}, "251 sure", "334 more"},
        {"RCPT", {"250 2.1.5 Ok", "251 2.1.5 Will forward"}, "252 cannot verify", "354 go on"},
        {"DATA", {"354 End data with <CR><LF>.<CR><LF>"}, "334 more", "250 Ok"},
        {".", {"250 2.0.0 Queued"}, "252 maybe", "354 go on"},
    };
    for (const Step &step : steps) {
        const QByteArray name(step.name);
        for (const QByteArray &documented : step.documented)
            QTest::addRow("%s, %s", step.name, documented.left(3).constData()) << name << documented << true;
        QTest::addRow("%s, 1xx", step.name) << name << QByteArray("150 wait") << false;
        QTest::addRow("%s, undocumented %s", step.name, step.otherPositive)
            << name << QByteArray(step.otherPositive) << false;
        QTest::addRow("%s, out of sequence %s", step.name, step.wrongClass)
            << name << QByteArray(step.wrongClass) << false;
        QTest::addRow("%s, 451", step.name) << name << QByteArray("451 4.3.0 later") << false;
        QTest::addRow("%s, 554", step.name) << name << QByteArray("554 5.7.1 no") << false;
    }
}

// Only a step's documented code advances the session (RFC 5321 4.1.1.4): a 3xx or another 2xx
// where one was due is the server out of sequence, told with its words and never taken for
// "delivered"; the link is then left without another word (a 354 to the final "." would read
// anything more as the message). A 4xx or 5xx is a refusal, as it always was.
void TestSmtpClient::everyStepAdvancesOnlyOnItsDocumentedCode()
{
    QFETCH(QByteArray, step);
    QFETCH(QByteArray, reply);
    QFETCH(bool, advances);
    test::SlowSmtpPeer::Script script;
    script.replies.insert(step, reply);
    test::SlowSmtpPeer peer(script);
    SmtpTimeouts timeouts;
    timeouts.replyMs = 2000;
    timeouts.greetingMs = 2000;
    timeouts.startTlsHandshakeMs = 2000;
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg = config(Listener::Plain, step == "STARTTLS");
    cfg.smtpPort = peer.port();

    QString text;
    QList<SmtpRecipientOutcome> outcomes;
    const bool sent = smtp.sendViaSmtp(cfg, {QStringLiteral("a@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, nullptr, &text, &outcomes);
    const QList<QByteArray> lines = peer.lines();
    const auto sentLine = [&lines](const char *start) {
        return std::any_of(lines.cbegin(), lines.cend(),
            [start](const QByteArray &line) { return line.toUpper().startsWith(start); });
    };
    bool wentOn = false;
    if (step == "greeting")
        wentOn = sentLine("EHLO");
    else if (step == "EHLO")
        wentOn = sentLine("AUTH") || sentLine("STARTTLS");
    else if (step == "STARTTLS")
        wentOn = text.contains(QLatin1String("STARTTLS encryption failed"));
    else if (step == "AUTH")
        wentOn = sentLine("MAIL");
    else if (step == "MAIL")
        wentOn = sentLine("RCPT");
    else if (step == "RCPT")
        wentOn = sentLine("DATA");
    else if (step == "DATA")
        wentOn = peer.dataEnds() > 0 || lines.contains(".");
    else
        wentOn = sent;
    QVERIFY2(wentOn == advances, qPrintable(text));
    QCOMPARE(sent, advances && step != "STARTTLS");
    if (advances)
        return;
    const QString words = outcomes.isEmpty() ? text : outcomes.constFirst().reply;
    QVERIFY2(words.contains(QString::fromLatin1(reply)), qPrintable(words));
    const int code = reply.left(3).toInt();
    if (code >= 400)
        return;
    // Out of sequence: not a word more on that link, QUIT and RSET included.
    const QByteArray verb = step == "." ? QByteArray("DATA") : step;
    if (step == "greeting")
        QCOMPARE(lines, QList<QByteArray>());
    else
        QVERIFY2(!lines.isEmpty() && lines.constLast().toUpper().startsWith(verb),
            qPrintable(QString::fromLatin1(lines.isEmpty() ? QByteArray() : lines.constLast())));
    if (step == ".") {
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.constFirst().notSent, SmtpNotSent::MayHaveBeenDelivered);
    } else if (step == "MAIL" || step == "RCPT" || step == "DATA") {
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.constFirst().notSent, SmtpNotSent::OutOfSequence);
    }
}

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
