#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>

namespace orvanta::test {

// A messaging server of the test's own, in its own process on 127.0.0.1:
// SMTP in plain text, with STARTTLS and with implicit TLS, and HTTP in plain
// text and over TLS (tests/support/mail_peer.py, run with Debian's
// /usr/bin/python3 and python3-aiosmtpd). Its certificate comes from a test
// certificate authority made with the openssl command in `folder`; clients
// trust it through caCertificates(). The server reports every command and
// request it receives, before answering it, as one event.
class MailPeer
{
public:
    struct Ports
    {
        quint16 plainSmtp = 0;
        quint16 startTlsSmtp = 0;
        quint16 implicitTlsSmtp = 0;
        // Plain text, offering SMTPUTF8; the others take ASCII only.
        quint16 utf8Smtp = 0;
        // Plain text, ending each session with "421 4.7.0 Too many messages
        // in this session" after `messagesPerSession` messages.
        quint16 limitedSmtp = 0;
        // TLS from the first byte, ending each session after
        // `messagesPerSession` messages with the close alert of its TLS
        // session and no answer, TCP left open, as asyncio relays do.
        quint16 quietSmtp = 0;
        quint16 http = 0;
        quint16 https = 0;
    };

    // `userName` and `password` are the one login the SMTP server accepts
    // (through AUTH PLAIN, the only mechanism it offers); a "stall..."
    // recipient is answered after `stallSeconds`; `sizeLimit` is the largest
    // message it takes (0: its default of 32 MiB), except on the limited and
    // quiet servers, which take 32 MiB whatever it is. A "cut-in-data..."
    // recipient has its session ended while the message's data is on the way. A "greylist..." recipient
    // is put off with 451 at RCPT TO.
    MailPeer(const QString &folder, const QString &userName, const QString &password, double stallSeconds = 5,
        qint64 sizeLimit = 0, int messagesPerSession = 10);
    ~MailPeer();
    MailPeer(const MailPeer &) = delete;
    MailPeer &operator=(const MailPeer &) = delete;

    bool isRunning() const { return m_running; }
    // Why the peer did not start.
    QString errorText() const { return m_error; }
    const Ports &ports() const { return m_ports; }
    QList<QSslCertificate> caCertificates() const { return m_ca; }

    // The events received since the last call, once none arrived for `quietMs`.
    QList<QJsonObject> takeEvents(int quietMs = 50);

private:
    bool makeCertificates(const QString &folder);
    bool run(const QString &program, const QStringList &arguments);
    void readLines();

    QProcess m_process;
    QByteArray m_partial;
    QList<QJsonObject> m_events;
    QList<QSslCertificate> m_ca;
    Ports m_ports;
    QString m_error;
    bool m_running = false;
};

} // namespace orvanta::test
