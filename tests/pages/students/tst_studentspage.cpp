/*
 * Drives the learner page through its widgets, found by object name, and checks what the table
 * shows, what the dialogs say and what the store holds afterwards. A test stores its learners
 * first, builds the page, queues answers in the prompt script and only then triggers the action,
 * because the dialogs open and are answered inside that one click. Rows written to the store
 * behind the page's back show after refreshStudents(). The store, the curriculum catalogue and the
 * signed-in user are shared by the whole program, so init() sets them up for each test and
 * cleanup() takes the user, script and environment away again.
 */
#include "app/pages/students/StudentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "support/DocumentTools.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The other three arguments are the same for each role, so a test that signs in twice changes
// nothing but the role.
void signIn(const QString &role)
{
    signInAs(role, QStringLiteral("Test User"), 7, QStringLiteral("user"));
}

// Builds the record in memory only; save() stores it. The guardian's name is made from the
// learner's ("Guardian Amina Wanjiru"), so text that stands in the name stands in the guardian's
// too, and learners share one phone unless a test sets another. What is not set here, such as the
// date of birth, pathway and status, keeps the record's own default.
StudentRecord learner(const QString &admissionNo, const QString &name,
    const QString &grade = QStringLiteral("Grade 7"), const QString &stream = QStringLiteral("East"))
{
    StudentRecord s;
    s.admissionNo = admissionNo;
    s.fullName = name;
    s.gender = QStringLiteral("Female");
    s.gradeLevel = grade;
    s.stream = stream;
    s.boardingStatus = QStringLiteral("Day Scholar");
    s.guardianName = QStringLiteral("Guardian ") + name;
    s.guardianPhone = QStringLiteral("+254700000001");
    return s;
}

QTableView *learnerTable(QObject *page)
{
    return child<QTableView>(page, "studentTable");
}

// Counts the rows the model holds now. The page fills a long list in slices, so this is the whole
// list only because these tests store a handful of learners.
int listedRows(const QTableView *table)
{
    return table->model()->rowCount();
}

// Reads the text as displayed. Column numbers are positions in the table: 0 is the admission
// number, 5 the grade, 7 the guardian, 8 the balance and 9 the lock.
QString cellText(const QTableView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

// Keeps the order of the rows, so comparing column 0 with a list of admission numbers checks which
// learners are listed and how they are sorted in one step.
QStringList listedColumn(const QTableView *table, int column)
{
    QStringList texts;
    for (int row = 0; row < listedRows(table); ++row)
        texts << cellText(table, row, column);
    return texts;
}

// Makes the row current, which is what selectedStudent() and the single-learner actions go by.
// Rows stand in the order of the list, not in the order the test saved them.
void chooseRow(QTableView *table, int row)
{
    table->setCurrentIndex(table->model()->index(row, 0));
}

// Types into the search box and presses Enter, which searches at once.
void searchFor(QObject *page, const QString &text)
{
    // The signal is emitted by hand, so the box needs neither focus nor a visible window.
    // setText() alone would leave the old rows listed until the typing delay has run out, as
    // filtersNarrowTheList() checks.
    auto *search = child<QLineEdit>(page, "searchEdit");
    search->setText(text);
    emit search->returnPressed();
}

// A page action: a button of the tool row or an entry of its "More" menu.
QAction *menuEntry(QObject *page, const char *name)
{
    // Gives null when the name belongs to a plain button; trigger() and isOffered() rely on that
    // to fall back to the button of the same name.
    return page->findChild<QAction *>(QString::fromLatin1(name));
}

// Tries the menu entry first and the button second, so a test keeps working when an action moves
// between the tool row and the menu, as long as its object name stays.
void trigger(QObject *page, const char *name)
{
    if (QAction *action = menuEntry(page, name)) {
        action->trigger();
        return;
    }
    click(page, name);
}

// A button is asked isHidden() and not isVisible(): most tests never show the page, and a child of
// an unshown window is not visible even when nobody hid it. A QAction has no such tie to a window,
// so its isVisible() can be used.
bool isOffered(QObject *page, const char *name)
{
    if (QAction *action = menuEntry(page, name))
        return action->isVisible();
    return !child<QPushButton>(page, name)->isHidden();
}

// Goes through the store's own writer, so its checks apply, and then looks the new id up by
// admission number. A refusal prints the reason and gives 0, which lets callers write
// QVERIFY(save(...)) and still use the result as an id elsewhere.
int save(const StudentRecord &s)
{
    QString error;
    if (!DatabaseManager::instance().saveStudent(s, &error)) {
        qWarning("%s", qPrintable(error));
        return 0;
    }
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {s.admissionNo})
        .toInt();
}

// An INVOICE raises what the learner owes and a PAYMENT lowers it: 6000 invoiced and 6000 paid
// leaves no lock in editingNeverWritesTheBalanceLock(). A failing QVERIFY here marks the test
// failed but returns from this helper only, so the calling test runs on.
void charge(int studentId, double amount, const QString &type = QStringLiteral("INVOICE"))
{
    FeeTransactionRecord tx;
    tx.studentId = studentId;
    tx.txType = type;
    tx.amount = amount;
    tx.votehead = QStringLiteral("Tuition");
    tx.term = QStringLiteral("Term 1");
    tx.academicYear = QStringLiteral("2026");
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(tx));
}

// Places a new learner: what the form requires and leaves unchosen (gender,
// grade, stream, residency) takes the first choice where `fill` left it open.
void fillPlacement(QDialog *dialog)
{
    // Only an empty combo is touched. An edited learner's stored value therefore stays: "Grade 77"
    // and "Boarder" pass through here unchanged in unlistedStoredValuesSurviveAnEdit().
    for (const char *name : {"genderCombo", "residencyCombo", "gradeCombo"}) {
        auto *combo = child<QComboBox>(dialog, name);
        if (combo->currentText().isEmpty())
            combo->setCurrentIndex(0);
    }
    // The stream can be typed as well as chosen, so it is given as text; "East" goes in even when
    // the list offers no entry at all, where choosing index 0 would leave the box empty.
    auto *stream = child<QComboBox>(dialog, "streamCombo");
    if (stream->currentText().isEmpty())
        stream->setCurrentText(QStringLiteral("East"));
}

// Answers the profile dialog: `fill` sets its fields, the placement is
// completed, then Save is clicked.
std::function<void(const PromptRequest &)> fillAndSave(std::function<void(QDialog *)> fill)
{
    // `fill` is captured by value because the returned function runs later, when the dialog opens,
    // and the parameter is gone by then. The test's own variables may be captured by reference,
    // since the dialog opens and closes while the test is still running.
    return [fill](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        fill(dialog);
        // Must come after `fill`: a curriculum chosen there changes the grades on offer, and the
        // first grade taken here has to be one of the new list.
        fillPlacement(dialog);
        // Save is clicked rather than the dialog accepted, so the form's own checks run and may
        // keep it open.
        dialog->findChild<QPushButton *>(QStringLiteral("saveLearnerButton"))->click();
    };
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs its namesake once per row, with init()
// and cleanup() around each row. No row sees the learners, settings or prompts of the row before.
// A new test has to be a private slot to be run at all.
class TestStudentsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unicodeTextFileImportsWhole();

    void tableRowsShowTheListedLearners();
    void gradeColumnShowsStreamAndPathway_data();
    void gradeColumnShowsStreamAndPathway();
    void balanceAndLockColours_data();
    void balanceAndLockColours();
    void filtersNarrowTheList();
    void emptyListSelectsNothing();
    void teacherSeesOnlyScopeWithBadge();
    void manageClassesAsksTheWindow();

    void newLearnerFormDefaults();
    void newLearnerNeedsItsPlacement_data();
    void newLearnerNeedsItsPlacement();
    void proposedAdmissionNumberIsNextFreeInSchool();
    void curriculumIsStoredAsItsIdentifier();
    void unlistedStoredValuesSurviveAnEdit();
    void editingNeverWritesTheBalanceLock();
    void editOpensOnTheLearnerAsStoredNow_data();
    void editOpensOnTheLearnerAsStoredNow();
    void ownLockIsShownAndWrittenByItsWriter();
    void refusedSaveKeepsTheFormOpen();
    void transferFieldsFollowTheCategory();
    void dateOfBirthIsStoredAsAnIsoDate_data();
    void dateOfBirthIsStoredAsAnIsoDate();
    void formLabelsStayBesideTheirFields();

    void onlyActionsTheRoleMayTakeAreOffered_data();
    void onlyActionsTheRoleMayTakeAreOffered();
    void actionsNeedTheEnrolmentRight_data();
    void actionsNeedTheEnrolmentRight();
    void deleteAsksOnlyWhatTheStoreAllows();
    void reportCardGetsMarksOfItsTermAndYear();
    void reportCardRefusedUnderTheFeeLock();
    void identityCards();
    void pathwayIsSavedAndConfirmed();

    void learnerExportIsSafeForSpreadsheets();
    void learnerExportReportsAFailedWrite();
    void candidateExportProposesTheSeriesName_data();
    void candidateExportProposesTheSeriesName();
    void teacherExportsOnlyTheCandidatesOfTheScope();
    void deleteShowsWhyALearnerWhoIsOutStays_data();
    void deleteShowsWhyALearnerWhoIsOutStays();
    void importThroughTheDialog();
    void headingLineAloneSaysSo();
    void listRefusedWholeKeepsTheFormOpenAndCountsItsLearners();
    void chosenFileWithAMegabyteLineIsImportedNotLaidOut();
    void importTemplateLeavesTheDialogOpen();
    void emptyImportIsRefused();
    void importThatCannotBeSavedIsNoSuccess();

private:
    // Made anew for each test and each data row. It provides the fresh database and, through
    // path(), the names of files a test may write.
    std::unique_ptr<TestEnvironment> env;
    // Holds the queued answers and a record of each prompt that came. It has to exist before a
    // page opens a dialog, and requests() counts from 0 with the first prompt, which is often the
    // form itself and not the message box raised from it.
    std::unique_ptr<PromptScript> prompts;
};

// The database comes first, since the catalogue reset and the sign-in after it work on
// program-wide objects that outlive a single test. The user signed in here is the role that is
// offered all six learner actions; a test for another role signs in again before it builds its
// page.
void TestStudentsPage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
    signIn(QStringLiteral("Principal"));
}

// Runs after a failed test as well, so it leaves nothing behind for the next one. The user is
// emptied while the environment still stands.
void TestStudentsPage::cleanup()
{
    // Read before the script is destroyed but compared on the last line: QCOMPARE returns from the
    // function when it fails, and an earlier comparison would skip the rest of the clean-up.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    DatabaseManager::instance().setCurrentUser(UserAccount());
    env.reset();
    QCOMPARE(unexpected, 0);
}

// ADM-002 is saved before ADM-001, so the order checked below comes from the list's sorting by
// number and not from the order of saving.
void TestStudentsPage::tableRowsShowTheListedLearners()
{
    StudentRecord amina = learner(QStringLiteral("ADM-002"), QStringLiteral("Amina Wanjiru"));
    amina.nemisUpi = QStringLiteral("UPI-77");
    // Markup typed into a name must reach the cell and its tool tip as plain text, tags and all.
    amina.guardianName = QStringLiteral("<b>Rose</b>");
    QVERIFY(save(amina));
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Brian Otieno"))));
    StudentsPage page;
    auto *table = learnerTable(&page);
    QCOMPARE(table->model()->columnCount(), 10);
    QCOMPARE(table->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Balance (KES)"));
    QCOMPARE(listedColumn(table, 0), (QStringList{"ADM-001", "ADM-002"}));
    QCOMPARE(cellText(table, 1, 3), QStringLiteral("UPI-77"));
    QCOMPARE(cellText(table, 1, 7), QStringLiteral("<b>Rose</b> (+254700000001)"));
    // A cell cut short shows its whole text as its tool tip.
    QCOMPARE(table->model()->index(1, 7).data(Qt::ToolTipRole).toString(),
        QStringLiteral("<b>Rose</b> (+254700000001)"));
    // Nothing was chosen yet: the page makes the first row current by itself, so the
    // single-learner actions have someone to act on from the start.
    QCOMPARE(table->currentIndex().row(), 0);
    QCOMPARE(page.selectedStudent().admissionNo, QStringLiteral("ADM-001"));
    chooseRow(table, 1);
    QCOMPARE(page.selectedStudent().fullName, QStringLiteral("Amina Wanjiru"));
    // A refresh keeps the current row while it still exists.
    page.refreshStudents();
    QCOMPARE(table->currentIndex().row(), 1);
    // The role holds horizontal and vertical alignment combined in one number, so the right-hand
    // bit is tested and not the whole value.
    QVERIFY(table->model()->index(0, 8).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
}

// The three columns are the stored stream, the stored pathway and the text expected in the grade
// cell. The pathway is shortened for display, and text that fits none of the known tracks is shown
// as stored.
void TestStudentsPage::gradeColumnShowsStreamAndPathway_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("pathway");
    QTest::addColumn<QString>("shown");
    // With neither stream nor pathway the cell still names a stream, East. That is display only;
    // the test checks further down that the record keeps its empty stream.
    QTest::newRow("no stream shows East") << ""
                                          << ""
                                          << "Grade 7 (East)";
    QTest::newRow("general track adds nothing") << "North"
                                                << "General CBC (PP1 - Grade 9)"
                                                << "Grade 7 (North)";
    // Neither the capitals nor the words around it matter: "pure stem track" is shown as STEM.
    QTest::newRow("stem in lower case") << "North"
                                        << "pure stem track"
                                        << "Grade 7 (North) \u2022 STEM";
    QTest::newRow("social") << "West"
                            << "Social Sciences & Humanities"
                            << "Grade 7 (West) \u2022 Social Sciences";
    QTest::newRow("arts") << "West"
                          << "Arts & Sports Science"
                          << "Grade 7 (West) \u2022 Arts & Sports";
    QTest::newRow("other text unchanged") << "West"
                                          << "Technical"
                                          << "Grade 7 (West) \u2022 Technical";
}

void TestStudentsPage::gradeColumnShowsStreamAndPathway()
{
    QFETCH(QString, stream);
    QFETCH(QString, pathway);
    QFETCH(QString, shown);
    StudentRecord s = learner(
        QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 7"), stream);
    s.pathway = pathway;
    QVERIFY(save(s));
    StudentsPage page;
    QCOMPARE(cellText(learnerTable(&page), 0, 5), shown);
    // Checked against the stored stream and not the shown one: for the first row the cell says
    // East while the record must still say nothing.
    QCOMPARE(page.selectedStudent().stream, stream);
}

// The rows sit on the edges of two separate rules: the colour follows the balance alone, and the
// lock text follows the balance against the threshold or the learner's own flag.
void TestStudentsPage::balanceAndLockColours_data()
{
    QTest::addColumn<double>("owed");
    QTest::addColumn<bool>("ownLock");
    QTest::addColumn<QString>("balanceColour");
    QTest::addColumn<QString>("lockText");
    // One cent still counts as cleared, and the next row shows that two cents do not: the colour
    // turns from green to red between 0.01 and 0.02, while the lock text stays "Cleared" for both.
    QTest::newRow("one cent is cleared") << 0.01 << false << "#059669"
                                         << "\u2713 Cleared";
    QTest::newRow("two cents owed") << 0.02 << false << "#dc2626"
                                    << "\u2713 Cleared";
    // The limit is inclusive: a balance of exactly 5000 locks. No test here writes the threshold,
    // so 5000 is the value a fresh database works with.
    QTest::newRow("at the threshold") << 5000.0 << false << "#dc2626"
                                      << "\U0001F512 Fee Locked";
    // The learner's own flag locks without any debt, so the balance stays green beside a locked
    // text. This is the row that tells the two columns apart.
    QTest::newRow("own lock without debt") << 0.0 << true << "#059669"
                                           << "\U0001F512 Fee Locked";
}

void TestStudentsPage::balanceAndLockColours()
{
    QFETCH(double, owed);
    QFETCH(bool, ownLock);
    QFETCH(QString, balanceColour);
    QFETCH(QString, lockText);
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    // With nothing owed no ledger line is written at all, so the last row tests a learner without
    // any fee history and not one with a zero invoice.
    if (owed > 0)
        charge(id, owed);
    if (ownLock)
        QVERIFY(DatabaseManager::instance().setStudentFeeLocked(id, true));
    StudentsPage page;
    auto *table = learnerTable(&page);
    // QColor::name() gives "#rrggbb" in small letters, so the colours in the data rows have to be
    // written that way.
    QCOMPARE(
        table->model()->index(0, 8).data(Qt::ForegroundRole).value<QBrush>().color().name(), balanceColour);
    QCOMPARE(cellText(table, 0, 9), lockText);
}

// Each filter is put back to its first entry before the next is tried, because the filters narrow
// the list together and a forgotten one would hide rows from the following check.
void TestStudentsPage::filtersNarrowTheList()
{
    StudentRecord a
        = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 7"));
    // Holds "23" in the middle, 7112(23)344, while the name and number do not; it is how the
    // search below proves that it looks into the guardian's phone as well.
    a.guardianPhone = QStringLiteral("+254711223344");
    StudentRecord b = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"),
        QStringLiteral("Grade 8"), QStringLiteral("north"));
    b.status = QStringLiteral("Graduated");
    StudentRecord c = learner(QStringLiteral("ADM-003"), QStringLiteral("Chebet 23"),
        QStringLiteral("Grade 7"), QStringLiteral("West"));
    QVERIFY(save(a) && save(b) && save(c));
    StudentsPage page;
    auto *table = learnerTable(&page);
    auto *search = child<QLineEdit>(&page, "searchEdit");
    QCOMPARE(listedRows(table), 3);
    // Arriving on the page, the cursor is in the search box.
    page.show();
    QCOMPARE(page.focusWidget(), search);

    // A search of blanks alone is no search: all three learners stay listed.
    searchFor(&page, QStringLiteral("   "));
    QCOMPARE(listedRows(table), 3);
    // Typing waits for the typist, then narrows the list without Enter.
    search->setText(QStringLiteral("2"));
    // The second text follows at once, with no event loop run between the two, so the waiting
    // search has no chance to start. The list must still show three rows here.
    search->setText(QStringLiteral("23"));
    QCOMPARE(listedRows(table), 3);
    // Runs the event loop until the delay is over. "23" is found in the phone of ADM-001 and in
    // the name "Chebet 23" of ADM-003; ADM-002 holds it nowhere, which makes the count "2 of 3".
    QTRY_COMPARE(listedColumn(table, 0), (QStringList{"ADM-001", "ADM-003"}));
    QCOMPARE(child<QLabel>(&page, "studentCountLabel")->text(), QStringLiteral("2 of 3 learners"));
    searchFor(&page, QString());
    QCOMPARE(child<QLabel>(&page, "studentCountLabel")->text(), QStringLiteral("3 learners"));

    child<QComboBox>(&page, "statusFilter")->setCurrentText(QStringLiteral("Graduated"));
    QCOMPARE(listedColumn(table, 0), QStringList{"ADM-002"});
    child<QComboBox>(&page, "statusFilter")->setCurrentIndex(0);
    auto *streams = child<QComboBox>(&page, "streamFilter");
    // The learner was saved with the stream "north", yet the filter offers "North" and finds him
    // by it. Greater than 0, because the first entry is the one that filters nothing.
    QVERIFY(streams->findText(QStringLiteral("North")) > 0);
    streams->setCurrentText(QStringLiteral("North"));
    QCOMPARE(listedColumn(table, 0), QStringList{"ADM-002"});
    streams->setCurrentIndex(0);

    // A curriculum no learner follows empties the table.
    auto *curricula = child<QComboBox>(&page, "curriculumFilter");
    // The nine curricula the learner form offers and one entry in front for no filter.
    QCOMPARE(curricula->count(), 10);
    // The filter's entries carry curriculum identifiers as their data, so the learners' curriculum
    // is resolved to its identifier before it is compared with them.
    const QString cbc = CurriculumCatalog::instance().resolveCurriculumId(
        QStringLiteral("kenyan_cbc"), QStringLiteral("Grade 7"));
    // Takes the first curriculum that is not the learners' own, starting after the entry for no
    // filter, so the test does not depend on the order of the catalogue.
    for (int i = 1; i < curricula->count(); ++i) {
        if (curricula->itemData(i).toString() != cbc) {
            curricula->setCurrentIndex(i);
            break;
        }
    }
    QCOMPARE(listedRows(table), 0);
    // When the list empties the choice goes with it; a learner with id 0 stands for nobody, and
    // callers test the id before they act.
    QCOMPARE(page.selectedStudent().id, 0);
    curricula->setCurrentIndex(curricula->findData(cbc));
    QCOMPARE(listedRows(table), 3);
}

// Walks one page through three states: no learner in the school, one learner, and one learner
// hidden by the search. The note and the actions have to follow each change without a new page
// being made.
void TestStudentsPage::emptyListSelectsNothing()
{
    StudentsPage page;
    QCOMPARE(listedRows(learnerTable(&page)), 0);
    // Nobody is selected, yet the record is usable: it carries the defaults a new learner starts
    // with.
    const StudentRecord none = page.selectedStudent();
    QCOMPARE(none.id, 0);
    QCOMPARE(none.enrollmentType, QStringLiteral("NEW_ADMISSION"));
    QCOMPARE(none.curriculumId, QStringLiteral("kenyan_cbc"));
    QVERIFY(child<QPushButton>(&page, "scopeBadge")->isHidden());
    // Nothing to act on: the single-learner actions and the batch sheet are
    // not offered and stay silent.
    const char *const needALearner[]
        = {"editStudentButton", "deleteStudentButton", "idCardButton", "reportCardButton"};
    for (const char *button : needALearner) {
        QVERIFY2(!child<QPushButton>(&page, button)->isEnabled(), button);
        // A click on an action that is not enabled must open nothing; the count of prompts after
        // the loop covers all four buttons and the batch entry.
        click(&page, button);
    }
    QVERIFY(!menuEntry(&page, "batchIdSheetButton")->isEnabled());
    trigger(&page, "batchIdSheetButton");
    QCOMPARE(prompts->count(), 0);
    // A new school is told what the list holds and how to add the first learner.
    auto *note = child<QLabel>(&page, "emptyListNote");
    QVERIFY(!note->isHidden());
    QVERIFY2(
        note->text().contains(QStringLiteral("\u201c+ Enroll New Student\u201d")), qPrintable(note->text()));
    QCOMPARE(child<QLabel>(&page, "studentCountLabel")->text(), QStringLiteral("0 learners"));

    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    // The learner was saved directly to the store, so the page learns of him only through this
    // refresh.
    page.refreshStudents();
    QVERIFY(note->isHidden());
    QCOMPARE(child<QLabel>(&page, "studentCountLabel")->text(), QStringLiteral("1 learner"));
    for (const char *button : needALearner)
        QVERIFY2(child<QPushButton>(&page, button)->isEnabled(), button);
    QVERIFY(menuEntry(&page, "batchIdSheetButton")->isEnabled());
    // Searched to nothing: the note says so and the actions wait again.
    searchFor(&page, QStringLiteral("nobody by this name"));
    QVERIFY(!note->isHidden());
    QVERIFY(note->text().startsWith(QLatin1String("No learner matches")));
    QVERIFY(!child<QPushButton>(&page, "editStudentButton")->isEnabled());
}

// A teacher whose scope cannot be found sees nobody, not the whole school. The same page is then
// refreshed under a second teacher, so the scope has to be worked out at each refresh and not once
// when the page is built.
void TestStudentsPage::teacherSeesOnlyScopeWithBadge()
{
    QVERIFY(
        save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 5"))));
    QVERIFY(
        save(learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"), QStringLiteral("Grade 8"))));
    // An account with a username and role but no staff record to go with it, so there is no class
    // to take a scope from.
    UserAccount stranger;
    stranger.username = QStringLiteral("nobody");
    stranger.role = QStringLiteral("Teacher");
    orvanta::test::signInAccount(stranger);
    StudentsPage page;
    auto *badge = child<QPushButton>(&page, "scopeBadge");
    QCOMPARE(listedRows(learnerTable(&page)), 0);
    QVERIFY(!badge->isHidden());
    // No staff record behind the account: the teacher is told why nobody is listed.
    QVERIFY2(badge->text().contains(QLatin1String("no staff record linked")), qPrintable(badge->text()));
    QVERIFY(child<QLabel>(&page, "emptyListNote")
                ->text()
                .contains(QLatin1String("no staff record is linked to this account")));

    // Now a teacher with Grade 8: of the two learners only ADM-002 is left, and the badge counts
    // one.
    signInScopedTeacher(QStringLiteral("Grade 8"), QStringLiteral("Mathematics"));
    page.refreshStudents();
    QCOMPARE(listedColumn(learnerTable(&page), 0), QStringList{"ADM-002"});
    QVERIFY2(badge->text().endsWith(QStringLiteral("\u2022  1 learner")), qPrintable(badge->text()));
}

// The page only announces the wish and opens nothing itself; the window that owns it decides what
// to show. Two clicks have to give two signals, so the page may not swallow a repeat.
void TestStudentsPage::manageClassesAsksTheWindow()
{
    StudentsPage page;
    QSignalSpy spy(&page, &StudentsPage::requestOpenClasses);
    trigger(&page, "manageClassesButton");
    trigger(&page, "manageClassesButton");
    QCOMPARE(spy.count(), 2);
    // Qt reads a single "&" in an action's text as the mark of a shortcut letter, so a visible one
    // is written twice.
    QCOMPARE(menuEntry(&page, "manageClassesButton")->text(),
        QStringLiteral("\U0001F3EB Manage Classes && Streams"));
}

// The expectations are placed inside the answer to the prompt, because the form exists only while
// the click below is running. Nothing is compared after that except that the form was the last
// prompt and that no learner was stored.
void TestStudentsPage::newLearnerFormDefaults()
{
    StudentsPage page;
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New Learner Onboarding & Admission Wizard"));
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        auto *curriculum = child<QComboBox>(dialog, "curriculumCombo");
        QCOMPARE(curriculum->count(), 9);
        QCOMPARE(curriculum->currentData().toString(), catalog.currentCurriculumId());
        // What places the learner starts unchosen: Enter alone enrols nobody
        // into the first grade and stream of a list.
        auto *grade = child<QComboBox>(dialog, "gradeCombo");
        // The grades are loaded but none is chosen: the text is empty while item 0 already holds
        // the first grade of the current curriculum.
        QCOMPARE(grade->currentText(), QString());
        QCOMPARE(grade->itemText(0), catalog.gradeLevels(catalog.currentCurriculumId()).first());
        QCOMPARE(child<QComboBox>(dialog, "streamCombo")->currentText(), QString());
        QCOMPARE(child<QComboBox>(dialog, "pathwayCombo")->currentText(),
            QStringLiteral("General CBC (PP1 - Grade 9)"));
        QCOMPARE(child<QComboBox>(dialog, "genderCombo")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(dialog, "residencyCombo")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(dialog, "bloodGroupCombo")->currentText(),
            QStringLiteral("Unknown / Not Tested"));
        QCOMPARE(child<QComboBox>(dialog, "enrollmentCombo")->currentText(),
            QStringLiteral("New Admission (Standard Entry)"));
        // A standard admission has no earlier school to name; transferFieldsFollowTheCategory()
        // shows the field opening with the other category.
        QVERIFY(!child<QLineEdit>(dialog, "previousSchoolEdit")->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, "feeLockCheck")->isChecked());
        // Cancel: nothing stored.
        dialog->findChild<QPushButton *>(QStringLiteral("cancelLearnerButton"))->click();
    });
    click(&page, "enrollStudentButton");
    QCOMPARE(prompts->last().kind, PromptKind::Dialog);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 0);
}

// Each row names one combo to leave empty and the exact sentence the form must answer with.
void TestStudentsPage::newLearnerNeedsItsPlacement_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("gender") << "genderCombo"
                            << "Choose the learner's gender.";
    QTest::newRow("grade") << "gradeCombo"
                           << "Choose the learner's grade / year level.";
    QTest::newRow("stream") << "streamCombo"
                            << "Choose or type the learner's class stream.";
    QTest::newRow("residency") << "residencyCombo"
                               << "Choose the learner's residency mode.";
}

// Each choice that places the learner is asked for by name; the form stays
// open with what was typed and stores nothing until it is given.
void TestStudentsPage::newLearnerNeedsItsPlacement()
{
    QFETCH(QString, field);
    QFETCH(QString, message);
    StudentsPage page;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Njeri Kamau"));
        // Fills all four choices first, and the lines below take back the one under test. The form
        // can then complain about that field only, and the message proves which one it checked.
        fillPlacement(dialog);
        auto *combo = child<QComboBox>(dialog, qPrintable(field));
        // A combo that can be typed in is emptied through its text, one with a fixed list by
        // choosing no entry.
        if (combo->isEditable())
            combo->setEditText(QString());
        else
            combo->setCurrentIndex(-1);
        dialog->findChild<QPushButton *>(QStringLiteral("saveLearnerButton"))->click();
        // QDialog reports Rejected until it is accepted, so this says that Save did not close the
        // form as a success. Cancel then ends it, as the form would otherwise stay open.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        dialog->findChild<QPushButton *>(QStringLiteral("cancelLearnerButton"))->click();
    });
    prompts->press(QMessageBox::Ok);
    page.openNewStudentDialog();
    // Request 0 is the form, and request 1 the message raised from inside it.
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(1).text, message);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 0);
}

void TestStudentsPage::proposedAdmissionNumberIsNextFreeInSchool()
{
    // Three learners, one of them listed: a count of the listed rows would
    // offer ADM-2026-002, which is taken.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(save(learner(QStringLiteral("ADM-2026-00%1").arg(n), QStringLiteral("Learner %1").arg(n))));
    // The page lists one learner of three after the search, so the number proposed has to come
    // from the store: 001 to 003 are taken and 004 is next.
    StudentsPage page;
    searchFor(&page, QStringLiteral("Learner 3"));
    QCOMPARE(listedRows(learnerTable(&page)), 1);
    prompts->act(fillAndSave([](QDialog *dialog) {
        QCOMPARE(child<QLineEdit>(dialog, "admissionNoEdit")->text(), QStringLiteral("ADM-2026-004"));
        // The blanks around the name are typed on purpose; the stored name is compared without
        // them.
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("  Njeri Kamau  "));
    }));
    // A record without an id opens the form for a new learner, the same way as the enrol button
    // does.
    page.openStudentDialog(StudentRecord());
    QCOMPARE(scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-2026-004'"))
                 .toString(),
        QStringLiteral("Njeri Kamau"));
    QCOMPARE(lastAuditEntry().first, QStringLiteral("STUDENT_ENROLL"));
    // The page shows the new learner after the save (the search still applies).
    searchFor(&page, QString());
    QCOMPARE(listedRows(learnerTable(&page)), 4);

    // The number proposed, taken by another desk while the form was open:
    // the learner gets the next, and is told which (it was replaced at save
    // without a word).
    prompts->act(fillAndSave([](QDialog *dialog) {
        // The form has already proposed 005 when the other learner is saved under it, which
        // happens before Save is clicked. A number the form proposed itself is moved on to 006
        // with a notice; one the user typed is refused instead, as refusedSaveKeepsTheFormOpen()
        // checks.
        QCOMPARE(child<QLineEdit>(dialog, "admissionNoEdit")->text(), QStringLiteral("ADM-2026-005"));
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Otieno Ouma"));
        QVERIFY(save(learner(QStringLiteral("ADM-2026-005"), QStringLiteral("Phone Learner"))));
    }));
    prompts->accept();
    page.openStudentDialog(StudentRecord());
    QCOMPARE(scalarOf(QStringLiteral("SELECT admission_no FROM students WHERE full_name = 'Otieno Ouma'"))
                 .toString(),
        QStringLiteral("ADM-2026-006"));
    QCOMPARE(prompts->last().title, QStringLiteral("Admission Number Given"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Otieno Ouma was admitted as ADM-2026-006: ADM-2026-005, the number proposed when this form "
            "opened, was given to another learner meanwhile."));
}

// The combo shows names but carries identifiers as data. Both are stored, each in its own column,
// and the test reads both back.
void TestStudentsPage::curriculumIsStoredAsItsIdentifier()
{
    StudentsPage page;
    QString chosenId;
    prompts->act(fillAndSave([&chosenId](QDialog *dialog) {
        auto *curriculum = child<QComboBox>(dialog, "curriculumCombo");
        // The last curriculum, so that the form cannot pass by storing the one it starts on.
        curriculum->setCurrentIndex(curriculum->count() - 1);
        chosenId = curriculum->currentData().toString();
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Njeri Kamau"));
    }));
    page.openNewStudentDialog();
    const CurriculumDefinition chosen = CurriculumCatalog::instance().curriculumDefinition(chosenId);
    QVERIFY(!chosen.id.isEmpty());
    QCOMPARE(scalarOf(QStringLiteral("SELECT curriculum_id FROM students")).toString(), chosen.id);
    QCOMPARE(scalarOf(QStringLiteral("SELECT curriculum FROM students")).toString(), chosen.name);
    // The grade is one of the chosen curriculum's.
    QCOMPARE(scalarOf(QStringLiteral("SELECT grade_level FROM students")).toString(),
        CurriculumCatalog::instance().gradeLevels(chosenId).first());
}

// The form is opened on values none of its lists offer and saved with only the date changed. A
// combo that fell back to its first entry would overwrite the stored text without the user having
// touched it.
void TestStudentsPage::unlistedStoredValuesSurviveAnEdit()
{
    // As an import may store them.
    StudentRecord s = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 77"), QStringLiteral("Kilimanjaro"));
    s.gender = QStringLiteral("M");
    s.boardingStatus = QStringLiteral("Boarder");
    s.bloodGroup = QStringLiteral("A positive");
    s.enrollmentType = QStringLiteral("Re-admission");
    const int id = save(s);
    StudentsPage page;
    prompts->act(fillAndSave([](QDialog *dialog) {
        QCOMPARE(child<QComboBox>(dialog, "genderCombo")->currentText(), QStringLiteral("M"));
        QCOMPARE(child<QComboBox>(dialog, "residencyCombo")->currentText(), QStringLiteral("Boarder"));
        QCOMPARE(child<QComboBox>(dialog, "gradeCombo")->currentText(), QStringLiteral("Grade 77"));
        // One real change, so that the save has something to write; the other fields go through
        // the form untouched.
        child<QDateEdit>(dialog, "dobEdit")->setDate(QDate(2014, 2, 3));
    }));
    click(&page, "editStudentButton");
    const StudentRecord stored = DatabaseManager::instance().studentById(id);
    QCOMPARE(stored.dob, QStringLiteral("2014-02-03"));
    QCOMPARE(stored.gender, QStringLiteral("M"));
    QCOMPARE(stored.boardingStatus, QStringLiteral("Boarder"));
    QCOMPARE(stored.bloodGroup, QStringLiteral("A positive"));
    QCOMPARE(stored.enrollmentType, QStringLiteral("Re-admission"));
    QCOMPARE(stored.gradeLevel, QStringLiteral("Grade 77"));
    QCOMPARE(stored.stream, QStringLiteral("Kilimanjaro"));

    // The store's own default category is shown as the form's first item;
    // left alone, the code stays as stored.
    execOrFail(QStringLiteral("UPDATE students SET enrollment_type = 'NEW_ADMISSION'"));
    // The category was changed by a statement straight to the store, so the page is told to read
    // again before the form is opened.
    page.refreshStudents();
    prompts->act(fillAndSave([](QDialog *dialog) {
        // The stored code is recognised as the first of the two entries; the count stays at two
        // because it is not added as an entry of its own.
        QCOMPARE(child<QComboBox>(dialog, "enrollmentCombo")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(dialog, "enrollmentCombo")->count(), 2);
    }));
    click(&page, "editStudentButton");
    QCOMPARE(DatabaseManager::instance().studentById(id).enrollmentType, QStringLiteral("NEW_ADMISSION"));
}

void TestStudentsPage::editOpensOnTheLearnerAsStoredNow_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another desk did after the page's last refill
    QTest::addColumn<QString>("phone");     // the guardian's phone stored after the save; empty: no form
    QTest::newRow("phone changed") << "UPDATE students SET guardian_phone = '0733 555 666'"
                                   << "0733 555 666";
    QTest::newRow("learner deleted") << "DELETE FROM students" << QString();
}

// The form opened on the page's copy of the learner: a phone another desk
// stored before the form opened was "changed while this form was open", and
// the edit was refused.
void TestStudentsPage::editOpensOnTheLearnerAsStoredNow()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, phone);
    StudentRecord s = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    s.guardianPhone = QStringLiteral("0712 000 111");
    QVERIFY(save(s) > 0);
    StudentsPage page;
    chooseRow(learnerTable(&page), 0);
    // Written after the page was filled and with no refresh after it, so the page's copy of the
    // learner is out of date when Edit is clicked.
    execOrFail(meanwhile);
    QString shown;
    bool saved = false;
    prompts->act([&](const PromptRequest &request) {
        shown = child<QLineEdit>(request.dialog, "guardianPhoneEdit")->text();
        child<QLineEdit>(request.dialog, "guardianNameEdit")->setText(QStringLiteral("Rose Wanjiru"));
        request.dialog->findChild<QPushButton *>(QStringLiteral("saveLearnerButton"))->click();
        // Read right after the click, while the dialog still exists; the test judges it once the
        // form is gone.
        saved = request.dialog->result() == QDialog::Accepted;
    });
    if (phone.isEmpty()) {
        // Nothing to edit, said so; no form.
        prompts->accept();
        click(&page, "editStudentButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Learner No Longer on Record"));
        QVERIFY2(
            prompts->last().text.contains(QLatin1String("Amina Wanjiru")), qPrintable(prompts->last().text));
        QCOMPARE(prompts->requests().size(), 1);
        return;
    }
    click(&page, "editStudentButton");
    // The form has to open on the phone stored meanwhile, not on 0712 000 111 from the page's
    // copy. Only then can the save go through with the new guardian and leave the other desk's
    // phone as it is.
    QCOMPARE(shown, phone);
    QVERIFY2(saved, qPrintable(prompts->last().text));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT guardian_phone || '|' || guardian_name FROM students")).toString(),
        phone + QStringLiteral("|Rose Wanjiru"));
}

// A learner can be locked by the balance or by a flag of his own. The page's record joins the two,
// so saving that joined value as the flag would leave the learner locked after the debt is paid.
void TestStudentsPage::editingNeverWritesTheBalanceLock()
{
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    // 6000 is above the threshold of 5000, so the learner counts as locked while his own flag is
    // still off.
    charge(id, 6000);
    StudentsPage page;
    QVERIFY(page.selectedStudent().feeLocked);
    prompts->act(fillAndSave([](QDialog *dialog) {
        // The form shows the learner's own flag, not the balance lock.
        QVERIFY(!child<QCheckBox>(dialog, "feeLockCheck")->isChecked());
        child<QLineEdit>(dialog, "guardianNameEdit")->setText(QStringLiteral("Rose Wanjiru"));
    }));
    click(&page, "editStudentButton");
    QCOMPARE(scalarOf(QStringLiteral("SELECT guardian_name FROM students")).toString(),
        QStringLiteral("Rose Wanjiru"));
    // The edit was saved, and still the flag is off; the lock shown in the list came from the
    // balance alone.
    QVERIFY(!DatabaseManager::instance().studentOwnFeeLock(id));
    // Once paid, the lock is gone.
    charge(id, 6000, QStringLiteral("PAYMENT"));
    QVERIFY(!DatabaseManager::instance().isStudentFeeLocked(id));
}

// The flag is set on an edit, taken off on a second edit, and set once more on a new learner,
// since a new learner has no id until the form has saved him.
void TestStudentsPage::ownLockIsShownAndWrittenByItsWriter()
{
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    StudentsPage page;
    prompts->act(
        fillAndSave([](QDialog *dialog) { child<QCheckBox>(dialog, "feeLockCheck")->setChecked(true); }));
    click(&page, "editStudentButton");
    QVERIFY(DatabaseManager::instance().studentOwnFeeLock(id));
    // The lock leaves an audit entry of its own, and it is the last one, so it was written after
    // any entry of the learner's save.
    QCOMPARE(lastAuditEntry().first, QStringLiteral("STUDENT_FEE_LOCK"));
    QCOMPARE(cellText(learnerTable(&page), 0, 9), QStringLiteral("\U0001F512 Fee Locked"));

    prompts->act(fillAndSave([](QDialog *dialog) {
        QVERIFY(child<QCheckBox>(dialog, "feeLockCheck")->isChecked());
        child<QCheckBox>(dialog, "feeLockCheck")->setChecked(false);
    }));
    click(&page, "editStudentButton");
    QVERIFY(!DatabaseManager::instance().studentOwnFeeLock(id));

    // A new learner admitted with the box ticked is locked from the start.
    prompts->act(fillAndSave([](QDialog *dialog) {
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Brian Otieno"));
        child<QCheckBox>(dialog, "feeLockCheck")->setChecked(true);
    }));
    page.openNewStudentDialog();
    // Found by name, since the form proposed the admission number and the test never learned it.
    const int newId
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE full_name = 'Brian Otieno'")).toInt();
    QVERIFY(newId > 0);
    QVERIFY(DatabaseManager::instance().studentOwnFeeLock(newId));
}

// One form is saved three times: with a blank name, with a number already held, and at last with a
// free number. What was typed before the first refusal must still be there at the end and be
// stored.
void TestStudentsPage::refusedSaveKeepsTheFormOpen()
{
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    StudentsPage page;
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        auto *saveButton = dialog->findChild<QPushButton *>(QStringLiteral("saveLearnerButton"));
        // Three blanks are no name; the check is made on the text without its outer blanks.
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("   "));
        child<QLineEdit>(dialog, "guardianNameEdit")->setText(QStringLiteral("Typed Guardian"));
        fillPlacement(dialog);
        saveButton->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
        QCOMPARE(prompts->last().text, QStringLiteral("Student name is required."));
        QVERIFY(dialog->isVisible() || dialog->result() != QDialog::Accepted);
        QCOMPARE(child<QLineEdit>(dialog, "guardianNameEdit")->text(), QStringLiteral("Typed Guardian"));
        // A duplicate admission number: named with its holder, form kept.
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Brian Otieno"));
        // Typed by the user, so it is not exchanged for the next free number; the message names
        // the holder and leaves the choice to the user.
        child<QLineEdit>(dialog, "admissionNoEdit")->setText(QStringLiteral("ADM-001"));
        saveButton->click();
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Learner Not Saved"));
        QCOMPARE(prompts->last().text,
            QStringLiteral(
                "The admission number ADM-001 is already held by Amina Wanjiru. Nothing was saved: "
                "enter another number."));
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        child<QLineEdit>(dialog, "admissionNoEdit")->setText(QStringLiteral("ADM-002"));
        saveButton->click();
    });
    // Two answers for the two boxes that open while the form is still being filled: the missing
    // name and the number already held.
    prompts->press(QMessageBox::Ok).press(QMessageBox::Ok);
    page.openNewStudentDialog();
    QCOMPARE(scalarOf(QStringLiteral("SELECT guardian_name FROM students WHERE admission_no = 'ADM-002'"))
                 .toString(),
        QStringLiteral("Typed Guardian"));
    QCOMPARE(listedRows(learnerTable(&page)), 2);
}

void TestStudentsPage::transferFieldsFollowTheCategory()
{
    StudentsPage page;
    prompts->act(fillAndSave([](QDialog *dialog) {
        auto *category = child<QComboBox>(dialog, "enrollmentCombo");
        auto *school = child<QLineEdit>(dialog, "previousSchoolEdit");
        // Entry 1 is the category that asks for an earlier school and a transfer letter; going
        // back to entry 0 closes the fields again.
        category->setCurrentIndex(1);
        QVERIFY(school->isEnabled());
        QVERIFY(child<QLineEdit>(dialog, "transferLetterEdit")->isEnabled());
        school->setText(QStringLiteral("Hillside Primary"));
        category->setCurrentIndex(0);
        QVERIFY(!school->isEnabled());
        // Closing the field does not clear it, so a category changed by mistake loses no typing.
        // The text is also stored although the field is closed, as the last comparison shows.
        QCOMPARE(school->text(), QStringLiteral("Hillside Primary"));
        child<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Njeri Kamau"));
    }));
    page.openNewStudentDialog();
    QCOMPARE(scalarOf(QStringLiteral("SELECT previous_school FROM students")).toString(),
        QStringLiteral("Hillside Primary"));
}

// "stored" is the text in the record, "typed" goes in by keyboard, "chosen" is set as a date.
// "saved" is compared only where nothing is typed, so the last row leaves it empty.
void TestStudentsPage::dateOfBirthIsStoredAsAnIsoDate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("none recorded stays empty") << ""
                                               << "" << QDate() << "";
    QTest::newRow("chosen date") << ""
                                 << "" << QDate(2015, 3, 14) << "2015-03-14";
    // Shown as a date, left alone: kept as stored, never rewritten by a
    // field the user did not touch.
    QTest::newRow("day-first record left alone") << "14/03/2015"
                                                 << "" << QDate() << "14/03/2015";
    QTest::newRow("unreadable record kept untouched") << "sometime in 2015"
                                                      << "" << QDate() << "sometime in 2015";
    QTest::newRow("unreadable record replaced by a chosen date") << "sometime in 2015"
                                                                 << "" << QDate(2015, 3, 14) << "2015-03-14";
    QTest::newRow("typed day-first") << "2014-02-03"
                                     << "14/03/2015" << QDate() << "";
}

// The date of birth is a date: whatever is typed or was stored, the record
// gets an ISO date, or keeps a text it cannot read as long as no date is
// chosen in its place.
void TestStudentsPage::dateOfBirthIsStoredAsAnIsoDate()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QDate, chosen);
    QFETCH(QString, saved);
    StudentRecord s = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    s.dob = stored;
    const int id = save(s);
    StudentsPage page;
    prompts->act(fillAndSave([&](QDialog *dialog) {
        auto *dob = child<QDateEdit>(dialog, "dobEdit");
        // The calendar is the other way to give a date besides the keyboard, and the form has to
        // offer it.
        QVERIFY(dob->calendarPopup());
        if (chosen.isValid())
            dob->setDate(chosen);
        // Real key presses, because setDate() would pass over what the field does with each
        // character. The whole text is selected first so the keys replace it, and Tab leaves the
        // field as a user would.
        if (!typed.isEmpty()) {
            dob->setFocus();
            dob->selectAll();
            QTest::keyClicks(dob, typed);
            QTest::keyClick(dob, Qt::Key_Tab);
        }
    }));
    click(&page, "editStudentButton");
    const QString dob = DatabaseManager::instance().studentById(id).dob;
    if (typed.isEmpty()) {
        QCOMPARE(dob, saved);
    } else {
        // Which date the keys add up to is not checked, only that the record holds a readable ISO
        // date and not the text "14/03/2015" as typed.
        QVERIFY2(dob != typed, qPrintable(dob));
        QVERIFY2(QDate::fromString(dob, Qt::ISODate).isValid(), qPrintable(dob));
    }
}

// At its smallest size the form never scrolls sideways, so moving from field
// to field keeps every label beside its field; "&" in a label shows as itself.
void TestStudentsPage::formLabelsStayBesideTheirFields()
{
    StudentsPage page;
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The smallest size is the hard case: a field too wide for it would make the area scroll
        // sideways.
        dialog->resize(dialog->minimumSize());
        dialog->show();
        auto *tabs = child<QTabWidget>(dialog, "profileTabs");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            // Lets the layout of the tab just opened take place; the positions measured below
            // would otherwise be those from before.
            QCoreApplication::processEvents();
            auto *area = qobject_cast<QScrollArea *>(tabs->widget(tab));
            QVERIFY(area);
            for (QWidget *field : area->widget()->findChildren<QWidget *>()) {
                // Looks only at fields that Tab can reach and that their form does not hide.
                // isVisibleTo() asks about the form itself, so a field further down, out of sight
                // for now, is still checked.
                if (!(field->focusPolicy() & Qt::TabFocus) || !field->isVisibleTo(area->widget()))
                    continue;
                // Does what moving to the field does, which is to scroll it into view; the
                // sideways bar must not move for any of them.
                area->ensureWidgetVisible(field);
                QCOMPARE(area->horizontalScrollBar()->value(), 0);
            }
            for (QLabel *label : area->widget()->findChildren<QLabel *>()) {
                // In a label tied to a field a single "&" marks a shortcut letter and vanishes
                // from sight. The doubled ones are taken out first, so "A && B" passes and "A & B"
                // is caught.
                if (label->buddy())
                    QVERIFY2(!QString(label->text()).remove(QLatin1String("&&")).contains(QLatin1Char('&')),
                        qPrintable(label->text()));
            }
        }
        // The button's text is a symbol, two blanks and then the caption; the part after the
        // blanks is compared, with "S" as its shortcut letter.
        QCOMPARE(child<QPushButton>(dialog, "saveLearnerButton")->text().section(QLatin1String("  "), 1),
            QStringLiteral("&Save"));
        dialog->reject();
    });
    page.openNewStudentDialog();
}

void TestStudentsPage::onlyActionsTheRoleMayTakeAreOffered_data()
{
    QTest::addColumn<QString>("role");
    // One letter per button: enrol, manage classes, import, pathway, edit,
    // delete. Y shown, - hidden.
    QTest::addColumn<QString>("offered");
    QTest::newRow("principal") << "Principal"
                               << "YYYYYY";
    // Read by position: the secretary may enrol, import, set pathways, edit and delete, and only
    // the second letter, managing classes, is hidden.
    QTest::newRow("secretary") << "Secretary"
                               << "Y-YYYY";
    QTest::newRow("teacher") << "Teacher"
                             << "------";
    QTest::newRow("bursar") << "Bursar"
                            << "------";
    QTest::newRow("storekeeper") << "Storekeeper"
                                 << "------";
}

// Hiding is tested here, and actionsNeedTheEnrolmentRight() tests the refusal behind it. The
// learner is stored while the Principal is still signed in, before the role of the row takes over.
void TestStudentsPage::onlyActionsTheRoleMayTakeAreOffered()
{
    QFETCH(QString, role);
    QFETCH(QString, offered);
    save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    signIn(role);
    StudentsPage page;
    // A function and not a value, because it is asked again after the change of user further down.
    const auto shown = [&page] {
        QString letters;
        for (const char *name : {"enrollStudentButton", "manageClassesButton", "importCsvButton",
                 "pathwayButton", "editStudentButton", "deleteStudentButton"})
            letters += isOffered(&page, name) ? QLatin1Char('Y') : QLatin1Char('-');
        return letters;
    };
    QCOMPARE(shown(), offered);
    // What every role that opens the page may do stays offered.
    for (const char *name : {"reportCardButton", "idCardButton", "exportCsvButton"})
        QVERIFY(isOffered(&page, name));
    // A double click on a row opens nothing to refuse.
    if (offered.startsWith(QLatin1Char('-'))) {
        // The signal is emitted by hand, as no mouse is at work. For a role that may not edit, it
        // must open neither the form nor a refusal.
        auto *table = learnerTable(&page);
        emit table->doubleClicked(table->model()->index(0, 1));
        QCOMPARE(prompts->count(), 0);
    }
    // A switch of user is followed at the next refresh.
    signIn(QStringLiteral("Principal"));
    page.refreshStudents();
    QCOMPARE(shown(), QStringLiteral("YYYYYY"));
}

// Two roles by five buttons gives ten rows, named like "Bursar pathwayButton".
void TestStudentsPage::actionsNeedTheEnrolmentRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("button");
    for (const char *role : {"Bursar", "Teacher"}) {
        for (const char *button : {"enrollStudentButton", "editStudentButton", "deleteStudentButton",
                 "importCsvButton", "pathwayButton"})
            QTest::addRow("%s %s", role, button) << QString::fromLatin1(role) << QString::fromLatin1(button);
    }
}

// The buttons are hidden from these roles, yet they are triggered here: the right has to be
// checked again by the action itself. One box, one refusal naming the role, and the learner still
// in the store.
void TestStudentsPage::actionsNeedTheEnrolmentRight()
{
    QFETCH(QString, role);
    QFETCH(QString, button);
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    signIn(role);
    StudentsPage page;
    // A teacher outside any scope sees no learner; the direct call of the
    // main window's link reaches the dialog all the same.
    prompts->press(QMessageBox::Ok);
    if (page.selectedStudent().id > 0 || button == QLatin1String("enrollStudentButton")
        || button == QLatin1String("importCsvButton") || button == QLatin1String("pathwayButton"))
        trigger(&page, qPrintable(button));
    else
        page.openStudentDialog(DatabaseManager::instance().studentById(id));
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    QVERIFY(prompts->last().text.contains(QStringLiteral("'%1'").arg(role)));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 1);
    // The links of the program's scheme reach the dialog directly.
    prompts->press(QMessageBox::Ok);
    // Asks for a new learner this time. It is refused as well, so the check does not hang on which
    // learner is opened.
    page.openStudentDialog(StudentRecord());
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    QCOMPARE(prompts->count(), 2);
}

// Amina has a fee record and Brian has none, which gives both courses on one page: the refusal for
// her, and for him the question, answered first with No and then with Yes.
void TestStudentsPage::deleteAsksOnlyWhatTheStoreAllows()
{
    const int paying = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    const int plain = save(learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno")));
    charge(paying, 1500);
    StudentsPage page;
    // A learner with fee records is not offered a delete the store refuses:
    // one box says why, and no question comes first.
    const int before = prompts->count();
    // Ok and not Yes: the box only informs. A question in its place, or one before it, would also
    // upset the count below.
    prompts->press(QMessageBox::Ok);
    click(&page, "deleteStudentButton");
    QCOMPARE(prompts->count(), before + 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Delete Student"));
    QVERIFY2(
        prompts->last().text.startsWith(QLatin1String("Learner Amina Wanjiru (ADM-001) cannot be deleted: ")),
        qPrintable(prompts->last().text));
    QVERIFY2(prompts->last().text.contains(QLatin1String("Set the learner's status to Transferred or Left")),
        qPrintable(prompts->last().text));
    QCOMPARE(DatabaseManager::instance().studentById(paying).id, paying);

    chooseRow(learnerTable(&page), 1);
    prompts->press(QMessageBox::No);
    click(&page, "deleteStudentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Delete student Brian Otieno (ADM-002)?"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    prompts->press(QMessageBox::Yes);
    click(&page, "deleteStudentButton");
    // Looking up a learner who is gone gives a record with id 0.
    QCOMPARE(DatabaseManager::instance().studentById(plain).id, 0);
    QCOMPARE(listedRows(learnerTable(&page)), 1);
    QCOMPARE(lastAuditEntry().first, QStringLiteral("STUDENT_DELETE"));
}

void TestStudentsPage::reportCardGetsMarksOfItsTermAndYear()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    // Everything but subject, term and year is the same for the three marks, so only those can
    // decide which of them is printed.
    const auto mark = [id](const char *subject, const char *term, const char *year) {
        AssessmentRecord m;
        m.studentId = id;
        m.subject = QString::fromLatin1(subject);
        m.term = QString::fromLatin1(term);
        m.academicYear = QString::fromLatin1(year);
        m.examType = QStringLiteral("End-Term Assessment");
        m.score = 71;
        QString error;
        QVERIFY2(DatabaseManager::instance().saveAssessment(m, &error), qPrintable(error));
    };
    // The only mark that fits the school's current Term 2 of 2026. Agriculture differs in the term
    // alone and Mathematics in the year alone, so leaving out either condition lets one of them
    // onto the card.
    mark("Kiswahili", "Term 2", "2026");
    mark("Agriculture", "Term 1", "2026");
    mark("Mathematics", "Term 2", "2025");
    StudentsPage page;
    prompts->accept();
    click(&page, "reportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    // Reading the print needs this program; what can be checked without it is checked above this
    // line.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = pdfText(prompts->previewFiles().first());
    QVERIFY2(text.contains(QLatin1String("Kiswahili")), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("Agriculture")));
    QVERIFY(!text.contains(QLatin1String("Mathematics")));
}

// The balance is exactly the threshold, which already refuses the card, in line with the "at the
// threshold" row of balanceAndLockColours_data().
void TestStudentsPage::reportCardRefusedUnderTheFeeLock()
{
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    charge(id, 5000);
    // A role that is held to the fee lock. The same page serves the administrator below without a
    // refresh, so the role is looked up when the button is clicked.
    signIn(QStringLiteral("Bursar"));
    StudentsPage page;
    prompts->press(QMessageBox::Ok);
    click(&page, "reportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Report Card Locked \u2014 Fee Policy"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("Current Fee Balance: KES 5,000.00\nFee Lock "
                                                         "Threshold: KES 5,000.00")),
        qPrintable(prompts->last().text));
    QVERIFY(
        prompts->last().text.startsWith(QLatin1String("Summative Report Card for Amina Wanjiru (ADM-001)")));
    QVERIFY(prompts->previewFiles().isEmpty());
    // An administrator prints it all the same.
    signIn(QStringLiteral("School Administrator"));
    prompts->accept();
    click(&page, "reportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
}

// One page prints the card of the chosen learner and then the batch sheet. Five learners are
// stored so that one more is listed than the sheet takes.
void TestStudentsPage::identityCards()
{
    for (int n = 1; n <= 5; ++n)
        QVERIFY(save(learner(QStringLiteral("ADM-00%1").arg(n), QStringLiteral("Learner %1").arg(n))));
    StudentsPage page;
    chooseRow(learnerTable(&page), 2);
    prompts->accept().accept();
    click(&page, "idCardButton");
    trigger(&page, "batchIdSheetButton");
    QCOMPARE(prompts->previewFiles().size(), 2);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString proof = pdfText(prompts->previewFiles().at(0));
    QVERIFY2(proof.contains(QLatin1String("Learner 3")), qPrintable(proof));
    QVERIFY(!proof.contains(QLatin1String("Learner 1")));
    // Learner 4 is on the sheet and Learner 5 is not, though the third row is chosen and all five
    // are listed: the sheet is not filled from the chosen row to the end.
    const QString sheet = pdfText(prompts->previewFiles().at(1));
    QVERIFY(sheet.contains(QLatin1String("Learner 4")));
    QVERIFY(!sheet.contains(QLatin1String("Learner 5")));
}

void TestStudentsPage::pathwayIsSavedAndConfirmed()
{
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    const int brian = save(learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno")));
    StudentsPage page;
    // The second learner, so that a dialog opening on the first entry of its list would fail the
    // comparison of the current text.
    chooseRow(learnerTable(&page), 1);
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("2026+ CBC Senior School 3-Pathway Assignment"));
        auto *learners = child<QComboBox>(dialog, "pathwayLearnerCombo");
        QCOMPARE(learners->count(), 2);
        QCOMPARE(learners->currentText(), QStringLiteral("Brian Otieno (ADM-002) \u2014 Grade 7"));
        // Not among the pathways offered, and with blanks around it: free text is taken and stored
        // without the blanks.
        child<QComboBox>(dialog, "pathwayCombo")->setCurrentText(QStringLiteral("  Marine Science  "));
        dialog->accept();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "pathwayButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Pathway Updated"));
    QCOMPARE(prompts->last().text, QStringLiteral("Brian Otieno (ADM-002) assigned to:\nMarine Science"));
    QCOMPARE(DatabaseManager::instance().studentById(brian).pathway, QStringLiteral("Marine Science"));
    // The row shows the new pathway without the test asking for a refresh.
    QCOMPARE(cellText(learnerTable(&page), 1, 5), QStringLiteral("Grade 7 (East) \u2022 Marine Science"));

    // Typed text that names no learner is refused with the form kept open.
    prompts->act([this](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QComboBox>(dialog, "pathwayLearnerCombo")->setEditText(QStringLiteral("nobody we know"));
        // The learner box takes typing, so its text may fit no learner. Saving must then ask again
        // and must not fall back to the learner who was current before; the pathway is compared
        // once more at the end.
        child<QPushButton>(dialog, "savePathwayButton")->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Choose a Learner"));
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!child<QPushButton>(dialog, "savePathwayButton")->text().contains(QLatin1String("Pathway")));
        dialog->reject();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "pathwayButton");
    QCOMPARE(DatabaseManager::instance().studentById(brian).pathway, QStringLiteral("Marine Science"));
}

// A spreadsheet takes a cell that begins with "=" or "@" for a formula, so the export puts an
// apostrophe in front. The test covers such names, a phone beginning with "+", quotes inside a
// name, and large and broken amounts.
void TestStudentsPage::learnerExportIsSafeForSpreadsheets()
{
    StudentRecord a = learner(QStringLiteral("ADM-001"), QStringLiteral("=HYPERLINK(\"http://x\")"));
    // Begins with "+" and is still written without an apostrophe, so that the number stays as it
    // is for whoever reads the file.
    a.guardianPhone = QStringLiteral("+254 712 345 678");
    const int big = save(a);
    StudentRecord b = learner(QStringLiteral("ADM-002"), QStringLiteral("Amina \"Mimi\" Wanjiru"));
    b.guardianName = QStringLiteral("@Rose");
    const int small = save(b);
    charge(big, 1250000);
    charge(small, 2500.5);
    StudentsPage page;
    const QString path = env->path(QStringLiteral("learners.csv"));
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(&page, "exportCsvButton");
    QCOMPARE(prompts->requests().first().title, QStringLiteral("Export NEMIS Student CSV"));
    QCOMPARE(prompts->last().title, QStringLiteral("Export Complete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Exported 2 student records to %1").arg(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A byte-order mark first: a spreadsheet opened by double-click reads UTF-8 only after one.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The mark is three bytes long and is cut off before the text is split.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QLatin1Char('\n'));
    // The heading, two learners and the empty piece after the last line break.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0),
        QStringLiteral("AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,BoardingStatus,"
                       "GuardianName,GuardianPhone,FeeBalance"));
    // The name gets the apostrophe and its quotes are doubled. The guardian's name holds the same
    // formula, but behind the word "Guardian", so it needs none. The balance is written in full
    // with two decimals and no grouping: 1250000.00.
    QCOMPARE(lines.at(1),
        QStringLiteral("\"ADM-001\",\"'=HYPERLINK(\"\"http://x\"\")\",\"Female\",\"\",\"\",\"Grade 7\","
                       "\"East\",\"Day Scholar\",\"Guardian =HYPERLINK(\"\"http://x\"\")\","
                       "\"+254 712 345 678\",1250000.00"));
    QCOMPARE(lines.at(2),
        QStringLiteral("\"ADM-002\",\"Amina \"\"Mimi\"\" Wanjiru\",\"Female\",\"\",\"\",\"Grade 7\","
                       "\"East\",\"Day Scholar\",\"'@Rose\",\"+254700000001\",2500.50"));
    QCOMPARE(lines.at(3), QString());
    // A filtered table exports what it lists.
    searchFor(&page, QStringLiteral("Mimi"));
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(&page, "exportCsvButton");
    QCOMPARE(prompts->last().text, QStringLiteral("Exported 1 student record to %1").arg(path));
    // The same QFile object is used again, and it has to be closed before it can open the file the
    // second export wrote.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two line breaks, the heading and one learner: the second export replaced the file and added
    // nothing to the old one.
    QCOMPARE(file.readAll().count('\n'), 2);
    // The store's reader reads a doubled quote back whole.
    QCOMPARE(readCsv(lines.at(2)).records.value(0).cells.value(1), QStringLiteral("Amina \"Mimi\" Wanjiru"));
}

void TestStudentsPage::learnerExportReportsAFailedWrite()
{
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    StudentsPage page;
    // The folder does not exist, so the file cannot be opened. The message has to name the path,
    // and nothing may be left there.
    const QString path = env->path(QStringLiteral("missing/folder/learners.csv"));
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(&page, "exportCsvButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QVERIFY(prompts->last().text.contains(path));
    QVERIFY(!QFile::exists(path));
    // Cancelled: nothing said.
    prompts->cancel();
    trigger(&page, "exportCsvButton");
    // The file dialog, the warning, and the file dialog that was cancelled; a fourth prompt would
    // mean that the cancel was commented on.
    QCOMPARE(prompts->count(), 3);
}

// The series is the text chosen or typed, "proposed" the file name the save dialog must open with.
// In both rows it carries the first word of the series in small letters.
void TestStudentsPage::candidateExportProposesTheSeriesName_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("senior placement") << "Senior School Placement (Grade 10)"
                                      << "knec_candidates_senior.csv";
    QTest::newRow("typed with year") << "KCSE 2027"
                                     << "knec_candidates_kcse.csv";
}

void TestStudentsPage::candidateExportProposesTheSeriesName()
{
    QFETCH(QString, series);
    QFETCH(QString, proposed);
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    StudentRecord gone = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"));
    // Only active learners are candidates, so the message below counts one of the two stored.
    gone.status = QStringLiteral("Transferred");
    QVERIFY(save(gone));
    StudentsPage page;
    const QString path = env->path(QStringLiteral("candidates.csv"));
    prompts->choose(series).choose(path).press(QMessageBox::Ok);
    trigger(&page, "knecCsvButton");
    QCOMPARE(prompts->requests().at(0).kind, PromptKind::Item);
    // The list of series can be typed over, which is how "KCSE 2027" gets in.
    QVERIFY(prompts->requests().at(0).editable);
    QCOMPARE(prompts->requests().at(1).directory, proposed);
    QCOMPARE(prompts->last().title, QStringLiteral("KNEC Registration Exported"));
    QCOMPARE(
        prompts->last().text, QStringLiteral("Exported 1 active candidate for %1 to:\n%2").arg(series, path));

    const QString unwritable = env->path(QStringLiteral("missing/candidates.csv"));
    prompts->choose(series).choose(unwritable).press(QMessageBox::Ok);
    trigger(&page, "knecCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QCOMPARE(prompts->last().text, QStringLiteral("Cannot open %1 for writing.").arg(unwritable));
}

// The teacher's scope is Grade 4 while the series chosen speaks of Grade 9. The scope decides: the
// learner in Grade 9 stays out and the one in Grade 4 is written.
void TestStudentsPage::teacherExportsOnlyTheCandidatesOfTheScope()
{
    QVERIFY(
        save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 4"))));
    QVERIFY(
        save(learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"), QStringLiteral("Grade 9"))));
    QVERIFY(
        save(learner(QStringLiteral("ADM-003"), QStringLiteral("Chao Mwangi"), QStringLiteral("Grade 6"))));
    signInScopedTeacher(QStringLiteral("Grade 4"), QStringLiteral("Science"));
    StudentsPage page;
    const QString path = env->path(QStringLiteral("candidates.csv"));
    prompts->choose(QStringLiteral("KJSEA (Grade 9)")).choose(path).press(QMessageBox::Ok);
    trigger(&page, "knecCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("KNEC Registration Exported"));
    QVERIFY2(prompts->last().text.startsWith(QLatin1String("Exported 1 active candidate for")),
        qPrintable(prompts->last().text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QVERIFY(csv.contains(QLatin1String("Amina Wanjiru")));
    QVERIFY(!csv.contains(QLatin1String("Brian Otieno")));
    QVERIFY(!csv.contains(QLatin1String("Chao Mwangi")));
}

void TestStudentsPage::deleteShowsWhyALearnerWhoIsOutStays_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("library loan") << "loan";
    QTest::newRow("active gate pass") << "pass";
}

// Each row leaves one thing open, a book not returned or a pass still running. Either one stops
// the delete, and the message has to name it so that the user knows what to settle first.
void TestStudentsPage::deleteShowsWhyALearnerWhoIsOutStays()
{
    QFETCH(QString, open);
    const int id = save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru")));
    if (open == QLatin1String("loan")) {
        // The book is written before the loan that refers to it as book 1.
        execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category) "
                                  "VALUES ('978-1', 'Atlas', 'Anon', 'Reference')"));
        execOrFail(QStringLiteral("INSERT INTO book_loans (book_id, student_id, borrow_date, due_date) "
                                  "VALUES (1, ?, '2026-03-01', '2026-03-15')"),
            {id});
    } else {
        // No status is given here, yet the message below calls the pass ACTIVE, so that is what
        // the store assumes for a pass nobody has closed.
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, "
                           "expected_return_time, created_at) VALUES (?, 'ADM-001', 'Amina Wanjiru', "
                           "'Grade 7', 'East', 'Medical', 'Clinic', 'Deputy', '10:00', '14:00', "
                           "'2026-03-02T10:00:00')"),
            {id});
    }
    StudentsPage page;
    const int before = prompts->count();
    prompts->press(QMessageBox::Ok);
    click(&page, "deleteStudentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Delete Student"));
    QCOMPARE(prompts->count(), before + 1);
    QVERIFY2(prompts->last().text.contains(open == QLatin1String("loan")
                     ? QLatin1String("1 library loan (Atlas to Amina Wanjiru (ADM-001), still out)")
                     : QLatin1String("1 gate pass (Medical of Amina Wanjiru (ADM-001), 10:00, ACTIVE)")),
        qPrintable(prompts->last().text));
    QCOMPARE(DatabaseManager::instance().studentById(id).id, id);
}

// Covers the whole way of a file: chosen, shown in the box, imported, summed up in the message and
// listed on the page.
void TestStudentsPage::importThroughTheDialog()
{
    QVERIFY(save(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"))));
    const QString file = env->path(QStringLiteral("admissions.csv"));
    {
        // The inner block closes the file at its end, so the text is on disk before the dialog
        // reads it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The template brings a heading and two learners. The eight lines added below use Amina's
        // number with other names, so the result is 2 imported and 8 skipped.
        QString text = QString::fromLatin1(StudentsPage::importTemplateCsv());
        for (int n = 0; n < 8; ++n)
            text += QStringLiteral("ADM-001,Duplicate %1,Male\n").arg(n);
        out.write(text.toUtf8());
    }
    StudentsPage page;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Bulk Import Students from CSV"));
        // Text pasted earlier has to give way to the file chosen next.
        child<QTextEdit>(dialog, "importTextEdit")->setPlainText(QStringLiteral("pasted text"));
        dialog->findChild<QPushButton *>(QStringLiteral("PrimaryButton"))->click();
        QCOMPARE(child<QLabel>(dialog, "importStatusLabel")->text(), file);
        QVERIFY(child<QTextEdit>(dialog, "importTextEdit")
                    ->toPlainText()
                    .startsWith(QLatin1String("AdmissionNo,")));
        child<QPushButton>(dialog, "importNowButton")->click();
    });
    prompts->choose(file).press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Student CSV Import Complete"));
    const QString message = prompts->last().text;
    QVERIFY2(message.startsWith(QStringLiteral(
                 "Records Imported / Updated: 2\nSkipped Rows: 8\n\nNotes (first 5):\n\u2022 ")),
        qPrintable(message));
    // Eight rows were skipped but only five notes are listed, so a long list of faults does not
    // fill the screen.
    QCOMPARE(message.count(QStringLiteral("\u2022")), 5);
    // Amina and the two learners of the template.
    QCOMPARE(listedRows(learnerTable(&page)), 3);
    const StudentRecord imported
        = DatabaseManager::instance().studentsWithNumber(QStringLiteral("ADM-2026-101")).value(0);
    QCOMPARE(imported.pathway, QStringLiteral("STEM (Science, Technology, Engineering & Mathematics)"));
    QCOMPARE(imported.guardianPhone, QStringLiteral("+254712345678"));
}

// A list of headings alone was told "Nothing Imported", 0 and 0, with no
// word of why.
void TestStudentsPage::headingLineAloneSaysSo()
{
    StudentsPage page;
    // The list has good headings and a line break but no row after it. Both counts are 0, so the
    // note is the only thing that tells the user why.
    prompts->act([&](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, "importTextEdit")
            ->setPlainText(QStringLiteral("AdmissionNo,FullName,Gender,GradeLevel\r\n"));
        child<QPushButton>(request.dialog, "importNowButton")->click();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Nothing Imported"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Records Imported / Updated: 0\nSkipped Rows: 0\n\nNotes (first 1):\n\u2022 The file holds a "
            "heading line and no learner below it, so nothing was imported."));
}

// A refused list of three learners (two columns name one field), with the
// rows of empty cells a spreadsheet leaves below them: the import dialog
// closed on the refusal, and said one skipped row more than the list held.
void TestStudentsPage::listRefusedWholeKeepsTheFormOpenAndCountsItsLearners()
{
    StudentsPage page;
    // "FullName" and "Full Name" stand for the same field, which refuses the list as a whole. The
    // last line has only empty cells and is no learner, so three skipped rows are expected and not
    // four.
    const QString list
        = QStringLiteral("AdmissionNo,FullName,Full Name\nADM-500,Wanjiku Mwangi,Wanjiku Mwangi\n"
                         "ADM-501,Otieno Ouma,Otieno Ouma\nADM-502,Akinyi Achieng,Akinyi Achieng\n,,\n");
    bool keptOpen = false;
    QString kept;
    prompts->act([&](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, "importTextEdit")->setPlainText(list);
        child<QPushButton>(request.dialog, "importNowButton")->click();
        // Noted while the form is still there; the comparisons follow after it has been closed by
        // hand.
        keptOpen = request.dialog->result() != QDialog::Accepted;
        kept = child<QTextEdit>(request.dialog, "importTextEdit")->toPlainText();
        request.dialog->reject();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QVERIFY(keptOpen);
    QCOMPARE(kept, list);
    QCOMPARE(prompts->last().title, QStringLiteral("Nothing Imported"));
    QVERIFY2(
        prompts->last().text.startsWith(QLatin1String("Records Imported / Updated: 0\nSkipped Rows: 3\n")),
        qPrintable(prompts->last().text));
}

// A class list with a line of a megabyte: the box shows it shortened and
// read-only with a note, and the import reads the file as it was read.
void TestStudentsPage::chosenFileWithAMegabyteLineIsImportedNotLaidOut()
{
    // The remark is 1024 * 1024 characters on one line, long enough to make laying it out in the
    // box the costly part.
    const QString file = env->path(QStringLiteral("long.csv"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("AdmissionNo,FullName,Remarks\nL-1,Amina Wanjiru," + QByteArray(1024 * 1024, 'x') + "\n");
    }
    StudentsPage page;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        dialog->findChild<QPushButton *>(QStringLiteral("PrimaryButton"))->click();
        auto *box = child<QTextEdit>(dialog, "importTextEdit");
        // The box holds a cut version of the file. It is locked so that nobody edits that text in
        // the belief that it is what gets imported.
        QVERIFY(box->isReadOnly());
        QVERIFY(box->toPlainText().size() < 1000);
        QVERIFY2(
            child<QLabel>(dialog, "importStatusLabel")->text().contains(QLatin1String("shown shortened")),
            qPrintable(child<QLabel>(dialog, "importStatusLabel")->text()));
        child<QPushButton>(dialog, "importNowButton")->click();
    });
    prompts->choose(file).press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Student CSV Import Complete"));
    QVERIFY2(prompts->last().text.startsWith(QLatin1String("Records Imported / Updated: 1\nSkipped Rows: 0")),
        qPrintable(prompts->last().text));
    // The learner on the long line arrives with his name whole, so the import did not work on the
    // shortened text.
    QCOMPARE(DatabaseManager::instance().studentsWithNumber(QStringLiteral("L-1")).value(0).fullName,
        QStringLiteral("Amina Wanjiru"));
}

// Saving the template is a side step within the import dialog: the box keeps its text, the dialog
// stays open, and closing it afterwards imports nothing.
void TestStudentsPage::importTemplateLeavesTheDialogOpen()
{
    StudentsPage page;
    const QString path = env->path(QStringLiteral("template.csv"));
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QTextEdit>(dialog, "importTextEdit")->setPlainText(QStringLiteral("kept"));
        child<QPushButton>(dialog, "saveTemplateButton")->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Template Saved"));
        QCOMPARE(child<QTextEdit>(dialog, "importTextEdit")->toPlainText(), QStringLiteral("kept"));
        dialog->reject();
    });
    prompts->choose(path).press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The heading, two sample learners and the empty piece after the last line break.
    QCOMPARE(lines.size(), 4);
    // After a byte-order mark: the template is filled in a spreadsheet.
    QCOMPARE(lines.at(0),
        QByteArray("\xEF\xBB\xBF"
                   "AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,"
                   "BoardingStatus,GuardianName,GuardianPhone"));
    // The pathway holds a comma and is therefore quoted; the cells around it are plain.
    QVERIFY(lines.at(1).contains(",\"STEM (Science, Technology, Engineering & Mathematics)\",Boarding,"));
    // Eleven cells for the eleven headings, read with the same reader the import data goes
    // through, so a pathway split at its comma would show here.
    QCOMPARE(readCsv(QString::fromUtf8(lines.at(2))).records.value(0).cells.size(), 11);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 0);
}

// Blanks, a line break and a tab count as nothing to import. No audit entry may be left either,
// since an import that never ran is no event.
void TestStudentsPage::emptyImportIsRefused()
{
    StudentsPage page;
    prompts->act([](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, "importTextEdit")->setPlainText(QStringLiteral(" \n\t"));
        request.dialog->accept();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Empty CSV"));
    QCOMPARE(prompts->last().text, QStringLiteral("Load or paste CSV student rows before importing."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'STUDENTS_CSV_IMPORT'"))
                 .toInt(),
        0);
}

void TestStudentsPage::importThatCannotBeSavedIsNoSuccess()
{
    StudentsPage page;
    QString rows;
    // Seven lines without a heading, "ADM-1,Learner 1" to "ADM-7,Learner 7"; arg() fills both
    // places in the line with the same number.
    for (int n = 1; n <= 7; ++n)
        rows += QStringLiteral("ADM-%1,Learner %1\n").arg(n);
    prompts->act([&rows](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, "importTextEdit")->setPlainText(rows);
        // The database goes away while the dialog is open.
        DatabaseManager::instance().close();
        // Accepting starts the import, which now meets a closed database. The user must get one
        // warning that names the cause, not a summary of counts.
        request.dialog->accept();
    });
    prompts->press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Student CSV Import Failed"));
    QVERIFY2(prompts->last().text.startsWith(QLatin1String("Import not saved: Database not open.")),
        qPrintable(prompts->last().text));
}

// A class list saved by a spreadsheet as "Unicode Text" (UTF-16LE with a
// byte-order mark, tab-separated) was read as UTF-8: every letter followed by
// a NUL, stored as learners nobody could find.
void TestStudentsPage::unicodeTextFileImportsWhole()
{
    const QString path = env->path(QStringLiteral("class list.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The two bytes that mark a text as UTF-16 with the low byte first.
    QByteArray bytes("\xFF\xFE");
    // Writes each character as two bytes, the low one first: "A" becomes 41 00 and the letter
    // U+00EB becomes EB 00. Done by hand, so the test does not lean on the same conversion it is
    // checking.
    for (const QChar c :
        QStringLiteral("ADM NO\tNAMES\tGENDER\r\nU-1\tZo\u00EB Achieng\tF\r\nU-2\tOtieno Ouma\tM\r\n"))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    file.write(bytes);
    // Closed before the page opens it, so that all of the text is on disk.
    file.close();

    StudentsPage page;
    QString status;
    prompts->act([&status](const PromptRequest &request) {
        // The button is looked up by its caption here, so a change of that text has to be made in
        // this test too.
        for (QPushButton *button : request.dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Choose CSV File..."))
                button->click();
        }
        // Taken before the dialog closes; the label must name the encoding that was recognised.
        status = child<QLabel>(request.dialog, "importStatusLabel")->text();
        request.dialog->accept();
    });
    prompts->choose(path);
    prompts->press(QMessageBox::Ok);
    trigger(&page, "importCsvButton");
    QVERIFY2(status.contains(QLatin1String("UTF-16LE")), qPrintable(status));
    QCOMPARE(prompts->last().title, QStringLiteral("Student CSV Import Complete"));
    // Joins the stored learners into one text, so a wrong letter, a missing row or a row too many
    // fails the same comparison. The list said F and M, and the store holds Female and Male.
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(admission_no || ' ' || full_name || ' ' || gender, "
                                     "'|') FROM students"))
                 .toString(),
        QStringLiteral("U-1 Zo\u00EB Achieng Female|U-2 Otieno Ouma Male"));
}

QTEST_MAIN(TestStudentsPage)
#include "tst_studentspage.moc"
