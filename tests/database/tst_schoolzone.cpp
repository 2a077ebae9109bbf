/*
 * Moves the desk's system zone and the fixed clock about, and checks that dated records keep to
 * the school's own zone. Moments are built as instants in the school's zone, the process is then
 * switched to another desk zone, and the results are read back from the database, from LAN replies
 * or from Clock. Other tests cover where the school's zone comes from, when a differing desk is
 * told, and who may change it. The TZ variable, Clock and the clock trust are shared by the whole
 * process, so cleanup has to put them back after each row.
 */
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/records/FinanceRecords.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Nairobi keeps UTC+3 all year, so the expected stamps can carry a fixed +03:00.
const QByteArray kZoneTestSchool("Africa/Nairobi");

// The desk's own zone, as its system is set.
void zoneTestDesk(const QByteArray &zone)
{
    // Changing the variable is not enough by itself: tzset makes the C library read it again. The
    // change holds for the whole process until the next call.
    qputenv("TZ", zone);
    tzset();
}

QDateTime zoneTestAtNairobi(const QDate &date, const QTime &time)
{
    // The zone is given explicitly, so the result is the same instant whatever the desk is set to
    // when it is built or compared.
    return QDateTime(date, time, QTimeZone(kZoneTestSchool));
}

QString zoneTestSetting(const QString &key)
{
    return DatabaseManager::instance().setting(key);
}

} // namespace

// The school keeps a time zone of its own, and its today, the register's
// day, a payment's day and a punch's lateness follow it whatever zone the
// desk's system is set to; a desk in another zone is told so.
class TestSchoolZone : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void datedDecisionsFollowTheSchoolsZone_data();
    void datedDecisionsFollowTheSchoolsZone();
    void auditStampsOfDesksInTwoZonesAreOrdered();
    void deskInAnotherZoneIsTold_data();
    void deskInAnotherZoneIsTold();
    void olderSchoolTakesTheDesksZoneOnceAndSaysSo();
    void registrationTakesTheCountrysZone_data();
    void registrationTakesTheCountrysZone();
    void zoneIsChangedOnlyByWhoConfiguresTheSchool_data();
    void zoneIsChangedOnlyByWhoConfiguresTheSchool();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Path of the current school file, kept so that a test can close the school and open the same
    // file again.
    QString m_file;
};

void TestSchoolZone::init()
{
    // Opened on the school's Tuesday evening: every row's moment is later,
    // so no clock is behind the school.
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 17), QTime(20, 0)));
    m_file = m_env->freshDatabase();
}

void TestSchoolZone::cleanup()
{
    m_env.reset();
    // These singletons and static settings outlive the environment; left alone, a clock or zone of
    // one row would carry over into the next.
    ClockTrust::instance().forget();
    Clock::setSchoolZone(QTimeZone());
    // A fresh school starts with the desk's zone, as the registration test confirms with UTC. The
    // desk must be back in Nairobi before the next init, or its school would start in the wrong
    // zone.
    zoneTestDesk(kZoneTestSchool);
}

void TestSchoolZone::datedDecisionsFollowTheSchoolsZone_data()
{
    QTest::addColumn<QByteArray>("deskZone");
    // An instant with its zone, not a wall time, so switching the desk does not move it.
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("day");   // the school's
    QTest::addColumn<QString>("shown"); // the school's clock, HH:mm
    QTest::addColumn<bool>("late");
    const QDate tuesday(2026, 3, 17);
    const QDate wednesday(2026, 3, 18);
    // The moments stand close on either side of the school's midnight and of its limit for
    // lateness, which lies between 07:59 and 08:30. A punch at 00:00:30 belongs to the new day and
    // is early for it, while one half a minute before midnight is late for the old day.
    const struct
    {
        const char *name;
        QDateTime moment;
        const char *day;
        const char *shown;
        bool late;
    } moments[] = {
        {"the school's Tuesday before midnight", zoneTestAtNairobi(tuesday, QTime(23, 59, 30)), "2026-03-17",
            "23:59", true},
        {"the school's Wednesday after midnight", zoneTestAtNairobi(wednesday, QTime(0, 0, 30)), "2026-03-18",
            "00:00", false},
        {"the school's 07:59", zoneTestAtNairobi(wednesday, QTime(7, 59)), "2026-03-18", "07:59", false},
        {"the school's 08:30", zoneTestAtNairobi(wednesday, QTime(8, 30)), "2026-03-18", "08:30", true},
    };
    // Desks on both sides of the school's day make a use of the local date show. At 23:59:30 on
    // the 17th in Nairobi it is already 10:59:30 on the 18th in Kiritimati; at 00:00:30 on the
    // 18th it is still the 17th on UTC and in Los Angeles.
    for (const char *desk : {"Africa/Nairobi", "UTC", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        for (const auto &m : moments) {
            QTest::addRow("desk %s, %s", desk, m.name)
                << QByteArray(desk) << m.moment << QString::fromLatin1(m.day) << QString::fromLatin1(m.shown)
                << m.late;
        }
    }
}

void TestSchoolZone::datedDecisionsFollowTheSchoolsZone()
{
    QFETCH(QByteArray, deskZone);
    QFETCH(QDateTime, moment);
    QFETCH(QString, day);
    QFETCH(QString, shown);
    QFETCH(bool, late);
    // Precondition for the rest: the fresh school must hold Nairobi before the desk is moved.
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)),
        QString::fromLatin1(kZoneTestSchool));
    // One learner for each attendance write, so that a query by student id finds the row of that
    // write alone.
    const int punched = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    const int posted = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Mwangi"));
    const int dated = insertLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet Kirui"));
    // The device manager lives as long as the process, while ADM-1 returns in each row; punches
    // from earlier rows must not bear on this one.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    LanCampusClient lan;
    QVERIFY(lan.start());

    // The desk moves only after the school is open and the server runs, so the school's zone is
    // already settled and only the desk differs.
    zoneTestDesk(deskZone);
    Clock::setFixed(moment);
    QCOMPARE(Clock::todayIso(), day);

    // The phone's punch: its day and its lateness on the school's clock.
    const LanCampusReply punch
        = lan.post("/api/attendance-punch?code=ADM-1", QStringLiteral("Principal"), {});
    QVERIFY2(punch.status == 200, punch.body.constData());
    QCOMPARE(scalarOf(QStringLiteral("SELECT att_date FROM attendance WHERE student_id = ?"), {punched})
                 .toString(),
        day);
    const QString remark
        = scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = ?"), {punched})
              .toString();
    // The remark shows hours and minutes only: a punch at 23:59:30 reads "Arrived 23:59".
    QVERIFY2(remark.contains(QStringLiteral("Arrived %1").arg(shown)), qPrintable(remark));
    // Compared with the flag, not merely searched for, so an early punch wrongly marked late fails
    // as well.
    QVERIFY2(remark.contains(QLatin1String("late")) == late, qPrintable(remark));

    // A register posted without a date is the school's today; one dated the
    // school's today is not a day to come.
    const LanCampusReply undated = lan.post("/api/mark-attendance", QStringLiteral("Principal"),
        {{QStringLiteral("student_id"), posted}, {QStringLiteral("status"), QStringLiteral("Present")}});
    QVERIFY2(undated.status == 200, undated.body.constData());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT att_date FROM attendance WHERE student_id = ?"), {posted}).toString(),
        day);
    const LanCampusReply today = lan.post("/api/mark-attendance", QStringLiteral("Principal"),
        {{QStringLiteral("student_id"), dated}, {QStringLiteral("status"), QStringLiteral("Present")},
            {QStringLiteral("date"), day}});
    QVERIFY2(today.status == 200, today.body.constData());

    // A payment without a date is the school's today.
    signInAs(QStringLiteral("Bursar"), QStringLiteral("Bursar"));
    // The date is left empty on purpose; the store writes the day it chose back into this record,
    // which is why it can be compared below without a query.
    FeeTransactionRecord payment;
    payment.studentId = punched;
    payment.txType = QStringLiteral("PAYMENT");
    payment.votehead = QStringLiteral("Tuition");
    payment.paymentMethod = QStringLiteral("Cash");
    payment.amount = 1500;
    QString error;
    QVERIFY2(DatabaseManager::instance().recordFeeTransaction(payment, &error), qPrintable(error));
    QCOMPARE(payment.txDate, day);

    // The audit entry names the school's time with its offset.
    const QString stamp
        = scalarOf(QStringLiteral("SELECT created_at FROM audit_logs ORDER BY id DESC LIMIT 1")).toString();
    // The moment carries Nairobi's zone, so its hours are the school's and not the desk's. Half a
    // minute after midnight gives "2026-03-18 00:00:30+03:00" on each of the desks.
    QCOMPARE(stamp, QStringLiteral("%1 %2+03:00").arg(day, moment.toString(QStringLiteral("HH:mm:ss"))));
}

void TestSchoolZone::auditStampsOfDesksInTwoZonesAreOrdered()
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // Desks of one school in three zones write in turn across the school's
    // midnight; each entry is a second after the one before it.
    const QDateTime first = zoneTestAtNairobi(QDate(2026, 3, 17), QTime(23, 59, 58));
    // The entries fall at 23:59:58, 23:59:59, 00:00:00 and 00:00:01 in the school's time. By the
    // desks' own clocks they would read 20:59:58, 13:59:59, 11:00:00 on the next day and 00:00:01,
    // which is out of order.
    const QList<QByteArray> desks{"UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Africa/Nairobi"};
    // Entries written before this point are left out by id; COALESCE turns an empty log into 0.
    const int before = scalarOf(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM audit_logs")).toInt();
    for (int i = 0; i < desks.size(); ++i) {
        zoneTestDesk(desks.at(i));
        Clock::setFixed(first.addSecs(i));
        QVERIFY(db.logAudit(QStringLiteral("ZONE_TEST"), QString::fromLatin1(desks.at(i))));
    }
    // Read back by a desk in yet another zone.
    zoneTestDesk("Asia/Kolkata");
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    q.prepare(QStringLiteral("SELECT created_at FROM audit_logs WHERE id > ? ORDER BY id"));
    q.addBindValue(before);
    QVERIFY(q.exec());
    QList<QDateTime> read;
    while (q.next())
        read.append(Clock::readSchoolTime(q.value(0).toString(), Qt::ISODate));
    // Checked before the loop indexes the list, and it also shows that nothing else wrote an entry
    // in between.
    QCOMPARE(read.size(), desks.size());
    for (int i = 0; i < read.size(); ++i)
        QCOMPARE(read.at(i), first.addSecs(i));
    // A stamp of an older release carries no offset: it reads as the school's
    // wall time, before the entries after it.
    QCOMPARE(Clock::readSchoolTime(QStringLiteral("2026-03-17 23:59:57"), Qt::ISODate), first.addSecs(-1));
    int verified = 0;
    QVERIFY(db.verifyAuditChain(&verified));
    // The chain also covers entries made before this test's four, so the count may be higher.
    QVERIFY(verified >= desks.size());
}

void TestSchoolZone::deskInAnotherZoneIsTold_data()
{
    QTest::addColumn<QByteArray>("school");
    QTest::addColumn<QByteArray>("desk");
    // True when the desk must be told of the difference. What counts is the time over the whole
    // year, not the zone's name.
    QTest::addColumn<bool>("said");
    QTest::newRow("desk in the school's zone") << kZoneTestSchool << kZoneTestSchool << false;
    QTest::newRow("another name of the school's time")
        << kZoneTestSchool << QByteArray("Africa/Addis_Ababa") << false;
    QTest::newRow("same time all year")
        << QByteArray("Europe/London") << QByteArray("Europe/Lisbon") << false;
    QTest::newRow("desk on UTC") << kZoneTestSchool << QByteArray("UTC") << true;
    QTest::newRow("desk in Kiritimati") << kZoneTestSchool << QByteArray("Pacific/Kiritimati") << true;
    QTest::newRow("desk in Los Angeles") << kZoneTestSchool << QByteArray("America/Los_Angeles") << true;
    // The same time in winter, an hour apart in summer.
    QTest::newRow("apart only in summer")
        << QByteArray("Europe/London") << QByteArray("Africa/Abidjan") << true;
}

void TestSchoolZone::deskInAnotherZoneIsTold()
{
    QFETCH(QByteArray, school);
    QFETCH(QByteArray, desk);
    QFETCH(bool, said);
    // A day in December, when London and Abidjan show the same time. A comparison of the present
    // offsets alone would miss the hour between them in summer.
    Clock::setFixed(zoneTestAtNairobi(QDate(2026, 12, 17), QTime(9, 0)));
    QVERIFY(DatabaseManager::instance().setSetting(
        QLatin1String(DatabaseManager::kSchoolTimeZoneKey), QString::fromLatin1(school)));
    // Called after the setting is stored, so that the zone it takes up is this row's and not the
    // one the school was opened with.
    DatabaseManager::instance().adoptSchoolZone();
    zoneTestDesk(desk);
    const QString text = Clock::zoneDifferenceText();
    QCOMPARE(!text.isEmpty(), said);
    if (said) {
        // The text must name both zones, so that the reader can tell which is the school's and
        // which the desk's.
        QVERIFY2(text.contains(QString::fromLatin1(school)) && text.contains(QString::fromLatin1(desk)),
            qPrintable(text));
    }
}

void TestSchoolZone::olderSchoolTakesTheDesksZoneOnceAndSaysSo()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A school of an older release keeps no zone.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Kilimani Academy")));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // The row is removed by SQL to leave the school with no zone at all. The key is spelled out
    // here and must stay equal to kSchoolTimeZoneKey.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM school_settings WHERE key = 'school_time_zone'")));
    db.close();

    // Set between the close and the next open, because the missing zone is filled in from the desk
    // while the school opens.
    zoneTestDesk("America/Los_Angeles");
    QVERIFY(db.initialize(m_file) && db.waitUntilWritable());
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)),
        QStringLiteral("America/Los_Angeles"));
    QCOMPARE(Clock::schoolZone().id(), QByteArray("America/Los_Angeles"));
    const QString notice = db.takeSchoolZoneNotice();
    QVERIFY2(notice.contains(QLatin1String("America/Los_Angeles")), qPrintable(notice));
    // Taking the notice also clears it, so a second call returns an empty string.
    QCOMPARE(db.takeSchoolZoneNotice(), QString());

    // Kept: the next open, on a desk elsewhere, keeps it and says nothing of it.
    db.close();
    zoneTestDesk("UTC");
    QVERIFY(db.initialize(m_file) && db.waitUntilWritable());
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)),
        QStringLiteral("America/Los_Angeles"));
    QCOMPARE(db.takeSchoolZoneNotice(), QString());
    // The two messages are separate: the notice of an adopted zone stays silent, while the desk on
    // UTC is still told that it differs from the school in Los Angeles.
    QVERIFY(!Clock::zoneDifferenceText().isEmpty());
}

void TestSchoolZone::registrationTakesTheCountrysZone_data()
{
    QTest::addColumn<QString>("county");
    QTest::addColumn<QStringList>("curricula");
    // The zone the school must hold after registration.
    QTest::addColumn<QString>("zone");
    const QStringList cbc{QStringLiteral("kenyan_cbc")};
    const QStringList cambridge{QStringLiteral("british_cambridge")};
    // The desk of these rows stands on UTC: a school whose country the
    // registration does not tell keeps it.
    QTest::newRow("county names the country") << "Kisumu, Kenya" << cambridge << "Africa/Nairobi";
    QTest::newRow("a curriculum of one country") << "Kiambu" << cbc << "Africa/Nairobi";
    // The country named in the county outweighs the curriculum, which by itself gave Nairobi in
    // the row above.
    QTest::newRow("another country named") << "Lagos, Nigeria" << cbc << "Africa/Lagos";
    QTest::newRow("a curriculum taught worldwide") << "Kiambu" << cambridge << "UTC";
    // No single zone can be picked for such a country, and UTC is not one of its own, so the
    // school keeps what it had.
    QTest::newRow("a country of many zones, the desk in none")
        << "Texas, United States" << cambridge << "UTC";
}

void TestSchoolZone::registrationTakesTheCountrysZone()
{
    QFETCH(QString, county);
    QFETCH(QStringList, curricula);
    QFETCH(QString, zone);
    zoneTestDesk("UTC");
    // The school made by init took the zone the desk had then, so a second one is created now that
    // the desk stands on UTC.
    m_file = m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // Shows the starting point, so that a Nairobi or Lagos found afterwards can only have come
    // from the registration.
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)), QStringLiteral("UTC"));
    QString error;
    QVERIFY2(db.registerSchool(QStringLiteral("Kilimani Academy"), QString(), curricula,
                 QStringLiteral("Jane Head"), QStringLiteral("head"), QStringLiteral("S3cure pass"),
                 QStringLiteral("+254700111222"), QString(), QString(), QString(), county, false, &error),
        qPrintable(error));
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)), zone);
    // The running clock must follow at once, not just the stored setting, with no reopening in
    // between.
    QCOMPARE(QString::fromUtf8(Clock::schoolZone().id()), zone);
}

void TestSchoolZone::zoneIsChangedOnlyByWhoConfiguresTheSchool_data()
{
    QTest::addColumn<QString>("role");
    // The last two rows sign in as the principal, so it is the value and not the role that gets
    // them refused.
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("saved");
    QTest::newRow("the principal") << "Principal"
                                   << "Africa/Lagos" << true;
    QTest::newRow("a teacher") << "Teacher"
                               << "Africa/Lagos" << false;
    QTest::newRow("no zone of that name") << "Principal"
                                          << "Mars/Olympus" << false;
    QTest::newRow("an empty zone") << "Principal"
                                   << "" << false;
}

void TestSchoolZone::zoneIsChangedOnlyByWhoConfiguresTheSchool()
{
    QFETCH(QString, role);
    QFETCH(QString, entered);
    QFETCH(bool, saved);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(role);
    QString error;
    // The first argument is the zone the school holds now and the second the one entered.
    const bool done = db.saveSchoolTimeZoneEdit(QString::fromLatin1(kZoneTestSchool), entered, {}, &error);
    QCOMPARE(done, saved);
    // A refused edit must leave both the setting and the running clock on the old zone.
    const QString expected = saved ? entered : QString::fromLatin1(kZoneTestSchool);
    QCOMPARE(zoneTestSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey)), expected);
    QCOMPARE(QString::fromUtf8(Clock::schoolZone().id()), expected);
    if (!saved) {
        QVERIFY(!error.isEmpty());
        // Only the principal's refusals concern the value and must quote it, as 'Mars/Olympus' or
        // as '' for an empty entry. The teacher entered a valid zone, so for that row any message
        // will do.
        if (role == QLatin1String("Principal"))
            QVERIFY2(error.contains(QStringLiteral("'%1'").arg(entered)), qPrintable(error));
    }
    // No other road stores a zone no desk knows.
    QVERIFY(
        !db.setSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey), QStringLiteral("Nowhere/Town")));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchoolZone)
#include "tst_schoolzone.moc"
