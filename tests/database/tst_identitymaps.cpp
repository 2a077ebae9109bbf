// The key-to-ids maps of the identities (a learner's numbers, a terminal's
// PINs) are kept across another desk's commit while the rows they come from
// stand, and made again when those rows changed: whatever the other desk
// wrote, a look-up finds what the file holds (compared with the statement
// that compares every row's key in SQL).
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QtTest>

#include <algorithm>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Looks the connection up by name on each call, so a helper gets the database of the row now
// running and not a handle left from an earlier one.
QSqlDatabase school()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Returns the address of one of the program's own constants, so it is never null. A name other
// than the first two, "pin" in these rows, falls through to the PINs; a new map needs its own
// branch above that return.
const IdentityColumn *columnNamed(const QString &name)
{
    if (name == QLatin1String("admission"))
        return &kLearnerAdmissionNumbers;
    if (name == QLatin1String("upi"))
        return &kLearnerUpis;
    return &kEnrolledPins;
}

// What the map says and what every row's key compared in SQL says.
QPair<QList<int>, QList<int>> lookUp(const IdentityColumn &where, const QString &written)
{
    // The two sides take different input: the map is asked with a key already made by identityKey,
    // the SQL comparison with the spelling as written.
    const std::optional<QList<int>> kept
        = idsAtIdentityKey(school(), where, identityKey(where.kind, written));
    bool ok = false;
    QList<int> truth;
    for (const IdentityHolder &holder : identityHolders(school(), where, written, 0, &ok))
        truth.append(holder.id);
    // No answer from the map becomes {-1}, an id no row here has, so it can't pass for an empty
    // list, which is the right answer when nobody holds the key.
    QList<int> mapped = kept.value_or(QList<int>{-1});
    // Lists compare in order and only the map's is sorted here, so a key with several holders
    // matches only if identityHolders gives them by ascending id.
    std::sort(mapped.begin(), mapped.end());
    return {mapped, truth};
}

} // namespace

class TestIdentityMaps : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aLookUpAfterAnotherDesksWriteFindsWhatTheFileHolds_data();
    void aLookUpAfterAnotherDesksWriteFindsWhatTheFileHolds();

private:
    std::unique_ptr<TestEnvironment> env;
};

// Qt Test runs this before every data row, so each script meets a new file and not what the last
// script left.
void TestIdentityMaps::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalog is one instance for the whole run and outlives the environment, so it is reset
    // once the new database is in place.
    CurriculumCatalog::instance().resetForTests();
}

// Destroys the environment before the next init builds another; assigning over it there would
// construct the new one while the old still stood.
void TestIdentityMaps::cleanup()
{
    env.reset();
}

// The scripts name values the test body inserts before they run: ADM-001 to ADM-005, UPI1 to UPI5
// and PINs 1001 to 1005. Change one side and a script's WHERE may match nothing, leaving the row
// with no change to find.
void TestIdentityMaps::aLookUpAfterAnotherDesksWriteFindsWhatTheFileHolds_data()
{
    // The other desk's script; the map; the spellings looked up after it.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("spellings");
    // "adm 002" differs from the stored ADM-002 in case and separator, and ADM-777 has no holder
    // until a script gives it one, so empty answers are compared too.
    const QStringList admissions{QStringLiteral("ADM-001"), QStringLiteral("adm 002"),
        QStringLiteral("ADM-003"), QStringLiteral("ADM-777")};
    QTest::newRow("a table no map comes from")
        << "INSERT INTO school_settings (key, value) VALUES ('elsewhere', '1')"
        << "admission" << admissions;
    QTest::newRow("a learner added")
        << "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
           "pathway, "
           "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES "
           "('ADM-777', 'New', 'F', '2015-01-01', 'UPI777', 'Grade 4', 'East', '', 'Day', '', '', '', "
           "'Active', '2026-01-05')"
        << "admission" << admissions;
    // The row count and the ids stay as they were, so a map judged by either would look current
    // while ADM-003 and ADM-777 are both wrong in it.
    QTest::newRow("a number changed in place")
        << "UPDATE students SET admission_no = 'ADM-777' WHERE admission_no = 'ADM-003'"
        << "admission" << admissions;
    QTest::newRow("a number given another spelling of itself")
        << "UPDATE students SET admission_no = 'adm-002' WHERE admission_no = 'ADM-002'"
        << "admission" << admissions;
    // TMP keeps the two rows apart: the first learner goes to TMP, the second to ADM-001, then the
    // first to ADM-002. The numbers in the table end up the same as before; only the ids behind
    // them trade places.
    QTest::newRow("two numbers swapped")
        << "UPDATE students SET admission_no = 'TMP' WHERE admission_no = 'ADM-001'; UPDATE students SET "
           "admission_no = 'ADM-001' WHERE admission_no = 'ADM-002'; UPDATE students SET admission_no = "
           "'ADM-002' WHERE admission_no = 'TMP'"
        << "admission" << admissions;
    QTest::newRow("a learner removed") << "DELETE FROM students WHERE admission_no = 'ADM-001'"
                                       << "admission" << admissions;
    // The table is emptied and filled again from a copy, and SELECT * carries the id column over,
    // so the learners return under the ids they had.
    QTest::newRow("a number stored as an integer")
        << "CREATE TABLE s AS SELECT * FROM students; UPDATE s SET admission_no = 777 WHERE admission_no = "
           "'ADM-003'; DELETE FROM students; INSERT INTO students SELECT * FROM s; DROP TABLE s"
        << "admission" << admissions;
    // CREATE TABLE AS copies no primary key, index or trigger, so the map can't lean on one to
    // notice the change. Ids are turned round as well: 1 becomes 99 and 5 becomes 95.
    QTest::newRow("the learners made again, ids moved")
        << "CREATE TABLE s AS SELECT * FROM students; DROP TABLE students; CREATE TABLE students AS SELECT * "
           "FROM s ORDER BY admission_no DESC; UPDATE students SET id = 100 - id; DROP TABLE s"
        << "admission" << admissions;
    QTest::newRow("a UPI changed in place")
        << "UPDATE students SET nemis_upi = 'UPI999' WHERE nemis_upi = 'UPI2'"
        << "upi" << QStringList{QStringLiteral("UPI2"), QStringLiteral("upi 999"), QStringLiteral("UPI3")};
    QTest::newRow("a PIN changed in place")
        << "UPDATE biometric_enrollments SET device_user_id = '7777' WHERE device_user_id = '1002'"
        << "pin" << QStringList{QStringLiteral("1002"), QStringLiteral("7777"), QStringLiteral("1003")};
    // person_id 1 is written by hand and counts on the fresh file's first learner having that id;
    // this learner then has PIN 7777 beside 1001.
    QTest::newRow("a PIN enrolled")
        << "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
           "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES ('STUDENT', 1, "
           "'ADM-001', 'x', '7777', 'RF9', 6, '', '2026-01-05')"
        << "pin" << QStringList{QStringLiteral("7777"), QStringLiteral("1001")};
}

void TestIdentityMaps::aLookUpAfterAnotherDesksWriteFindsWhatTheFileHolds()
{
    QFETCH(QString, write);
    QFETCH(QString, column);
    QFETCH(QStringList, spellings);
    // Padding to three digits gives ADM-001 for i = 1, the form the scripts use; the same learner
    // gets UPI1 and PIN 1001.
    for (int i = 1; i <= 5; ++i) {
        const int id = insertLearner(QStringLiteral("ADM-%1").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(id > 0);
        execOrFail(QStringLiteral("UPDATE students SET nemis_upi = ? WHERE id = ?"),
            {QStringLiteral("UPI%1").arg(i), id});
        execOrFail(QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, "
                                  "person_name, device_user_id, card_uid, finger_index, template_hash, "
                                  "enrolled_at) VALUES ('STUDENT', ?, ?, 'x', ?, ?, 6, '', '2026-01-05')"),
            {id, QStringLiteral("ADM-%1").arg(i), QString::number(1000 + i), QStringLiteral("RF%1").arg(i)});
    }
    const IdentityColumn &where = *columnNamed(column);
    // The map made, then another desk writes.
    for (const QString &spelling : std::as_const(spellings)) {
        // This pass has the map made before the write. Without it the first look-up afterwards
        // would build a fresh map, and a stale one could never show.
        const auto [mapped, truth] = lookUp(where, spelling);
        QCOMPARE(mapped, truth);
    }
    // A script that failed would leave the file unchanged and the later passes would agree for
    // nothing, so the row stops here.
    QVERIFY(otherDeskWrites(write));
    for (const QString &spelling : std::as_const(spellings)) {
        const auto [mapped, truth] = lookUp(where, spelling);
        QVERIFY2(mapped == truth, qPrintable(spelling));
    }
    // A second look (the map kept or made again) says the same.
    for (const QString &spelling : std::as_const(spellings)) {
        const auto [mapped, truth] = lookUp(where, spelling);
        QVERIFY2(mapped == truth, qPrintable(spelling));
    }
}

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp and not in a
// header.
QTEST_MAIN(TestIdentityMaps)
#include "tst_identitymaps.moc"
