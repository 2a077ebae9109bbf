#include "core/records/IdentityKey.h"

#include <QtTest>

using namespace orvanta;

Q_DECLARE_METATYPE(orvanta::IdentityKind)

// Every spelling of one identity gives one key; two identities never share one.
class TestIdentityKey : public QObject
{
    Q_OBJECT

private slots:
    void spellingsOfOneIdentityShareAKey_data();
    void spellingsOfOneIdentityShareAKey();
};

void TestIdentityKey::spellingsOfOneIdentityShareAKey_data()
{
    QTest::addColumn<IdentityKind>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    const auto A = IdentityKind::AdmissionNumber;
    QTest::newRow("admission case") << A << "ADM-100" << "adm-100" << true;
    QTest::newRow("admission without dash") << A << "ADM-100" << "ADM100" << true;
    QTest::newRow("admission spaced") << A << "ADM-100" << "ADM 100 " << true;
    QTest::newRow("admission zero-width space") << A << "ADM-100" << QString::fromUtf8("ADM-10\u200B0") << true;
    QTest::newRow("admission non-breaking hyphen") << A << "ADM-100" << QString::fromUtf8("ADM\u2011100") << true;
    QTest::newRow("admission full-width digits") << A << "ADM-100" << QString::fromUtf8("ADM-\uFF11\uFF10\uFF10")
                                                 << true;
    QTest::newRow("admission leading zero is another number") << A << "ADM-010" << "ADM-10" << false;
    QTest::newRow("stream case and space") << IdentityKind::Stream << "North" << QString::fromUtf8("No\u00A0rth ")
                                           << true;
    QTest::newRow("club spaces") << IdentityKind::Club << "Drama Club" << "drama  club" << true;
    QTest::newRow("subject name") << IdentityKind::SubjectName << "Social Studies"
                                  << QString::fromUtf8("SOCIAL\u00A0STUDIES") << true;
    QTest::newRow("isbn dashes") << IdentityKind::Isbn << "978-9966-01-200-1" << "9789966012001" << true;
    QTest::newRow("isbn ten and thirteen") << IdentityKind::Isbn << "0-306-40615-2" << "9780306406157" << true;
    QTest::newRow("phone forms") << IdentityKind::Phone << "0711 222 333" << "+254 711-222-333" << true;
    QTest::newRow("two phones") << IdentityKind::Phone << "0711222333" << "0711222334" << false;
    QTest::newRow("card separators") << IdentityKind::Card << "RF-00AA11" << "rf-00aa11" << true;
    QTest::newRow("empty names nobody") << A << "" << " " << false;
}

void TestIdentityKey::spellingsOfOneIdentityShareAKey()
{
    QFETCH(IdentityKind, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(sameIdentity(kind, first, second), same);
}

QTEST_GUILESS_MAIN(TestIdentityKey)
#include "tst_identitykey.moc"
