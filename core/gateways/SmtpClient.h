#pragma once

#include "core/gateways/GatewayConfig.h"
#include "core/gateways/OutgoingMessage.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpSocket;

namespace orvanta {

// How long the client waits at each step of a conversation.
struct SmtpTimeouts
{
    // Connection, or the whole handshake on the implicit-TLS port.
    int connectMs = 10000;
    int startTlsHandshakeMs = 10000;
    int commandWriteMs = 5000;
    // The wait for the server's greeting: five minutes, as the mail standard
    // advises (servers that check the caller first greet late). It is a
    // deadline of its own, from the connection to the greeting's last line;
    // the opening's deadline below starts after it, so it never cuts the
    // greeting short.
    int greetingMs = 300000;
    // Each wait for more reply data; every chunk that arrives starts a new one.
    int replyMs = 10000;
    int messageWriteMs = 8000;
    // The server's close after QUIT.
    int closeMs = 2000;
    // Opening one session, from the greeting to the login: the waits above
    // are each cut to what is left of it, so a server that keeps answering
    // just in time cannot hold the program for longer.
    int sessionMs = 60000;
    // Each message, from MAIL FROM to the server's acceptance, in the same
    // way. A message that runs out of it is not sent, and the next one goes
    // through a new session: a slow server costs a batch the messages it
    // did not take in time, not all those after them.
    int messageMs = 60000;
};

// How often a batch opens a new session after the server ended one (a 421
// such as "Too many messages in this session", or a dropped link between
// messages): as often as each session delivers something, and at most this
// many times in a row when none does.
inline constexpr int kSmtpFruitlessSessionsBeforeGivingUp = 2;

// Why a message was not sent.
enum class SmtpNotSent {
    No,         // it was sent
    TimeLimit,  // the server did not take it in time
    Refused,    // the server refused it for good (a 5xx answer)
    Deferred,   // the server put it off (a 4xx answer, such as greylisting)
    Unsendable, // refused before sending: its address or size
    Stopped,    // the sending was stopped before it
    NoSession,  // no session could be opened or kept for it
    NotTried,   // never tried: the batch had given up on the server before it
    // The server ended the link (a TCP close, the close alert of a TLS
    // session) before the end of the message's data went out.
    LinkClosed,
    // Every byte of the message went out and the link dropped (or the wait
    // ran out) before the server's answer: it may have been delivered, so
    // it is not sent again, and it is not called failed either.
    MayHaveBeenDelivered,
    // An earlier send of the very same message may have been delivered (its
    // answer was lost): it is not sent again unless the user asks for it.
    HeldMayHaveBeenDelivered,
    // The server answered a step before the message's data with a reply no step of it documents
    // (a 354 to RCPT, a 334 to MAIL): the session was ended and the message not sent.
    OutOfSequence,
    // Another desk of the school sent it, or is sending it now, in the same batch's road: the
    // write before its request found so, and it did not go from here.
    OtherDesk,
};

// How many went out of a batch and why the others did not:
// "55 of 100 sent; 45 not sent (time limit)", or with several reasons
// "97 of 100 sent; 3 not sent (2 time limit, 1 refused by the server)".
// A 4xx answer reads "deferred by the server (try again later)". Messages
// that may have been delivered are counted apart, before those not sent:
// "98 of 100 sent; 1 may have been delivered (sent; the provider's answer
// never came); 1 not sent (link closed by the server)". Why the answer never
// came is each message's own, said beside the summary.
QString emailSendSummary(int sent, const QList<SmtpNotSent> &notSent);

// The most one reply may hold. A server that sends continuation lines
// without end (or one line without end) is cut off there instead of being
// read into memory until the session's time runs out.
inline constexpr int kSmtpMaxReplyLines = 100;
inline constexpr qint64 kSmtpMaxReplyBytes = 64 * 1024;

// What became of one recipient of a send.
struct SmtpRecipientOutcome
{
    QString address;
    bool delivered = false;
    // The server was asked about this recipient (MAIL FROM went out).
    bool attempted = false;
    // The wait for the server ran out on this recipient.
    bool timedOut = false;
    SmtpNotSent notSent = SmtpNotSent::No;
    // The server's last reply line for the recipient, or why it was not sent.
    QString reply;
};

// What readSmtpReply saw besides the last line.
struct SmtpReplyDetails
{
    int code = 0;
    // Every line of the reply, continuation lines included.
    QStringList lines;
    bool timedOut = false;
    // The server closed the connection before a whole reply arrived.
    bool closed = false;
    // The reply passed kSmtpMaxReplyLines or kSmtpMaxReplyBytes.
    bool tooLong = false;
    // The session's deadline passed before a whole reply arrived.
    bool deadlinePassed = false;
};

// Whether the SMTP login of `config` may go where the settings send it: a
// user name and password cross the link, so a plain link (TLS off on a port
// other than `implicitTlsPort`) is let through only to this computer
// (isThisComputerHost). Empty when it may, or when no login is asked for;
// otherwise why not, in words for the user. The save of the settings and
// every session (the connection test included) pass here before anything
// is sent.
QString smtpLoginProblem(
    const GatewayConfig &config, int implicitTlsPort = GatewayDefaults::kImplicitTlsSmtpPort);

// Delivers e-mail over blocking SMTP connections: implicit TLS on the
// implicit-TLS port, STARTTLS or plain TCP elsewhere, AUTH PLAIN (or LOGIN
// when the server offers only that), one transaction per recipient and an
// HTML body in base64. One session carries the messages until one runs out
// of its time or the server ends it (a 421, a dropped link, the close alert
// of its TLS session even while TCP stays open); the next message then opens
// a new session, and a message the server ended the session on before the
// end of its data went out is tried once more there. A message whose data
// went out whole and whose answer was lost may have been delivered: it is
// never sent again. An address with letters beyond ASCII in its local part
// goes with SMTPUTF8 when the server offers it, and is refused before sending
// otherwise. It processes no events while it waits, so it must never share a
// thread with its server.
class SmtpClient
{
public:
    // `extraCaCertificates` are trusted besides the system's roots; only
    // tests pass them. `implicitTlsPort` is the port that speaks TLS from the
    // first byte and the port of a configuration that names none.
    explicit SmtpClient(const SmtpTimeouts &timeouts = SmtpTimeouts(),
        int implicitTlsPort = GatewayDefaults::kImplicitTlsSmtpPort,
        const QList<QSslCertificate> &extraCaCertificates = {});

    // Sends `subject` and `htmlBody` to every recipient in turn. True when at
    // least one message was accepted. In test-only mode the conversation ends
    // after the login, `message` receives the success text and neither
    // `deliveredCount` nor `outcomes` is touched. `deliveredCount` is written
    // only once the recipients were worked through; `outcomes` then, and also
    // after a session that failed before them (every recipient undelivered,
    // with the failure as its reply). `message` receives the error of a
    // failed call. No text ever carries the password.
    bool sendViaSmtp(const GatewayConfig &config, const QStringList &recipients, const QString &subject,
        const QString &htmlBody, bool testOnly, int *deliveredCount = nullptr, QString *message = nullptr,
        QList<SmtpRecipientOutcome> *outcomes = nullptr) const;

    // Told before each message how many of how many are done; false stops
    // the session there, and the messages not sent are reported so.
    using Progress = std::function<bool(int done, int total)>;
    // Asked right after Progress for the message at `index`: true passes it by unsent (another
    // desk has it), reported as SmtpNotSent::OtherDesk.
    using PassBy = std::function<bool(int index)>;

    // The same conversation with a body of its own for each recipient, one
    // transaction per message in list order. `outcomes` lists the messages
    // in the same order.
    bool sendMessages(const GatewayConfig &config, const QList<OutgoingMessage> &messages,
        const QString &subject, int *deliveredCount = nullptr, QString *message = nullptr,
        QList<SmtpRecipientOutcome> *outcomes = nullptr, const Progress &progress = {},
        const PassBy &passBy = {}) const;

    const SmtpTimeouts &timeouts() const { return m_timeouts; }

private:
    bool converse(const GatewayConfig &config, const QList<OutgoingMessage> &messages, const QString &subject,
        bool testOnly, int *deliveredCount, QString *message, QList<SmtpRecipientOutcome> *outcomes,
        const Progress &progress, const PassBy &passBy = {}) const;

    SmtpTimeouts m_timeouts;
    int m_implicitTlsPort;
    QList<QSslCertificate> m_extraCaCertificates;
};

// Reads one reply. True when its code is of `expectedClass` and no other (a 3xx
// where a 2xx is due is out of sequence, RFC 5321 4.1.1.4). `replyText` receives the last line, or the
// time-out text. Each wait for more data lasts `waitMs` but never past `deadline`; a reply longer than
// kSmtpMaxReplyLines or kSmtpMaxReplyBytes fails.
bool readSmtpReply(QTcpSocket &socket, int expectedClass, QString *replyText, int waitMs,
    SmtpReplyDetails *details = nullptr,
    const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// Sends one command line followed by CR LF; true when it was written in time.
bool writeSmtpCommand(QTcpSocket &socket, const QByteArray &command, int waitMs = 5000);

} // namespace orvanta
