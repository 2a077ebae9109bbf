#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace orvanta::test {

// A host that does not answer, on loopback: a listener that never accepts
// and whose accept queue is full, so that the system drops every further
// connection attempt unanswered (neither accepted nor refused, as a LAN
// address where nothing stands). Its address is drawn at random from
// 127.0.x.y so parallel runs do not meet. It uses only QtCore and
// QtNetwork, so benchmarks can stand it up too. open() is false when the
// system accepts connections beyond the backlog (then it cannot stand in).
class SilentTcpPeer
{
public:
    bool open()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString candidate = QStringLiteral("127.0.%1.%2")
                                          .arg(QRandomGenerator::global()->bounded(2, 250))
                                          .arg(QRandomGenerator::global()->bounded(2, 250));
            auto server = std::make_unique<QTcpServer>();
            server->setListenBacklogSize(0);
            if (!server->listen(QHostAddress(candidate), 0))
                continue;
            server->pauseAccepting();
            m_server = std::move(server);
            m_host = candidate;
            break;
        }
        if (!m_server)
            return false;
        for (int i = 0; i < 8; ++i) {
            m_fillers.push_back(std::make_unique<QTcpSocket>());
            m_fillers.back()->connectToHost(m_host, m_server->serverPort());
            if (!m_fillers.back()->waitForConnected(300))
                return true;
        }
        return false;
    }

    QString host() const { return m_host; }
    quint16 port() const { return m_server ? m_server->serverPort() : 0; }

private:
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
    QString m_host;
};

} // namespace orvanta::test
