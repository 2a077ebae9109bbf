#pragma once

// What the server's source files share and nobody else needs.
#include "core/lan/LanRequest.h"

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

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
