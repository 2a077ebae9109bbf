// The pages whose tabs are placed in their tab widget empty and filled
// there: each tab keeps its title, its place in the order and its widgets,
// the first tab opens, each tab's widgets show when the tab is chosen, and a
// register filled on a placed tab shows its rows.
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/timetable/TimetablePage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/TestSupport.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

using PageMaker = std::function<QWidget *()>;

// Lets a data row hold a page type as a value. The page is made only when the test calls the
// maker, after init() has set up the database and the user; building it in the _data function
// would come too early. Each call gives a new page without a parent, owned by the caller.
template <typename Page> PageMaker maker()
{
    return [] { return new Page; };
}

// Whether `widget` lies on `page` (is it or one of its descendants).
bool isOn(const QWidget *widget, const QWidget *page)
{
    // Starts at the widget itself, so a tab's own page counts as lying on that tab. A null widget
    // gives false.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == page)
            return true;
    }
    return false;
}

} // namespace

// Needed before PageMaker can be a test data column. It specialises a Qt template, so it stands
// outside the unnamed namespace and ahead of the first addColumn<PageMaker>.
Q_DECLARE_METATYPE(PageMaker)

class TestTabsPlacedBeforeFilled : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabsKeepTitlesOrderAndWidgets_data();
    void tabsKeepTitlesOrderAndWidgets();
    void registerFilledOnItsPlacedTabShowsItsRows();

private:
    std::unique_ptr<TestEnvironment> env;
};

// Runs before each data row, ahead of the page being made, so every page is built on a fresh
// database with the principal signed in and the clock at 16 March 2026, 10:00.
void TestTabsPlacedBeforeFilled::init()
{
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 16), QTime(10, 0)));
    env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
}

// Pages belong to the test functions and are destroyed by now, so none outlives the user or the
// environment it was built with.
void TestTabsPlacedBeforeFilled::cleanup()
{
    signInAs(QString(), QString(), 0, QString());
    env.reset();
}

// Titles and widgets are matched to tabs by index, so both lists must follow the order on screen.
// A title is written as the tab widget stores it: "&&" is shown as a single "&", but tabText()
// returns both.
void TestTabsPlacedBeforeFilled::tabsKeepTitlesOrderAndWidgets_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QStringList>("titles");
    // A widget of each tab, by object name, in the tabs' order.
    QTest::addColumn<QStringList>("widgets");

    QTest::newRow("attendance") << maker<AttendancePage>() << QStringLiteral("attendanceTabs")
                                << QStringList{QStringLiteral(
                                                   "\U0001F4C5 Daily Class Register && Biometrics"),
                                       QStringLiteral("\U0001F6AA Boarding Gate Pass && Exeat Center")}
                                << QStringList{QStringLiteral("registerTable"), QStringLiteral("gateTable")};
    // Six titles and six names: sickbayTable, at index 2, must lie on the tab titled "Sickbay /
    // Dispensary". One widget stands for each tab, whatever else the tab holds.
    QTest::newRow("campus welfare")
        << maker<CampusWelfarePage>() << QStringLiteral("welfareTabs")
        << QStringList{QStringLiteral("Dormitories && Beds"), QStringLiteral("School Buses && Routes"),
               QStringLiteral("Sickbay / Dispensary"), QStringLiteral("Discipline && KNEC Certs"),
               QStringLiteral("Clubs && BOM Assets"), QStringLiteral("Pocket Money Wallet")}
        << QStringList{QStringLiteral("dormAllocationsTable"), QStringLiteral("transportRidersTable"),
               QStringLiteral("sickbayTable"), QStringLiteral("certificateTable"),
               QStringLiteral("assetsTable"), QStringLiteral("pocketLedgerTable")};
    QTest::newRow("staff") << maker<StaffPage>() << QStringLiteral("staffTabs")
                           << QStringList{QStringLiteral("\U0001F3EB Classes && Streams Hub"),
                                  QStringLiteral("\U0001F4DA Subjects && Curriculum"),
                                  QStringLiteral("Staff && Faculty Registry"),
                                  QStringLiteral("Payroll && Payslips")}
                           << QStringList{QStringLiteral("classesTab"), QStringLiteral("subjectsTab"),
                                  QStringLiteral("staffTab"), QStringLiteral("payrollTab")};
    // The named widgets can be of any class, as the test looks them up as plain QWidgets.
    QTest::newRow("hardware") << maker<HardwareBiometricsPage>() << QStringLiteral("tabWidget")
                              << QStringList{QStringLiteral("Printers and Barcode Scanners"),
                                     QStringLiteral("Biometric Gates and Attendance"),
                                     QStringLiteral("Biometric Enrollment and Device Pairing")}
                              << QStringList{QStringLiteral("deviceSummaryLabel"),
                                     QStringLiteral("terminalHostEdit"),
                                     QStringLiteral("enrollmentSplitter")};
    QTest::newRow("timetable") << maker<TimetablePage>() << QStringLiteral("tabWidget")
                               << QStringList{QStringLiteral("Master && Class Timetable"),
                                      QStringLiteral("Teacher-on-Duty (TOD) && Occurrence Book")}
                               << QStringList{QStringLiteral("timetableTab"), QStringLiteral("dutyTab")};
    QTest::newRow("exam studio") << maker<ExamStudioPage>() << QStringLiteral("examStudioTabs")
                                 << QStringList{QStringLiteral("Exam Analyzer"),
                                        QStringLiteral("Question Paper Builder"),
                                        QStringLiteral("AI Key Configuration")}
                                 << QStringList{QStringLiteral("areaTable"), QStringLiteral("aiStatusBanner"),
                                        QStringLiteral("aiKeysTab")};
    // The empty names keep the places of the second and third tabs. Their titles are still
    // compared, but no widget is looked for on them.
    QTest::newRow("finance") << maker<FinancePage>() << QStringLiteral("financeTabs")
                             << QStringList{QStringLiteral("\U0001F4B3 Fee Collection && Structures"),
                                    QStringLiteral("\U0001F9FE Expenses, Vouchers && Cashbook"),
                                    QStringLiteral("\U0001F4E6 Store, Kitchen Rations && Uniforms")}
                             << QStringList{QStringLiteral("feeTab"), QString(), QString()};
    QTest::newRow("report studio") << maker<ReportStudioPage>() << QStringLiteral("studioTabs")
                                   << QStringList{QStringLiteral("\U0001F441\uFE0F Document Preview"),
                                          QStringLiteral("\u270F\uFE0F Visual Document Editor"),
                                          QStringLiteral("\U0001F4C4 Print Template")}
                                   << QStringList{QStringLiteral("documentCanvas"),
                                          QStringLiteral("visualEditorContent"),
                                          QStringLiteral("latexSourceEdit")};
}

// Needs the page really shown, since isVisible() is true only when every ancestor is shown too.
void TestTabsPlacedBeforeFilled::tabsKeepTitlesOrderAndWidgets()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, tabs);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, widgets);

    std::unique_ptr<QWidget> page(make());
    page->resize(1366, 768);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto *tabWidget = page->findChild<QTabWidget *>(tabs);
    QVERIFY(tabWidget);
    QCOMPARE(tabWidget->currentIndex(), 0);
    QStringList shownTitles;
    for (int tab = 0; tab < tabWidget->count(); ++tab)
        shownTitles << tabWidget->tabText(tab);
    // Comparing the whole lists also checks the number of tabs: a missing, extra or swapped tab
    // fails here, before any widget is looked for.
    QCOMPARE(shownTitles, titles);
    for (int tab = 0; tab < widgets.size(); ++tab) {
        if (widgets.at(tab).isEmpty())
            continue;
        // Searched from the whole page and before its tab is chosen. A widget filled into the
        // wrong tab is therefore still found, and the next check tells where it lies.
        auto *widget = child<QWidget>(page.get(), widgets.at(tab));
        QVERIFY(widget);
        QVERIFY2(isOn(widget, tabWidget->widget(tab)), qPrintable(widgets.at(tab)));
        // A tab widget hides the pages that are not current, so a widget can be visible only once
        // its tab is chosen. For tab 0 this changes nothing, as it is already open.
        tabWidget->setCurrentIndex(tab);
        // Lets events posted by the change of tab be handled before the widget's visibility is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY2(widget->isVisible(), qPrintable(widgets.at(tab)));
    }
}

// Covers the filling of a tab, which the test above leaves out: it looks only at titles, places
// and visibility.
void TestTabsPlacedBeforeFilled::registerFilledOnItsPlacedTabShowsItsRows()
{
    // Stored before the page is built, so the register can show the learner without a reload.
    QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0);
    AttendancePage page;
    page.resize(1366, 768);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *table = child<QTableWidget>(page, "registerTable");
    QVERIFY(table);
    // No tab is chosen first: the register is on the tab the page opens with.
    QVERIFY(table->isVisible());
    // Also guards the next line: with no row, item(0, 1) would be null and reading its text would
    // crash. A failed QCOMPARE leaves the function before that.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Amina Hassan"));
}

QTEST_MAIN(TestTabsPlacedBeforeFilled)
#include "tst_tabsplacedbeforefilled.moc"
