// The portal address that phones on the school network are given while no
// portal server is listening.
#include "core/lan/PortalAddress.h"

#include <QtTest>

using namespace orvanta;

namespace {

// "up,loop:addr addr|..." — one interface per bar; flags before the colon.
QList<PortalInterface> interfacesFrom(const QString &description)
{
    QList<PortalInterface> interfaces;
    // Empty parts are skipped, so an empty description gives an empty list rather than one
    // interface without addresses.
    for (const QString &part : description.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        PortalInterface interface;
        const QStringList flags = part.section(QLatin1Char(':'), 0, 0).split(QLatin1Char(','));
        // A flag counts when it is a whole word of the comma-separated list. Other words, such as
        // "down" in the rows below, set nothing and simply leave up false.
        interface.up = flags.contains(QLatin1String("up"));
        interface.loopback = flags.contains(QLatin1String("loop"));
        for (const QString &address :
            part.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            interface.addresses.append(QHostAddress(address));
        interfaces.append(interface);
    }
    return interfaces;
}

} // namespace

class TestPortalAddress : public QObject
{
    Q_OBJECT

private slots:
    void pick_data();
    void pick();
    void urlNamesAddressAndPort();
};

void TestPortalAddress::pick_data()
{
    QTest::addColumn<QString>("interfaces");
    QTest::addColumn<QString>("address");

    // The flags end at the first colon; the addresses after it are split on blanks.
    QTest::newRow("nothing at all") << ""
                                    << "127.0.0.1";
    QTest::newRow("loopback only") << "up,loop:127.0.0.1"
                                   << "127.0.0.1";
    QTest::newRow("link-local and loopback only") << "up,loop:127.0.0.1|up:169.254.10.20"
                                                  << "127.0.0.1";
    QTest::newRow("link-local skipped for the next address") << "up:169.254.10.20 192.168.1.15"
                                                             << "192.168.1.15";
    QTest::newRow("down interface skipped though it has an address") << "down:10.0.0.5|up:192.168.1.15"
                                                                     << "192.168.1.15";
    QTest::newRow("first usable interface wins") << "up:10.0.0.5|up:192.168.1.15"
                                                 << "10.0.0.5";
    QTest::newRow("IPv6 never chosen") << "up:fe80::1 2001:db8::5|up:172.16.4.2"
                                       << "172.16.4.2";
    QTest::newRow("IPv4-mapped IPv6 is not IPv4") << "up:::ffff:10.1.1.1"
                                                  << "127.0.0.1";
    // Here 169 and 254 are the second and third numbers. A search for "169.254." anywhere in the
    // text, instead of at its start, would skip this address and give 127.0.0.1.
    QTest::newRow("169.254 only as a prefix") << "up:10.169.254.1"
                                              << "10.169.254.1";
}

void TestPortalAddress::pick()
{
    QFETCH(QString, interfaces);
    QFETCH(QString, address);
    QCOMPARE(pickPortalIpv4Address(interfacesFrom(interfaces)), address);
}

void TestPortalAddress::urlNamesAddressAndPort()
{
    const QString address = localIpv4Address();
    QVERIFY(!address.startsWith(QLatin1String("169.254.")));
    QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
    QCOMPARE(portalUrlFor(QStringLiteral("10.0.0.7"), 9001), QStringLiteral("http://10.0.0.7:9001/"));
}

QTEST_GUILESS_MAIN(TestPortalAddress)
#include "tst_portaladdress.moc"
