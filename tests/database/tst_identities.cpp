/*
 * Checks that saves and lookups treat different spellings of a number or name as one key, and that
 * merely similar numbers stay apart. Most tests take one path: save a first record, try a second
 * under another spelling, then check the refusal, the record named in the error, the row count and
 * the lookups. Since the save calls refuse duplicates, tests that need twins put them in with
 * insertLearner or raw SQL. Each test and data row starts on the fresh database that init makes.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/LearnerMatcher.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// One identity, one record, by every road that saves or looks it up: each
// spelling a desk, a paste, a card or an import gives a number is the same
// number; a second record at it is refused naming the first; twins an older
// file holds are kept and named, never one taken for the other.
class TestIdentities : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void learnerNumberSpellings_data();
    void learnerNumberSpellings();
    void otherNumbersStayOthers();
    void secondUpiIsRefused();
    void importRefusesASpellingOfAnAdmittedNumber();
    void learnerTwinsInAnOlderFileAreNamedNeverTaken();
    void staffNumberSpellings_data();
    void staffNumberSpellings();
    void staffTwinsNameNobody();
    void streamSpellings_data();
    void streamSpellings();
    void pinSpellingsMoveOneEnrolment();
    void namedThingsRefuseASecondSpelling_data();
    void namedThingsRefuseASecondSpelling();
    void typedIsbnIsTheScannedBarcode();
    void certificateSerialIsHandedOverOnce();

private:
    // Lives for one test or one data row; init creates it and cleanup destroys it.
    std::unique_ptr<TestEnvironment> env;
};

namespace {

// Builds an unsaved learner, always in Grade 7 East. The stream tests rely on that grade. With no
// UPI passed the field stays null, which stands for a learner who has none.
StudentRecord identityLearner(const QString &admission, const QString &name, const QString &upi = QString())
{
    StudentRecord s;
    s.admissionNo = admission;
    s.fullName = name;
    s.nemisUpi = upi;
    s.gradeLevel = QStringLiteral("Grade 7");
    s.stream = QStringLiteral("East");
    return s;
}

// Builds an unsaved staff member. The salary and score are filler that no test here reads back;
// only the two numbers and the name matter.
StaffRecord member(const QString &staffNo, const QString &fullName, const QString &tsc = QString())
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = fullName;
    s.tscNumber = tsc;
    s.basicSalary = 40000;
    s.tpadScore = 85;
    return s;
}

int countOf(const QString &table)
{
    // A table name cannot be bound as an SQL parameter, so it is put into the text. Callers must
    // pass only fixed names, as all of them here do.
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

} // namespace

void TestIdentities::init()
{
    // No start time is given, because no test here compares a stamp taken from the clock.
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalog is a singleton and outlives the environment, so it is reset here to keep one
    // test's state out of the next.
    CurriculumCatalog::instance().resetForTests();
}

void TestIdentities::cleanup()
{
    env.reset();
}

// The spellings the desk, a paste and the import gave one number.
void TestIdentities::learnerNumberSpellings_data()
{
    // Each row is another way to write ADM-100, the number the test saves first.
    QTest::addColumn<QString>("spelling");
    QTest::newRow("lower case") << "adm-100";
    QTest::newRow("without the dash") << "ADM100";
    QTest::newRow("spaced, trailing blank") << "ADM 100 ";
    // The escape takes exactly four hex digits, so the 0 after it is the number's last digit:
    // ADM-10, the invisible character, then 0.
    QTest::newRow("zero-width space pasted") << QString::fromUtf8("ADM-10\u200B0");
    QTest::newRow("non-breaking hyphen") << QString::fromUtf8("ADM\u2011100");
    // The three escapes are the full-width forms of 1, 0 and 0, which must count as the ordinary
    // digits.
    QTest::newRow("full-width digits") << QString::fromUtf8("ADM-\uFF11\uFF10\uFF10");
}

void TestIdentities::learnerNumberSpellings()
{
    QFETCH(QString, spelling);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(
        db.saveStudent(identityLearner(QStringLiteral("ADM-100"), QStringLiteral("Amina Wanjiru")), &error),
        qPrintable(error));
    // One learner has been saved so far, so a select without a condition can only give that id.
    const int amina = scalarOf(QStringLiteral("SELECT id FROM students")).toInt();

    // The desk: a second learner at the spelling is refused naming the first.
    QVERIFY(!db.saveStudent(identityLearner(spelling, QStringLiteral("Baraka Otieno")), &error));
    QVERIFY2(error.contains(QLatin1String("Amina Wanjiru (ADM-100)")), qPrintable(error));
    QCOMPARE(countOf(QStringLiteral("students")), 1);

    // Every lookup reads the spelling as Amina's number.
    const QList<StudentRecord> found = db.studentsWithNumber(spelling);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().id, amina);
    QCOMPARE(matchLearner(spelling).id, amina);
    // Text in the form a card carries, with the number as the third field between the bars.
    // matchLearner must take it as readily as the bare number.
    QCOMPARE(matchLearner(QStringLiteral("ORVANTA|ID|%1|2026").arg(spelling)).id, amina);
    QCOMPARE(db.guardianContactsOf(spelling).size(), 1);

    // Amina's own record saves with any other field changed, and with her
    // number respelt (her own number, not a second learner's).
    StudentRecord own = db.studentById(amina);
    own.guardianName = QStringLiteral("Mama Amina");
    QVERIFY2(db.saveStudent(own, &error), qPrintable(error));
    // The record still carries the id it was loaded with, so the number it collides with is its
    // own.
    own.admissionNo = spelling;
    QVERIFY2(db.saveStudent(own, &error), qPrintable(error));
}

// The key folds what a person's eye folds and keeps every digit: numbers a
// school uses side by side stay two learners.
void TestIdentities::otherNumbersStayOthers()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // Each number is one small step from another: a leading zero (10 and 010), an extra digit (100
    // and 1000), a changed letter (ADM and ADN). All five must save.
    for (const QString &number : {QStringLiteral("ADM-10"), QStringLiteral("ADM-010"),
             QStringLiteral("ADM-100"), QStringLiteral("ADM-1000"), QStringLiteral("ADN-100")}) {
        QVERIFY2(db.saveStudent(identityLearner(number, QStringLiteral("Learner ") + number), &error),
            qPrintable(error));
    }
    QCOMPARE(db.studentsWithNumber(QStringLiteral("adm-010")).size(), 1);
    // Leading zeros count: adm-010 finds ADM-010 and not ADM-10.
    QCOMPARE(db.studentsWithNumber(QStringLiteral("adm-010")).first().admissionNo, QStringLiteral("ADM-010"));
    // A lookup needs the whole number. The shared letters alone find nobody, though four of the
    // learners have them.
    QVERIFY(db.studentsWithNumber(QStringLiteral("ADM")).isEmpty());
}

void TestIdentities::secondUpiIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveStudent(identityLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Wanjiru"),
                                QStringLiteral("A1B2C3")),
                 &error),
        qPrintable(error));
    // The admission number is a free one, so only the UPI can cause the refusal. It differs from
    // the first in case and by a trailing blank.
    QVERIFY(!db.saveStudent(
        identityLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Otieno"), QStringLiteral("a1b2c3 ")),
        &error));
    QVERIFY2(error.contains(QLatin1String("NEMIS UPI")) && error.contains(QLatin1String("Amina Wanjiru")),
        qPrintable(error));
    // Learners without a UPI share no UPI.
    QVERIFY2(db.saveStudent(identityLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet")), &error),
        qPrintable(error));
    QVERIFY2(db.saveStudent(identityLearner(QStringLiteral("ADM-4"), QStringLiteral("Daudi")), &error),
        qPrintable(error));
}

// The import reads the file's numbers in the same key: a spelling of an
// admitted number is that learner, and so is a second spelling in one file.
void TestIdentities::importRefusesASpellingOfAnAdmittedNumber()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // Here the stored number is the odd spelling, with a zero-width space before its last 0. The
    // import has to fold the stored side as well as the file's.
    QVERIFY2(
        db.saveStudent(
            identityLearner(QString::fromUtf8("ADM-30\u200B0"), QStringLiteral("Amina Wanjiru")), &error),
        qPrintable(error));
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral("Adm No,Full Name\n"
                                                                       "adm 300,Baraka Otieno\n"
                                                                       "ADM-301,Chebet Kip\n"
                                                                       "adm301,Daudi Mwangi\n"));
    // Row by row: "adm 300" is the learner already admitted, so it is skipped; ADM-301 is new and
    // imported; "adm301" repeats the row before it and is skipped.
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 2);
    // One learner saved by hand and one imported.
    QCOMPARE(countOf(QStringLiteral("students")), 2);
}

// Two learners at one key in a file another program wrote: both are kept,
// every lookup names both and takes neither.
void TestIdentities::learnerTwinsInAnOlderFileAreNamedNeverTaken()
{
    // insertLearner takes both rows, where saveStudent would refuse the second.
    const int amina = insertLearner(QStringLiteral("ADM-100"), QStringLiteral("Amina Wanjiru"));
    const int baraka = insertLearner(QStringLiteral("adm-100 "), QStringLiteral("Baraka Otieno"));
    QVERIFY(amina > 0 && baraka > 0);
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.studentsWithNumber(QStringLiteral("ADM-100")).size(), 2);
    const LearnerMatch match = findLearner(QStringLiteral("adm-100"));
    // Id 0 means no learner was taken; the reason is in problem.
    QCOMPARE(match.learner.id, 0);
    // Each number is quoted as it is stored, down to the trailing blank before the closing
    // bracket, so the desk can tell the two records apart.
    QVERIFY2(match.problem.contains(QLatin1String("Amina Wanjiru (ADM-100)"))
            && match.problem.contains(QLatin1String("Baraka Otieno (adm-100 )")),
        qPrintable(match.problem));
    QCOMPARE(matchLearner(QStringLiteral("ADM-100")).id, 0);

    // Each twin stays editable; giving one another number parts them.
    QString error;
    StudentRecord second = db.studentById(baraka);
    second.guardianName = QStringLiteral("Mzee Otieno");
    // The number is unchanged and still shared with the other twin. The save must pass all the
    // same, or neither record could be corrected.
    QVERIFY2(db.saveStudent(second, &error), qPrintable(error));
    second.admissionNo = QStringLiteral("ADM-101");
    QVERIFY2(db.saveStudent(second, &error), qPrintable(error));
    // With the second learner moved to ADM-101 only one is left at this key, so the lookup takes a
    // learner again.
    QCOMPARE(matchLearner(QStringLiteral("adm-100")).id, amina);
    QCOMPARE(countOf(QStringLiteral("students")), 2);
}

void TestIdentities::staffNumberSpellings_data()
{
    QTest::addColumn<QString>("staffNo");
    QTest::addColumn<QString>("tsc");
    // The text the error must begin with: which of the two numbers collided and, in most rows, the
    // number as it was typed.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("staff number in lower case") << "st-0001"
                                                << ""
                                                << "Staff number \"st-0001\"";
    QTest::newRow("staff number spaced") << "ST 0001"
                                         << ""
                                         << "Staff number \"ST 0001\"";
    // ST-0002 is free, so in this row and the next only the TSC number can collide. The two rows
    // above leave the TSC number empty and collide on the staff number.
    QTest::newRow("TSC number in lower case") << "ST-0002"
                                              << "tsc-900"
                                              << "TSC number \"tsc-900\"";
    // Expects only the leading words, which leaves open how the message shows the invisible
    // character.
    QTest::newRow("TSC number with a zero-width space")
        << "ST-0002" << QString::fromUtf8("TSC-9\u200B00") << "TSC number";
}

void TestIdentities::staffNumberSpellings()
{
    QFETCH(QString, staffNo);
    QFETCH(QString, tsc);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveStaffMember(
                 member(QStringLiteral("ST-0001"), QStringLiteral("Jane Kamau"), QStringLiteral("TSC-900")),
                 &error),
        qPrintable(error));
    QVERIFY(!db.saveStaffMember(member(staffNo, QStringLiteral("Peter Otieno"), tsc), &error));
    // The error starts with the number just typed and also names the member who already holds it.
    QVERIFY2(error.startsWith(refusal) && error.contains(QLatin1String("Jane Kamau")), qPrintable(error));
    QCOMPARE(countOf(QStringLiteral("staff")), 1);
    // A punch or check-in by either spelling is Jane's.
    QCOMPARE(db.staffByNumber(tsc.isEmpty() ? staffNo : tsc).fullName, QStringLiteral("Jane Kamau"));
    // Holds in every data row, because the first member keeps TSC-900 whichever number the second
    // one tried.
    QCOMPARE(db.staffByNumber(QStringLiteral("tsc 900")).fullName, QStringLiteral("Jane Kamau"));
}

void TestIdentities::staffTwinsNameNobody()
{
    // Written by SQL, because saveStaffMember refuses the second spelling.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                               "email, qualification) VALUES ('ST-1', 'Jane Kamau', '', '', '', '', ''), "
                               "('st-1', 'Peter Otieno', '', '', '', '', '')")));
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.staffWithNumber(QStringLiteral("ST-1")).size(), 2);
    // staffWithNumber returns both, but the lookup for a single member returns id 0 rather than
    // choosing one of them.
    QCOMPARE(db.staffByNumber(QStringLiteral("ST-1")).id, 0);
}

void TestIdentities::streamSpellings_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("lower case") << "north";
    QTest::newRow("upper case") << "NORTH";
    // The blank sits inside the word, so trimming the ends is not enough to make this North.
    QTest::newRow("no-break space inside") << QString::fromUtf8("No\u00A0rth");
    QTest::newRow("trailing blank") << "North ";
}

void TestIdentities::streamSpellings()
{
    QFETCH(QString, spelling);
    DatabaseManager &db = DatabaseManager::instance();
    ClassStreamRecord north;
    north.gradeLevel = QStringLiteral("Grade 7");
    north.streamName = QStringLiteral("North");
    QString error;
    QVERIFY2(db.saveClassStream(north, &error), qPrintable(error));
    ClassStreamRecord second = north;
    second.streamName = spelling;
    // Same grade and the same name in another spelling: refused, and the error shows the stream as
    // first written.
    QVERIFY(!db.saveClassStream(second, &error));
    QVERIFY2(error.contains(QLatin1String("Grade 7 (North)")), qPrintable(error));
    QCOMPARE(countOf(QStringLiteral("classes_and_streams")), 1);
    // Another grade has its own North; a learner written in the spelling is
    // counted in the stream.
    second.gradeLevel = QStringLiteral("Grade 8");
    QVERIFY2(db.saveClassStream(second, &error), qPrintable(error));
    StudentRecord s = identityLearner(QStringLiteral("ADM-7"), QStringLiteral("Amina"));
    // Replaces the East that identityLearner sets; the grade stays Grade 7, so the learner belongs
    // to the first stream and not to the Grade 8 one.
    s.stream = spelling;
    QVERIFY2(db.saveStudent(s, &error), qPrintable(error));
    // The list now holds a stream for each of two grades, and only the Grade 7 one is checked.
    for (const ClassStreamRecord &stream : db.classStreams()) {
        if (stream.gradeLevel == QLatin1String("Grade 7"))
            QCOMPARE(stream.enrolledCount, 1);
    }
}

// A PIN is one PIN however spelt: its holder enrolling "a8" updates the
// enrolment "A8" stands at, another person is refused naming the holder; two
// enrolments at one PIN in an older file take no punch.
void TestIdentities::pinSpellingsMoveOneEnrolment()
{
    DatabaseManager &db = DatabaseManager::instance();
    TerminalEnrollmentRecord e;
    e.personId = 1;
    e.personCode = QStringLiteral("ADM-1");
    e.personName = QStringLiteral("Amina");
    e.deviceUserId = QStringLiteral("A8");
    e.cardUid = QStringLiteral("RF-00AA11");
    e.fingerIndex = 6;
    QString error;
    QVERIFY2(db.saveBiometricEnrollment(e, &error), qPrintable(error));
    TerminalEnrollmentRecord other = e;
    other.personId = 2;
    other.personCode = QStringLiteral("ADM-2");
    other.personName = QStringLiteral("Baraka");
    other.deviceUserId = QStringLiteral("a8");
    // The copied card is cleared, so the PIN is the only thing the two enrolments share and the
    // only possible ground for refusal.
    other.cardUid.clear();
    QVERIFY(!db.saveBiometricEnrollment(other, &error));
    QVERIFY2(error.contains(QLatin1String("Amina")), qPrintable(error));
    // The first person again, with the PIN respelt and another finger, so the save has something
    // to change.
    e.deviceUserId = QStringLiteral("a8");
    e.fingerIndex = 7;
    QVERIFY2(db.saveBiometricEnrollment(e, &error), qPrintable(error));
    QCOMPARE(countOf(QStringLiteral("biometric_enrollments")), 1);
    // Finger 7 read back under the old spelling, with still one row, shows that the enrolment was
    // updated and not added to.
    QCOMPARE(db.biometricEnrollmentByPin(QStringLiteral("A8")).fingerIndex, 7);
    // Cards are folded like PINs: rf00aa11 finds RF-00AA11.
    QCOMPARE(db.biometricEnrollmentByCard(QStringLiteral("rf00aa11")).personName, QStringLiteral("Amina"));

    // A third person at 'A-8', which is the same PIN once the dash is dropped. It goes in by SQL,
    // because the save would refuse it.
    QVERIFY(execSql(QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, "
                                   "person_name, device_user_id, card_uid, finger_index, template_hash, "
                                   "enrolled_at) VALUES ('STUDENT', 3, 'ADM-3', 'Chebet', 'A-8', '', 6, '', "
                                   "'2026-01-05T08:00:00')")));
    QString twins;
    // No enrolment is returned, and the second argument receives the names of both holders for the
    // caller to show.
    QCOMPARE(db.biometricEnrollmentByPin(QStringLiteral("A8"), &twins).id, 0);
    QVERIFY2(
        twins.contains(QLatin1String("Amina")) && twins.contains(QLatin1String("Chebet")), qPrintable(twins));
    // Even the first holder's own enrolment, which saved a moment ago, is refused while another
    // person stands at the same PIN.
    QVERIFY(!db.saveBiometricEnrollment(e, &error));
    QVERIFY2(error.contains(QLatin1String("Chebet")), qPrintable(error));
}

// Store items and clubs: a second record at a spelling of the first is
// refused naming it, so stock and rosters are never split.
void TestIdentities::namedThingsRefuseASecondSpelling_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // The rows with false guard the other side: PEN-011 and "Chess Juniors" begin with the first
    // name but are things of their own, and must be saved.
    QTest::addColumn<bool>("refused");
    QTest::newRow("item code in lower case") << "item"
                                             << "PEN-01"
                                             << "pen-01" << true;
    QTest::newRow("item code, non-breaking hyphen") << "item"
                                                    << "PEN-01" << QString::fromUtf8("PEN\u201101") << true;
    QTest::newRow("item code, zero-width space") << "item"
                                                 << "PEN-01" << QString::fromUtf8("PEN-01\u200B") << true;
    QTest::newRow("another item code") << "item"
                                       << "PEN-01"
                                       << "PEN-011" << false;
    QTest::newRow("club in lower case") << "club"
                                        << "Chess"
                                        << "chess" << true;
    QTest::newRow("club, no-break space") << "club"
                                          << "Drama Club" << QString::fromUtf8("Drama\u00A0Club") << true;
    QTest::newRow("club, two spaces") << "club"
                                      << "Drama Club"
                                      << "Drama  Club" << true;
    // The same visible word in two encodings: one letter é, or a plain e followed by a combining
    // accent. Compared character by character they differ, so the key has to bring them to one
    // form.
    QTest::newRow("club, decomposed letters")
        << "club" << QString::fromUtf8("Caf\u00E9 Club") << QString::fromUtf8("Cafe\u0301 Club") << true;
    QTest::newRow("another club") << "club"
                                  << "Chess"
                                  << "Chess Juniors" << false;
}

void TestIdentities::namedThingsRefuseASecondSpelling()
{
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // Saves the written text as an item code or a club name, as kind says. It captures by
    // reference, so error holds what the latest save left there.
    const auto save = [&](const QString &written) {
        if (kind == QLatin1String("item")) {
            InventoryItemRecord item;
            item.itemCode = written;
            item.itemName = QStringLiteral("Item ") + written;
            return db.saveInventoryItem(item, &error);
        }
        CocurricularClubRecord club;
        club.clubName = written;
        return db.saveClub(club, &error);
    };
    const QString table = kind == QLatin1String("item") ? QStringLiteral("inventory_items")
                                                        : QStringLiteral("cocurricular_clubs");
    QVERIFY2(save(first), qPrintable(error));
    QCOMPARE(save(second), !refused);
    // The table is counted as well as the result, so a save that reports a refusal but still adds
    // a row fails the test.
    QCOMPARE(countOf(table), refused ? 1 : 2);
    // A row that is not refused has no message to check.
    if (refused)
        QVERIFY2(error.contains(first), qPrintable(error));
}

// A book typed as the form's placeholder shows it is the book its barcode
// names: found by the scan, and the scanned number adds no second title.
void TestIdentities::typedIsbnIsTheScannedBarcode()
{
    DatabaseManager &db = DatabaseManager::instance();
    LibraryBookRecord book;
    book.isbn = QStringLiteral("978-9966-01-200-1");
    book.title = QStringLiteral("River and the Source");
    book.totalCopies = 3;
    book.availableCopies = 3;
    QString error;
    QVERIFY2(db.addLibraryBook(book, &error), qPrintable(error));
    // The ISBN was typed with dashes and is looked up as bare digits: 978-9966-01-200-1 and
    // 9789966012001 are one code.
    const QList<LibraryBookRecord> found = db.libraryBooksWithCodes({QStringLiteral("9789966012001")});
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().title, book.title);

    LibraryBookRecord scanned = book;
    scanned.isbn = QStringLiteral("9789966012001");
    // addLibraryBook only adds, so it refuses a code already on the shelf. saveLibraryBook below
    // takes the same code as a change to that book.
    QVERIFY(!db.addLibraryBook(scanned, &error));
    QVERIFY2(error.contains(QLatin1String("River and the Source")), qPrintable(error));
    scanned.totalCopies = 5;
    QVERIFY2(db.saveLibraryBook(scanned, &error), qPrintable(error));
    QCOMPARE(countOf(QStringLiteral("library_books")), 1);
    // The total goes from 3 to 5 on the one existing row.
    QCOMPARE(scalarOf(QStringLiteral("SELECT total_copies FROM library_books")).toInt(), 5);
    // The stored ISBN keeps the dashes it was first typed with; the scanned form finds the book
    // but does not rewrite it.
    QCOMPARE(scalarOf(QStringLiteral("SELECT isbn FROM library_books")).toString(), book.isbn);
}

void TestIdentities::certificateSerialIsHandedOverOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learnerId = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Wanjiru"));
    CertificateCollectionRecord handover;
    handover.studentId = learnerId;
    handover.certSerialNo = QStringLiteral("KCSE-0042");
    handover.collectedBy = QStringLiteral("Mama Amina");
    handover.collectionDate = QStringLiteral("2026-03-10");
    QString error;
    QVERIFY2(db.recordCertificateCollection(handover, &error), qPrintable(error));
    // The same serial with lower case for upper and a blank for the dash. The collector is changed
    // too, so the name in the error can only come from the stored handover.
    handover.certSerialNo = QStringLiteral("kcse 0042");
    handover.collectedBy = QStringLiteral("Someone Else");
    QVERIFY(!db.recordCertificateCollection(handover, &error));
    QVERIFY2(error.contains(QLatin1String("Mama Amina")) && error.contains(QLatin1String("2026-03-10")),
        qPrintable(error));
    // Handovers without a serial are not one certificate.
    handover.certSerialNo.clear();
    // Recorded twice, so that the second handover meets one that also has no serial.
    QVERIFY2(db.recordCertificateCollection(handover, &error), qPrintable(error));
    QVERIFY2(db.recordCertificateCollection(handover, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestIdentities)
#include "tst_identities.moc"
