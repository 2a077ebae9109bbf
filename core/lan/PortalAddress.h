#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace orvanta {

// The port the companion portal listens on unless the system had to choose
// another.
inline constexpr quint16 kDefaultPortalPort = 8480;

// What the portal's address is chosen from: one network interface as the
// system lists it.
struct PortalInterface
{
    bool up = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The address that phones on the school's network can reach: the first IPv4
// address of an interface that is up and not the loopback, skipping the
// link-local 169.254.x.x addresses a machine gives itself without a network.
// Interfaces and addresses are walked in the order given; "127.0.0.1" when
// none qualifies.
QString pickPortalIpv4Address(const QList<PortalInterface> &interfaces);

// The same over the machine's interfaces now; worked out anew at every call
// so that it follows changes of the network.
QString localIpv4Address();

// "http://<address>:<port>/".
QString portalUrlFor(const QString &address, quint16 port);

} // namespace orvanta
