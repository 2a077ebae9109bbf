/*
 * Exercises learner storage through DatabaseManager: enrolling, editing and deleting, listing and
 * filtering, the fee lock, a teacher's scope and the next admission number. A test enters learners
 * through the manager or a row helper, often pushes columns into a wanted state with plain SQL,
 * then reads back through the manager and compares with literal values. The database lasts for a
 * single run of a test: init builds it and cleanup drops it, so cases may reuse admission numbers
 * such as ADM-1. Several tests also look at the audit log, since a refused change must leave no
 * entry and a successful one must name the learner.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Tests read this before and after a refused save; equal counts show that the failure left no
// trace in the log.
int auditCount()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
}

// The id is left alone, so saveStudent treats the record as a new learner; a test that wants an
// update sets the id itself. The name is derived from the number, ADM-1 giving "Learner ADM-1",
// and expected error texts rely on that.
StudentRecord learner(const QString &admission, const QString &grade = QStringLiteral("Grade 7"),
    const QString &stream = QStringLiteral("East"))
{
    StudentRecord s;
    s.admissionNo = admission;
    s.fullName = QStringLiteral("Learner ") + admission;
    s.gradeLevel = grade;
    s.stream = stream;
    return s;
}

// Jane Doe, class teacher of Grade 7 (East), signing in as "jdoe".
int addJaneDoeClassTeacher()
{
    // The user name jdoe ties this row to janeDoeTeacher, and the assigned class is the text from
    // which the scope takes grade "Grade 7" and stream "East". Changing either breaks the scoped
    // list tests.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username, assigned_class) "
                       "VALUES ('S1', 'Jane Doe', '', '', '', '', '', 'jdoe', 'Grade 7 (East)')"));
    return scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'S1'")).toInt();
}

// The full name stays empty, so the staff row can be found by user name only.
UserAccount janeDoeTeacher()
{
    UserAccount teacher;
    teacher.role = QStringLiteral("Teacher");
    teacher.username = QStringLiteral("jdoe");
    return teacher;
}

// The admission numbers of the learners listed for `user`, in the list's order.
// The learner pickers, which read names without balances, must offer the
// same learners in the same order: otherwise a marker that fails the check.
QStringList admissionsListedFor(const UserAccount &user)
{
    DatabaseManager &db = DatabaseManager::instance();
    QStringList seen;
    for (const StudentRecord &s : db.studentsForUser(user, QString(), QString(), QString(), QString()))
        seen << s.admissionNo;
    // Both lists are read for the same user without any filter, so a difference can only come from
    // how each query applies the scope or the order.
    QStringList picked;
    for (const StudentRecord &s : db.learnerIdentitiesForUser(user))
        picked << s.admissionNo;
    // The marker is a one-element list such as "pickers offer: ADM-1,ADM-2". It equals no expected
    // list, is not empty and does not have the size 4 a caller expects, so each kind of check made
    // on the result fails and shows what the pickers gave.
    if (picked != seen)
        return {QStringLiteral("pickers offer: ") + picked.join(QLatin1Char(','))};
    return seen;
}

// Gives the new row's id, or 0 when the save is refused, so callers can put the result straight
// into QVERIFY. The reason for a refusal goes to the test log.
int enrol(const StudentRecord &s)
{
    QString error;
    if (!DatabaseManager::instance().saveStudent(s, &error)) {
        qWarning("enrol failed: %s", qPrintable(error));
        return 0;
    }
    // A save stores the number without outer blanks, so " ADM-0042 " has to be looked up as
    // "ADM-0042". With the raw text no row would be found and the id would come out as 0.
    return scalarOf(
        QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {s.admissionNo.trimmed()})
        .toInt();
}

// Amounts are passed as positive numbers for every type; whether one raises or lowers the balance
// is decided from the type when the balance is read.
void addFee(int studentId, const QString &type, double amount)
{
    // The counter runs on through the whole process, giving T-1, T-2 and so on, so two fees of one
    // learner never share a receipt number.
    static int n = 0;
    execOrFail(QStringLiteral(
                   "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
                   "reference_code, amount, term, academic_year, tx_date, recorded_by) "
                   "VALUES (?, ?, ?, 'Tuition', 'Cash', '', ?, 'Term 1', '2026', '2026-01-10', 'test')"),
        {QStringLiteral("T-%1").arg(++n), studentId, type, amount});
}

} // namespace

// Qt Test calls the private slots by itself. A slot whose name ends in _data supplies the rows for
// the slot of the same name without the ending, and init and cleanup run around every single row,
// not just around each function.
class TestLearners : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editWritesOnlyWhatTheUserChanged_data();
    void editWritesOnlyWhatTheUserChanged();
    void balanceAndLock_data();
    void balanceAndLock();
    void listFilters_data();
    void listFilters();
    void curriculumIsResolvedOnRead();
    void studentByIdMatchesList();
    void unknownIdGivesDefaultRecord();
    void enrolmentFillsDefaults();
    void updateOfMissingIdFails();
    void duplicateAdmissionFailsWithoutAudit();
    void savingListedLearnerKeepsOwnLockFlag();
    void balanceLockIsReleasedWhenBalanceFalls();
    void ownLockIsSetAndClearedExplicitly();
    void deleteKeepsTheRegisterAndAuditsByName();
    void deletingLearnerWithMoneyRowsIsRefused_data();
    void deletingLearnerWithMoneyRowsIsRefused();
    void classRosterMatchesStreamInAnyCase();
    void teacherScopeFindsStaffRow_data();
    void teacherScopeFindsStaffRow();
    void teacherScopeReadsAssignedClass_data();
    void teacherScopeReadsAssignedClass();
    void teacherScopeFromClassesAndTimetable();
    void scopedListsFollowTheirRules();
    void scopedListReadsTheScopeGradesAsTheRowsSpellThem();
    void nextAdmissionNumberIsFree_data();
    void nextAdmissionNumberIsFree();

private:
    // Owns the environment of the running test; empty between cleanup and the next init.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestLearners::init()
{
    // The new environment is constructed before the assignment would destroy an old one, so two
    // would overlap if cleanup had not already emptied the pointer.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestLearners::cleanup()
{
    // Runs after a failed test too, so the next one does not inherit its rows.
    env.reset();
}

// Rows that give no threshold and no switch still expect a lock from a balance of 5000 upward,
// which pins down the behaviour without settings. The switch and the threshold affect the balance
// lock only; the learner's own flag is added on top of it.
void TestLearners::balanceAndLock_data()
{
    QTest::addColumn<QVariantList>("fees"); // pairs of type and amount
    // An odd element at the end would be left out by the loop that reads the pairs.
    QTest::addColumn<QString>("threshold"); // empty: no setting row
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("ownFlag");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("locked");

    // A null string here means that the test does not write the setting at all, which differs from
    // writing an empty value.
    QTest::newRow("no transactions") << QVariantList() << QString() << QString() << 0 << 0.0 << false;
    // 10000 - 6000 - 1000 = 3000, which is under 5000, so there is no lock.
    QTest::newRow("invoice payment credit note")
        << QVariantList{"INVOICE", 10000.0, "PAYMENT", 6000.0, "CREDIT_NOTE", 1000.0} << QString()
        << QString() << 0 << 3000.0 << false;
    // Only INVOICE raises the balance in these rows. A type with no special meaning counts like a
    // payment: 8000 - 2000 = 6000, which locks.
    QTest::newRow("other type word reduces") << QVariantList{"INVOICE", 8000.0, "BURSARY", 2000.0}
                                             << QString() << QString() << 0 << 6000.0 << true;
    // The limit is inclusive: owing exactly the threshold locks, and the next row shows that one
    // cent less does not.
    QTest::newRow("exactly at threshold")
        << QVariantList{"INVOICE", 5000.0} << QString() << QString() << 0 << 5000.0 << true;
    QTest::newRow("a cent below") << QVariantList{"INVOICE", 4999.99} << QString() << QString() << 0
                                  << 4999.99 << false;
    // Three payments of 0.1 leave 4999.7 owed only when summed in cents.
    QTest::newRow("fractions summed in cents")
        << QVariantList{"INVOICE", 5000.3, "PAYMENT", 0.1, "PAYMENT", 0.1, "PAYMENT", 0.1}
        << QStringLiteral("5000") << QStringLiteral("1") << 0 << 5000.0 << true;
    QTest::newRow("own flag without balance") << QVariantList() << QString() << QString() << 1 << 0.0 << true;
    // Only the value 1 counts as the learner's own lock; another non-zero number does not.
    QTest::newRow("own flag 2 does not lock")
        << QVariantList() << QString() << QString() << 2 << 0.0 << false;
    // A threshold of 0 turns the balance lock off instead of locking everybody, even with the
    // switch on and 90000 owed.
    QTest::newRow("threshold 0: only own flag") << QVariantList{"INVOICE", 90000.0} << QStringLiteral("0")
                                                << QStringLiteral("1") << 0 << 90000.0 << false;
    // Switching the balance lock off does not lift a lock set on the learner.
    QTest::newRow("disabled keeps own flag") << QVariantList{"INVOICE", 90000.0} << QStringLiteral("5000")
                                             << QStringLiteral("0") << 1 << 90000.0 << true;
    // The switch is compared without trimming, so " 1" does not count as on.
    QTest::newRow("disabled by blank before 1") << QVariantList{"INVOICE", 90000.0} << QStringLiteral("5000")
                                                << QStringLiteral(" 1") << 0 << 90000.0 << false;
    // A threshold that is no number falls back to 5000 and not to 0, which would have switched the
    // balance lock off.
    QTest::newRow("threshold letters mean 5000") << QVariantList{"INVOICE", 5000.0} << QStringLiteral("abc")
                                                 << QStringLiteral("1") << 0 << 5000.0 << true;
}

void TestLearners::balanceAndLock()
{
    QFETCH(QVariantList, fees);
    QFETCH(QString, threshold);
    QFETCH(QString, enabled);
    QFETCH(int, ownFlag);
    QFETCH(double, balance);
    QFETCH(bool, locked);

    DatabaseManager &db = DatabaseManager::instance();
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    QVERIFY(id > 0);
    // Steps over two elements at a time; the bound i + 1 keeps the second read inside the list.
    for (int i = 0; i + 1 < fees.size(); i += 2)
        addFee(id, fees.at(i).toString(), fees.at(i + 1).toDouble());
    // isNull and not isEmpty: only a null string skips the write, so a row could still test a
    // setting stored as empty text.
    if (!threshold.isNull())
        db.setSetting(QStringLiteral("fee_lock_threshold"), threshold);
    if (!enabled.isNull())
        db.setSetting(QStringLiteral("fee_lock_enabled"), enabled);
    // Written by SQL because saveStudent does not take the flag over from a record, and because
    // one row needs the value 2.
    execOrFail(QStringLiteral("UPDATE students SET fee_locked = ? WHERE id = ?"), {ownFlag, id});

    const QList<StudentRecord> list = db.students();
    QCOMPARE(list.size(), 1);
    // QCOMPARE allows a tiny relative difference between doubles, so the exactness of the sum
    // shows in the lock instead: 5000.3 less three times 0.1 must reach 5000.00 in full, as a
    // result a hair below would leave the learner unlocked.
    QCOMPARE(list.first().feeBalance, balance);
    // The list, the single record and the direct question must agree on the lock, otherwise one
    // screen could treat a learner as locked while another does not.
    QCOMPARE(list.first().feeLocked, locked);
    QCOMPARE(db.studentById(id).feeLocked, locked);
    QCOMPARE(db.isStudentFeeLocked(id), locked);
}

void TestLearners::listFilters_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("admissions");

    // In ascending order of admission number, which is the order the list must return whatever the
    // order of enrolment.
    const QStringList all{"ADM-0042", "ADM-0100", "ADM-0200", "ADM-0300"};
    QTest::newRow("nothing") << QString() << QString() << QString() << all;
    // A search of blanks only and the exact words "All Grades" and "All Statuses" mean no filter.
    QTest::newRow("sentinels") << QStringLiteral("  ") << QStringLiteral("All Grades")
                               << QStringLiteral("All Statuses") << all;
    // The search matches part of the number: "adm-004" finds ADM-0042 once the outer blanks are
    // gone and letter case is ignored.
    QTest::newRow("trimmed any case")
        << QStringLiteral("  adm-004 ") << QString() << QString() << QStringList{"ADM-0042"};
    // No admission number contains 0711, so the hit can only come from the guardian's phone.
    QTest::newRow("guardian phone") << QStringLiteral("0711") << QString() << QString()
                                    << QStringList{"ADM-0100"};
    QTest::newRow("grade") << QString() << QStringLiteral("Grade 8") << QString()
                           << QStringList{"ADM-0200", "ADM-0300"};
    // The sentinel is matched in its exact letter case. "all grades" is therefore taken as the
    // name of a grade, which no learner has, and the list is empty.
    QTest::newRow("grade sentinel in other case filters")
        << QString() << QStringLiteral("all grades") << QString() << QStringList();
    QTest::newRow("status") << QString() << QString() << QStringLiteral("Graduated")
                            << QStringList{"ADM-0300"};
    // The search text reaches the pattern match unescaped: the underscore stands for any one
    // character, here the hyphen, so "ADM_0" finds all four numbers.
    QTest::newRow("underscore is a wildcard") << QStringLiteral("ADM_0") << QString() << QString() << all;
}

void TestLearners::listFilters()
{
    QFETCH(QString, search);
    QFETCH(QString, grade);
    QFETCH(QString, status);
    QFETCH(QStringList, admissions);

    // Enrolled out of order: the list sorts by admission number.
    StudentRecord a = learner(QStringLiteral("ADM-0300"), QStringLiteral("Grade 8"));
    // The only learner with this status, so the status filter has exactly one row to find.
    a.status = QStringLiteral("Graduated");
    StudentRecord b = learner(QStringLiteral("ADM-0100"));
    b.guardianPhone = QStringLiteral("0711222333");
    QVERIFY(enrol(a) && enrol(b) && enrol(learner(QStringLiteral("ADM-0042")))
        && enrol(learner(QStringLiteral("ADM-0200"), QStringLiteral("Grade 8"))));

    QStringList found;
    for (const StudentRecord &s : DatabaseManager::instance().students(search, grade, status))
        found << s.admissionNo;
    QCOMPARE(found, admissions);
}

void TestLearners::curriculumIsResolvedOnRead()
{
    const int id = enrol(learner(QStringLiteral("ADM-1"), QStringLiteral("Grade 4")));
    // Plain SQL puts the blank into the column directly, past whatever a save would fill in. The
    // read must still answer with a usable id.
    execOrFail(QStringLiteral("UPDATE students SET curriculum_id = '' WHERE id = ?"), {id});
    QCOMPARE(DatabaseManager::instance().studentById(id).curriculumId, QStringLiteral("kenyan_cbc"));
    // Here the id column holds a display name. It must resolve to the same id, and this time the
    // list is read, so both read paths are covered.
    execOrFail(
        QStringLiteral("UPDATE students SET curriculum_id = 'Kenyan CBC (2-6-3-3-3)' WHERE id = ?"), {id});
    QCOMPARE(DatabaseManager::instance().students().first().curriculumId, QStringLiteral("kenyan_cbc"));
}

void TestLearners::studentByIdMatchesList()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The two optional fields set below show that the single read fills the same columns as the
    // list and does not leave them out.
    StudentRecord s = learner(QStringLiteral("ADM-7"));
    s.guardianEmail = QStringLiteral("parent@example.org");
    s.bloodGroup = QStringLiteral("O+");
    const int id = enrol(s);
    // A second learner makes sure that the record is picked by id and is not simply the only one
    // there.
    enrol(learner(QStringLiteral("ADM-8")));
    // 7000 lies above 5000, so the lock compared further down is true; two unlocked records would
    // agree even if one path never worked the lock out.
    addFee(id, QStringLiteral("INVOICE"), 7000.0);

    StudentRecord fromList;
    for (const StudentRecord &r : db.students()) {
        if (r.id == id)
            fromList = r;
    }
    const StudentRecord one = db.studentById(id);
    QCOMPARE(one.id, id);
    QCOMPARE(one.admissionNo, fromList.admissionNo);
    QCOMPARE(one.guardianEmail, fromList.guardianEmail);
    QCOMPARE(one.bloodGroup, QStringLiteral("O+"));
    QCOMPARE(one.curriculum, fromList.curriculum);
    QCOMPARE(one.curriculumId, fromList.curriculumId);
    QCOMPARE(one.admissionDate, fromList.admissionDate);
    QCOMPARE(one.feeBalance, 7000.0);
    QCOMPARE(one.feeLocked, fromList.feeLocked);
    QVERIFY(one.feeLocked);
}

void TestLearners::unknownIdGivesDefaultRecord()
{
    // With one learner present, a lookup that ignored the id would return her instead of an empty
    // record.
    enrol(learner(QStringLiteral("ADM-1")));
    // An unknown id is not reported as an error. The caller gets a default record and must
    // recognise it by its id of 0.
    const StudentRecord none = DatabaseManager::instance().studentById(999);
    QCOMPARE(none.id, 0);
    QCOMPARE(none.enrollmentType, QStringLiteral("NEW_ADMISSION"));
    QCOMPARE(none.curriculum, QStringLiteral("Kenyan CBC (2-6-3-3-3)"));
    QCOMPARE(none.curriculumId, QStringLiteral("kenyan_cbc"));
    // Some defaults belong to the record type, as checked above, but the status does not: "Active"
    // is filled in when a learner is enrolled.
    QVERIFY(none.status.isEmpty());
    QCOMPARE(DatabaseManager::instance().isStudentFeeLocked(999), false);
}

void TestLearners::enrolmentFillsDefaults()
{
    // Blanks around the number and the name must be gone from the stored row.
    StudentRecord s = learner(QStringLiteral(" ADM-0042 "));
    s.fullName = QStringLiteral(" Amani Otieno ");
    s.curriculum = QString();
    // A type made of blanks only counts as missing and is replaced by NEW_ADMISSION.
    s.enrollmentType = QStringLiteral(" ");
    const int id = enrol(s);
    QVERIFY(id > 0);

    const StudentRecord stored = DatabaseManager::instance().studentById(id);
    QCOMPARE(stored.admissionNo, QStringLiteral("ADM-0042"));
    QCOMPARE(stored.fullName, QStringLiteral("Amani Otieno"));
    QCOMPARE(stored.status, QStringLiteral("Active"));
    QCOMPARE(stored.enrollmentType, QStringLiteral("NEW_ADMISSION"));
    // The date and the time of creation below are literals, so they hold only while the clock the
    // manager reads stands at 14 March 2026, 09:05.
    QCOMPARE(stored.admissionDate, QStringLiteral("2026-03-14"));
    // The name filled in by a save is longer than the default that an empty record carries, so
    // code should compare curriculum ids and not names.
    QCOMPARE(stored.curriculum, QStringLiteral("Kenyan CBC (Competency-Based Curriculum: 2-6-3-3-3)"));
    QCOMPARE(stored.gender, QString(""));
    QCOMPARE(scalarOf(QStringLiteral("SELECT created_at FROM students WHERE id = ?"), {id}).toString(),
        QStringLiteral("2026-03-14T09:05:00"));
    // The audit text is built from the record as it was passed in, not as stored, which is why the
    // blanks around the name and the number still appear in it.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("STUDENT_ENROLL"),
            QStringLiteral(" Amani Otieno  ( ADM-0042  - Grade 7 - East [kenyan_cbc])")));
}

void TestLearners::updateOfMissingIdFails()
{
    StudentRecord s = learner(QStringLiteral("ADM-1"));
    // A non-zero id turns the save into an update. No row has this id, so the update touches
    // nothing, and that has to be reported as a failure and not pass as success.
    s.id = 4242;
    const int before = auditCount();
    QString error;
    QCOMPARE(DatabaseManager::instance().saveStudent(s, &error), false);
    QVERIFY(!error.isEmpty());
    QCOMPARE(auditCount(), before);
    // The failed update must not fall back to inserting the learner either.
    QCOMPARE(DatabaseManager::instance().students().size(), 0);
}

void TestLearners::duplicateAdmissionFailsWithoutAudit()
{
    QVERIFY(enrol(learner(QStringLiteral("ADM-1"))) > 0);
    // Counted after the first enrolment, which writes an entry of its own.
    const int before = auditCount();
    QString error;
    QCOMPARE(DatabaseManager::instance().saveStudent(learner(QStringLiteral("ADM-1")), &error), false);
    // The message names the holder, full name first and then the number, so the user sees who has
    // it.
    QVERIFY2(error.contains(QLatin1String("is already held by Learner ADM-1 (ADM-1)")), qPrintable(error));
    QCOMPARE(auditCount(), before);
}

// A record read from the list carries the computed lock; saving it back must
// not turn a balance lock into the learner's own lock.
void TestLearners::savingListedLearnerKeepsOwnLockFlag()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    // 9000 is above 5000, so the record read next shows a lock although the stored flag is 0.
    addFee(id, QStringLiteral("INVOICE"), 9000.0);
    StudentRecord listed = db.studentById(id);
    QVERIFY(listed.feeLocked);
    listed.guardianName = QStringLiteral("New Guardian");
    QVERIFY(db.saveStudent(listed));
    // The stored column is read directly, because the manager's read would mix the balance lock
    // back in.
    QCOMPARE(scalarOf(QStringLiteral("SELECT fee_locked FROM students WHERE id = ?"), {id}).toInt(), 0);
    QCOMPARE(lastAuditEntry().first, QStringLiteral("STUDENT_UPDATE"));

    // An own lock stays when an unlocked-looking record is saved.
    QVERIFY(db.setStudentFeeLocked(id, true));
    // The opposite direction: the own lock is now set, and a record claiming to be unlocked must
    // not clear it. Only setStudentFeeLocked changes the flag.
    StudentRecord plain = db.studentById(id);
    plain.feeLocked = false;
    QVERIFY(db.saveStudent(plain));
    QCOMPARE(db.studentOwnFeeLock(id), true);

    // A new learner saved with the flag set does not start locked by it.
    StudentRecord fresh = learner(QStringLiteral("ADM-2"));
    fresh.feeLocked = true;
    const int freshId = enrol(fresh);
    QCOMPARE(db.studentOwnFeeLock(freshId), false);
}

void TestLearners::balanceLockIsReleasedWhenBalanceFalls()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    addFee(id, QStringLiteral("INVOICE"), 12000.0);
    // Saving while the balance lock shows is the point of this step. Had the save stored the
    // computed lock as the learner's own, the payment below could not release it.
    QVERIFY(db.saveStudent(db.studentById(id)));
    QVERIFY(db.isStudentFeeLocked(id));
    addFee(id, QStringLiteral("PAYMENT"), 8000.0);
    // 12000 - 8000 = 4000, which is under 5000, so the lock goes without anyone clearing it.
    QCOMPARE(db.studentById(id).feeBalance, 4000.0);
    QCOMPARE(db.isStudentFeeLocked(id), false);
    QCOMPARE(db.canViewResults(id, QStringLiteral("Bursar")), true);
}

void TestLearners::ownLockIsSetAndClearedExplicitly()
{
    DatabaseManager &db = DatabaseManager::instance();
    // No fees are entered, so the lock seen below comes from the learner's own flag alone.
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    QVERIFY(db.setStudentFeeLocked(id, true));
    QCOMPARE(lastAuditEntry(),
        qMakePair(
            QStringLiteral("STUDENT_FEE_LOCK"), QStringLiteral("Set fee lock for student ID %1").arg(id)));
    QVERIFY(db.isStudentFeeLocked(id));
    QVERIFY(db.setStudentFeeLocked(id, false));
    QCOMPARE(db.isStudentFeeLocked(id), false);
    QString error;
    // Setting the flag on an id that no learner has is a failure with a message, not a silent
    // success.
    QCOMPARE(db.setStudentFeeLocked(9999, true, &error), false);
    QVERIFY(!error.isEmpty());
}

// A learner's delete took her register with her and was audited by an id
// nobody could look up again.
void TestLearners::deleteKeepsTheRegisterAndAuditsByName()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    // Read before the deletion, because afterwards the name can no longer be looked up for the
    // expected audit text.
    const QString name = db.studentById(id).fullName;
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                              "VALUES (?, '2026-03-02', 'Present', '')"),
        {id});
    QString error;
    QVERIFY(!db.deleteStudent(id, &error));
    // The refusal gives the number of register days with the date and status, so the user can see
    // what holds the learner back.
    QVERIFY2(error.contains(QLatin1String("1 register day (2026-03-02 Present)")), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 1);
    // With the register emptied nothing refers to the learner any more, and the same call now
    // succeeds.
    execOrFail(QStringLiteral("DELETE FROM attendance"));
    QVERIFY2(db.deleteStudent(id, &error), qPrintable(error));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("STUDENT_DELETE"),
            QStringLiteral("Deleted learner %1 (ADM-1); nothing else went with it").arg(name)));
    // No learner has this id, which is answered like a second attempt at a deletion already done.
    QVERIFY(!db.deleteStudent(777, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
}

void TestLearners::deletingLearnerWithMoneyRowsIsRefused_data()
{
    // Each statement has one placeholder, which the test binds to the learner's id.
    QTest::addColumn<QString>("moneyRow");
    QTest::newRow("fee payment")
        << "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
           "payment_method, reference_code, amount, term, academic_year, tx_date, "
           "recorded_by) VALUES ('RCT-2026-0001', ?, 'PAYMENT', 'Tuition', 'Cash', "
           "'', 500, 'Term 1', '2026', '2026-01-10', 'test')";
    QTest::newRow("pocket money")
        << "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
           "tx_date) VALUES ('PKT-1', ?, 'DEPOSIT', 200, '2026-03-01')";
}

void TestLearners::deletingLearnerWithMoneyRowsIsRefused()
{
    QFETCH(QString, moneyRow);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = enrol(learner(QStringLiteral("ADM-1")));
    execOrFail(moneyRow, {id});
    // Taken after the enrolment, so its entry is already included and only the refused deletion
    // could change the count.
    const int auditRows = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    QString error;
    QVERIFY(!db.deleteStudent(id, &error));
    // The count of rows in the way is part of the message, and the check below expects it to name
    // the alternative of changing the status.
    QVERIFY2(error.contains(QLatin1String("cannot be deleted: 1 ")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Set the learner's status to Transferred or Left instead")),
        qPrintable(error));
    QCOMPARE(db.studentById(id).id, id);
    // Adding both tables up lets one check serve both rows of data: whichever table received the
    // money row, exactly one must remain.
    QCOMPARE(scalarOf(QStringLiteral("SELECT (SELECT COUNT(*) FROM fee_transactions) + "
                                     "(SELECT COUNT(*) FROM pocket_money_ledger)"))
                 .toInt(),
        1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), auditRows);
}

void TestLearners::classRosterMatchesStreamInAnyCase()
{
    DatabaseManager &db = DatabaseManager::instance();
    StudentRecord gone = learner(QStringLiteral("ADM-3"));
    // Same grade and stream as ADM-1 but transferred, so a roster that ignored the status would be
    // one too long in each check below.
    gone.status = QStringLiteral("Transferred");
    QVERIFY(enrol(learner(QStringLiteral("ADM-2"), QStringLiteral("Grade 7"), QStringLiteral("West"))));
    QVERIFY(enrol(learner(QStringLiteral("ADM-1"))) && enrol(gone));
    QVERIFY(enrol(learner(QStringLiteral("ADM-4"), QStringLiteral("Grade 8"))));

    // Lower-case "east" finds ADM-1 only: ADM-2 is in West, ADM-3 has transferred and ADM-4 is in
    // Grade 8.
    QCOMPARE(db.classRoster(QStringLiteral("Grade 7"), QStringLiteral("east")).size(), 1);
    // "All Streams" adds ADM-2 of West, making two.
    QCOMPARE(db.classRoster(QStringLiteral("Grade 7"), QStringLiteral("All Streams")).size(), 2);
    // "All Grades" with an empty stream adds ADM-4 as well, making three.
    QCOMPARE(db.classRoster(QStringLiteral("All Grades"), QString()).size(), 3);
}

// Two answers are checked apart: the role alone decides whether the user is scoped, and the user
// name or full name decides which staff row belongs to them. A teacher without a row stays scoped
// with staff id 0 and does not become unrestricted.
void TestLearners::teacherScopeFindsStaffRow_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<bool>("scoped");
    // The digit in the staff number, so 2 stands for S2.
    QTest::addColumn<int>("staffNo"); // 0: no staff row found

    // The user name does match S1, but an unscoped role gets no staff row.
    QTest::newRow("principal") << QStringLiteral("Principal") << QStringLiteral("jmwangi") << QString()
                               << false << 0;
    QTest::newRow("nobody") << QString() << QString() << QString() << false << 0;
    // The teacher's pages bring the teacher's scope.
    QTest::newRow("head teacher") << QStringLiteral("Head Teacher") << QStringLiteral("jmwangi") << QString()
                                  << true << 1;
    // The role is read in any letter case and the user name without outer blanks. A match by user
    // name is enough even though the full name belongs to nobody.
    QTest::newRow("by user name") << QStringLiteral("TEACHER") << QStringLiteral(" jmwangi ")
                                  << QStringLiteral("Someone Else") << true << 1;
    // No row has this user name, so the full name is tried next and finds S2.
    QTest::newRow("by full name any case") << QStringLiteral("teacher") << QStringLiteral("nobody")
                                           << QStringLiteral("grace achieng") << true << 2;
    QTest::newRow("part of a name is no match")
        << QStringLiteral("Teacher") << QString() << QStringLiteral("Achieng") << true << 0;
    // S2 and S3 have an empty user name, so comparing empty with empty would wrongly hand one of
    // them to this user.
    QTest::newRow("empty user name matches no blank row")
        << QStringLiteral("Teacher") << QString() << QString() << true << 0;
    // S3 and S4 differ only in letter case, so the name fits both. An ambiguous name yields no
    // row, because picking one could open another teacher's class.
    QTest::newRow("two rows with one name")
        << QStringLiteral("Teacher") << QString() << QStringLiteral("Peter Kamau") << true << 0;
    // Used as a pattern, "%" would match every staff row; it has to be compared as plain text.
    QTest::newRow("wildcards are text")
        << QStringLiteral("Teacher") << QStringLiteral("%") << QStringLiteral("%") << true << 0;
}

void TestLearners::teacherScopeFindsStaffRow()
{
    QFETCH(QString, role);
    QFETCH(QString, userName);
    QFETCH(QString, fullName);
    QFETCH(bool, scoped);
    QFETCH(int, staffNo);

    const char *rows[][3] = {{"S1", "John Mwangi", "jmwangi"}, {"S2", "Grace Achieng", ""},
        {"S3", "Peter Kamau", ""}, {"S4", "peter kamau", "pk2"}};
    for (const auto &row : rows) {
        execOrFail(QStringLiteral(
                       "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username) VALUES (?, ?, '', 'Teaching', '', '', '', ?)"),
            {QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2])});
    }
    UserAccount user;
    user.role = role;
    user.username = userName;
    user.fullName = fullName;
    const TeacherScope scope = DatabaseManager::instance().teacherScopeFor(user);
    QCOMPARE(scope.scoped, scoped);
    // Looks the id up by staff number instead of assuming that ids follow the order of insertion.
    const int expectedId = staffNo == 0 ? 0
                                        : scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = ?"),
                                            {QStringLiteral("S%1").arg(staffNo)})
                                              .toInt();
    QCOMPARE(scope.staffId, expectedId);
}

void TestLearners::teacherScopeReadsAssignedClass_data()
{
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("stream");
    QTest::newRow("grade and stream")
        << QStringLiteral("Grade 7 (East)") << QStringLiteral("Grade 7") << QStringLiteral("East");
    QTest::newRow("grade alone") << QStringLiteral(" Grade 8 ") << QStringLiteral("Grade 8") << QString();
    // Only the last pair of parentheses is split off as the stream, so a grade whose name has
    // parentheses of its own stays whole when a stream follows.
    QTest::newRow("last parentheses") << QStringLiteral("Grade 6 (KPSEA) (Blue)")
                                      << QStringLiteral("Grade 6 (KPSEA)") << QStringLiteral("Blue");
    // With a single pair the text cannot show whether it belongs to the grade name, and it is read
    // as the stream.
    QTest::newRow("grade name in parentheses")
        << QStringLiteral("Grade 9 (KJSEA)") << QStringLiteral("Grade 9") << QStringLiteral("KJSEA");
}

void TestLearners::teacherScopeReadsAssignedClass()
{
    QFETCH(QString, assigned);
    QFETCH(QString, grade);
    QFETCH(QString, stream);
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username, assigned_class) "
                       "VALUES ('S1', 'Jane Doe', '', '', '', '', '', 'jdoe', ?)"),
        {assigned});
    UserAccount user;
    user.role = QStringLiteral("Teacher");
    user.username = QStringLiteral("jdoe");
    const TeacherScope scope = DatabaseManager::instance().teacherScopeFor(user);
    // The user carries no full name here, so this value can only come from the staff row.
    QCOMPARE(scope.fullName, QStringLiteral("Jane Doe"));
    QCOMPARE(scope.classGrade, grade);
    QCOMPARE(scope.classStream, stream);
}

void TestLearners::teacherScopeFromClassesAndTimetable()
{
    // The assigned class is Grade 3 (Red) on purpose: it conflicts with the class row below, and
    // the scope must follow the class row.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username, assigned_class) "
                       "VALUES ('S1', 'Jane Doe', '', '', '', '', '', 'jdoe', 'Grade 3 (Red)')"));
    const int staffId = scalarOf(QStringLiteral("SELECT id FROM staff")).toInt();
    execOrFail(QStringLiteral(
                   "INSERT INTO classes_and_streams (grade_level, stream_name, class_teacher_id, created_at) "
                   "VALUES ('Grade 4', 'Blue', ?, '2026-01-01')"),
        {staffId});
    // Out of order and with repeats: Grade 5 comes three times and Mathematics three times. The
    // scope must list each grade and subject once, in sorted order.
    const char *lessons[][3] = {{"Grade 6", "Mon", "Mathematics"}, {"Grade 5", "Mon", "Science"},
        {"Grade 5", "Tue", "Mathematics"}, {"Grade 5", "Wed", "Mathematics"}};
    for (const auto &l : lessons) {
        execOrFail(
            QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                           "teacher_id, room) VALUES (?, ?, '08:00', ?, ?, '')"),
            {QString::fromLatin1(l[0]), QString::fromLatin1(l[1]), QString::fromLatin1(l[2]), staffId});
    }
    UserAccount user;
    user.role = QStringLiteral("Teacher");
    user.username = QStringLiteral("jdoe");
    const TeacherScope scope = DatabaseManager::instance().teacherScopeFor(user);
    QCOMPARE(scope.classGrade, QStringLiteral("Grade 4"));
    QCOMPARE(scope.classStream, QStringLiteral("Blue"));
    // Grade 4 is missing because this list comes from the lessons alone; the class taught is held
    // separately in classGrade and classStream.
    QCOMPARE(scope.grades, QStringList({"Grade 5", "Grade 6"}));
    QCOMPARE(scope.subjects, QStringList({"Mathematics", "Science"}));
}

void TestLearners::scopedListsFollowTheirRules()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Makes her class teacher of Grade 7 (East); the lesson below adds Mathematics in Grade 9.
    // Learners and marks follow different rules from these same two facts.
    const int staffId = addJaneDoeClassTeacher();
    execOrFail(
        QStringLiteral(
            "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, "
            "room) VALUES ('Grade 9', 'Mon', '08:00', 'Mathematics', ?, '')"),
        {staffId});
    const int east = enrol(learner(QStringLiteral("ADM-1")));
    const int west
        = enrol(learner(QStringLiteral("ADM-2"), QStringLiteral("Grade 7"), QStringLiteral("West")));
    const int eight = enrol(learner(QStringLiteral("ADM-3"), QStringLiteral("Grade 8")));
    const int nine = enrol(learner(QStringLiteral("ADM-4"), QStringLiteral("Grade 9")));
    // QVERIFY leaves only the lambda when it fails. The test is then marked as failed but runs on,
    // so later mismatches may be a result of a mark that was not saved.
    const auto mark = [&db](int id, const QString &subject) {
        AssessmentRecord a;
        a.studentId = id;
        a.subject = subject;
        a.score = 70;
        a.term = QStringLiteral("Term 1");
        QVERIFY(db.saveAssessment(a));
    };
    mark(west, QStringLiteral("English"));
    mark(eight, QStringLiteral("Mathematics"));
    mark(eight, QStringLiteral("English"));
    mark(nine, QStringLiteral("English"));

    const UserAccount teacher = janeDoeTeacher();
    const QStringList seen = admissionsListedFor(teacher);
    // ADM-1 is in her own class and ADM-4 in a grade she has lessons in. ADM-2 is in the right
    // grade but the wrong stream, and ADM-3 is in a grade she does not teach.
    QCOMPARE(seen, QStringList({"ADM-1", "ADM-4"}));
    // Filters narrow the scoped list further, and the stream is matched in any letter case.
    const QList<StudentRecord> eastOnly = db.studentsForUser(
        teacher, QString(), QStringLiteral("Grade 7"), QStringLiteral("east"), QString());
    QCOMPARE(eastOnly.size(), 1);
    QCOMPARE(eastOnly.first().id, east);

    // Marks: every mark of the class grade (any stream) and the subject taught
    // in every grade; the timetable grade alone grants nothing.
    QStringList marks;
    for (const AssessmentRecord &a : db.assessmentsForUser(teacher, QString(), QString(), 0))
        marks << a.admissionNo + QLatin1Char('/') + a.subject;
    // ADM-2 appears here although she is absent from the learner list, as marks go by the class
    // grade without the stream. Of the marks of ADM-3 only Mathematics passes, and the English
    // mark of ADM-4 does not, since having lessons in Grade 9 is not enough.
    QCOMPARE(marks, QStringList({"ADM-2/English", "ADM-3/Mathematics"}));

    // A role without a scope sees the four learners and the four marks.
    UserAccount bursar;
    bursar.role = QStringLiteral("Bursar");
    QCOMPARE(admissionsListedFor(bursar).size(), 4);
    QCOMPARE(db.assessmentsForUser(bursar, QString(), QString(), 0).size(), 4);
}

// A teacher's list reads only the grades of the scope; a grade stored in
// other letter case is still one of them, as it is for the scope's own check.
void TestLearners::scopedListReadsTheScopeGradesAsTheRowsSpellThem()
{
    addJaneDoeClassTeacher();
    enrol(learner(QStringLiteral("ADM-1"), QStringLiteral("GRADE 7")));
    enrol(learner(QStringLiteral("ADM-2"), QStringLiteral("grade 7"), QStringLiteral("West")));
    enrol(learner(QStringLiteral("ADM-3"), QStringLiteral("Grade 8")));
    const UserAccount teacher = janeDoeTeacher();
    const QStringList seen = admissionsListedFor(teacher);
    // "GRADE 7" still counts as Grade 7. ADM-2 is left out for her stream and ADM-3 for her grade,
    // so ignoring letter case must not loosen the other rules.
    QCOMPARE(seen, QStringList({"ADM-1"}));

    // A teacher with no class and no lesson reaches nobody.
    execOrFail(QStringLiteral("UPDATE staff SET assigned_class = ''"));
    // An empty set of grades must mean no learners. If the list took it as no filter, a teacher
    // without a class would see the whole school.
    QVERIFY(admissionsListedFor(teacher).isEmpty());
}

void TestLearners::nextAdmissionNumberIsFree_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("expected");
    // The year comes from the academic_year setting, which the test sets to 2026, and the count
    // starts at 001.
    QTest::newRow("empty school") << QStringList() << "ADM-2026-001";
    QTest::newRow("after the highest") << QStringList{"ADM-2026-001", "ADM-2026-002"} << "ADM-2026-003";
    // After a deletion the count points at a number still in use.
    QTest::newRow("gap after deletion") << QStringList{"ADM-2026-002", "ADM-2026-003"} << "ADM-2026-004";
    // " adm-2026-002 " is recognised as number 2 of the series despite its blanks and letter case,
    // so 003 comes next; "x" is not part of the series.
    QTest::newRow("in use in other case and blanks") << QStringList{"x", " adm-2026-002 "} << "ADM-2026-003";
    // The series goes on from its own highest number, never from the count of
    // learners.
    QTest::newRow("number of another form") << QStringList{"A"} << "ADM-2026-001";
    // Three digits are a minimum width: 999 is followed by 1000, not cut off or started again.
    QTest::newRow("width grows past the thousandth") << QStringList{"ADM-2026-999"} << "ADM-2026-1000";
}

void TestLearners::nextAdmissionNumberIsFree()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, expected);
    // enrol would not serve here, because a save trims the number and one row depends on outer
    // blanks.
    for (const QString &number : stored)
        QVERIFY(test::insertLearner(number) > 0);
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QCOMPARE(DatabaseManager::instance().nextAdmissionNumber(), expected);
}

void TestLearners::editWritesOnlyWhatTheUserChanged_data()
{
    // Another writer (a promotion, a transfer, the portal) changes the
    // learner while the edit form is open; then the user saves.
    QTest::addColumn<QString>("otherColumn");
    QTest::addColumn<QString>("otherValue");
    QTest::addColumn<QString>("userField"); // "phone" or "grade"
    // Empty when the save must succeed; otherwise the full text of the expected refusal.
    QTest::addColumn<QString>("refusal");
    // Different fields were touched, so both changes must survive: the new phone number and the
    // promotion.
    QTest::newRow("promoted meanwhile, phone changed") << "grade_level"
                                                       << "Grade 8"
                                                       << "phone" << QString();
    // Both writers changed the grade from Grade 7, one to Grade 8 and the user to Grade 6. Saving
    // would silently undo the promotion, so the form is refused with both values named.
    QTest::newRow("promoted meanwhile, grade changed")
        << "grade_level"
        << "Grade 8"
        << "grade"
        << QStringLiteral(
               "The grade of Learner A1 changed to \u201cGrade 8\u201d while this form was open; "
               "you entered \u201cGrade 6\u201d. Nothing was saved. The form keeps what you entered: "
               "save again to store it over what stands now, or cancel to keep what stands.");
    QTest::newRow("transferred meanwhile, phone changed") << "status"
                                                          << "Transferred"
                                                          << "phone" << QString();
    // An empty column name means that nobody else writes, so the user's new grade is simply
    // stored.
    QTest::newRow("nothing meanwhile, grade changed") << ""
                                                      << ""
                                                      << "grade" << QString();
}

void TestLearners::editWritesOnlyWhatTheUserChanged()
{
    QFETCH(QString, otherColumn);
    QFETCH(QString, otherValue);
    QFETCH(QString, userField);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveStudent(learner(QStringLiteral("A1"))));
    // value(0) gives a default record when nothing was found, and the check of the id below then
    // fails cleanly instead of reading past the end of the list.
    const StudentRecord shown = db.studentsWithNumber(QStringLiteral("A1")).value(0);
    QVERIFY(shown.id > 0);
    // A column name cannot be bound as a parameter, so it is inserted as text; the values are
    // bound as usual.
    if (!otherColumn.isEmpty())
        execOrFail(QStringLiteral("UPDATE students SET %1 = ? WHERE id = ?").arg(otherColumn),
            {otherValue, shown.id});
    // What stands in the database at the moment the user saves, including the other writer's
    // change. The checks at the end compare with this and not with what the form showed.
    const StudentRecord between = db.studentById(shown.id);

    // Starts from the record the form showed, so fields the user left alone hold old values that
    // must not be written back.
    StudentRecord edited = shown;
    if (userField == QLatin1String("phone"))
        edited.guardianPhone = QStringLiteral("0712345678");
    else
        edited.gradeLevel = QStringLiteral("Grade 6");
    QString error;
    // Gives the save the record as first shown. Comparing it with the edited one tells which
    // fields the user changed, and comparing it with the stored row tells which fields somebody
    // else changed.
    FormRead<StudentRecord> asRead(shown);
    QCOMPARE(db.saveStudentEdit(edited, asRead, &error), refusal.isEmpty());
    QCOMPARE(error, refusal);
    const StudentRecord stored = db.studentById(shown.id);
    if (!refusal.isEmpty()) {
        // Refused whole: nothing of the form is written.
        QCOMPARE(stored.guardianPhone, between.guardianPhone);
        QCOMPARE(stored.gradeLevel, between.gradeLevel);
        return;
    }
    // The user's change is written; the other writer's stays.
    QCOMPARE(stored.guardianPhone, edited.guardianPhone);
    // After a promotion with only the phone edited, the form still holds Grade 7 while Grade 8 has
    // to remain stored. This fails if the save writes the whole form.
    QCOMPARE(stored.gradeLevel, userField == QLatin1String("grade") ? edited.gradeLevel : between.gradeLevel);
    QCOMPARE(stored.status, between.status);
}

// Supplies a main function with an application object that needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLearners)
#include "tst_learners.moc"
