// The campus welfare page: its shell, the dormitories, school buses and
// pocket money tabs, driven through their buttons and dialogs and read back
// from the school database.
#include "app/RoleAccess.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/NumberEdit.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A field of the dialog being answered.
template <typename T> T *field(const PromptRequest &request, const char *name)
{
    // A request for a plain message box may carry no dialog, so that case gives null here just as
    // an unknown object name does. The lookup also fails when the widget exists under that name
    // but is not of type T.
    T *widget = request.dialog ? request.dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!widget)
        qWarning("no dialog field named %s", name);
    // Callers use the result at once, so the object name and type they pass must match the
    // dialog's; the warning above then names the field that was wanted.
    return widget;
}

// The first button of a tab (its object name is shared by every tab),
// clicked as a user clicks it: on the tab shown.
void clickPrimary(CampusWelfarePage &page, const char *tabName)
{
    // The lookup starts from the tab's own widget, because a search for the shared button name
    // over the whole page could find another tab's button.
    QWidget *tab = child<QWidget>(page, tabName);
    QVERIFY(tab);
    auto *tabs = child<QTabWidget>(page, "welfareTabs");
    QVERIFY(tabs && tabs->indexOf(tab) >= 0);
    // The tab is made current before the click, so the button's handler runs with the page in the
    // state a user would have it in.
    tabs->setCurrentWidget(tab);
    auto *button = tab->findChild<QPushButton *>(QStringLiteral("PrimaryButton"));
    QVERIFY(button);
    button->click();
}

// Stores a house directly, past the form and its checks, which is how tests get capacities such as
// 0 or 1500. The gender is fixed at 'Girls'; the test that refuses a boy a bed relies on it. The
// id is read back by name, so a test must not use one name twice.
int addHouse(const QString &name, int capacity, int points = 0)
{
    execOrFail(QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, house_points) "
                              "VALUES (?, 'Girls', ?, ?)"),
        {name, capacity, points});
    return scalarOf(QStringLiteral("SELECT id FROM dormitories WHERE house_name = ?"), {name}).toInt();
}

// Stores a route directly and returns its id, found by name, so names must differ within a test.
// The plate is always KDA 100A, which is why that text turns up in the combo entries and billing
// questions checked below.
int addRoute(const QString &name, double fee, const QString &insurance = QString(),
    const QString &inspection = QString())
{
    // A null QString binds as SQL NULL, so dates left out are swapped for empty text before they
    // are stored.
    execOrFail(
        QStringLiteral("INSERT INTO transport_routes (route_name, vehicle_reg, term_fee, insurance_expiry, "
                       "inspection_expiry) VALUES (?, 'KDA 100A', ?, ?, ?)"),
        {name, fee, insurance.isNull() ? QStringLiteral("") : insurance,
            inspection.isNull() ? QStringLiteral("") : inspection});
    return scalarOf(QStringLiteral("SELECT id FROM transport_routes WHERE route_name = ?"), {name}).toInt();
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each test and each data row. So every test starts from a new database with two learners, and
// none may count on rows that an earlier one stored. Dialog answers are queued on the prompt
// script before the click that opens the dialog.
class TestCampusWelfarePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot with its data by name: the slot ending in _data fills the table, and
    // the slot without the suffix runs once for each row of it.
    void openTabOutsideTheTabsKeepsTheTabAndReadsIt_data();
    void openTabOutsideTheTabsKeepsTheTabAndReadsIt();
    void splittersTurnAt860Pixels();

    void housesShowVacantBedsNeverBelowZero();
    void houseDialogCapacityDefaults_data();
    void houseDialogCapacityDefaults();
    void houseEditSavesTheHouseItOpenedWithAcrossAReload();
    void houseSavedUntouchedKeepsAGenderTheListLacks();
    void housePointsNeedAHouseAndKeepTheReason();
    void bedGoesToTheChosenLearnerAndHouse();
    void bedFormAsksBeforeMovingALearnerWhoHoldsABed();
    void bedFormRefusesTheHouseBeforeAskingAboutTheBoarder();
    void houseFormRequiresTheBedCapacity();

    void routeDialogDefaultsAndUpperCasePlate();
    void routeWithAMistypedExpiryIsRefused();
    void expiryAlerts_data();
    void expiryAlerts();
    void billingIsRefusedWithoutTheRight_data();
    void billingIsRefusedWithoutTheRight();
    void billingPostsInvoicesOnceAndKeepsTheChain();
    void billingWithFailedInvoicesWarns();
    void riderSavedIsTheOneChosenAcrossAReload();

    void walletWithdrawsTheWholeBalanceAndNoMore();
    void walletPreselectsTheSelectedLearner();
    void walletWithoutLearnersSaysSo();
    void walletAmountStartsEmptyAndIsRequired();
    void housePointsHeadingInViewAt1366();

private:
    // The script is declared after the environment and so is destroyed before it, the same order
    // cleanup() keeps.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    // Row ids of the two learners, set again by init() for every test. Amina is a boarder in Grade
    // 7; Brian is a day scholar.
    int m_amina = 0;
    int m_brian = 0;
};

void TestCampusWelfarePage::init()
{
    // This date is today for every test. The bed date 14 Mar 2026, the proposed expiry 2026-09-14
    // and the 30 day alert limit of 2026-04-13 all follow from it, so moving it means changing
    // those too.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
    // The role that most tests work under. Tests about other roles sign in again before they build
    // the page.
    signInAs(QStringLiteral("Principal"));
    // The names are chosen so that Amina sorts before Brian: index 0 of a learner combo is Amina
    // and index 1 is Brian, and tests choose learners by those numbers.
    m_amina = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"),
        QStringLiteral("Grade 7"), QStringLiteral("Boarding"));
    m_brian = insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Brian Otieno"));
    // A failure in init() makes Qt Test skip the test function, so no test runs with an id of 0.
    QVERIFY(m_amina > 0 && m_brian > 0);
}

void TestCampusWelfarePage::cleanup()
{
    // Read before the script is destroyed on the next line. It counts the prompts that came up
    // without an answer queued for them.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    signInAs(QString(), QString(), 0, QString());
    env.reset();
    // Compared last because a failed QCOMPARE returns at once; placed higher, it would leave the
    // session and environment standing for the next test.
    QCOMPARE(unexpected, 0);
}

// The valid indexes are 0 to 5, so -1 and 6 are the nearest values outside on either side. Both
// must leave tab 1 showing, while 5, the last valid one, must be opened.
void TestCampusWelfarePage::openTabOutsideTheTabsKeepsTheTabAndReadsIt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("shown");
    QTest::newRow("-1") << -1 << 1;
    QTest::newRow("6") << 6 << 1;
    QTest::newRow("pocket money") << 5 << 5;
}

void TestCampusWelfarePage::openTabOutsideTheTabsKeepsTheTabAndReadsIt()
{
    QFETCH(int, index);
    QFETCH(int, shown);
    CampusWelfarePage page;
    auto *tabs = child<QTabWidget>(page, "welfareTabs");
    QCOMPARE(tabs->count(), 6);
    // Tab 1 is shown while the database still has no house or route, and the rows are added only
    // afterwards. A row seen later therefore proves a new read.
    tabs->setCurrentIndex(1);
    addHouse(QStringLiteral("Elgon"), 40);
    addRoute(QStringLiteral("Ngong Road"), 9000);
    // The tab opened shows what was stored since it was read; the others
    // are read as they are shown.
    page.openTab(index);
    QCOMPARE(tabs->currentIndex(), shown);
    // With -1 or 6 the page stays on tab 1 and reads it again, so the new route is there. With 5
    // only the pocket money tab is read, and the routes table keeps its 0 rows until tab 1 is
    // opened below.
    QCOMPARE(child<QTableWidget>(page, "transportRoutesTable")->rowCount(), shown == 1 ? 1 : 0);
    page.openTab(1);
    QCOMPARE(child<QTableWidget>(page, "transportRoutesTable")->rowCount(), 1);
    page.openTab(0);
    QCOMPARE(child<QTableWidget>(page, "dormHousesTable")->rowCount(), 1);
}

// The three split tabs lie side by side from a page width of 860 pixels and stack below it. Both
// sides of the limit are tried, 860 and 859.
void TestCampusWelfarePage::splittersTurnAt860Pixels()
{
    CampusWelfarePage page;
    // Qt holds back resize events for a hidden widget, so the page has to be visible for the
    // resizes to reach it at once.
    page.show();
    const QList<QSplitter *> splitters = {child<QSplitter>(page, "dormSplitter"),
        child<QSplitter>(page, "transportSplitter"), child<QSplitter>(page, "pocketSplitter")};
    page.resize(860, 700);
    for (QSplitter *splitter : splitters)
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
    page.resize(859, 700);
    for (QSplitter *splitter : splitters)
        QCOMPARE(splitter->orientation(), Qt::Vertical);
    // Widening again shows that the splitters also turn back, not only from side by side to
    // stacked.
    page.resize(1200, 700);
    for (QSplitter *splitter : splitters)
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
}

// Works with one house holding more learners than beds. Its own row must stop at 0, while the
// summary line still counts the surplus learner.
void TestCampusWelfarePage::housesShowVacantBedsNeverBelowZero()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Athi sorts before Baringo, so row 0 is the over-full house and row 1 the empty one in the
    // checks below.
    const int small = addHouse(QStringLiteral("Athi"), 1);
    addHouse(QStringLiteral("Baringo"), 3);
    QVERIFY(db.assignDormBed(m_amina, small, QStringLiteral("Cube A"), QStringLiteral("1")));
    // A house an older version filled past its beds (the store refuses it now).
    QVERIFY(execSql(QStringLiteral("INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, "
                                   "assigned_at) VALUES (?, ?, 'Cube A', '2', '2026-03-01')"),
        {m_brian, small}));
    CampusWelfarePage page;
    auto *houses = child<QTableWidget>(page, "dormHousesTable");
    // Athi has 1 bed and 2 learners, which gives -1 and is shown as 0. Baringo has 3 beds and
    // nobody in them.
    QCOMPARE(columnTexts(houses, 5), QStringList({"0", "3"}));
    // A house with no vacant bed has its figure in red, one with beds left in green.
    QCOMPARE(houses->item(0, 5)->foreground().color(), QColor(QStringLiteral("#dc2626")));
    QCOMPARE(houses->item(1, 5)->foreground().color(), QColor(QStringLiteral("#059669")));
    // The over-full house lowers the figure of all houses together.
    QCOMPARE(child<QLabel>(page, "dormSummaryLabel")->text(),
        QStringLiteral("Boarding Houses: 2   •   Total Bed Capacity: 4   •   Occupied Beds: 2   •   "
                       "Vacant Beds: 2"));
    // Both learners stay listed, including the one beyond the house's single bed.
    QCOMPARE(child<QTableWidget>(page, "dormAllocationsTable")->rowCount(), 2);
}

// The value -1 is only a marker that tells the test to open the form for a new house; it is never
// stored.
void TestCampusWelfarePage::houseDialogCapacityDefaults_data()
{
    QTest::addColumn<int>("storedCapacity"); // -1: a new house
    QTest::addColumn<QString>("shown");
    // No number of beds is assumed: the house's own, or empty.
    QTest::newRow("new house") << -1 << "";
    // A stored 0 opens as an empty field, so the user has to type a number rather than save the
    // zero again unnoticed.
    QTest::newRow("stored 0") << 0 << "";
    QTest::newRow("stored 25") << 25 << "25";
}

void TestCampusWelfarePage::houseDialogCapacityDefaults()
{
    QFETCH(int, storedCapacity);
    QFETCH(QString, shown);
    // The house must be stored before the page is built, since the page reads its tables then and
    // row 0 is selected without a refresh.
    if (storedCapacity >= 0)
        addHouse(QStringLiteral("Elgon"), storedCapacity);
    CampusWelfarePage page;
    auto *houses = child<QTableWidget>(page, "dormHousesTable");
    // Two rows expect an empty text, so the variable starts with a text no row expects. If the
    // dialog never opened, the comparison would fail instead of passing by chance.
    QString capacity = QStringLiteral("not shown");
    // The answer is queued before the click because the dialog runs inside it: the click returns
    // only once the dialog has closed. That is also why the callback may capture local variables
    // by reference.
    prompts->act([&](const PromptRequest &request) {
        capacity = field<QLineEdit>(request, "bedCapacityEdit")->text();
        request.dialog->reject();
    });
    if (storedCapacity >= 0) {
        houses->selectRow(0);
        click(page, "editHouseButton");
    } else {
        clickPrimary(page, "dormitoriesTab");
    }
    QCOMPARE(capacity, shown);
}

void TestCampusWelfarePage::houseSavedUntouchedKeepsAGenderTheListLacks()
{
    // A gender the list lacks was shown, and saved, as the list's first; a
    // house of more beds than the box offered refused a save of its matron.
    const int elgon = addHouse(QStringLiteral("Elgon"), 1500);
    // Set by a direct update, since addHouse() stores 'Girls' only.
    execOrFail(QStringLiteral("UPDATE dormitories SET gender = 'Co-ed' WHERE id = ?"), {elgon});
    CampusWelfarePage page;
    child<QTableWidget>(page, "dormHousesTable")->selectRow(0);
    prompts->act([](const PromptRequest &request) {
        // Only the matron is changed. Gender and capacity go back as the form loaded them, and the
        // checks below look for just that.
        field<QLineEdit>(request, "matronEdit")->setText(QStringLiteral("Mrs. Wanjiru"));
        request.dialog->accept();
    });
    click(page, "editHouseButton");
    // The form is the only prompt. A second one would mean that the capacity of 1500, above the 1
    // to 1000 asked of a typed number, had been refused although nobody touched it.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT gender FROM dormitories WHERE id = ?"), {elgon}).toString(),
        QStringLiteral("Co-ed"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT bed_capacity FROM dormitories WHERE id = ?"), {elgon}).toInt(), 1500);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT matron_patron FROM dormitories WHERE id = ?"), {elgon}).toString(),
        QStringLiteral("Mrs. Wanjiru"));
}

// The form must hold on to the id of the house it was opened for. While it is open the rows move,
// points are awarded and the page reloads, and the save must still reach Elgon and write nothing
// but what the form edits.
void TestCampusWelfarePage::houseEditSavesTheHouseItOpenedWithAcrossAReload()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int elgon = addHouse(QStringLiteral("Elgon"), 40, 15);
    CampusWelfarePage page;
    auto *houses = child<QTableWidget>(page, "dormHousesTable");
    houses->selectRow(0);
    prompts->act([&](const PromptRequest &request) {
        // Another desk adds a house that sorts first, and the page reloads
        // while the dialog is open: row 0 is now that house.
        addHouse(QStringLiteral("Aberdare"), 30);
        page.refreshAll();
        // Elgon had 15 points when the form opened and has 20 from here on. A save that wrote back
        // the points it had loaded would put the 15 back.
        QVERIFY(db.addHousePoints(elgon, 5, QStringLiteral("Drama")));
        field<QLineEdit>(request, "matronEdit")->setText(QStringLiteral("  Mrs Njeri  "));
        request.dialog->accept();
    });
    click(page, "editHouseButton");
    // The spaces typed around the name are dropped on saving.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT matron_patron FROM dormitories WHERE id = ?"), {elgon}).toString(),
        QStringLiteral("Mrs Njeri"));
    // Aberdare took over row 0, so a save that went by row number would have put the matron here.
    QCOMPARE(scalarOf(QStringLiteral("SELECT matron_patron FROM dormitories WHERE house_name = 'Aberdare'"))
                 .toString(),
        QString());
    // The points awarded meanwhile stay.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT house_points FROM dormitories WHERE id = ?"), {elgon}).toInt(), 20);

    // An empty name is refused before the store.
    prompts->act([](const PromptRequest &request) {
        // Spaces alone count as no name, because the text is trimmed before it is checked.
        field<QLineEdit>(request, "houseNameEdit")->setText(QStringLiteral("   "));
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    // The script keeps the prompts of the whole test, the edit dialog above among them. Counting
    // from here, the new form is entry before and its refusal entry before + 1.
    const int before = prompts->count();
    clickPrimary(page, "dormitoriesTab");
    QCOMPARE(prompts->count(), before + 2);
    QCOMPARE(prompts->requests().at(before + 1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(before + 1).text, QStringLiteral("Dormitory name is required."));
    // Still Elgon and Aberdare only: the refused form added no row.
    QCOMPARE(houses->rowCount(), 2);
}

// First without a house, where a notice takes the place of the form, then with two houses and the
// second one selected.
void TestCampusWelfarePage::housePointsNeedAHouseAndKeepTheReason()
{
    DatabaseManager &db = DatabaseManager::instance();
    CampusWelfarePage page;
    prompts->accept();
    click(page, "awardPointsButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("No Dormitories"));
    QCOMPARE(prompts->last().text, QStringLiteral("Add a dormitory / boarding house first."));

    addHouse(QStringLiteral("Aberdare"), 30);
    const int elgon = addHouse(QStringLiteral("Elgon"), 40);
    // The houses were stored behind the page's back, so it has to read again before row 1 exists
    // to be selected.
    page.refreshAll();
    child<QTableWidget>(page, "dormHousesTable")->selectRow(1);
    prompts->act([](const PromptRequest &request) {
        auto *house = field<QComboBox>(request, "houseCombo");
        // The form opens on the house selected in the table, not on the first of the list, and
        // shows the points it has so far.
        QCOMPARE(house->currentText(), QStringLiteral("Elgon (0 pts)"));
        // Points may be taken away as well as given, and the total may fall below zero: 0 - 500 is
        // stored as -500.
        field<QSpinBox>(request, "pointsSpin")->setValue(-500);
        field<QLineEdit>(request, "reasonEdit")->setText(QStringLiteral("Lights out breach"));
        request.dialog->accept();
    });
    click(page, "awardPointsButton");
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT house_points FROM dormitories WHERE id = ?"), {elgon}).toInt(), -500);
    // The reason is looked for in the audit trail, which names the house, the change and the
    // reason together.
    QCOMPARE(db.auditEntries(1).value(0).details, QStringLiteral("Elgon: -500 points (Lights out breach)"));
    QCOMPARE(columnTexts(child<QTableWidget>(page, "dormHousesTable"), 6), QStringList({"0", "-500"}));
}

// The bed form moved a learner who held a bed (another desk's) without a
// word: it names the bed, asks, and keeps the form open on No.
void TestCampusWelfarePage::bedFormAsksBeforeMovingALearnerWhoHoldsABed()
{
    // Two houses, so that moving from one to the other can be seen in the stored house id.
    const int athi = addHouse(QStringLiteral("Athi"), 40);
    const int elgon = addHouse(QStringLiteral("Elgon"), 40);
    // Stored directly with a date other than today's, so the question can be checked for the date
    // of the old bed and not the current one.
    QVERIFY(execSql(QStringLiteral("INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, "
                                   "assigned_at) VALUES (?, ?, '', 'A-01', '2026-03-01')"),
        {m_amina, athi}));
    CampusWelfarePage page;
    prompts->act([&](const PromptRequest &request) {
        field<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        auto *house = field<QComboBox>(request, "houseCombo");
        // The combo carries each house's id as item data, which picks the house whatever its place
        // in the list.
        house->setCurrentIndex(house->findData(elgon));
        field<QLineEdit>(request, "bedNoEdit")->setText(QStringLiteral("E-07"));
        request.dialog->accept();
        // A dialog's result is Rejected until an accept goes through. Reading it here shows that
        // answering No stopped the save and left the form open.
        QCOMPARE(request.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(field<QLineEdit>(request, "bedNoEdit")->text(), QStringLiteral("E-07"));
        // The learner is still in Athi after No; the second accept below is answered with Yes and
        // makes the move.
        QCOMPARE(scalarOf(QStringLiteral("SELECT dormitory_id FROM dorm_allocations WHERE student_id = ?"),
                     {m_amina})
                     .toInt(),
            athi);
        request.dialog->accept();
    });
    // Answers are used up in the order queued: the callback for the form, No for the question
    // raised by the first accept, Yes for the second. The form is therefore request 0 and the
    // first question request 1.
    prompts->press(QMessageBox::No);
    prompts->press(QMessageBox::Yes);
    click(page, "assignBedButton");
    const QString asked = prompts->requests().at(1).text;
    QVERIFY2(asked.contains(QStringLiteral("Athi, bed A-01 (given 2026-03-01)"))
            && asked.endsWith(QStringLiteral("Move the learner to this bed?")),
        qPrintable(asked));
    // One row in all: the move replaced the old bed and did not leave the learner with two.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations")).toInt(), 1);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT dormitory_id FROM dorm_allocations WHERE student_id = ?"), {m_amina})
            .toInt(),
        elgon);
}

void TestCampusWelfarePage::bedGoesToTheChosenLearnerAndHouse()
{
    const int elgon = addHouse(QStringLiteral("Elgon"), 40);
    CampusWelfarePage page;
    prompts->act([&](const PromptRequest &request) {
        auto *learner = field<QComboBox>(request, "learnerCombo");
        QCOMPARE(comboTexts(learner),
            QStringList(
                {"Amina Hassan (ADM-0001) — Grade 7 [Boarding]", "Brian Otieno (ADM-0002) — Grade 4 [Day]"}));
        // Index 1 is Brian, the day scholar, whose choice brings up the extra question. Elgon is
        // the only house, so the house field is left as it opened.
        learner->setCurrentIndex(1);
        // Nothing of the bed is invented: the cubicle is typed or left out.
        QCOMPARE(field<QLineEdit>(request, "cubicleEdit")->text(), QString());
        field<QLineEdit>(request, "bedNoEdit")->setText(QStringLiteral(" B-04 "));
        // A reload meanwhile changes nothing of what was chosen.
        page.refreshAll();
        // Brian is a day scholar: declining to record him as a boarder keeps
        // the form open with its entries; agreeing gives the bed and the
        // residency in one save.
        request.dialog->accept();
        // The first accept was answered No, so the dialog has not been accepted and the save can
        // be tried again from the same form.
        QCOMPARE(request.dialog->result(), int(QDialog::Rejected));
        // The entry is kept just as typed, spaces included; they are dropped only on saving, which
        // is why the table below shows B-04.
        QCOMPARE(field<QLineEdit>(request, "bedNoEdit")->text(), QStringLiteral(" B-04 "));
        // Declining stores nothing at all, not even the bed without the change of residency.
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations")).toInt(), 0);
        request.dialog->accept();
    });
    prompts->press(QMessageBox::No);
    prompts->press(QMessageBox::Yes);
    click(page, "assignBedButton");
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Day Scholar"));
    QCOMPARE(prompts->requests().at(1).text,
        QStringLiteral(
            "Brian Otieno is recorded as a day scholar. Record the learner as a boarder and give this "
            "bed?"));
    // One Yes must lead to both results: the learner is now a boarder, and the bed checked next is
    // his.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT boarding_status FROM students WHERE id = ?"), {m_brian}).toString(),
        QStringLiteral("Boarding"));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT dormitory_id FROM dorm_allocations WHERE student_id = ?"), {m_brian})
            .toInt(),
        elgon);
    auto *beds = child<QTableWidget>(page, "dormAllocationsTable");
    QCOMPARE(columnTexts(beds, 5), QStringList{QStringLiteral("B-04")});
    // The date given is today's by the clock that init() set.
    QCOMPARE(columnTexts(beds, 6), QStringList{QStringLiteral("14 Mar 2026")});
}

// A day scholar asked to become a boarder for a bed in a house of the other
// gender was refused only after agreeing.
void TestCampusWelfarePage::bedFormRefusesTheHouseBeforeAskingAboutTheBoarder()
{
    addHouse(QStringLiteral("Elgon"), 40);
    // addHouse() made Elgon a girls' house, so a boy as the learner is all the conflict needs.
    execOrFail(QStringLiteral("UPDATE students SET gender = 'M' WHERE id = ?"), {m_brian});
    CampusWelfarePage page;
    prompts->act([&](const PromptRequest &request) {
        field<QComboBox>(request, "learnerCombo")->setCurrentIndex(1);
        field<QLineEdit>(request, "bedNoEdit")->setText(QStringLiteral("B-04"));
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    click(page, "assignBedButton");
    // Two prompts, the form and the refusal. Had the day scholar question come up as well, there
    // would be a third.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Bed Assignment Failed"));
    QCOMPARE(prompts->requests().at(1).text,
        QStringLiteral("Brian Otieno is a boy; Elgon is a girls' house. Choose a boys' or mixed house."));
    // The refusal leaves the learner's residency alone, and no bed is stored either.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT boarding_status FROM students WHERE id = ?"), {m_brian}).toString(),
        QStringLiteral("Day"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations")).toInt(), 0);
}

// The same form is saved twice: first with only a name, which is refused, then with 48 beds added,
// which goes through. The second save works from the entries left in the form.
void TestCampusWelfarePage::houseFormRequiresTheBedCapacity()
{
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        field<QLineEdit>(request, "houseNameEdit")->setText(QStringLiteral("Elgon"));
        request.dialog->accept();
        // The form stays open with the name typed.
        QCOMPARE(field<QLineEdit>(request, "houseNameEdit")->text(), QStringLiteral("Elgon"));
        field<QLineEdit>(request, "bedCapacityEdit")->setText(QStringLiteral("48"));
        request.dialog->accept();
    });
    // Answers the refusal that the first accept inside the callback brings up.
    prompts->accept();
    clickPrimary(page, "dormitoriesTab");
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(1).text, QStringLiteral("Enter the number of beds (1 - 1000)."));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT bed_capacity FROM dormitories WHERE house_name = 'Elgon'")).toInt(),
        48);
}

// A new route gets proposed values, while a stored one opens with exactly what it has. The first
// half checks the proposals and the tidying of typed text, the second that a stored zero fee is
// not taken for a missing one.
void TestCampusWelfarePage::routeDialogDefaultsAndUpperCasePlate()
{
    CampusWelfarePage page;
    page.openTab(1);
    prompts->act([](const PromptRequest &request) {
        QCOMPARE(request.dialog->windowTitle(), QStringLiteral("Add School Bus Route"));
        auto *fee = field<QDoubleSpinBox>(request, "termFeeSpin");
        QCOMPARE(fee->value(), 9500.0);
        QCOMPARE(fee->prefix(), QStringLiteral("KES "));
        // Both expiry dates are proposed six months ahead: 2026-03-14 becomes 2026-09-14.
        QCOMPARE(field<QLineEdit>(request, "insuranceExpiryEdit")->text(), QStringLiteral("2026-09-14"));
        QCOMPARE(field<QLineEdit>(request, "inspectionExpiryEdit")->text(), QStringLiteral("2026-09-14"));
        field<QLineEdit>(request, "routeNameEdit")->setText(QStringLiteral(" RT-01 Thika Road "));
        field<QLineEdit>(request, "vehicleRegEdit")->setText(QStringLiteral("kdl 412b"));
        request.dialog->accept();
    });
    clickPrimary(page, "transportTab");
    // value(0) gives a default record when the list is empty, so a route that was not saved fails
    // the comparisons below instead of crashing the test.
    const TransportRouteRecord route = DatabaseManager::instance().transportRoutes().value(0);
    QCOMPARE(route.routeName, QStringLiteral("RT-01 Thika Road"));
    QCOMPARE(route.vehicleReg, QStringLiteral("KDL 412B"));
    QCOMPARE(route.termFee, 9500.0);
    // The test never touched the status, so this is what a new route gets by itself.
    QCOMPARE(route.status, QStringLiteral("Active"));

    // A stored route with no fee or expiry opens with none: saved with
    // nothing typed, it is neither billed 9500 nor given an insurance that
    // silences the renewal alert.
    execOrFail(QStringLiteral("UPDATE transport_routes SET term_fee = 0, insurance_expiry = ''"));
    page.refreshAll();
    child<QTableWidget>(page, "transportRoutesTable")->selectRow(0);
    // Starts at -1 because the expected fee is 0, so an edit dialog that never opened cannot pass
    // the check.
    double fee = -1;
    prompts->act([&](const PromptRequest &request) {
        QCOMPARE(request.dialog->windowTitle(), QStringLiteral("Edit School Bus Route"));
        fee = field<QDoubleSpinBox>(request, "termFeeSpin")->value();
        request.dialog->accept();
    });
    click(page, "editRouteButton");
    QCOMPARE(fee, 0.0);
    const TransportRouteRecord saved = DatabaseManager::instance().transportRoutes().value(0);
    QCOMPARE(saved.termFee, 0.0);
    QCOMPARE(saved.insuranceExpiry, QString());
    // The update above cleared only the insurance. The inspection date of the first save comes
    // through the edit unchanged.
    QCOMPARE(saved.inspectionExpiry, QStringLiteral("2026-09-14"));
}

void TestCampusWelfarePage::routeWithAMistypedExpiryIsRefused()
{
    CampusWelfarePage page;
    page.openTab(1);
    // Filled inside the callback and compared after the click, once the dialog is gone.
    QString kept;
    prompts->act([&](const PromptRequest &request) {
        field<QLineEdit>(request, "routeNameEdit")->setText(QStringLiteral("Ngong Road"));
        field<QLineEdit>(request, "vehicleRegEdit")->setText(QStringLiteral("KDA 1"));
        // The text has the right shape but 30 February does not exist, so a check of the pattern
        // alone would let it through.
        field<QLineEdit>(request, "insuranceExpiryEdit")->setText(QStringLiteral("2026-02-30"));
        request.dialog->accept();
        // The refused form stays open with what was typed.
        kept = field<QLineEdit>(request, "insuranceExpiryEdit")->text();
        request.dialog->reject();
    });
    // Answers the warning, which comes up during the accept above, before the callback goes on to
    // read the field.
    prompts->accept();
    clickPrimary(page, "transportTab");
    QCOMPARE(prompts->count(), 2);
    const PromptRequest warning = prompts->requests().at(1);
    QCOMPARE(warning.kind, PromptKind::Warning);
    QCOMPARE(warning.title, QStringLiteral("Validation"));
    QCOMPARE(warning.text, QStringLiteral("Expiry dates must be written YYYY-MM-DD."));
    QCOMPARE(kept, QStringLiteral("2026-02-30"));
    QVERIFY(DatabaseManager::instance().transportRoutes().isEmpty());
}

// The alert begins 30 days before an expiry. From 14 March, 17 days are left in the month and 13
// more reach 13 April, which is the last date that alerts; 14 April is 31 days off and does not.
void TestCampusWelfarePage::expiryAlerts_data()
{
    QTest::addColumn<QString>("insurance");
    QTest::addColumn<QString>("inspection");
    QTest::addColumn<bool>("alerted");
    // Today is 2026-03-14.
    QTest::newRow("30 days ahead") << "2026-04-13"
                                   << "2026-12-01" << true;
    QTest::newRow("31 days ahead") << "2026-04-14"
                                   << "2026-12-01" << false;
    // One lapsed date is enough, though the insurance is good for months, and a date already past
    // counts as due.
    QTest::newRow("inspection lapsed") << "2026-12-01"
                                       << "2025-12-01" << true;
    QTest::newRow("empty dates") << ""
                                 << "" << false;
    // Text that is not a date raises no alert, as with an empty one.
    QTest::newRow("unreadable date") << "soon"
                                     << "2026-12-01" << false;
}

void TestCampusWelfarePage::expiryAlerts()
{
    QFETCH(QString, insurance);
    QFETCH(QString, inspection);
    QFETCH(bool, alerted);
    addRoute(QStringLiteral("Ngong Road"), 9000, insurance, inspection);
    CampusWelfarePage page;
    page.openTab(1);
    // Column 5 holds the status text. There is only one route, so row 0 is the one with the dates
    // under test.
    QTableWidgetItem *status = child<QTableWidget>(page, "transportRoutesTable")->item(0, 5);
    // The expected text uses the page's own date formatter, so this test checks which wording is
    // chosen and does not fix the format of the dates.
    QCOMPARE(status->text(),
        alerted
            ? QStringLiteral("⚠ Renew: Ins %1 / Insp %2").arg(displayDate(insurance), displayDate(inspection))
            : QStringLiteral("✓ Ins %1 • Insp %2").arg(displayDate(insurance), displayDate(inspection)));
    QCOMPARE(status->foreground().color(),
        QColor(alerted ? QStringLiteral("#dc2626") : QStringLiteral("#059669")));
    // The summary counts routes that need renewal, here 1 or 0, and must agree with the row's
    // status.
    QVERIFY(child<QLabel>(page, "transportSummaryLabel")
                ->text()
                .endsWith(QStringLiteral("NTSA/Insurance Alerts (30d): %1").arg(alerted ? 1 : 0)));
}

void TestCampusWelfarePage::billingIsRefusedWithoutTheRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("matron") << "Matron";
    QTest::newRow("teacher") << "Teacher";
    QTest::newRow("secretary") << "Secretary";
}

// Runs once for each of three roles that may not bill. There is a route with a rider, so only the
// missing right can be the reason that nothing is posted.
void TestCampusWelfarePage::billingIsRefusedWithoutTheRight()
{
    QFETCH(QString, role);
    const int route = addRoute(QStringLiteral("Ngong Road"), 9000);
    // The rider is assigned while the Principal is still signed in; the restricted role takes over
    // only on the next line.
    QVERIFY(DatabaseManager::instance().assignTransportRider(m_amina, route, QString(), QString()));
    signInAs(role);
    CampusWelfarePage page;
    page.openTab(1);
    prompts->accept();
    click(page, "billRouteButton");
    // Refused before the question: one box, and nothing posted.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, RoleAccess::accessRestrictedTitle());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")).toInt(), 0);
}

// Three rounds over the same page: two riders are billed, the same route is tried again and finds
// nobody left, and a route with no fee is refused. Each round queues Yes for the question and an
// accept for the box that follows.
void TestCampusWelfarePage::billingPostsInvoicesOnceAndKeepsTheChain()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The term and year are stored before the page is used; the question, the result text and the
    // ledger rows must all carry these two values.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    addRoute(QStringLiteral("Athi River"), 7000);
    // A fee with a half shilling shows that the amount reaches the ledger unrounded.
    const int ngong = addRoute(QStringLiteral("Ngong Road"), 9000.5);
    QVERIFY(db.assignTransportRider(m_amina, ngong, QString(), QString()));
    QVERIFY(db.assignTransportRider(m_brian, ngong, QString(), QString()));
    signInAs(QStringLiteral("Transport Officer"));
    CampusWelfarePage page;
    page.openTab(1);
    // Athi River sorts first, so row 1 is Ngong Road. Billing row 0 by mistake would show up in
    // the question's text.
    child<QTableWidget>(page, "transportRoutesTable")->selectRow(1);
    prompts->press(QMessageBox::Yes).accept();
    click(page, "billRouteButton");
    QCOMPARE(prompts->requests().at(0).text,
        QStringLiteral(
            "Post transport fee invoices to fee accounts for unbilled riders on:\nNgong Road (KDA 100A)\n"
            "Term: Term 2 2026\n\nAlready-billed riders for this term are skipped automatically."));
    QCOMPARE(prompts->last().title, QStringLiteral("Transport Billing Complete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Posted 2 transport fee invoice(s) for Term 2 2026."));

    // The invoices stand in the fee ledger.
    QSqlQuery q(testConnection());
    QVERIFY(q.exec(
        QStringLiteral("SELECT student_id, votehead, payment_method, reference_code, amount, term, "
                       "academic_year FROM fee_transactions WHERE tx_type = 'INVOICE' ORDER BY student_id")));
    // Collects the learner ids in id order. Amina was inserted first, so the list must be Amina,
    // then Brian, each once.
    QList<int> billed;
    while (q.next()) {
        billed << q.value(0).toInt();
        QCOMPARE(q.value(1).toString(), QStringLiteral("Transport (Ngong Road)"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("Transport Billing"));
        // The reference is built from the route's id, which ties an invoice to its route even if
        // the name changes.
        QCOMPARE(q.value(3).toString(), QStringLiteral("BUS-%1").arg(ngong));
        QCOMPARE(q.value(4).toDouble(), 9000.5);
        QCOMPARE(q.value(5).toString(), QStringLiteral("Term 2"));
        QCOMPARE(q.value(6).toString(), QStringLiteral("2026"));
    }
    QCOMPARE(billed, QList<int>({m_amina, m_brian}));
    // The second counter starts at -1, so the 0 expected below can only have been written by the
    // check of the chain itself.
    int verified = 0;
    int broken = -1;
    QVERIFY(db.verifyAuditChain(&verified, &broken));
    QCOMPARE(broken, 0);

    // Again: nobody is billed twice.
    prompts->press(QMessageBox::Yes).accept();
    click(page, "billRouteButton");
    QCOMPARE(prompts->last().title, QStringLiteral("No Pending Transport Bills"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("All assigned riders on this route are already billed for this term."));
    // Two invoices as before: the second run added none.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")).toInt(), 2);

    // With no row selected the first route by name is billed; its fee of 0
    // posts nothing and says why.
    execOrFail(QStringLiteral("UPDATE transport_routes SET term_fee = 0 WHERE route_name = 'Athi River'"));
    page.refreshAll();
    child<QTableWidget>(page, "transportRoutesTable")->clearSelection();
    // Clearing a table's selection leaves its current item in place, so that is removed as well;
    // otherwise the page could still take the route from it.
    child<QTableWidget>(page, "transportRoutesTable")->setCurrentItem(nullptr);
    prompts->press(QMessageBox::Yes).accept();
    click(page, "billRouteButton");
    // The result box is the last request, so the question stands one before it, at count - 2.
    QVERIFY(
        prompts->requests().at(prompts->count() - 2).text.contains(QLatin1String("Athi River (KDA 100A)")));
    // A refusal is a warning of its own, never the box of a route with
    // nothing left to bill.
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Transport Not Billed"));
    QCOMPARE(prompts->last().text, QStringLiteral("Route term fee must be greater than zero."));
}

// One rider's invoice is made to fail in the database while the other's goes through. The user
// must be told both facts, and the invoice that worked must stay.
void TestCampusWelfarePage::billingWithFailedInvoicesWarns()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Ngong Road"), 9000);
    QVERIFY(db.assignTransportRider(m_amina, route, QString(), QString()));
    QVERIFY(db.assignTransportRider(m_brian, route, QString(), QString()));
    // The trigger aborts only inserts for Brian. SQLite allows no bound parameters inside a
    // trigger, so his id is written into the statement as text.
    execOrFail(
        QStringLiteral("CREATE TRIGGER refuse_brian BEFORE INSERT ON fee_transactions WHEN NEW.student_id = "
                       "%1 BEGIN SELECT RAISE(ABORT, 'ledger refused'); END")
            .arg(m_brian));
    signInAs(QStringLiteral("Bursar"));
    CampusWelfarePage page;
    page.openTab(1);
    prompts->press(QMessageBox::Yes).accept();
    click(page, "billRouteButton");
    // A partly failed run must end in a warning and not in the notice of a completed billing,
    // though it too begins with the number posted.
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QVERIFY2(
        prompts->last().text.startsWith(QLatin1String("Posted 1 transport fee invoice(s) for Term 1 2026.")),
        qPrintable(prompts->last().text));
    // The database's own reason is passed on in the text, so the user can see why an invoice is
    // missing.
    QVERIFY(prompts->last().text.contains(QLatin1String("ledger refused")));
    QCOMPARE(scalarOf(QStringLiteral("SELECT student_id FROM fee_transactions")).toInt(), m_amina);
    // The audit chain must still hold after a failed insert. The counts are not needed here, so
    // null is passed for both.
    QVERIFY(db.verifyAuditChain(nullptr, nullptr));
}

// The form must keep the route it was opened with, although a new route takes over its row while
// the form is open.
void TestCampusWelfarePage::riderSavedIsTheOneChosenAcrossAReload()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int ngong = addRoute(QStringLiteral("Ngong Road"), 9000);
    CampusWelfarePage page;
    page.openTab(1);
    child<QTableWidget>(page, "transportRoutesTable")->selectRow(0);
    prompts->act([&](const PromptRequest &request) {
        auto *route = field<QComboBox>(request, "routeCombo");
        QCOMPARE(comboTexts(route), QStringList{QStringLiteral("Ngong Road (KDA 100A • KES 9,000)")});
        // Brian and the third trip mode are chosen, neither of them the first in its list, so a
        // save that fell back to the first entries would be caught.
        field<QComboBox>(request, "learnerCombo")->setCurrentIndex(1);
        field<QComboBox>(request, "tripModeCombo")->setCurrentIndex(2);
        // A route that sorts first arrives and the page reloads.
        addRoute(QStringLiteral("Athi River"), 7000);
        page.refreshAll();
        request.dialog->accept();
    });
    click(page, "assignRiderButton");
    const TransportAllocationRecord rider = db.transportAllocations().value(0);
    QCOMPARE(rider.studentId, m_brian);
    QCOMPARE(rider.routeId, ngong);
    QCOMPARE(rider.tripMode, QStringLiteral("Evening Dropoff"));
    // Athi River is now row 0 with no riders, and Ngong Road row 1 with the one just saved.
    QCOMPARE(columnTexts(child<QTableWidget>(page, "transportRoutesTable"), 4), QStringList({"0", "1"}));
}

void TestCampusWelfarePage::walletWithdrawsTheWholeBalanceAndNoMore()
{
    CampusWelfarePage page;
    page.openTab(5);
    auto *wallets = child<QTableWidget>(page, "pocketWalletsTable");
    // The boarder is listed before any movement, with a grey balance.
    QCOMPARE(columnTexts(wallets, 1), QStringList{QStringLiteral("Amina Hassan")});
    QCOMPARE(wallets->item(0, 4)->foreground().color(), QColor(QStringLiteral("#64748b")));

    // Records one movement for Amina through the form. The type is found by its stored value and
    // not by its label. The inner callback copies its arguments, so it does not depend on the
    // lifetime of the caller's temporaries.
    const auto record = [&](const QString &type, double amount, bool declined = false) {
        prompts->act([=](const PromptRequest &request) {
            field<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
            auto *typeCombo = field<QComboBox>(request, "txTypeCombo");
            typeCombo->setCurrentIndex(typeCombo->findData(type));
            field<NumberEdit>(request, "amountSpin")->setValue(amount);
            request.dialog->accept();
        });
        // A declined form stays open; the user then leaves it.
        if (declined)
            prompts->accept();
        clickPrimary(page, "pocketMoneyTab");
    };
    // The balance runs 750.40, then 500.20 after the first withdrawal. Asking for 500.21 is one
    // cent too much and is declined; 500.20 is allowed and empties the wallet. Such amounts have
    // no exact binary form, so this also shows that rounding does not block the last withdrawal.
    record(QStringLiteral("DEPOSIT"), 750.40);
    QCOMPARE(wallets->item(0, 4)->foreground().color(), QColor(QStringLiteral("#166534")));
    record(QStringLiteral("WITHDRAWAL"), 250.20);
    record(QStringLiteral("WITHDRAWAL"), 500.21, true);
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Transaction Declined"));
    QCOMPARE(prompts->requests().at(prompts->count() - 1).text,
        QStringLiteral("Insufficient pocket money wallet balance (Available: 500.20)."));
    record(QStringLiteral("WITHDRAWAL"), 500.20);
    QCOMPARE(prompts->unexpected(), 0);

    auto *ledger = child<QTableWidget>(page, "pocketLedgerTable");
    // The newest movement comes first. The declined withdrawal left no entry, so there are three
    // rows for four attempts.
    QCOMPARE(columnTexts(ledger, 3), QStringList({"Withdrawal", "Withdrawal", "Deposit"}));
    // No description was typed, so each entry gets a standard text according to its type.
    QCOMPARE(columnTexts(ledger, 5),
        QStringList({"Tuckshop / Canteen Withdrawal", "Tuckshop / Canteen Withdrawal",
            "Parent Pocket Money Deposit"}));
    QVERIFY(child<QLabel>(page, "pocketSummaryLabel")->text().endsWith(QLatin1String("Ledger Entries: 3")));
}

void TestCampusWelfarePage::walletPreselectsTheSelectedLearner()
{
    DatabaseManager &db = DatabaseManager::instance();
    PocketMoneyTxRecord deposit;
    deposit.studentId = m_brian;
    deposit.amount = 100;
    // A deposit is what puts Brian, a day scholar, in the wallet list as row 1.
    QVERIFY(db.recordPocketMoneyTransaction(deposit));
    CampusWelfarePage page;
    page.openTab(5);
    auto *wallets = child<QTableWidget>(page, "pocketWalletsTable");
    QCOMPARE(columnTexts(wallets, 1), QStringList({"Amina Hassan", "Brian Otieno"}));

    QString preselected;
    prompts->act([&](const PromptRequest &request) {
        preselected = field<QComboBox>(request, "learnerCombo")->currentText();
        request.dialog->reject();
    });
    clickPrimary(page, "pocketMoneyTab");
    // No wallet chosen: nobody is picked for the user.
    QCOMPARE(preselected, QString());

    wallets->selectRow(1);
    prompts->act([&](const PromptRequest &request) {
        preselected = field<QComboBox>(request, "learnerCombo")->currentText();
        // A learner who sorts first gets a wallet, and the page reloads.
        const int aaron = insertLearner(QStringLiteral("ADM-0003"), QStringLiteral("Aaron Kip"));
        PocketMoneyTxRecord other;
        other.studentId = aaron;
        other.amount = 50;
        QVERIFY(DatabaseManager::instance().recordPocketMoneyTransaction(other));
        page.refreshAll();
        field<QLineEdit>(request, "refCodeEdit")->setText(QStringLiteral(" QK12AB "));
        field<NumberEdit>(request, "amountSpin")->setValue(500);
        request.dialog->accept();
    });
    clickPrimary(page, "pocketMoneyTab");
    QCOMPARE(preselected, QStringLiteral("Brian Otieno (ADM-0002 - Grade 4)"));
    // The first entry of the ledger is the newest, so this is the deposit just saved from the form
    // and not Aaron's.
    const PocketMoneyTxRecord newest = db.pocketMoneyLedger(0).value(0);
    QCOMPARE(newest.studentId, m_brian);
    // The reference is added in brackets after the standard text, without the spaces typed around
    // it.
    QCOMPARE(columnTexts(child<QTableWidget>(page, "pocketLedgerTable"), 5).value(0),
        QStringLiteral("Parent Pocket Money Deposit (QK12AB)"));
    // The selection followed its learner through the reloads.
    QCOMPARE(wallets->item(wallets->currentRow(), 1)->text(), QStringLiteral("Brian Otieno"));
}

void TestCampusWelfarePage::walletWithoutLearnersSaysSo()
{
    // The learners stay in the table but none is current, so the page must go by status and not by
    // whether rows exist.
    execOrFail(QStringLiteral("UPDATE students SET status = 'Transferred'"));
    CampusWelfarePage page;
    page.openTab(5);
    prompts->accept();
    clickPrimary(page, "pocketMoneyTab");
    // The notice is the only prompt: the form did not open with an empty learner list.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("No Learners"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enroll learners first."));
}

// Expands to main(). It may stand ahead of the last two test bodies because the class is already
// declared in full above.
QTEST_MAIN(TestCampusWelfarePage)
void TestCampusWelfarePage::walletAmountStartsEmptyAndIsRequired()
{
    CampusWelfarePage page;
    page.openTab(5);
    prompts->act([](const PromptRequest &request) {
        // Empty and not 0, so a forgotten amount can be told from one that was typed.
        QCOMPARE(field<NumberEdit>(request, "amountSpin")->text(), QString());
        // A learner is chosen so that the amount is the only thing missing when the form is
        // accepted.
        field<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        request.dialog->accept();
    });
    prompts->accept();
    prompts->cancel();
    clickPrimary(page, "pocketMoneyTab");
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(1).text, QStringLiteral("Enter the amount."));
    // The refused form wrote no movement to the ledger.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger")).toInt(), 0);
}

// The houses table's last heading ran past its pane at 1366 pixels.
void TestCampusWelfarePage::housePointsHeadingInViewAt1366()
{
    // A long house name makes its column wide and so puts the most pressure on the headings to its
    // right.
    addHouse(QStringLiteral("Kilimanjaro House"), 60);
    CampusWelfarePage page;
    // The room the main window gives a page at 1366 x 768.
    page.resize(1100, 660);
    page.show();
    // Column widths are settled as the window is shown, so the measurement waits for it to appear.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *houses = child<QTableWidget>(page, "dormHousesTable");
    QHeaderView *header = houses->horizontalHeader();
    // Column 6, the house points, is the last. Its left edge plus its width gives its right edge,
    // so a heading that starts at 700 and is 80 wide ends at 780 and needs a viewport of at least
    // that. On failure the three numbers are printed.
    QVERIFY2(header->sectionViewportPosition(6) + header->sectionSize(6) <= houses->viewport()->width(),
        qPrintable(QStringLiteral("%1 + %2 > %3")
                       .arg(header->sectionViewportPosition(6))
                       .arg(header->sectionSize(6))
                       .arg(houses->viewport()->width())));
}

#include "tst_campuswelfarepage.moc"
