/*
 * Checks how the store keeps class streams and subjects: defaults, audit texts, list filters,
 * grade order, the class that pickers open on, batch creation and seeding. The last four slots
 * cover edit forms for six kinds of record, all driven by the table in editForms(). There a record
 * is stored, a form reads it, another writer acts, and the save must either write just what the
 * user changed or refuse with an exact text. Each test and data row runs on a fresh database with
 * the curriculum catalogue reset, so ids and counts start anew.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The id is left at its default, so saving the result adds a row. Tests that want an update set
// the id themselves.
ClassStreamRecord streamOf(const QString &grade, const QString &name)
{
    ClassStreamRecord r;
    r.gradeLevel = grade;
    r.streamName = name;
    return r;
}

// The stored name is "Teacher " followed by the staff number, so S1 becomes "Teacher S1". The
// record names and refusal texts in editForms() depend on that form.
int addStaff(const QString &staffNo)
{
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification) VALUES (?, ?, '', '', '', '', '')"),
        {staffNo, QString(QStringLiteral("Teacher ") + staffNo)});
    return scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = ?"), {staffNo}).toInt();
}

// One edit form of the school's records, as the store sees it: the table of
// its record, the column the user edits and how the refusal names them.
struct EditForm
{
    // The key that ties everything together: the data rows carry it, and storeFormRecord and the
    // branches of both form tests compare against it. A name that matches no branch ends up in the
    // last one, the bus route, so a new kind needs its own branch in all three places.
    QString name;
    QString table;
    QString otherColumn; // what another writer changes while the form is open
    QString otherValue;
    // Must be the column behind the member pointer that the form tests pick for this kind, for
    // example driver_phone and TransportRouteRecord::driverPhone. If the two differ, the other
    // writer and the user would change different fields and no conflict would arise.
    QString userColumn;
    // The wording for userColumn in the refusal, which is not always the column's name:
    // driver_phone is called "driver's mobile".
    QString label;
    QString recordName;
    QString missing; // the refusal of a record removed while the form was open
};

// A key of the writes meanwhile that removes the record.
const QString kRemoved = QStringLiteral("(removed)");

// The list is built on the first call and then shared. The record names must agree with what
// storeFormRecord stores: the edited staff member is Teacher S2, because S1 is added earlier by
// the tests, while the duty belongs to Teacher S1.
const QList<EditForm> &editForms()
{
    static const QList<EditForm> forms = {
        {"class stream", "classes_and_streams", "class_teacher_name", "Teacher S1", "room", "room",
            "Grade 7 East", recordGoneText(QStringLiteral("class"), QStringLiteral("Grade 7 East"))},
        {"subject", "school_subjects", "category", "Compulsory", "department", "department", "Agriculture",
            recordGoneText(QStringLiteral("subject"), QStringLiteral("Agriculture"))},
        {"staff member", "staff", "assigned_class", "Grade 7 (East)", "phone", "phone", "Teacher S2",
            recordGoneText(QStringLiteral("staff member"), QStringLiteral("Teacher S2"))},
        {"duty", "teacher_duties", "duty_area", "Main Gate", "occurrence_report", "occurrence book entry",
            QStringLiteral("Teacher S1\u2019s duty"),
            recordGoneText(QStringLiteral("roster entry"), QStringLiteral("Teacher S1\u2019s duty"))},
        {"boarding house", "dormitories", "matron_patron", "Mrs Wambui", "notes", "notes", "Kilimanjaro",
            recordGoneText(QStringLiteral("boarding house"), QStringLiteral("Kilimanjaro"))},
        {"bus route", "transport_routes", "driver_name", "Kamau", "driver_phone", "driver's mobile", "RT-01",
            recordGoneText(QStringLiteral("bus route"), QStringLiteral("RT-01"))},
    };
    return forms;
}

// The form reads its record (`read`), another writer acts (`meanwhile`),
// the user leaves the edited field as the form showed it or types into it,
// and the form saves.
template <typename Record, typename Reader, typename Save>
bool editAsForm(int id, QString Record::*field, Reader reader, Save save,
    const std::function<void()> &meanwhile, const QString &typed, const QString &shown, QString *error)
{
    // A copy taken before the other writer acts, so it keeps the old values, just as an open form
    // does.
    const Record read = recordWithId(reader(), id);
    // A different id means that the list held no such record. The save is then not tried, and the
    // caller sees this text in place of the one it expects.
    if (read.id != id) {
        *error = QStringLiteral("the form found no record");
        return false;
    }
    // Must run between the read and the save. Earlier, the form would read the new value and there
    // would be no conflict; later, the save would already be done.
    meanwhile();
    FormRead<Record> asRead(read);
    // Null and empty differ here: null leaves the field as it was read, while an empty string
    // would be shown as an empty field.
    if (!shown.isNull())
        asRead.shown.*field = shown;
    // Starts from what the form shows, not from what it read, as a widget gives back its own
    // display. With the room stored as "" and shown as "Room 101", an untouched form enters "Room
    // 101", which equals what was shown and so is no change by the user.
    Record entered = asRead.shown;
    if (!typed.isNull())
        entered.*field = typed;
    return save(entered, asRead, error);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList streamNames(const QList<ClassStreamRecord> &list)
{
    QStringList out;
    for (const ClassStreamRecord &r : list)
        out << r.gradeLevel + QLatin1Char('/') + r.streamName;
    return out;
}

} // namespace

// Stores one record of `form`'s kind (signed in as the Principal, staff
// member 1 present); its id, 0 when it could not be stored.
#define FORM_CHECK(cond, text)                                                                               \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            qWarning("%s", text);                                                                            \
            return 0;                                                                                        \
        }                                                                                                    \
    } while (false)
// The checks use FORM_CHECK because QVERIFY leaves with a bare return, which a function returning
// int cannot do. A failed save is logged with the store's error and gives 0, and the callers
// verify that the id is above 0.
int storeFormRecord(const QString &form, const EditForm &f)
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (form == QLatin1String("class stream")) {
        FORM_CHECK(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("East")), &error),
            qPrintable(error));
    } else if (form == QLatin1String("subject")) {
        SubjectRecord subject;
        subject.code = QStringLiteral("AGR");
        subject.name = QStringLiteral("Agriculture");
        subject.department = QStringLiteral("Technical");
        subject.category = QStringLiteral("Optional");
        FORM_CHECK(db.saveSchoolSubject(subject, &error), qPrintable(error));
    } else if (form == QLatin1String("staff member")) {
        // S1 is already present as id 1, so this second row is the one to be edited and has the
        // highest id.
        addStaff(QStringLiteral("S2"));
    } else if (form == QLatin1String("duty")) {
        TeacherDutyRecord duty;
        // Relies on the caller having added S1 first; both form tests check that it received id 1.
        duty.teacherId = 1;
        duty.dutyArea = QStringLiteral("Dining Hall");
        FORM_CHECK(db.saveTeacherDuty(duty, &error), qPrintable(error));
    } else if (form == QLatin1String("boarding house")) {
        DormitoryRecord house;
        house.houseName = QStringLiteral("Kilimanjaro");
        house.gender = QStringLiteral("Boys");
        house.matronPatron = QStringLiteral("Mrs Atieno");
        FORM_CHECK(db.saveDormitory(house, &error), qPrintable(error));
    } else {
        TransportRouteRecord route;
        route.routeName = QStringLiteral("RT-01");
        route.vehicleReg = QStringLiteral("KDL 412B");
        route.driverName = QStringLiteral("Otieno");
        FORM_CHECK(db.saveTransportRoute(route, &error), qPrintable(error));
    }
    // The record stored last has the highest id in its table. The table name is put into the text
    // because SQL can bind values but not names.
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM %1").arg(f.table)).toInt();
}
#undef FORM_CHECK

// Qt Test runs init and cleanup around every test function and, where a slot has a partner ending
// in _data, around each of its rows. No row therefore sees what another one stored.
class TestClasses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void streamDefaultsAndAudit();
    void streamListFiltersAndCount();
    void streamUpdateOfMissingIdFails();
    void duplicateStreamIsRefused();
    void classTeacherGetsAssignedClassFromThePrevious();
    void streamEditLeavesATeacherGivenAnotherClassMeanwhile();
    void gradeAndStreamChoosersFallBack();
    void gradesFollowTheCurriculumOrderNotTheText();
    void gradesWithoutClassesFollowTheSchoolType_data();
    void gradesWithoutClassesFollowTheSchoolType();
    void pickersOpenOnTheFirstClassWithLearners_data();
    void pickersOpenOnTheFirstClassWithLearners();
    void batchCreatesMissingStreamsOnce();
    void batchWithoutGradesIsRefused();
    void batchFailureUndoesWholeBatch();

    void subjectDefaultsAndAudit();
    void subjectListFilters_data();
    void subjectListFilters();
    void subjectCodesAreUnique();
    void subjectUpdatesOfMissingIdFail();
    void toggleCategory();
    void departmentsAndNamesFallBack();
    void seedingFillsOnlyEmptyCatalogue();

    void editFormsWriteOnlyWhatTheUserChanged_data();
    void editFormsWriteOnlyWhatTheUserChanged();
    void refusedFormIsSavedAgainKnowingly_data();
    void refusedFormIsSavedAgainKnowingly();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestClasses::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    // The catalogue is one object for the whole process, so a fresh database does not clear it.
    // Without the reset, a test could see grades or subjects from the state an earlier one left
    // behind.
    CurriculumCatalog::instance().resetForTests();
}

void TestClasses::cleanup()
{
    env.reset();
}

void TestClasses::streamDefaultsAndAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Without this setting the saved stream takes 2026 as its year. The second half of the test
    // sets 2027 and expects the next stream to follow it.
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'academic_year'"));
    ClassStreamRecord r = streamOf(QStringLiteral(" Grade 7 "), QStringLiteral(" East "));
    // A capacity below zero is not stored; the row gets the default of 45. The empty curriculum
    // likewise becomes kenyan_cbc.
    r.capacity = -3;
    r.curriculumId = QString();
    r.classTeacherName = QStringLiteral(" Ms Wanjiru ");
    QVERIFY(db.saveClassStream(r));
    const QList<ClassStreamRecord> list = db.classStreams();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().gradeLevel, QStringLiteral("Grade 7"));
    QCOMPARE(list.first().streamName, QStringLiteral("East"));
    QCOMPARE(list.first().capacity, 45);
    QCOMPARE(list.first().academicYear, QStringLiteral("2026"));
    QCOMPARE(list.first().curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(list.first().classTeacherName, QStringLiteral("Ms Wanjiru"));
    // The row holds trimmed values, but the audit text repeats them as they were given, which is
    // why there are two spaces around "Grade 7", "East" and the teacher's name.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("CLASS_STREAM_SAVED"),
            QStringLiteral("Saved class stream [kenyan_cbc]:  Grade 7  -  East  "
                           "(Teacher:  Ms Wanjiru , Room: )")));

    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2027"));
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 8"), QStringLiteral("East"))));
    QCOMPARE(scalarOf(QStringLiteral(
                          "SELECT academic_year FROM classes_and_streams WHERE grade_level = 'Grade 8'"))
                 .toString(),
        QStringLiteral("2027"));

    QString error;
    // Deleting an id that has no row is reported as a failure with a reason, not passed over as
    // done.
    QVERIFY(!db.deleteClassStream(999, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
}

void TestClasses::streamListFiltersAndCount()
{
    DatabaseManager &db = DatabaseManager::instance();
    ClassStreamRecord withTeacher = streamOf(QStringLiteral("Grade 8"), QStringLiteral("North"));
    // The name contains "east", so the search below finds Grade 8/North through its teacher rather
    // than its stream.
    withTeacher.classTeacherName = QStringLiteral("Mr Easterbrook");
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"))));
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("West"))));
    QVERIFY(db.saveClassStream(withTeacher));
    ClassStreamRecord other = streamOf(QStringLiteral("Form 1"), QStringLiteral("East"));
    other.curriculumId = QStringLiteral("kenyan_844");
    QVERIFY(db.saveClassStream(other));

    // Four learners for Grade 7 East: three are active, one of them under the spelling "east", and
    // one is transferred. The expected count is therefore 3.
    const char *learners[][3] = {{"A1", "East", "Active"}, {"A2", "East", "Active"}, {"A3", "east", "Active"},
        {"A4", "East", "Transferred"}};
    for (const auto &l : learners) {
        execOrFail(
            QStringLiteral(
                "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                "status, created_at) VALUES (?, '', '', '', '', 'Grade 7', ?, '', '', '', '', '', ?, '')"),
            {QString::fromLatin1(l[0]), QString::fromLatin1(l[1]), QString::fromLatin1(l[2])});
    }

    // "All Curricula" switches the filter off, so the three CBC streams and the 8-4-4 one all come
    // back.
    QCOMPARE(db.classStreams(QString(), QStringLiteral("All Curricula")).size(), 4);
    // The search ignores case and looks at stream and teacher names. Grade 7/West has "east" in
    // neither and drops out.
    QCOMPARE(streamNames(db.classStreams(QStringLiteral("east"), QString())),
        QStringList({"Grade 7/East", "Grade 8/North", "Form 1/East"}));
    // The short name CBC stands for kenyan_cbc, so Form 1, stored under kenyan_844, is left out.
    QCOMPARE(streamNames(db.classStreams(QString(), QStringLiteral("CBC"))),
        QStringList({"Grade 7/East", "Grade 7/West", "Grade 8/North"}));
    // A grade is compared exactly, with the search and the curriculum.
    QCOMPARE(streamNames(db.classStreams(QString(), QString(), QStringLiteral("Grade 7"))),
        QStringList({"Grade 7/East", "Grade 7/West"}));
    QCOMPARE(streamNames(db.classStreams(QStringLiteral("east"), QString(), QStringLiteral("Grade 7"))),
        QStringList{"Grade 7/East"});
    // The beginning of a grade's name is not enough: "Grade" matches none of the stored grades.
    QVERIFY(db.classStreams(QString(), QString(), QStringLiteral("Grade")).isEmpty());
    // The active learners of the stream however their stream is spelt
    // ("east" is East), never a transferred one.
    for (const ClassStreamRecord &r : db.classStreams()) {
        if (r.gradeLevel == QLatin1String("Grade 7") && r.streamName == QLatin1String("East"))
            QCOMPARE(r.enrolledCount, 3);
    }
}

void TestClasses::streamUpdateOfMissingIdFails()
{
    ClassStreamRecord r = streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"));
    // An id other than 0 asks for an update. With no row 55 the save must fail, and it must
    // neither insert a stream instead nor leave an audit entry.
    r.id = 55;
    QString error;
    QCOMPARE(DatabaseManager::instance().saveClassStream(r, &error), false);
    QVERIFY(!error.isEmpty());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);
}

void TestClasses::duplicateStreamIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"))));
    QString error;
    QCOMPARE(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("East")), &error), false);
    // The refusal names the stream that already holds the grade and name, so the user can tell
    // what stands in the way.
    QVERIFY2(error.contains(QLatin1String("is already held by the stream of Grade 7 (East)")), qPrintable(error));
}

void TestClasses::classTeacherGetsAssignedClassFromThePrevious()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int first = addStaff(QStringLiteral("S12"));
    const int second = addStaff(QStringLiteral("S15"));
    ClassStreamRecord r = streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"));
    r.classTeacherId = first;
    QVERIFY(db.saveClassStream(r));
    // From here on the same record updates the stored stream instead of adding a second Grade 7
    // East.
    r.id = db.classStreams().first().id;
    r.classTeacherId = second;
    QVERIFY(db.saveClassStream(r));
    // Reads the staff row itself, because the saves change a second table: giving a stream its
    // teacher also writes that teacher's assigned_class.
    const auto assigned = [](int id) {
        return scalarOf(QStringLiteral("SELECT assigned_class FROM staff WHERE id = ?"), {id}).toString();
    };
    // The previous class teacher gives the class up with the stream.
    QCOMPARE(assigned(first), QString());
    QCOMPARE(assigned(second), QStringLiteral("Grade 7 (East)"));

    // A teacher id without a staff row changes nothing and is no failure.
    r.classTeacherId = 9999;
    QVERIFY(db.saveClassStream(r));
}

void TestClasses::streamEditLeavesATeacherGivenAnotherClassMeanwhile()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher = addStaff(QStringLiteral("S12"));
    ClassStreamRecord east = streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"));
    east.classTeacherId = teacher;
    QVERIFY(db.saveClassStream(east));
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("West"))));
    const QList<ClassStreamRecord> streams = db.classStreams();
    // The streams of a grade are listed by name, so position 0 is East and position 1 is West.
    const ClassStreamRecord eastRead = streams.value(0);
    // While East's form is open, West is given the same teacher.
    ClassStreamRecord west = streams.value(1);
    west.classTeacherId = teacher;
    // This save moves the teacher's assigned class from Grade 7 (East) to Grade 7 (West), while
    // eastRead still names the teacher for East.
    QVERIFY(db.saveClassStream(west));
    // The only change is the room; the teacher id goes along as it was read. If the save handed
    // out the class again for that unchanged id, the teacher would be pulled back to Grade 7
    // (East).
    ClassStreamRecord entered = eastRead;
    entered.room = QStringLiteral("Lab 3");
    QString error;
    FormRead<ClassStreamRecord> asRead(eastRead);
    QVERIFY2(db.saveClassStreamEdit(entered, asRead, &error), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT assigned_class FROM staff WHERE id = ?"), {teacher}).toString(),
        QStringLiteral("Grade 7 (West)"));
}

void TestClasses::gradeAndStreamChoosersFallBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // With no streams stored, grades and streams both come from the curriculum catalogue.
    QCOMPARE(db.gradeLevels(), catalog.activeGradeLevels());
    QCOMPARE(db.streamsOfGrade(QStringLiteral("Grade 7")), catalog.activeHouses());
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("West"))));
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 7"), QStringLiteral("East"))));
    // A single stored class is enough to replace the catalogue's whole list of grades.
    QCOMPARE(db.gradeLevels(), QStringList({"Grade 7"}));
    QCOMPARE(db.streamsOfGrade(QStringLiteral("Grade 7")), QStringList({"East", "West"}));
    // The fallback for streams is decided grade by grade: Grade 9 has none of its own, so it still
    // gets the catalogue's, although Grade 7 has stored streams.
    QCOMPARE(db.streamsOfGrade(QStringLiteral("Grade 9")), catalog.activeHouses());
}

void TestClasses::gradesFollowTheCurriculumOrderNotTheText()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The grades are saved out of order, and West before East, so neither the order of insertion
    // nor plain text order gives the expected lists. As text, "Grade 10" would come before "Grade
    // 2".
    for (const char *grade : {"Grade 10 (Senior)", "Grade 2", "PP1", "Grade 1", "Grade 9 (KJSEA)"}) {
        QVERIFY(db.saveClassStream(streamOf(QString::fromLatin1(grade), QStringLiteral("West"))));
        QVERIFY(db.saveClassStream(streamOf(QString::fromLatin1(grade), QStringLiteral("East"))));
    }
    // Grades no curriculum names follow in natural order.
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Remedial 10"), QStringLiteral("A"))));
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Remedial 9"), QStringLiteral("A"))));
    ClassStreamRecord form = streamOf(QStringLiteral("Form 4 (KCSE)"), QStringLiteral("East"));
    form.curriculumId = QStringLiteral("kenyan_844");
    QVERIFY(db.saveClassStream(form));
    // The record still has no id, so the changed grade is saved as a second stream and Form 4
    // stays. Saving the higher class first makes the order of the result depend on the curriculum.
    form.gradeLevel = QStringLiteral("Standard 8 (KCPE)");
    QVERIFY(db.saveClassStream(form));

    // Grades known to a curriculum come first, those of kenyan_cbc before those of kenyan_844. The
    // unknown ones follow with their numbers compared as numbers, so Remedial 9 precedes Remedial
    // 10.
    QCOMPARE(db.gradeLevels(),
        QStringList({"PP1", "Grade 1", "Grade 2", "Grade 9 (KJSEA)", "Grade 10 (Senior)", "Standard 8 (KCPE)",
            "Form 4 (KCSE)", "Remedial 9", "Remedial 10"}));
    // The classes list (and the homeroom picker that reads it): each
    // curriculum's grades in its own order, the streams of a grade by name.
    QCOMPARE(streamNames(db.classStreams()),
        QStringList({"PP1/East", "PP1/West", "Grade 1/East", "Grade 1/West", "Grade 2/East", "Grade 2/West",
            "Grade 9 (KJSEA)/East", "Grade 9 (KJSEA)/West", "Grade 10 (Senior)/East",
            "Grade 10 (Senior)/West", "Remedial 10/A", "Remedial 9/A", "Standard 8 (KCPE)/East",
            "Form 4 (KCSE)/East"}));
}

void TestClasses::gradesWithoutClassesFollowTheSchoolType_data()
{
    QTest::addColumn<QString>("schoolType");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("count");
    // The counts fit two pre-primary classes plus the numbered grades: 2 + 9 = 11 here, 2 + 6 = 8
    // for the primary school and 2 + 12 = 14 where all grades are taught.
    QTest::newRow("primary and JSS") << "Day School (Primary & JSS)"
                                     << "Grade 9 (KJSEA)" << 11;
    QTest::newRow("primary only") << "Pre-Primary & Primary Only"
                                  << "Grade 6 (KPSEA)" << 8;
    QTest::newRow("all grades") << "Complete K-12 (All Grades)"
                                << "Grade 12 (Senior)" << 14;
    QTest::newRow("boarding") << "Boarding School"
                              << "Grade 12 (Senior)" << 14;
    QTest::newRow("not set") << ""
                             << "Grade 12 (Senior)" << 14;
}

void TestClasses::gradesWithoutClassesFollowTheSchoolType()
{
    QFETCH(QString, schoolType);
    QFETCH(QString, last);
    QFETCH(int, count);
    DatabaseManager &db = DatabaseManager::instance();
    // For the "not set" row the setting is left alone rather than stored as an empty text.
    if (!schoolType.isEmpty())
        db.setSetting(QStringLiteral("school_type"), schoolType);
    const QStringList grades = db.gradeLevels();
    QCOMPARE(grades.size(), count);
    QCOMPARE(grades.first(), QStringLiteral("PP1"));
    QCOMPARE(grades.last(), last);
    // A class the school keeps is listed whatever its type says.
    QVERIFY(db.saveClassStream(streamOf(QStringLiteral("Grade 10 (Senior)"), QStringLiteral("East"))));
    // One stored class replaces the list derived from the school type, even for a primary school,
    // whose type would end at Grade 6.
    QCOMPARE(db.gradeLevels(), QStringList{QStringLiteral("Grade 10 (Senior)")});
}

void TestClasses::pickersOpenOnTheFirstClassWithLearners_data()
{
    // Learners as "grade/stream/status", separated by commas.
    QTest::addColumn<QString>("learners");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("stream");
    // With no learners at all, the picker still gets a grade, the first of the order it passed,
    // and an empty stream.
    QTest::newRow("none: the first grade") << ""
                                           << "PP1"
                                           << "";
    // Grade 9 has two active learners and Grade 7 only one, but Grade 7 stands earlier in the
    // order and wins.
    QTest::newRow("curriculum order over head count")
        << "Grade 9/East/Active,Grade 9/West/Active,Grade 7/South/Active"
        << "Grade 7"
        << "South";
    QTest::newRow("first stream by name") << "Grade 7/West/Active,Grade 7/East/Active"
                                          << "Grade 7"
                                          << "East";
    QTest::newRow("without a stream") << "Grade 4//Active"
                                      << "Grade 4"
                                      << "";
    // A named stream is preferred over the blank one, although a blank would sort first as text.
    QTest::newRow("a stream beside learners without one") << "Grade 4//Active,Grade 4/North/Active"
                                                          << "Grade 4"
                                                          << "North";
    // Learners who left are ignored twice here: PP1 has nobody else and is passed over, and in
    // Grade 7 the stream East gives way to West for the same reason.
    QTest::newRow("left learners do not count") << "PP1/Red/Left,Grade 7/West/Active,Grade 7/East/Left"
                                                << "Grade 7"
                                                << "West";
    // Remedial has an active learner but is not in the order passed by the caller, so it cannot be
    // chosen.
    QTest::newRow("a grade outside the list") << "Remedial/A/Active,Grade 8/B/Active"
                                              << "Grade 8"
                                              << "B";
}

// The broadsheet and the timetable opened on PP1, empty, where the learners
// were in Grade 7; every class picker now opens through the one rule.
void TestClasses::pickersOpenOnTheFirstClassWithLearners()
{
    QFETCH(QString, learners);
    QFETCH(QString, grade);
    QFETCH(QString, stream);
    int n = 0;
    // Skipping empty parts makes the empty text of the first row mean no learners, instead of one
    // learner without fields.
    for (const QString &learner : learners.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Here empty parts are kept: "Grade 4//Active" must give three parts, with an empty stream
        // in the middle, or parts.at(2) would not be the status.
        const QStringList parts = learner.split(QLatin1Char('/'));
        const int id = insertLearner(
            QStringLiteral("L-%1").arg(++n), QString(), parts.at(0), QStringLiteral("Day"), parts.at(2));
        QVERIFY(id > 0);
        // The call to insertLearner passes no stream, so it is set afterwards, also when it is
        // empty.
        execOrFail(QStringLiteral("UPDATE students SET stream = ? WHERE id = ?"), {parts.at(1), id});
    }
    // The order is passed in by the test, so the result does not depend on the curriculum
    // catalogue.
    const QStringList order{QStringLiteral("PP1"), QStringLiteral("Grade 4"), QStringLiteral("Grade 7"),
        QStringLiteral("Grade 8"), QStringLiteral("Grade 9")};
    const QPair<QString, QString> first = DatabaseManager::instance().firstClassWithLearners(order);
    QCOMPARE(first.first, grade);
    QCOMPARE(first.second, stream);
}

void TestClasses::batchCreatesMissingStreamsOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The blank grade creates nothing, so two grades and two streams give 2 x 2 = 4 rows. The
    // audit text still counts the three grades that were passed in.
    const QStringList grades{"Grade 7", " ", "Grade 8"};
    const QStringList streams{"East", "West"};
    QVERIFY(db.generateClassStreams(grades, streams, 40, nullptr, QStringLiteral("kenyan_cbc")));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("CLASS_BATCH_GENERATION"),
            QStringLiteral("Batch generated 4 class streams across 3 grades.")));
    const QList<ClassStreamRecord> list = db.classStreams();
    QCOMPARE(list.size(), 4);
    for (const ClassStreamRecord &r : list) {
        QCOMPARE(r.capacity, 40);
        QCOMPARE(r.classTeacherId, 0);
        QCOMPARE(r.classTeacherName, QStringLiteral("Unassigned"));
        QCOMPARE(r.room, QStringLiteral("Room %1 %2").arg(r.gradeLevel, r.streamName));
    }
    // Repeating the batch succeeds and adds nothing, since all four streams exist. It is still
    // audited, with 0 created.
    QVERIFY(db.generateClassStreams(grades, streams, 0, nullptr, QStringLiteral("kenyan_cbc")));
    QCOMPARE(lastAuditEntry().second, QStringLiteral("Batch generated 0 class streams across 3 grades."));
    QCOMPARE(db.classStreams().size(), 4);

    // The room name uses only the first ten characters of the grade: "Grade 7 (JSS)" becomes
    // "Grade 7 (J". The capacity of 0 is replaced by 45.
    QVERIFY(db.generateClassStreams({"Grade 7 (JSS)"}, {"East"}, 0, nullptr, QStringLiteral("kenyan_cbc")));
    QCOMPARE(scalarOf(QStringLiteral("SELECT room || '|' || capacity FROM classes_and_streams "
                                     "WHERE grade_level = 'Grade 7 (JSS)'"))
                 .toString(),
        QStringLiteral("Room Grade 7 (J East|45"));
}

void TestClasses::batchWithoutGradesIsRefused()
{
    QString error;
    // An empty list of grades is refused before anything is written, so there is no audit entry
    // either.
    QCOMPARE(DatabaseManager::instance().generateClassStreams({}, {"East"}, 40, &error), false);
    QCOMPARE(error, QStringLiteral("Please specify at least one Grade Level and one Stream Name."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);
}

void TestClasses::batchFailureUndoesWholeBatch()
{
    // A trigger refuses the second stream; the first must not stay.
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_west BEFORE INSERT ON classes_and_streams "
                              "WHEN NEW.stream_name = 'West' BEGIN SELECT RAISE(ABORT, 'no west'); END"));
    QString error;
    // East is inserted before the trigger stops West. In SQLite, RAISE(ABORT) undoes only the
    // failing statement, so the table ends up empty only if the whole batch is rolled back.
    QCOMPARE(
        DatabaseManager::instance().generateClassStreams({"Grade 7"}, {"East", "West"}, 40, &error), false);
    QVERIFY2(error.contains(QLatin1String("no west")), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt(), 0);
}

void TestClasses::subjectDefaultsAndAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord s;
    s.code = QStringLiteral(" mat ");
    s.name = QStringLiteral("Mathematics");
    s.department = QStringLiteral("Mathematics & Computing");
    // Zero lessons count as not given and become 5. The empty status becomes Active, and the
    // category and grades left unset become Compulsory and All Grades.
    s.weeklyLessons = 0;
    s.status = QString();
    QVERIFY(db.saveSchoolSubject(s));
    const SubjectRecord stored = db.schoolSubjects().first();
    QCOMPARE(stored.code, QStringLiteral("MAT"));
    QCOMPARE(stored.category, QStringLiteral("Compulsory"));
    QCOMPARE(stored.applicableGrades, QStringLiteral("All Grades"));
    QCOMPARE(stored.weeklyLessons, 5);
    QCOMPARE(stored.status, QStringLiteral("Active"));
    QCOMPARE(stored.curriculumId, QStringLiteral("kenyan_cbc"));
    // As with streams, the audit text shows the input and not the stored row: the code is " mat "
    // with its spaces, and the brackets for the category are empty although Compulsory was stored.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("SUBJECT_SAVED"),
            QStringLiteral("Saved subject [kenyan_cbc]: Mathematics ( mat ) - "
                           "Mathematics & Computing []")));
    QString gone;
    QVERIFY(!db.deleteSchoolSubject(404, &gone));
    QVERIFY2(gone.contains(QLatin1String("already removed")), qPrintable(gone));

    // The defaults are for what is given empty: what another program left
    // empty (and a code in small letters) stands through an edit of the
    // department.
    QVERIFY(execSql(QStringLiteral("UPDATE school_subjects SET code = 'mat', category = '', "
                                   "applicable_grades = '', weekly_lessons = 0, status = ''")));
    // This record comes from the store, so it carries an id and is saved as an edit, with the
    // emptied values in it.
    SubjectRecord edited = db.schoolSubjects().first();
    edited.department = QStringLiteral("Sciences");
    QString error;
    QVERIFY2(db.saveSchoolSubject(edited, &error), qPrintable(error));
    // Read cell by cell, the result is code mat, department Sciences, empty category, empty
    // grades, 0 lessons and empty status. Only the department changed; no default was filled in
    // and the code was not put in capitals.
    QCOMPARE(scalarOf(QStringLiteral("SELECT code || '|' || department || '|' || category || '|' || "
                                     "applicable_grades || '|' || weekly_lessons || '|' || status "
                                     "FROM school_subjects"))
                 .toString(),
        QStringLiteral("mat|Sciences|||0|"));
}

void TestClasses::subjectListFilters_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("curriculum");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("sentinels") << QString() << QStringLiteral("All Departments")
                               << QStringLiteral("All Categories") << QStringLiteral("All Curricula")
                               << QStringList{"MAT", "ENG", "HLT", "KCM"};
    // A department filter beginning with "All" is treated as no filter, so "Allied Health" returns
    // all four subjects and not just HLT, the one in that department.
    QTest::newRow("department starting with All is off")
        << QString() << QStringLiteral("Allied Health") << QString() << QString()
        << QStringList{"MAT", "ENG", "HLT", "KCM"};
    // Finds "Mathematics" and "KCSE Maths", whose curricula differ: without a curriculum filter
    // both are searched.
    QTest::newRow("search in any case")
        << QStringLiteral("math") << QString() << QString() << QString() << QStringList{"MAT", "KCM"};
    QTest::newRow("category trimmed")
        << QString() << QString() << QStringLiteral(" Optional ") << QString() << QStringList{"HLT"};
    QTest::newRow("curriculum by short name")
        << QString() << QString() << QString() << QStringLiteral("CBC") << QStringList{"MAT", "ENG", "HLT"};
    QTest::newRow("department exact")
        << QString() << QStringLiteral("Languages") << QString() << QString() << QStringList{"ENG"};
}

void TestClasses::subjectListFilters()
{
    QFETCH(QString, search);
    QFETCH(QString, department);
    QFETCH(QString, category);
    QFETCH(QString, curriculum);
    QFETCH(QStringList, codes);

    DatabaseManager &db = DatabaseManager::instance();
    // QVERIFY inside this lambda returns from the lambda only. A failed save is still recorded as
    // a failure of the test, and the remaining subjects are added all the same.
    const auto add = [&db](const char *code, const char *name, const char *dept, const char *cat, int order,
                         const char *curriculumId) {
        SubjectRecord s;
        s.code = QString::fromLatin1(code);
        s.name = QString::fromLatin1(name);
        s.department = QString::fromLatin1(dept);
        s.category = QString::fromLatin1(cat);
        s.sortOrder = order;
        s.curriculumId = QString::fromLatin1(curriculumId);
        QVERIFY(db.saveSchoolSubject(s));
    };
    // The subjects are added in a different order from their sort numbers. The expected lists
    // follow the numbers: MAT 1, ENG 2, HLT 3, KCM 9.
    add("ENG", "English", "Languages", "Compulsory", 2, "kenyan_cbc");
    add("MAT", "Mathematics", "Sciences", "Compulsory", 1, "kenyan_cbc");
    add("KCM", "KCSE Maths", "Sciences", "Compulsory", 9, "kenyan_844");
    add("HLT", "Health", "Allied Health", "Optional", 3, "kenyan_cbc");

    QStringList found;
    for (const SubjectRecord &s : db.schoolSubjects(search, department, category, curriculum))
        found << s.code;
    QCOMPARE(found, codes);
}

void TestClasses::subjectCodesAreUnique()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord s;
    s.code = QStringLiteral("MAT");
    s.name = QStringLiteral("Mathematics");
    QVERIFY(db.saveSchoolSubject(s));
    // Codes are stored in capitals, so "mat" meets the existing MAT. The refusal names the holder
    // by its subject name and stored code.
    s.code = QStringLiteral("mat");
    s.name = QStringLiteral("Maths again");
    QString error;
    QCOMPARE(db.saveSchoolSubject(s, &error), false);
    QVERIFY2(error.contains(QLatin1String("is already held by Mathematics (MAT)")), qPrintable(error));
}

void TestClasses::subjectUpdatesOfMissingIdFail()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord s;
    s.id = 31;
    s.code = QStringLiteral("XYZ");
    QString error;
    QCOMPARE(db.saveSchoolSubject(s, &error), false);
    QVERIFY(!error.isEmpty());
    // Cleared so that the next check sees the message of the toggle and not the one left by the
    // save.
    error.clear();
    QCOMPARE(db.toggleSubjectCategory(31, &error), false);
    QVERIFY(!error.isEmpty());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);
}

void TestClasses::toggleCategory()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord s;
    s.code = QStringLiteral("FRE");
    s.category = QStringLiteral("Optional");
    QVERIFY(db.saveSchoolSubject(s));
    const int id = db.schoolSubjects().first().id;
    // Reads the store again on every call, so each check sees the stored category and not an older
    // copy.
    const auto category = [&db] { return db.schoolSubjects().first().category; };
    QVERIFY(db.toggleSubjectCategory(id));
    QCOMPARE(category(), QStringLiteral("Compulsory"));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("SUBJECT_TOGGLE"),
            QStringLiteral("Toggled core/elective category for subject ID: %1").arg(id)));
    QVERIFY(db.toggleSubjectCategory(id));
    QCOMPARE(category(), QStringLiteral("Optional"));
    // The switch is not limited to the two usual values: "Elective", like "Optional", turns into
    // Compulsory. Only Compulsory turns into Optional.
    execOrFail(QStringLiteral("UPDATE school_subjects SET category = 'Elective'"));
    QVERIFY(db.toggleSubjectCategory(id));
    QCOMPARE(category(), QStringLiteral("Compulsory"));
}

void TestClasses::departmentsAndNamesFallBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    // With no subjects stored, a built-in list of seven departments is given. Once Zoology is
    // saved, only its own department is listed.
    QCOMPARE(db.subjectDepartments().size(), 7);
    QCOMPARE(db.subjectDepartments().first(), QStringLiteral("Languages & Linguistics"));
    QCOMPARE(db.activeSubjectNames(), CurriculumCatalog::instance().activeSubjects());

    SubjectRecord s;
    s.code = QStringLiteral("ZZZ");
    s.name = QStringLiteral("Zoology");
    s.department = QStringLiteral("Sciences");
    QVERIFY(db.saveSchoolSubject(s));
    QCOMPARE(db.subjectDepartments(), QStringList({"Sciences"}));
    // The word "all" in small letters switches the category filter off.
    QCOMPARE(db.activeSubjectNames(QStringLiteral("all")), QStringList({"Zoology"}));
    // No active Optional subject: the catalogue's subjects of every category.
    QCOMPARE(
        db.activeSubjectNames(QStringLiteral("Optional")), CurriculumCatalog::instance().activeSubjects());
}

void TestClasses::seedingFillsOnlyEmptyCatalogue()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The rows carry sort numbers 1 to 17 in the order they are listed, which the loop below
    // checks along with status, curriculum and grades.
    db.reseedSubjectCatalog();
    const QList<SubjectRecord> seeded = db.schoolSubjects();
    QCOMPARE(seeded.size(), 17);
    QCOMPARE(seeded.first().code, QStringLiteral("MAT"));
    QCOMPARE(seeded.last().code, QStringLiteral("IRE"));
    int compulsory = 0;
    for (int i = 0; i < seeded.size(); ++i) {
        QCOMPARE(seeded.at(i).sortOrder, i + 1);
        QCOMPARE(seeded.at(i).status, QStringLiteral("Active"));
        QCOMPARE(seeded.at(i).curriculumId, QStringLiteral("kenyan_cbc"));
        QVERIFY(seeded.at(i).applicableGrades == QLatin1String("All Grades")
            || seeded.at(i).applicableGrades == QLatin1String("Grade 7, Grade 8, Grade 9"));
        // The comparison adds 1 when true and 0 when false, so this counts the compulsory
        // subjects: 9 of the 17.
        compulsory += seeded.at(i).category == QLatin1String("Compulsory");
    }
    QCOMPARE(compulsory, 9);
    // Joins the number of distinct times to the time itself: "1" followed by "2026-03-14T09:05:00"
    // reads as 12026-03-14. The leading 1 shows that all rows share one time.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(DISTINCT created_at) || created_at FROM school_subjects"))
                 .toString(),
        QStringLiteral("12026-03-14T09:05:00"));
    QCOMPARE(db.subjectDepartments().size(), 7);
    // Seeding leaves no audit entry, unlike saving a subject by hand.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);

    // A second run finds the table filled and adds nothing; the count stays at 17.
    db.reseedSubjectCatalog();
    QCOMPARE(db.schoolSubjects().size(), 17);

    // Leaves a single subject and moves it to another curriculum. Seeding must still add nothing,
    // which shows that a row of any curriculum makes the catalogue count as filled.
    execOrFail(QStringLiteral("DELETE FROM school_subjects WHERE code != 'BST'"));
    execOrFail(QStringLiteral("UPDATE school_subjects SET curriculum_id = 'kenyan_844'"));
    DatabaseManager::seedDefaultSubjects(testConnection());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects")).toInt(), 1);
}

void TestClasses::editFormsWriteOnlyWhatTheUserChanged_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QVariantMap>("meanwhile"); // column -> value another writer stores
    QTest::addColumn<QString>("typed");         // null: the user leaves the field alone
    QTest::addColumn<QString>("shown");         // null: the form shows the field as read
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QVariantMap>("stored"); // column -> value after the save
    // Six situations for each of the six kinds give 36 rows, and the three rows after the loop,
    // for streams only, bring the total to 39. An empty refusal means that the save must succeed.
    for (const EditForm &f : editForms()) {
        const QByteArray name = f.name.toUtf8();
        // The two writers touched different columns, so both values must stand. A save that wrote
        // the whole record back would undo the other writer's change.
        QTest::addRow("%s: other field changed meanwhile, kept", name.constData())
            << f.name << QVariantMap{{f.otherColumn, f.otherValue}} << "typed by the user" << QString()
            << QString() << QVariantMap{{f.otherColumn, f.otherValue}, {f.userColumn, "typed by the user"}};
        // Both changed the same field to different values. The text must name what stands now and
        // what was typed, and the other writer's value must remain stored.
        QTest::addRow("%s: same field changed by both, refused", name.constData())
            << f.name << QVariantMap{{f.userColumn, "written meanwhile"}} << "typed by the user" << QString()
            << QStringLiteral("The %1 of %2 changed to \u201cwritten meanwhile\u201d while this form was "
                              "open; you entered \u201ctyped by the user\u201d. Nothing was saved. The form "
                              "keeps what you entered: save again to store it over what stands now, or "
                              "cancel to keep what stands.")
                   .arg(f.label, f.recordName)
            << QVariantMap{{f.userColumn, "written meanwhile"}};
        QTest::addRow("%s: nothing changed meanwhile, saved", name.constData())
            << f.name << QVariantMap() << "typed by the user" << QString() << QString()
            << QVariantMap{{f.userColumn, "typed by the user"}};
        // Both arrived at the same value, so there is nothing to decide and the save is not
        // refused, although the field did change meanwhile.
        QTest::addRow("%s: user typed what now stands, saved", name.constData())
            << f.name << QVariantMap{{f.userColumn, "written meanwhile"}} << "written meanwhile" << QString()
            << QString() << QVariantMap{{f.userColumn, "written meanwhile"}};
        // Changed and changed back: what stands is what the form read.
        QTest::addRow("%s: field changed and changed back meanwhile, saved", name.constData())
            << f.name << QVariantMap{{f.userColumn, QVariantList{"written meanwhile", QVariant()}}}
            << "typed by the user" << QString() << QString()
            << QVariantMap{{f.userColumn, "typed by the user"}};
        // The row is gone, so the save must report that and must not insert the record anew. No
        // values are expected, since no row is left to read.
        QTest::addRow("%s: removed meanwhile, refused and not made again", name.constData())
            << f.name << QVariantMap{{kRemoved, true}} << "typed by the user" << QString() << f.missing
            << QVariantMap();
    }
    // The stream form shows an empty room as "Room 101": given back
    // untouched, that is no change of the user's, and what stands is kept,
    // never what the widget showed.
    QTest::newRow("class stream: room shown its own way, changed meanwhile, kept")
        << "class stream" << QVariantMap{{"room", "Lab 2"}} << QString() << "Room 101" << QString()
        << QVariantMap{{"room", "Lab 2"}};
    // The stored room is empty. Writing back the displayed "Room 101" would store a room that
    // nobody entered.
    QTest::newRow("class stream: room shown its own way, nothing meanwhile, kept as stored")
        << "class stream" << QVariantMap() << QString() << "Room 101" << QString()
        << QVariantMap{{"room", ""}};
    // A class teacher given meanwhile (from the staff page) stays with an
    // edit of the stream's room.
    QTest::newRow("class stream: teacher given meanwhile, kept with its id")
        << "class stream" << QVariantMap{{"class_teacher_id", 1}, {"class_teacher_name", "Teacher S1"}}
        << "Lab 9" << QString() << QString()
        << QVariantMap{{"class_teacher_id", "1"}, {"class_teacher_name", "Teacher S1"}, {"room", "Lab 9"}};
}

void TestClasses::editFormsWriteOnlyWhatTheUserChanged()
{
    QFETCH(QString, form);
    QFETCH(QVariantMap, meanwhile);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    QFETCH(QVariantMap, stored);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // Must be the first staff row: the duty record and the row that gives a class teacher
    // meanwhile both refer to staff member 1.
    QCOMPARE(addStaff(QStringLiteral("S1")), 1);

    EditForm f;
    for (const EditForm &candidate : editForms()) {
        if (candidate.name == form)
            f = candidate;
    }
    QString error;
    const int id = storeFormRecord(form, f);
    QVERIFY(id > 0);
    // Taken before the other writer acts, so that a null in its list of values can restore exactly
    // what the form read.
    const QVariant readValue
        = scalarOf(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(f.userColumn, f.table), {id});
    const auto writeMeanwhile = [&] {
        for (auto it = meanwhile.cbegin(); it != meanwhile.cend(); ++it) {
            if (it.key() == kRemoved) {
                execOrFail(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(f.table), {id});
                continue;
            }
            // A list is written value after value; a null in it puts back what the form read.
            const QVariantList values
                = it->typeId() == QMetaType::QVariantList ? it->toList() : QVariantList{*it};
            for (const QVariant &value : values) {
                execOrFail(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(f.table, it.key()),
                    {value.isNull() ? readValue : value, id});
            }
        }
    };

    bool saved = false;
    // Turns a pointer to one of the store's save methods into a call with the signature editAsForm
    // expects. The inner lambda copies the pointer because the parameter ends with this call, and
    // takes the read record by plain reference because the save may update it.
    const auto both = [&](auto save) {
        return [&db, save](const auto &e, auto &r, QString *err) { return (db.*save)(e, r, err); };
    };
    // Each branch supplies what differs between the kinds: the field the user edits, the list the
    // form reads from and the save. The field must be the one stored in f.userColumn, since the
    // other writer works on the column.
    if (form == QLatin1String("class stream"))
        saved = editAsForm(
            id, &ClassStreamRecord::room, [&] { return db.classStreams(); },
            both(&DatabaseManager::saveClassStreamEdit), writeMeanwhile, typed, shown, &error);
    else if (form == QLatin1String("subject"))
        saved = editAsForm(
            id, &SubjectRecord::department, [&] { return db.schoolSubjects(); },
            both(&DatabaseManager::saveSchoolSubjectEdit), writeMeanwhile, typed, shown, &error);
    else if (form == QLatin1String("staff member"))
        saved = editAsForm(
            id, &StaffRecord::phone, [&] { return db.staffMembers(); },
            [&](const StaffRecord &e, FormRead<StaffRecord> &r, QString *err) {
                return db.saveStaffMemberEdit(e, r, err);
            },
            writeMeanwhile, typed, shown, &error);
    else if (form == QLatin1String("duty"))
        saved = editAsForm(
            id, &TeacherDutyRecord::occurrenceReport, [&] { return db.teacherDuties(); },
            both(&DatabaseManager::saveTeacherDutyEdit), writeMeanwhile, typed, shown, &error);
    else if (form == QLatin1String("boarding house"))
        saved = editAsForm(
            id, &DormitoryRecord::notes, [&] { return db.dormitories(); },
            both(&DatabaseManager::saveDormitoryEdit), writeMeanwhile, typed, shown, &error);
    else
        saved = editAsForm(
            id, &TransportRouteRecord::driverPhone, [&] { return db.transportRoutes(); },
            both(&DatabaseManager::saveTransportRouteEdit), writeMeanwhile, typed, shown, &error);

    // A refusal that still holds a placeholder gets the record's id here, because the id is not
    // known when the rows are built. For a successful save the error must be empty.
    QCOMPARE(error, refusal.contains(QLatin1String("%1")) ? refusal.arg(id) : refusal);
    // The result and the error text must agree: true exactly when no refusal is expected.
    QCOMPARE(saved, refusal.isEmpty());
    if (meanwhile.contains(kRemoved))
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(f.table), {id}).toInt(), 0);
    // Values are compared as text, which is why the expected teacher id is written as "1". Columns
    // not listed for the row are not checked.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(it.key(), f.table), {id})
                     .toString(),
            it->toString());
    }
}

void TestClasses::refusedFormIsSavedAgainKnowingly_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("then"); // what happens after the first refusal
    QTest::addColumn<QString>("stored");
    // Three rows for each of the six kinds. Only after "cancel" does the other writer's value
    // remain; the other two end with the user's text stored.
    for (const EditForm &f : editForms()) {
        const QByteArray name = f.name.toUtf8();
        QTest::addRow("%s: refused, then saved again", name.constData()) << f.name << "save again"
                                                                         << "typed by the user";
        QTest::addRow("%s: refused, then cancelled", name.constData()) << f.name << "cancel"
                                                                       << "written meanwhile";
        QTest::addRow("%s: refused, changed again meanwhile, refused again, then saved", name.constData())
            << f.name << "changed again"
            << "typed by the user";
    }
}

// A refusal leaves the form open with what was typed; what it read of the
// refused field becomes what the refusal named, so the next Save writes the
// typed value knowingly, and a second change meanwhile is refused again.
void TestClasses::refusedFormIsSavedAgainKnowingly()
{
    QFETCH(QString, form);
    QFETCH(QString, then);
    QFETCH(QString, stored);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QCOMPARE(addStaff(QStringLiteral("S1")), 1);
    EditForm f;
    for (const EditForm &candidate : editForms()) {
        if (candidate.name == form)
            f = candidate;
    }
    const int id = storeFormRecord(form, f);
    QVERIFY(id > 0);
    const auto writeUserColumn = [&](const QString &value) {
        execOrFail(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(f.table, f.userColumn), {value, id});
    };
    const QString typed = QStringLiteral("typed by the user");
    // Builds the exact refusal for the value now stored, so the test can check that the second
    // refusal names the newer value and not the first one.
    const auto refusalNaming = [&](const QString &now) {
        return QStringLiteral(
            "The %1 of %2 changed to \u201c%3\u201d while this form was open; you entered "
            "\u201c%4\u201d. Nothing was saved. The form keeps what you entered: save again "
            "to store it over what stands now, or cancel to keep what stands.")
            .arg(f.label, f.recordName, now, typed);
    };
    // One form, open across its saves: it reads once, and keeps `asRead`.
    const auto runForm = [&](auto reader, auto save, auto field) {
        // Reads once and is not called again; the later saves work from asRead alone, as a form
        // that stays open would.
        auto read = recordWithId(reader(), id);
        QCOMPARE(read.id, id);
        FormRead<std::decay_t<decltype(read)>> asRead(read);
        auto entered = read;
        entered.*field = typed;
        writeUserColumn(QStringLiteral("written meanwhile"));
        QString error;
        // The refused save changes asRead, not `entered`: what was typed stays, and the value just
        // named becomes the one the next save compares with.
        QVERIFY(!save(entered, asRead, &error));
        QCOMPARE(error, refusalNaming(QStringLiteral("written meanwhile")));
        if (then == QLatin1String("cancel"))
            return;
        if (then == QLatin1String("changed again")) {
            // The first refusal named "written meanwhile", so this newer value is again unknown to
            // the user. Saving must be refused once more rather than overwrite it.
            writeUserColumn(QStringLiteral("written again"));
            QVERIFY(!save(entered, asRead, &error));
            QCOMPARE(error, refusalNaming(QStringLiteral("written again")));
        }
        // The error still holds the last refusal; clearing it lets the check after the save show
        // that a successful save leaves it empty.
        error.clear();
        QVERIFY2(save(entered, asRead, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
    };
    if (form == QLatin1String("class stream"))
        runForm([&] { return db.classStreams(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveClassStreamEdit(e, r, err); },
            &ClassStreamRecord::room);
    else if (form == QLatin1String("subject"))
        runForm([&] { return db.schoolSubjects(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveSchoolSubjectEdit(e, r, err); },
            &SubjectRecord::department);
    else if (form == QLatin1String("staff member"))
        runForm([&] { return db.staffMembers(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveStaffMemberEdit(e, r, err); },
            &StaffRecord::phone);
    else if (form == QLatin1String("duty"))
        runForm([&] { return db.teacherDuties(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveTeacherDutyEdit(e, r, err); },
            &TeacherDutyRecord::occurrenceReport);
    else if (form == QLatin1String("boarding house"))
        runForm([&] { return db.dormitories(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveDormitoryEdit(e, r, err); },
            &DormitoryRecord::notes);
    else
        runForm([&] { return db.transportRoutes(); },
            [&](const auto &e, auto &r, QString *err) { return db.saveTransportRouteEdit(e, r, err); },
            &TransportRouteRecord::driverPhone);
    // The checks inside runForm leave only the lambda when they fail. Without this test the
    // function would go on and report a second failure about the stored value.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(scalarOf(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(f.userColumn, f.table), {id})
                 .toString(),
        stored);
}

QTEST_GUILESS_MAIN(TestClasses)
#include "tst_classes.moc"
