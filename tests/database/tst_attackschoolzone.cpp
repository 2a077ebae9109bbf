// The school's own zone from outside: the stored zone as another program
// (or an older desk) wrote it, and changed by another desk while this one
// runs. A payment recorded at the school's 00:30 on Wednesday, by a desk set
// to UTC (still Tuesday there), lands on the day of the zone the school
// keeps; a zone this computer does not know is said at every sign-in,
// naming it, never followed silently.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/records/FinanceRecords.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QTimeZone>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

void atkZoneDesk(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// Wednesday 00:30 at the school in Nairobi; Tuesday 21:30 on a UTC desk.
const QDateTime kAtkZoneMoment(QDate(2026, 3, 17), QTime(21, 30), Qt::UTC);

} // namespace

class TestAttackSchoolZone : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedZoneIsFollowedOrNamed_data();
    void storedZoneIsFollowedOrNamed();
    void auditStampsAcrossTheNightTheClocksGoBack();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_file;
};

void TestAttackSchoolZone::init()
{
    atkZoneDesk("Africa/Nairobi");
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 17), QTime(20, 0)));
    m_file = m_env->freshDatabase();
}

void TestAttackSchoolZone::cleanup()
{
    m_env.reset();
    ClockTrust::instance().forget();
    Clock::setSchoolZone(QTimeZone());
    atkZoneDesk("Africa/Nairobi");
}

void TestAttackSchoolZone::storedZoneIsFollowedOrNamed_data()
{
    QTest::addColumn<QString>("stored");    // as another program writes it
    QTest::addColumn<bool>("whileRunning"); // else written before this desk opens
    QTest::addColumn<QString>("day");       // the payment's day
    QTest::addColumn<bool>("named");        // the sign-in names the stored text
    const struct
    {
        const char *name;
        const char *stored;
        const char *day;
        bool named;
    } rows[] = {
        {"the school's zone", "Africa/Nairobi", "2026-03-18", false},
        {"padded with spaces", "  Africa/Nairobi ", "2026-03-18", false},
        {"an offset zone Qt names", "UTC+03:00", "2026-03-18", false},
        {"across the date line east", "Pacific/Kiritimati", "2026-03-18", false},
        {"across the date line west", "Pacific/Pago_Pago", "2026-03-17", false},
        {"another continent", "America/Los_Angeles", "2026-03-17", false},
        // Unknown to this computer: the desk's own zone (UTC, still
        // Tuesday) dates the payment, and the user is told which zone.
        {"a zone no computer knows", "Mars/Base", "2026-03-17", true},
        {"an offset without a zone", "+03:00", "2026-03-17", true},
        {"a zone spelt in lower case", "africa/nairobi", "2026-03-17", true},
        {"garbled",
            "Afr\xc3\xaf"
            "ca/N\xc3\xa4"
            "irobi;--",
            "2026-03-17", true},
    };
    for (const bool running : {false, true}) {
        for (const auto &r : rows) {
            QTest::addRow("%s, %s", r.name, running ? "changed while this desk runs" : "found at the open")
                << QString::fromUtf8(r.stored) << running << QString::fromLatin1(r.day) << r.named;
        }
    }
}

void TestAttackSchoolZone::storedZoneIsFollowedOrNamed()
{
    QFETCH(QString, stored);
    QFETCH(bool, whileRunning);
    QFETCH(QString, day);
    QFETCH(bool, named);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    const int marked = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"));
    QString quoted = stored;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString write
        = QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = 'school_time_zone'")
              .arg(quoted);
    atkZoneDesk("UTC");
    if (whileRunning) {
        // This desk has read the school's zone (Nairobi) and runs on.
        QCOMPARE(Clock::schoolZone().id(), QByteArray("Africa/Nairobi"));
        (void)db.takeSchoolZoneNotice();
        QVERIFY(OtherDeskProcess::instance().run(m_file, write));
    } else {
        db.close();
        QVERIFY(OtherDeskProcess::instance().run(m_file, write));
        QVERIFY(db.initialize(m_file) && db.waitUntilWritable());
    }
    Clock::setFixed(kAtkZoneMoment);
    // A phone's register posted without a date: the school's today.
    LanCampusClient lan;
    QVERIFY(lan.start());
    const LanCampusReply undated = lan.post("/api/mark-attendance", QStringLiteral("Principal"),
        {{QStringLiteral("student_id"), marked}, {QStringLiteral("status"), QStringLiteral("Present")}});
    QVERIFY2(undated.status == 200, undated.body.constData());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT att_date FROM attendance WHERE student_id = ?"), {marked}).toString(),
        day);
    signInAs(QStringLiteral("Bursar"), QStringLiteral("Bursar"));
    FeeTransactionRecord payment;
    payment.studentId = learner;
    payment.txType = QStringLiteral("PAYMENT");
    payment.votehead = QStringLiteral("Tuition");
    payment.paymentMethod = QStringLiteral("Cash");
    payment.amount = 1500;
    QString error;
    QVERIFY2(db.recordFeeTransaction(payment, &error), qPrintable(error));
    QCOMPARE(payment.txDate, day);
    const QString notice = db.takeSchoolZoneNotice();
    QCOMPARE(notice.contains(stored.trimmed()), named);
    // Said at every sign-in while it stands, not once.
    if (named)
        QVERIFY(db.takeSchoolZoneNotice().contains(stored.trimmed()));
    // The stored text stays as written: the desk changes no school setting.
    QCOMPARE(db.setting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)), stored);
}

// A London school the night its clocks go back: 01:30 is read twice. The
// stamps carry their offsets, so entries of desks in other zones read back
// in the order they were written, and the chain holds.
void TestAttackSchoolZone::auditStampsAcrossTheNightTheClocksGoBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(
        db.setSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey), QStringLiteral("Europe/London")));
    db.adoptSchoolZone();
    signInAs(QStringLiteral("Principal"));
    // 01:30 summer time, 01:10 winter time (later), 01:30 winter time.
    const QList<QDateTime> moments{QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC),
        QDateTime(QDate(2026, 10, 25), QTime(1, 10), Qt::UTC),
        QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC)};
    const QList<QByteArray> desks{"UTC", "Africa/Nairobi", "America/Los_Angeles"};
    const int before = scalarOf(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM audit_logs")).toInt();
    for (int i = 0; i < moments.size(); ++i) {
        atkZoneDesk(desks.at(i));
        Clock::setFixed(moments.at(i));
        QVERIFY(db.logAudit(QStringLiteral("ZONE_TEST"), QString::fromLatin1(desks.at(i))));
    }
    atkZoneDesk("Asia/Kolkata");
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    q.prepare(QStringLiteral("SELECT created_at FROM audit_logs WHERE id > ? ORDER BY id"));
    q.addBindValue(before);
    QVERIFY(q.exec());
    QStringList stamps;
    while (q.next())
        stamps << q.value(0).toString();
    QCOMPARE(stamps,
        (QStringList{"2026-10-25 01:30:00+01:00", "2026-10-25 01:10:00+00:00", "2026-10-25 01:30:00+00:00"}));
    for (int i = 0; i < stamps.size(); ++i)
        QCOMPARE(Clock::readSchoolTime(stamps.at(i), Qt::ISODate).toUTC(), moments.at(i));
    int verified = 0;
    QVERIFY(db.verifyAuditChain(&verified));
    QVERIFY(verified >= moments.size());
}

QTEST_MAIN(TestAttackSchoolZone)
#include "tst_attackschoolzone.moc"
