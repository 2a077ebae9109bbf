#pragma once

// What the server's source files share and nobody else needs.
#include "core/lan/LanRequest.h"

#include <QHostAddress>
#include <QString>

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

// A guardian phone as one number whatever way it is written: its digits,
// without the country code "254" or the trunk "0" before the subscriber
// number, so "0712 345 678", "+254 712 345 678" and "712345678" are the same
// number. Empty when fewer than six digits remain: too short to be anyone's
// phone. Parents and siblings are matched on the whole of it.
inline QString guardianPhoneKey(const QString &phone)
{
    QString digits = digitsOnly(phone);
    if (digits.size() >= 12 && digits.startsWith(QLatin1String("254")))
        digits.remove(0, 3);
    else if (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits.size() < 6 ? QString() : digits;
}

// The address a client is counted under: an IPv4 peer reached over an IPv6
// socket counts as the same IPv4 address, and an IPv6 peer as its whole
// address. A school's network is one IPv6 /64, every phone of it included:
// counting the /64 would make one phone's failures or connections every
// phone's.
inline QString clientAddressOf(const QHostAddress &peer)
{
    bool isIpv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    QHostAddress plain = peer;
    plain.setScopeId(QString());
    return plain.toString().toLower();
}

} // namespace orvanta::lan
