// A request's claim in the school file, written by one desk and read by another whose time zone
// differs (a laptop left on UTC, a desk set to its owner's home zone). A claim is one moment: it
// is live for the same 300 s wherever it is read, and ended after them.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QtTest>

#include <ctime>

using namespace orvanta;

namespace {

// The desk's zone for what follows, as a desk started with TZ set reads it.
void attackClaimsZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestAttackBatchClaims : public QObject
{
    Q_OBJECT

private slots:
    void aClaimIsOneMomentInEveryZone_data();
    void aClaimIsOneMomentInEveryZone();
};

void TestAttackBatchClaims::aClaimIsOneMomentInEveryZone_data()
{
    QTest::addColumn<QByteArray>("writerZone");
    QTest::addColumn<int>("secondsLater"); // when the reading desk looks
    QTest::addColumn<bool>("live");
    const QList<QByteArray> zones{"Africa/Nairobi", "UTC", "Asia/Dubai", "America/New_York", "Asia/Kolkata"};
    for (const QByteArray &zone : zones) {
        QTest::addRow("written in %s, read at once", zone.constData()) << zone << 10 << true;
        QTest::addRow("written in %s, read 4 min later", zone.constData()) << zone << 240 << true;
        QTest::addRow("written in %s, read 6 min later", zone.constData()) << zone << 360 << false;
    }
}

void TestAttackBatchClaims::aClaimIsOneMomentInEveryZone()
{
    QFETCH(QByteArray, writerZone);
    QFETCH(int, secondsLater);
    QFETCH(bool, live);
    const QByteArray schoolZone = qgetenv("TZ");
    const auto restore = qScopeGuard([schoolZone] { attackClaimsZone(schoolZone.constData()); });
    const QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(7, 0), Qt::UTC);
    test::TestEnvironment env(start);
    env.freshDatabase();
    // One moment for every desk: each reads it in its own zone.
    Clock::setFixed(start);
    DatabaseManager &db = DatabaseManager::instance();
    const QString road = QStringLiteral("Fee Reminders");
    const QString period = QStringLiteral("Term 1 2026");
    const QString channel = QStringLiteral("SMS");
    const BatchClaim wanted{QStringLiteral("254700000001"), QStringLiteral("ADM-1"), {}, {}};
    const auto claimAs = [&](const QString &desk, QList<BatchClaim> *others) {
        qint64 afterId = 0;
        QString error;
        const bool ok = db.claimBatchMessages(
            road, period, channel, &afterId, desk, false,
            [&](const QList<ParentNoticeRecord> &, QList<BatchClaim> *) { return QList<BatchClaim>{wanted}; },
            [](const QString &written) { return written; }, others, &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    };

    // Desk A, in its zone, claims the guardian just before its request.
    attackClaimsZone(writerZone.constData());
    QList<BatchClaim> othersOfA;
    QVERIFY(claimAs(QStringLiteral("desk-a"), &othersOfA));
    QVERIFY(othersOfA.isEmpty());

    // Desk B, in the school's zone, looks `secondsLater` on.
    attackClaimsZone(schoolZone.constData());
    Clock::setFixed(start.addSecs(secondsLater));
    QList<BatchClaim> othersOfB;
    QVERIFY(claimAs(QStringLiteral("desk-b"), &othersOfB));
    QVERIFY2(othersOfB.isEmpty() != live,
        qPrintable(QStringLiteral("A's claim %1 read as %2")
                       .arg(othersOfB.isEmpty() ? QString() : othersOfB.constFirst().claimedAt,
                           othersOfB.isEmpty() ? QStringLiteral("ended") : QStringLiteral("live"))));
    if (live)
        QVERIFY(DatabaseManager::batchClaimIsLive(othersOfB.constFirst().claimedAt, Clock::now()));
}

QTEST_GUILESS_MAIN(TestAttackBatchClaims)
#include "tst_attackbatchclaims.moc"
