#pragma once

// What the server's source files share and nobody else needs.
#include "core/lan/LanRequest.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTcpSocket>
#include <cmath>
#include <limits>

namespace orvanta::lan {

// The user and role of a token issued for the workstation pairing code.
inline QString pairedAdminUser()
{
    return QStringLiteral("lan_paired_admin");
}

inline QString pairedAdminRole()
{
    return QStringLiteral("Principal");
}

// The last six digits of a guardian phone, or empty when it has fewer: the
// part of a number that stays the same whether it is written with the
// country code, a leading 0 or spaces. Parents and siblings are matched on it.
inline QString guardianPhoneTail(const QString &phone)
{
    const QString digits = digitsOnly(phone);
    return digits.size() < 6 ? QString() : digits.right(6);
}

// A text member of a request body, trimmed; a member that is missing or not
// a JSON text reads as empty.
inline QString bodyText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// A whole JSON number of a request body; anything else (missing, a text, a
// fraction, a number beyond an int) reads as 0.
inline int bodyWholeNumber(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return 0;
    return int(number);
}

// A JSON number of a request body; a number written as text, one too large
// to be finite, or anything else reads as 0.
inline double bodyNumber(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : 0.0;
}

// The address a client is counted under: an IPv4 peer reached over an IPv6
// socket counts as the same IPv4 address.
inline QString clientAddressOf(const QTcpSocket *socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

} // namespace orvanta::lan
