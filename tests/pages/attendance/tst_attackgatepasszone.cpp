// The gate pass's departure and return boxes on a desk whose zone is not
// the school's: the pass proposes and stores the school's wall time, not
// the desk's (a desk set to UTC in a Nairobi school proposed 04:45 for a
// pass issued at 07:45 and stored it so).
#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QTimeZone>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Changes the zone of the whole process. tzset() makes the C library take up the new TZ value, and
// the setting lasts until the next call, which is why cleanup() sets Nairobi again.
void atkPassDesk(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// The tests change state that belongs to the process and not to the fixture: the TZ variable, the
// school's zone and the clock. init() and cleanup() bring these back to a known start around every
// data row.
class TestAttackGatePassZone : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void passTimesAreTheSchoolsWallTime_data();
    void passTimesAreTheSchoolsWallTime();
    void anHourTheSchoolsClockSkipsIsRefused();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PromptScript> m_prompts;
};

void TestAttackGatePassZone::init()
{
    // Must come before the environment is made: the QDateTime below names no zone, so it is read
    // in the desk's, here as 20:00 in Nairobi.
    atkPassDesk("Africa/Nairobi");
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 17), QTime(20, 0)));
    m_env->freshDatabase();
    m_prompts = std::make_unique<PromptScript>();
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Deputy"), 3, QStringLiteral("deputy"));
    ClassStreamRecord record;
    record.gradeLevel = QStringLiteral("Grade 4");
    record.streamName = QStringLiteral("East");
    QVERIFY(DatabaseManager::instance().saveClassStream(record));
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Akinyi Atieno")) > 0);
}

void TestAttackGatePassZone::cleanup()
{
    m_prompts.reset();
    m_env.reset();
    // The instance outlives the environment, and the next init() starts again at 17 March, earlier
    // than the moments the tests set, so nothing may be carried over.
    ClockTrust::instance().forget();
    // A default QTimeZone is invalid, which takes away the zone the last test adopted.
    Clock::setSchoolZone(QTimeZone());
    atkPassDesk("Africa/Nairobi");
}

void TestAttackGatePassZone::passTimesAreTheSchoolsWallTime_data()
{
    QTest::addColumn<QByteArray>("school");
    QTest::addColumn<QByteArray>("desk");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("departure"); // as proposed, shown and stored
    QTest::addColumn<QString>("expected");  // seven hours later
    // Carries its own zone, so it stays the same instant whichever desk zone is set later.
    const QDateTime morning(QDate(2026, 3, 18), QTime(7, 45), QTimeZone("Africa/Nairobi"));
    // The same instant reads differently on each foreign desk: 07:45 in Nairobi is 04:45 in UTC,
    // 18:45 in Kiritimati, and 17:45 on the day before in Pago Pago. The date can therefore be
    // wrong as well as the hour, yet the expected texts are the same for all five.
    for (const char *desk :
        {"Africa/Nairobi", "UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago", "America/Los_Angeles"}) {
        QTest::addRow("Nairobi school, desk %s", desk)
            << QByteArray("Africa/Nairobi") << QByteArray(desk) << morning << "2026-03-18 07:45"
            << "2026-03-18 14:45";
    }
    // The school's clocks go forward at 01:00 that night: seven hours after
    // 00:30 is 08:30 on its clock.
    QTest::newRow("London school the night its clocks go forward, desk UTC")
        << QByteArray("Europe/London") << QByteArray("UTC")
        << QDateTime(QDate(2026, 3, 29), QTime(0, 30), QTimeZone("Europe/London")) << "2026-03-29 00:30"
        << "2026-03-29 08:30";
}

void TestAttackGatePassZone::passTimesAreTheSchoolsWallTime()
{
    QFETCH(QByteArray, school);
    QFETCH(QByteArray, desk);
    QFETCH(QDateTime, moment);
    QFETCH(QString, departure);
    QFETCH(QString, expected);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey), QString::fromLatin1(school)));
    // Takes no zone as an argument, so it is called once the setting above is stored.
    db.adoptSchoolZone();
    atkPassDesk(desk);
    // The moment is fixed before the page and its form exist, so the proposed times come from it.
    Clock::setFixed(moment);

    AttendancePage page;
    QString shownDeparture;
    // The handler is queued before the click, because the form opens during the click and has to
    // be answered from inside it.
    m_prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        // Read before anything is filled in. The handler never touches the time boxes, so the
        // stored times checked below are the ones the form proposed.
        shownDeparture = child<QDateTimeEdit>(dialog, "departureEdit")->text();
        child<QComboBox>(dialog, "learnerCombo")->setCurrentIndex(0);
        child<QLineEdit>(dialog, "reasonEdit")->setText(QStringLiteral("Dental appointment"));
        dialog->accept();
    });
    // Answers the prompt that follows the form. The pass is still expected to be stored after this
    // No.
    m_prompts->press(QMessageBox::No);
    click(&page, "issueGatePassButton");
    // Parsed and formatted in the same zone, so only the layout changes: "2026-03-18 07:45"
    // becomes "18 Mar 2026 07:45".
    const QDateTime wall = QDateTime::fromString(departure, QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(shownDeparture, wall.toString(QStringLiteral("dd MMM yyyy HH:mm")));
    const QList<GatePassRecord> passes = db.gatePasses(QString(), QString());
    QCOMPARE(passes.size(), 1);
    QCOMPARE(passes.first().departureTime, departure);
    QCOMPARE(passes.first().expectedReturnTime, expected);
}

// A wall time the school's clock never shows (01:30 the night London's
// clocks go forward) names no moment: the form says so and stores nothing.
void TestAttackGatePassZone::anHourTheSchoolsClockSkipsIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(
        db.setSetting(QLatin1String(DatabaseManager::kSchoolTimeZoneKey), QStringLiteral("Europe/London")));
    db.adoptSchoolZone();
    // UTC has no clock change, so the box can hold 01:30 as typed. In the school's zone the clock
    // jumps from 01:00 to 02:00 that night, and 01:30 falls in the gap.
    atkPassDesk("UTC");
    Clock::setFixed(QDateTime(QDate(2026, 3, 29), QTime(0, 20), QTimeZone("Europe/London")));
    AttendancePage page;
    m_prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        auto *box = child<QDateTimeEdit>(dialog, "departureEdit");
        // As typed: the box's own reading of 01:30.
        box->setDateTime(QDateTime(QDate(2026, 3, 29), QTime(1, 30), box->timeSpec()));
        child<QComboBox>(dialog, "learnerCombo")->setCurrentIndex(0);
        child<QLineEdit>(dialog, "reasonEdit")->setText(QStringLiteral("Dental appointment"));
        dialog->accept();
        // After the refusal the form must not have closed as accepted. The reject() that follows
        // then closes it, so that the click can return.
        QVERIFY(dialog->isVisible() || dialog->result() != QDialog::Accepted);
        dialog->reject();
    });
    // Queued second, for the refusal that appears while the handler above is still inside
    // accept().
    m_prompts->accept();
    click(&page, "issueGatePassButton");
    // The form is request 0 and the refusal request 1, so at least two must exist before at(1) is
    // read.
    QCOMPARE(m_prompts->requests().size() >= 2, true);
    const PromptRequest refusal = m_prompts->requests().at(1);
    QCOMPARE(refusal.title, QStringLiteral("Validation"));
    QVERIFY2(refusal.text.contains(QLatin1String("skips")), qPrintable(refusal.text));
    QCOMPARE(db.gatePasses(QString(), QString()).size(), 0);
}

QTEST_MAIN(TestAttackGatePassZone)
#include "tst_attackgatepasszone.moc"
