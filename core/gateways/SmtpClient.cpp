#include "core/gateways/SmtpClient.h"

#include "core/gateways/GatewayHttp.h"
#include "core/gateways/SecretRedaction.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QUrl>

#include <memory>

#include <algorithm>

namespace orvanta {

namespace {

// The name this program gives itself in EHLO, and the domain of its message ids.
constexpr char kClientHostName[] = "orvanta.local";
constexpr char kMessageIdDomain[] = "mailer.orvanta.local";

constexpr char kLinkEndedProperty[] = "orvantaSmtpLinkEnded";
constexpr char kLinkWatchedProperty[] = "orvantaSmtpLinkWatched";

// Remembers on the socket that the server ended the link. A TLS socket
// reports the close alert only as an error, and the next wait that runs out
// replaces that error with its own, so the error alone cannot be asked
// later.
void watchForLinkEnd(QTcpSocket &socket)
{
    if (socket.property(kLinkWatchedProperty).toBool())
        return;
    socket.setProperty(kLinkWatchedProperty, true);
    QObject::connect(
        &socket, &QAbstractSocket::errorOccurred, &socket, [&socket](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                socket.setProperty(kLinkEndedProperty, true);
        });
}

// Whether the server ended the link: a TCP close, or the close alert of a
// TLS session, after which nothing more comes even while TCP stays open
// (asyncio servers end their sessions so and wait for the client's close).
bool linkEnded(const QTcpSocket &socket)
{
    return socket.state() != QAbstractSocket::ConnectedState
        || socket.error() == QAbstractSocket::RemoteHostClosedError
        || socket.property(kLinkEndedProperty).toBool();
}

// The longest a wait for data, or for written data to leave, goes without
// looking whether the link ended: a TLS socket takes the close alert in
// without ending its wait.
constexpr int kLinkCheckMs = 50;

// Whether the thread the conversation runs on was asked to end (the
// program quitting): its waits end as a silent server's would, so the
// program's end is never held for a server's minutes.
bool cutShort()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// Waits up to `waitMs` for more data; false when none came in time, the
// link ended or the wait was cut short.
bool waitForData(QTcpSocket &socket, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (!linkEnded(socket) && !cutShort()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        if (socket.waitForReadyRead(int(std::min<qint64>(left, kLinkCheckMs))))
            return true;
    }
    return false;
}

// What was written and has not yet been handed to the system, TLS records
// included.
qint64 unsentBytes(const QTcpSocket &socket)
{
    const auto *ssl = qobject_cast<const QSslSocket *>(&socket);
    return socket.bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
}

// Waits until everything written has left the socket, TLS records included.
// A server that ended its TLS session and reads no more would otherwise hold
// the wait to its end.
bool flushSocket(QTcpSocket &socket, int waitMs)
{
    const auto pending = [&] { return unsentBytes(socket); };
    const QDeadlineTimer deadline(waitMs);
    while (pending() > 0) {
        if (linkEnded(socket) || deadline.hasExpired() || cutShort())
            return false;
        if (!socket.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), kLinkCheckMs)))
            && socket.error() != QAbstractSocket::SocketTimeoutError)
            return false;
    }
    return !linkEnded(socket);
}

// A value that goes into a header or an SMTP command line as it stands. A
// line break would start a header or command of the sender's choosing, and
// an angle bracket would end the address early.
bool isSafeHeaderValue(const QString &value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<')
            || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

// RFC 2047 words of at most 75 characters, folded onto lines of their own:
// one word for a long subject would make a header line longer than the
// 998 characters a server takes. Each word holds whole characters (45 UTF-8
// bytes make 60 base64 characters, plus the 12 of the frame).
QByteArray encodedWord(const QString &text)
{
    constexpr qsizetype kBytesPerWord = 45;
    QList<QByteArray> words;
    QByteArray pending;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length - 1;
        if (pending.size() + bytes.size() > kBytesPerWord) {
            words << pending;
            pending.clear();
        }
        pending += bytes;
    }
    if (!pending.isEmpty() || words.isEmpty())
        words << pending;
    QByteArray folded;
    for (const QByteArray &word : std::as_const(words)) {
        if (!folded.isEmpty())
            folded += "\r\n ";
        folded += "=?UTF-8?B?" + word.toBase64() + "?=";
    }
    return folded;
}

// The display name of the From header: a quoted string when it is plain
// ASCII, with its double quotes and backslashes escaped, an RFC 2047 word
// otherwise (a quoted string cannot carry other characters).
QByteArray fromDisplayName(const QString &name)
{
    QByteArray quoted;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return encodedWord(name);
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return '"' + quoted + '"';
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// An address as it goes on the wire: a domain in letters beyond ASCII in
// its ASCII form, so that only a local part in such letters needs SMTPUTF8.
QString wireAddress(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0 || isAscii(address.mid(at + 1)))
        return address;
    const QByteArray ace = QUrl::toAce(address.mid(at + 1));
    return ace.isEmpty() ? address : address.left(at + 1) + QString::fromLatin1(ace);
}

QByteArray rfc2822DateUtc()
{
    return QLocale::c().toString(Clock::nowUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1()
        + " +0000";
}

QByteArray messageId()
{
    return '<' + QByteArray::number(Clock::nowUtc().toMSecsSinceEpoch()) + '.'
        + SecurityUtils::randomHex(4).toLatin1() + '@' + kMessageIdDomain + '>';
}

QByteArray buildSmtpMessage(const QString &displayName, const QString &sender, const QString &recipient,
    const QString &replyTo, const QString &subject, const QString &htmlBody)
{
    QByteArray message = "From: " + fromDisplayName(displayName) + " <" + sender.toUtf8() + ">\r\n" + "To: <"
        + recipient.toUtf8() + ">\r\n";
    if (!replyTo.isEmpty())
        message += "Reply-To: <" + replyTo.toUtf8() + ">\r\n";
    message += "Subject: " + encodedWord(subject) + "\r\n" + "Message-ID: " + messageId() + "\r\n"
        + "Date: " + rfc2822DateUtc() + "\r\n" + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/html; charset=UTF-8\r\n" + "Content-Transfer-Encoding: base64\r\n\r\n";
    // Base64 lines never begin with a point, so nothing needs dot-stuffing.
    const QByteArray body = htmlBody.toUtf8().toBase64();
    for (qsizetype at = 0; at < body.size(); at += 76)
        message += body.mid(at, 76) + "\r\n";
    message += ".\r\n";
    return message;
}

// One conversation's commands and replies, remembering the last reply and
// whether the link can still be trusted.
class Conversation
{
public:
    Conversation(QSslSocket &socket, const SmtpTimeouts &timeouts, const QDeadlineTimer &deadline,
        const QString &expiredText = {})
        : m_socket(socket)
        , m_timeouts(timeouts)
        , m_deadline(deadline)
        , m_expiredText(expiredText)
    { }

    // `waitMs` replaces the usual wait for each piece of the reply (the
    // greeting's is longer).
    bool reply(int expectedClass, SmtpReplyDetails *details = nullptr, int waitMs = -1)
    {
        SmtpReplyDetails local;
        SmtpReplyDetails &seen = details ? *details : local;
        const bool ok = readSmtpReply(m_socket, expectedClass, &m_lastReply,
            waitMs < 0 ? m_timeouts.replyMs : waitMs, &seen, m_deadline);
        m_lastCode = seen.code;
        // After a reply that was cut off, the next bytes on the link belong
        // to it, not to the next command.
        if (seen.timedOut || seen.closed || seen.tooLong) {
            m_lost = true;
            m_timedOut = seen.timedOut;
            m_closed = seen.closed;
            if (seen.deadlinePassed && !m_expiredText.isEmpty())
                m_lastReply = m_expiredText;
        }
        return ok;
    }

    // A new deadline for what follows, and what to say when it runs out
    // (empty: the reply reader's own words).
    void setDeadline(const QDeadlineTimer &deadline, const QString &expiredText = {})
    {
        m_deadline = deadline;
        m_expiredText = expiredText;
    }

    // A failed write leaves the reply text of the step before, and the link
    // counts as lost: the server did not take the line in time.
    bool step(const QByteArray &command, int expectedClass, SmtpReplyDetails *details = nullptr)
    {
        m_lastCode = 0;
        if (!writeSmtpCommand(m_socket, command, waitMs(m_timeouts.commandWriteMs))) {
            m_lost = true;
            if (linkEnded(m_socket)) {
                m_closed = true;
                m_lastReply
                    = QStringLiteral("SMTP server closed the connection before the command went out.");
            } else if (m_deadline.hasExpired()) {
                m_timedOut = true;
                m_lastReply = m_expiredText.isEmpty() ? sessionExpiredText() : m_expiredText;
            }
            return false;
        }
        return reply(expectedClass, details);
    }

    // A step that advances only on one of its documented codes (RFC 5321 4.3.2: 250 to MAIL,
    // 250 or 251 to RCPT, 354 to DATA, ...). A positive reply of another code, or a 1xx, 2xx or
    // 3xx of the wrong class, is the server out of sequence: what it will read next is unknown
    // (a 354 to the final "." waits for more data, and any later line would land in a mailbox),
    // so nothing more is said on the link and the session ends (outOfSequence()).
    bool step(
        const QByteArray &command, std::initializer_list<int> documented, SmtpReplyDetails *details = nullptr)
    {
        const int expectedClass = documented.begin() == documented.end() ? 2 : *documented.begin() / 100;
        const bool ok = step(command, expectedClass, details);
        return judged(ok, documented);
    }

    // The reply to a message's data, as step(documented) judges a command's.
    bool sendMessage(const QByteArray &message, std::initializer_list<int> documented)
    {
        return judged(sendMessage(message), documented);
    }

    // The server's greeting: 220 only, as step(documented) judges a command's reply.
    bool greeting(SmtpReplyDetails *details, int waitMs) { return judged(reply(2, details, waitMs), {220}); }

    // The reply just read answered a step out of sequence (see step): the link is no longer
    // spoken on.
    bool outOfSequence() const { return m_outOfSequence; }

    // The last step of a login. Only 235 says the server took it (RFC 4954): a 334 asks for more
    // of the exchange, and any other 2xx or 3xx answers no login. Going on after either would
    // hand the next command to a server that reads it as the login's answer; so the exchange is
    // cancelled ("*") and the login fails with the server's own words.
    [[nodiscard]] bool login(const QByteArray &response)
    {
        const bool ok = step(response, 2);
        if (ok && m_lastCode == 235)
            return true;
        if (m_lost)
            return false;
        const QString said = m_lastReply;
        const int code = m_lastCode;
        if (code == 334)
            step("*", 5);
        else
            (void)judged(false, {235});
        m_lastReply = said;
        m_lastCode = code;
        return false;
    }

    bool sendMessage(const QByteArray &message)
    {
        // The message is out once its last byte reached the system. A link
        // that ends while bytes wait may drop them unsent, so the buffer being
        // empty afterwards tells nothing; only a write that emptied it does.
        // Under TLS that is a write of its records: the plain text counts as
        // written once it is encrypted, before any of it left.
        bool drained = false;
        const auto noteDrained = [&] {
            if (unsentBytes(m_socket) == 0)
                drained = true;
        };
        const QMetaObject::Connection written = m_socket.isEncrypted()
            ? QObject::connect(&m_socket, &QSslSocket::encryptedBytesWritten, &m_socket, noteDrained)
            : QObject::connect(&m_socket, &QIODevice::bytesWritten, &m_socket, noteDrained);
        m_socket.write(message);
        // Whether the write finished in time shows in the reply that follows.
        // A flush that ends with nothing left and the link up needs no signal.
        const bool flushed = flushSocket(m_socket, waitMs(m_timeouts.messageWriteMs));
        QObject::disconnect(written);
        m_wholeMessageOut = flushed || drained;
        return reply(2);
    }

    // A step's own wait, cut to what is left of the session.
    int waitMs(int stepMs) const { return int(std::clamp<qint64>(m_deadline.remainingTime(), 0, stepMs)); }

    QString sessionExpiredText() const
    {
        return QStringLiteral("SMTP session took longer than %1 seconds to open and was ended.")
            .arg(m_timeouts.sessionMs / 1000.0);
    }

    void quit()
    {
        if (m_lost || m_outOfSequence || m_deadline.hasExpired()) {
            m_socket.abort();
            return;
        }
        const QDeadlineTimer deadline(waitMs(m_timeouts.closeMs));
        writeSmtpCommand(m_socket, "QUIT", waitMs(m_timeouts.commandWriteMs));
        // The reply is not looked at; it only tells that the server is done.
        // Closing from this side then ends TLS properly too: some servers
        // wait for the client's close before they drop the connection.
        // A server that ended its TLS session quietly after its last answer
        // sends nothing more; its close alert ends the wait.
        while (!m_socket.canReadLine()
            && waitForData(m_socket, int(qMax<qint64>(0, deadline.remainingTime())))) { }
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState
            && !m_socket.waitForDisconnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            m_socket.abort();
    }

    const QString &lastReply() const { return m_lastReply; }
    // The code of the last whole reply; 0 when none came.
    int lastCode() const { return m_lastCode; }
    bool lost() const { return m_lost; }
    bool timedOut() const { return m_timedOut; }
    // The server ended the link (TCP close, TLS close alert).
    bool closed() const { return m_closed; }
    // Every byte of the last message, its final line included, left this
    // side: from then on the server may have taken it.
    bool wholeMessageOut() const { return m_wholeMessageOut; }

private:
    QSslSocket &m_socket;
    const SmtpTimeouts &m_timeouts;
    QDeadlineTimer m_deadline;
    QString m_lastReply;
    QString m_expiredText;
    int m_lastCode = 0;
    bool m_lost = false;
    bool m_timedOut = false;
    bool m_closed = false;
    bool m_wholeMessageOut = false;
    bool m_outOfSequence = false;

    bool judged(bool ok, std::initializer_list<int> documented)
    {
        if (ok && std::find(documented.begin(), documented.end(), m_lastCode) != documented.end())
            return true;
        // A refusal (4xx, 5xx) or no whole reply is told as it always was.
        if (m_lastCode >= 100 && m_lastCode <= 399) {
            m_outOfSequence = true;
            m_socket.abort();
        }
        return false;
    }
};

bool offersKeyword(const SmtpReplyDetails &ehlo, const char *keyword)
{
    for (const QString &line : ehlo.lines) {
        if (line.mid(4).trimmed().compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool offersStartTls(const SmtpReplyDetails &ehlo)
{
    return offersKeyword(ehlo, "STARTTLS");
}

const char kStartTlsRequired[] = "This server requires STARTTLS; turn on TLS in the e-mail settings.";

// The words after an EHLO keyword ("AUTH PLAIN LOGIN", the older
// "AUTH=PLAIN LOGIN", "SIZE 10240000"); null when the server does not name
// the keyword.
QStringList ehloParameters(const SmtpReplyDetails &ehlo, const QString &keyword)
{
    for (const QString &line : ehlo.lines) {
        QStringList words
            = line.mid(4).trimmed().split(QRegularExpression(QStringLiteral("[ =]")), Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first().compare(keyword, Qt::CaseInsensitive) == 0) {
            words.removeFirst();
            return words.isEmpty() ? QStringList{QString()} : words;
        }
    }
    return {};
}

bool offersAuth(const QStringList &mechanisms, const char *name)
{
    return mechanisms.contains(QLatin1String(name), Qt::CaseInsensitive);
}

} // namespace

namespace {

QString outOfSequenceText(const QString &step, const QString &reply)
{
    return QStringLiteral(
        "%1 server answered out of sequence (%2); nothing more was said on that link and the "
        "session was ended.")
        .arg(step, reply);
}

} // namespace

bool readSmtpReply(QTcpSocket &socket, int expectedClass, QString *replyText, int waitMs,
    SmtpReplyDetails *details, const QDeadlineTimer &deadline)
{
    SmtpReplyDetails local;
    SmtpReplyDetails &seen = details ? *details : local;
    seen = SmtpReplyDetails();
    watchForLinkEnd(socket);
    const auto tooLong = [&] {
        seen.tooLong = true;
        if (replyText) {
            *replyText = QStringLiteral("SMTP server sent a reply of more than %1 lines or %2 bytes; the "
                                        "session was ended.")
                             .arg(kSmtpMaxReplyLines)
                             .arg(kSmtpMaxReplyBytes);
        }
        return false;
    };
    qint64 replyBytes = 0;
    int replyCode = -1;
    for (;;) {
        while (!socket.canReadLine() || deadline.hasExpired()) {
            // A line without end is as much a flood as lines without end.
            if (replyBytes + socket.bytesAvailable() > kSmtpMaxReplyBytes)
                return tooLong();
            const qint64 left = deadline.remainingTime();
            if (left != 0 && waitForData(socket, left < 0 ? waitMs : int(std::min<qint64>(waitMs, left))))
                continue;
            // Data that arrived without its line end still counts as nothing.
            const bool closed = linkEnded(socket);
            seen.closed = closed;
            seen.timedOut = !closed;
            seen.deadlinePassed = !closed && deadline.hasExpired();
            if (replyText) {
                *replyText = closed
                    ? QStringLiteral("SMTP connection closed while waiting for %1xx response.")
                          .arg(expectedClass)
                    : seen.deadlinePassed
                    ? QStringLiteral("SMTP session ran out of time waiting for %1xx response.")
                          .arg(expectedClass)
                    : QStringLiteral("SMTP read timeout waiting for %1xx response.").arg(expectedClass);
            }
            return false;
        }
        const QByteArray raw = socket.readLine(kSmtpMaxReplyBytes + 1);
        replyBytes += raw.size();
        if (replyBytes > kSmtpMaxReplyBytes)
            return tooLong();
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.size() < 3)
            continue;
        seen.lines << line;
        // A reply line is three figures and then a space, a dash or its end; every line of one
        // reply carries the same code. A line off that form ("2350 ok") or a reply whose lines
        // disagree ("535-Bad", "235 ok") is no reply of the class asked for.
        bool numeric = false;
        const int lineCode = line.left(3).toInt(&numeric);
        const bool formed = numeric && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit()
            && (line.size() == 3 || line.at(3) == QLatin1Char(' ') || line.at(3) == QLatin1Char('-'));
        if (seen.lines.size() == 1)
            replyCode = formed ? lineCode : -1;
        else if (!formed || lineCode != replyCode)
            replyCode = -1;
        if (line.size() >= 4 && line.at(3) == QLatin1Char('-')) {
            if (seen.lines.size() >= kSmtpMaxReplyLines)
                return tooLong();
            continue;
        }
        seen.code = formed && replyCode == lineCode ? lineCode : 0;
        if (replyText) {
            *replyText = seen.code != 0 || seen.lines.size() == 1
                ? line
                : QStringLiteral("SMTP server sent a reply off the form (%1).")
                      .arg(seen.lines.join(QStringLiteral(" / ")).left(300));
        }
        // Only a reply of the class asked for passes (RFC 5321 4.1.1.4): a 3xx where a 2xx is due
        // is a server out of step with the client, never a step done.
        return seen.code / 100 == expectedClass;
    }
}

bool writeSmtpCommand(QTcpSocket &socket, const QByteArray &command, int waitMs)
{
    watchForLinkEnd(socket);
    if (linkEnded(socket) || socket.write(command + "\r\n") < 0)
        return false;
    return flushSocket(socket, waitMs);
}

SmtpClient::SmtpClient(
    const SmtpTimeouts &timeouts, int implicitTlsPort, const QList<QSslCertificate> &extraCaCertificates)
    : m_timeouts(timeouts)
    , m_implicitTlsPort(implicitTlsPort)
    , m_extraCaCertificates(extraCaCertificates)
{ }

namespace {

QString plainLoginRefusal(const QString &host, int port)
{
    return QStringLiteral("The SMTP login to %1:%2 would cross the network unencrypted; turn on TLS in the "
                          "e-mail settings (a plain link only to this computer). Nothing is sent there.")
        .arg(host, QString::number(port));
}

} // namespace

QString smtpLoginProblem(const GatewayConfig &config, int implicitTlsPort)
{
    if (config.smtpUsername.trimmed().isEmpty())
        return QString();
    const int port = config.smtpPort < 1 ? implicitTlsPort : config.smtpPort;
    if (port == implicitTlsPort || config.smtpSsl)
        return QString();
    const QString host = config.smtpHost.trimmed();
    if (isThisComputerHost(host))
        return QString();
    return plainLoginRefusal(host, port);
}

bool SmtpClient::sendViaSmtp(const GatewayConfig &config, const QStringList &recipients,
    const QString &subject, const QString &htmlBody, bool testOnly, int *deliveredCount, QString *message,
    QList<SmtpRecipientOutcome> *outcomes) const
{
    QList<OutgoingMessage> messages;
    messages.reserve(recipients.size());
    for (const QString &recipient : recipients)
        messages.append({recipient, htmlBody, QString()});
    return converse(config, messages, subject, testOnly, deliveredCount, message, outcomes, {});
}

bool SmtpClient::sendMessages(const GatewayConfig &config, const QList<OutgoingMessage> &messages,
    const QString &subject, int *deliveredCount, QString *message, QList<SmtpRecipientOutcome> *outcomes,
    const Progress &progress, const PassBy &passBy) const
{
    return converse(config, messages, subject, false, deliveredCount, message, outcomes, progress, passBy);
}

bool SmtpClient::converse(const GatewayConfig &config, const QList<OutgoingMessage> &messages,
    const QString &subject, bool testOnly, int *deliveredCount, QString *message,
    QList<SmtpRecipientOutcome> *outcomes, const Progress &progress, const PassBy &passBy) const
{
    const QStringList secrets{config.smtpPassword};
    auto report = [&](const QString &text) {
        if (message)
            *message = redactSecrets(text, secrets);
    };
    // A session that fails before the recipients still says what became of
    // each of them.
    auto fail = [&](const QString &text, SmtpNotSent why = SmtpNotSent::NoSession) {
        report(text);
        if (outcomes && !testOnly) {
            outcomes->clear();
            for (const OutgoingMessage &item : messages) {
                SmtpRecipientOutcome outcome;
                outcome.address = item.recipient;
                outcome.reply = redactSecrets(text, secrets);
                outcome.notSent = why;
                outcome.timedOut = why == SmtpNotSent::TimeLimit;
                outcomes->append(outcome);
            }
        }
        return false;
    };

    const QString host = config.smtpHost.trimmed();
    const int port = config.smtpPort < 1 ? m_implicitTlsPort : config.smtpPort;
    if (host.isEmpty())
        return fail(QStringLiteral("SMTP host is empty."));

    // Refused before any connection: the name alone decides, so nothing
    // (not even the greeting) is exchanged with a host the login may not reach.
    if (const QString problem = smtpLoginProblem(config, m_implicitTlsPort); !problem.isEmpty())
        return fail(problem);

    const QString userName = config.smtpUsername.trimmed();
    const QString sender = config.senderEmail.trimmed().isEmpty() ? userName : config.senderEmail.trimmed();
    const QString displayName = config.senderName.trimmed().isEmpty()
        ? QString::fromLatin1(GatewayDefaults::kSenderName)
        : config.senderName.trimmed();
    const QString replyTo = config.replyToEmail.trimmed();
    if (!testOnly) {
        // Refused before anything goes out: these values enter headers and
        // command lines as they stand.
        if (!isSafeHeaderValue(sender) || !isSafeHeaderValue(displayName) || !isSafeHeaderValue(replyTo))
            return fail(QStringLiteral("E-mail sender address, sender name or reply-to address contains a "
                                       "line break or angle bracket."),
                SmtpNotSent::Unsendable);
        if (subject.contains(QLatin1Char('\r')) || subject.contains(QLatin1Char('\n')))
            return fail(QStringLiteral("E-mail subject contains a line break."), SmtpNotSent::Unsendable);
    }

    const bool implicitTls = port == m_implicitTlsPort;
    // One session: its socket, its conversation and what the server offers.
    struct Session
    {
        QSslSocket socket;
        std::unique_ptr<Conversation> smtp;
        SmtpReplyDetails capabilities;
        QString failure; // why it could not be opened; empty when it is open
        bool timedOut = false;
    };
    // Opens a session up to the login, within the opening's own deadline.
    const auto open = [&]() {
        auto session = std::make_unique<Session>();
        QDeadlineTimer deadline(m_timeouts.sessionMs);
        const auto waitMs
            = [&](int stepMs) { return int(std::clamp<qint64>(deadline.remainingTime(), 0, stepMs)); };
        QSslSocket &socket = session->socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_extraCaCertificates.isEmpty())
            tls.addCaCertificates(m_extraCaCertificates);
        socket.setSslConfiguration(tls);
        const auto failed = [&](const QString &text) {
            session->failure = text;
            session->timedOut = deadline.hasExpired() || (session->smtp && session->smtp->timedOut());
            return std::move(session);
        };
        watchForLinkEnd(socket);
        if (implicitTls) {
            socket.connectToHostEncrypted(host, quint16(port));
            if (!socket.waitForEncrypted(waitMs(m_timeouts.connectMs)))
                return failed(QStringLiteral("TLS handshake failed with %1:%2 (%3).")
                                  .arg(host, QString::number(port), socket.errorString()));
        } else {
            socket.connectToHost(host, quint16(port));
            if (!socket.waitForConnected(waitMs(m_timeouts.connectMs)))
                return failed(QStringLiteral("Failed to connect to %1:%2 (%3).")
                                  .arg(host, QString::number(port), socket.errorString()));
        }

        // The greeting has a deadline of its own; the opening's starts once
        // the server has greeted, so a server that checks the caller first
        // is waited for as long as the greeting's figure says.
        session->smtp
            = std::make_unique<Conversation>(socket, m_timeouts, QDeadlineTimer(m_timeouts.greetingMs),
                QStringLiteral("the server did not finish its greeting within %1 seconds.")
                    .arg(m_timeouts.greetingMs / 1000.0));
        Conversation &smtp = *session->smtp;
        // Once the server has spoken, a failed session still says goodbye: a
        // dropped link without QUIT counts against the client on many servers.
        const auto failAndQuit = [&](const QString &text) {
            smtp.quit();
            return failed(text);
        };
        // A step that got no whole answer was not refused: the link failed.
        const auto refused = [&](const char *step) {
            if (smtp.outOfSequence())
                return outOfSequenceText(QLatin1String(step), smtp.lastReply());
            return QStringLiteral("%1 %2: %3")
                .arg(QLatin1String(step),
                    smtp.lost() ? QStringLiteral("got no answer") : QStringLiteral("rejected"),
                    smtp.lastReply());
        };
        SmtpReplyDetails greeting;
        if (!smtp.greeting(&greeting, m_timeouts.greetingMs)) {
            if (smtp.outOfSequence())
                return failAndQuit(refused("SMTP greeting"));
            if (greeting.code != 0)
                return failAndQuit(QStringLiteral("SMTP greeting rejected: %1").arg(smtp.lastReply()));
            return failAndQuit(QStringLiteral("No SMTP greeting from %1:%2: %3")
                                   .arg(host, QString::number(port), smtp.lastReply()));
        }
        deadline = QDeadlineTimer(m_timeouts.sessionMs);
        smtp.setDeadline(deadline);
        const QByteArray ehlo = QByteArray("EHLO ") + kClientHostName;
        SmtpReplyDetails &capabilities = session->capabilities;
        if (!smtp.step(ehlo, {250}, &capabilities))
            return failAndQuit(refused("SMTP EHLO"));

        if (!implicitTls && config.smtpSsl) {
            // Asked-for encryption that the server does not offer is a
            // failure: carrying on in plain text would hand the login to
            // anyone between.
            if (!offersStartTls(capabilities)) {
                return failAndQuit(
                    QStringLiteral("SMTP server %1:%2 does not offer STARTTLS; nothing was sent unencrypted.")
                        .arg(host, QString::number(port)));
            }
            if (!smtp.step("STARTTLS", {220})) {
                return failAndQuit(smtp.outOfSequence()
                        ? refused("SMTP STARTTLS")
                        : QStringLiteral("SMTP STARTTLS failed: %1").arg(smtp.lastReply()));
            }
            // Anything the server sent ahead of the handshake was never protected.
            socket.readAll();
            socket.startClientEncryption();
            if (!socket.waitForEncrypted(waitMs(m_timeouts.startTlsHandshakeMs))) {
                // A half-made TLS session cannot carry a QUIT.
                socket.abort();
                return failed(
                    QStringLiteral("SMTP STARTTLS encryption failed: %1").arg(socket.errorString()));
            }
            // Only what the server says under encryption counts from here on.
            if (!smtp.step(ehlo, {250}, &capabilities))
                return failAndQuit(refused("Post-STARTTLS EHLO"));
        }
        // A server that takes nothing before STARTTLS says so with 530.
        const auto startTlsRequired
            = [&] { return !socket.isEncrypted() && smtp.lastCode() == 530 && offersStartTls(capabilities); };

        // The same rule on the link as it stands: a plain link whose far end
        // is not this computer (a "localhost" that the hosts file sends
        // elsewhere) never carries the login.
        if (!userName.isEmpty() && !socket.isEncrypted() && !socket.peerAddress().isLoopback())
            return failAndQuit(plainLoginRefusal(host, port));

        if (!userName.isEmpty()) {
            // PLAIN takes one round trip and is what hosted services offer;
            // LOGIN is the older form of the same.
            const QStringList mechanisms = ehloParameters(capabilities, QStringLiteral("AUTH"));
            if (offersAuth(mechanisms, "PLAIN")) {
                // The password goes as stored: spaces around it are part of it.
                const QByteArray credentials = '\0' + userName.toUtf8() + '\0' + config.smtpPassword.toUtf8();
                if (!smtp.login("AUTH PLAIN " + credentials.toBase64())) {
                    return failAndQuit(startTlsRequired() ? QString::fromLatin1(kStartTlsRequired)
                            : smtp.outOfSequence()
                            ? refused("SMTP authentication")
                            : QStringLiteral("SMTP authentication failed: %1").arg(smtp.lastReply()));
                }
            } else if (offersAuth(mechanisms, "LOGIN")) {
                if (!smtp.step("AUTH LOGIN", {334})) {
                    return failAndQuit(startTlsRequired() ? QString::fromLatin1(kStartTlsRequired)
                                                          : refused("SMTP AUTH LOGIN"));
                }
                if (!smtp.step(userName.toUtf8().toBase64(), {334}))
                    return failAndQuit(refused("SMTP username"));
                if (!smtp.login(config.smtpPassword.toUtf8().toBase64()))
                    return failAndQuit(smtp.outOfSequence()
                            ? refused("SMTP authentication")
                            : QStringLiteral("SMTP authentication failed: %1").arg(smtp.lastReply()));
            } else if (!socket.isEncrypted() && offersStartTls(capabilities)) {
                // Servers offer their login only under encryption.
                return failAndQuit(QString::fromLatin1(kStartTlsRequired));
            } else {
                const QString offered = mechanisms.join(QLatin1Char(' ')).trimmed();
                return failAndQuit(
                    QStringLiteral("SMTP server %1:%2 offers no login this program can use (AUTH PLAIN or "
                                   "AUTH LOGIN); it offers: %3.")
                        .arg(host, QString::number(port),
                            offered.isEmpty() ? QStringLiteral("no authentication")
                                              : QStringLiteral("AUTH ") + offered));
            }
        }
        return session;
    };

    std::unique_ptr<Session> session = open();
    if (!session->failure.isEmpty())
        return fail(session->failure, session->timedOut ? SmtpNotSent::TimeLimit : SmtpNotSent::NoSession);

    if (testOnly) {
        const bool encrypted = session->socket.isEncrypted();
        session->smtp->quit();
        // A plain link is never reported as TLS.
        report((encrypted ? QStringLiteral("Live TLS email authentication verified against %1:%2.")
                          : QStringLiteral("Plain SMTP authentication verified against %1:%2."))
                   .arg(host, QString::number(port)));
        return true;
    }

    const QString messageExpired
        = QStringLiteral("SMTP server did not take this message within %1 seconds; it was not sent.")
              .arg(m_timeouts.messageMs / 1000.0);
    // A server that lets two messages in a row run out of time, each in a
    // session of its own, is not waited on for every message after them.
    constexpr int kTimeLimitsBeforeGivingUp = 2;
    int delivered = 0;
    int mayHaveBeenDelivered = 0;
    int timeLimitsInARow = 0;
    // Sessions the server ended (421, dropped link) without a message
    // delivered in them, in a row; and what the open one delivered.
    int fruitlessSessions = 0;
    int deliveredInSession = 0;
    QList<SmtpRecipientOutcome> results;
    QString lastFailure = session->smtp->lastReply();
    bool onlyRefusals = true;
    // Set once no session can go on; every later recipient is not tried.
    QString sessionEnd;
    SmtpNotSent endReason = SmtpNotSent::NotTried;
    // Ends a session the server ended (a 421 closes the link from its side;
    // nothing more is said on it); false when the batch gives up on the
    // server.
    const auto endSession = [&] {
        session->socket.abort();
        session.reset();
        fruitlessSessions = deliveredInSession > 0 ? 0 : fruitlessSessions + 1;
        deliveredInSession = 0;
        if (fruitlessSessions < kSmtpFruitlessSessionsBeforeGivingUp)
            return true;
        sessionEnd
            = QStringLiteral("Not tried: the server ended %1 sessions in a row before it took a message.")
                  .arg(kSmtpFruitlessSessionsBeforeGivingUp);
        endReason = SmtpNotSent::NotTried;
        return false;
    };
    for (qsizetype index = 0; index < messages.size(); ++index) {
        const OutgoingMessage &item = messages.at(index);
        const QString &recipient = item.recipient;
        SmtpRecipientOutcome outcome;
        outcome.address = recipient;
        const auto notSent = [&](SmtpNotSent why, const QString &reply) {
            outcome.notSent = why;
            outcome.reply = reply;
            outcome.timedOut = why == SmtpNotSent::TimeLimit;
            lastFailure = reply;
            if (why != SmtpNotSent::Refused && why != SmtpNotSent::Unsendable)
                onlyRefusals = false;
            results << outcome;
        };
        // The whole message went out and its answer was lost: the server may
        // have taken it, so it is neither sent again nor called failed.
        const auto answerLost = [&](const QString &reply, bool timedOut) {
            notSent(SmtpNotSent::MayHaveBeenDelivered,
                (timedOut ? QStringLiteral("The whole message went out, but no answer came in time (%1); it "
                                           "may have been delivered and was not sent again.")
                          : QStringLiteral("The whole message went out, but the link dropped before the "
                                           "server answered (%1); it may have been delivered and was not "
                                           "sent again."))
                    .arg(reply));
            results.last().timedOut = timedOut;
            ++mayHaveBeenDelivered;
        };
        if (sessionEnd.isEmpty() && progress && !progress(int(index), int(messages.size()))) {
            sessionEnd = QStringLiteral("Sending was stopped before this message.");
            endReason = SmtpNotSent::Stopped;
        }
        if (sessionEnd.isEmpty() && passBy && passBy(int(index))) {
            outcome.notSent = SmtpNotSent::OtherDesk;
            outcome.reply = QStringLiteral("Not sent from here: another desk sent it or is sending it now.");
            results << outcome;
            continue;
        }
        if (!sessionEnd.isEmpty()) {
            if (endReason == SmtpNotSent::Stopped) {
                lastFailure = sessionEnd;
                onlyRefusals = false;
            }
            // Not tried: no wait ran out on this one.
            outcome.notSent = endReason;
            outcome.reply = sessionEnd;
            results << outcome;
            continue;
        }
        if (!isSafeHeaderValue(recipient)) {
            notSent(SmtpNotSent::Unsendable,
                QStringLiteral("Recipient address refused: it contains a line break or angle bracket."));
            continue;
        }
        // A message the server ended the session on before the end of its
        // data went out is tried once more in the next session; it never
        // reached a mailbox, so no guardian gets it twice.
        for (int attempt = 0;; ++attempt) {
            if (!session) {
                session = open();
                if (!session->failure.isEmpty()) {
                    notSent(session->timedOut ? SmtpNotSent::TimeLimit : SmtpNotSent::NoSession,
                        session->failure);
                    sessionEnd = QStringLiteral("Not tried: no new session could be opened (%1)")
                                     .arg(session->failure);
                    endReason = SmtpNotSent::NotTried;
                    session.reset();
                    break;
                }
            }
            Conversation &smtp = *session->smtp;
            const SmtpReplyDetails &capabilities = session->capabilities;

            const QString wireSender = wireAddress(sender);
            const QString wireRecipient = wireAddress(recipient);
            const QString wireReplyTo = wireAddress(replyTo);
            // A local part in letters beyond ASCII reaches its mailbox only
            // through a server that takes such addresses; sent raw to another,
            // it is refused or mangled.
            const bool needsUtf8 = !isAscii(wireSender) || !isAscii(wireRecipient) || !isAscii(wireReplyTo);
            if (needsUtf8 && !offersKeyword(capabilities, "SMTPUTF8")) {
                const QString address = !isAscii(wireRecipient) ? recipient
                    : !isAscii(wireSender)                      ? sender
                                                                : replyTo;
                notSent(SmtpNotSent::Unsendable,
                    QStringLiteral("The address %1 has letters beyond plain ASCII, and this mail server does "
                                   "not accept such addresses (it offers no SMTPUTF8); the message was not "
                                   "sent.")
                        .arg(address));
                break;
            }
            const QByteArray mail
                = buildSmtpMessage(displayName, wireSender, wireRecipient, wireReplyTo, subject, item.text);
            // The largest message the server takes; 0 when it names no limit.
            const QStringList sizeWords = ehloParameters(capabilities, QStringLiteral("SIZE"));
            const bool sizeOffered = !sizeWords.isEmpty();
            const qint64 sizeLimit = sizeOffered ? sizeWords.first().toLongLong() : 0;
            // Without the final line that ends the data.
            const qint64 mailSize = mail.size() - 3;
            if (sizeLimit > 0 && mailSize > sizeLimit) {
                // Sending it would only have it refused after all its bytes.
                notSent(SmtpNotSent::Unsendable,
                    QStringLiteral("Message of %1 bytes is larger than the %2 bytes the SMTP server accepts; "
                                   "it was not sent.")
                        .arg(mailSize)
                        .arg(sizeLimit));
                break;
            }
            outcome.attempted = true;
            smtp.setDeadline(QDeadlineTimer(m_timeouts.messageMs), messageExpired);
            QByteArray mailFrom = "MAIL FROM:<" + wireSender.toUtf8() + '>';
            if (sizeOffered)
                mailFrom += " SIZE=" + QByteArray::number(mailSize);
            if (needsUtf8)
                mailFrom += " SMTPUTF8";
            bool accepted = smtp.step(mailFrom, {250})
                && smtp.step("RCPT TO:<" + wireRecipient.toUtf8() + '>', {250, 251})
                && smtp.step("DATA", {354});
            const bool dataStarted = accepted;
            accepted = accepted && smtp.sendMessage(mail, {250});
            // From the moment the end of its data has gone out, the server may
            // have taken the message, answer or not; before it, it cannot.
            const bool dataOut = dataStarted && smtp.wholeMessageOut();
            // No whole answer came after every byte of the message had gone.
            const bool lostAfterData = !accepted && dataOut && smtp.lost() && smtp.lastCode() == 0;
            if (accepted) {
                outcome.reply = smtp.lastReply();
                outcome.delivered = true;
                ++delivered;
                ++deliveredInSession;
                timeLimitsInARow = 0;
                results << outcome;
                break;
            }
            // After every byte of the message went, only a 4xx or 5xx says it was not taken: a reply
            // off the form ("250Ok", lines of two codes) or of no class the protocol has is no
            // refusal, and the message may be in a mailbox.
            const bool unreadEnd
                = dataOut && !smtp.lost() && (smtp.lastCode() < 400 || smtp.lastCode() > 599);
            if (smtp.outOfSequence() || unreadEnd) {
                // Read before the session (and the conversation with it) ends.
                const QString reply = smtp.lastReply();
                (void)endSession();
                if (dataOut) {
                    // Every byte went and the server said neither "taken" nor "refused".
                    notSent(SmtpNotSent::MayHaveBeenDelivered,
                        QStringLiteral("The whole message went out, but the server answered its end out of "
                                       "sequence (%1) instead of taking it; it may have been delivered and "
                                       "was not sent again. The session was ended.")
                            .arg(reply));
                    ++mayHaveBeenDelivered;
                } else {
                    notSent(SmtpNotSent::OutOfSequence, outOfSequenceText(QStringLiteral("SMTP"), reply));
                }
                break;
            }
            if (smtp.timedOut()) {
                if (lostAfterData)
                    answerLost(smtp.lastReply(), true);
                else
                    notSent(SmtpNotSent::TimeLimit, smtp.lastReply());
                // Whatever the server still sends belongs to this message; the
                // next one gets a session of its own.
                session->socket.abort();
                session.reset();
                deliveredInSession = 0;
                if (++timeLimitsInARow >= kTimeLimitsBeforeGivingUp) {
                    sessionEnd
                        = QStringLiteral("Not tried: the server let %1 messages in a row run out of time.")
                              .arg(kTimeLimitsBeforeGivingUp);
                    endReason = SmtpNotSent::NotTried;
                }
                break;
            }
            timeLimitsInARow = 0;
            if (!session->socket.isEncrypted() && smtp.lastCode() == 530 && offersStartTls(capabilities)) {
                sessionEnd = QString::fromLatin1(kStartTlsRequired);
                endReason = SmtpNotSent::NotTried;
                notSent(SmtpNotSent::NoSession, sessionEnd);
                break;
            }
            // 421: the server ends the session ("Too many messages in this
            // session", a shutdown); a dropped link ends it as well, the
            // close alert of a TLS session included.
            const bool closing = smtp.lastCode() == 421;
            if (closing || smtp.lost()) {
                // Read before the session (and the conversation with it) ends.
                const QString reply = smtp.lastReply();
                const SmtpNotSent why = closing ? SmtpNotSent::Deferred
                    : smtp.closed()             ? SmtpNotSent::LinkClosed
                                                : SmtpNotSent::NoSession;
                const bool goOn = endSession();
                // After its data went out a message may have been taken
                // even without the server's answer: it is never sent twice.
                // One cut off before the end of its data never reached a
                // mailbox and goes again, as one cut off before it.
                if (goOn && !dataOut && attempt == 0)
                    continue;
                if (lostAfterData)
                    answerLost(reply, false);
                else
                    notSent(why, reply);
                break;
            }
            // Any other 4xx answer puts the message off (greylisting, a full
            // mailbox for now); a 5xx one refuses it.
            notSent(
                smtp.lastCode() / 100 == 4 ? SmtpNotSent::Deferred : SmtpNotSent::Refused, smtp.lastReply());
            // The refused transaction must not leak into the next recipient's.
            if (!smtp.step("RSET", {250})) {
                if (smtp.lost() || smtp.lastCode() == 421) {
                    endSession();
                } else {
                    sessionEnd = QStringLiteral("SMTP RSET rejected: %1").arg(smtp.lastReply());
                    endReason = SmtpNotSent::NotTried;
                    lastFailure = sessionEnd;
                    onlyRefusals = false;
                }
            }
            break;
        }
    }
    if (session)
        session->smtp->quit();

    if (deliveredCount)
        *deliveredCount = delivered;
    if (outcomes) {
        for (SmtpRecipientOutcome &outcome : results)
            outcome.reply = redactSecrets(outcome.reply, secrets);
        *outcomes = results;
    }
    if (delivered == 0 && lastFailure == QLatin1String(kStartTlsRequired)) {
        report(lastFailure);
    } else if (delivered == 0) {
        // A time-out or a dropped link is no refusal.
        report((onlyRefusals           ? QStringLiteral("SMTP server rejected message delivery: %1")
                : mayHaveBeenDelivered ? QStringLiteral("No message was confirmed delivered: %1")
                                       : QStringLiteral("No message was delivered: %1"))
                   .arg(lastFailure));
    }
    return delivered > 0;
}

QString emailSendSummary(int sent, const QList<SmtpNotSent> &notSent)
{
    const int total = sent + int(notSent.size());
    QString summary = QStringLiteral("%1 of %2 sent").arg(sent).arg(total);
    // Counted apart: neither sent for certain nor failed.
    const qsizetype maybe = notSent.count(SmtpNotSent::MayHaveBeenDelivered);
    if (maybe > 0) {
        summary += QStringLiteral("; %1 may have been delivered (sent; the provider's answer never came)")
                       .arg(maybe);
    }
    const qsizetype failed = notSent.size() - maybe;
    if (failed == 0)
        return summary;
    const QList<QPair<SmtpNotSent, QString>> reasons{{SmtpNotSent::TimeLimit, QStringLiteral("time limit")},
        {SmtpNotSent::Refused, QStringLiteral("refused by the server")},
        {SmtpNotSent::Deferred, QStringLiteral("deferred by the server (try again later)")},
        {SmtpNotSent::Unsendable, QStringLiteral("address or size not accepted")},
        {SmtpNotSent::LinkClosed, QStringLiteral("link closed by the server")},
        {SmtpNotSent::NoSession, QStringLiteral("no connection or login")},
        {SmtpNotSent::OutOfSequence, QStringLiteral("answered out of sequence by the server")},
        {SmtpNotSent::OtherDesk, QStringLiteral("sent, or being sent, by another desk")},
        {SmtpNotSent::NotTried, QStringLiteral("not tried")},
        {SmtpNotSent::Stopped, QStringLiteral("stopped")},
        {SmtpNotSent::HeldMayHaveBeenDelivered,
            QStringLiteral("an earlier send may have delivered it; not sent again")}};
    QStringList parts;
    for (const auto &reason : reasons) {
        const qsizetype count = notSent.count(reason.first);
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(reason.second);
    }
    // One reason alone needs no count of its own.
    if (parts.size() == 1)
        parts.first() = parts.first().section(QLatin1Char(' '), 1);
    return summary + QStringLiteral("; %1 not sent (%2)").arg(failed).arg(parts.join(QStringLiteral(", ")));
}

} // namespace orvanta
