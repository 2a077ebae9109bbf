/*
 * Drives the timetable page the way a user does, by choosing in its combos and clicking its
 * buttons, and then checks the grid, tables, badges, print preview and database. Each test gets
 * its own database and a prompt script. Because a dialog is answered while the click that opens it
 * is still running, a test queues its answers before that click. Fixtures are mostly saved before
 * the page is built, which loads itself on construction; later writes to the database show only
 * after refreshAll or an action of the page that reloads it. Clock and theme are application-wide,
 * so they are set before the pages that depend on them.
 */
#include "app/pages/timetable/TimetableLessonDialog.h"
#include "app/pages/timetable/TimetablePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "support/DocumentTools.h"
#include "support/EntriesGuardCheck.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/Themes.h"
#include "support/TimetableRows.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Leaves the id and the occurrence report at their defaults, so saving the record adds a roster
// row with nothing yet in its book. A test that needs a report sets it on the returned copy before
// saving.
TeacherDutyRecord duty(int teacherId, const QString &week, const QString &area)
{
    TeacherDutyRecord d;
    d.teacherId = teacherId;
    d.weekLabel = week;
    d.dutyArea = area;
    return d;
}

// The texts of the labels of one grid cell, joined by " | ".
QString cellText(QTableWidget *grid, int row, int column)
{
    QStringList texts;
    // A cell without a widget yields an empty string, so a check that expects some text fails in
    // the ordinary way instead of reading through a null pointer.
    if (QWidget *cell = grid->cellWidget(row, column)) {
        for (QLabel *label : cell->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts.join(QStringLiteral(" | "));
}

// Everything a grid cell shows: its card's kind, sheet and tool tip, and
// each label's sheet, text and tool tip.
QStringList cellLook(QTableWidget *grid, int row, int column)
{
    QStringList look;
    const QWidget *cell = grid->cellWidget(row, column);
    // A marker no real card produces, so a missing card on one page and a card on the other
    // compare as different.
    if (!cell)
        return {QStringLiteral("no card")};
    // The class and object name go in as well as the styling: a free-period card and a lesson card
    // that happened to share a sheet would still differ here.
    look << QString::fromLatin1(cell->metaObject()->className()) << cell->objectName() << cell->styleSheet()
         << cell->toolTip();
    // The search covers nested labels too and follows the order of the child tree, so two cells
    // compare equal only when they hold the same labels in the same order.
    for (const QLabel *label : cell->findChildren<QLabel *>())
        look << label->objectName() << label->styleSheet() << label->text() << label->toolTip();
    return look;
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, with init before and
// cleanup after each one and again for each data row. A slot named like a test plus "_data" feeds
// that test its rows. A new test has to be declared in this section, or it compiles without being
// run.
class TestTimetablePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gridColumns_data();
    void gridColumns();
    void filtersListTeachersAndKeepTheirChoice();
    void reliefAfterAReloadGoesToTheChosenTeacher();
    void opensOnTheFirstClassWithLearners();
    void gridPlacesCardsOfTheChosenView_data();
    void gridPlacesCardsOfTheChosenView();
    void cardColoursFollowTheSubject_data();
    void cardColoursFollowTheSubject();
    void dutyBadgeAndTablesShowTheCurrentWeek();
    void occurrenceBookGoesToTheDutyTheRowShows();
    void occurrenceBookShowsTheRosterAfterARefusal_data();
    void occurrenceBookShowsTheRosterAfterARefusal();
    void generateReliefAndRotateReportTheEngineSummary();
    void generatorAsksBeforeReplacingTheLessons();
    void lessonDialogSavesOrReportsTheConflict();
    void lessonDialogAsksBeforeEscapeDropsATypedLesson_data();
    void lessonDialogAsksBeforeEscapeDropsATypedLesson();
    void printedTimetable();
    void onlyTheHeadRolesWriteTheTimetable_data();
    void onlyTheHeadRolesWriteTheTimetable();
    void liveCardOnASmallScreenKeepsRoomAndMark();
    void emptyDutyTablesSayWhatTheyHold();
    void reliefHeadingFollowsTheTheme();
    void themeSwitchRecoloursTheGridInPlace_data();
    void themeSwitchRecoloursTheGridInPlace();
    void breakHeadingsAreNotCut();
    void aReloadRebuildsOnlyTheCellsThatChanged_data();
    void aReloadRebuildsOnlyTheCellsThatChanged();

private:
    // Owns the surroundings of one test. It is declared before the prompts, so that if cleanup has
    // not run, the prompts are still destroyed first, the same order cleanup uses.
    std::unique_ptr<TestEnvironment> env;
    // Holds the answers to coming dialogs and the record of those already shown. It is made anew
    // for each test, so counts start at zero and no answer left queued can reach the next test.
    std::unique_ptr<PromptScript> prompts;
};

// Builds the state every test starts from: an empty database, a reset curriculum, an empty prompt
// script and a signed-in Principal. Tests of other roles sign in again after saving their
// fixtures.
void TestTimetablePage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue is a singleton that outlives a single test, so it is reset to keep one test's
    // grades out of the next.
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
    // The timetable is the head's to write; the role cases are in
    // onlyTheHeadRolesWriteTheTimetable.
    signInAs(QStringLiteral("Principal"));
}

void TestTimetablePage::cleanup()
{
    // Read before the script is destroyed and compared last. QCOMPARE returns from the function
    // when it fails, so checking here would skip the two resets below and leave this test's
    // environment in place.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

// The grid has eight columns: periods in 0 to 2, tea in 3, periods in 4 and 5, lunch in 6 and the
// last period in 7. So 10:30 - 11:10, the fourth period, is column 4 and not 3.
void TestTimetablePage::gridColumns_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("column");
    QTest::newRow("first period") << "08:00 - 08:40" << 0;
    QTest::newRow("after tea") << "10:30 - 11:10" << 4;
    QTest::newRow("after lunch") << "14:00 - 14:40" << 7;
    // Slot labels are matched character by character, with a plain hyphen between two spaces. The
    // headings print an en dash, so heading text cannot be passed in as a slot label.
    QTest::newRow("en dash is not stored form") << "08:00 \u2013 08:40" << -1;
    QTest::newRow("other spacing") << "08:00-08:40" << -1;
    QTest::newRow("tea is no period") << "10:00 - 10:30" << -1;
}

void TestTimetablePage::gridColumns()
{
    QFETCH(QString, slot);
    QFETCH(int, column);
    // Known labels are checked in both directions: "14:00 - 14:40" gives 7, and 7 gives the same
    // label back. An unknown label gives -1, which has no label to return, hence the condition on
    // the second check.
    QCOMPARE(TimetablePage::gridColumnOfSlot(slot), column);
    if (column >= 0)
        QCOMPARE(TimetablePage::slotOfGridColumn(column), slot);
    // Columns 3 and 6 are the breaks and 8 is one past the last column. All three answer with a
    // null string, so a caller has to test for that before using the label.
    QCOMPARE(TimetablePage::slotOfGridColumn(3), QString());
    QCOMPARE(TimetablePage::slotOfGridColumn(6), QString());
    QCOMPARE(TimetablePage::slotOfGridColumn(8), QString());
}

// The timetable opened on PP1, empty, where the learners were in Grade 5;
// a class chosen afterwards stays chosen.
void TestTimetablePage::opensOnTheFirstClassWithLearners()
{
    DatabaseManager &db = DatabaseManager::instance();
    ClassStreamRecord stream;
    stream.streamName = QStringLiteral("East");
    // Only Grade 5 gets a learner below. PP1 and Grade 4 come earlier in the list and stay empty,
    // so opening on the first class of all would show PP1 and fail.
    for (const char *grade : {"PP1", "Grade 4", "Grade 5"}) {
        stream.gradeLevel = QString::fromLatin1(grade);
        QVERIFY(db.saveClassStream(stream));
    }
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 5")) > 0);
    TimetablePage page;
    auto *classes = child<QComboBox>(page, "classFilterCombo");
    QCOMPARE(classes->currentText(), QStringLiteral("Grade 5"));
    // PP1 has no learners, so a reload that applied the opening rule a second time would jump back
    // to Grade 5. That makes it the choice that shows whether the user's pick is kept.
    classes->setCurrentText(QStringLiteral("PP1"));
    page.refreshAll();
    QCOMPARE(classes->currentText(), QStringLiteral("PP1"));
}

void TestTimetablePage::filtersListTeachersAndKeepTheirChoice()
{
    DatabaseManager &db = DatabaseManager::instance();
    ClassStreamRecord stream;
    stream.gradeLevel = QStringLiteral("Grade 4");
    stream.streamName = QStringLiteral("East");
    QVERIFY(db.saveClassStream(stream));
    // The same record is saved again with only the grade changed. The list of two classes checked
    // below shows that this adds a class and does not overwrite the first.
    stream.gradeLevel = QStringLiteral("Grade 5");
    QVERIFY(db.saveClassStream(stream));
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"),
        QStringLiteral("STEM"), QStringLiteral("Grade 5 (East)"));
    const int ben
        = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), QStringLiteral("Languages"));
    // The department only contains the word, and in capitals, so this row also checks that finance
    // staff are recognised inside a longer name and in any case. The name must be missing from
    // both teacher lists.
    insertTeacher(
        QStringLiteral("STF-003"), QStringLiteral("Cate Bursar"), QStringLiteral("school FINANCE office"));

    TimetablePage page;
    auto *classes = child<QComboBox>(page, "classFilterCombo");
    auto *teachers = child<QComboBox>(page, "teacherFilterCombo");
    auto *absent = child<QComboBox>(page, "absentTeacherCombo");
    QCOMPARE(comboTexts(classes), QStringList({"Grade 4", "Grade 5"}));
    // A class teacher is labelled with the class and anyone else with the department. Entry 0
    // stands for the class view and is no teacher, so teachers start at index 1 here but at index
    // 0 in the absent list.
    QCOMPARE(comboTexts(teachers),
        QStringList({"Class View (All Teachers for Selected Grade)",
            "Ann Achieng \u2014 Class Teacher: Grade 5 (East)", "Ben Otieno (Languages)"}));
    QCOMPARE(comboTexts(absent), QStringList({"Ann Achieng", "Ben Otieno"}));
    // The staff id travels as the item's data. Code that acts on a choice should read the id,
    // since the position of the same teacher differs between the two combos.
    QCOMPARE(absent->itemData(1).toInt(), ben);

    userChooses(classes, classes->findText(QStringLiteral("Grade 5")));
    // Index 2 is Ben: the class view comes first, then Ann. After the reload the check reads the
    // id and not the index.
    userChooses(teachers, 2);
    page.refreshAll();
    QCOMPARE(classes->currentText(), QStringLiteral("Grade 5"));
    QCOMPARE(teachers->currentData().toInt(), ben);

    // A teacher who moves to Finance, and a class that goes, are no longer chosen.
    StaffRecord moved = db.staffMembers(QStringLiteral("Ben")).first();
    // The move makes Ben finance staff, who are not listed. His entry disappears at the next
    // reload although his staff row remains.
    moved.roleDepartment = QStringLiteral("Finance");
    QVERIFY(db.saveStaffMember(moved));
    QVERIFY(execSql(QStringLiteral("DELETE FROM classes_and_streams WHERE grade_level = 'Grade 5'")));
    page.refreshAll();
    // The teacher filter falls back to the class view at index 0, a harmless default. The class
    // filter has no such neutral entry, so it is left with nothing selected for one reload.
    QCOMPARE(teachers->currentIndex(), 0);
    // Chosen by nothing, never by the class that took its place.
    QCOMPARE(classes->currentIndex(), -1);
    QCOMPARE(teachers->itemData(1).toInt(), ann);
    // The next reload opens on the first class again.
    page.refreshAll();
    QCOMPARE(classes->currentText(), QStringLiteral("Grade 4"));
}

// Daniel chosen as absent; a phone's posting reloaded the page, the picker
// showed Grace, and Auto-Assign Relief rewrote Grace's lessons.
void TestTimetablePage::reliefAfterAReloadGoesToTheChosenTeacher()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int grace = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Grace Njeri"));
    const int daniel = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Daniel Kiptoo"));
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));
    // One lesson for each teacher on the chosen day, so handing over the wrong person's lessons
    // would have something to act on and would show in the prompt.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Art", daniel)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:40 - 09:20", "Music", grace)));
    TimetablePage page;
    auto *absent = child<QComboBox>(page, "absentTeacherCombo");
    // The entry is looked up by staff id, so the test does not depend on the order in which the
    // combo lists the teachers.
    userChooses(absent, absent->findData(daniel));
    auto *day = child<QComboBox>(page, "absenceDayCombo");
    userChooses(day, day->findText(QStringLiteral("Monday")));
    // A teacher listed before Daniel joins meanwhile; then the reload.
    insertTeacher(QStringLiteral("STF-003"), QStringLiteral("Abel Mutua"));
    page.refreshAll();
    // The id shows that the choice followed the person. An earlier entry has shifted the list, so
    // a page that restored the old index would now point at somebody else.
    QCOMPARE(absent->currentData().toInt(), daniel);
    QCOMPARE(absent->currentText(), QStringLiteral("Daniel Kiptoo"));

    prompts->accept();
    click(page, "assignReliefButton");
    // The prompt's wording tells whose lessons the run dealt with, so it is searched for the
    // chosen name and, on the next line, for the absence of the other one.
    QVERIFY2(prompts->last().text.contains(QLatin1String("Daniel Kiptoo")), qPrintable(prompts->last().text));
    QVERIFY2(!prompts->last().text.contains(QLatin1String("Grace")), qPrintable(prompts->last().text));

    // Daniel gone from the staff: nobody is chosen, and the button hands over
    // nobody's lessons.
    QVERIFY(execSql(QStringLiteral("DELETE FROM staff WHERE id = %1").arg(daniel)));
    page.refreshAll();
    QCOMPARE(absent->currentIndex(), -1);
    // The count is taken before the second click and compared after it. No answer is queued, as
    // the button must return without opening anything when nobody is chosen.
    const int asked = prompts->count();
    click(page, "assignReliefButton");
    QCOMPARE(prompts->count(), asked);
}

void TestTimetablePage::gridPlacesCardsOfTheChosenView_data()
{
    // The Tuesday lesson runs 10:30 - 11:10: "LIVE NOW" only then.
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("tuesdayLive");
    QTest::newRow("Tuesday in its period") << QDateTime(QDate(2026, 3, 10), QTime(10, 45)) << true;
    // The period includes its start and excludes its end: 10:30 is live and 11:10 is not. At 11:10
    // the next period begins, so two neighbouring lessons are not marked at once.
    QTest::newRow("Tuesday at its start") << QDateTime(QDate(2026, 3, 10), QTime(10, 30)) << true;
    QTest::newRow("Tuesday before school") << QDateTime(QDate(2026, 3, 10), QTime(0, 38)) << false;
    QTest::newRow("Tuesday at its end") << QDateTime(QDate(2026, 3, 10), QTime(11, 10)) << false;
    // The right time on the wrong day. Together with the Saturday row, which has no grid row at
    // all, it shows that weekday and time must both match.
    QTest::newRow("Monday in its period") << QDateTime(QDate(2026, 3, 9), QTime(10, 45)) << false;
    QTest::newRow("Saturday in its period") << QDateTime(QDate(2026, 3, 14), QTime(10, 45)) << false;
}

void TestTimetablePage::gridPlacesCardsOfTheChosenView()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, tuesdayLive);
    // Set before the page is built, because the live mark is worked out while the cards are made.
    // The real time of the test run would otherwise decide the result.
    Clock::setFixed(now);
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    // The page is not told which class to show. With no learners and no streams saved it opens on
    // the first active grade, which is why the lessons are placed there.
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Tuesday", "10:30 - 11:10", "Mathematics", ann)));
    // Saved with an empty room, to check further down that a card without a room shows no pin.
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Friday", "14:00 - 14:40", "English", ann, QString())));
    // Stored with an en dash in its label, so it belongs to no column. It stays in the database
    // but is neither drawn nor counted in either view.
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:00 \u2013 08:40", "Art", ann)));
    QVERIFY(
        db.saveTimetableSlot(lesson(QStringLiteral("Grade 99"), "Monday", "08:00 - 08:40", "Music", ann)));

    TimetablePage page;
    auto *grid = child<QTableWidget>(page, "timetableGrid");
    // Five rows for Monday to Friday, and eight columns for six periods and two breaks. A card's
    // place is (day, column), so Tuesday 10:30 is (1, 4) and Friday 14:00 is (4, 7).
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(grid->columnCount(), 8);
    QCOMPARE(grid->verticalHeaderItem(1)->text(), QStringLiteral("TUE"));
    QCOMPARE(grid->horizontalHeaderItem(3)->text(), QStringLiteral("\u2615 Tea\nBreak\n10:00\u201310:30"));
    // Class view: the grade's lessons with their teacher; the odd label has no place.
    QCOMPARE(child<QLabel>(page, "lessonCountBadge")->text(), QStringLiteral("\u2713 2 Lessons Allocated"));
    QCOMPARE(cellText(grid, 1, 4).contains(QLatin1String("LIVE NOW")), tuesdayLive);
    QVERIFY(cellText(grid, 1, 4).contains(QStringLiteral("\U0001F464 Ann Achieng")));
    // Beside the live mark the room goes without its pin.
    QVERIFY(
        cellText(grid, 1, 4).contains(tuesdayLive ? QStringLiteral("R1") : QStringLiteral("\U0001F4CD R1")));
    QVERIFY(!cellText(grid, 4, 7).contains(QStringLiteral("\U0001F4CD")));
    // Monday's first cell is drawn as free although the Art lesson is stored for that day and
    // hour, because its label matches no period.
    QCOMPARE(cellText(grid, 0, 0), QStringLiteral("+ Free Period"));
    // The breaks are cells too, filled on every day row and not only in the heading, so code that
    // walks the grid finds a widget in each position.
    QVERIFY(cellText(grid, 2, 3).contains(QLatin1String("TEA")));
    // The class view's banner is the signed-in user's own, who teaches nothing: nobody else's lessons.
    QCOMPARE(child<QLabel>(page, "statusBannerLabel")->text(),
        QStringLiteral("No lessons or duties of your own are on the timetable."));

    // Teacher view: every lesson of the teacher with its class.
    auto *teachers = child<QComboBox>(page, "teacherFilterCombo");
    // Index 1 is Ann, the only teacher. Changing the filter redraws the grid at once, with no call
    // to refreshAll.
    teachers->setCurrentIndex(1);
    // Ann has four lessons stored. Art drops out for its label, leaving Mathematics, English and
    // Music, so 3. The class view counted 2 because Music belongs to another grade.
    QCOMPARE(child<QLabel>(page, "lessonCountBadge")->text(), QStringLiteral("\u2713 3 Lessons Allocated"));
    QVERIFY(
        child<QLabel>(page, "statusBannerLabel")->text().startsWith(QStringLiteral("Ann Achieng (Subject")));
    // The same cell was a free period in the class view. The card now names the class where it
    // named the teacher before, as the teacher is already known from the filter.
    QVERIFY(cellText(grid, 0, 0).contains(QStringLiteral("\U0001F3EB Grade 99")));
    QVERIFY(cellText(grid, 1, 4).contains(QStringLiteral("\U0001F3EB ") + grade));
}

void TestTimetablePage::cardColoursFollowTheSubject_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("accent");
    QTest::newRow("mathematics") << "Mathematics"
                                 << "#2563eb";
    QTest::newRow("integrated science") << "Integrated Science"
                                        << "#059669";
    QTest::newRow("kiswahili") << "Kiswahili"
                               << "#d97706";
    QTest::newRow("social studies") << "Social Studies"
                                    << "#7c3aed";
    QTest::newRow("computer studies") << "Computer Studies"
                                      << "#0891b2";
    // The colour families are found by fragments of the name, tried in a fixed order. "Creative"
    // contains "cre", which is tried before "art", so this subject takes the violet of social
    // studies. Reordering the tests would change its colour.
    QTest::newRow("cre before art") << "Creative Arts & Sports"
                                    << "#7c3aed";
    QTest::newRow("phys before pe") << "Physical Education"
                                    << "#059669";
    // Both "scien" and "agri" occur in this name. The science test comes first, so the card is
    // green like integrated science.
    QTest::newRow("scien before agri") << "Agricultural Science"
                                       << "#059669";
    // A name that matches no family gets the default accent, the same blue as mathematics.
    QTest::newRow("no family") << "Business Studies"
                               << "#2563eb";
}

void TestTimetablePage::cardColoursFollowTheSubject()
{
    QFETCH(QString, subject);
    QFETCH(QString, accent);
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    QVERIFY(
        DatabaseManager::instance().saveTimetableSlot(lesson(grade, "Monday", "08:00 - 08:40", subject, 0)));
    TimetablePage page;
    // The check reads painted pixels, so the page needs a real size and must be on screen before
    // the card is grabbed. An unshown page has not given its cells their final geometry.
    page.resize(1366, 768);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QWidget *card = child<QTableWidget>(page, "timetableGrid")->cellWidget(0, 0);
    QCOMPARE(card->objectName(), QStringLiteral("TimetableSlotCard"));
    // The card's thick left edge, inside its 3-pixel margin, as painted.
    const QImage painted = card->grab().toImage();
    // The margin covers x from 0 to 2, so x = 5 lies within the thick edge, and half the height
    // keeps clear of the corners. QColor::name returns lower-case "#rrggbb", which is why the
    // expected values are written that way.
    QCOMPARE(painted.pixelColor(5, card->height() / 2).name(), accent);
    QVERIFY(
        cellText(child<QTableWidget>(page, "timetableGrid"), 0, 0).contains(QStringLiteral("Unassigned")));
}

void TestTimetablePage::dutyBadgeAndTablesShowTheCurrentWeek()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    const int ben = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"));
    // Built while the roster is still empty, to see the badge without a duty. The records saved
    // below reach the page only with the refreshAll that follows them.
    TimetablePage page;
    QCOMPARE(child<QLabel>(page, "dutyBadge")->text(), QStringLiteral("Duty: Unassigned"));

    QVERIFY(db.saveTeacherDuty(duty(ann, QStringLiteral("Week 1"), QStringLiteral("Main Gate"))));
    QVERIFY(db.saveTeacherDuty(duty(ben, QStringLiteral("Week 2"), QStringLiteral("Dining Hall"))));
    ReliefAssignmentRecord relief;
    relief.dateIso = QStringLiteral("2026-03-10");
    relief.gradeLevel = QStringLiteral("Grade 5");
    relief.dayOfWeek = QStringLiteral("Tuesday");
    relief.slotLabel = QStringLiteral("08:00 - 08:40");
    relief.subject = QStringLiteral("Mathematics");
    relief.absentTeacherId = ann;
    relief.reliefTeacherId = ben;
    // The reason is free text typed by staff. Its angle brackets must arrive in the table as typed
    // characters and not vanish as formatting.
    relief.reason = QStringLiteral("<b>Seminar</b>");
    QVERIFY(db.addReliefAssignment(relief));
    page.refreshAll();

    // Both weeks are on the roster, and the badge takes the one saved last, Week 2, which is
    // Ben's.
    QCOMPARE(child<QLabel>(page, "dutyBadge")->text(), QStringLiteral("On Duty: Ben Otieno"));
    auto *duties = child<QTableWidget>(page, "dutyTable");
    QCOMPARE(duties->rowCount(), 2);
    QCOMPARE(duties->item(0, 2)->text(), QStringLiteral("Week 1"));
    // Column 0 carries the duty's id under Qt::UserRole, and the rows follow the order of
    // teacherDuties(). The occurrence book depends on this id to find its duty.
    QCOMPARE(duties->item(1, 0)->data(Qt::UserRole).toInt(), db.teacherDuties().last().id);
    auto *reliefs = child<QTableWidget>(page, "reliefTable");
    QCOMPARE(reliefs->rowCount(), 1);
    QCOMPARE(reliefs->item(0, 1)->text(), QStringLiteral("Tuesday (08:00 - 08:40)"));
    QCOMPARE(reliefs->item(0, 2)->text(), QStringLiteral("Grade 5 \u2014 Mathematics"));
    QCOMPARE(reliefs->item(0, 4)->text(), QStringLiteral("Ben Otieno"));
    QCOMPARE(reliefs->item(0, 5)->text(), QStringLiteral("<b>Seminar</b>"));

    page.showDutyRosterTab();
    // Tab 0 is the timetable and tab 1 the duty roster. The two show methods select by that
    // position, so inserting a tab before them would break both checks.
    QCOMPARE(child<QTabWidget>(page, "tabWidget")->currentIndex(), 1);
    page.showTimetableTab();
    QCOMPARE(child<QTabWidget>(page, "tabWidget")->currentIndex(), 0);
}

void TestTimetablePage::occurrenceBookGoesToTheDutyTheRowShows()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    QVERIFY(db.saveTeacherDuty(duty(ann, QStringLiteral("Week 1"), QStringLiteral("Main Gate"))));
    QVERIFY(db.saveTeacherDuty(duty(ann, QStringLiteral("Week 2"), QStringLiteral("Dining Hall"))));
    TimetablePage page;
    auto *table = child<QTableWidget>(page, "dutyTable");

    // No row is current yet, so the click must end in a notice asking for one and must not open
    // the text box.
    prompts->press(QMessageBox::Ok);
    click(page, "PrimaryButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Select Duty Row"));

    // Behind the page the first week goes: the second row still names its duty.
    QVERIFY(db.clearTeacherDuties(QStringLiteral("Week 1")));
    // The table still has two rows while the database has one duty left. Looking the duty up by
    // position 1 would run past the end of the roster; the id kept in the row still leads to Week
    // 2.
    table->setCurrentCell(1, 0);
    // The surrounding spaces are there to be trimmed: the stored report is compared below without
    // them.
    prompts->choose(QStringLiteral("  Gate locked at 17:00.  "));
    click(page, "PrimaryButton");
    QCOMPARE(prompts->last().kind, PromptKind::Text);
    QCOMPARE(prompts->last().title, QStringLiteral("Teacher-on-Duty Occurrence Book (Ann Achieng)"));
    QCOMPARE(db.teacherDuties(QStringLiteral("Week 2")).first().occurrenceReport,
        QStringLiteral("Gate locked at 17:00."));
    // Saving reloads the table, so the removed Week 1 row disappears and the remaining duty moves
    // to row 0, which the next step selects.
    QCOMPARE(table->rowCount(), 1);

    // Cancel keeps the entry; the previous remarks are offered.
    table->setCurrentCell(0, 0);
    prompts->cancel();
    click(page, "PrimaryButton");
    // The value recorded with the prompt is what the box held when it opened, so this checks the
    // text offered for editing and the next line checks the text stored.
    QCOMPARE(prompts->last().value, QStringLiteral("Gate locked at 17:00."));
    QCOMPARE(db.teacherDuties().first().occurrenceReport, QStringLiteral("Gate locked at 17:00."));
    // The box emptied and saved clears the entry (one filed on the wrong duty).
    prompts->choose(QStringLiteral("   "));
    // Spaces alone trim to nothing, and an accepted box counts as an edit, so the report is
    // cleared. Cancel above left it in place: the two outcomes must stay distinct.
    click(page, "PrimaryButton");
    QCOMPARE(db.teacherDuties().first().occurrenceReport, QString());
}

void TestTimetablePage::occurrenceBookShowsTheRosterAfterARefusal_data()
{
    QTest::addColumn<QString>("meanwhile");
    // The duty table's rows after Cancel: each row's report, "|"-joined.
    QTest::addColumn<QString>("shown");

    // The other entry must be in the table after Cancel, and the text typed here must have
    // overwritten nothing.
    QTest::newRow("another desk's entry, then Cancel")
        << QStringLiteral("UPDATE teacher_duties SET occurrence_report = 'Two visitors signed in.'")
        << QStringLiteral("Two visitors signed in.");
    QTest::newRow("the duty removed, then Cancel")
        << QStringLiteral("DELETE FROM teacher_duties") << QString();
}

// A refusal says the roster moved: after the user cancels, the table shows
// the roster as it stands, not as the refused entry found it.
void TestTimetablePage::occurrenceBookShowsTheRosterAfterARefusal()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, shown);
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    QVERIFY(db.saveTeacherDuty(duty(ann, QStringLiteral("Week 1"), QStringLiteral("Main Gate"))));
    TimetablePage page;
    auto *table = child<QTableWidget>(page, "dutyTable");
    table->setCurrentCell(0, 0);

    PromptAnswer typed = PromptAnswer::chosen(QStringLiteral("Gate locked at 17:00."));
    // The act runs while the text box is open, after the page has read the duty and before it
    // saves. That timing is what makes the save find a changed roster.
    typed.act = [&](const PromptRequest &) { QVERIFY(execSql(meanwhile)); };
    // Three answers for three prompts in this order: the typed report, Ok on the refusal, and
    // Cancel when the box is offered again. The checks on pending and count below confirm that
    // exactly these were used.
    prompts->answer(typed);
    prompts->press(QMessageBox::Ok);
    prompts->cancel();
    click(page, "PrimaryButton");
    QCOMPARE(prompts->pending(), 0);
    QCOMPARE(prompts->count(), 3);
    QStringList rows;
    // Column 4 is the report. Joining the rows covers both cases with one comparison: one
    // remaining row gives its text, and a deleted duty leaves no row to add.
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 4)->text();
    QCOMPARE(rows.join(QLatin1Char('|')), shown);
}

void TestTimetablePage::generateReliefAndRotateReportTheEngineSummary()
{
    DatabaseManager &db = DatabaseManager::instance();
    TimetablePage page;
    // One answer is enough. With no lessons stored there is nothing to replace, so the click goes
    // straight to the summary without the confirming question.
    prompts->press(QMessageBox::Ok);
    click(page, "generateTimetableButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Smart Master Timetable Generated"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("No active teachers found under Staff & Classes \u203A Staff Directory."));
    // No absent teacher to choose: the relief button does nothing.
    click(page, "assignReliefButton");
    QCOMPARE(prompts->count(), 1);

    // More teachers than grades, so someone is free to stand in.
    for (int i = 1; i <= 40; ++i)
        insertTeacher(
            QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Teacher %1").arg(i));
    // Lessons go only to teachers of the subject.
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics, English Language'")));
    // Every grade has a learner to teach.
    int admission = 0;
    // Each learner gets an admission number of its own from the counter. Grades are taken from the
    // catalogue, so the loop follows whatever set is active.
    for (const QString &grade : CurriculumCatalog::instance().activeGradeLevels())
        insertLearner(QStringLiteral("A-%1").arg(++admission), QString(), grade);
    // The page was built without staff, so its absent-teacher combo is still empty. This reload
    // fills it, and the relief step below relies on that.
    page.refreshAll();
    prompts->press(QMessageBox::Ok);
    click(page, "generateTimetableButton");
    QVERIFY2(
        prompts->last().text.startsWith(QLatin1String("Auto-generated ")), qPrintable(prompts->last().text));
    QVERIFY(child<QLabel>(page, "lessonCountBadge")->text() != QStringLiteral("\u2713 0 Lessons Allocated"));

    // Only the day is chosen. The absent teacher is left as the combo stands after the reload,
    // which is Teacher 1, the name expected in the summary.
    child<QComboBox>(page, "absenceDayCombo")->setCurrentText(QStringLiteral("Wednesday"));
    prompts->press(QMessageBox::Ok);
    click(page, "assignReliefButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Stand-In Relief Teachers Assigned"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("for Teacher 1 on Wednesday")),
        qPrintable(prompts->last().text));
    const QList<ReliefAssignmentRecord> reliefs = db.reliefAssignments();
    // Checked before first() is used below, since calling first() on an empty list is not allowed.
    QVERIFY(!reliefs.isEmpty());
    // Relief is dated with the page clock's current day, even though the weekday chosen above is
    // Wednesday. Using Clock::today on both sides keeps the check independent of the machine's own
    // calendar.
    QCOMPARE(reliefs.first().dateIso, Clock::today().toString(Qt::ISODate));
    QCOMPARE(reliefs.first().reason, QStringLiteral("Official KNEC / TSC Seminar"));
    QCOMPARE(child<QTableWidget>(page, "reliefTable")->rowCount(), int(reliefs.size()));

    // A week label of spaces trims to an empty one. The run is not refused: the summary quotes the
    // empty label and five duties are still written, one for each zone.
    child<QLineEdit>(page, "dutyWeekEdit")->setText(QStringLiteral("  "));
    prompts->press(QMessageBox::Ok);
    click(page, "SuccessButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Weekly Teacher-on-Duty Roster Updated"));
    QVERIFY(prompts->last().text.contains(QLatin1String("roster for '' (5 duty zones")));
    QCOMPARE(child<QTableWidget>(page, "dutyTable")->rowCount(), 5);
    // Only the start of the name is compared, as the rotation may pick any of the forty teachers
    // made above.
    QVERIFY(child<QLabel>(page, "dutyBadge")->text().startsWith(QLatin1String("On Duty: Teacher")));
}

// The run replaces every lesson: it asks first, naming how many, and a "no"
// keeps the timetable as it was.
void TestTimetablePage::generatorAsksBeforeReplacingTheLessons()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics'")));
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));
    // The two lessons belong to different grades, so the question's "all 2 lessons" must count the
    // whole school and not just the class shown.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Art", ann)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Music", 0)));
    TimetablePage page;

    // A single answer, because a "no" ends the action. The count of 1 confirms that no summary
    // follows, and the two stored lessons remain.
    prompts->press(QMessageBox::No);
    click(page, "generateTimetableButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Replace the Timetable?"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("replaces all 2 lessons")),
        qPrintable(prompts->last().text));
    // Yes is the button marked as destructive, so the dialog presents the replacement as the
    // dangerous choice.
    QCOMPARE(prompts->last().destructiveButton, QMessageBox::Yes);
    QCOMPARE(db.allTimetableEntries().size(), 2);

    // Two prompts follow one click now: the question, then the summary. The answers are used in
    // the order they are queued.
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(page, "generateTimetableButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Smart Master Timetable Generated"));
    QVERIFY(!db.allTimetableEntries().isEmpty());
    // The only teacher is limited to Mathematics, so any Art or Music lesson found here would be
    // one the run failed to remove.
    for (const TimetableSlotRecord &s : db.allTimetableEntries())
        QCOMPARE(s.subject, QStringLiteral("Mathematics"));
}

void TestTimetablePage::lessonDialogSavesOrReportsTheConflict()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    // Inactive and in Finance, so this person must stay out of the dialog's teacher combo. The
    // count of 2 checked in the helper below would otherwise be 3.
    StaffRow retired;
    retired.staffNo = QStringLiteral("STF-002");
    retired.fullName = QStringLiteral("Ben Retired");
    retired.roleDepartment = QStringLiteral("Finance");
    retired.status = QStringLiteral("Inactive");
    insertStaff(retired);
    TimetablePage page;
    const QString grade = child<QComboBox>(page, "classFilterCombo")->currentText();
    // Puts Ann in another grade on Tuesday at 08:40. The first lesson entered below avoids that
    // period and the second one falls on it.
    QVERIFY(
        db.saveTimetableSlot(lesson(QStringLiteral("Other Grade"), "Tuesday", "08:40 - 09:20", "Art", ann)));

    // Queues one complete filling-in of the dialog and opens nothing itself; the next click on the
    // assign button does that. The inner lambda copies its values because it runs after this call
    // has returned, when the references to the arguments are no longer valid.
    const auto fill = [this, grade](const QString &day, const QString &slot, const QString &subject) {
        prompts->act([=](const PromptRequest &request) {
            QDialog *dialog = request.dialog;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Assign Timetable Slot \u2014 %1").arg(grade));
            QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("teacherCombo"))->count(), 2);
            dialog->findChild<QComboBox *>(QStringLiteral("dayCombo"))->setCurrentText(day);
            dialog->findChild<QComboBox *>(QStringLiteral("slotCombo"))->setCurrentText(slot);
            dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))->setCurrentText(subject);
            dialog->findChild<QLineEdit *>(QStringLiteral("roomEdit"))->setText(QStringLiteral(" Lab 2 "));
            dialog->findChild<QPushButton *>(QStringLiteral("saveLessonButton"))->click();
        });
    };
    fill(QStringLiteral("Tuesday"), QStringLiteral("08:00 - 08:40"), QStringLiteral(" Mathematics "));
    click(page, "assignLessonButton");
    QList<TimetableSlotRecord> saved = db.timetableForGrade(grade);
    QCOMPARE(saved.size(), 1);
    // Subject and room were both typed with spaces around them and are stored trimmed, so the same
    // subject cannot end up under two spellings.
    QCOMPARE(saved.first().subject, QStringLiteral("Mathematics"));
    QCOMPARE(saved.first().room, QStringLiteral("Lab 2"));
    // The helper does not touch the teacher combo, so Ann comes from the dialog's own initial
    // selection.
    QCOMPARE(saved.first().teacherId, ann);

    fill(QStringLiteral("Tuesday"), QStringLiteral("08:40 - 09:20"), QStringLiteral("English"));
    // The form's answer is already queued by the helper, and this one is for the conflict notice
    // that its Save raises. Swapping the two would give each dialog the wrong answer.
    prompts->press(QMessageBox::Ok);
    click(page, "assignLessonButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Timetable Conflict Detected"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Schedule conflict: Selected teacher is already assigned to Other Grade (Art) on Tuesday at "
            "08:40 - 09:20."));
    // Still only the lesson from 08:00. The conflict is with the teacher, not the cell: this grade
    // was free at 08:40, but Ann was teaching Art elsewhere.
    QCOMPARE(db.timetableForGrade(grade).size(), 1);

    // Cancelled: nothing saved, nothing said.
    prompts->cancel();
    click(page, "assignLessonButton");
    QCOMPARE(prompts->last().kind, PromptKind::Dialog);
    // The two are Art in the other grade and Mathematics in this one, so neither the conflict nor
    // the cancelled form added anything.
    QCOMPARE(db.allTimetableEntries().size(), 2);

    // Another desk places a lesson in the chosen cell while the form is
    // open: it is named, never replaced unseen; the form keeps what was
    // typed, and a second Save replaces it knowingly.
    QString refusal;
    QString keptSubject;
    // Capturing by reference is sound here because the act runs inside the click further down,
    // while these local variables still exist.
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        dialog->findChild<QComboBox *>(QStringLiteral("dayCombo"))->setCurrentText(QStringLiteral("Monday"));
        dialog->findChild<QComboBox *>(QStringLiteral("slotCombo"))
            ->setCurrentText(QStringLiteral("08:00 - 08:40"));
        dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))
            ->setCurrentText(QStringLiteral("Mathematics"));
        // Written after the form has opened and its cell is chosen, but before Save. The lesson
        // has no teacher, so the refusal can only be about the occupied cell and not about a clash
        // of teachers.
        QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:00 - 08:40", "Kiswahili", 0)));
        dialog->findChild<QPushButton *>(QStringLiteral("saveLessonButton"))->click();
        // The refusal opens and is answered inside the Save click, so it is already the last
        // prompt recorded here. It is copied out at once, before anything later can take that
        // place.
        refusal = prompts->last().text;
        keptSubject = dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))->currentText();
        // value(0) gives a default record when the list is empty, so a lost lesson makes the
        // comparison fail instead of reading outside the list.
        QCOMPARE(db.timetableForDay(QStringLiteral("Monday")).value(0).subject, QStringLiteral("Kiswahili"));
        // The user has now been told what the cell holds, so this Save goes through and raises no
        // second notice. Only one Ok is queued for the whole exchange.
        dialog->findChild<QPushButton *>(QStringLiteral("saveLessonButton"))->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "assignLessonButton");
    QCOMPARE(refusal,
        QStringLiteral(
            "%1 Monday 08:00 - 08:40 now holds Kiswahili, placed while this form was open. Nothing "
            "was saved: save again to replace it, or cancel to keep it.")
            .arg(grade));
    QCOMPARE(keptSubject, QStringLiteral("Mathematics"));
    QCOMPARE(db.timetableForDay(QStringLiteral("Monday")).value(0).subject, QStringLiteral("Mathematics"));
}

void TestTimetablePage::lessonDialogAsksBeforeEscapeDropsATypedLesson_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("nothing typed closes quietly") << false;
    QTest::newRow("a typed venue asks first") << true;
}

// A lesson half entered was lost to one stray Escape.
void TestTimetablePage::lessonDialogAsksBeforeEscapeDropsATypedLesson()
{
    TimetablePage page;
    QFETCH(bool, typed);
    int questions = 0;
    // Queues the handling of the lesson dialog: which field, which text, whether to type it, and
    // where to count the questions asked. It comes before the click because the dialog is worked
    // through while the click is running.
    escapeThroughEntriesGuard(
        *prompts, QStringLiteral("roomEdit"), QStringLiteral("Lab 2"), typed, &questions);
    click(page, "assignLessonButton");
    QCOMPARE(questions, typed ? 1 : 0);
    // Nothing is saved in either case: whether or not the question is asked, Escape must not act
    // as a Save.
    QVERIFY(DatabaseManager::instance().allTimetableEntries().isEmpty());
}

void TestTimetablePage::printedTimetable()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The name is stored in mixed case and looked for in capitals further down, so the print is
    // expected to convert it.
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza School"));
    // A name typed with a direction override would print reversed.
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("\u202Eevil\u202C Ann Achieng"));
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Wednesday", "11:10 - 11:50", "Mathematics", ann)));
    // 11:50 - 12:30 lies in the long break between the period ending at 11:50 and the one starting
    // at 14:00. It has no column, so its subject must not appear in the print.
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Thursday", "11:50 - 12:30", "Hidden Subject", ann)));
    TimetablePage page;
    prompts->accept();
    click(page, "printTimetableButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(prompts->last().title, QStringLiteral("Official Timetable Print Preview"));
    QCOMPARE(prompts->previewFiles().size(), 1);
    // From here on the test reads the PDF through an external program. The checks on the preview
    // itself stand above this line because they do not need it.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = pdfText(prompts->previewFiles().first());
    QVERIFY2(text.contains(QLatin1String("MWANGAZA SCHOOL")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("Mathematics")));
    // The two direction characters are gone while the letters between them stay, so a name is
    // cleaned for print and not rejected.
    QVERIFY2(text.contains(QLatin1String("evil Ann Achieng")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("Approved: Principal / Head Teacher")));
    QVERIFY(!text.contains(QLatin1String("Hidden Subject")));
}

void TestTimetablePage::onlyTheHeadRolesWriteTheTimetable_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("manages");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << "System Administrator" << true;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("senior teacher") << "Senior Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
}

void TestTimetablePage::onlyTheHeadRolesWriteTheTimetable()
{
    QFETCH(QString, role);
    QFETCH(bool, manages);
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Peter Kamau"));
    // The fixtures are written before the sign-in below, while the Principal from init is still
    // the user. They give the refused actions something they could have damaged.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "English", teacher)));
    TeacherDutyRecord roster = duty(teacher, QStringLiteral("Week 3"), QStringLiteral("Main Gate"));
    roster.occurrenceReport = QStringLiteral("Gate locked at 17:00.");
    QVERIFY(db.saveTeacherDuty(roster));
    // Must come before the page is built, which sets up its buttons for the signed-in role.
    signInAs(role);
    TimetablePage page;
    // isHidden reports the button's own state. isVisible would be false for all of them here,
    // since the page is not shown, and so could not tell the roles apart.
    for (const char *button :
        {"generateTimetableButton", "assignLessonButton", "assignReliefButton", "SuccessButton"})
        QVERIFY2(child<QPushButton>(page, button)->isHidden() != manages, button);
    if (manages)
        return;

    // A link or a shortcut that reaches the slots anyway is refused there.
    child<QComboBox>(page, "absentTeacherCombo")
        ->setCurrentIndex(child<QComboBox>(page, "absentTeacherCombo")->findData(teacher));
    // Calling the slots by name goes round the hidden buttons, so each slot has to check the role
    // itself. invokeMethod returns false for a name that does not exist, so renaming a slot fails
    // the test instead of passing it unnoticed.
    for (const char *slot : {"onAssignLesson", "onAutoGenerateMasterTimetable", "onAutoAssignReliefTeacher",
             "onAutoRotateWeeklyDuties"}) {
        prompts->accept();
        QVERIFY(QMetaObject::invokeMethod(&page, slot));
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    }
    // One warning for each of the four slots, and no further question or summary after it: the
    // refusal comes before any other step.
    QCOMPARE(prompts->count(), 4);
    QCOMPARE(db.allTimetableEntries().size(), 1);
    QCOMPARE(db.allTimetableEntries().first().subject, QStringLiteral("English"));
    QVERIFY(db.reliefAssignments().isEmpty());
    QCOMPARE(db.teacherDuties().size(), 1);
    QCOMPARE(db.teacherDuties().first().occurrenceReport, QStringLiteral("Gate locked at 17:00."));
}

// At 1024 pixels the lesson under way keeps its whole "LIVE NOW" mark and
// its room, not an empty box, both inside the card.
void TestTimetablePage::liveCardOnASmallScreenKeepsRoomAndMark()
{
    // A Tuesday in the middle of the 10:30 period, so the card carries the live mark. That is the
    // tightest layout, with the mark and the room sharing the space.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 45)));
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    TimetableSlotRecord slot = lesson(grade, "Tuesday", "10:30 - 11:10", "Agriculture & Nutrition", ann);
    slot.room = QStringLiteral("Agriculture Workshop");
    QVERIFY(DatabaseManager::instance().saveTimetableSlot(slot));
    // The room the main window gives the page at 1024 x 600.
    TimetablePage page;
    page.resize(960, 560);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *grid = child<QTableWidget>(page, "timetableGrid");
    QWidget *card = grid->cellWidget(1, 4);
    QVERIFY(card);
    auto *live = card->findChild<QLabel *>(QStringLiteral("cardToday"));
    auto *room = card->findChild<QLabel *>(QStringLiteral("cardRoom"));
    auto *subject = card->findChild<QLabel *>(QStringLiteral("cardSubject"));
    QVERIFY(live && room && subject);
    // sizeHint is the width the label needs for its whole text, so anything narrower would cut the
    // mark. The message prints both widths and the card's own.
    QVERIFY2(live->width() >= live->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2, card %3")
                       .arg(live->width())
                       .arg(live->sizeHint().width())
                       .arg(card->width())));
    // The room label may be shortened, but not down to nothing; 36 pixels is the least accepted.
    QVERIFY2(room->width() >= 36, qPrintable(QString::number(room->width())));
    // The mark and the room end inside the card, not under its edges.
    for (QLabel *label : {live, room}) {
        // The label's lower right corner, converted to the card's coordinates. The label may sit
        // inside a nested widget, so its own position would not be comparable with the card's
        // rectangle.
        const QPoint end = label->mapTo(card, QPoint(label->width(), label->height()));
        // QRect::right and bottom give the last pixel inside, not the edge. For a contents
        // rectangle from 0 to 99, a label that fills it ends at 100, which the added 1 allows.
        QVERIFY2(end.x() <= card->contentsRect().right() + 1 && end.y() <= card->contentsRect().bottom() + 1,
            qPrintable(QStringLiteral("%1 ends at %2,%3 in %4x%5")
                           .arg(label->objectName())
                           .arg(end.x())
                           .arg(end.y())
                           .arg(card->contentsRect().right())
                           .arg(card->contentsRect().bottom())));
    }
    // What does not fit is shortened, and the whole text is one hover away.
    QCOMPARE(subject->toolTip(), QStringLiteral("Agriculture & Nutrition"));
    QCOMPARE(room->toolTip(), QStringLiteral("Agriculture Workshop"));
}

void TestTimetablePage::emptyDutyTablesSayWhatTheyHold()
{
    TimetablePage page;
    auto *dutyNote = child<QLabel>(page, "dutyEmptyNote");
    auto *reliefNote = child<QLabel>(page, "reliefEmptyNote");
    QVERIFY(!dutyNote->isHidden());
    // An empty table gives way to its note, so exactly one of the two is there. isHidden is used
    // because the page is not shown and isVisible would be false for both.
    QVERIFY(child<QTableWidget>(page, "dutyTable")->isHidden());
    // The note has to name the button that fills the table, so a new caption on that button means
    // changing the note as well.
    QVERIFY(dutyNote->text().contains(QLatin1String("Auto-Rotate Weekly Duty Roster")));
    QVERIFY(!reliefNote->isHidden());
    QVERIFY(reliefNote->text().contains(QLatin1String("Auto-Assign Stand-In Teachers")));

    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    QVERIFY(DatabaseManager::instance().saveTeacherDuty(
        duty(ann, QStringLiteral("Week 1"), QStringLiteral("Main Gate"))));
    page.refreshAll();
    QVERIFY(dutyNote->isHidden());
    QVERIFY(!child<QTableWidget>(page, "dutyTable")->isHidden());
    // Each note follows its own table: a duty has been added but no relief, so only the duty note
    // goes.
    QVERIFY(!reliefNote->isHidden());
}

// The relief card's heading was dark text on the dark card.
void TestTimetablePage::reliefHeadingFollowsTheTheme()
{
    TimetablePage page;
    auto *heading = child<QLabel>(page, "formSectionTitle");
    QVERIFY(heading->styleSheet().contains(QLatin1String("color: #1e293b")));
    AppTheme::setDarkMode(true);
    page.refreshAll();
    // The result is kept and the theme put back before it is checked. A failing QVERIFY leaves the
    // function at once and would otherwise hand a dark theme to the tests that follow.
    const bool light = heading->styleSheet().contains(QLatin1String("color: #e2e8f0"));
    AppTheme::setDarkMode(false);
    QVERIFY(light);
}

void TestTimetablePage::themeSwitchRecoloursTheGridInPlace_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("switchedBack"); // a second switch before it is shown
    QTest::newRow("light to dark, shown") << true << true << false;
    QTest::newRow("dark to light, shown") << false << true << false;
    QTest::newRow("light to dark, hidden then shown") << true << false << false;
    QTest::newRow("dark to light, hidden then shown") << false << false << false;
    // The page misses both repaints while hidden and is back in its starting theme when shown, so
    // it must look exactly as it did before the first switch.
    QTest::newRow("to dark and back, hidden then shown") << true << false << true;
}

// The theme is no data: a switch recolours the cards in hand, shown or
// hidden, without reading the timetable again or making a card afresh, and
// the cells then look exactly as cells built in the new theme.
void TestTimetablePage::themeSwitchRecoloursTheGridInPlace()
{
    QFETCH(bool, toDark);
    QFETCH(bool, shown);
    QFETCH(bool, switchedBack);
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:00 - 08:40", "Mathematics", 0, "Lab 2")));
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Tuesday", "08:00 - 08:40", "English", 0)));
    // Restores the light theme however the test ends. The checks below can return early, and the
    // theme is shared by the whole application.
    const auto lightAgain = qScopeGuard([] { AppTheme::setDarkMode(false); });
    // Every cell's look: its own sheet, and each label's sheet and text;
    // then every widget of the page, its colours and font once polished.
    const auto looks = [](TimetablePage &page) {
        auto *grid = child<QTableWidget>(page, "timetableGrid");
        QStringList sheets;
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                // Used without a null check because each cell holds a widget, breaks and free
                // periods included. A cell left empty would crash here.
                const QWidget *cell = grid->cellWidget(row, column);
                sheets << cell->styleSheet();
                for (const QLabel *label : cell->findChildren<QLabel *>())
                    sheets << label->styleSheet() << label->text();
            }
        }
        return sheets + widgetLooks(page);
    };

    // The ground each card paints inside its border, each page shown at one size.
    const auto grounds = [](TimetablePage &page) {
        // One fixed size for each page compared, with the pending layout work done before the
        // grab. Pages of different sizes would be sampled at different spots of their cards.
        page.resize(1366, 768);
        page.show();
        QCoreApplication::processEvents();
        auto *grid = child<QTableWidget>(page, "timetableGrid");
        QStringList colours;
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                QWidget *cell = grid->cellWidget(row, column);
                // Halfway across and five pixels down is past the border and above the text, so
                // the pixel shows the card's background alone.
                colours << cell->grab().toImage().pixelColor(cell->width() / 2, 5).name();
            }
        }
        return colours;
    };

    AppTheme::setDarkMode(!toDark);
    TimetablePage switched;
    // Built in the starting theme and not switched itself. It keeps that look and later serves as
    // the reference for the old backgrounds.
    TimetablePage builtInOldTheme;
    const QStringList before = looks(switched);
    auto *grid = child<QTableWidget>(switched, "timetableGrid");
    // A QPointer turns null when its widget is destroyed. A plain pointer could match by chance if
    // a new card were placed at the address of a deleted one.
    QList<QPointer<QWidget>> cards;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column)
            cards << grid->cellWidget(row, column);
    }
    if (shown)
        switched.show();
    // Changes the application's setting only; the existing page takes it up at its applyTheme
    // call. The page built next starts in the new theme and is the model for the comparison, so it
    // must load before the lessons are deleted.
    AppTheme::setDarkMode(toDark);
    TimetablePage builtInTheme;
    // Whatever the switch would read now is gone.
    QVERIFY(QSqlQuery(QSqlDatabase::database(db.connectionName()))
                .exec(QStringLiteral("DELETE FROM timetable_entries")));
    switched.applyTheme();
    if (switchedBack) {
        AppTheme::setDarkMode(!toDark);
        switched.applyTheme();
    }
    if (!shown)
        switched.show();
    const QStringList after = looks(switched);
    // Recoloured, not built again.
    for (int index = 0; index < cards.size(); ++index) {
        QVERIFY(cards.at(index));
        // Turns the running index back into a cell. With eight columns, index 12 is row 12 / 8 = 1
        // and column 12 % 8 = 4, the same order in which the cards were collected.
        QCOMPARE(grid->cellWidget(index / grid->columnCount(), index % grid->columnCount()),
            cards.at(index).data());
    }

    if (switchedBack) {
        QCOMPARE(after, before);
        QCOMPARE(grounds(switched), grounds(builtInOldTheme));
    } else {
        // Without this, a switch that changed nothing could go unnoticed here if pages built in
        // the two themes also looked alike.
        QVERIFY(after != before);
        QCOMPARE(after, looks(builtInTheme));
        // Every card, painted, has the new theme's ground.
        const QStringList switchedGrounds = grounds(switched);
        QCOMPARE(switchedGrounds, grounds(builtInTheme));
        const QStringList oldGrounds = grounds(builtInOldTheme);
        // Compared cell by cell, so a single card left in the old colour fails, and its index is
        // named in the message.
        for (int index = 0; index < switchedGrounds.size(); ++index)
            QVERIFY2(switchedGrounds.at(index) != oldGrounds.at(index), qPrintable(QString::number(index)));
    }
    // The lesson is gone from the database but still on its card, which shows that applyTheme did
    // not load the timetable again.
    QVERIFY(cellText(child<QTableWidget>(switched, "timetableGrid"), 0, 0)
                .contains(QStringLiteral("Mathematics")));
}

// Supplies main, which creates the application object and runs the tests of the class. The test
// methods defined after it are included, since they are declared in the class and found through
// its meta-object.
QTEST_MAIN(TestTimetablePage)
// The break columns were narrower than their headings, which read "TEA
// BREAI" and "LUNCH & CLUI" in the header's bold capitals.
void TestTimetablePage::breakHeadingsAreNotCut()
{
    TimetablePage page;
    page.resize(1366, 768);
    page.show();
    auto *grid = child<QTableWidget>(page, "timetableGrid");
    // Starts from the grid's font and sets the size and weight the text is measured in: 11 pixels
    // and bold.
    QFont bold = grid->font();
    bold.setPixelSize(11);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (const int column : {3, 6}) {
        // A break heading has several lines, such as "Tea", "Break" and the times, and each is
        // measured by itself. The column must fit the longest one, not their total.
        const QStringList lines = grid->horizontalHeaderItem(column)->text().split(QLatin1Char('\n'));
        // Measured in capitals, as the heading is drawn, because "Break" in mixed case is narrower
        // than "BREAK". Twelve pixels are added so that the text does not touch the edges of the
        // section.
        for (const QString &line : lines)
            QVERIFY2(grid->horizontalHeader()->sectionSize(column)
                    >= metrics.horizontalAdvance(line.toUpper()) + 12,
                qPrintable(line));
    }
}

#include "tst_timetablepage.moc"

void TestTimetablePage::aReloadRebuildsOnlyTheCellsThatChanged_data()
{
    // Run on the open school by another desk (python3, a connection of its
    // own) unless `here` ({grade}: the class shown; {ann}: a teacher of two of
    // its lessons); the cells (day row, period column) whose cards
    // must be made again: a card kept must show what a fresh page shows.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("here");
    // Each point is (row, column), so x is the day and y the period: {4, 7} is Friday at 14:00.
    // The list is exact, and a card rebuilt without being listed fails as well.
    QTest::addColumn<QList<QPoint>>("rebuilt");
    // Shown during Monday's first period and reloaded in its second (else a
    // Saturday throughout).
    QTest::addColumn<bool>("periodMoves");
    // Monday P1 Mathematics (Ann), Monday P2 English (Ann), Tuesday P4
    // Science (Ben), all of the class shown.
    QTest::newRow("another desk adds a lesson") << QStringLiteral(
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
        "teacher_id, room) VALUES ('{grade}', 'Friday', '14:00 - 14:40', 'Art', {ann}, 'Hall');")
                                                << false << QList<QPoint>{{4, 7}} << false;
    // Moving a lesson touches two cells. Monday 08:40 at (0, 1) becomes free and Wednesday 09:20
    // at (2, 2) is filled, so both cards are made again.
    QTest::newRow("another desk moves a lesson to another cell")
        << QStringLiteral("UPDATE timetable_entries SET day_of_week = 'Wednesday', slot_label = '09:20 - "
                          "10:00' WHERE subject = 'English';")
        << false << QList<QPoint>{{0, 1}, {2, 2}} << false;
    // The subject, teacher and cell stay the same. The room alone is enough to make the Tuesday
    // card out of date.
    QTest::newRow("another desk changes a room")
        << QStringLiteral("UPDATE timetable_entries SET room = 'Lab 3' WHERE subject = 'Science';") << false
        << QList<QPoint>{{1, 4}} << false;
    // Only the staff table changes, but both Monday cards print Ann's name. Deciding from the
    // lesson rows alone would leave the old name on them.
    QTest::newRow("another desk renames a teacher, no lesson row written")
        << QStringLiteral("UPDATE staff SET full_name = 'Ann Achieng-Otieno' WHERE id = {ann};") << false
        << QList<QPoint>{{0, 0}, {0, 1}} << false;
    QTest::newRow("another desk removes a lesson")
        << QStringLiteral("DELETE FROM timetable_entries WHERE subject = 'Mathematics';") << false
        << QList<QPoint>{{0, 0}} << false;
    // A write to the same table that does not concern the class shown. The lessons are read again,
    // yet no card may be replaced.
    QTest::newRow("another desk writes another class's lesson") << QStringLiteral(
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
        "teacher_id, room) VALUES ('Grade 99', 'Monday', '08:00 - 08:40', 'Music', {ann}, "
        "'R9');") << false << QList<QPoint>{} << false;
    // Runs on the page's own connection and ends where it began, so even a write the page could
    // notice must leave the cards alone when the data is unchanged.
    QTest::newRow("a write rolled back")
        << QStringLiteral("BEGIN; UPDATE timetable_entries SET subject = 'Music', room = 'R9'; DELETE FROM "
                          "staff WHERE id = {ann}; ROLLBACK;")
        << true << QList<QPoint>{} << false;
    // Mathematics is first parked under the label "none", so the two lessons do not hold the same
    // cell at any moment during the swap.
    QTest::newRow("two lessons swap cells, here")
        << QStringLiteral("UPDATE timetable_entries SET slot_label = 'none' WHERE subject = 'Mathematics';"
                          "UPDATE timetable_entries SET slot_label = '08:00 - 08:40' WHERE subject = "
                          "'English';"
                          "UPDATE timetable_entries SET slot_label = '08:40 - 09:20' WHERE subject = "
                          "'Mathematics';")
        << true << QList<QPoint>{{0, 0}, {0, 1}} << false;
    // From 08:10 to 08:50 the live mark passes from the 08:00 period to the 08:40 one. Both cards
    // change although the data does not, so the time of day must count in deciding what to
    // rebuild.
    QTest::newRow("the period under way ends, nothing written")
        << QString() << true << QList<QPoint>{{0, 0}, {0, 1}} << true;
}

// A reload after a write makes again the cards of the cells whose lessons
// changed, and keeps the others; the grid then shows, cell by cell, what a
// page built afresh shows.
void TestTimetablePage::aReloadRebuildsOnlyTheCellsThatChanged()
{
    QFETCH(QString, sql);
    QFETCH(bool, here);
    QFETCH(QList<QPoint>, rebuilt);
    QFETCH(bool, periodMoves);
    // A Saturday: no card is live, whenever each page is built.
    Clock::setFixed(periodMoves ? QDateTime(QDate(2026, 3, 9), QTime(8, 10))
                                : QDateTime(QDate(2026, 3, 14), QTime(10, 45)));
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    const int ben = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Mwangi"));
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:00 - 08:40", "Mathematics", ann)));
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:40 - 09:20", "English", ann)));
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Tuesday", "10:30 - 11:10", "Science", ben)));

    TimetablePage page;
    auto *grid = child<QTableWidget>(page, "timetableGrid");
    // Confirms that the page opened on the class the fixtures were written for. Otherwise the grid
    // would be free throughout and the comparisons would say little.
    QCOMPARE(child<QComboBox>(page, "classFilterCombo")->currentText(), grade);
    // The cards in row order, kept only as addresses for the comparison after the reload. They
    // must not be dereferenced there, because rebuilt cards may already be deleted.
    QList<QWidget *> before;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column)
            before << grid->cellWidget(row, column);
    }

    // replace changes the string it is called on, so it works on a copy of the fetched text. The
    // grade and the staff id are known only now, which is why the data rows carry placeholders.
    const QString script = QString(sql)
                               .replace(QLatin1String("{grade}"), grade)
                               .replace(QLatin1String("{ann}"), QString::number(ann));
    if (here) {
        QSqlDatabase school = QSqlDatabase::database(db.connectionName());
        // The statements are split at the semicolons and run one after another on the same
        // connection, so BEGIN and ROLLBACK in the rolled-back row enclose the writes between
        // them. The data must not contain a semicolon inside a text value.
        for (const QString &statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!statement.trimmed().isEmpty())
                QVERIFY2(QSqlQuery(school).exec(statement), qPrintable(statement));
        }
    } else {
        QVERIFY(otherDeskWrites(script));
    }
    if (periodMoves)
        Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(8, 50)));
    page.refreshAll();

    // Built after the write and after any change of the clock, so it shows what the current state
    // should look like, with no cards carried over from before.
    TimetablePage fresh;
    auto *freshGrid = child<QTableWidget>(fresh, "timetableGrid");
    QCOMPARE(child<QComboBox>(fresh, "classFilterCombo")->currentText(), grade);
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QString where = QStringLiteral("row %1, column {ann}").arg(row).arg(column);
            QCOMPARE(cellLook(grid, row, column), cellLook(freshGrid, row, column));
            // Position in the saved list: with eight columns, row 1 and column 4 is 1 * 8 + 4 =
            // 12. A different address means that the card was made again.
            const bool made = grid->cellWidget(row, column) != before.at(row * grid->columnCount() + column);
            // Tested in both directions: a changed cell that kept its card fails, and so does an
            // unchanged cell that lost it. The look compared above would miss the second case,
            // since a needless rebuild looks the same.
            QVERIFY2(made == rebuilt.contains(QPoint(row, column)), qPrintable(where));
        }
    }
    // The badge lies outside the grid and has to follow the reload too, even when no card was
    // rebuilt.
    QCOMPARE(
        child<QLabel>(page, "lessonCountBadge")->text(), child<QLabel>(fresh, "lessonCountBadge")->text());
}
