#pragma once

#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LearnerRows.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace orvanta::test {

// One answer of the portal as a client on 127.0.0.1 reads it.
struct LanCampusReply
{
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString message() const { return json().value(QStringLiteral("message")).toString(); }
};

// The program's portal server with its own dispatch table on a free port,
// and a client that signs requests with tokens of the roles a test names.
class LanCampusClient
{
public:
    bool start(QList<LanRoute> routes = lanRoutes())
    {
        m_server = std::make_unique<SchoolLanServer>(nullptr, std::move(routes));
        return m_server->start(0);
    }

    SchoolLanServer &server() { return *m_server; }

    // A token of a staff account with this role (made on first use, its user
    // name the role in lower case with dots for spaces), or for a role
    // "Parent:<id>" a parent token of that learner.
    QString tokenFor(const QString &role)
    {
        if (role.startsWith(QLatin1String("Parent:"))) {
            // A parent's token carries the number the guardian typed: a
            // learner stored with none is given one of its own first.
            const int learner = role.mid(7).toInt();
            const QString phone = parentPhoneOf(learner);
            if (phone.isEmpty())
                return QString();
            return m_server->issueParentToken(QStringLiteral("ADM-PARENT"), learner, phone);
        }
        const QString user = userFor(role);
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO users (username, full_name, role, password_salt, "
                                 "password_hash, active, created_at) VALUES (?, ?, ?, 'pbkdf2_v1', 'x', 1, "
                                 "'2026-01-01 08:00:00')"));
        q.addBindValue(user);
        q.addBindValue(QString(QStringLiteral("Portal ") + role));
        q.addBindValue(role);
        if (!q.exec())
            return QString();
        return m_server->issueSessionToken(user, role);
    }

    static QString userFor(const QString &role)
    {
        return role.toLower().replace(QLatin1Char(' '), QLatin1Char('.'));
    }

    LanCampusReply call(const QByteArray &method, const QByteArray &path, const QString &token,
        const QJsonObject &body = QJsonObject())
    {
        return callRaw(method, path, token,
            body.isEmpty() && method != "POST" ? QByteArray()
                                               : QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    LanCampusReply post(const QByteArray &path, const QString &role, const QJsonObject &body)
    {
        return call("POST", path, tokenFor(role), body);
    }

    LanCampusReply get(const QByteArray &path, const QString &role)
    {
        return call("GET", path, tokenFor(role));
    }

    // Sends one request and reads until the server closes the connection.
    LanCampusReply callRaw(
        const QByteArray &method, const QByteArray &path, const QString &token, const QByteArray &body)
    {
        QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!token.isEmpty())
            request += "Authorization: Bearer " + token.toLatin1() + "\r\n";
        // The portal reads a body only as JSON, and only when it says so.
        if (!body.isEmpty())
            request += "Content-Type: application/json\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QTcpSocket client;
        QByteArray received;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
            return {};
        client.write(request);
        client.flush();
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 20000))
            return {};
        received += client.readAll();
        LanCampusReply reply;
        reply.status = received.mid(9, 3).toInt();
        const qsizetype end = received.indexOf("\r\n\r\n");
        reply.body = end < 0 ? QByteArray() : received.mid(end + 4);
        return reply;
    }

private:
    std::unique_ptr<SchoolLanServer> m_server;
};

} // namespace orvanta::test
