// The punch's first-year decision, tried from outside: whatever a punch
// meets (a year corrected at another desk between two punches, a fee line
// or a mark of an older year written or removed there, the year setting
// missing or garbled, a stamp in another zone, far past or ahead, the
// desk's clock past midnight of 31 December), it is refused exactly when
// the school's first year read afresh (every class, mark and ledger line)
// refuses it: the answer the punch gave when it read that year every time.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const char kPunchYearFee[] = "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                             "payment_method, reference_code, amount, term, academic_year, tx_date, "
                             "recorded_by) VALUES ('FEE-%1', 1, 'INVOICE', 'Tuition', 'Invoice', '', 100.0, "
                             "'Term 1', '%2', '2020-01-09', 'test')";

QString punchYearFee(const QString &receipt, const QString &year)
{
    return QString::fromLatin1(kPunchYearFee).arg(receipt, year);
}

BiometricPunchLogRecord punchYearPunch(const QString &at)
{
    return BiometricDeviceManager::instance()->processPunch(QStringLiteral("Gate"),
        QStringLiteral("127.0.0.1:4370"), QStringLiteral("1001"), QStringLiteral("FINGERPRINT"),
        QDateTime::fromString(at, Qt::ISODate));
}

// The year the school's records and its setting name, read whole now.
int punchYearReadAfresh()
{
    DatabaseManager &db = DatabaseManager::instance();
    return DatabaseManager::firstAcademicYearOn(
        QSqlDatabase::database(db.connectionName()), db.currentAcademicYear());
}

} // namespace

class TestAttackPunchYear : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aPunchIsRefusedAsTheYearReadAfreshRefusesIt_data();
    void aPunchIsRefusedAsTheYearReadAfreshRefusesIt();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackPunchYear::init()
{
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2020, 1, 2), QTime(6, 0)));
    env->freshDatabase();
    BiometricDeviceManager::instance()->forgetRecentPunches();
    QCOMPARE(insertLearner(QStringLiteral("S01")), 1);
    execOrFail(
        QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                       "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES "
                       "('STUDENT', 1, 'S01', 'Learner 1', '1001', '', 6, '', '2020-01-05T08:00:00')"));
}

void TestAttackPunchYear::cleanup()
{
    Clock::setFixed(defaultTestNow());
    env.reset();
}

void TestAttackPunchYear::aPunchIsRefusedAsTheYearReadAfreshRefusesIt_data()
{
    QTest::addColumn<QString>("setting"); // the academic year setting; "-": none
    QTest::addColumn<QString>("now");     // the desk's clock at the start
    // Steps " ;; " apart before the punch judged: SQL here, "other:" SQL
    // at another desk, "punch:" a punch at a time, "clock:" the desk's
    // clock moved.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("punch");
    QTest::addColumn<bool>("refused");

    const QString june = QStringLiteral("2026-06-15T10:00:00");
    QTest::newRow("31 December before the first year")
        << "2026" << june << QString() << "2025-12-31T23:30:00" << true;
    QTest::newRow("1 January of the first year")
        << "2026" << june << QString() << "2026-01-01T00:10:00" << false;
    QTest::newRow("1 January in Nairobi, stamped in UTC on 31 December")
        << "2026" << june << QString() << "2025-12-31T22:30:00Z" << true;
    QTest::newRow("31 December in Nairobi, stamped in UTC on 1 January")
        << "2026" << june << QString() << "2026-01-01T00:30:00+03:00" << false;
    QTest::newRow("the year corrected back at another desk between two punches")
        << "2026" << june
        << "punch:2025-06-02T07:30:00 ;; other:UPDATE school_settings SET value = '2025' "
           "WHERE key = 'academic_year'"
        << "2025-06-03T07:30:00" << false;
    QTest::newRow("the year corrected ahead at another desk between two punches")
        << "2025" << june
        << "punch:2025-06-02T07:30:00 ;; other:UPDATE school_settings SET value = '2026' "
           "WHERE key = 'academic_year'"
        << "2025-06-03T07:30:00" << true;
    QTest::newRow("an older fee line written at another desk between two punches")
        << "2026" << june << "punch:2024-06-02T07:30:00 ;; other:" + punchYearFee("A", "2024")
        << "2024-06-03T07:30:00" << false;
    QTest::newRow("an older mark written at another desk between two punches")
        << "2026" << june
        << "punch:2024-06-02T07:30:00 ;; other:INSERT INTO assessments (student_id, subject, term, "
           "academic_year, exam_type, score, rubric_level, points, competency_summary, teacher_remarks, "
           "assessed_at) VALUES (1, 'Mathematics', 'Term 3', '2024', 'End Term', 50, 'ME', 3, '', '', "
           "'2024-10-01')"
        << "2024-06-03T07:30:00" << false;
    QTest::newRow("the older fee line removed at another desk between two punches")
        << "2026" << june
        << punchYearFee("A", "2024")
            + " ;; punch:2023-06-02T07:30:00 ;; punch:2024-06-02T07:30:00 ;; "
              "other:DELETE FROM fee_transactions WHERE receipt_no = 'FEE-A'"
        << "2024-06-03T07:30:00" << true;
    QTest::newRow("a year with no classes yet, classes of the next")
        << "2027"
        << "2027-02-01T10:00:00"
        << "INSERT INTO classes_and_streams (grade_level, stream_name, academic_year, created_at) VALUES "
           "('Grade 6', 'East', '2027', '2027-01-01')"
        << "2026-12-01T07:30:00" << true;
    QTest::newRow("a fee line's year written 2024/2025")
        << "2026" << june << punchYearFee("A", "2024/2025") << "2024-06-03T07:30:00" << false;
    QTest::newRow("a fee line's year written FY2024")
        << "2026" << june << punchYearFee("A", "FY2024") << "2024-06-03T07:30:00" << true;
    QTest::newRow("a fee line of 1899")
        << "2026" << june << punchYearFee("A", "1899") << "1899-06-03T07:30:00" << true;
    QTest::newRow("the year one") << "2026" << june << QString() << "0001-06-03T07:30:00" << true;
    QTest::newRow("the year 9999, ahead of the clock")
        << "2026" << june << QString() << "9999-06-03T07:30:00" << true;
    QTest::newRow("the year setting missing") << "-" << june << QString() << "2025-12-31T07:30:00" << true;
    QTest::newRow("the year setting garbled") << "2O26" << june << QString() << "2025-12-31T07:30:00" << true;
    QTest::newRow("the year setting empty") << "" << june << QString() << "2026-01-02T07:30:00" << false;
    QTest::newRow("the year setting 2026/2027")
        << "2026/2027" << june << QString() << "2025-12-31T07:30:00" << true;
    // The year read at an earlier punch held the desk's own year then: past
    // midnight the school has no record of the year gone, and the year read
    // afresh is the new one.
    QTest::newRow("no year setting, the desk's clock past midnight of 31 December")
        << "-"
        << "2026-12-31T23:50:00"
        << "punch:2025-06-02T07:30:00 ;; clock:2027-01-01T00:10:00"
        << "2026-12-31T23:55:00" << true;
}

void TestAttackPunchYear::aPunchIsRefusedAsTheYearReadAfreshRefusesIt()
{
    QFETCH(QString, setting);
    QFETCH(QString, now);
    QFETCH(QString, steps);
    QFETCH(QString, punch);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    if (setting == QLatin1String("-"))
        execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'academic_year'"));
    else
        QVERIFY(db.setSetting(QStringLiteral("academic_year"), setting));
    Clock::setFixed(QDateTime::fromString(now, Qt::ISODate));
    for (const QString &step : steps.split(QStringLiteral(" ;; "), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1String("other:")))
            QVERIFY(otherDeskWrites(step.mid(6)));
        else if (step.startsWith(QLatin1String("punch:")))
            punchYearPunch(step.mid(6));
        else if (step.startsWith(QLatin1String("clock:")))
            Clock::setFixed(QDateTime::fromString(step.mid(6), Qt::ISODate));
        else
            execOrFail(step);
    }
    const BiometricPunchLogRecord record = punchYearPunch(punch);
    const int first = punchYearReadAfresh();
    const QDateTime at = QDateTime::fromString(punch, Qt::ISODate);
    const bool ahead = Clock::now().secsTo(at) > 5 * 60;
    // The rule read afresh, and the row's own word on it.
    QCOMPARE(ahead || at.date() < QDate(first, 1, 1), refused);
    QCOMPARE(record.attendanceAction == QLatin1String("TIME_REFUSED"), refused);
    if (refused && !ahead)
        QVERIFY2(record.notes.contains(QStringLiteral("(%1)").arg(first)), qPrintable(record.notes));
}

QTEST_MAIN(TestAttackPunchYear)
#include "tst_attackpunchyear.moc"
