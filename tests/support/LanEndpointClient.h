#pragma once

#include "core/lan/SchoolLanServer.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace orvanta::test {

// One answer of the companion portal as a client received it.
struct LanAnswer
{
    int status = 0;
    // The status line and the header fields.
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString message() const { return json().value(QStringLiteral("message")).toString(); }
};

// Sends one request to the server on 127.0.0.1 the way a phone does and
// reads until the server closes the connection (or five seconds pass, longer
// in the sanitizer build).
inline LanAnswer lanCall(quint16 port, const QByteArray &method, const QByteArray &target,
    const QString &token = QString(), const QByteArray &body = QByteArray())
{
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n";
    if (!token.isEmpty())
        raw += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    raw += "\r\n" + body;

    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000 * kSanitizerSlowdown))
        return {};
    client.write(raw);
    client.flush();
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000 * kSanitizerSlowdown))
        return {};
    received += client.readAll();

    LanAnswer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.head = end < 0 ? received : received.left(end);
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    answer.status = received.mid(9, 3).toInt();
    return answer;
}

inline LanAnswer lanPost(
    quint16 port, const QByteArray &target, const QString &token, const QJsonObject &body)
{
    return lanCall(port, "POST", target, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The bodies of the portal's sign-in forms, and one sign-in sent from a
// loopback address of the caller's choice (127.0.0.x or ::1), read to the
// server's close. Pulled into a test's own namespace with a using-directive.
namespace signin {

inline QJsonObject staff(const QString &user, const QString &password)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
}

inline QJsonObject guardian(const QString &admissionNo, const QString &phone)
{
    return {{QStringLiteral("mode"), QStringLiteral("parent")}, {QStringLiteral("admission_no"), admissionNo},
        {QStringLiteral("guardian_phone"), phone}};
}

inline QJsonObject pairing(const QString &code)
{
    return {{QStringLiteral("pairing_token"), code}};
}

// `waitMs` is how long the answer may take: longer where a write waits out
// the file's busy time.
inline LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body, int waitMs = 5000)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    if (!client.bind(QHostAddress(from)))
        return {};
    client.connectToHost(
        from.contains(QLatin1Char(':')) ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor(
            [&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000 * kSanitizerSlowdown))
        return {};
    client.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    if (!QTest::qWaitFor(
            [&] { return client.state() == QAbstractSocket::UnconnectedState; }, waitMs * kSanitizerSlowdown))
        return {};
    received += client.readAll();
    LanAnswer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.head = end < 0 ? received : received.left(end);
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    answer.status = received.mid(9, 3).toInt();
    return answer;
}

} // namespace signin

} // namespace orvanta::test
