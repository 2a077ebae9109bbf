#pragma once

#include "core/gateways/CommunicationGatewayManager.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace orvanta::test {

// Whether `received` holds a whole HTTP request: its head and as much body
// as its Content-Length says. Without a Content-Length, a JSON request is
// whole once it ends its object (`jsonBody`), any other once its head is.
inline bool wholeHttpRequest(const QByteArray &received, bool jsonBody)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    for (const QByteArray &line : received.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            return received.size() - end - 4 >= line.mid(15).trimmed().toLongLong();
    }
    return !jsonBody || received.endsWith('}');
}

// A gateway on 127.0.0.1 that reads each request whole and holds it until
// the test answers (each test's own answers): the send is surely waiting
// while the test acts.
class HoldingGateway
{
public:
    HoldingGateway()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_waiting.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket] { m_received[socket] += socket->readAll(); });
            }
        });
    }
    HoldingGateway(const HoldingGateway &) = delete;
    HoldingGateway &operator=(const HoldingGateway &) = delete;

    // Requests read whole and not yet answered.
    int waiting() const
    {
        int count = 0;
        for (QTcpSocket *socket : m_waiting)
            count += whole(m_received.value(socket)) ? 1 : 0;
        return count;
    }

    // How many requests read whole hold `needle`.
    int count(const QByteArray &needle) const
    {
        int found = 0;
        for (const QByteArray &received : m_received)
            found += whole(received) && received.contains(needle) ? 1 : 0;
        return found;
    }

protected:
    // The requests carry a JSON body or a form's.
    static bool whole(const QByteArray &received) { return wholeHttpRequest(received, true); }

    QTcpServer m_server;
    QList<QTcpSocket *> m_waiting;
    QHash<QTcpSocket *, QByteArray> m_received;
};

// Points the program's SMS gateway (MSpace) at `smsEndpoint`, over `config`
// for the rest, waiting up to a minute for each request. One SMS request at
// a time, so that a test holds each message while it acts.
inline void pointSmsGatewayAt(const QString &smsEndpoint, GatewayConfig config = GatewayConfig())
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    GatewayNetworkOptions options;
    options.httpTimeoutMs = 60000;
    options.smsRequestsInFlight = 1;
    gateways.resetForTests(options);
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.smsEndpoint = smsEndpoint;
    QString error;
    const SchoolSetup setup;
    QVERIFY2(gateways.setConfig(config, &error), qPrintable(error));
}

} // namespace orvanta::test
