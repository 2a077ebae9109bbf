#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/LearnerMatcher.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// The identity keys attacked from outside: writings a save must refuse
// because no lookup could find them again or because they read as another
// record, pastes meant to cost every later compare, twins a file another
// program wrote, and pairs of real numbers a key form must not fold into one.
class TestAttackIdentities : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unfindableWritingsAreRefused_data();
    void unfindableWritingsAreRefused();
    void hostileLookupsFindNobody_data();
    void hostileLookupsFindNobody();
    void twinsAnotherProgramWroteAreNamed();
    void lookupsFollowWritesAndRollbacks();
    void realNumbersStayApart_data();
    void realNumbersStayApart();

private:
    std::unique_ptr<TestEnvironment> env;
};

namespace {

StudentRecord attackLearner(const QString &admission, const QString &name, const QString &upi = QString())
{
    StudentRecord s;
    s.admissionNo = admission;
    s.fullName = name;
    s.nemisUpi = upi;
    s.gradeLevel = QStringLiteral("Grade 7");
    s.stream = QStringLiteral("East");
    return s;
}

int attackCountOf(const char *table)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

// Saves `written` by one road; the table the road writes.
bool attackSaveBy(const QString &road, const QString &written, QString *error, const char **table)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (road == QLatin1String("learner")) {
        *table = "students";
        return db.saveStudent(attackLearner(written, QStringLiteral("Amina Wanjiru")), error);
    }
    if (road == QLatin1String("upi")) {
        *table = "students";
        return db.saveStudent(
            attackLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Wanjiru"), written), error);
    }
    if (road == QLatin1String("staff")) {
        *table = "staff";
        StaffRecord s;
        s.staffNo = written;
        s.fullName = QStringLiteral("Grace Wambui");
        s.basicSalary = 40000;
        s.tpadScore = 85;
        return db.saveStaffMember(s, error);
    }
    if (road == QLatin1String("item")) {
        *table = "inventory_items";
        InventoryItemRecord item;
        item.itemCode = written;
        item.itemName = QStringLiteral("Blue pens");
        item.unit = QStringLiteral("box");
        return db.saveInventoryItem(item, error);
    }
    *table = "cocurricular_clubs";
    CocurricularClubRecord club;
    club.clubName = written;
    club.category = QStringLiteral("Clubs");
    return db.saveClub(club, error);
}

} // namespace

void TestAttackIdentities::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestAttackIdentities::cleanup()
{
    env.reset();
}

// A writing whose key names nobody would be a record no scan, punch or
// sign-in finds, with a second beside it; a megabyte would be paid for by
// every later compare; a letter of another alphabet reads as the Latin one.
void TestAttackIdentities::unfindableWritingsAreRefused_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("refusal");
    const QString zw(QChar(0x200B));
    QTest::newRow("learner, zero-width spaces only") << "learner" << zw + zw << "only invisible";
    QTest::newRow("learner, 100,000 zero-width spaces")
        << "learner" << zw.repeated(100000) << "characters long";
    QTest::newRow("learner, a megabyte")
        << "learner" << QString(1 << 20, QLatin1Char('7')) << "characters long";
    QTest::newRow("learner, dashes only")
        << "learner" << QString::fromUtf8("\u2014-\u2013") << "no letter or digit";
    QTest::newRow("learner, Cyrillic A") << "learner" << QString::fromUtf8("\u0410DM-100") << "two alphabets";
    QTest::newRow("upi, a soft hyphen") << "upi" << QString::fromUtf8("\u00AD") << "only invisible";
    QTest::newRow("staff, dots only") << "staff"
                                      << "..."
                                      << "no letter or digit";
    QTest::newRow("item, Greek E") << "item" << QString::fromUtf8("P\u0395N-01") << "two alphabets";
    QTest::newRow("club, a joiner") << "club" << QString::fromUtf8("\u200D") << "only invisible";
}

void TestAttackIdentities::unfindableWritingsAreRefused()
{
    QFETCH(QString, road);
    QFETCH(QString, written);
    QFETCH(QString, refusal);
    QString error;
    const char *table = nullptr;
    QVERIFY(!attackSaveBy(road, written, &error, &table));
    QVERIFY2(error.contains(refusal), qPrintable(error.left(300)));
    QCOMPARE(attackCountOf(table), 0);
}

// What a scanner, a terminal or a pasted field sends is looked up, never
// stored: a megabyte or a run of zero-width spaces finds nobody, even with
// learners whose keys are short.
void TestAttackIdentities::hostileLookupsFindNobody_data()
{
    QTest::addColumn<QString>("sent");
    const QString zw(QChar(0x200B));
    QTest::newRow("a megabyte of digits") << QString(1 << 20, QLatin1Char('1'));
    QTest::newRow("100,000 zero-width spaces") << zw.repeated(100000);
    QTest::newRow("the number inside zero-width spaces, twice") << zw.repeated(50000) + "ADM-100ADM-100";
}

void TestAttackIdentities::hostileLookupsFindNobody()
{
    QFETCH(QString, sent);
    QVERIFY(insertLearner(QStringLiteral("ADM-100"), QStringLiteral("Amina Wanjiru")) > 0);
    QVERIFY(insertLearner(QStringLiteral("1"), QStringLiteral("Baraka Otieno")) > 0);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.studentsWithNumber(sent).isEmpty());
    QCOMPARE(matchLearner(sent).id, 0);
    QCOMPARE(db.biometricEnrollmentByPin(sent).id, 0);
    QVERIFY(db.guardianContactsOf(sent).isEmpty());
}

// Twins python3 wrote into the school file: kept, both named by a lookup,
// a third spelling refused naming both, each editable.
void TestAttackIdentities::twinsAnotherProgramWroteAreNamed()
{
    // Looked up first: what the lookups keep in memory is read again once
    // another program has written the file.
    QVERIFY(DatabaseManager::instance().studentsWithNumber(QStringLiteral("ADM300")).isEmpty());
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES "
        "('ADM-300 ', 'Amina Wanjiru', 'F', '2015-01-01', 'A1B2C3', 'Grade 7', 'East', '', 'Day', '', '', "
        "'', "
        "'Active', '2026-01-05T08:00:00'), "
        "('adm\u2011300', 'Baraka Otieno', 'M', '2015-02-01', 'a1b2c3', 'Grade 7', 'East', '', 'Day', '', "
        "'', '', "
        "'Active', '2026-01-05T08:00:00');")));
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.studentsWithNumber(QStringLiteral("ADM300")).size(), 2);
    QCOMPARE(db.studentsWithNumber(QStringLiteral("a1b2c3")).size(), 2);
    QCOMPARE(matchLearner(QStringLiteral("ADM-300")).id, 0);

    QString error;
    QVERIFY(
        !db.saveStudent(attackLearner(QStringLiteral("Adm 300"), QStringLiteral("Chebet Kirui")), &error));
    QVERIFY2(error.contains(QLatin1String("Amina Wanjiru")) && error.contains(QLatin1String("Baraka Otieno")),
        qPrintable(error));
    QCOMPARE(attackCountOf("students"), 2);

    for (StudentRecord twin : db.studentsWithNumber(QStringLiteral("ADM300"))) {
        twin.guardianName = QStringLiteral("Guardian of ") + twin.fullName;
        QVERIFY2(db.saveStudent(twin, &error), qPrintable(error));
    }
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE guardian_name LIKE 'Guardian of %'"))
            .toInt(),
        2);
}

// A lookup inside a transaction sees the transaction's own row; once rolled
// back, the row is gone from every later lookup too.
void TestAttackIdentities::lookupsFollowWritesAndRollbacks()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.studentsWithNumber(QStringLiteral("adm-500")).isEmpty());
    QSqlQuery q(testConnection());
    QVERIFY(q.exec(QStringLiteral("BEGIN")));
    QVERIFY(insertLearner(QStringLiteral("ADM-500"), QStringLiteral("Amina Wanjiru")) > 0);
    QCOMPARE(db.studentsWithNumber(QStringLiteral("adm-500")).size(), 1);
    QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
    QVERIFY(db.studentsWithNumber(QStringLiteral("adm-500")).isEmpty());
    QCOMPARE(matchLearner(QStringLiteral("ADM 500")).id, 0);
    const int kept = insertLearner(QStringLiteral("ADM-500"), QStringLiteral("Baraka Otieno"));
    QCOMPARE(db.studentsWithNumber(QStringLiteral("adm-500")).value(0).id, kept);
}

// Two numbers a school really uses side by side stay two learners; a
// writing that only looks like a number in use is refused.
void TestAttackIdentities::realNumbersStayApart_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondSaved");
    QTest::addColumn<QString>("knownFault");
    QTest::newRow("leading zero") << "ADM-010"
                                  << "ADM-10" << true << "";
    QTest::newRow("year and serial") << "2024/105"
                                     << "2025/105" << true << "";
    QTest::newRow("digit groups") << "ADM-1-23"
                                  << "ADM-12-3" << true
                                  << "the key drops the dash between two digit groups, so ADM-1-23 and "
                                     "ADM-12-3 are one number";
    QTest::newRow("one Cyrillic letter") << "ADM-100" << QString::fromUtf8("\u0410DM-100") << false << "";
    QTest::newRow("Arabic-Indic digits")
        << "ADM-100" << QString::fromUtf8("ADM-\u0661\u0660\u0660") << false << "";
    QTest::newRow("all letters Cyrillic lookalikes")
        << "ABC-100" << QString::fromUtf8("\u0410\u0412\u0421-100") << false
        << "the key knows no lookalike letters: a number written wholly in Cyrillic letters that look "
           "Latin is a second learner that reads as the first";
}

void TestAttackIdentities::realNumbersStayApart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondSaved);
    QFETCH(QString, knownFault);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(
        db.saveStudent(attackLearner(first, QStringLiteral("Amina Wanjiru")), &error), qPrintable(error));
    const bool saved = db.saveStudent(attackLearner(second, QStringLiteral("Baraka Otieno")), &error);
    if (!knownFault.isEmpty())
        QEXPECT_FAIL("", qPrintable(knownFault), Continue);
    QCOMPARE(saved, secondSaved);
    if (saved == secondSaved && secondSaved)
        QCOMPARE(matchLearner(second).id, db.studentsWithNumber(second).value(0).id);
}

QTEST_GUILESS_MAIN(TestAttackIdentities)
#include "tst_attackidentities.moc"
