/*
 * Runs a helper server as a child process and talks to it over its standard streams. The
 * constructor makes short-lived certificates with openssl, starts the script and waits for a first
 * JSON line that carries the ports; a failure on the way leaves m_running false and the reason in
 * m_error. From then on the child writes one JSON object per line, which readLines() collects in
 * m_events and takeEvents() hands over. The destructor ends the child.
 */
#include "support/MailPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace orvanta::test {

namespace {
// Debian's own interpreter, which sees python3-aiosmtpd even where another
// python3 comes first on the search path.
constexpr char kPython[] = "/usr/bin/python3";
// Used twice in a row: once for the process to start and afresh for its ready line, so the two
// waits together can take 40 seconds.
constexpr int kStartMs = 20000;
} // namespace

MailPeer::MailPeer(const QString &folder, const QString &userName, const QString &password,
    double stallSeconds, qint64 sizeLimit, int messagesPerSession)
{
    if (!makeCertificates(folder))
        return;
    const QString script = QStringLiteral(ORVANTA_MAIL_PEER_SCRIPT);
    // Keeps stderr out of the stream that is parsed as JSON, and leaves it to be quoted when the
    // start fails.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QLatin1String(kPython),
        {script, QDir(folder).filePath(QStringLiteral("server.pem")),
            QDir(folder).filePath(QStringLiteral("server.key")), userName, password,
            QString::number(stallSeconds), QString::number(sizeLimit), QString::number(messagesPerSession)});
    if (!m_process.waitForStarted(kStartMs)) {
        m_error
            = QStringLiteral("could not start %1: %2").arg(QLatin1String(kPython), m_process.errorString());
        return;
    }
    const QDeadlineTimer deadline(kStartMs);
    // Output is read before the process state is tested, so a ready line counts even if the child
    // has already ended.
    while (!deadline.hasExpired()) {
        readLines();
        // Only the first event is tested, so the ports must be announced before anything else is
        // reported. Taking it off the list keeps it out of takeEvents().
        if (!m_events.isEmpty() && m_events.first().contains(QLatin1String("ready"))) {
            const QJsonObject ready = m_events.takeFirst().value(QLatin1String("ready")).toObject();
            // A port missing from the object becomes 0, as toInt() gives 0 for an absent value.
            m_ports.plainSmtp = quint16(ready.value(QLatin1String("plain")).toInt());
            m_ports.startTlsSmtp = quint16(ready.value(QLatin1String("starttls")).toInt());
            m_ports.implicitTlsSmtp = quint16(ready.value(QLatin1String("implicit")).toInt());
            m_ports.utf8Smtp = quint16(ready.value(QLatin1String("utf8")).toInt());
            m_ports.limitedSmtp = quint16(ready.value(QLatin1String("limited")).toInt());
            m_ports.quietSmtp = quint16(ready.value(QLatin1String("quiet")).toInt());
            m_ports.http = quint16(ready.value(QLatin1String("http")).toInt());
            m_ports.https = quint16(ready.value(QLatin1String("https")).toInt());
            m_running = true;
            return;
        }
        if (m_process.state() != QProcess::Running)
            break;
        // The time left can reach 0 after the loop's test; the wait is then 1 ms.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("the peer did not start: %1")
                  .arg(QString::fromUtf8(m_process.readAllStandardError().right(2000)));
}

MailPeer::~MailPeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input ends the peer; the kill is for one that hangs.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool MailPeer::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot be started, one still running after 30 seconds, a crash and a non-zero
    // exit code all count as failure.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3 %4")
                      .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                          QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

bool MailPeer::makeCertificates(const QString &folder)
{
    const QDir dir(folder);
    auto file = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    QFile extensions(file("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(extensions.fileName());
        return false;
    }
    // The extensions are given at signing through -extfile, since the request is made without
    // them. The names cover clients that connect by address or as localhost.
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                     "basicConstraints=critical,CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();
    const QString openssl = QStringLiteral("openssl");
    // With -nodes the keys are stored unencrypted, so openssl asks for no passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (!run(openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList{QStringLiteral("-keyout"), file("ca.key"), QStringLiteral("-out"),
                    file("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Orvanta Test CA"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
        return false;
    if (!run(openssl,
            QStringList{QStringLiteral("req")} + ecKey
                + QStringList{QStringLiteral("-keyout"), file("server.key"), QStringLiteral("-out"),
                    file("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}))
        return false;
    if (!run(openssl,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), file("server.csr"),
                QStringLiteral("-CA"), file("ca.pem"), QStringLiteral("-CAkey"), file("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), file("server.ext"), QStringLiteral("-out"), file("server.pem")}))
        return false;
    m_ca = QSslCertificate::fromPath(file("ca.pem"));
    if (m_ca.isEmpty()) {
        m_error = QStringLiteral("the test CA certificate does not load");
        return false;
    }
    return true;
}

void MailPeer::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    // A read may end mid-line: after {"a":1}, a newline and {"b", one event is added and {"b"
    // stays in m_partial for the next call. Lines that are not JSON objects are dropped.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events << document.object();
    }
}

QList<QJsonObject> MailPeer::takeEvents(int quietMs)
{
    // Output that arrives restarts the quiet period, so a steady stream keeps this call waiting.
    do {
        readLines();
    } while (m_process.waitForReadyRead(quietMs));
    readLines();
    return std::exchange(m_events, {});
}

} // namespace orvanta::test
