/*
 * Drives BiometricDeviceManager::processPunch() with punches from an imagined gate and checks what
 * becomes of them: who is recognised, how the day's attendance mark changes, and what is logged
 * and signalled. init() fixes the clock, fills a new database with known people and clears the
 * manager's memory of recent punches, because the manager outlives each row. The tests then
 * compare the returned record with the attendance and log tables. Repeats, ambiguous numbers,
 * impossible times and a failed log write must leave no wrong mark behind.
 */
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

namespace {

// Both constants must name the same date: punches are made from the first, while marks are written
// and read under the second.
const QDate kDay(2026, 3, 16);
const QString kDayText = QStringLiteral("2026-03-16");

// The stored name is "Person " plus the code, which differs from the learner's name on purpose: a
// note that says "Person ADM-001" took its name from the enrolment. A failed QVERIFY in here
// leaves this helper alone, and the calling function continues.
void enrol(const QString &pin, const QString &type, int personId, const QString &code,
    const QString &card = QString(), const QString &templateHash = QString())
{
    TerminalEnrollmentRecord e;
    e.personType = type;
    e.personId = personId;
    e.personCode = code;
    e.personName = QStringLiteral("Person ") + code;
    e.deviceUserId = pin;
    // The default argument is a null string, which Qt SQL tells apart from an empty one when
    // binding values. An omitted card is therefore turned into an empty, non-null string.
    e.cardUid = card.isNull() ? QString("") : card;
    e.fingerIndex = 6;
    e.templateHash = templateHash;
    QVERIFY(DatabaseManager::instance().saveBiometricEnrollment(e));
}

// Sends a punch on the test day through the same entry point with a fixed gate, so that callers
// vary just the identifier, the time and the mode. The mode matters to the expected texts, since
// remarks quote it.
BiometricPunchLogRecord punch(
    const QString &id, const QTime &at, const QString &mode = QStringLiteral("FINGERPRINT"))
{
    return BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"), id, mode, QDateTime(kDay, at));
}

// The result of the lookup is not checked: for a learner without a mark the record stays as
// constructed, and callers recognise that by the empty status.
AttendanceRecord markOf(int learnerId)
{
    AttendanceRecord mark;
    DatabaseManager::instance().attendanceForDate(learnerId, kDayText, &mark);
    return mark;
}

int logRows()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
}

} // namespace

class TestPunchReconciliation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identification_data();
    void identification();
    void attendanceRule_data();
    void attendanceRule();
    void repeatWindow_data();
    void repeatWindow();
    void unknownPinIsHeldNotGuessed();
    void twinsAtOneNumberTakeNoPunch_data();
    void twinsAtOneNumberTakeNoPunch();
    void recordDefaults();
    void failedLogWriteUndoesThePunch();
    void impossiblePunchTimes_data();
    void impossiblePunchTimes();
    void firstYearKeptBetweenPunchesFollowsAWrite_data();
    void firstYearKeptBetweenPunchesFollowsAWrite();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestPunchReconciliation::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // Six in the evening lies after the test day's ordinary punches, the latest being at 17:12, so
    // none of them is refused as being ahead of the clock.
    Clock::setFixed(QDateTime(kDay, QTime(18, 0)));
    env->freshDatabase();
    // Rows reuse the same learner on the same day. Remembered punches from the row before would
    // turn a first punch into a DUPLICATE_IGNORED.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    // The ids are checked because later code relies on them as plain numbers, for example
    // markOf(3) for ADM-003 and student_id 1 or 2 in SQL text. ADM-002 and ADM-005 share a name on
    // purpose, and the ending of GRD-077 serves the row with PIN 1077.
    QCOMPARE(test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amani Mwangi")), 1);
    QCOMPARE(test::insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Baraka Otieno")), 2);
    QCOMPARE(test::insertLearner(QStringLiteral("ADM-003"), QStringLiteral("Chebet Kirui")), 3);
    QCOMPARE(test::insertLearner(QStringLiteral("GRD-077"), QStringLiteral("Dalia Njeri")), 4);
    QCOMPARE(test::insertLearner(QStringLiteral("ADM-005"), QStringLiteral("Baraka Otieno")), 5);
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, qualification) "
        "VALUES ('TSC-0042', 'Esther Wambui', '556677', 'Teacher', '', '', '')")));
    // One enrolment carries a PIN, a card and a template hash, so three different identifiers lead
    // to ADM-001 and the reported strategy tells them apart.
    enrol(QStringLiteral("5001"), QStringLiteral("STUDENT"), 1, QStringLiteral("ADM-001"),
        QStringLiteral("CARD-77"), QStringLiteral("TPL-9"));
    // Person id 1 is a staff member here and a learner above; the person type decides which table
    // the id belongs to.
    enrol(QStringLiteral("7000"), QStringLiteral("STAFF"), 1, QStringLiteral("TSC-0042"));
    enrol(QStringLiteral("8000"), QStringLiteral("VISITOR"), 3, QStringLiteral("V-1"));
}

void TestPunchReconciliation::cleanup()
{
    // The fixed clock is global state and would otherwise stay in force after the test.
    Clock::reset();
    env.reset();
}

void TestPunchReconciliation::identification_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<int>("confidence");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("action");

    QTest::newRow("enrolled PIN") << "5001"
                                  << "EXACT_ENROLLMENT" << 100 << "STUDENT"
                                  << "ADM-001"
                                  << "MARKED_PRESENT";
    // The template hash is matched without regard to letter case and counts as a full enrolment
    // match at 100, just like the PIN.
    QTest::newRow("template hash, any case") << "tpl-9"
                                             << "EXACT_ENROLLMENT" << 100 << "STUDENT"
                                             << "ADM-001"
                                             << "MARKED_PRESENT";
    // The card belongs to the same enrolment as PIN 5001, yet it is reported under its own
    // strategy and with 99 instead of 100.
    QTest::newRow("card") << "card-77"
                          << "CARD_UID_MATCH" << 99 << "STUDENT"
                          << "ADM-001"
                          << "MARKED_PRESENT";
    // ADM-002 has no enrolment, so this match comes from the learner's own number.
    QTest::newRow("scanned admission number") << "adm-002"
                                              << "QR_BARCODE_MATCH" << 98 << "STUDENT"
                                              << "ADM-002"
                                              << "MARKED_PRESENT";
    // The stored number sits inside the text with a letter on both sides. Numbers are compared
    // whole, so nobody is named.
    QTest::newRow("text holding an admission number") << "XADM-002Y"
                                                      << "UNMAPPED" << 0 << "UNKNOWN"
                                                      << ""
                                                      << "UNMAPPED_PENDING";
    QTest::newRow("staff number") << "TSC-0042"
                                  << "STAFF_ID_MATCH" << 98 << "STAFF"
                                  << "TSC-0042"
                                  << "STAFF_CLOCK_IN";
    // Found by the TSC number, but the record carries the staff number as its code, so both ways
    // of identifying the person log the same code.
    QTest::newRow("TSC number") << "556677"
                                << "STAFF_ID_MATCH" << 98 << "STAFF"
                                << "TSC-0042"
                                << "STAFF_CLOCK_IN";
    QTest::newRow("staff enrolment") << "7000"
                                     << "EXACT_ENROLLMENT" << 100 << "STAFF"
                                     << "TSC-0042"
                                     << "STAFF_CLOCK_IN";
    // The enrolment is found and named with full confidence, but a visitor has no attendance to
    // mark, so the action remains pending despite the match.
    QTest::newRow("enrolment of another person type") << "8000"
                                                      << "EXACT_ENROLLMENT" << 100 << "VISITOR"
                                                      << "V-1"
                                                      << "UNMAPPED_PENDING";
    // A PIN names a learner only through an enrolment: one nobody is
    // enrolled under is held, never guessed from an id or a number's tail.
    QTest::newRow("PIN after an admission-number tail") << "1077"
                                                        << "UNMAPPED" << 0 << "UNKNOWN"
                                                        << ""
                                                        << "UNMAPPED_PENDING";
    // 2026 followed by 002 looks like a year and the ending of ADM-002. That resemblance must not
    // be enough to mark the learner.
    QTest::newRow("PIN with the year in front") << "2026002"
                                                << "UNMAPPED" << 0 << "UNKNOWN"
                                                << ""
                                                << "UNMAPPED_PENDING";
    // Letter case and the doubled blank between the names are ignored, but the full name has to be
    // there, as the next row shows.
    QTest::newRow("whole name") << "amani  MWANGI"
                                << "FUZZY_NAME_MATCH" << 86 << "STUDENT"
                                << "ADM-001"
                                << "MARKED_PRESENT";
    QTest::newRow("part of a name") << "Amani"
                                    << "UNMAPPED" << 0 << "UNKNOWN"
                                    << ""
                                    << "UNMAPPED_PENDING";
    // ADM-002 and ADM-005 are both called this. With two candidates the punch is held rather than
    // given to the first one found.
    QTest::newRow("a name two learners share") << "Baraka Otieno"
                                               << "UNMAPPED" << 0 << "UNKNOWN"
                                               << ""
                                               << "UNMAPPED_PENDING";
    QTest::newRow("short id") << "zzz"
                              << "UNMAPPED" << 0 << "UNKNOWN"
                              << ""
                              << "UNMAPPED_PENDING";
}

void TestPunchReconciliation::identification()
{
    QFETCH(QString, id);
    QFETCH(QString, strategy);
    QFETCH(int, confidence);
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(QString, action);

    QSignalSpy spy(BiometricDeviceManager::instance(), &BiometricDeviceManager::punchProcessed);
    // The identifier is sent with a blank on both sides and must come back without them. Blanks
    // inside it stay, as the row with two blanks in the name shows. At 07:30 a recognised learner
    // is on time, hence MARKED_PRESENT throughout the table.
    const BiometricPunchLogRecord record = punch(QStringLiteral(" %1 ").arg(id), QTime(7, 30));
    QCOMPARE(record.deviceUserId, id);
    QCOMPARE(record.matchStrategy, strategy);
    QCOMPARE(record.confidencePct, confidence);
    QCOMPARE(record.mappedPersonType, type);
    QCOMPARE(record.mappedCode, code);
    QCOMPARE(record.attendanceAction, action);
    if (action == QLatin1String("STAFF_CLOCK_IN"))
        QCOMPARE(record.notes, QStringLiteral("Staff attendance recorded at 07:30 via FINGERPRINT"));
    if (action == QLatin1String("UNMAPPED_PENDING")) {
        // The note quotes the trimmed identifier. It is also expected for the visitor enrolment,
        // where a person was matched but nothing could be marked.
        QCOMPARE(record.notes,
            QStringLiteral("Unrecognized biometric ID '%1' \u2014 available for 1-click assignment.")
                .arg(id));
    }
    // Whatever the outcome: one log row and one signal with the record.
    QCOMPARE(logRows(), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<BiometricPunchLogRecord>().attendanceAction, action);
    // Reads the stored row, not the returned record. For a held punch the expected text is
    // "UNMAPPED/", which also requires an empty code instead of NULL: in SQL, joining with NULL
    // gives NULL, and the comparison would fail.
    QCOMPARE(test::scalarOf(
                 QStringLiteral("SELECT match_strategy || '/' || mapped_code FROM biometric_punch_logs"))
                 .toString(),
        strategy + QLatin1Char('/') + code);
}

// The rows pin down the boundaries of the day. Arrivals up to 08:05:59 are on time, lateness is
// counted in whole minutes from 08:00, and from 15:00 a punch by a learner already marked Present
// or Late is a departure. What happens depends on the mark that exists before the punch as well as
// on the time.
void TestPunchReconciliation::attendanceRule_data()
{
    QTest::addColumn<QString>("status"); // the mark before the punch; empty: none
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("newStatus"); // empty: no mark
    QTest::addColumn<QString>("newRemark");
    QTest::addColumn<QString>("notes"); // empty: the new remark

    QTest::newRow("on time") << ""
                             << "" << QTime(7, 42) << "MARKED_PRESENT"
                             << "Present"
                             << "Arrived 07:42 (FINGERPRINT - 100% match)"
                             << "";
    // The remark drops the seconds, so 08:05:59 reads 08:05.
    QTest::newRow("last second on time") << ""
                                         << "" << QTime(8, 5, 59) << "MARKED_PRESENT"
                                         << "Present"
                                         << "Arrived 08:05 (FINGERPRINT - 100% match)"
                                         << "";
    // The minutes count from 08:00 and not from the end of the tolerance: one second after
    // 08:05:59 the learner is 6 minutes late, not 0 or 1.
    QTest::newRow("first second late") << ""
                                       << "" << QTime(8, 6) << "MARKED_LATE"
                                       << "Late"
                                       << "Arrived 08:06 (+6m late via FINGERPRINT)"
                                       << "";
    // Half a minute is cut off, not rounded up: 08:19:30 gives 19.
    QTest::newRow("19 minutes late") << ""
                                     << "" << QTime(8, 19, 30) << "MARKED_LATE"
                                     << "Late"
                                     << "Arrived 08:19 (+19m late via FINGERPRINT)"
                                     << "";
    QTest::newRow("absent corrected to present")
        << "Absent"
        << "" << QTime(7, 50) << "CORRECTED_ABSENT_TO_PRESENT"
        << "Present"
        << "Auto-corrected Absent -> Present (Biometric FINGERPRINT at 07:50 via EXACT_ENROLLMENT)"
        << "";
    // A Late mark is improved by an on-time punch too. The action has the same name as for an
    // absent learner, and the old status can be told from the remark alone.
    QTest::newRow("late corrected to present")
        << "Late"
        << "" << QTime(7, 50) << "CORRECTED_ABSENT_TO_PRESENT"
        << "Present"
        << "Auto-corrected Late -> Present (Biometric FINGERPRINT at 07:50 via EXACT_ENROLLMENT)"
        << "";
    QTest::newRow("absent corrected to late")
        << "Absent"
        << "" << QTime(9, 0) << "CORRECTED_ABSENT_TO_LATE"
        << "Late"
        << "Auto-corrected Absent -> Late (Arrived 09:00, +60m late via "
           "FINGERPRINT)"
        << "";
    // 16:00 is past the start of departures, but an absent learner has no arrival to depart from.
    // The punch is therefore an arrival, 8 hours or 480 minutes after 08:00.
    QTest::newRow("afternoon arrival of an absent learner is late")
        << "Absent"
        << "" << QTime(16, 0) << "CORRECTED_ABSENT_TO_LATE"
        << "Late"
        << "Auto-corrected Absent -> Late (Arrived 16:00, +480m late via FINGERPRINT)"
        << "";
    // The last second before departures begin. The existing mark and its remark stay untouched, so
    // the explanation goes into the notes of the log record, which here differ from the remark.
    QTest::newRow("late scan of a present learner")
        << "Present"
        << "Arrived 07:10" << QTime(14, 59, 59) << "DUPLICATE_IGNORED"
        << "Present"
        << "Arrived 07:10"
        << "Already marked Present today.";
    // One second after the row above the same learner is checked out. The departure is appended to
    // the morning remark behind a bar, so the arrival time is not lost.
    QTest::newRow("departure") << "Present"
                               << "Arrived 07:10" << QTime(15, 0) << "CHECKOUT_UPDATED"
                               << "Present"
                               << "Arrived 07:10 | Checked Out 15:00 (FINGERPRINT)"
                               << "Preserved morning 'Present' status and logged departure at 15:00.";
    // The remark already holds a check-out, so it keeps the first time, 15:10, and does not grow
    // with each further punch. The later time, 16:00, appears in the notes alone.
    QTest::newRow("second departure keeps the remark")
        << "Late"
        << "x | Checked Out 15:10 (PIN)" << QTime(16, 0) << "CHECKOUT_UPDATED"
        << "Late"
        << "x | Checked Out 15:10 (PIN)"
        << "Preserved morning 'Late' status and logged departure at 16:00.";
    // Being seen at the gate outweighs the excuse: the status becomes Present and the remark
    // "Clinic" is replaced.
    QTest::newRow("excused learner arrives") << "Excused"
                                             << "Clinic" << QTime(7, 30) << "MARKED_PRESENT"
                                             << "Present"
                                             << "Arrived 07:30 (FINGERPRINT - 100% match)"
                                             << "";
    // Unlike the Present learner at 14:59:59, a Late one is marked again before 15:00, and the
    // remark takes the newer time: 10:00 is 120 minutes after 08:00.
    QTest::newRow("late learner scans again later") << "Late"
                                                    << "" << QTime(10, 0) << "MARKED_LATE"
                                                    << "Late"
                                                    << "Arrived 10:00 (+120m late via FINGERPRINT)"
                                                    << "";
}

void TestPunchReconciliation::attendanceRule()
{
    QFETCH(QString, status);
    QFETCH(QString, remark);
    QFETCH(QTime, at);
    QFETCH(QString, action);
    QFETCH(QString, newStatus);
    QFETCH(QString, newRemark);
    QFETCH(QString, notes);
    // The earlier mark is written directly to the database and not by a punch. The repeat window
    // has nothing to compare with, so the row tests the rule for existing marks by itself.
    if (!status.isEmpty())
        QVERIFY(DatabaseManager::instance().upsertAttendance(1, kDayText, status, remark));

    const BiometricPunchLogRecord record = punch(QStringLiteral("5001"), at);
    QCOMPARE(record.attendanceAction, action);
    // When a punch changes the mark, its notes repeat the new remark, and the table leaves the
    // column empty for that case.
    QCOMPARE(record.notes, notes.isEmpty() ? newRemark : notes);
    const AttendanceRecord mark = markOf(1);
    QCOMPARE(mark.status, newStatus);
    QCOMPARE(mark.remarks, newRemark);
}

void TestPunchReconciliation::repeatWindow_data()
{
    // A repeat says, in words, the mark it kept and when the first punch
    // made it.
    QTest::addColumn<QTime>("first");
    QTest::addColumn<QString>("firstAction");
    QTest::addColumn<int>("gapSecs");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("notes");
    // 07:10:00 plus 599 seconds is 07:19:59, the last second that still counts as a repeat.
    QTest::newRow("599 s later") << QTime(7, 10) << "MARKED_PRESENT" << 599 << "DUPLICATE_IGNORED"
                                 << "Already marked Present at 07:10.";
    // Five minutes before the first punch, at 07:05. A terminal may deliver punches out of order,
    // and an older one must not rewrite the mark made at 07:10.
    QTest::newRow("a punch older than the last")
        << QTime(7, 10) << "MARKED_PRESENT" << -300 << "DUPLICATE_IGNORED"
        << "Already marked Present at 07:10.";
    // Exactly 600 seconds is outside the window, so 07:20:00 is judged anew: still on time, it
    // marks the learner again and updates the remark.
    QTest::newRow("600 s later") << QTime(7, 10) << "MARKED_PRESENT" << 600 << "MARKED_PRESENT"
                                 << "Arrived 07:20 (FINGERPRINT - 100% match)";
    // At 17:12 a learner with no mark arrives late, and the second tap finds a Late mark after
    // 15:00. Without the repeat check coming first, that tap would be logged as a departure in the
    // same second.
    QTest::newRow("a late learner taps twice at once")
        << QTime(17, 12) << "MARKED_LATE" << 0 << "DUPLICATE_IGNORED"
        << "Already marked Late at 17:12.";
}

void TestPunchReconciliation::repeatWindow()
{
    QFETCH(QTime, first);
    QFETCH(QString, firstAction);
    QFETCH(int, gapSecs);
    QFETCH(QString, action);
    QFETCH(QString, notes);
    // Checking the first action ensures that the second punch meets the mark the row assumes.
    QCOMPARE(punch(QStringLiteral("5001"), first).attendanceAction, firstAction);
    const BiometricPunchLogRecord second = punch(QStringLiteral("5001"), first.addSecs(gapSecs));
    QCOMPARE(second.attendanceAction, action);
    QCOMPARE(second.notes, notes);
}

// PINs 8 and 9 once both named the learner whose id is 8 or whose number
// ends in -008, and the guess was enrolled for good. Now each is held, named,
// and nothing is enrolled; the PIN the user enrols is then an exact match.
void TestPunchReconciliation::unknownPinIsHeldNotGuessed()
{
    // Five learners exist already, so this one gets id 6. PIN 8 resembles the ending of her
    // number, and so does 1008.
    QCOMPARE(test::insertLearner(QStringLiteral("ADM-008"), QStringLiteral("Faith Achieng")), 6);
    const int enrolments
        = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt();
    // The three punches share one time stamp, and still none is treated as a repeat of another;
    // each one is reported as unmapped with its own PIN quoted in the note.
    for (const QString &pin : {QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("1008")}) {
        const BiometricPunchLogRecord held = punch(pin, QTime(7, 0));
        QCOMPARE(held.matchStrategy, QStringLiteral("UNMAPPED"));
        QCOMPARE(held.mappedPersonId, 0);
        QVERIFY2(held.notes.contains(QStringLiteral("'%1'").arg(pin)), qPrintable(held.notes));
    }
    // Holding a punch must not create an enrolment as a side effect, since that would make the
    // next punch an exact match without anybody having decided it.
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt(), enrolments);
    QCOMPARE(markOf(6).status, QString());

    // Having been held ten minutes earlier does not count against the PIN: once enrolled, the next
    // punch is matched normally.
    enrol(QStringLiteral("8"), QStringLiteral("STUDENT"), 6, QStringLiteral("ADM-008"));
    const BiometricPunchLogRecord next = punch(QStringLiteral("8"), QTime(7, 10));
    QCOMPARE(next.matchStrategy, QStringLiteral("EXACT_ENROLLMENT"));
    QCOMPARE(next.mappedPersonId, 6);
    // Enrolling PIN 8 must not bring 9 along with it.
    QCOMPARE(punch(QStringLiteral("9"), QTime(7, 20)).mappedPersonId, 0);
}

// Two records at one key in a file another program wrote: a punch of the
// number takes neither, and its log row names both.
void TestPunchReconciliation::twinsAtOneNumberTakeNoPunch_data()
{
    QTest::addColumn<QString>("twinSql");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("named");
    // The twin's number differs from ADM-002 in letter case and a trailing blank, so it is a
    // different text but the same key. The names in the note show each number as stored, including
    // that blank, which lets the user tell the two records apart.
    QTest::newRow("learners")
        << "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, "
           "grade_level, stream, pathway, boarding_status, guardian_name, guardian_phone, "
           "guardian_email, status, created_at) VALUES ('adm-002 ', 'Zawadi Twin', 'F', "
           "'2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', 'Active', "
           "'2026-01-05T08:00:00')"
        << "ADM-002" << QStringList{"Baraka Otieno (ADM-002)", "Zawadi Twin (adm-002 )"};
    // Here a blank replaces the dash and the letters are small; "tsc 0042" and "TSC-0042" fold to
    // the same key.
    QTest::newRow("staff")
        << "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
           "qualification) VALUES ('tsc 0042', 'Peter Twin', '', 'Teacher', '', '', '')"
        << "TSC-0042" << QStringList{"Esther Wambui (TSC-0042)", "Peter Twin (tsc 0042)"};
    // '50-01' folds to 5001, the PIN enrolled in init(). The two enrolments point to learners 1
    // and 2, so picking either could mark the wrong one.
    QTest::newRow("enrolments")
        << "INSERT INTO biometric_enrollments (person_type, person_id, person_code, "
           "person_name, device_user_id, card_uid, finger_index, template_hash, "
           "enrolled_at) VALUES ('STUDENT', 2, 'ADM-002', 'Baraka Otieno', '50-01', '', "
           "6, '', '2026-01-05T08:00:00')"
        << "5001" << QStringList{"Person ADM-001", "Baraka Otieno"};
}

void TestPunchReconciliation::twinsAtOneNumberTakeNoPunch()
{
    QFETCH(QString, twinSql);
    QFETCH(QString, id);
    QFETCH(QStringList, named);
    // The twin is inserted by plain SQL, bypassing the application's own saving code, to get the
    // state a foreign program would leave.
    QVERIFY(test::execSql(twinSql));
    const BiometricPunchLogRecord record = punch(id, QTime(7, 30));
    QCOMPARE(record.mappedPersonId, 0);
    QCOMPARE(record.attendanceAction, QStringLiteral("UNMAPPED_PENDING"));
    for (const QString &name : named)
        QVERIFY2(record.notes.contains(name), qPrintable(record.notes));
    // Counting the whole table also catches a mark given to the twin, which a look at one learner
    // would miss.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 0);
}

void TestPunchReconciliation::recordDefaults()
{
    // Empty device name, endpoint and mode are replaced before the record is returned, so the log
    // has no blank columns for them.
    const BiometricPunchLogRecord record = BiometricDeviceManager::instance()->processPunch(
        QString(), QString(), QStringLiteral("5001"), QString(), QDateTime(kDay, QTime(7, 5, 9)));
    QCOMPARE(record.deviceName, QStringLiteral("ZKTeco Biometric Gate"));
    QCOMPARE(record.deviceEndpoint, QStringLiteral("127.0.0.1:14370"));
    QCOMPARE(record.verifyMode, QStringLiteral("FINGERPRINT"));
    // The stamp is text with a blank between date and time and keeps the seconds, unlike the
    // remarks, which stop at minutes.
    QCOMPARE(record.punchTimestamp, QStringLiteral("2026-03-16 07:05:09"));
    // The returned record does not carry the id of its log row. Code that needs the id has to read
    // the row from the database.
    QCOMPARE(record.id, 0);
}

void TestPunchReconciliation::failedLogWriteUndoesThePunch()
{
    // A punch whose log row cannot be written leaves no mark behind, so a
    // later punch is not judged by a half-applied one.
    QVERIFY(
        test::execSql(QStringLiteral("CREATE TRIGGER refuse_punches BEFORE INSERT ON biometric_punch_logs "
                                     "BEGIN SELECT RAISE(ABORT, 'punch log is read-only'); END")));
    // Nor is it reported as if it had marked the learner.
    QSignalSpy spy(BiometricDeviceManager::instance(), &BiometricDeviceManager::punchProcessed);
    // Starts as true so that the check below proves the call itself reported the failure.
    bool recorded = true;
    const BiometricPunchLogRecord record = BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"), QStringLiteral("ADM-003"),
        QStringLiteral("FINGERPRINT"), QDateTime(kDay, QTime(7, 0)), &recorded);
    QVERIFY(!recorded);
    QCOMPARE(record.attendanceAction, QStringLiteral("NOT_RECORDED"));
    // The database's own message is passed on in the notes, so the person at the screen sees why
    // the punch was not kept.
    QVERIFY2(record.notes.contains(QLatin1String("punch log is read-only")), qPrintable(record.notes));
    // Listeners are told about a failed punch as well, but with NOT_RECORDED as its action.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(
        spy.at(0).at(0).value<BiometricPunchLogRecord>().attendanceAction, QStringLiteral("NOT_RECORDED"));
    // The mark and the log row stand or fall together: with the row refused, ADM-003 has no mark
    // either.
    QCOMPARE(markOf(3).status, QString());

    // The second attempt comes one minute later, well inside the 600-second window. It must still
    // mark the learner, so a punch that was not recorded may not be remembered as a recent one.
    QVERIFY(test::execSql(QStringLiteral("DROP TRIGGER refuse_punches")));
    QCOMPARE(BiometricDeviceManager::instance()
                 ->processPunch(QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"),
                     QStringLiteral("ADM-003"), QStringLiteral("FINGERPRINT"), QDateTime(kDay, QTime(7, 1)),
                     &recorded)
                 .attendanceAction,
        QStringLiteral("MARKED_PRESENT"));
    QVERIFY(recorded);
    QCOMPARE(markOf(3).status, QStringLiteral("Present"));
}

void TestPunchReconciliation::impossiblePunchTimes_data()
{
    // The clock stands at 2026-03-16 18:00; the school's records begin in
    // 2026 unless a row names an earlier year.
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("olderYearRow"); // SQL run first; empty: none
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("note");

    QTest::newRow("a terminal clock in 2099")
        << QDateTime(QDate(2099, 1, 5), QTime(7, 30)) << QString() << false
        << "Punch time 2099-01-05 07:30:00 is ahead of this computer's clock (2026-03-16 18:00:00) by more "
           "than 5 minutes; not applied to attendance.";
    // Nobody punches tomorrow morning today: a stamp ahead is a terminal
    // clock ahead, whether by a day or by a lateness threshold.
    QTest::newRow("tomorrow morning")
        << QDateTime(QDate(2026, 3, 17), QTime(7, 30)) << QString() << false
        << "Punch time 2026-03-17 07:30:00 is ahead of this computer's clock (2026-03-16 18:00:00) by more "
           "than 5 minutes; not applied to attendance.";
    // Together with the next row this encloses the limit: 18:06 is six minutes ahead of 18:00 and
    // refused, 18:04 is within five and applied.
    QTest::newRow("six minutes ahead")
        << QDateTime(QDate(2026, 3, 16), QTime(18, 6)) << QString() << false
        << "Punch time 2026-03-16 18:06:00 is ahead of this computer's clock (2026-03-16 18:00:00) by more "
           "than 5 minutes; not applied to attendance.";
    QTest::newRow("four minutes ahead: a terminal's drift")
        << QDateTime(QDate(2026, 3, 16), QTime(18, 4)) << QString() << true << QString();
    // The last day of 2025 is one day too early when 2026 is the first year with records. The
    // refusal depends on the academic year alone, as the next row shows by accepting the same
    // time.
    QTest::newRow("before the first academic year")
        << QDateTime(QDate(2025, 12, 31), QTime(7, 30)) << QString() << false
        << "Punch time 2025-12-31 07:30:00 is before the school's first academic year (2026); not applied to "
           "attendance.";
    // The inserted mark belongs to learner 1 while the punch is by ADM-003: the first year is a
    // fact about the school, not about the learner who punches.
    QTest::newRow("marks of an earlier year move the first year back")
        << QDateTime(QDate(2025, 12, 31), QTime(7, 30))
        << "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, "
           "rubric_level, "
           "points, competency_summary, teacher_remarks, assessed_at) "
           "VALUES (1, 'Maths', 'Term 3', '2025', 'End Term', 50, 'ME', 3, '', '', '2025-11-20')"
        << true << QString();
}

// A terminal whose clock was never set must not write registers of days that
// are yet to come or that the school never kept.
void TestPunchReconciliation::impossiblePunchTimes()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, olderYearRow);
    QFETCH(bool, applied);
    QFETCH(QString, note);
    if (!olderYearRow.isEmpty())
        QVERIFY(test::execSql(olderYearRow));

    // Starts as false, so that true must come from the call.
    bool recorded = false;
    const BiometricPunchLogRecord record = BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"), QStringLiteral("ADM-003"),
        QStringLiteral("FINGERPRINT"), at, &recorded);
    // A refused time is still recorded: the punch gets its log row, and just the attendance is
    // left alone. That differs from a failed write, where recorded is false.
    QVERIFY(recorded);
    QCOMPARE(logRows(), 1);
    // Counts marks of whatever date, because the punches in this table fall on different days and
    // markOf() looks at the test day alone.
    const int marks = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt();
    if (applied) {
        // Present in the morning, late at the day's end.
        QVERIFY2(record.attendanceAction == QLatin1String("MARKED_PRESENT")
                || record.attendanceAction == QLatin1String("MARKED_LATE"),
            qPrintable(record.attendanceAction));
        QCOMPARE(marks, 1);
        return;
    }
    QCOMPARE(record.attendanceAction, QStringLiteral("TIME_REFUSED"));
    QCOMPARE(record.notes, note);
    // ADM-003 is a known number, yet no person is attached to a punch whose time is refused.
    QCOMPARE(record.mappedPersonId, 0);
    QCOMPARE(marks, 0);
    // value(0) gives an empty record if the log has no rows, so the comparison fails with a
    // message instead of reading past the end of the list.
    QCOMPARE(DatabaseManager::instance().biometricPunchLogs(1).value(0).attendanceAction,
        QStringLiteral("TIME_REFUSED"));
}

void TestPunchReconciliation::firstYearKeptBetweenPunchesFollowsAWrite_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("otherDesk"); // written by another process on the school file
    // The writes reach different tables that can move the first year back: assessments, payments,
    // classes and the settings. The UPDATE of assessments leaves the number of rows unchanged, so
    // noticing new rows alone would not be enough.
    const QList<QPair<const char *, QString>> writes = {
        {"a mark of 2025",
            "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, "
            "rubric_level, points, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (2, 'Maths', 'Term 3', '2025', 'End Term', 50, 'ME', 3, '', '', '2025-11-20')"},
        {"a mark moved to 2025", "UPDATE assessments SET academic_year = '2025'"},
        {"a payment of 2025",
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by) "
            "VALUES ('R-1', 2, 'PAYMENT', 'Tuition', 'Cash', '', 100, 'Term 3', '2025', '2025-11-20', 'x')"},
        {"a class of 2025",
            "INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, academic_year, "
            "created_at) VALUES ('kenyan_cbc', 'Grade 4', 'East', '2025', '2025-01-05')"},
        {"the school's year set back",
            "UPDATE school_settings SET value = '2025' WHERE key = 'academic_year'"},
    };
    // Each write is tested twice, once through this process's own database connection and once
    // from outside, where the manager cannot learn of it from its own calls. addRow() formats the
    // name at run time, which newRow() does not do.
    for (const auto &[name, write] : writes) {
        QTest::addRow("%s", name) << write << false;
        QTest::addRow("%s at another desk", name) << write << true;
    }
}

// The first year is kept between live punches rather than read for each;
// kept past a write that moves it back, a punch of that year would still be
// refused.
void TestPunchReconciliation::firstYearKeptBetweenPunchesFollowsAWrite()
{
    QFETCH(QString, write);
    // This mark gives the first year a basis in 2026 and gives the row "a mark moved to 2025"
    // something to change; on an empty table its UPDATE would do nothing.
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, rubric_level, "
        "points, competency_summary, teacher_remarks, assessed_at) "
        "VALUES (1, 'Maths', 'Term 1', '2026', 'End Term', 50, 'ME', 3, '', '', '2026-02-20')")));
    // Makes sure that the settings row exists with 2026, since the row that sets the school's year
    // back uses an UPDATE, which cannot create it.
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('academic_year', '2026')")));
    const QDateTime lastYear(QDate(2025, 12, 31), QTime(7, 30));
    const auto punchAt = [](const QString &pin, const QDateTime &at) {
        return BiometricDeviceManager::instance()
            ->processPunch(QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"), pin,
                QStringLiteral("FINGERPRINT"), at)
            .attendanceAction;
    };
    // The first punch makes the manager find out the first year, 2026, so the value is already
    // held when the write comes.
    QCOMPARE(punchAt(QStringLiteral("ADM-001"), lastYear), QStringLiteral("TIME_REFUSED"));
    QCOMPARE(
        punchAt(QStringLiteral("ADM-002"), QDateTime(kDay, QTime(7, 30))), QStringLiteral("MARKED_PRESENT"));
    // Repeating the refused punch after an accepted one shows that the year is still 2026 up to
    // this point. The later acceptance can then be put down to the write.
    QCOMPARE(punchAt(QStringLiteral("ADM-001"), lastYear), QStringLiteral("TIME_REFUSED"));

    QFETCH(bool, otherDesk);
    // Just one of the two writers runs, chosen by the row, so the change reaches the file from one
    // side alone.
    QVERIFY(otherDesk ? test::otherDeskWrites(write) : test::execSql(write));
    // ADM-003 has not punched yet in this row, so neither a repeat nor an earlier mark can affect
    // the result. The time is the same one that was refused twice above.
    QCOMPARE(punchAt(QStringLiteral("ADM-003"), lastYear), QStringLiteral("MARKED_PRESENT"));
}

QTEST_GUILESS_MAIN(TestPunchReconciliation)
#include "tst_punchreconciliation.moc"
