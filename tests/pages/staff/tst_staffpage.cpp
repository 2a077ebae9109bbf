/*
 * Drives the staff page and its dialogs as a user would and compares what the tables, message
 * boxes, exported files and database then hold. A test usually seeds rows through DatabaseManager
 * or SQL, builds a StaffPage, queues answers in the shared prompts script, clicks a button, and
 * reads back the last prompt, the table cells and the stored record. Answers have to be queued
 * before the click, because the dialogs they answer open during it. Database, prompt script,
 * clock, catalogue and theme outlive a single function, so init and cleanup, or a scope guard,
 * bring them back to a known state around a run.
 */
#include "app/MainWindowPages.h"
#include "app/pages/staff/BatchStreamDialog.h"
#include "app/pages/staff/StaffMemberDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/NumberEdit.h"
#include "support/DocumentTools.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The registers are read through their models, as a view shows them.
QVariant cellData(QAbstractItemView *table, int row, int column, int role)
{
    // Going through the abstract model lets one helper serve both the QTableWidget and the
    // QTableView registers. Row and column are positions in the table as it stands now, so a
    // filter or a reload that changes the rows changes what a given row number means.
    return table->model()->index(row, column).data(role);
}

QString text(QAbstractItemView *table, int row, int column)
{
    // A role without data gives an invalid QVariant, which toString turns into an empty string. A
    // missing cell therefore shows up as a failed text comparison, not as a crash.
    return cellData(table, row, column, Qt::DisplayRole).toString();
}

QString colour(QAbstractItemView *table, int row, int column)
{
    // The registers may hand out their ink either as a QColor or as a QBrush, and both are reduced
    // to the same form here. QColor::name gives lower-case "#rrggbb", which is why expected inks
    // are written like "#15803d"; upper-case hex digits in an expectation would fail.
    const QVariant ink = cellData(table, row, column, Qt::ForegroundRole);
    if (ink.typeId() == QMetaType::QColor)
        return ink.value<QColor>().name();
    // A cell without a foreground falls through to a default QBrush, whose colour is black, so it
    // reads as "#000000" and cannot be mistaken for one of the inks the tests expect.
    return ink.value<QBrush>().color().name();
}

int rows(QAbstractItemView *table)
{
    return table->model()->rowCount();
}

void selectRow(QAbstractItemView *table, int row)
{
    // Making a cell current is what the tests use as choosing a row: the row buttons are disabled
    // until then, and click on a disabled button does nothing. Column 0 stands for the row. The
    // choice has to come after the page has filled the table, or the index is invalid and nothing
    // is chosen.
    table->setCurrentIndex(table->model()->index(row, 0));
}

// A search box applies its text at once on Enter, as a user who does not
// wait for it.
void search(StaffPage &page, const char *field, const QString &text)
{
    auto *edit = child<QLineEdit>(page, field);
    edit->setText(text);
    // setText alone leaves the table unfiltered until the typing pause is over, as
    // registerSearchWaitsAndSelectionSurvivesAReload shows. Without this signal a row count read
    // right after the call would still be the old one.
    Q_EMIT edit->returnPressed();
}

// A button of the tool row or an entry of its "More" menu.
void trigger(StaffPage &page, const char *name)
{
    // Actions are looked up first, so a test need not know whether an entry sits in the menu or is
    // a button. A name that matches no QAction is handed to click, which looks for a widget; the
    // early return keeps one call from firing twice.
    if (auto *action = page.findChild<QAction *>(QLatin1String(name))) {
        action->trigger();
        return;
    }
    click(page, name);
}

// Builds a stream in memory and stores nothing; the caller passes it to saveClassStream. The id
// stays unset, so a test that needs it asks streamId afterwards. The teacher is given as the name
// "Unassigned" without an id, and a test that wants a class teacher overwrites the id, the name or
// both.
ClassStreamRecord streamRecord(const QString &grade, const QString &name, int capacity = 45)
{
    ClassStreamRecord s;
    s.gradeLevel = grade;
    s.streamName = name;
    s.capacity = capacity;
    s.room = QStringLiteral("R1");
    s.classTeacherName = QStringLiteral("Unassigned");
    return s;
}

// Matches grade and stream name exactly, so "Grade 7" does not find "Grade 7 (JSS)". It returns 0
// when no stream fits, and callers read a value above 0 as proof that the stream was stored.
int streamId(const QString &grade, const QString &name)
{
    for (const ClassStreamRecord &s : DatabaseManager::instance().classStreams()) {
        if (s.gradeLevel == grade && s.streamName == name)
            return s.id;
    }
    return 0;
}

// Reads the registry afresh on each call, so a check sees what a save really wrote and not what
// the form or table still shows. Tests expect a number that nobody holds to come back with id 0,
// which is how a removal is proved.
StaffRecord storedMember(const QString &staffNo)
{
    return DatabaseManager::instance().staffByNumber(staffNo);
}

// A member with a salary, straight in the registry.
int insertPaidMember(const QString &staffNo, const QString &name, double salary,
    const QString &status = QStringLiteral("Active"))
{
    // The remaining columns keep the defaults of StaffRow. The row goes in below the page's own
    // form, so no message box opens and no answer has to be queued for it.
    StaffRow row;
    row.staffNo = staffNo;
    row.fullName = name;
    row.status = status;
    const int id = insertStaff(row);
    // The salary is written in a second step, by the id just returned, because the row helper is
    // not given one here. The values bind in the order of the question marks: salary first, then
    // id. generateMonthlyPayroll later starts from this column.
    execSql(QStringLiteral("UPDATE staff SET basic_salary = ? WHERE id = ?"), {salary, id});
    return id;
}

} // namespace

// QtTest runs the private slots as tests in the order they are declared. A slot whose name ends in
// _data fills a table, and the slot of the same name without the ending then runs once for each
// row, with init before it and cleanup after it. A new test has to be declared in this section or
// it is not run.
class TestStaffPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageShellTabsFiltersAndPeriod();
    void themeSwitchRetonesTheRegistersInPlace_data();
    void themeSwitchRetonesTheRegistersInPlace();
    void mainWindowOpensTheAskedTab_data();
    void mainWindowOpensTheAskedTab();
    void classRegisterFillAndTeachers_data();
    void classRegisterFillAndTeachers();
    void classFiltersAndSummary();
    void newStreamDialogDefaultsAndSave();
    void streamDialogKeepsEntriesOfARefusedSave();
    void streamEditsKeepLearnersAndClassTeachersTrue();
    void formsKeepTheClassTeacherGivenWhileOpen_data();
    void formsKeepTheClassTeacherGivenWhileOpen();
    void formsSavedUntouchedWriteWhatIsStored_data();
    void formsSavedUntouchedWriteWhatIsStored();
    void deleteStreamCountsLearnersAtTheMomentOfRemoval();
    void batchNamesAndBands_data();
    void batchNamesAndBands();
    void batchGeneratorCreatesOnceAndReports();
    void subjectRegisterAndActions();
    void subjectDialogSavesUpperCaseCodeAndKeepsRefusedEntries();
    void subjectSavedNamesTheCategoryStored();
    void loadActiveCurriculaSubjects();
    void staffRegisterCellsFilterAndSummary();
    void proposedStaffNumberFollowsTheHighestStored();
    void subjectsListOpensOnAClickOfTheBox_data();
    void subjectsListOpensOnAClickOfTheBox();
    void staffFormNeverSaidTheLoginsRole_data();
    void staffFormNeverSaidTheLoginsRole();
    void staffFormRefusesAUsernameAnotherMemberHolds();
    void homeroomSelectorRecognisesTheStoredForm_data();
    void homeroomSelectorRecognisesTheStoredForm();
    void savingAClassTeacherKeepsTheAssignedClass();
    void editingKeepsTheMembersStatus();
    void staffDialogRefusesMissingFieldsWithoutLosingThem();
    void removeStaffRefusedWhilePayslipsStandAndAsksOtherwise();
    void payrollGenerateTableAndSummary();
    void payrollFailureIsNotReportedAsNoStaff();
    void adjustRecomputesAnUnpaidPayslip();
    void adjustKeepsWhatChangedWhileOpen_data();
    void adjustKeepsWhatChangedWhileOpen();
    void adjustKeepsThePayslipsOwnDeductions();
    void markPaidRefusesASlipPaidMeanwhile();
    void paidPayslipCannotBeAdjustedAndPaidAgainCorrectsItsReference();
    void markPaidOffersTheTransferReference();
    void payrollCsvContentAndFailedWrite();
    void payslipPreviewAndRegisterPdf();
    void registerSearchWaitsAndSelectionSurvivesAReload();
    void emptyRegistersSayWhatTheyHold();

private:
    // Owns the surroundings of the running test: the fresh database and the folder from which
    // path() hands out file names. It is declared before prompts so that, if the object is
    // destroyed without cleanup, the prompt script still goes first.
    std::unique_ptr<TestEnvironment> env;
    // Holds the queued answers and the record of the prompts that appeared. Scripts run while a
    // dialog is open and often add further answers to this same object, so it must stay alive
    // until the click that opened the dialog has returned.
    std::unique_ptr<PromptScript> prompts;
};

void TestStaffPage::init()
{
    // Runs before each test and before each row of a data table, so rows cannot see each other's
    // records. The environment comes first because the database is made inside it.
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue is a singleton and survives from one test to the next. It is reset after the
    // new database stands, so a curriculum state left by an earlier test does not decide which
    // grades, houses or departments the next page offers.
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
}

void TestStaffPage::cleanup()
{
    // The count is taken before the script is destroyed but compared only on the last line.
    // QCOMPARE returns from the function when it fails, so comparing here would skip the resets
    // and leave the old environment and a fixed clock for the next test.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    // Many tests pin the clock to a day. Letting it run again here keeps that day from deciding
    // the pay period or the references of a test that pins nothing.
    Clock::reset();
    // A prompt the script did not foresee fails the test even when its other checks passed. This
    // is why tests that expect silence, such as a successful payslip adjustment, simply queue no
    // further answer.
    QCOMPARE(unexpected, 0);
}

void TestStaffPage::themeSwitchRetonesTheRegistersInPlace_data()
{
    // The flag names the theme the switch ends in; the test starts from the opposite one. Both
    // directions run because a colour left behind from dark and one left behind from light are
    // different mistakes.
    QTest::addColumn<bool>("toDark");
    QTest::newRow("light to dark") << true;
    QTest::newRow("dark to light") << false;
}

// The theme is no data: a switch retones the registers the page holds
// without reading them again (a switch with the page shown read all four
// and held the window over 300 ms), and they then look exactly as
// registers read in the new theme.
void TestStaffPage::themeSwitchRetonesTheRegistersInPlace()
{
    QFETCH(bool, toDark);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 4"), QStringLiteral("East"))));
    // Capacity 1 gives this stream a different fill text from the first one, so the compared lists
    // hold more than one kind of cell.
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 5"), QStringLiteral("West"), 1)));
    StaffRow ann;
    ann.staffNo = QStringLiteral("STF-001");
    ann.fullName = QStringLiteral("Ann Achieng");
    ann.assignedClass = QStringLiteral("Grade 4 East");
    QVERIFY(insertStaff(ann) > 0);
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"));
    // The theme is global to the program. The guard returns to light on any way out, including the
    // early return of a failed QVERIFY, because other tests compare cells with fixed inks and
    // would otherwise fail for a reason of their neighbour's.
    const auto lightAgain = qScopeGuard([] { AppTheme::setDarkMode(false); });
    // Every cell's text and colour, and every widget's sheet and colours.
    const auto looks = [](StaffPage &page) {
        QStringList looks;
        for (const char *name : {"classStreamTable", "subjectTable", "staffTable", "payrollTable"}) {
            const QAbstractItemModel *model = child<QTableView>(page, name)->model();
            // Cells are taken table by table, row by row, column by column, and this part is not
            // sorted. Two pages therefore match only if the same text and ink stand in the same
            // place.
            for (int row = 0; row < model->rowCount(); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    looks << QStringLiteral("%1 %2").arg(index.data().toString(),
                        index.data(Qt::ForegroundRole).value<QBrush>().color().name());
                }
            }
        }
        QStringList widgets;
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            // A widget that has not been shown may not have its style applied yet, and its palette
            // would then be read too early. Polishing first makes the colours comparable although
            // neither page is put on the screen.
            widget->ensurePolished();
            widgets << QStringLiteral("%1 %2 %3")
                           .arg(widget->objectName(), widget->styleSheet(),
                               widget->palette().color(widget->foregroundRole()).name());
        }
        // Only the widget entries are sorted: the order in which a page lists its children is no
        // part of its look, while cell order is. The sort also keeps unnamed widgets comparable,
        // since they carry an empty name and differ only by sheet and colour.
        widgets.sort();
        return looks + widgets;
    };

    // Starts in the theme that is not asked for. With toDark true, the first page is built light
    // and later switched, while the second page is built after the switch and serves as the model
    // of how dark should look.
    AppTheme::setDarkMode(!toDark);
    StaffPage switched;
    switched.refreshAll();
    const QStringList before = looks(switched);
    AppTheme::setDarkMode(toDark);
    // The second page has to be built and filled while the rows still exist. It keeps what it
    // read, so its looks can be taken after the deletion below.
    StaffPage builtInTheme;
    builtInTheme.refreshAll();
    // Whatever the switch would read now is gone.
    for (const char *table : {"classes_and_streams", "school_subjects", "staff"})
        QVERIFY(execSql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    // The source tables are empty by now. If applyTheme read the registers again, the cells would
    // vanish and the comparison with the second page would fail; matching lists show that the held
    // rows were recoloured.
    switched.applyTheme();
    const QStringList after = looks(switched);

    // Proves that the lists do react to a theme change. Without this check, a looks function that
    // missed the colours would let the comparison below pass for nothing.
    QVERIFY(after != before);
    QCOMPARE(after, looks(builtInTheme));
    // Two streams and two members were stored, and both tables still show two rows after their
    // source rows were deleted. This states the "no second read" rule in plain counts, beside the
    // long list comparison.
    QCOMPARE(child<QTableWidget>(switched, "classStreamTable")->rowCount(), 2);
    QCOMPARE(child<QTableView>(switched, "staffTable")->model()->rowCount(), 2);
}

void TestStaffPage::pageShellTabsFiltersAndPeriod()
{
    // The clock has to be pinned before the page is built, because the page takes its pay period
    // from today. 14 January 2027 gives January with data "01", the years 2026 to 2028 around
    // 2027, and the period "2027-01".
    Clock::setFixed(QDateTime(QDate(2027, 1, 14), QTime(9, 0)));
    // No subject in the catalogue: the departments are the seven built-in ones.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_subjects")));
    StaffPage page;
    auto *tabs = child<QTabWidget>(page, "staffTabs");
    QCOMPARE(tabs->count(), 4);
    // The doubled ampersand is Qt's way to show one "&" in a tab label; a single one would mark a
    // shortcut letter. tabText returns the raw label, so the expectation carries both.
    QCOMPARE(tabs->tabText(0), QStringLiteral("\U0001F3EB Classes && Streams Hub"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Payroll && Payslips"));
    // The tabs are asked for in the order payroll, subjects, registry, classes, so that each call
    // has to move away from the tab before it. Asking for the first tab first would pass even if
    // the call did nothing.
    page.showPayrollTab();
    QCOMPARE(tabs->currentIndex(), 3);
    page.showSubjectsTab();
    QCOMPARE(tabs->currentIndex(), 1);
    page.showStaffRegistryTab();
    QCOMPARE(tabs->currentIndex(), 2);
    page.showClassesTab();
    QCOMPARE(tabs->currentIndex(), 0);

    auto *months = child<QComboBox>(page, "payMonthCombo");
    QCOMPARE(months->count(), 12);
    QCOMPARE(months->currentText(), QStringLiteral("January"));
    QCOMPARE(months->currentData().toString(), QStringLiteral("01"));
    auto *years = child<QComboBox>(page, "payYearCombo");
    QCOMPARE(comboTexts(years), QStringList({"2026", "2027", "2028"}));
    QCOMPARE(years->currentText(), QStringLiteral("2027"));
    QCOMPARE(page.selectedPayPeriod(), QStringLiteral("2027-01"));
    // The month index counts from zero and the year index follows the three years offered: index 4
    // is May and index 0 is 2026, which gives "2026-05". The period stays so for the rest of this
    // test, and the message about missing payroll at the end names May 2026 because of it.
    months->setCurrentIndex(4);
    years->setCurrentIndex(0);
    QCOMPARE(page.selectedPayPeriod(), QStringLiteral("2026-05"));
    QVERIFY(child<QCheckBox>(page, "statutoryDeductionsCheck")->isChecked());

    const QStringList departments = {"All Departments", "Languages & Linguistics", "Mathematics & Computing",
        "Pure & Applied Sciences", "Humanities & Social Sciences", "Creative Arts & Sports",
        "Technical & Vocational", "Foreign Languages"};
    // Both department filters must offer the same list in the same order, headed by the entry that
    // filters nothing. The subject table was emptied above because departments found there would
    // otherwise add to it.
    QCOMPARE(comboTexts(child<QComboBox>(page, "subjectDepartmentCombo")), departments);
    QCOMPARE(comboTexts(child<QComboBox>(page, "staffDepartmentCombo")), departments);
    QCOMPARE(child<QComboBox>(page, "gradeFilterCombo")->itemText(0), QStringLiteral("All Grade Levels"));
    // One more entry than the catalogue has active grade levels: the extra one is "All Grade
    // Levels" at index 0, which the page uses for no filter.
    QCOMPARE(child<QComboBox>(page, "gradeFilterCombo")->count(),
        CurriculumCatalog::instance().activeGradeLevels().size() + 1);
    QCOMPARE(child<QTableView>(page, "staffTable")->model()->headerData(10, Qt::Horizontal).toString(),
        QStringLiteral("Basic Salary (KES)"));
    QCOMPARE(child<QTableView>(page, "payrollTable")->model()->columnCount(), 12);

    // Nothing selected: every action says so and changes nothing.
    const QList<QPair<const char *, QString>> unselected
        = {{"editClassStreamButton", "Select Class Stream"}, {"deleteClassStreamButton", "Select Stream"},
            {"editSubjectButton", "Select Subject"}, {"toggleSubjectCategoryButton", "Select Subject"},
            {"deleteSubjectButton", "Select Subject"}, {"editStaffButton", "Select Staff"},
            {"removeStaffButton", "Select Staff"}, {"adjustPayslipButton", "Select Staff Payslip"},
            {"markPayslipPaidButton", "Select Payslip"}, {"printPayslipButton", "Select Payslip"}};
    for (const auto &[button, title] : unselected) {
        // Disabled until a row is chosen; the action itself still refuses.
        auto *widget = child<QPushButton>(page, button);
        QVERIFY2(!widget->isEnabled(), button);
        // click() on a disabled button does nothing, so the button is forced on to reach the
        // action's own check. That check matters because the action can be reached when the button
        // state does not guard it.
        widget->setEnabled(true);
        // Queued once per pass, directly before the click, since each action opens one message
        // box. A missing answer would leave a box unforeseen, and an action that said nothing
        // would leave the title of the previous pass to be compared.
        prompts->press(QMessageBox::Ok);
        widget->click();
        QCOMPARE(prompts->last().title, title);
    }
    prompts->press(QMessageBox::Ok);
    trigger(page, "exportPayrollCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("No Payroll Records"));
    QCOMPARE(prompts->last().text, QStringLiteral("Generate monthly payroll for May 2026 first."));
}

void TestStaffPage::mainWindowOpensTheAskedTab_data()
{
    // tabIndex is what the main window is asked for, shown is the tab that must be in front. They
    // are separate columns because they differ once: the page has tabs 0 to 3, and a request for 7
    // lands on 3.
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<int>("shown");
    QTest::newRow("classes") << 0 << 0;
    QTest::newRow("subjects") << 1 << 1;
    QTest::newRow("registry") << 2 << 2;
    QTest::newRow("payroll") << 3 << 3;
    QTest::newRow("any other index is payroll") << 7 << 3;
}

void TestStaffPage::mainWindowOpensTheAskedTab()
{
    QFETCH(int, tabIndex);
    QFETCH(int, shown);
    QWidget window;
    MainWindowPages *pages = createProgramPages(&window);
    // The page is built when first needed.
    pages->openTab(6, tabIndex);
    // Position 6 in the page list is expected to hold the staff page. qobject_cast gives a null
    // pointer if another kind of page stands there, and the QVERIFY stops the test before the
    // pointer is used.
    auto *page = qobject_cast<StaffPage *>(pages->widgets().at(6));
    QVERIFY(page);
    QCOMPARE(child<QTabWidget>(page, "staffTabs")->currentIndex(), shown);
}

void TestStaffPage::classRegisterFillAndTeachers_data()
{
    // The rows sit around the point where the ink turns red, which is 90 percent inclusive. 45 of
    // 50 is exactly 90 and red; 44 of 45 is 97.8, shown as 98 and red; 40 of 45 is 88.9, shown as
    // 89 and still green. A change of rounding or of the comparison shows in one of them.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("enrolled");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QString>("ink");
    QTest::newRow("no seats") << 0 << 0 << "0 / 45 seats (0%)"
                              << "#15803d";
    QTest::newRow("exactly ninety") << 50 << 45 << "45 / 50 seats (90%)"
                                    << "#b91c1c";
    QTest::newRow("rounded up") << 45 << 44 << "44 / 45 seats (98%)"
                                << "#b91c1c";
    QTest::newRow("just below") << 45 << 40 << "40 / 45 seats (89%)"
                                << "#15803d";
}

void TestStaffPage::classRegisterFillAndTeachers()
{
    QFETCH(int, capacity);
    QFETCH(int, enrolled);
    QFETCH(QString, cellText);
    QFETCH(QString, ink);
    // A stored capacity of 0 is kept as 45 by the store; the fill then reads 0 of 45.
    QVERIFY(DatabaseManager::instance().saveClassStream(
        streamRecord(QStringLiteral("Grade 4"), "East", capacity)));
    // Each learner gets its own admission number and otherwise the helper's defaults, which have
    // to place it in the stream stored above: the expected text counts all of them. With other
    // defaults the cell would stay at 0 seats taken.
    for (int i = 0; i < enrolled; ++i)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(i)) > 0);
    // Built after the rows are stored, because the page fills its registers as it is constructed
    // and the test reads them without asking for a refresh. Rows added later need refreshAll or an
    // action of the page.
    StaffPage page;
    auto *table = child<QTableWidget>(page, "classStreamTable");
    QCOMPARE(rows(table), 1);
    QCOMPARE(text(table, 0, 6), cellText);
    QCOMPARE(colour(table, 0, 6), ink);
    QCOMPARE(text(table, 0, 2), QStringLiteral("Grade 4 East"));
    QCOMPARE(text(table, 0, 3), QStringLiteral("CBC"));
    QCOMPARE(text(table, 0, 4), QStringLiteral("\u2014 Unassigned \u2014"));
    // The grey ink marks a class without a teacher; a class with one shows green, "#047857", in
    // the same column, as classFiltersAndSummary checks.
    QCOMPARE(colour(table, 0, 4), QStringLiteral("#94a3b8"));
}

void TestStaffPage::classFiltersAndSummary()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    ClassStreamRecord led = streamRecord(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("East"), 40);
    led.classTeacherId = ann;
    // Leaves an id without a name, the first of two half-filled cases. The other one, further
    // down, has a name without an id. Both must count as assigned, while the third stream, named
    // "Unassigned", must not.
    led.classTeacherName = QString();
    QVERIFY(db.saveClassStream(led));
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 7"), QStringLiteral("West"), 30)));
    ClassStreamRecord named = streamRecord(QStringLiteral("Grade 8"), QStringLiteral("North"), 20);
    named.classTeacherName = QStringLiteral("<b>Ben</b>");
    QVERIFY(db.saveClassStream(named));

    StaffPage page;
    auto *table = child<QTableWidget>(page, "classStreamTable");
    auto *summary = child<QLabel>(page, "classSummaryLabel");
    QCOMPARE(rows(table), 3);
    // An id without a name still counts as assigned; a name without an id too.
    QCOMPARE(summary->text(),
        QStringLiteral(
            "Total Streams: <b>3</b> | Seating Capacity: <b>90</b> | Enrolled Learners: <b>0</b> | "
            "Homeroom Teachers Assigned: <b>2 / 3</b>"));
    // A teacher's name that looks like markup must reach the cell unchanged. The summary label
    // does use markup of its own, so stored text and page text must not be mixed there.
    QCOMPARE(text(table, 2, 4), QStringLiteral("<b>Ben</b>"));
    QCOMPARE(colour(table, 2, 4), QStringLiteral("#047857"));

    // The grade filter is exact: "Grade 7" is not "Grade 7 (JSS)".
    auto *grades = child<QComboBox>(page, "gradeFilterCombo");
    // The entry is added by hand so that the plain "Grade 7" can be chosen whatever the catalogue
    // offers. Two stored grades start with "Grade 7"; a filter that compared beginnings would show
    // two rows instead of one.
    grades->addItem(QStringLiteral("Grade 7"));
    grades->setCurrentText(QStringLiteral("Grade 7"));
    QCOMPARE(rows(table), 1);
    QCOMPARE(text(table, 0, 1), QStringLiteral("West"));
    grades->setCurrentIndex(0);
    // Blanks around the text are ignored and case does not count, so "  nort " finds "North". Text
    // made of blanks alone, as in the next search, filters nothing and brings back the three
    // streams.
    search(page, "classSearchEdit", QStringLiteral("  nort "));
    QCOMPARE(rows(table), 1);
    QVERIFY(summary->text().startsWith(QLatin1String("Total Streams: <b>1</b>")));
    search(page, "classSearchEdit", QStringLiteral("   "));
    QCOMPARE(rows(table), 3);
}

void TestStaffPage::newStreamDialogDefaultsAndSave()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Stored before the form is opened, because the form proposes the academic year from this
    // setting. 2031 is far from the other values here, so a year taken from the clock would be
    // noticed.
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2031"));
    const int ann
        = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), QStringLiteral("STEM"));
    StaffPage page;
    // First grade and houses are asked from the catalogue instead of being written out, so the
    // test checks that the form follows the catalogue and does not break when the catalogue's
    // lists change. "A" is the expected stream name if there are no houses.
    const QString firstGrade
        = CurriculumCatalog::instance().gradeLevels(QStringLiteral("kenyan_cbc")).first();
    const QStringList houses = CurriculumCatalog::instance().activeHouses();
    // The function given to act runs while the dialog is open, and the click further down returns
    // only when the dialog is closed. Capturing local variables by reference is therefore fine
    // here; they outlive the call.
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Institutional Class & Stream"));
        QCOMPARE(child<QComboBox>(dialog, "curriculumCombo")->currentData().toString(),
            QStringLiteral("kenyan_cbc"));
        QCOMPARE(child<QComboBox>(dialog, "gradeCombo")->currentText(), firstGrade);
        QCOMPARE(child<QComboBox>(dialog, "streamCombo")->currentText(),
            houses.isEmpty() ? QStringLiteral("A") : houses.first());
        auto *teacher = child<QComboBox>(dialog, "teacherCombo");
        // Index 0 of the teacher list is the entry for no teacher and staff members follow from
        // index 1. The tests that choose a teacher by index rely on this.
        QCOMPARE(teacher->currentText(), QStringLiteral("\u2014 Unassigned \u2014"));
        QCOMPARE(teacher->itemText(1), QStringLiteral("Ann Achieng (STEM) \u2014 Staff No: STF-001"));
        QCOMPARE(child<QLineEdit>(dialog, "roomEdit")->text(), QStringLiteral("Room 101"));
        QCOMPARE(child<QSpinBox>(dialog, "capacitySpin")->value(), 45);
        QCOMPARE(child<QLineEdit>(dialog, "yearEdit")->text(), QStringLiteral("2031"));
        // Another curriculum replaces the typed grade with its first grade level.
        auto *grade = child<QComboBox>(dialog, "gradeCombo");
        grade->setCurrentText(QStringLiteral("Typed Grade"));
        auto *curriculum = child<QComboBox>(dialog, "curriculumCombo");
        // Picks whichever entry is not current, so the change signal is sure to fire. Setting the
        // index that is already chosen would emit nothing and the grade would keep the typed text.
        curriculum->setCurrentIndex(curriculum->currentIndex() == 0 ? 1 : 0);
        QCOMPARE(grade->currentText(),
            CurriculumCatalog::instance().gradeLevels(curriculum->currentData().toString()).first());
        // The curriculum has to be put back before the grade is typed, since a change of
        // curriculum overwrites the grade. In the other order " Grade 5 " would be lost. The
        // blanks around grade and stream are typed on purpose; the message and the record must
        // show them trimmed.
        curriculum->setCurrentIndex(curriculum->findData(QStringLiteral("kenyan_cbc")));
        grade->setCurrentText(QStringLiteral(" Grade 5 "));
        child<QComboBox>(dialog, "streamCombo")->setCurrentText(QStringLiteral(" Blue "));
        teacher->setCurrentIndex(1);
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addClassStreamButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Class Stream Saved"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Class stream 'Grade 5 Blue' configured successfully.\nClass Teacher: Ann "
                       "Achieng\nVenue: Room 101"));
    const ClassStreamRecord saved = db.classStreams().first();
    QCOMPARE(saved.classTeacherId, ann);
    QCOMPARE(saved.academicYear, QStringLiteral("2031"));
    // The teacher's record stores the class with the stream in brackets, "Grade 5 (Blue)", while
    // messages and the homeroom list write "Grade 5 Blue". Saving the stream is what writes this
    // into the member's record; the test did not touch the member.
    QCOMPARE(storedMember(QStringLiteral("STF-001")).assignedClass, QStringLiteral("Grade 5 (Blue)"));
    QCOMPARE(rows(child<QTableWidget>(page, "classStreamTable")), 1);
    // The staff tab shows the new homeroom at once.
    QCOMPARE(text(child<QTableView>(page, "staffTable"), 0, 3), QStringLiteral("Grade 5 (Blue)"));

    // Edit: the stored teacher is preselected; "Unassigned" saves id 0 and that name.
    auto *table = child<QTableWidget>(page, "classStreamTable");
    selectRow(table, 0);
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Class & Stream Configuration"));
        auto *teacher = child<QComboBox>(dialog, "teacherCombo");
        QCOMPARE(teacher->currentIndex(), 1);
        // Index 0 takes the teacher away. The save must write both halves, id 0 and the name
        // "Unassigned"; an old name left beside id 0 would still count as an assigned teacher in
        // the summary.
        teacher->setCurrentIndex(0);
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editClassStreamButton");
    QCOMPARE(db.classStreams().first().classTeacherId, 0);
    QCOMPARE(db.classStreams().first().classTeacherName, QStringLiteral("Unassigned"));
}

void TestStaffPage::streamDialogKeepsEntriesOfARefusedSave()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 5"), QStringLiteral("East"))));
    StaffPage page;
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        auto *grade = child<QComboBox>(dialog, "gradeCombo");
        auto *stream = child<QComboBox>(dialog, "streamCombo");
        auto *save = child<QPushButton>(dialog, "saveButton");
        // A grade of blanks counts as missing. The room is filled in the same step so that there
        // is something to lose, and its text is compared once the refusal has been answered.
        grade->setCurrentText(QStringLiteral("   "));
        child<QLineEdit>(dialog, "roomEdit")->setText(QStringLiteral("Lab 4"));
        // The box opens on top of the form while save->click() runs, so its answer is queued
        // inside the script. The last save has none of its own because the box announcing success
        // is answered by the press queued outside: three boxes, three Ok answers.
        prompts->press(QMessageBox::Ok);
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Missing Details"));
        // Still open, still holding what was typed.
        QVERIFY(dialog->result() != QDialog::Accepted);
        QCOMPARE(child<QLineEdit>(dialog, "roomEdit")->text(), QStringLiteral("Lab 4"));
        // A stream that already exists is refused by the store, and stays on screen too.
        grade->setCurrentText(QStringLiteral("Grade 5"));
        // The same grade and stream name as the record stored at the start. The form's own check
        // lets them pass, since nothing is missing, and the store refuses them; this is why the
        // title changes from "Missing Details" to "Save Failed".
        stream->setCurrentText(QStringLiteral("East"));
        prompts->press(QMessageBox::Ok);
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QCOMPARE(prompts->last().kind, PromptKind::Critical);
        stream->setCurrentText(QStringLiteral("West"));
        // Changing just the stream name is enough for the save to succeed, which shows that the
        // form is still usable after two refusals and keeps the grade typed before.
        save->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addClassStreamButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Class Stream Saved"));
    // One stream from the setup and one from the form. A refused save that had written a row all
    // the same would make this three.
    QCOMPARE(db.classStreams().size(), 2);
    QVERIFY(streamId(QStringLiteral("Grade 5"), QStringLiteral("West")) > 0);
}

void TestStaffPage::streamEditsKeepLearnersAndClassTeachersTrue()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"));
    ClassStreamRecord stream = streamRecord(QStringLiteral("Grade 4"), QStringLiteral("East"));
    stream.classTeacherId = ann;
    stream.classTeacherName = QStringLiteral("Ann Achieng");
    QVERIFY(db.saveClassStream(stream));
    // The learner is placed in the grade of the stream; the refusal expected below counts exactly
    // this one learner, so the helper's default stream has to be the class being renamed.
    insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("Grade 4"));
    StaffPage page;
    selectRow(child<QTableWidget>(page, "classStreamTable"), 0);

    // A rename would leave the learner in a class that no longer exists.
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The name is changed in the form and refused by the store with the reason and the count.
        // The form remains open, and the script goes on with the same dialog instead of opening a
        // new one.
        child<QComboBox>(dialog, "streamCombo")->setCurrentText(QStringLiteral("North"));
        prompts->press(QMessageBox::Ok);
        child<QPushButton>(dialog, "saveButton")->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QCOMPARE(prompts->last().text,
            QStringLiteral("The class Grade 4 (East) cannot be renamed while 1 learner(s) name it. Move them "
                           "first, or keep the name."));
        // The class goes to another teacher instead.
        child<QComboBox>(dialog, "streamCombo")->setCurrentText(QStringLiteral("East"));
        auto *teacher = child<QComboBox>(dialog, "teacherCombo");
        // The list holds "Unassigned" at 0, Ann at 1 and Ben at 2. The stream name was set back to
        // "East" first, so this save changes the teacher and does not try the rename again.
        teacher->setCurrentIndex(2);
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editClassStreamButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Class Stream Saved"));
    QCOMPARE(db.classStreams().first().streamName, QStringLiteral("East"));
    // Moving the class touches three records in one save: the stream names Ben, Ben's record gains
    // the class, and Ann's loses it. If Ann's stayed, two members would claim one class.
    QCOMPARE(storedMember(QStringLiteral("STF-001")).assignedClass, QString());
    QCOMPARE(storedMember(QStringLiteral("STF-002")).assignedClass, QStringLiteral("Grade 4 (East)"));
    // The staff tab follows at once.
    auto *staff = child<QTableView>(page, "staffTable");
    // A member without a class is shown as "Subject Specialist". The page must reload the staff
    // table after a stream save, since no refresh is asked for here.
    QCOMPARE(text(staff, 0, 3), QStringLiteral("Subject Specialist"));
    QCOMPARE(text(staff, 1, 3), QStringLiteral("Grade 4 (East)"));
}

void TestStaffPage::formsKeepTheClassTeacherGivenWhileOpen_data()
{
    // While the stream form or a member's form is open, Grade 4 East is
    // given to Ann from elsewhere (the other form of the page, another
    // computer); then the user saves.
    QTest::addColumn<QString>("form"); // "stream" or "member"
    // The refusal column decides the course of a row: empty means that the save goes through,
    // otherwise it is the exact text of the box. A field left alone takes what now stands, a field
    // changed to the value that now stands is saved, and a field changed to something else is
    // refused.
    QTest::addColumn<QString>("userChanges");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("classOfAnn");
    QTest::newRow("stream: capacity changed, teacher kept") << "stream"
                                                            << "capacity" << QString() << "Grade 4 (East)";
    QTest::newRow("stream: another teacher chosen, refused")
        << "stream"
        << "teacher"
        << QStringLiteral(
               "The class teacher of Grade 4 East changed to \u201cAnn Achieng\u201d while this "
               "form was open; you entered \u201cBen Otieno\u201d. Nothing was saved. The form keeps "
               "what you entered: save again to store it over what stands now, or cancel to keep "
               "what stands.")
        << "Grade 4 (East)";
    QTest::newRow("member: phone changed, class kept") << "member"
                                                       << "phone" << QString() << "Grade 4 (East)";
    QTest::newRow("member: the class that now stands chosen, saved")
        << "member"
        << "same class" << QString() << "Grade 4 (East)";
    QTest::newRow("member: another class chosen, refused")
        << "member"
        << "other class"
        << QStringLiteral(
               "The class of Ann Achieng changed to \u201cGrade 4 (East)\u201d while this form "
               "was open; you entered \u201cGrade 5 East\u201d. Nothing was saved. The form keeps what "
               "you entered: save again to store it over what stands now, or cancel to keep what "
               "stands.")
        << "Grade 4 (East)";
}

void TestStaffPage::formsKeepTheClassTeacherGivenWhileOpen()
{
    // One function plays both forms, because the same meeting of two edits can start from either
    // side: the stream names its teacher and the teacher's record names the class. The form column
    // chooses the table, the selected row and the button.
    QFETCH(QString, form);
    QFETCH(QString, userChanges);
    QFETCH(QString, refusal);
    QFETCH(QString, classOfAnn);
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"));
    // No room stored: the stream form shows it empty, as stored.
    ClassStreamRecord stream = streamRecord(QStringLiteral("Grade 4"), QStringLiteral("East"));
    stream.room.clear();
    QVERIFY(db.saveClassStream(stream));
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 5"), QStringLiteral("East"))));
    const int east4 = streamId(QStringLiteral("Grade 4"), QStringLiteral("East"));
    StaffPage page;
    if (form == QLatin1String("stream"))
        selectRow(child<QTableWidget>(page, "classStreamTable"), 0);
    else
        selectRow(child<QTableView>(page, "staffTable"), 0);

    prompts->act([&](const PromptRequest &request) {
        // Runs after the form has loaded its values and before the user's change, which is the
        // order that matters. The stream is read again and only its teacher is replaced, so the
        // outside edit brings no other difference with it.
        ClassStreamRecord given = recordWithId(db.classStreams(), east4);
        given.classTeacherId = ann;
        given.classTeacherName = QStringLiteral("Ann Achieng");
        QString error;
        // The reason is printed if this outside save fails. Without it, a failure here would look
        // like a fault of the form's own save further down.
        QVERIFY2(db.saveClassStream(given, &error), qPrintable(error));
        QDialog *dialog = request.dialog;
        if (userChanges == QLatin1String("capacity"))
            child<QSpinBox>(dialog, "capacitySpin")->setValue(50);
        else if (userChanges == QLatin1String("teacher"))
            child<QComboBox>(dialog, "teacherCombo")->setCurrentIndex(2);
        else if (userChanges == QLatin1String("phone"))
            child<QLineEdit>(dialog, "phoneEdit")->setText(QStringLiteral("0712 000 111"));
        else if (userChanges == QLatin1String("same class"))
            child<QComboBox>(dialog, "homeroomCombo")->setCurrentText(QStringLiteral("Grade 4 East"));
        else
            child<QComboBox>(dialog, "homeroomCombo")->setCurrentText(QStringLiteral("Grade 5 East"));
        // A refused save opens its box while the form is still up, so the answer is queued here.
        // An accepted save shows its box after the form has closed and is answered by the press
        // queued outside the script.
        if (!refusal.isEmpty())
            prompts->press(QMessageBox::Ok);
        child<QPushButton>(dialog, "saveButton")->click();
        if (!refusal.isEmpty()) {
            QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
            QCOMPARE(prompts->last().text, refusal);
            // After a refusal the form stays open, and the click that opened it returns only when
            // the form closes. Cancelling ends it and also proves the promise in the text: what
            // stands in the database is kept.
            dialog->reject();
        }
    });
    if (refusal.isEmpty())
        prompts->press(QMessageBox::Ok);
    click(page, form == QLatin1String("stream") ? "editClassStreamButton" : "editStaffButton");

    const ClassStreamRecord stored = recordWithId(db.classStreams(), east4);
    // The outcome is the same for all five rows: Ann has the class, whichever form was saved and
    // whether or not it was refused. Just the capacity and the phone depend on what the user
    // changed.
    QCOMPARE(stored.classTeacherId, ann);
    QCOMPARE(stored.classTeacherName, QStringLiteral("Ann Achieng"));
    // The room the user left stays as stored.
    QCOMPARE(stored.room, QString());
    // 50 is expected in the one row where the user typed it; elsewhere the stored 45 must return.
    // This catches a save that drops the user's own change while it keeps the other person's.
    QCOMPARE(stored.capacity, userChanges == QLatin1String("capacity") ? 50 : 45);
    const StaffRecord member = storedMember(QStringLiteral("STF-001"));
    QCOMPARE(member.assignedClass, classOfAnn);
    QCOMPARE(
        member.phone, userChanges == QLatin1String("phone") ? QStringLiteral("0712 000 111") : QString());
}

void TestStaffPage::formsSavedUntouchedWriteWhatIsStored_data()
{
    // A stored value the form's widget cannot show as it is (a choice its
    // list lacks, a number past its box, a teacher its list does not hold)
    // must come back from a save with nothing typed as it was stored.
    QTest::addColumn<QString>("form"); // "stream", "member" or "subject"
    // Names the database column that gets the odd value; the test derives the table from the form.
    // The value is a QVariant because some columns hold numbers and others text.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("stream: teacher the staff list lacks") << "stream"
                                                          << "class_teacher_id" << QVariant(999);
    // Two members are called John Kamau and the stream holds id 1. A form that looked the teacher
    // up by name could pick the other one and write id 2 on a save in which nothing was typed.
    QTest::newRow("stream: teacher id over a namesake listed later") << "stream"
                                                                     << "class_teacher_id" << QVariant(1);
    // The number lies past the limit of the form's spin box. A spin box clamps what it is given,
    // so a form that wrote its widget back without asking whether it was touched would lower the
    // stored number.
    QTest::newRow("stream: capacity past the box") << "stream"
                                                   << "capacity" << QVariant(200);
    QTest::newRow("member: class no stream names")
        << "member"
        << "assigned_class" << QVariant(QStringLiteral("Grade 9 (North)"));
    QTest::newRow("member: subject no longer offered")
        << "member"
        << "teaching_subjects" << QVariant(QStringLiteral("Mathematics, Latin"));
    // A department that names a subject: no subjects stored means the whole
    // department, not the subject the department's name holds.
    QTest::newRow("member: no subjects, department naming one")
        << "member"
        << "teaching_subjects" << QVariant(QString(""));
    QTest::newRow("subject: category the list lacks") << "subject"
                                                      << "category" << QVariant(QStringLiteral("Elective"));
    QTest::newRow("subject: status the list lacks") << "subject"
                                                    << "status" << QVariant(QStringLiteral("Suspended"));
    QTest::newRow("subject: weekly lessons past the box") << "subject"
                                                          << "weekly_lessons" << QVariant(15);
}

void TestStaffPage::formsSavedUntouchedWriteWhatIsStored()
{
    QFETCH(QString, form);
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    DatabaseManager &db = DatabaseManager::instance();
    // Two members of one name: the stream names the first by id.
    QCOMPARE(insertTeacher(QStringLiteral("STF-001"), QStringLiteral("John Kamau")), 1);
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("John Kamau"));
    ClassStreamRecord stream = streamRecord(QStringLiteral("Grade 4"), QStringLiteral("East"));
    stream.classTeacherId = 1;
    stream.classTeacherName = QStringLiteral("John Kamau");
    QVERIFY(db.saveClassStream(stream));
    SubjectRecord subject;
    subject.code = QStringLiteral("AGR");
    subject.name = QStringLiteral("Agriculture");
    QVERIFY(db.saveSchoolSubject(subject));
    subject.code = QStringLiteral("MAT");
    subject.name = QStringLiteral("Mathematics");
    QVERIFY(db.saveSchoolSubject(subject));
    const QString table = form == QLatin1String("stream")
        ? QStringLiteral("classes_and_streams")
        : (form == QLatin1String("member") ? QStringLiteral("staff") : QStringLiteral("school_subjects"));
    // Written by plain SQL, since a save through the store might refuse or tidy the odd value.
    // There is no WHERE clause: each row of the table gets it, and whichever row is selected below
    // is a fitting case.
    execSql(QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, column), {stored});
    // "Mathematics Department" contains the name of a subject stored above. With no subjects
    // stored for the member, a form that searched the department for subject names would tick
    // Mathematics and save it.
    execSql(QStringLiteral("UPDATE staff SET role_department = 'Mathematics Department'"));

    StaffPage page;
    if (form == QLatin1String("stream"))
        selectRow(child<QTableWidget>(page, "classStreamTable"), 0);
    else if (form == QLatin1String("subject"))
        selectRow(child<QTableWidget>(page, "subjectTable"), 0);
    else
        selectRow(child<QTableView>(page, "staffTable"), 0);
    // Set inside the script and checked after the click. If the dialog did not open, the stored
    // value would be unchanged for a trivial reason and the later checks would pass without
    // testing a save.
    bool opened = false;
    prompts->act([&](const PromptRequest &request) {
        opened = true;
        // One Ok is queued for the one box that follows, whether it reports success or failure.
        // The title is examined at the end, so a refusal still fails the test and carries its
        // text.
        prompts->press(QMessageBox::Ok);
        child<QPushButton>(request.dialog, "saveButton")->click();
        // A form still visible after the click was refused. Closing it lets the outer click
        // return, so the test ends with a failed comparison instead of waiting on an open dialog.
        if (request.dialog->isVisible())
            request.dialog->reject();
    });
    click(page,
        form == QLatin1String("stream")
            ? "editClassStreamButton"
            : (form == QLatin1String("subject") ? "editSubjectButton" : "editStaffButton"));
    QVERIFY(opened);
    // Counts the rows that no longer hold the value and expects none. SQLite's IS NOT treats NULL
    // as a value that can differ, whereas "<>" would yield NULL for such a row and leave it out of
    // the count.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NOT ?").arg(table, column), {stored})
            .toInt(),
        0);
    QVERIFY2(!prompts->last().title.contains(QLatin1String("Failed")), qPrintable(prompts->last().text));
}

void TestStaffPage::deleteStreamCountsLearnersAtTheMomentOfRemoval()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 4"), QStringLiteral("East"))));
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 9"), QStringLiteral("<i>Annex</i>"))));
    StaffPage page;
    auto *table = child<QTableWidget>(page, "classStreamTable");
    // Confirms that the page believes the class is empty. The learner inserted next is not on the
    // screen, so a deletion that trusted the table would go through.
    QCOMPARE(text(table, 0, 6), QStringLiteral("0 / 45 seats (0%)"));

    // A learner joins after the table was filled, suspended: the roll of
    // every status keeps the stream.
    QVERIFY(insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 4"),
                QStringLiteral("Day"), QStringLiteral("Suspended"))
        > 0);
    selectRow(table, 0);
    prompts->press(QMessageBox::Ok);
    click(page, "deleteClassStreamButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Delete Stream"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Class Grade 4 East cannot be deleted: 1 learner (Amina Wanjiru (ADM-1)) stands on it. "
            "Nothing was deleted."));
    // Both streams must still be there: the refusal comes from a count made at the moment of the
    // click, and it names the learner so that the user knows whom to move.
    QCOMPARE(db.classStreams().size(), 2);

    // An empty stream: asked, No keeps it, Yes removes it.
    selectRow(table, 1);
    // The question is answered first with No, then with Yes on the same selected row. The row is
    // not chosen again in between, so a refusal by the user must leave the selection as it was.
    prompts->press(QMessageBox::No);
    click(page, "deleteClassStreamButton");
    QCOMPARE(prompts->last().defaultButton, QMessageBox::No);
    // The stored name is shown as it is, never as markup.
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "<p style='white-space:pre-wrap'>Are you sure you want to permanently delete class stream "
            "'Grade 9 &lt;i&gt;Annex&lt;/i&gt;'?</p>"));
    QCOMPARE(db.classStreams().size(), 2);
    // Two answers for one click: Yes for the question, Ok for the box that reports the deletion.
    // They are used in this order.
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(page, "deleteClassStreamButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Stream Deleted"));
    QCOMPARE(db.classStreams().size(), 1);
    QCOMPARE(rows(table), 1);
}

void TestStaffPage::batchNamesAndBands_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("names");
    // Six names are asked for but this scheme has four, so four come back: the list is cut, not
    // repeated or numbered. The count is an upper limit, as "two values" shows from the other side
    // by taking the first two.
    QTest::newRow("colours run out at four")
        << "COLORS" << 6 << QStringList({"Red", "Blue", "Green", "Yellow"});
    QTest::newRow("letters A to F") << "LETTERS" << 6 << QStringList({"A", "B", "C", "D", "E", "F"});
    QTest::newRow("compass ends in Central")
        << "COMPASS" << 6 << QStringList({"East", "West", "North", "South", "Central"});
    QTest::newRow("two values") << "VALUES" << 2 << QStringList({"Integrity", "Excellence"});
    // A scheme that is not known does not fail or give an empty list; it falls back to another set
    // of names, whose first is "Gold".
    QTest::newRow("unknown is gems") << "OTHER" << 1 << QStringList({"Gold"});
}

void TestStaffPage::batchNamesAndBands()
{
    QFETCH(QString, scheme);
    QFETCH(int, count);
    QFETCH(QStringList, names);
    // Called without a dialog, which works because these helpers belong to the class and not to an
    // open form. The band checks below do not use the data columns and run again with each row.
    QCOMPARE(BatchStreamDialog::streamNames(scheme, count), names);

    // The bands follow the wings of the curriculum's own levels.
    const QStringList cbc = {"PP1", "PP2", "Grade 1", "Grade 2", "Grade 3", "Grade 4", "Grade 5",
        "Grade 6 (KPSEA)", "Grade 7 (JSS)", "Grade 10 (Senior)"};
    // Pre-primary levels count as primary, and a note in brackets after the number does not
    // disturb the match: "Grade 6 (KPSEA)" is still in the band and "Grade 7 (JSS)" is not.
    QCOMPARE(BatchStreamDialog::gradesInBand(cbc, QStringLiteral("PRIMARY"), QStringLiteral("kenyan_cbc")),
        QStringList(
            {"PP1", "PP2", "Grade 1", "Grade 2", "Grade 3", "Grade 4", "Grade 5", "Grade 6 (KPSEA)"}));
    QCOMPARE(BatchStreamDialog::gradesInBand(cbc, QStringLiteral("JUNIOR"), QStringLiteral("kenyan_cbc")),
        QStringList({"Grade 7 (JSS)"}));
    QCOMPARE(BatchStreamDialog::gradesInBand(cbc, QStringLiteral("SENIOR"), QStringLiteral("kenyan_cbc")),
        QStringList({"Grade 10 (Senior)"}));
    // The same number can fall into different bands. Grade 10 is senior under kenyan_cbc above,
    // while "MYP Grade 10" is junior here, so the curriculum key decides and not the number alone.
    QCOMPARE(BatchStreamDialog::gradesInBand({"MYP Grade 6", "MYP Grade 10", "DP1 (Grade 11)"},
                 QStringLiteral("JUNIOR"), "ib_international"),
        QStringList({"MYP Grade 6", "MYP Grade 10"}));
    const QStringList standards = {"Standard 6", "Standard 7", "Standard 8 (KCPE)", "Form 1", "Form 2"};
    QCOMPARE(BatchStreamDialog::gradesInBand(standards, QStringLiteral("PRIMARY"), "kenyan_844"),
        QStringList({"Standard 6", "Standard 7", "Standard 8 (KCPE)"}));
    QCOMPARE(BatchStreamDialog::gradesInBand(standards, QStringLiteral("SENIOR"), "kenyan_844"),
        QStringList({"Form 1", "Form 2"}));
    // A band that keeps nothing keeps everything: 8-4-4 has no junior wing.
    QCOMPARE(BatchStreamDialog::gradesInBand(standards, QStringLiteral("JUNIOR"), "kenyan_844"), standards);
    // No curriculum is given, and neither name fits a band. The rule that an empty result returns
    // the whole list holds here as well, so a generator run never ends up without grades for a
    // strange list.
    QCOMPARE(BatchStreamDialog::gradesInBand({"A", "B"}, QStringLiteral("PRIMARY")), QStringList({"A", "B"}));
}

void TestStaffPage::batchGeneratorCreatesOnceAndReports()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffPage page;
    const QStringList grades = CurriculumCatalog::instance().gradeLevels(QStringLiteral("kenyan_cbc"));
    // Queues the answers for one run and opens nothing itself; the trigger that follows does.
    // Queued answers are used up by a run, so this is called again before each one.
    const auto generate = [this] {
        prompts->act([](const PromptRequest &request) {
            QDialog *dialog = request.dialog;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Quick Batch Class & Stream Generator"));
            auto *scheme = child<QComboBox>(dialog, "schemeCombo");
            scheme->setCurrentIndex(scheme->findData(QStringLiteral("COLORS")));
            // Asks for six streams with a scheme of four names. The report and the counts below
            // use four per grade, so with 10 grades, say, 40 streams would be expected and not 60.
            child<QSpinBox>(dialog, "streamsSpin")->setValue(6);
            child<QSpinBox>(dialog, "capacitySpin")->setValue(30);
            child<QPushButton>(dialog, "saveButton")->click();
        });
        prompts->press(QMessageBox::Ok);
    };
    generate();
    trigger(page, "batchGenerateButton");
    const QString report = QStringLiteral("Generated streams across %1 grade levels (1 curricula).\n"
                                          "Streams per grade: Red, Blue, Green, Yellow\n"
                                          "Seating capacity: 30 desks per stream.")
                               .arg(grades.size());
    QCOMPARE(prompts->last().title, QStringLiteral("Batch Generation Complete"));
    QCOMPARE(prompts->last().text, report);
    // Compared as a product of the catalogue's own grade count, so the expectation follows the
    // catalogue. The same count must hold after the second run, which shows that existing streams
    // are recognised and not added twice.
    QCOMPARE(db.classStreams().size(), grades.size() * 4);
    QCOMPARE(rows(child<QTableWidget>(page, "classStreamTable")), grades.size() * 4);
    // Again: nothing new, the same report.
    generate();
    trigger(page, "batchGenerateButton");
    QCOMPARE(prompts->last().text, report);
    QCOMPARE(db.classStreams().size(), grades.size() * 4);

    // A refused insert fails the run with the store's reason.
    QVERIFY(execSql(QStringLiteral("DELETE FROM classes_and_streams")));
    // Streams that exist are skipped, so the table is emptied first; otherwise the run would
    // insert nothing and never meet the trigger. RAISE(ABORT) makes SQLite refuse the insert with
    // the given text, which the message box must pass on.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_streams BEFORE INSERT ON classes_and_streams "
                                   "BEGIN SELECT RAISE(ABORT, 'streams closed'); END")));
    generate();
    trigger(page, "batchGenerateButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Generation Failed"));
    QVERIFY(prompts->last().text.contains(QLatin1String("streams closed")));
    // Nothing may remain from a failed run, and the page must show that. A reload skipped on
    // failure would leave the rows of the earlier runs on the screen.
    QCOMPARE(rows(child<QTableWidget>(page, "classStreamTable")), 0);
}

void TestStaffPage::subjectRegisterAndActions()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Clears the table so that the row positions and totals below depend on the two subjects added
    // here alone.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_subjects")));
    SubjectRecord math;
    math.code = QStringLiteral("MAT");
    math.name = QStringLiteral("Mathematics");
    math.department = QStringLiteral("Mathematics & Computing");
    QVERIFY(db.saveSchoolSubject(math));
    // Inserted by SQL because this row holds what a form would not produce: the category in lower
    // case, no grades and an inactive status. Each of these has its own display rule, checked
    // below on row 1.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO school_subjects (code, name, department, category, "
                               "applicable_grades, weekly_lessons, status, sort_order, created_at) VALUES "
                               "('ART', 'Art', 'Creative', 'compulsory', '', 3, 'Inactive', 1, 'now')")));
    StaffPage page;
    auto *table = child<QTableWidget>(page, "subjectTable");
    QCOMPARE(rows(table), 2);
    // The word shown depends on an exact match with "Compulsory". Whatever else is stored reads as
    // optional, both in this column and in the totals of the summary: one and one.
    QCOMPARE(text(table, 0, 4), QStringLiteral("\u2605 Compulsory (Core)"));
    QCOMPARE(colour(table, 0, 4), QStringLiteral("#047857"));
    // Lower-case "compulsory" is not the core word.
    QCOMPARE(text(table, 1, 4), QStringLiteral("\u25C6 Optional (Elective)"));
    QCOMPARE(colour(table, 1, 4), QStringLiteral("#6d28d9"));
    QCOMPARE(text(table, 1, 5), QStringLiteral("All Grades"));
    QCOMPARE(text(table, 1, 6), QStringLiteral("3 periods / wk"));
    QCOMPARE(colour(table, 1, 7), QStringLiteral("#94a3b8"));
    QCOMPARE(child<QLabel>(page, "subjectSummaryLabel")->text(),
        QStringLiteral(
            "Total Subjects: <b>2</b> | Compulsory (Core): <b>1</b> | Optional (Electives): <b>1</b>"));

    // The category filter and the toggle.
    child<QComboBox>(page, "subjectCategoryCombo")->setCurrentText(QStringLiteral("Compulsory"));
    // The filter uses the same exact word as the column, so the lower-case row is left out and the
    // one remaining row is Mathematics. That makes row 0 certain for the toggle.
    QCOMPARE(rows(table), 1);
    selectRow(table, 0);
    click(page, "toggleSubjectCategoryButton");
    // The toggle made the subject optional, so it leaves the filtered table at once. The empty
    // table is the proof of the reload; the stored category is checked separately.
    QCOMPARE(rows(table), 0);
    QCOMPARE(db.schoolSubjects(QStringLiteral("MAT")).first().category, QStringLiteral("Optional"));
    child<QComboBox>(page, "subjectCategoryCombo")->setCurrentIndex(0);

    // Delete asks with No as default.
    selectRow(table, 0);
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(page, "deleteSubjectButton");
    // The last request is the box that reports the deletion, so the question stands one before it.
    // Reading requests backwards from the end keeps the check independent of how many prompts came
    // earlier in the test.
    QCOMPARE(prompts->requests().at(prompts->count() - 2).text,
        QStringLiteral("Are you sure you want to delete subject 'Mathematics (MAT)'?"));
    QCOMPARE(prompts->last().title, QStringLiteral("Subject Deleted"));
    QCOMPARE(rows(table), 1);
}

void TestStaffPage::subjectDialogSavesUpperCaseCodeAndKeepsRefusedEntries()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord math;
    math.code = QStringLiteral("MAT");
    math.name = QStringLiteral("Mathematics");
    QVERIFY(db.saveSchoolSubject(math));
    StaffPage page;
    // Taken before the form opens, because the table may already hold subjects besides
    // Mathematics. The check at the end therefore asks for one more and not for a fixed number.
    const int before = int(db.schoolSubjects().size());
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Institutional Subject"));
        QCOMPARE(child<QLabel>(dialog, "formSectionTitle")->text(), QStringLiteral("Curriculum Details"));
        QCOMPARE(child<QComboBox>(dialog, "categoryCombo")->currentText(),
            QStringLiteral("Compulsory (Core Requirement)"));
        QCOMPARE(child<QComboBox>(dialog, "gradesCombo")->currentText(), QStringLiteral("All Grades"));
        QCOMPARE(child<QSpinBox>(dialog, "lessonsSpin")->value(), 5);
        QCOMPARE(child<QComboBox>(dialog, "curriculumCombo")->currentData().toString(),
            QStringLiteral("kenyan_cbc"));
        auto *save = child<QPushButton>(dialog, "saveButton");
        // Only the name is typed and the code stays empty, which is the missing information. The
        // name is compared after the refusal to show that the form was not cleared.
        child<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("Robotics"));
        prompts->press(QMessageBox::Ok);
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Missing Information"));
        QCOMPARE(child<QLineEdit>(dialog, "nameEdit")->text(), QStringLiteral("Robotics"));
        // "mat" is Mathematics' code once in upper case.
        child<QLineEdit>(dialog, "codeEdit")->setText(QStringLiteral(" mat "));
        prompts->press(QMessageBox::Ok);
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        // Trimmed and put in upper case, this becomes "ROB". The refused " mat " went the same
        // way: it collides with "MAT" only because the code is normalised before the store
        // compares it.
        child<QLineEdit>(dialog, "codeEdit")->setText(QStringLiteral(" rob "));
        auto *category = child<QComboBox>(dialog, "categoryCombo");
        // Index 1 is the optional category; index 0, the default checked above, is the compulsory
        // one. The confirmation must name the stored word "Optional", not the longer text of the
        // list.
        category->setCurrentIndex(1);
        save->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addSubjectButton");
    QCOMPARE(
        prompts->last().text, QStringLiteral("Subject 'Robotics (ROB)' [Optional] configured successfully."));
    QCOMPARE(db.schoolSubjects().size(), before + 1);
    QCOMPARE(db.schoolSubjects(QStringLiteral("Robotics")).first().code, QStringLiteral("ROB"));
}

// The category changed elsewhere while the form was open stands; the box
// that says the subject was saved names it, not the one the form held.
void TestStaffPage::subjectSavedNamesTheCategoryStored()
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord math;
    math.code = QStringLiteral("MAT");
    math.name = QStringLiteral("Mathematics");
    QVERIFY(db.saveSchoolSubject(math));
    StaffPage page;
    selectRow(child<QTableWidget>(page, "subjectTable"), 0);
    prompts->act([](const PromptRequest &request) {
        // Executed while the form is open and still holds the old category. Since the user edits
        // just the name, the category counts as untouched and the newer stored value has to win,
        // both in the table and in the message.
        execSql(QStringLiteral("UPDATE school_subjects SET category = 'Optional'"));
        child<QLineEdit>(request.dialog, "nameEdit")->setText(QStringLiteral("Mathematics & Numeracy"));
        child<QPushButton>(request.dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editSubjectButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Subject Saved"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Subject 'Mathematics & Numeracy (MAT)' [Optional] configured successfully."));
    QCOMPARE(db.schoolSubjects().first().category, QStringLiteral("Optional"));
}

void TestStaffPage::loadActiveCurriculaSubjects()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_subjects")));
    StaffPage page;
    // The first pass declines, to show that the question alone adds nothing. Yes is the default
    // button here, unlike in the delete questions, where it is No.
    prompts->press(QMessageBox::No);
    trigger(page, "loadCurriculaSubjectsButton");
    QCOMPARE(prompts->last().defaultButton, QMessageBox::Yes);
    const QString name
        = CurriculumCatalog::instance().curriculumDefinition(QStringLiteral("kenyan_cbc")).name;
    QCOMPARE(prompts->last().text,
        QStringLiteral("This will add default subjects, and the class streams of grades that have none, for "
                       "all active curricula at your school:\n\u2022 %1\n\nProceed?")
            .arg(name));
    QCOMPARE(db.schoolSubjects().size(), 0);

    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    trigger(page, "loadCurriculaSubjectsButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Subjects Loaded"));
    const int subjects = int(db.schoolSubjects().size());
    QVERIFY(subjects > 0);
    QCOMPARE(rows(child<QTableWidget>(page, "subjectTable")), subjects);
    // The class table has to fill from the same click: the action also creates streams for grades
    // that have none, as its question says.
    QVERIFY(rows(child<QTableWidget>(page, "classStreamTable")) > 0);
    // The second load meets subjects and classes that exist. The title is the same as before, so
    // the text and the unchanged count are what show that nothing was added.
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    trigger(page, "loadCurriculaSubjectsButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Subjects Loaded"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("%1: nothing added (its classes and subjects are there already).").arg(name));
    QCOMPARE(db.schoolSubjects().size(), subjects);

    // A refused subject is reported, not announced as added.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_subjects")));
    // The subjects were deleted again but the class streams were kept, so this run has subjects to
    // insert and each insert is refused. The title must say that the load was partial and the text
    // must carry the store's reason.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_subjects BEFORE INSERT ON school_subjects "
                                   "BEGIN SELECT RAISE(ABORT, 'catalogue closed'); END")));
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    trigger(page, "loadCurriculaSubjectsButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Subjects Partly Loaded"));
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("catalogue closed")), qPrintable(prompts->last().text));
}

void TestStaffPage::staffRegisterCellsFilterAndSummary()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord ann;
    ann.staffNo = QStringLiteral("STF-001");
    ann.fullName = QStringLiteral("Ann Achieng");
    ann.roleDepartment = QStringLiteral("Languages & Linguistics");
    ann.teachingSubjects = QStringLiteral("<i>English</i>");
    ann.assignedClass = QStringLiteral("Grade 4 (East)");
    // The scores and salaries are chosen so that the totals show rounding and grouping: (80 + 91)
    // / 2 gives 85.5 percent, and 50,000 + 1,234.50 gives KES 51,234.50. The half shilling also
    // tests the two decimals of the salary column.
    ann.tpadScore = 80;
    ann.basicSalary = 50000;
    ann.networkUsername = QStringLiteral("ann");
    QVERIFY(db.saveStaffMember(ann));
    StaffRecord ben;
    ben.staffNo = QStringLiteral("STF-002");
    ben.fullName = QStringLiteral("Ben Otieno");
    ben.roleDepartment = QStringLiteral("Mathematics & Computing");
    ben.tpadScore = 91;
    ben.basicSalary = 1234.5;
    ben.networkUsername = QStringLiteral("ben");
    QVERIFY(db.saveStaffMember(ben));

    StaffPage page;
    auto *table = child<QTableView>(page, "staffTable");
    QCOMPARE(rows(table), 2);
    QCOMPARE(text(table, 0, 3), QStringLiteral("Grade 4 (East)"));
    QCOMPARE(colour(table, 0, 3), QStringLiteral("#2563eb"));
    QCOMPARE(text(table, 1, 3), QStringLiteral("Subject Specialist"));
    // Bold marks a real class; the placeholder for a member without one is set in the normal
    // weight. Both states are read, because testing one alone would pass if the whole column were
    // bold.
    QVERIFY(!cellData(table, 1, 3, Qt::FontRole).value<QFont>().bold());
    QVERIFY(cellData(table, 0, 3, Qt::FontRole).value<QFont>().bold());
    // No subjects: a dash, never the department ("Bursar", "Matron") as if taught.
    QCOMPARE(text(table, 1, 5), QStringLiteral("\u2014"));
    // Stored text stays text in the tool tip too.
    QVERIFY(cellData(table, 0, 5, Qt::ToolTipRole)
                .toString()
                .contains(QLatin1String("&lt;i&gt;English&lt;/i&gt;")));
    QCOMPARE(text(table, 0, 6), QStringLiteral("@ann"));
    QCOMPARE(text(table, 1, 9), QStringLiteral("91.0%"));
    QCOMPARE(text(table, 1, 10), QStringLiteral("KES 1,234.50"));
    auto *summary = child<QLabel>(page, "staffSummaryLabel");
    QCOMPARE(summary->text(),
        QStringLiteral("Total Staff: <b>2</b> | Class Teachers: <b>1</b> | Avg Appraisal: <b>85.5%</b> | "
                       "Monthly Payroll: <b>KES 51,234.50</b>"));

    // A stream that names Ben its class teacher, his own class field empty
    // (streams given their teachers on the classes hub, or by an import):
    // his row and the count read the class he holds, as the hub does.
    const int benId
        = test::scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'STF-002'")).toInt();
    QVERIFY(benId > 0);
    // Inserted by SQL so that Ben's own record is not filled in. Saving the stream through the
    // store would write the class into his record and hide the case being tested, in which the
    // stream alone names him.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO classes_and_streams (grade_level, stream_name, class_teacher_id, "
                               "class_teacher_name, room, capacity, academic_year, created_at) VALUES "
                               "('Grade 5', 'West', %1, 'Ben Otieno', 'R5', 45, '2026', '2026-01-05')")
                    .arg(benId)));
    page.refreshAll();
    QCOMPARE(text(table, 1, 3), QStringLiteral("Grade 5 West"));
    QVERIFY2(
        summary->text().contains(QLatin1String("Class Teachers: <b>2</b>")), qPrintable(summary->text()));

    auto *departments = child<QComboBox>(page, "staffDepartmentCombo");
    departments->setCurrentText(QStringLiteral("Languages & Linguistics"));
    QCOMPARE(rows(table), 1);
    QCOMPARE(text(table, 0, 1), QStringLiteral("Ann Achieng"));
    // The department filter is still set to Ann's department, so the two filters together leave
    // nobody. The average then has nothing to divide by and must read 0.0%.
    search(page, "staffSearchEdit", QStringLiteral("Otieno"));
    QCOMPARE(rows(table), 0);
    QVERIFY(summary->text().contains(QLatin1String("Avg Appraisal: <b>0.0%</b>")));
}

void TestStaffPage::proposedStaffNumberFollowsTheHighestStored()
{
    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    insertTeacher(QStringLiteral("STF-004"), QStringLiteral("Ben Otieno"));
    StaffPage page;
    // Two rows shown, a filter on: a count would offer STF-003 or STF-002.
    search(page, "staffSearchEdit", QStringLiteral("Ann"));
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Staff / Class Teacher"));
        // The number comes from the highest stored, STF-004, plus one, and the sign-in name takes
        // the same number without the leading zeros. Neither the gap at 002 and 003 nor the
        // filtered table plays a part.
        QCOMPARE(child<QLineEdit>(dialog, "staffNoEdit")->text(), QStringLiteral("STF-005"));
        QCOMPARE(child<QLineEdit>(dialog, "userNameEdit")->text(), QStringLiteral("staff5"));
        // No appraisal a user did not give.
        QCOMPARE(child<NumberEdit>(dialog, "tpadSpin")->text(), QString());
        QCOMPARE(
            child<QComboBox>(dialog, "qualificationCombo")->currentText(), QStringLiteral("B.Ed (Science)"));
        QCOMPARE(child<QComboBox>(dialog, "statusCombo")->currentText(), QStringLiteral("Active"));
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral(" Cate Wambui "));
        // Typed with blanks and capitals to show that the sign-in name is trimmed and lowered to
        // "cwambui", while the full name above keeps its capitals and loses only its blanks.
        child<QLineEdit>(dialog, "userNameEdit")->setText(QStringLiteral(" CWambui "));
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addStaffButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Staff Saved"));
    const StaffRecord cate = storedMember(QStringLiteral("STF-005"));
    QCOMPARE(cate.fullName, QStringLiteral("Cate Wambui"));
    QCOMPARE(cate.networkUsername, QStringLiteral("cwambui"));
    QCOMPARE(cate.status, QStringLiteral("Active"));
    QCOMPARE(cate.qualification, QStringLiteral("B.Ed (Science)"));
    QCOMPARE(cate.tpadScore, 0.0);
    // Saving a member also creates a login. It is read from the users table itself, so the role is
    // checked in the place where it counts and not just in the message.
    QCOMPARE(scalarOf(QStringLiteral("SELECT role FROM users WHERE username = 'cwambui'")).toString(),
        QStringLiteral("Teacher"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Staff profile for Cate Wambui saved successfully.\nHomeroom Class: None (Subject "
            "Specialist)\nAssigned Subjects: All Departmental\n\nSign-in account created: cwambui, "
            "role Teacher. The first sign-in is with the school's first sign-in password (Settings "
            "\u203a Staff First Sign-in Password); a password of their own must then be chosen."));
    // The password itself is not shown.
    QVERIFY(!prompts->last().text.contains(DatabaseManager::instance().defaultTeacherPassword()));

    // The number proposed, taken by another desk while the form was open:
    // the member gets the next, with the sign-in name that follows it, and
    // is told which.
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(child<QLineEdit>(dialog, "staffNoEdit")->text(), QStringLiteral("STF-006"));
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Dan Mutua"));
        // The row is written after the form has proposed STF-006 and before the user saves. The
        // form still shows the old number, so the save has to notice that it is taken: Dan gets
        // STF-007 and "staff7".
        QVERIFY(test::otherDeskWrites(QStringLiteral(
            "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
            "qualification) VALUES ('STF-006', 'Other Desk', '', 'Teacher', '', '', '')")));
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addStaffButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Staff Saved"));
    QCOMPARE(storedMember(QStringLiteral("STF-007")).fullName, QStringLiteral("Dan Mutua"));
    QCOMPARE(storedMember(QStringLiteral("STF-007")).networkUsername, QStringLiteral("staff7"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral(
                 "Staff number STF-007 was given: STF-006, proposed when this form opened, was "
                 "given to another member meanwhile.")),
        qPrintable(prompts->last().text));
}

// The login's role was guessed from the free-text department without a
// word: "Bursar" made a Bursar login, shown beside "Assigned Subjects: All
// Departmental". The form says the role before the save, the confirmation
// names it, and an account the login name already holds keeps its own.
void TestStaffPage::subjectsListOpensOnAClickOfTheBox_data()
{
    // Two screen sizes times two sides give four runs. The smaller screen matters because the form
    // is fitted to it and the subjects box may then lie in a scrolled area.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("listAbove");
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        for (const bool above : {false, true}) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1, list %2").arg(size.width()).arg(above ? "above" : "below")))
                << size << above;
        }
    }
}

// A click on the subjects box of Add Staff focused it and opened nothing:
// the list opened on the press, and the release that followed, outside the
// list above or below the box, closed it again. A real press and release go
// through the dialog's window, as the pointer's do.
void TestStaffPage::subjectsListOpensOnAClickOfTheBox()
{
    QFETCH(QSize, screen);
    QFETCH(bool, listAbove);
    StaffPage page;
    // The findings start out as failures and are filled in while the dialog is open. If the script
    // stops early, the checks after the click still fail, and the dialog has been closed by then.
    bool opened = false;
    bool staysOpen = false;
    bool onTheSide = false;
    QStringList checked;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The size the form takes on that screen.
        const AppTheme::FittedSize fitted
            = AppTheme::fittedSize(QRect(QPoint(), screen), dialog->width(), dialog->height(), 300, 300);
        // The test machine's screen can be of any size, so the form is resized to what it would be
        // given on the screen of this row instead of relying on a real one.
        dialog->resize(fitted.size);
        dialog->show();
        // The mouse events below are sent to the native window, which exists and takes events only
        // once it has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *box = child<MultiSelectComboBox>(dialog, "subjectsCombo");
        QVERIFY(box->count() > 0);
        if (auto *scroll = dialog->findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(box);
        QCoreApplication::processEvents();
        // The dialog moves so the box lies at the foot of the screen (its
        // list opens above) or at its head (below).
        const QRect area = box->screen()->availableGeometry();
        // Places the box four pixels from the foot or the head of the screen, so the list has room
        // on one side only. With a usable area ending at 767 and a box 30 high, the top goes to
        // 733 and the list has to open upwards.
        const int boxTop = listAbove ? area.bottom() - box->height() - 4 : area.top() + 4;
        // The whole dialog is moved by the distance between where the box is and where it should
        // be; the box itself keeps its place in the form. The events are then processed so that
        // the new position holds before it is measured again.
        dialog->move(dialog->pos() + QPoint(0, boxTop - box->mapToGlobal(QPoint()).y()));
        QCoreApplication::processEvents();
        // The click point is in the dialog's coordinates because the events go to the dialog's
        // window. Sending them straight to the box would bypass the path on which the release
        // reaches something other than the box.
        const QPoint at = box->lineEdit()->mapTo(dialog, box->lineEdit()->rect().center());
        QTest::mousePress(dialog->windowHandle(), Qt::LeftButton, {}, at);
        // The release follows 80 milliseconds after the press, as with a human hand, so a list
        // that opened on the press is already up when the release arrives.
        QTest::mouseRelease(dialog->windowHandle(), Qt::LeftButton, {}, at, 80);
        QTest::qWait(50);
        QWidget *list = box->view()->window();
        opened = box->view()->isVisible();
        // Leaves early if there is no list to examine. The dialog has to be rejected first, since
        // the click that opened it is still waiting for it to close.
        if (!opened) {
            dialog->reject();
            return;
        }
        const QRect boxRect(box->mapToGlobal(QPoint()), box->size());
        // The two pixels of slack allow for frames that touch or overlap by a hair. QRect::bottom
        // is the last row inside the rectangle, one less than top plus height.
        onTheSide = listAbove ? list->geometry().bottom() <= boxRect.top() + 2
                              : list->geometry().top() >= boxRect.bottom() - 2;
        // Waits past the double-click time for two reasons: a list that closes late is caught, and
        // the next click is not taken as the second half of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        staysOpen = box->view()->isVisible();
        // A click on an entry ticks it and leaves the list open.
        QAbstractItemView *view = box->view();
        const QRect first = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
        checked = box->checkedTexts();
        box->hidePopup();
        box->clearSelection();
        dialog->reject();
    });
    click(page, "addStaffButton");
    QVERIFY(opened);
    QVERIFY(onTheSide);
    QVERIFY(staysOpen);
    QCOMPARE(checked.size(), 1);
}

void TestStaffPage::staffFormNeverSaidTheLoginsRole_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("role");
    // existing tells whether the login is there before the member is saved. It decides whether the
    // form says "already exists" and whether the confirmation says "(unchanged)"; both are checked
    // for presence and for absence.
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("subjects");
    QTest::newRow("a teaching department") << "Languages & Linguistics"
                                           << "cwambui"
                                           << "Teacher" << false << "All Departmental";
    QTest::newRow("bursar") << "Bursar"
                            << "cwambui"
                            << "Bursar" << false << "None";
    // A department can name a post of authority, but a new login made from it gets the plain role
    // "Teacher". The subjects text still reads as for a teaching department, unlike the bursar's.
    QTest::newRow("never a head role") << "Deputy Principal"
                                       << "cwambui"
                                       << "Teacher" << false << "All Departmental";
    QTest::newRow("an existing account keeps its role") << "Bursar"
                                                        << "librarian1"
                                                        << "Librarian" << true << "None";
}

void TestStaffPage::staffFormNeverSaidTheLoginsRole()
{
    QFETCH(QString, department);
    QFETCH(QString, userName);
    QFETCH(QString, role);
    QFETCH(bool, existing);
    QFETCH(QString, subjects);
    // The account is inserted in each row of the data, though only the last one types its name. In
    // the other rows it shows that a stranger's account does not affect the login being made.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "created_at) VALUES ('librarian1', 'Lydia Omondi', 'Librarian', 'pbkdf2_v1', "
                               "'x', '2026-01-05T08:00:00')")));
    StaffPage page;
    QString shownBeforeSave;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Cate Wambui"));
        child<QLineEdit>(dialog, "userNameEdit")->setText(userName);
        child<QComboBox>(dialog, "departmentCombo")->setCurrentText(department);
        // Read before the save button is clicked, because the rule is that the user sees the role
        // in advance. The label has to follow both the department and the username, so both are
        // set first.
        shownBeforeSave = child<QLabel>(dialog, "signInRoleLabel")->text();
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addStaffButton");
    QVERIFY2(shownBeforeSave.startsWith(role + QStringLiteral(" \u2014 ")), qPrintable(shownBeforeSave));
    // Compares two truth values, so the check works both ways: a new login must not be announced
    // as existing, and an existing one must be.
    QCOMPARE(shownBeforeSave.contains(QLatin1String("already exists")), existing);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT role FROM users WHERE username = ?"), {userName}).toString(), role);
    QCOMPARE(prompts->last().title, QStringLiteral("Staff Saved"));
    const QString text = prompts->last().text;
    QVERIFY2(text.contains(QStringLiteral("Assigned Subjects: %1\n").arg(subjects)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1, role %2").arg(userName, role)), qPrintable(text));
    QCOMPARE(text.contains(QLatin1String("(unchanged)")), existing);
}

// Two members saved with "jkamau" shared one account; the second had no
// sign-in of their own and the box said "(unchanged)".
void TestStaffPage::staffFormRefusesAUsernameAnotherMemberHolds()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord jane;
    jane.staffNo = QStringLiteral("STF-010");
    jane.fullName = QStringLiteral("Jane Kamau");
    jane.networkUsername = QStringLiteral("jkamau");
    QVERIFY(db.saveStaffMember(jane));
    StaffPage page;
    QString shown;
    QString refusal;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Peter Kamau"));
        // Differs from the stored name in case and by a blank at the end. The form has to compare
        // the normalised name, so both the label and the refusal speak of "jkamau".
        child<QLineEdit>(dialog, "userNameEdit")->setText(QStringLiteral("JKamau "));
        shown = child<QLabel>(dialog, "signInRoleLabel")->text();
        prompts->press(QMessageBox::Ok);
        child<QPushButton>(dialog, "saveButton")->click();
        refusal = prompts->last().text;
        // The form stays open with what was typed.
        QVERIFY(dialog->isVisible() || dialog->result() != QDialog::Accepted);
        // The save was refused, so the script closes the form itself. No answer is queued outside
        // for this reason: nothing is saved and no confirmation may follow.
        dialog->reject();
    });
    click(page, "addStaffButton");
    QCOMPARE(shown, QStringLiteral("The username \u201cjkamau\u201d is held by Jane Kamau; choose another."));
    QCOMPARE(refusal,
        QStringLiteral(
            "The portal username \u201cjkamau\u201d is already held by Jane Kamau (STF-010). Choose "
            "another username for Peter Kamau."));
    // One member and one account must remain. A save that failed on the username but had already
    // stored Peter would show here as two members.
    QCOMPARE(db.staffMembers().size(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'jkamau'")).toInt(), 1);
}

void TestStaffPage::homeroomSelectorRecognisesTheStoredForm_data()
{
    QTest::addColumn<QString>("assignedClass");
    // The index is a position in the list of streams that the test builds: 0 is Grade 6 East, 1
    // and 2 are the two streams of Grade 7 (JSS). -1 means that no stream fits, so no homeroom is
    // preselected.
    QTest::addColumn<int>("index");
    // This grade carries brackets of its own, so the stored text has two pairs. The stream name is
    // in the last one; cutting at the first bracket would leave "Grade 7" and find nothing.
    QTest::newRow("stored by the stream save") << "Grade 7 (JSS) (East)" << 1;
    QTest::newRow("grade and stream") << "Grade 7 (JSS) West" << 2;
    // The grade alone names its last stream.
    QTest::newRow("grade alone") << "Grade 7 (JSS)" << 2;
    QTest::newRow("no such stream") << "Grade 9 (East)" << -1;
    QTest::newRow("none") << "" << -1;
}

void TestStaffPage::homeroomSelectorRecognisesTheStoredForm()
{
    QFETCH(QString, assignedClass);
    QFETCH(int, index);
    const QList<ClassStreamRecord> streams = {streamRecord(QStringLiteral("Grade 6"), QStringLiteral("East")),
        streamRecord(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("East")),
        streamRecord(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("West"))};
    // Asked without a dialog or a database, since the answer depends only on the text and the list
    // passed in. The position returned refers to that list, so the caller must not reorder it
    // afterwards.
    QCOMPARE(StaffMemberDialog::homeroomIndex(assignedClass, streams), index);
}

void TestStaffPage::savingAClassTeacherKeepsTheAssignedClass()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 5"), QStringLiteral("East"))));
    QVERIFY(db.saveClassStream(streamRecord(QStringLiteral("Grade 6"), QStringLiteral("West"))));
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    // The last stream in the list is Grade 6 West, saved second. The later checks use last() again
    // and depend on this order staying the same.
    ClassStreamRecord led = db.classStreams().last();
    led.classTeacherId = ann;
    // As the stream form gives her: a member's save that leaves the class
    // alone does not write the stream again.
    led.classTeacherName = QStringLiteral("Ann Achieng");
    QVERIFY(db.saveClassStream(led));
    QCOMPARE(storedMember(QStringLiteral("STF-001")).assignedClass, QStringLiteral("Grade 6 (West)"));

    StaffPage page;
    selectRow(child<QTableView>(page, "staffTable"), 0);
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The record holds "Grade 6 (West)" and the list shows "Grade 6 West". The form must see
        // them as one class; if it did not, saving a new phone number would look like a change of
        // class.
        QCOMPARE(child<QComboBox>(dialog, "homeroomCombo")->currentText(), QStringLiteral("Grade 6 West"));
        child<QLineEdit>(dialog, "phoneEdit")->setText(QStringLiteral("0712 000 111"));
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editStaffButton");
    const StaffRecord saved = storedMember(QStringLiteral("STF-001"));
    QCOMPARE(saved.phone, QStringLiteral("0712 000 111"));
    QCOMPARE(saved.assignedClass, QStringLiteral("Grade 6 (West)"));
    // Looks at the stream as well as the member, because a class teacher is written in both places
    // and saving one form must not leave them in disagreement.
    QCOMPARE(db.classStreams().last().classTeacherId, ann);
    QCOMPARE(db.classStreams().last().classTeacherName, QStringLiteral("Ann Achieng"));

    // Choosing another homeroom whose stream refuses the teacher: the member
    // is saved, and the refusal is said, not passed over.
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER refuse_teachers BEFORE UPDATE ON classes_and_streams "
                       "WHEN NEW.class_teacher_id <> 0 BEGIN SELECT RAISE(ABORT, 'stream locked'); END")));
    selectRow(child<QTableView>(page, "staffTable"), 0);
    prompts->act([](const PromptRequest &request) {
        child<QComboBox>(request.dialog, "homeroomCombo")->setCurrentText(QStringLiteral("Grade 5 East"));
        child<QPushButton>(request.dialog, "saveButton")->click();
    });
    // Two boxes follow this save: the member was saved, then the homeroom was not updated. They
    // are separate because the first part has really been stored and must not be reported as lost.
    prompts->press(QMessageBox::Ok).press(QMessageBox::Ok);
    click(page, "editStaffButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 2).title, QStringLiteral("Staff Saved"));
    QCOMPARE(prompts->last().title, QStringLiteral("Homeroom Not Updated"));
    QVERIFY(prompts->last().text.contains(QLatin1String("stream locked")));
    // The class is stored as the form writes it, without brackets. The bracketed form is written
    // by a successful stream save, and that did not take place here.
    QCOMPARE(storedMember(QStringLiteral("STF-001")).assignedClass, QStringLiteral("Grade 5 East"));
    // The class she moved off no longer names her as its class teacher.
    QCOMPARE(db.classStreams().last().classTeacherId, 0);
}

void TestStaffPage::editingKeepsTheMembersStatus()
{
    StaffRow row;
    row.staffNo = QStringLiteral("STF-001");
    row.fullName = QStringLiteral("Ann Achieng");
    // An inactive member is used because a new member starts as Active. A form that began from its
    // default instead of the record would silently bring Ann back into the payroll.
    row.status = QStringLiteral("Inactive");
    insertStaff(row);
    StaffPage page;
    auto *table = child<QTableView>(page, "staffTable");
    selectRow(table, 0);
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Staff & Teaching Allocation"));
        QCOMPARE(child<QComboBox>(dialog, "statusCombo")->currentText(), QStringLiteral("Inactive"));
        // Saved without touching anything, so any change in the stored status would come from the
        // form itself. The second half of the test changes the status on purpose to show that the
        // field is not simply ignored.
        child<QPushButton>(dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editStaffButton");
    QCOMPARE(storedMember(QStringLiteral("STF-001")).status, QStringLiteral("Inactive"));

    // The user may change it.
    selectRow(table, 0);
    prompts->act([](const PromptRequest &request) {
        child<QComboBox>(request.dialog, "statusCombo")->setCurrentText(QStringLiteral("Active"));
        child<QPushButton>(request.dialog, "saveButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "editStaffButton");
    QCOMPARE(storedMember(QStringLiteral("STF-001")).status, QStringLiteral("Active"));
}

void TestStaffPage::staffDialogRefusesMissingFieldsWithoutLosingThem()
{
    DatabaseManager &db = DatabaseManager::instance();
    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    StaffPage page;
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        auto *save = child<QPushButton>(dialog, "saveButton");
        auto *subjects = child<MultiSelectComboBox>(dialog, "subjectsCombo");
        // The subjects are ticked before the department is changed. The department must not clear
        // the ticks, and neither may the refusal that follows; the saved record lists them in the
        // order given here.
        subjects->setCheckedTexts({QStringLiteral("Mathematics"), QStringLiteral("English Language")});
        child<QComboBox>(dialog, "departmentCombo")->setCurrentText(QStringLiteral("Sciences"));
        prompts->press(QMessageBox::Ok);
        // The full name is the field left empty; staff number and username are proposed by the
        // form, as proposedStaffNumberFollowsTheHighestStored shows.
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Missing Required Fields"));
        QCOMPARE(subjects->checkedTexts().size(), 2);
        // A staff number another member holds is refused by the store.
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Dan Kip"));
        // Here the number is typed by the user, not proposed, and it collides with Ann's. It is
        // refused and not replaced by the next free one, because a number someone chose must not
        // change without their say.
        child<QLineEdit>(dialog, "staffNoEdit")->setText(QStringLiteral("STF-001"));
        prompts->press(QMessageBox::Ok);
        save->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        child<QLineEdit>(dialog, "staffNoEdit")->setText(QStringLiteral("STF-009"));
        save->click();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "addStaffButton");
    const StaffRecord dan = storedMember(QStringLiteral("STF-009"));
    QCOMPARE(dan.fullName, QStringLiteral("Dan Kip"));
    QCOMPARE(dan.teachingSubjects, QStringLiteral("Mathematics, English Language"));
    QCOMPARE(dan.roleDepartment, QStringLiteral("Sciences"));
    QCOMPARE(db.staffMembers().size(), 2);
}

// Remove deleted Ann's payslips with her, the paid one too: a member others
// stand on is refused, named, and pointed to Inactive; one nothing stands on
// is asked about and removed.
void TestStaffPage::removeStaffRefusedWhilePayslipsStandAndAsksOtherwise()
{
    DatabaseManager &db = DatabaseManager::instance();
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 40000);
    // The run takes place before Ben is added, so one payslip exists and it is Ann's. That makes
    // her the member who cannot be removed and Ben the one who can.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);
    insertPaidMember(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), 40000);
    StaffPage page;
    auto *table = child<QTableView>(page, "staffTable");
    selectRow(table, 0);
    prompts->press(QMessageBox::Ok);
    click(page, "removeStaffButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Remove Staff"));
    // Only the start of the reason is compared, up to the pay period, since the rest of the
    // payslip's description is not what this test is about.
    QVERIFY2(prompts->last().text.contains(
                 QStringLiteral("Staff member Ann Achieng (STF-001) cannot be deleted: 1 payslip (2026-03 ")),
        qPrintable(prompts->last().text));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("status to Inactive")),
        qPrintable(prompts->last().text));
    QCOMPARE(db.staffMembers().size(), 2);
    QCOMPARE(db.payslips().size(), 1);

    selectRow(table, 1);
    prompts->press(QMessageBox::No);
    click(page, "removeStaffButton");
    QCOMPARE(prompts->last().text,
        QStringLiteral("Are you sure you want to remove staff member 'Ben Otieno' (Staff No: STF-002)?"));
    QCOMPARE(db.staffMembers().size(), 2);
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(page, "removeStaffButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Staff Removed"));
    QCOMPARE(db.staffMembers().size(), 1);
    // Ann's payslip must survive Ben's removal. Together with the audit text below it shows that
    // nothing beside the member was deleted.
    QCOMPARE(db.payslips().size(), 1);
    QCOMPARE(rows(table), 1);
    QCOMPARE(test::lastAuditEntry().second,
        QStringLiteral("Deleted staff member Ben Otieno (STF-002); nothing else went with it"));
}

void TestStaffPage::payrollGenerateTableAndSummary()
{
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    // A salary of zero does not take a member off the payroll: Ben gets a payslip with KES 0.00
    // and counts among the two staff. The third member has a salary but is Inactive and is passed
    // over.
    insertPaidMember(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), 0);
    insertPaidMember(
        QStringLiteral("STF-003"), QStringLiteral("Cate Left"), 30000, QStringLiteral("Inactive"));
    StaffPage page;
    QCOMPARE(page.selectedPayPeriod(), QStringLiteral("2026-05"));
    prompts->press(QMessageBox::Ok);
    click(page, "generatePayrollButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Payroll Generated"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Calculated monthly payroll and statutory deductions for 2 active staff for May 2026."));
    auto *table = child<QTableView>(page, "payrollTable");
    QCOMPARE(rows(table), 2);
    QCOMPARE(text(table, 0, 1), QStringLiteral("Ann Achieng"));
    QCOMPARE(text(table, 0, 5), QStringLiteral("KES 50,000.00"));
    // Columns 6 to 9 are the statutory deductions and column 10 is the net pay: 3,000.00 +
    // 1,375.00 + 750.00 + 5,845.85 make 10,970.85, and 50,000.00 less that leaves 39,029.15. The
    // summary must show the same sums, as Ben adds nothing.
    QCOMPARE(text(table, 0, 6), QStringLiteral("KES 3,000.00"));
    QCOMPARE(text(table, 0, 7), QStringLiteral("KES 1,375.00"));
    QCOMPARE(text(table, 0, 8), QStringLiteral("KES 750.00"));
    QCOMPARE(text(table, 0, 9), QStringLiteral("KES 5,845.85"));
    QCOMPARE(text(table, 0, 10), QStringLiteral("KES 39,029.15"));
    QCOMPARE(colour(table, 0, 10), QStringLiteral("#047857"));
    // The alignment role is a set of flags, so the right-hand flag is tested with a bitwise "and".
    // The vertical part may be anything.
    QVERIFY(cellData(table, 0, 10, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    QCOMPARE(text(table, 0, 11), QStringLiteral("Generated"));
    QCOMPARE(colour(table, 0, 11), QStringLiteral("#d97706"));
    QCOMPARE(text(table, 1, 10), QStringLiteral("KES 0.00"));
    QCOMPARE(child<QLabel>(page, "payrollSummaryLabel")->text(),
        QStringLiteral(
            "Period: <b>May 2026</b> | Staff on Payroll: <b>2</b> | Gross Total: <b>KES 50,000.00</b> | "
            "Total Deductions: <b>KES 10,970.85</b> | Net Payable: <b>KES 39,029.15</b> | Paid: "
            "<b>0 / 2</b>"));

    // Without statutory deductions the same month is recomputed in place.
    child<QCheckBox>(page, "statutoryDeductionsCheck")->setChecked(false);
    prompts->press(QMessageBox::Ok);
    click(page, "generatePayrollButton");
    // The message says what the run did: no deductions were charged.
    QCOMPARE(prompts->last().text,
        QStringLiteral("Calculated monthly payroll for 2 active staff for May 2026, without statutory "
                       "deductions (no NSSF, SHIF, housing levy or PAYE)."));
    QCOMPARE(text(table, 0, 10), QStringLiteral("KES 50,000.00"));
    QCOMPARE(DatabaseManager::instance().payslips(QStringLiteral("2026-05")).size(), 2);

    // Another month has none.
    child<QComboBox>(page, "payMonthCombo")->setCurrentIndex(5);
    QCOMPARE(rows(table), 0);
    // With nobody active the run has nothing to calculate. This is a normal outcome with its own
    // title, distinct from the failure tested in payrollFailureIsNotReportedAsNoStaff.
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET status = 'Inactive'")));
    prompts->press(QMessageBox::Ok);
    click(page, "generatePayrollButton");
    QCOMPARE(prompts->last().title, QStringLiteral("No Active Staff"));
}

void TestStaffPage::payrollFailureIsNotReportedAsNoStaff()
{
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    StaffPage page;
    // Every payslip write is refused: the run rolls back and says why.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_payslips BEFORE INSERT ON staff_payslips "
                                   "BEGIN SELECT RAISE(ABORT, 'payroll locked'); END")));
    prompts->press(QMessageBox::Ok);
    click(page, "generatePayrollButton");
    // Both a failed run and a run without staff produce no payslips, so the count alone cannot
    // tell them apart. The title, the critical kind and the store's own words must say that
    // something went wrong.
    QCOMPARE(prompts->last().title, QStringLiteral("Payroll Failed"));
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("payroll locked")), qPrintable(prompts->last().text));
    QCOMPARE(rows(child<QTableView>(page, "payrollTable")), 0);
}

void TestStaffPage::adjustRecomputesAnUnpaidPayslip()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    // The payslip is made before the page is built, and the clock is pinned to the same month, so
    // the page opens on a period that already has a row to select.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
    StaffPage page;
    auto *table = child<QTableView>(page, "payrollTable");
    selectRow(table, 0);
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(),
            QStringLiteral("Adjust Allowances & Deductions \u2014 Ann Achieng (2026-05)"));
        QCOMPARE(child<QDoubleSpinBox>(dialog, "basicSalarySpin")->value(), 50000.0);
        // A gross of 65,000 is expected: the new basic salary of 60,000 plus the house allowance
        // of 5,000. The other deduction of 1,000 lowers the net pay and must not enter the gross.
        child<QDoubleSpinBox>(dialog, "basicSalarySpin")->setValue(60000);
        child<QDoubleSpinBox>(dialog, "houseAllowanceSpin")->setValue(5000);
        child<QDoubleSpinBox>(dialog, "otherDeductionSpin")->setValue(1000);
        // Accepts the dialog directly, without looking for a button. No Ok is queued, because a
        // successful adjustment shows no message and cleanup would count an unforeseen one.
        dialog->accept();
    });
    click(page, "adjustPayslipButton");
    PayslipRecord slip = db.payslips(QStringLiteral("2026-05")).first();
    QCOMPARE(slip.basicSalary, 60000.0);
    QCOMPARE(slip.grossPay, 65000.0);
    QCOMPARE(slip.otherDeduction, 1000.0);
    QCOMPARE(text(table, 0, 4), QStringLiteral("KES 5,000.00"));
    // The register keeps its salary; a new run starts from it and keeps the allowances.
    QCOMPARE(storedMember(QStringLiteral("STF-001")).basicSalary, 50000.0);
    prompts->press(QMessageBox::Ok);
    click(page, "generatePayrollButton");
    slip = db.payslips(QStringLiteral("2026-05")).first();
    // The run takes the salary from the registry again, so the 60,000 entered for this payslip is
    // gone, while the allowance and the other deduction stay. The gross is then 50,000 + 5,000,
    // the 55,000 compared at the end.
    QCOMPARE(slip.basicSalary, 50000.0);
    QCOMPARE(slip.houseAllowance, 5000.0);
    QCOMPARE(slip.otherDeduction, 1000.0);

    // A double click opens the same dialog; Cancel changes nothing.
    prompts->cancel();
    emit table->doubleClicked(table->model()->index(0, 1));
    QCOMPARE(prompts->last().kind, PromptKind::Dialog);
    QCOMPARE(db.payslips(QStringLiteral("2026-05")).first().grossPay, 55000.0);
}

void TestStaffPage::adjustKeepsWhatChangedWhileOpen_data()
{
    // While the adjustment form is open, the payroll is run again after a
    // raise in the registry (basic salary 55,000); then the user saves.
    QTest::addColumn<bool>("runMeanwhile");
    // Says which field the user changes. The columns basic and house hold what must be stored in
    // the end, so a row reads as: what happened meanwhile, what the user typed, what was said, and
    // what remains.
    QTest::addColumn<QString>("userChanges"); // "house", "salary", "salary to 55000"
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("basic");
    QTest::addColumn<double>("house");
    QTest::addColumn<bool>("paidMeanwhile"); // the payslip marked paid instead of a run
    // After a refusal the form opens again with what was typed: saved again
    // (true) or cancelled (false).
    QTest::addColumn<bool>("savedAgain");
    // The two edits touch different fields and both must survive: the raise to 55,000 from the run
    // and the house allowance of 5,000 from the form, for a gross of 60,000.
    QTest::newRow("run meanwhile, house allowance changed: raise kept")
        << true << "house" << QString() << 55000.0 << 5000.0 << false << false;
    QTest::newRow("run meanwhile, salary changed: refused")
        << true << "salary"
        << QStringLiteral(
               "The basic salary of Ann Achieng\u2019s payslip for 2026-05 changed to 55000.00 while "
               "this form was open; you entered 60000.00. Nothing was saved. The form keeps what you "
               "entered: save again to store it over what stands now, or cancel to keep what stands.")
        << 55000.0 << 0.0 << false << false;
    QTest::newRow("nothing meanwhile, salary changed: saved")
        << false << "salary" << QString() << 60000.0 << 0.0 << false << false;
    // The user types the very value that the run has stored meanwhile. There is nothing to choose
    // between, so the save passes without a refusal.
    QTest::newRow("run meanwhile, salary typed as it now stands: saved")
        << true << "salary to 55000" << QString() << 55000.0 << 0.0 << false << false;
    QTest::newRow("paid meanwhile, house allowance changed: refused")
        << false << "house" << QStringLiteral("This payslip has been paid and cannot be changed.") << 50000.0
        << 0.0 << true << false;
    QTest::newRow("run meanwhile, salary changed: refused, then saved again knowingly")
        << true << "salary"
        << QStringLiteral(
               "The basic salary of Ann Achieng\u2019s payslip for 2026-05 changed to 55000.00 while "
               "this form was open; you entered 60000.00. Nothing was saved. The form keeps what you "
               "entered: save again to store it over what stands now, or cancel to keep what stands.")
        << 60000.0 << 0.0 << false << true;
}

void TestStaffPage::adjustKeepsWhatChangedWhileOpen()
{
    QFETCH(bool, runMeanwhile);
    QFETCH(QString, userChanges);
    QFETCH(QString, refusal);
    QFETCH(double, basic);
    QFETCH(double, house);
    QFETCH(bool, paidMeanwhile);
    QFETCH(bool, savedAgain);
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    const int ann = insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
    StaffPage page;
    selectRow(child<QTableView>(page, "payrollTable"), 0);
    bool reopenedWithTyped = false;
    prompts->act([&](const PromptRequest &request) {
        if (runMeanwhile) {
            // The raise is written to the registry and the payroll run again after the form has
            // loaded 50,000. The run carries the new salary into the same payslip that the form is
            // editing.
            execSql(QStringLiteral("UPDATE staff SET basic_salary = 55000 WHERE id = ?"), {ann});
            QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
        }
        if (paidMeanwhile) {
            // Paid through the store while the form is open, so the form still takes the slip for
            // unpaid. The save has to check again and refuse, whichever field was changed.
            QVERIFY(db.markPayslipPaid(
                db.payslips(QStringLiteral("2026-05")).first().id, QStringLiteral("TRF-0001")));
        }
        QDialog *dialog = request.dialog;
        if (userChanges == QLatin1String("house"))
            child<QDoubleSpinBox>(dialog, "houseAllowanceSpin")->setValue(5000);
        else if (userChanges == QLatin1String("salary"))
            child<QDoubleSpinBox>(dialog, "basicSalarySpin")->setValue(60000);
        else
            child<QDoubleSpinBox>(dialog, "basicSalarySpin")->setValue(55000);
        dialog->accept();
        if (refusal.isEmpty())
            return;
        // The form stays open with what was typed.
        const double typedSalary = child<QDoubleSpinBox>(dialog, "basicSalarySpin")->value();
        reopenedWithTyped
            = userChanges == QLatin1String("salary") ? typedSalary == 60000.0 : typedSalary == 50000.0;
        // Accepting a second time is the informed choice offered by the message: the form now
        // knows what stands and may overwrite it, which ends in 60,000. The other refused rows
        // cancel and keep the stored values.
        if (savedAgain)
            dialog->accept();
        else
            dialog->reject();
    });
    if (!refusal.isEmpty())
        prompts->press(QMessageBox::Ok);
    click(page, "adjustPayslipButton");
    if (!refusal.isEmpty()) {
        QVERIFY(reopenedWithTyped);
        // Request 0 is the form itself and request 1 the refusal. value() returns a default entry
        // if there is no second request, so the title comparison fails cleanly instead of reading
        // past the end.
        const PromptRequest said = prompts->requests().value(1);
        QCOMPARE(said.title, QStringLiteral("Save Failed"));
        QCOMPARE(said.text, refusal);
    }
    const PayslipRecord slip = db.payslips(QStringLiteral("2026-05")).first();
    QCOMPARE(slip.basicSalary, basic);
    QCOMPARE(slip.houseAllowance, house);
    // The gross must be recomputed from what was finally stored. This catches a save that merged
    // the fields correctly but kept a total worked out from the values on the form.
    QCOMPARE(slip.grossPay, basic + house);
}

// A payslip run without deductions, adjusted with the page's box ticked
// (its default after a restart), was charged NSSF, SHIF, the levy and PAYE.
void TestStaffPage::adjustKeepsThePayslipsOwnDeductions()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 30000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), false), 1);
    StaffPage page;
    // States the condition that makes the test meaningful: the box on the page is ticked while the
    // payslip was made without deductions. If the default changed, the checks below would pass
    // without testing anything.
    QVERIFY(child<QCheckBox>(page, "statutoryDeductionsCheck")->isChecked());
    selectRow(child<QTableView>(page, "payrollTable"), 0);
    prompts->act([](const PromptRequest &request) {
        child<QDoubleSpinBox>(request.dialog, "otherAllowanceSpin")->setValue(1000);
        request.dialog->accept();
    });
    click(page, "adjustPayslipButton");
    const PayslipRecord slip = db.payslips(QStringLiteral("2026-05")).first();
    // 30,000 plus the allowance of 1,000 gives a gross of 31,000, and with no deductions the net
    // pay is the same. Any deduction taken from the page's box would make the two differ.
    QCOMPARE(slip.grossPay, 31000.0);
    QCOMPARE(slip.nssfDeduction, 0.0);
    QCOMPARE(slip.payeTax, 0.0);
    QCOMPARE(slip.netPay, 31000.0);
}

// Another desk marked the slip paid with the real reference while this desk
// was asked for one: the proposed default replaced it, logged as a
// correction, with no word.
void TestStaffPage::markPaidRefusesASlipPaidMeanwhile()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
    StaffPage page;
    selectRow(child<QTableView>(page, "payrollTable"), 0);
    // The text box's answer: the proposed default, left as it was.
    PromptAnswer proposed = PromptAnswer::chosen(QStringLiteral("EFT-2026-05-STF-001"));
    // Runs when the question for the reference is already on the screen, before its answer is
    // given. The slip is thus unpaid when the page asks and paid when the page tries to store the
    // answer.
    proposed.act = [&](const PromptRequest &request) {
        QCOMPARE(request.value, QStringLiteral("EFT-2026-05-STF-001"));
        QVERIFY(db.markPayslipPaid(
            db.payslips(QStringLiteral("2026-05")).first().id, QStringLiteral("QKR8ZT51LM")));
    };
    prompts->answer(proposed);
    // The answers follow the course of the click: the proposed reference, Ok for the refusal, then
    // Cancel when the question returns. Without the Cancel the question would have no queued
    // answer.
    prompts->press(QMessageBox::Ok);
    prompts->cancel();
    click(page, "markPayslipPaidButton");
    const PayslipRecord slip = db.payslips(QStringLiteral("2026-05")).first();
    QCOMPARE(slip.paymentRef, QStringLiteral("QKR8ZT51LM"));
    // Guards the access to the next-to-last request and states the expected sequence: question,
    // refusal, question again.
    QVERIFY(prompts->count() >= 3);
    const PromptRequest refusal = prompts->requests().at(prompts->count() - 2);
    QCOMPARE(refusal.title, QStringLiteral("Not Marked Paid"));
    QVERIFY2(refusal.text.contains(QLatin1String("already paid"))
            && refusal.text.contains(QLatin1String("QKR8ZT51LM")),
        qPrintable(refusal.text));
    // Asked again with what was typed, the refusal above the question.
    QCOMPARE(prompts->last().title, QStringLiteral("Mark Salary Paid \u2014 Ann Achieng"));
    QCOMPARE(prompts->last().value, QStringLiteral("EFT-2026-05-STF-001"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("QKR8ZT51LM")), qPrintable(prompts->last().text));
    // A correction of a reference is logged under this action. None may exist, because the user
    // meant to pay an unpaid slip and did not agree to replace the other desk's reference.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PAYSLIP_REFERENCE'"))
                 .toInt(),
        0);
}

void TestStaffPage::paidPayslipCannotBeAdjustedAndPaidAgainCorrectsItsReference()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-004"), QStringLiteral("Ann Achieng"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
    // Kept from before the payment so that gross and net can be compared after the reference has
    // been corrected.
    const PayslipRecord before = db.payslips(QStringLiteral("2026-05")).first();
    QVERIFY(db.markPayslipPaid(before.id, QStringLiteral("EFT-2026-05-STF-004")));
    StaffPage page;
    auto *table = child<QTableView>(page, "payrollTable");
    QCOMPARE(text(table, 0, 11), QStringLiteral("Paid (EFT-2026-05-STF-004)"));
    QCOMPARE(colour(table, 0, 11), QStringLiteral("#047857"));
    QVERIFY(child<QLabel>(page, "payrollSummaryLabel")->text().endsWith(QLatin1String("Paid: <b>1 / 1</b>")));

    // No dialog with amounts that were never paid; no second reference.
    selectRow(table, 0);
    prompts->press(QMessageBox::Ok);
    click(page, "adjustPayslipButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Payslip Already Paid"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "The payslip of Ann Achieng for May 2026 has been paid (EFT-2026-05-STF-004) and cannot be "
            "changed."));
    // Marking it paid again corrects the reference only; the amounts stay.
    prompts->choose(QStringLiteral("QFT7XK2LM9"));
    click(page, "markPayslipPaidButton");
    // The title tells a correction from a first payment, and the stored reference is proposed
    // instead of a new one. This question is also the last prompt: the correction is stored
    // without a further box.
    QCOMPARE(prompts->last().title, QStringLiteral("Correct Disbursement Reference \u2014 Ann Achieng"));
    QCOMPARE(prompts->last().value, QStringLiteral("EFT-2026-05-STF-004"));
    const PayslipRecord after = db.payslips(QStringLiteral("2026-05")).first();
    QCOMPARE(after.grossPay, before.grossPay);
    QCOMPARE(after.netPay, before.netPay);
    QCOMPARE(after.paymentRef, QStringLiteral("QFT7XK2LM9"));
    QCOMPARE(text(table, 0, 11), QStringLiteral("Paid (QFT7XK2LM9)"));
    // Cancelled, nothing changes.
    prompts->cancel();
    click(page, "markPayslipPaidButton");
    QCOMPARE(db.payslips(QStringLiteral("2026-05")).first().paymentRef, QStringLiteral("QFT7XK2LM9"));
}

void TestStaffPage::markPaidOffersTheTransferReference()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-004"), QStringLiteral("Ann Achieng"), 50000);
    insertPaidMember(QStringLiteral("STF-005"), QStringLiteral("Ben Otieno"), 40000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 2);
    StaffPage page;
    auto *table = child<QTableView>(page, "payrollTable");
    selectRow(table, 0);
    // Cancelled the first time, so that the proposed reference can be read from the request while
    // the slip stays at GENERATED. The second click then accepts the same text.
    prompts->cancel();
    click(page, "markPayslipPaidButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Mark Salary Paid \u2014 Ann Achieng"));
    QCOMPARE(prompts->last().value, QStringLiteral("EFT-2026-05-STF-004"));
    QCOMPARE(db.payslips(QStringLiteral("2026-05")).first().paymentStatus, QStringLiteral("GENERATED"));
    prompts->choose(QStringLiteral("EFT-2026-05-STF-004"));
    click(page, "markPayslipPaidButton");
    QCOMPARE(text(table, 0, 11), QStringLiteral("Paid (EFT-2026-05-STF-004)"));
    // A cleared reference becomes today's PAY- reference, naming the slip.
    selectRow(table, 1);
    prompts->choose(QStringLiteral("  "));
    click(page, "markPayslipPaidButton");
    const PayslipRecord cleared = db.payslips(QStringLiteral("2026-05")).last();
    // Blanks count as no reference. The replacement is built from the pinned day and the slip's
    // id, padded with zeros to four digits: id 2 gives "PAY-20260512-0002". Two slips paid on one
    // day therefore get different references.
    QCOMPARE(cleared.paymentRef, QStringLiteral("PAY-20260512-%1").arg(cleared.id, 4, 10, QLatin1Char('0')));
}

void TestStaffPage::payrollCsvContentAndFailedWrite()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    // The two names cover the two ways in which text can spoil a CSV file: quotes inside a field,
    // which must be doubled, and a leading equals sign, which a spreadsheet would take as a
    // formula.
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann \"Mwalimu\" Achieng"), 1234.5);
    insertPaidMember(QStringLiteral("STF-002"), QStringLiteral("=HYPERLINK(\"x\")"), 0);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), false), 2);
    StaffPage page;

    const QString path = env->path(QStringLiteral("payroll.csv"));
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(page, "exportPayrollCsvButton");
    // The file picker comes before the final message, so it is the next-to-last request. It must
    // propose a name that carries the pay period, which keeps exports of different months apart.
    QCOMPARE(
        prompts->requests().at(prompts->count() - 2).title, QStringLiteral("Export Monthly Payroll CSV"));
    QCOMPARE(prompts->requests().at(prompts->count() - 2).directory, QStringLiteral("Payroll_2026-05.csv"));
    QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A byte-order mark first, so a spreadsheet opened by double-click reads UTF-8.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(),
        QStringLiteral(
            "Staff No,Full Name,Role/Department,TSC No,Pay Period,Basic Salary,House Allowance,"
            "Transport Allowance,Other Allowance,Gross Pay,NSSF,SHIF,Housing Levy,Taxable Pay,PAYE Tax,"
            "Other Deduction,Total Deductions,Net Pay,Status,Reference"));
    // In the order of the table: by staff name.
    QCOMPARE(lines.at(2),
        QStringLiteral(
            "\"STF-001\",\"Ann \"\"Mwalimu\"\" Achieng\",\"Teaching\",\"\",\"2026-05\",1234.50,0.00,0.00,"
            "0.00,1234.50,0.00,0.00,0.00,1234.50,0.00,0.00,0.00,1234.50,\"GENERATED\",\"\""));
    // A name a spreadsheet would run as a formula is written as text.
    QVERIFY2(lines.at(1).startsWith(QLatin1String("\"STF-002\",\"'=HYPERLINK(\"\"x\"\")\"")),
        qPrintable(lines.at(1)));
    // Four pieces: the header, two payslips and the empty piece after the last line feed. The
    // empty one proves that the final line is closed as well.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last(), QString());

    // The target cannot take the file: said so, and no success follows.
    const QString blocked = env->path(QStringLiteral("blocked.csv"));
    // Creates a folder with the name of the target, so that opening it as a file for writing fails
    // on any platform and under any user rights. The other failure, a path whose folders do not
    // exist, follows below.
    QVERIFY(QDir().mkpath(blocked));
    prompts->choose(blocked).press(QMessageBox::Ok);
    trigger(page, "exportPayrollCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    prompts->choose(env->path(QStringLiteral("no/such/folder/p.csv"))).press(QMessageBox::Ok);
    trigger(page, "exportPayrollCsvButton");
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral("Could not write the CSV file ")),
        qPrintable(prompts->last().text));
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    // Cancelled: nothing said.
    const int asked = prompts->count();
    prompts->cancel();
    trigger(page, "exportPayrollCsvButton");
    QCOMPARE(prompts->count(), asked + 1);
}

void TestStaffPage::payslipPreviewAndRegisterPdf()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 50000);
    insertPaidMember(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), 40000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 2);
    StaffPage page;

    // Chooses the second row so that the title of the preview proves which payslip was taken. A
    // preview that used the first row would name Ann.
    selectRow(child<QTableView>(page, "payrollTable"), 1);
    prompts->accept();
    click(page, "printPayslipButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(
        prompts->last().title, QStringLiteral("Print Preview \u2014 Payslip (Ben Otieno \u2014 2026-05)"));

    const QString path = env->path(QStringLiteral("register.pdf"));
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(page, "exportRegisterPdfButton");
    const PromptRequest picker = prompts->requests().at(prompts->count() - 2);
    QCOMPARE(picker.title, QStringLiteral("Export Monthly Payroll Register PDF"));
    QCOMPARE(picker.directory, QStringLiteral("Payroll_Register_2026-05.pdf"));
    QCOMPARE(picker.filter, QStringLiteral("PDF Files (*.pdf)"));
    QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
    QCOMPARE(prompts->last().text, QStringLiteral("Payroll register exported successfully:\n%1").arg(path));
    // Only asks that something was written. What the file says is checked at the end, where the
    // text can be extracted.
    QVERIFY(QFileInfo(path).size() > 0);

    // A file that cannot be written is said so, with no success after it.
    const QString blocked = env->path(QStringLiteral("blocked.pdf"));
    // A folder in the place of the file again, this time for the PDF, which is written by another
    // route than the CSV and so needs its own check that a failure is noticed.
    QVERIFY(QDir().mkpath(blocked));
    prompts->choose(blocked).press(QMessageBox::Ok);
    trigger(page, "exportRegisterPdfButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QVERIFY(!prompts->last().text.isEmpty());

    // The text checks stand last because they depend on an outside program. The titles, the
    // proposed file name and the failed write above are tested without it.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QCOMPARE(prompts->previewFiles().size(), 1);
    QVERIFY(pdfText(prompts->previewFiles().first()).contains(QLatin1String("Ben Otieno")));
    const QString text = pdfText(path);
    // The register covers the whole month, so both names must be in it, whereas the payslip above
    // concerns the one selected member.
    QVERIFY2(text.contains(QLatin1String("Ann Achieng")) && text.contains(QLatin1String("Ben Otieno")),
        qPrintable(text));
}

// Creates the main function with a QApplication, which the widgets need. The generated moc file is
// included after it because the class with Q_OBJECT is declared in this source file and has to be
// known at that point; the test functions may still be defined further down.
QTEST_MAIN(TestStaffPage)
#include "tst_staffpage.moc"

// The registry's search filters the members read once the typist pauses; a
// selected row needs no second click after a reload, and the actions on a
// row follow the selection.
void TestStaffPage::registerSearchWaitsAndSelectionSurvivesAReload()
{
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 40000);
    insertPaidMember(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), 30000);
    insertPaidMember(QStringLiteral("STF-003"), QStringLiteral("Cate Wambui"), 20000);
    StaffPage page;
    auto *table = child<QTableView>(page, "staffTable");
    auto *edit = child<QPushButton>(page, "editStaffButton");
    QCOMPARE(rows(table), 3);
    QVERIFY(!edit->isEnabled());

    auto *field = child<QLineEdit>(page, "staffSearchEdit");
    // Typed without Enter, so the table must still show three rows directly afterwards.
    // QTRY_COMPARE then keeps checking while events run, until the pause is over and one row is
    // left; a plain comparison would come too early.
    field->setText(QStringLiteral("otieno"));
    QCOMPARE(rows(table), 3);
    QTRY_COMPARE(rows(table), 1);
    QCOMPARE(text(table, 0, 1), QStringLiteral("Ben Otieno"));
    QVERIFY(
        child<QLabel>(page, "staffSummaryLabel")->text().startsWith(QLatin1String("Total Staff: <b>1</b>")));

    selectRow(table, 0);
    QVERIFY(edit->isEnabled());
    QVERIFY(child<QPushButton>(page, "removeStaffButton")->isEnabled());
    // A reload keeps Ben selected; the remove action still takes Ben.
    insertPaidMember(QStringLiteral("STF-000"), QStringLiteral("Bea Omondi"), 10000);
    // The new member also matches the search "Be", so the table now holds Ben and Bea and Ben's
    // row may have moved. The selection has to follow the member and not the row number, or the
    // removal below would take the wrong person.
    page.refreshAll();
    search(page, "staffSearchEdit", QStringLiteral("Be"));
    QCOMPARE(rows(table), 2);
    QCOMPARE(text(table, table->currentIndex().row(), 1), QStringLiteral("Ben Otieno"));
    prompts->press(QMessageBox::Yes);
    prompts->press(QMessageBox::Ok);
    click(page, "removeStaffButton");
    // Ben is gone and Bea is still there. Checking both sides shows that the action used the
    // selected member, even though the table changed after he was chosen.
    QVERIFY(!storedMember(QStringLiteral("STF-002")).id);
    QVERIFY(storedMember(QStringLiteral("STF-000")).id);

    // Payroll: the chosen payslip stays chosen after it is marked paid.
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    // A second page is built after the clock is pinned, because the pay period is chosen on
    // construction. Three members are left in the registry, Ann, Cate and Bea, so three payslips
    // are expected.
    StaffPage payroll;
    prompts->press(QMessageBox::Ok);
    click(payroll, "generatePayrollButton");
    auto *slips = child<QTableView>(payroll, "payrollTable");
    QCOMPARE(rows(slips), 3);
    QVERIFY(!child<QPushButton>(payroll, "markPayslipPaidButton")->isEnabled());
    selectRow(slips, 1);
    // The name is kept instead of the row number, because marking the slip paid reloads the table.
    // Afterwards the current row, wherever it is, must show this name and the new reference.
    const QString chosen = text(slips, 1, 1);
    prompts->choose(QStringLiteral("EFT-1"));
    click(payroll, "markPayslipPaidButton");
    QCOMPARE(text(slips, slips->currentIndex().row(), 1), chosen);
    QVERIFY(text(slips, slips->currentIndex().row(), 11).contains(QLatin1String("EFT-1")));
}

void TestStaffPage::emptyRegistersSayWhatTheyHold()
{
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    StaffPage page;
    auto *staffNote = child<QLabel>(page, "staffEmptyNote");
    // isHidden is used instead of isVisible because the page is never put on the screen: isVisible
    // would be false for each widget, while isHidden tells whether the page itself has hidden it.
    QVERIFY(!staffNote->isHidden());
    QVERIFY(child<QTableView>(page, "staffTable")->isHidden());
    QVERIFY(staffNote->text().contains(QLatin1String("+ Add Staff / Teacher")));
    auto *payrollNote = child<QLabel>(page, "payrollEmptyNote");
    QVERIFY(!payrollNote->isHidden());
    QVERIFY(payrollNote->text().startsWith(QLatin1String("No payslips for May 2026 yet.")));
    QVERIFY(!child<QLabel>(page, "classEmptyNote")->isHidden());

    // The first member takes the note away; a search that finds nobody says so.
    insertPaidMember(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), 40000);
    page.refreshAll();
    QVERIFY(staffNote->isHidden());
    // Note and table take turns: when one is shown the other is hidden. Both are read, since an
    // empty table left standing beside its note would pass a check of the note alone.
    QVERIFY(!child<QTableView>(page, "staffTable")->isHidden());
    search(page, "staffSearchEdit", QStringLiteral("nobody"));
    QVERIFY(!staffNote->isHidden());
    // The same label serves two cases with different texts. An empty registry invites the user to
    // add somebody, while a search without a match says so, because then members do exist.
    QVERIFY(staffNote->text().contains(QLatin1String("matches the search")));
    prompts->press(QMessageBox::Ok);
    // The staff search is still set to a name that nobody has. The run must take its members from
    // the registry and not from the filtered table, so a payslip is made for Ann and the payroll
    // note goes away.
    click(page, "generatePayrollButton");
    QVERIFY(payrollNote->isHidden());
}
