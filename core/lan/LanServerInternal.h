#pragma once

// What the server's source files share and nobody else needs.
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
