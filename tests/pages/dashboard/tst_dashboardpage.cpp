/*
 * Runs the dashboard page against a database filled anew for each test and compares the text,
 * icons, colours and signals it gives with what the signed-in role and the stored rows call for.
 * Most tests go the same way: rows are written by direct SQL or through DatabaseManager, a user is
 * signed in, and then a page is built, because the page reads both while it is constructed. A page
 * that already exists takes up a later change when refreshAll() is called. The cards are read by
 * their slot, 0 to 5, and the meaning of a slot changes with the role. The clock, the database and
 * the three people set up before each test are shared by all the tests, so many expected figures
 * rest on them.
 */
#include "app/pages/dashboard/DashboardPage.h"
#include "app/pages/dashboard/GpuAnalyticsWidget.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/ui/AppTheme.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Finds a card by its place and not by its meaning: slot 4 is the attendance of the day for a
// principal and the timetable slots for a teacher. A test has to know the role's view before it
// picks a slot.
QFrame *card(DashboardPage &page, int slot)
{
    // The byte array made by toLatin1() lives until the end of this full expression, so the
    // pointer is good for the call. Kept in a variable for later use, the pointer would dangle.
    return child<QFrame>(page, QStringLiteral("kpiCard%1").arg(slot).toLatin1().constData());
}

// Reads one label of one card. The cards use the same object names for their labels, so the search
// starts at the card's frame; a search from the page could not tell one card's value from
// another's.
QString cardText(DashboardPage &page, int slot, const char *label)
{
    QFrame *frame = card(page, slot);
    // Without a frame the result is an empty text, so the caller's comparison fails with a
    // readable difference instead of following a null pointer.
    return frame ? child<QLabel>(frame, label)->text() : QString();
}

// "title | value | caption" of each card, slot 0 to 5.
QStringList cardTexts(DashboardPage &page)
{
    QStringList texts;
    for (int slot = 0; slot < 6; ++slot) {
        // The arg() with three texts fills the places in one pass, so a percent sign inside a
        // card's text, as in "50.0%", is not searched again for a place to fill.
        texts << QStringLiteral("%1 | %2 | %3")
                     .arg(cardText(page, slot, "kpiTitleLabel"), cardText(page, slot, "kpiValueLabel"),
                         cardText(page, slot, "kpiCaptionLabel"));
    }
    return texts;
}

// The titles come in slot order, so comparing the list checks the arrangement of the cards as well
// as their choice.
QStringList cardTitles(DashboardPage &page)
{
    QStringList titles;
    for (int slot = 0; slot < 6; ++slot)
        titles << cardText(page, slot, "kpiTitleLabel");
    return titles;
}

// Lists the quick actions the page offers, in the order of the names below and not in their order
// on screen. An expected list has to keep to that order, for example reportsButton before
// recordFeeButton.
QStringList shownActions(DashboardPage &page)
{
    QStringList shown;
    for (const char *name :
        {"attendanceButton", "rubricsButton", "reportsButton", "enrollButton", "recordFeeButton"}) {
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // all of them here, as viewFollowsRole reads the buttons of a page that was not shown.
        if (!child<QPushButton>(page, name)->isHidden())
            shown << QString::fromLatin1(name);
    }
    return shown;
}

// Searches the whole page, so it suits names that stand for one label, such as dutyLabel. The
// labels of the cards share their names and go through cardText.
QString label(DashboardPage &page, const char *name)
{
    return child<QLabel>(page, name)->text();
}

// The page at a size whose scroll-area viewport is exactly `viewportWidth`
// wide (the vertical scroll bar takes its share of the page).
void showWithViewport(DashboardPage &page, int viewportWidth)
{
    QWidget *viewport = child<QScrollArea>(page, "scrollArea")->viewport();
    // The first guess takes the page to be as wide as the viewport wanted; the loop below then
    // adds what the scroll bar and frames took.
    page.resize(viewportWidth, 640);
    page.show();
    // Each round adds the difference still left. With 580 wanted and a bar of, say, 15 pixels, the
    // viewport is first 565, so the page grows to 595. A new width can itself bring or remove the
    // bar, hence up to four rounds, and the events are processed so that the layout settles before
    // the next measure.
    for (int attempt = 0; attempt < 4 && viewport->width() != viewportWidth; ++attempt) {
        page.resize(page.width() + viewportWidth - viewport->width(), 640);
        QCoreApplication::processEvents();
    }
    // A failed QCOMPARE returns from this helper and not from the test that called it, so the test
    // is marked as failed but runs on to its own checks.
    QCOMPARE(viewport->width(), viewportWidth);
}

// Reads the arrangement from the grid layout and not from positions on screen: the count is the
// highest column that holds a card, plus one. Cards in columns 0, 1, 2, 0, 1, 2 give 3.
int cardColumns(DashboardPage &page)
{
    // The grid is looked up by its object name; a layout is a QObject too, so findChild reaches it
    // like a widget.
    auto *grid = page.findChild<QGridLayout *>(QStringLiteral("kpiGrid"));
    int columns = 0;
    for (int slot = 0; slot < 6; ++slot) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(card(page, slot)), &row, &column, &rowSpan, &columnSpan);
        columns = std::max(columns, column + 1);
    }
    return columns;
}

// Adds one assessment whose level is the one thing that varies. The score stays 70 whatever the
// level, so a test of the grade bands sees what the page makes of the stored level, not of the
// score. Repeated calls add further records for the same learner.
void addMark(int learner, const QString &level)
{
    execOrFail(
        QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                       "exam_type, score, rubric_level, points, competency_summary, teacher_remarks, "
                       "assessed_at) VALUES (?, 'kenyan_cbc', 'Mathematics', 'Term 1', '2026', 'CAT', 70, "
                       "?, 3, '', '', '2026-03-02')"),
        {learner, level});
}

// Writes straight to the ledger, past the checks and receipts of the database's own methods. The
// amount is given as a positive number for every type; whether it raises or lowers what is owed
// follows from the type alone.
void addLedgerRow(int learner, const QString &receipt, const QString &type, double amount)
{
    execOrFail(QStringLiteral(
                   "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                   "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                   "VALUES (?, ?, ?, 'Tuition', 'M-Pesa', '', ?, 'Term 1', '2026', '2026-03-02', 'test')"),
        {receipt, learner, type, amount});
}

// Writes an itemised invoice document, which lives in another table than the ledger and carries no
// amount here. It therefore raises the count of invoices but leaves the fees pending as they were,
// which bursarFigures relies on.
void addInvoice(int learner, const QString &number)
{
    execOrFail(
        QStringLiteral("INSERT INTO fee_invoices (invoice_no, student_id, admission_no, student_name, "
                       "grade_level, stream, term, academic_year, due_date, created_at) "
                       "VALUES (?, ?, 'ADM-0001', 'Amina Hassan', 'Grade 7', 'East', 'Term 1', '2026', "
                       "'2026-03-31', '2026-03-01')"),
        {number, learner});
}

// Registers a default receipt printer with a fixed transport and endpoint, so that the name is
// what the caller chooses. Tests that vary the connection insert their own row.
void addReceiptPrinter(const QString &name)
{
    execOrFail(
        QStringLiteral("INSERT INTO hardware_devices (device_uid, name, category, transport, endpoint, "
                       "is_default, last_seen) VALUES ('USB:1', ?, 'RECEIPT_PRINTER', 'USB', 'usb1', 1, "
                       "'2026-03-01')"),
        {name});
}

} // namespace

// QtTest calls init() before and cleanup() after each run of a test function, and a function with
// a _data partner runs once for each of its rows. So no row sees the database or the sign-in
// changes of the row before it, and the rows may be reordered or run alone.
class TestDashboardPage : public QObject
{
    Q_OBJECT

private slots:
    // These two are not tests: QtTest knows them by name. Renamed, they would be run as tests of
    // their own and the others would find no environment.
    void init();
    void cleanup();

    // QtTest pairs a test with its table by the _data ending, so the two names have to be changed
    // together.
    void viewFollowsRole_data();
    void viewFollowsRole();
    void nobodySignedInSeesNoFigures_data();
    void nobodySignedInSeesNoFigures();
    void cardIconsFollowTheirMeaning_data();
    void cardIconsFollowTheirMeaning();
    void cardsNavigateOnAnyButton_data();
    void cardsNavigateOnAnyButton();
    void quickActionsNavigate();
    void cardColumnsFollowViewport_data();
    void cardColumnsFollowViewport();
    void schoolViewFigures();
    void noRegisterTakenTodayShowsNoRate();
    void teacherRubricSummary_data();
    void teacherRubricSummary();
    void teacherLessonsOfToday();
    void teacherWithoutLessonsToday();
    void teacherDuty_data();
    void teacherDuty();
    void bursarFigures();
    void pendingFeesShowACreditAsACredit_data();
    void pendingFeesShowACreditAsACredit();
    void feeInvoicesCardCountsEveryInvoiceWriter_data();
    void feeInvoicesCardCountsEveryInvoiceWriter();
    void bursarPrinterWithBlankName();
    void bursarPrinterCardTestsThePrinterNotItsName_data();
    void bursarPrinterCardTestsThePrinterNotItsName();
    void collectionRate_data();
    void collectionRate();
    void storedTextIsNeverMarkup();
    void pageColoursFollowTheTheme_data();
    void pageColoursFollowTheTheme();

private:
    // Held by pointer so that it can be made anew before each test and destroyed after it, while
    // the test object itself lives for the whole run.
    std::unique_ptr<TestEnvironment> env;
    // Row ids of the learner and the two teachers that init() stores. They belong to the current
    // test's database and are set again for the next one.
    int m_learner = 0;
    int m_grace = 0;
    int m_peter = 0;
};

// The fixed time is what the tests mean by today: 11 March 2026, a Wednesday. Attendance dated
// 2026-03-11 counts as the day's register, and lessons on Wednesday as the day's lessons. Moving
// this date breaks those expectations.
void TestDashboardPage::init()
{
    // A Wednesday.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 11), QTime(10, 0)));
    // The database has to be fresh before anyone is inserted; the ids kept below would otherwise
    // belong to rows that are gone.
    env->freshDatabase();
    // This learner is part of every count of students: a test that adds one more expects 2, and
    // one that adds none expects 1.
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"));
    QVERIFY(m_learner > 0);
    m_grace = insertTeacher(QStringLiteral("TSC-001"), QStringLiteral("Grace Wanjiku"));
    m_peter = insertTeacher(QStringLiteral("TSC-002"), QStringLiteral("Peter Otieno"));
    // If a check in init() fails, QtTest skips the test function, so no test goes on with an id
    // that names nobody.
    QVERIFY(m_grace > 0 && m_peter > 0);
}

// The theme belongs to the application and not to the environment, so it would outlast the dark
// row of pageColoursFollowTheTheme. QtTest calls this after a failed test too, so the light theme
// comes back in that case as well.
void TestDashboardPage::cleanup()
{
    AppTheme::applyLightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    env.reset();
}

// Roles are free text, so the rows show how a text is matched to a view: in any letter case, and
// as part of a longer role such as "Senior teacher". A role that speaks neither of a teacher nor
// of a bursar or finance gets the school's view.
void TestDashboardPage::viewFollowsRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("cards");

    const QString teacherTitle = QStringLiteral("Teacher Overview");
    const QStringList teacherActions = {"attendanceButton", "rubricsButton", "reportsButton"};
    const QStringList teacherCards
        = {"STUDENTS", "TODAY ATTENDANCE", "ASSESSMENTS", "TOP GRADE BAND", "TIMETABLE SLOTS", "DUTY ROSTER"};
    const QString bursarTitle = QStringLiteral("Bursar Financial Overview");
    const QStringList bursarActions = {"reportsButton", "recordFeeButton"};
    const QStringList bursarCards = {"FEES COLLECTED", "PENDING FEES", "COLLECTION RATE", "FEE INVOICES",
        "ACTIVE STUDENTS", "RECEIPT PRINTER"};
    const QString schoolTitle = QStringLiteral("School Overview");
    const QStringList schoolActions = {"reportsButton", "enrollButton", "recordFeeButton"};
    const QStringList schoolCards = {"ACTIVE STUDENTS", "TEACHING STAFF", "FEES COLLECTED", "PENDING FEES",
        "TODAY ATTENDANCE", "BOOK LOANS"};
    // A role that may not open the fee desk sees no fee figures.
    const QStringList schoolCardsWithoutFees
        = {"ACTIVE STUDENTS", "TEACHING STAFF", "BOARDERS", "DAY SCHOLARS", "TODAY ATTENDANCE", "BOOK LOANS"};

    QTest::newRow("Teacher") << "Teacher" << teacherTitle << teacherActions << teacherCards;
    QTest::newRow("Senior teacher") << "Senior teacher" << teacherTitle << teacherActions << teacherCards;
    QTest::newRow("TEACHER") << "TEACHER" << teacherTitle << teacherActions << teacherCards;
    // The role names both kinds of work; the teacher's view comes first, and with it no fee
    // figures are shown.
    QTest::newRow("teacher and finance")
        << "Teacher (Finance)" << teacherTitle << teacherActions << teacherCards;
    QTest::newRow("Bursar") << "Bursar" << bursarTitle << bursarActions << bursarCards;
    QTest::newRow("Finance Officer") << "Finance Officer" << bursarTitle << bursarActions << bursarCards;
    QTest::newRow("Principal") << "Principal" << schoolTitle << schoolActions << schoolCards;
    // A quick action the role may not take is not offered.
    QTest::newRow("Secretary") << "Secretary" << schoolTitle << QStringList{"reportsButton", "enrollButton"}
                               << schoolCardsWithoutFees;
    QTest::newRow("Librarian") << "Librarian" << schoolTitle << QStringList{"reportsButton"}
                               << schoolCardsWithoutFees;
    QTest::newRow("Storekeeper") << "Storekeeper" << schoolTitle << QStringList{"reportsButton"}
                                 << schoolCardsWithoutFees;
    QTest::newRow("Nurse") << "Nurse" << schoolTitle << QStringList() << schoolCardsWithoutFees;
    QTest::newRow("Matron") << "House Matron" << schoolTitle << QStringList() << schoolCardsWithoutFees;
    // The view and the rights are separate questions: an accountant does not get the bursar's
    // view, but may open the fee desk and so keeps the fee cards and the fee button in the
    // school's view.
    QTest::newRow("Accountant") << "Accountant" << schoolTitle
                                << QStringList{"reportsButton", "recordFeeButton"} << schoolCards;
    // Nobody signed in: no view at all (nobodySignedInSeesNoFigures).
}

// The sign-in has to come before the page is built, as this test does not refresh the page
// afterwards.
void TestDashboardPage::viewFollowsRole()
{
    QFETCH(QString, role);
    QFETCH(QString, title);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, cards);
    signInAs(role);

    DashboardPage page;
    // The window's header names the page; the page has no heading of its own.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("titleLabel")));
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("subtitleLabel")));
    QCOMPARE(shownActions(page), actions);
    QCOMPARE(cardTitles(page), cards);
    // The title column is not compared with a label, since the page has no heading; here it serves
    // to tell the teacher's rows from the others.
    const bool teacher = title == QLatin1String("Teacher Overview");
    QCOMPARE(!child<QFrame>(page, "timetableCard")->isHidden(), teacher);
    // The fee charts go with the fee cards.
    QCOMPARE(page.findChild<GpuAnalyticsWidget *>()->showsFees(),
        cards.contains(QStringLiteral("FEES COLLECTED")));
}

void TestDashboardPage::nobodySignedInSeesNoFigures_data()
{
    // The page as the window meets it with nobody signed in: built so, or
    // refreshed after a restore signed the last user out.
    QTest::addColumn<QString>("before");
    QTest::newRow("built with nobody signed in") << QString();
    QTest::newRow("principal signed out") << QStringLiteral("Principal");
    QTest::newRow("bursar signed out") << QStringLiteral("Bursar");
    QTest::newRow("teacher signed out") << QStringLiteral("Teacher");
}

// Covers both ways to the signed-out page: built without a user, or refreshed after the user is
// gone. Both must end in the same state, and a later sign-in must lead out of it again.
void TestDashboardPage::nobodySignedInSeesNoFigures()
{
    QFETCH(QString, before);
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("school_name"), QStringLiteral("Mlima Academy")));
    if (!before.isEmpty())
        signInAs(before);
    else
        DatabaseManager::instance().setCurrentUser(UserAccount());
    // The page is really shown here, because the checks below use isVisible(), which needs the
    // parents to be shown too.
    DashboardPage page;
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    if (!before.isEmpty()) {
        // Shows that a figure stood on the page before the sign-out. Without this the later check
        // for empty values would also pass on a page that had never filled its cards.
        QVERIFY(cardText(page, 0, "kpiValueLabel") != QString());
        // A default UserAccount stands for nobody signed in. The change reaches this page through
        // the refresh that follows.
        DatabaseManager::instance().setCurrentUser(UserAccount());
        page.refreshAll();
    }
    // The figures and the panel change places: the scroll area is hidden as a whole, and the panel
    // with the school's name and the sign-in button stands instead.
    QVERIFY(child<QScrollArea>(page, "scrollArea")->isHidden());
    QVERIFY(child<QFrame>(page, "signedOutPanel")->isVisible());
    QCOMPARE(label(page, "signedOutSchoolLabel"), QStringLiteral("Mlima Academy"));
    QVERIFY(child<QPushButton>(page, "signInButton")->isVisible());
    // No figure stands anywhere on the page, shown or hidden.
    for (const QLabel *shown : page.findChildren<QLabel *>()) {
        // findChildren also returns hidden labels, so a value merely covered by the panel would
        // fail here. The texts themselves have to be emptied.
        if (shown->objectName() == QLatin1String("kpiValueLabel"))
            QCOMPARE(shown->text(), QString());
    }
    // The spy has to exist before the click, as it records just the signals sent while it is
    // connected.
    QSignalSpy asked(&page, &DashboardPage::signInRequested);
    child<QPushButton>(page, "signInButton")->click();
    QCOMPARE(asked.size(), 1);

    // A sign-in brings the figures back.
    signInAs(QStringLiteral("Principal"));
    page.refreshAll();
    QVERIFY(child<QScrollArea>(page, "scrollArea")->isVisible());
    QVERIFY(child<QFrame>(page, "signedOutPanel")->isHidden());
    QCOMPARE(cardText(page, 0, "kpiTitleLabel"), QStringLiteral("ACTIVE STUDENTS"));
    QCOMPARE(cardText(page, 0, "kpiValueLabel"), QStringLiteral("1"));
}

void TestDashboardPage::cardIconsFollowTheirMeaning_data()
{
    QTest::addColumn<QString>("role");
    // Four roles cover the different sets of cards: the teacher's, the bursar's, and the school's
    // with and without fees.
    for (const char *role : {"Teacher", "Bursar", "Principal", "Secretary"})
        QTest::newRow(role) << QString::fromLatin1(role);
}

// The icons belonged to the places, not to the cards: the bursar's fee
// card wore the attendance clock of the principal's card in its place.
// Each card wears its meaning's icon in every role's view, no two alike.
void TestDashboardPage::cardIconsFollowTheirMeaning()
{
    QFETCH(QString, role);
    // The expected icon hangs on the card's title. STUDENTS and ACTIVE STUDENTS share one code,
    // but no view holds both, so six different icons can still be asked of each view.
    const QHash<QString, int> icons{{"STUDENTS", 0xF0C0}, {"ACTIVE STUDENTS", 0xF0C0},
        {"TEACHING STAFF", 0xF51C}, {"TODAY ATTENDANCE", 0xF46C}, {"ASSESSMENTS", 0xF46D},
        {"TOP GRADE BAND", 0xF559}, {"TIMETABLE SLOTS", 0xF073}, {"DUTY ROSTER", 0xF505},
        {"FEES COLLECTED", 0xF53A}, {"PENDING FEES", 0xF4C0}, {"COLLECTION RATE", 0xF295},
        {"FEE INVOICES", 0xF570}, {"RECEIPT PRINTER", 0xF02F}, {"BOARDERS", 0xF236}, {"DAY SCHOLARS", 0xF015},
        {"BOOK LOANS", 0xF02D}};
    signInAs(role);
    DashboardPage page;
    QSet<QString> worn;
    for (int slot = 0; slot < 6; ++slot) {
        const QString title = cardText(page, slot, "kpiTitleLabel");
        // An unknown title has to fail here by name: value() would give 0 for it, and the
        // comparison below would then speak of a wrong icon instead of a missing entry.
        QVERIFY2(icons.contains(title), qPrintable(title));
        const QString icon = cardText(page, slot, "kpiIconLabel");
        QCOMPARE(icon, AppTheme::iconGlyph(icons.value(title)));
        worn.insert(icon);
    }
    QCOMPARE(worn.size(), 6);
}

void TestDashboardPage::cardsNavigateOnAnyButton_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<int>>("targets");
    // The numbers are the pages asked for, in slot order. For the principal: students 1, staff 6,
    // the two fee cards 3 and 3, attendance 5 and book loans 8.
    QTest::newRow("school") << "Principal" << QList<int>{1, 6, 3, 3, 5, 8};
    // A card of a page the role may not open is a figure, not a link.
    // Without the fee desk the boarders and day scholars lead to the learners.
    QTest::newRow("school, secretary") << "Secretary" << QList<int>{1, 1, 1, 5, 8};
    // A card that is no link leaves no number, so the list gets shorter and not filled with a
    // blank. Against the secretary's row the storekeeper also lacks the 5 of attendance; both lack
    // the 6 of the teaching staff.
    QTest::newRow("school, storekeeper") << "Storekeeper" << QList<int>{1, 1, 1, 8};
    QTest::newRow("teacher") << "Teacher" << QList<int>{1, 5, 2, 2, 7, 7};
    QTest::newRow("bursar") << "Bursar" << QList<int>{3, 3, 3, 3, 1, 9};
}

// Checks the signal alone: there is no window here to change pages, so the same page can be
// clicked again and again.
void TestDashboardPage::cardsNavigateOnAnyButton()
{
    QFETCH(QString, role);
    QFETCH(QList<int>, targets);
    signInAs(role);
    DashboardPage page;
    page.resize(1200, 800);
    page.show();
    QSignalSpy navigated(&page, &DashboardPage::navigateRequested);
    // The card answers to the release of any of the three buttons, without a press before it. The
    // spy is emptied for each button, so every round is compared with the full list.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        navigated.clear();
        for (int slot = 0; slot < 6; ++slot)
            QTest::mouseRelease(card(page, slot), button, Qt::NoModifier, QPoint(20, 20));
        QList<int> reached;
        // as_const keeps the loop from detaching the spy's list, which a range-for over a
        // non-const Qt container may do.
        for (const QList<QVariant> &arguments : std::as_const(navigated))
            reached << arguments.at(0).toInt();
        QCOMPARE(reached, targets);
    }
    // A release on the card's text reaches the card.
    navigated.clear();
    QTest::mouseRelease(child<QLabel>(card(page, 0), "kpiValueLabel"), Qt::LeftButton);
    // One signal and not two: the label and the card under it do not both answer the same release.
    QCOMPARE(navigated.count(), 1);
    QCOMPARE(navigated.at(0).at(0).toInt(), targets.at(0));
}

void TestDashboardPage::quickActionsNavigate()
{
    signInAs(QStringLiteral("Principal"));
    DashboardPage page;
    QSignalSpy navigated(&page, &DashboardPage::navigateRequested);
    // The principal's view hides the first two buttons, yet their clicks are expected to arrive as
    // well. This test is about where each button leads; who is offered it is the matter of
    // viewFollowsRole.
    for (const char *name :
        {"attendanceButton", "rubricsButton", "reportsButton", "enrollButton", "recordFeeButton"})
        click(page, name);
    QList<int> reached;
    for (const QList<QVariant> &arguments : std::as_const(navigated))
        reached << arguments.at(0).toInt();
    QCOMPARE(reached, (QList<int>{5, 2, 4, 1, 3}));
}

void TestDashboardPage::cardColumnsFollowViewport_data()
{
    QTest::addColumn<int>("viewportWidth");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("chartHeight");
    // The widths stand on both sides of each step: 579 and 580 for the second column of cards,
    // 1059 and 1060 for the third. The height of the charts has steps of its own, so it stays 720
    // at 1060 although the cards change there.
    QTest::newRow("579") << 579 << 1 << 1380;
    QTest::newRow("580") << 580 << 2 << 1380;
    QTest::newRow("1059") << 1059 << 2 << 720;
    QTest::newRow("1060") << 1060 << 3 << 720;
    // 1200 less the margins leaves the charts 1164: three columns of panels.
    QTest::newRow("1200") << 1200 << 3 << 500;
}

void TestDashboardPage::cardColumnsFollowViewport()
{
    QFETCH(int, viewportWidth);
    QFETCH(int, columns);
    QFETCH(int, chartHeight);
    signInAs(QStringLiteral("Principal"));
    DashboardPage page;
    showWithViewport(page, viewportWidth);
    QCOMPARE(cardColumns(page), columns);
    // The content is exactly as wide as the viewport, so nothing has to be scrolled sideways.
    QCOMPARE(child<QWidget>(page, "contentWidget")->width(), viewportWidth);
    QCOMPARE(child<GpuAnalyticsWidget>(page, "analyticsWidget")->height(), chartHeight);

    // Back and forth: the grid follows every change of the column count.
    showWithViewport(page, 500);
    // The narrow width in between forces the grid to be laid out again, so the second check shows
    // that cards moved to one column find their way back. For the row of 579 the count is 1
    // throughout.
    QCOMPARE(cardColumns(page), 1);
    showWithViewport(page, viewportWidth);
    QCOMPARE(cardColumns(page), columns);
}

// Works out the school's figures from known rows: 3000 invoiced less 1200 paid leaves 1800
// pending, and one present of two marked gives 50.0%. The two teachers come from init().
void TestDashboardPage::schoolViewFigures()
{
    const int second = insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Brian Kiptoo"));
    addLedgerRow(m_learner, QStringLiteral("INV-1"), QStringLiteral("INVOICE"), 3000);
    addLedgerRow(m_learner, QStringLiteral("RCT-1"), QStringLiteral("PAYMENT"), 1200);
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES "
                              "(?, '2026-03-11', 'Present', ''), (?, '2026-03-11', 'Absent', '')"),
        {m_learner, second});
    signInAs(QStringLiteral("Principal"));
    DashboardPage page;
    // The expected amounts go through the localization manager's own formatter, so the test does
    // not depend on how the currency is written.
    const LocalizationManager *money = LocalizationManager::instance();
    QCOMPARE(cardTexts(page),
        (QStringList{QStringLiteral("ACTIVE STUDENTS | 2 | Enrolled students in session"),
            QStringLiteral("TEACHING STAFF | 2 | Active staff in teaching roles"),
            QStringLiteral("FEES COLLECTED | %1 | Fee payments recorded").arg(money->formatMoney(1200)),
            QStringLiteral("PENDING FEES | %1 | Outstanding fee balances").arg(money->formatMoney(1800)),
            QStringLiteral("TODAY ATTENDANCE | 50.0% | 2 of 2 marked, 1 of 1 class"),
            QStringLiteral("BOOK LOANS | 0 | Currently borrowed books")}));
}

void TestDashboardPage::teacherRubricSummary_data()
{
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("caption");
    QStringList spread;
    // Ten marks, of which five are ME: the band shown is 5 / 10 = 50%.
    spread << QStringList(2, "AE") << QStringList(3, "EE") << QStringList(5, "ME");
    QStringList tie;
    // Four marks each, 4 / 8 = 50%. ME is stored first and EE still wins, so the tie is not
    // settled by which mark was entered first.
    tie << QStringList(4, "ME") << QStringList(4, "EE");
    QTest::newRow("ME most frequent") << spread << "10 Recs"
                                      << "50% ME"
                                      << "Most frequent grade band";
    QTest::newRow("tie keeps the first level") << tie << "8 Recs"
                                               << "50% EE"
                                               << "Most frequent grade band";
    // With no marks there is no share to work out, so the card shows a dash and says why, instead
    // of a rate of 0%.
    QTest::newRow("no marks") << QStringList() << "0 Recs" << QString(QChar(0x2014)) << "No assessments yet";
}

void TestDashboardPage::teacherRubricSummary()
{
    QFETCH(QStringList, levels);
    QFETCH(QString, records);
    QFETCH(QString, band);
    QFETCH(QString, caption);
    // The marks are stored before the page is built, which counts them as it is constructed.
    for (const QString &level : levels)
        addMark(m_learner, level);
    signInAs(QStringLiteral("Teacher"));
    DashboardPage page;
    QCOMPARE(cardText(page, 2, "kpiValueLabel"), records);
    QCOMPARE(cardText(page, 3, "kpiValueLabel"), band);
    QCOMPARE(cardText(page, 3, "kpiCaptionLabel"), caption);
}

// Monday's marks are no figure for Wednesday: the card says no register was
// taken today, for the school's view and the teacher's, and the week's
// figures stop at today.
void TestDashboardPage::noRegisterTakenTodayShowsNoRate()
{
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES "
                              "(?, '2026-03-09', 'Present', '')"),
        {m_learner});
    // The figures are first checked at their source, so a failure tells whether the database or
    // the page's text is at fault.
    const DashboardMetrics metrics = DatabaseManager::instance().dashboardStatistics();
    QVERIFY(!metrics.registerTakenToday);
    // Monday to Wednesday make three weekdays. Index 0 is Monday, where the one learner marked was
    // present, hence 100.
    QCOMPARE(metrics.weekdaysSoFar, 3);
    QCOMPARE(metrics.weekdayAttendance[0], 100.0);
    signInAs(QStringLiteral("Principal"));
    DashboardPage page;
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("\u2014"));
    QCOMPARE(cardText(page, 4, "kpiCaptionLabel"), QStringLiteral("No register taken today"));
    // The same page changes its role here. Attendance moves from slot 4 of the school's view to
    // slot 1 of the teacher's, so the refresh has to choose the cards anew and not just their
    // values.
    signInAs(QStringLiteral("Teacher"));
    page.refreshAll();
    QCOMPARE(cardText(page, 1, "kpiValueLabel"), QStringLiteral("\u2014"));
    QCOMPARE(cardText(page, 1, "kpiCaptionLabel"), QStringLiteral("No register taken today"));
}

// Goes through the ways a login is matched to a staff member: by name in any letter case, by a
// name with the class in brackets, and by the account's staff link, which outweighs the name.
void TestDashboardPage::teacherLessonsOfToday()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveTimetableSlot(
                 lesson("Grade 7", "Wednesday", "08:00 - 08:40", "Mathematics", m_grace, QString()), &error),
        qPrintable(error));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 7", "Monday", "08:00 - 08:40", "Mathematics", m_grace)));
    // A lesson without a day is taught every day.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 7", "", "07:00 - 07:40", "Assembly", m_grace, "Hall")));
    // The same hour as Grace's lesson but taught by Peter, so a filter by day alone would let it
    // through.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 8", "Wednesday", "08:00 - 08:40", "English", m_peter)));

    signInAs(QStringLiteral("Teacher"), QStringLiteral("grace wanjiku"));
    DashboardPage page;
    // The card counts her lessons of the whole timetable: Wednesday's, Monday's and the one
    // without a day make 3. The table below lists those of today, which leaves out Monday's.
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("3 Slots"));
    auto *table = child<QTableWidget>(page, "timetableTable");
    // The rows are ordered by time and not by when they were saved: the assembly was saved last of
    // Grace's lessons and stands first.
    QCOMPARE(columnTexts(table, 0), (QStringList{"07:00 - 07:40", "08:00 - 08:40"}));
    QCOMPARE(columnTexts(table, 2), (QStringList{"Assembly", "Mathematics"}));
    // A lesson saved without a room shows "Classroom" in its place.
    QCOMPARE(columnTexts(table, 3), (QStringList{"Hall", "Classroom"}));
    QCOMPARE(columnTexts(table, 4), (QStringList{"Scheduled ()", "Scheduled (Wednesday)"}));

    // The login the staff registry makes is named "Name (Class)".
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Grace Wanjiku (Grade 7)"));
    page.refreshAll();
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("3 Slots"));

    // The account's staff link comes before its name.
    execOrFail(
        QStringLiteral("INSERT INTO users (id, username, full_name, role, password_salt, password_hash, "
                       "created_at, staff_id) VALUES (31, 'gw2', 'Grace Wanjiku', 'Teacher', 's', 'h', "
                       "'2026-01-05', ?)"),
        {m_peter});
    // The name says Grace while the account with id 31 is linked to Peter. Peter's one English
    // lesson is expected, with "Slot" in the singular.
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Grace Wanjiku"), 31, QStringLiteral("gw2"));
    page.refreshAll();
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("1 Slot"));
    QCOMPARE(columnTexts(table, 2), (QStringList{"English"}));

    // An account that stands for no staff member sees nobody's lessons.
    signInAs(QStringLiteral("Teacher"), QString(), 32, QStringLiteral("nobody"));
    page.refreshAll();
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("0 Slots"));
    QVERIFY(table->isHidden());
}

// Checks the change between the table and the line that explains its absence, in both directions
// on the same page.
void TestDashboardPage::teacherWithoutLessonsToday()
{
    QVERIFY(DatabaseManager::instance().saveTimetableSlot(
        lesson("Grade 7", "Wednesday", "08:00 - 08:40", "Mathematics", m_grace)));
    // A longer name than any staff name matches no lesson.
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Grace Wanjiku Kamau"));
    DashboardPage page;
    QCOMPARE(cardText(page, 4, "kpiValueLabel"), QStringLiteral("0 Slots"));
    // No empty table: a line says why and how lessons come.
    QVERIFY(child<QTableWidget>(page, "timetableTable")->isHidden());
    QVERIFY(!child<QLabel>(page, "noLessonsLabel")->isHidden());
    QCOMPARE(label(page, "noLessonsLabel"),
        QStringLiteral(
            "No lessons of yours on Wednesday. Lessons appear here once the timetable is generated "
            "under Timetable & Duties."));
    // They come: the table is back and the line goes.
    signInAs(QStringLiteral("Principal"));
    QVERIFY(DatabaseManager::instance().saveTimetableSlot(
        lesson("Grade 7", "Wednesday", "09:00 - 09:40", "Science", m_grace)));
    signInAs(QStringLiteral("Teacher"), QStringLiteral("grace wanjiku"));
    page.refreshAll();
    QVERIFY(!child<QTableWidget>(page, "timetableTable")->isHidden());
    QVERIFY(child<QLabel>(page, "noLessonsLabel")->isHidden());
    QCOMPARE(label(page, "dutyLabel"), QStringLiteral("Duty Roster: None assigned yet"));
}

void TestDashboardPage::teacherDuty_data()
{
    // Each duty: "week|teacher|area|status", teacher G (Grace) or P (Peter).
    QTest::addColumn<QStringList>("duties");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("rosterLine");

    // Week 2 holds two duties of Grace's, and the active one is shown although the completed one
    // was stored before it. The roster line lists all of that week, hers and Peter's, and leaves
    // out Week 1.
    QTest::newRow("own duty of this week") << QStringList{"Week 1|G|Gate|Active",
        "Week 2|P|Dining Hall|Active", "Week 2|G|Library|Completed", "Week 2|G|Assembly|Active"}
                                           << "Grace Wanjiku"
                                           << "Active"
                                           << "Assembly"
                                           << "Duty Roster: Peter Otieno (Dining Hall) \u2022 Grace Wanjiku "
                                              "(Library) \u2022 Grace Wanjiku (Assembly)";
    // Neither a past week's duty nor a colleague's is shown as hers.
    QTest::newRow("past_week_duty_is_not_offered")
        << QStringList{"Week 1|G|Gate|Active", "Week 2|P|Dining Hall|Active"} << "Grace Wanjiku"
        << "None"
        << "None Assigned"
        << "Duty Roster: Peter Otieno (Dining Hall)";
    QTest::newRow("no roster") << QStringList() << "Grace Wanjiku"
                               << "None"
                               << "None Assigned"
                               << "Duty Roster: None assigned yet";
    // A login without a name gets no duty of its own, yet the roster line still shows the whole
    // week.
    QTest::newRow("no name, nobody's duty")
        << QStringList{"Week 2|P|Dining Hall|Completed", "Week 2|G|Assembly|Active"} << ""
        << "None"
        << "None Assigned"
        << "Duty Roster: Peter Otieno (Dining Hall) \u2022 Grace Wanjiku (Assembly)";
}

void TestDashboardPage::teacherDuty()
{
    QFETCH(QStringList, duties);
    QFETCH(QString, fullName);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    QFETCH(QString, rosterLine);
    for (const QString &text : duties) {
        // Each text has to hold all four parts, as at() does not allow an index beyond the list.
        const QStringList parts = text.split(QLatin1Char('|'));
        TeacherDutyRecord duty;
        duty.weekLabel = parts.at(0);
        // Any letter other than G is taken as Peter.
        duty.teacherId = parts.at(1) == QLatin1String("G") ? m_grace : m_peter;
        duty.dutyArea = parts.at(2);
        duty.status = parts.at(3);
        QVERIFY(DatabaseManager::instance().saveTeacherDuty(duty));
    }
    signInAs(QStringLiteral("Teacher"), fullName);
    DashboardPage page;
    QCOMPARE(cardText(page, 5, "kpiValueLabel"), value);
    QCOMPARE(cardText(page, 5, "kpiCaptionLabel"), caption);
    QCOMPARE(label(page, "dutyLabel"), rosterLine);
}

// The card floored what was owed at 0: fees paid ahead of billing showed
// "0" pending, hiding the credit the school holds for its learners.
void TestDashboardPage::pendingFeesShowACreditAsACredit_data()
{
    // The balance is invoiced less credited less paid. The amount column holds its size without a
    // sign; the "CR" and the other caption tell that it is a credit.
    QTest::addColumn<double>("invoiced");
    QTest::addColumn<double>("credited"); // a credit note
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("card"); // value | caption; %1 the amount formatted
    QTest::addColumn<double>("amount");
    QTest::newRow("owed") << 2000.0 << 0.0 << 1500.0 << "%1 | Outstanding student balances" << 500.0;
    // A balance of exactly zero counts as owed and not as credit, so no "CR" appears.
    QTest::newRow("paid in full") << 2000.0 << 0.0 << 2000.0 << "%1 | Outstanding student balances" << 0.0;
    QTest::newRow("paid ahead") << 2000.0 << 0.0 << 2300.0 << "%1 CR | Paid ahead of fees billed (credit)"
                                << 300.0;
    // 2000 less 700 less 1500 is -200. The payment alone would leave 500 owed; the credit note
    // turns the balance over.
    QTest::newRow("a credit note above what was still owed")
        << 2000.0 << 700.0 << 1500.0 << "%1 CR | Paid ahead of fees billed (credit)" << 200.0;
    QTest::newRow("paid with nothing billed")
        << 0.0 << 0.0 << 800.0 << "%1 CR | Paid ahead of fees billed (credit)" << 800.0;
}

void TestDashboardPage::pendingFeesShowACreditAsACredit()
{
    QFETCH(double, invoiced);
    QFETCH(double, credited);
    QFETCH(double, paid);
    QFETCH(QString, card);
    QFETCH(double, amount);
    // An amount of 0 adds no row at all, so "paid with nothing billed" really has a ledger without
    // an invoice and not one of zero.
    if (invoiced > 0)
        addLedgerRow(m_learner, QStringLiteral("INV-1"), QStringLiteral("INVOICE"), invoiced);
    if (credited > 0)
        addLedgerRow(m_learner, QStringLiteral("CN-1"), QStringLiteral("CREDIT_NOTE"), credited);
    addLedgerRow(m_learner, QStringLiteral("RCT-1"), QStringLiteral("PAYMENT"), paid);
    signInAs(QStringLiteral("Bursar"));
    DashboardPage page;
    // value(1) picks the pending fees of the bursar's view and gives an empty text if the list
    // were too short, so the comparison fails without a crash.
    QCOMPARE(cardTexts(page).value(1),
        QStringLiteral("PENDING FEES | ") + card.arg(LocalizationManager::instance()->formatMoney(amount)));
}

// One invoice of 2000 and one payment of 1500 give 500 pending and a rate of 1500 / 2000 = 75.0%.
// The three documents added after them change the count of invoices and none of the sums.
void TestDashboardPage::bursarFigures()
{
    addLedgerRow(m_learner, QStringLiteral("INV-1"), QStringLiteral("INVOICE"), 2000);
    addLedgerRow(m_learner, QStringLiteral("RCT-1"), QStringLiteral("PAYMENT"), 1500);
    for (const QString &number : {QStringLiteral("FI-1"), QStringLiteral("FI-2"), QStringLiteral("FI-3")})
        addInvoice(m_learner, number);
    signInAs(QStringLiteral("Bursar"));
    DashboardPage page;
    const LocalizationManager *money = LocalizationManager::instance();
    QCOMPARE(cardTexts(page),
        (QStringList{
            QStringLiteral("FEES COLLECTED | %1 | Payments recorded this term").arg(money->formatMoney(1500)),
            QStringLiteral("PENDING FEES | %1 | Outstanding student balances").arg(money->formatMoney(500)),
            QStringLiteral("COLLECTION RATE | 75.0% | Of billed fees collected"),
            // The ledger's INVOICE and the three itemised invoices.
            QStringLiteral("FEE INVOICES | 4 | Generated fee invoices"),
            QStringLiteral("ACTIVE STUDENTS | 1 | Enrolled students"),
            // No printer set up: receipts go to the spool file only.
            QStringLiteral("RECEIPT PRINTER | Not Set | Connect printer in Printers & Devices")}));
}

// The card counted only the table of itemised invoice documents, which no
// page writes: after Batch Invoice billed a grade it said "FEE INVOICES 0".
// Every writer of an invoice is counted, and nothing that is no invoice.
void TestDashboardPage::feeInvoicesCardCountsEveryInvoiceWriter_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("count");
    // Three learners are billed: the one from init() and the two this case adds.
    QTest::newRow("Batch Invoice of a grade") << "batch"
                                              << "3";
    QTest::newRow("transport billing of a route") << "transport"
                                                  << "1";
    QTest::newRow("an itemised invoice document") << "itemised"
                                                  << "1";
    QTest::newRow("payments and credit notes are no invoices") << "payments"
                                                               << "0";
}

// Each case bills by another way and expects the same card to count it. The page is built last,
// after all the writing is done.
void TestDashboardPage::feeInvoicesCardCountsEveryInvoiceWriter()
{
    QFETCH(QString, writer);
    QFETCH(QString, count);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Bursar"));
    QString error;
    if (writer == QLatin1String("batch")) {
        QVERIFY(insertLearner(QStringLiteral("ADM-0002")) > 0);
        QVERIFY(insertLearner(QStringLiteral("ADM-0003")) > 0);
        // The batch bills what the fee structure holds for the grade and term, so the grade, term
        // and year here have to be the same as in the call below.
        FeeStructureRecord item;
        item.gradeLevel = QStringLiteral("Grade 4");
        item.term = QStringLiteral("Term 1");
        item.academicYear = QStringLiteral("2026");
        item.votehead = QStringLiteral("Tuition");
        item.amount = 12000;
        QVERIFY(db.addFeeStructureItem(item, &error));
        QCOMPARE(db.invoiceGradeForTerm(
                     QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
            3);
    } else if (writer == QLatin1String("transport")) {
        TransportRouteRecord route;
        route.routeName = QStringLiteral("Route A");
        route.vehicleReg = QStringLiteral("KBC 123A");
        route.termFee = 4500;
        QVERIFY(db.saveTransportRoute(route, &error));
        // The id is read back from the list, since saving the route reports success and not the
        // id. This relies on the route just saved being the first one listed.
        const int routeId = db.transportRoutes().first().id;
        QVERIFY(db.assignTransportRider(
            m_learner, routeId, QStringLiteral("Both Ways"), QStringLiteral("Gate"), &error));
        // One rider is assigned, so one invoice is written. The assignment has to come before the
        // billing, which would otherwise find nobody on the route.
        QCOMPARE(db.billTransportRoute(routeId, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), 1);
    } else if (writer == QLatin1String("itemised")) {
        addInvoice(m_learner, QStringLiteral("FI-1"));
    } else {
        addLedgerRow(m_learner, QStringLiteral("RCT-1"), QStringLiteral("PAYMENT"), 1500);
        addLedgerRow(m_learner, QStringLiteral("CRN-1"), QStringLiteral("CREDIT_NOTE"), 500);
    }
    DashboardPage page;
    QCOMPARE(cardText(page, 3, "kpiTitleLabel"), QStringLiteral("FEE INVOICES"));
    QCOMPARE(cardText(page, 3, "kpiValueLabel"), count);
}

// The printer is registered as the default, but its name is three spaces. The card must show the
// hint for setting one up and not an empty caption.
void TestDashboardPage::bursarPrinterWithBlankName()
{
    addReceiptPrinter(QStringLiteral("   "));
    signInAs(QStringLiteral("Finance Officer"));
    DashboardPage page;
    QCOMPARE(cardText(page, 5, "kpiValueLabel"), QStringLiteral("Not Set"));
    QCOMPARE(cardText(page, 5, "kpiCaptionLabel"), QStringLiteral("Connect printer in Printers & Devices"));
}

// The rows vary the transport and the endpoint while the name stays the same, so a card that
// merely looked for a name would call each registered printer ready.
void TestDashboardPage::bursarPrinterCardTestsThePrinterNotItsName_data()
{
    QTest::addColumn<QString>("transport"); // empty: no receipt printer registered
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("ready");
    QTest::newRow("none registered") << QString() << QString() << false;
    QTest::newRow("print queue only") << "OS_SPOOLER"
                                      << "80mm Counter Printer Queue" << false;
    // The same transport as the device node row further down, which is ready. The difference lies
    // in the endpoint alone.
    QTest::newRow("USB without a device node") << "USB_DIRECT"
                                               << "usb://1" << false;
    QTest::newRow("serial line") << "SERIAL_COM"
                                 << "COM3" << true;
    QTest::newRow("network") << "NETWORK_RAW_9100"
                             << "192.168.1.50:9100" << true;
    QTest::newRow("device node") << "USB_DIRECT"
                                 << "/dev/usb/lp0" << true;
    // A print queue whose location names a device node prints through the
    // print service.
    QTest::newRow("print queue located at a device node") << "OS_SPOOLER"
                                                          << "/dev/usb/lp0" << false;
}

void TestDashboardPage::bursarPrinterCardTestsThePrinterNotItsName()
{
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QFETCH(bool, ready);
    // An empty transport means no device is stored, so the default printer asked for below is a
    // record of no registered device.
    if (!transport.isEmpty())
        execOrFail(QStringLiteral("INSERT INTO hardware_devices (device_uid, name, category, transport, "
                                  "endpoint, is_default, last_seen) VALUES ('P:1', 'Counter Printer', "
                                  "'RECEIPT_PRINTER', ?, ?, 1, '2026-03-01')"),
            {transport, endpoint});
    signInAs(QStringLiteral("Bursar"));
    DashboardPage page;
    // The same test as the finance page's banner and the receipt itself.
    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    // The shared test and the card are both held to the same expected value, so the card cannot
    // drift away from what the receipt goes by.
    QCOMPARE(HardwareDiscoveryManager::receiptPrinterIsSetUp(printer), ready);
    QCOMPARE(cardText(page, 5, "kpiValueLabel"), ready ? QStringLiteral("Ready") : QStringLiteral("Not Set"));
    QCOMPARE(cardText(page, 5, "kpiCaptionLabel"),
        ready ? QStringLiteral("Counter Printer") : QStringLiteral("Connect printer in Printers & Devices"));
}

void TestDashboardPage::collectionRate_data()
{
    QTest::addColumn<double>("billed");
    QTest::addColumn<double>("outstanding");
    QTest::addColumn<double>("collected");
    QTest::addColumn<double>("rate");
    // With nothing billed the rate is taken against what is owed plus what is paid: 1500 / (500 +
    // 1500) = 75%.
    QTest::newRow("nothing billed: owed plus paid") << 0.0 << 500.0 << 1500.0 << 75.0;
    // 1500 of 1000 would be 150%; the rate stops at 100.
    QTest::newRow("paid above billed") << 1000.0 << 0.0 << 1500.0 << 100.0;
    // Nothing owed, billed or paid gives 0 and not the result of a division by zero.
    QTest::newRow("nothing at all") << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestDashboardPage::collectionRate()
{
    QFETCH(double, billed);
    QFETCH(double, outstanding);
    QFETCH(double, collected);
    QFETCH(double, rate);
    // The rate is a static function of the figures, so it is tested on a bare record, without a
    // page or rows in the database.
    DashboardMetrics snapshot;
    snapshot.totalInvoiced = billed;
    snapshot.outstandingBalance = outstanding;
    snapshot.totalCollected = collected;
    QCOMPARE(GpuAnalyticsWidget::collectionRate(snapshot), rate);
}

// Puts tags into a teacher's name and a duty area, two stored texts that reach the page's labels,
// and expects them to appear letter for letter.
void TestDashboardPage::storedTextIsNeverMarkup()
{
    const int marked = insertTeacher(QStringLiteral("TSC-009"), QStringLiteral("<b>Ann</b> Njeri"));
    TeacherDutyRecord duty;
    duty.teacherId = marked;
    duty.weekLabel = QStringLiteral("Week 1");
    duty.dutyArea = QStringLiteral("<i>Gate</i>");
    QVERIFY(DatabaseManager::instance().saveTeacherDuty(duty));
    signInAs(QStringLiteral("Teacher"), QStringLiteral("<b>Ann</b> Njeri"));
    DashboardPage page;
    QCOMPARE(cardText(page, 5, "kpiCaptionLabel"), QStringLiteral("<i>Gate</i>"));
    // text() returns the raw string even where a label would draw it as markup, so the comparison
    // above is not enough. A QLabel left at its default format guesses from the text; each label
    // of the page has to be set to plain text.
    for (const QLabel *text : page.findChildren<QLabel *>())
        QCOMPARE(text->textFormat(), Qt::PlainText);
}

void TestDashboardPage::pageColoursFollowTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("page");
    QTest::addColumn<QColor>("cardFill");
    QTest::newRow("light") << false << QColor("#f1f5f9") << QColor("#ffffff");
    QTest::newRow("dark") << true << QColor("#0b0f19") << QColor("#111827");
}

// Colours are read from a picture of the whole page and not from palettes or style sheets, so what
// is checked is what is finally painted, with every widget drawn over its parent.
void TestDashboardPage::pageColoursFollowTheTheme()
{
    QFETCH(bool, dark);
    QFETCH(QColor, page);
    QFETCH(QColor, cardFill);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The theme is applied before the page exists, so the page is built in it; changing the theme
    // under an open page is not part of this test.
    if (dark)
        AppTheme::applyDarkTheme(*app);
    else
        AppTheme::applyLightTheme(*app);
    signInAs(QStringLiteral("Principal"));
    DashboardPage dashboard;
    dashboard.resize(1200, 800);
    dashboard.show();
    QCoreApplication::processEvents();
    const QImage image = dashboard.grab().toImage();
    // mapTo turns a point of the widget into one of the page, which is then used as a pixel of the
    // picture. The two agree where one logical pixel is one pixel of the picture.
    const auto colourAt
        = [&](QWidget *widget, QPoint at) { return QColor(image.pixel(widget->mapTo(&dashboard, at))); };
    QCOMPARE(colourAt(child<QWidget>(dashboard, "contentWidget"), QPoint(4, 4)), page);
    // Half the width across and six pixels down is meant to hit the card's own ground; a label or
    // icon moved there would change the colour read.
    QCOMPARE(colourAt(card(dashboard, 0), QPoint(card(dashboard, 0)->width() / 2, 6)), cardFill);
    // The page colour stays behind the buttons: a quick action keeps its own
    // look (the theme's gold, dark enough for white text).
    QPushButton *reports = child<QPushButton>(dashboard, "reportsButton");
    QCOMPARE(colourAt(reports, QPoint(4, reports->height() / 2)), QColor("#b45309"));

    // Under the pointer the whole card takes its hover colour, its labels'
    // ground with it.
    QFrame *hovered = card(dashboard, 0);
    // Stands in for the pointer: the style draws a widget as hovered by this attribute, so no real
    // mouse is needed. It is taken back as soon as the second picture is made.
    hovered->setAttribute(Qt::WA_UnderMouse, true);
    const QImage underPointer = dashboard.grab().toImage();
    hovered->setAttribute(Qt::WA_UnderMouse, false);
    const auto hoverColourAt = [&](QWidget *widget, QPoint at) {
        return QColor(underPointer.pixel(widget->mapTo(&dashboard, at)));
    };
    const QColor hoverFill = hoverColourAt(hovered, QPoint(hovered->width() / 2, 6));
    // The hover colour is not fixed to a value; it just has to differ from the resting fill. The
    // labels are then held to whatever colour was found.
    QVERIFY(hoverFill != cardFill);
    // The point (1, 1) lies in each label's corner, on its ground and not on its letters. A label
    // with a fill of its own would stand out as a box on the hovered card.
    for (const char *label : {"kpiTitleLabel", "kpiValueLabel", "kpiCaptionLabel"})
        QCOMPARE(hoverColourAt(child<QWidget>(*hovered, label), QPoint(1, 1)), hoverFill);
}

// Makes the QApplication that the widgets and the cast in cleanup() need. The moc file is included
// after it because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestDashboardPage)
#include "tst_dashboardpage.moc"
