/*
 * Turns the machine's network interfaces into the link phones open: localIpv4Address copies the
 * system's list into plain PortalInterface values, pickPortalIpv4Address chooses from those
 * without querying the system, and portalUrlFor formats an address and port.
 */
#include "core/lan/PortalAddress.h"

#include <QNetworkInterface>

namespace orvanta {

QString pickPortalIpv4Address(const QList<PortalInterface> &interfaces)
{
    for (const PortalInterface &interface : interfaces) {
        // Up is enough: an interface that is up but not running still counts.
        if (!interface.up || interface.loopback)
            continue;
        for (const QHostAddress &address : interface.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            if (!text.startsWith(QLatin1String("169.254.")))
                return text;
        }
    }
    // Reached for an empty list too, so the result is never empty.
    return QStringLiteral("127.0.0.1");
}

QString localIpv4Address()
{
    QList<PortalInterface> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &system : all) {
        PortalInterface interface;
        interface.up = system.flags().testFlag(QNetworkInterface::IsUp);
        interface.loopback = system.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> entries = system.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            interface.addresses.append(entry.ip());
        interfaces.append(interface);
    }
    return pickPortalIpv4Address(interfaces);
}

QString portalUrlFor(const QString &address, quint16 port)
{
    return QStringLiteral("http://%1:%2/").arg(address, QString::number(port));
}

} // namespace orvanta
