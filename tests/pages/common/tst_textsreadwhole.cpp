// The texts of the pages and dialogs read whole at a laptop's and a small
// screen's size, in both themes: a text that cannot fit ends in "…" and
// shows the whole of it as its tip, a button is never narrower than its
// words.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/common/TableColumns.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"

#include "support/CutTexts.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"
#include "support/Themes.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QToolTip>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;

namespace {

const QSize laptop(1366, 768);
const QSize smallScreen(1024, 600);

// Every page the signed-in user may open, and on each every tab in turn
// (the bars inside a tab shown as it is opened): `look` is given each
// stop's widget and a name for it.
void walkEveryPageAndTab(MainWindow &w, const std::function<void(QWidget *, const QString &)> &look)
{
    const QString role = DatabaseManager::instance().currentUser().role;
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (!w.canAccessPage(page, role) || !w.switchToPage(page))
            continue;
        QWidget *shown = w.pageWidget(page);
        QCoreApplication::processEvents();
        look(shown, shown->objectName());
        for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
            if (!tabs->isVisible())
                continue;
            const int before = tabs->currentIndex();
            for (int tab = 0; tab < tabs->count(); ++tab) {
                if (!tabs->isTabEnabled(tab) || !tabs->isTabVisible(tab))
                    continue;
                tabs->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                look(tabs->currentWidget(),
                    QStringLiteral("%1 › %2").arg(shown->objectName(), tabs->tabText(tab).remove(QLatin1Char('&'))));
            }
            tabs->setCurrentIndex(before);
        }
    }
}

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// The lists and tab bars shown under `stop` that do not fit where the rule
// would have them fit. A list wider than its view scrolls sideways: allowed
// only where its columns at the least width the shared rule gives them
// (each whole heading; a free text or a stretching column a readable width;
// a column the page fixed at its width) are still wider than the view, as
// a broadsheet of many subjects is. A list the rule has not taken in may
// not scroll at all. A tab bar that shows its scroll arrows while a title
// still reads whole had room to elide; one without arrows whose last tab
// runs past its end is cut.
QStringList unfitUnder(QWidget *stop, const QString &where)
{
    QStringList unfit;
    for (QAbstractItemView *view : stop->findChildren<QAbstractItemView *>()) {
        auto *table = qobject_cast<QTableView *>(view);
        auto *tree = qobject_cast<QTreeView *>(view);
        if ((!table && !tree) || !view->isVisible())
            continue;
        QHeaderView *header = table ? table->horizontalHeader() : tree->header();
        const int room = view->viewport()->width();
        if (header->length() <= room + 1)
            continue;
        const int least = table ? leastColumnsWidth(table) : -1;
        if (least < 0)
            unfit << QStringLiteral("%1: %2 scrolls sideways (%3 of %4 px) and is not fitted by the rule")
                         .arg(where, nameOf(view))
                         .arg(header->length())
                         .arg(room);
        else if (least <= room)
            unfit << QStringLiteral("%1: %2 scrolls sideways (%3 of %4 px) though its columns fit in %5 px")
                         .arg(where, nameOf(view))
                         .arg(header->length())
                         .arg(room)
                         .arg(least);
    }
    for (QTabBar *bar : stop->findChildren<QTabBar *>()) {
        if (!bar->isVisible() || bar->count() == 0)
            continue;
        bool arrows = false;
        for (QToolButton *arrow : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
            arrows = arrows || arrow->isVisible();
        for (int tab = 0; tab < bar->count(); ++tab) {
            if (!bar->isTabVisible(tab))
                continue;
            QString title = bar->tabText(tab);
            title.remove(QLatin1Char('&'));
            if (arrows && !CutTextTips::isCut(bar, tab) && title.size() > 4) {
                unfit << QStringLiteral("%1: the tab bar %2 scrolls while \u201c%3\u201d reads whole")
                             .arg(where, nameOf(bar), title);
                break;
            }
            if (!arrows && bar->tabRect(tab).right() > bar->width())
                unfit << QStringLiteral("%1: the tab \u201c%2\u201d of %3 runs past its bar")
                             .arg(where, title, nameOf(bar));
        }
    }
    return unfit;
}

} // namespace

class TestTextsReadWhole : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesShowTheirTextsWholeOrWithTip_data();
    void pagesShowTheirTextsWholeOrWithTip();
    void dialogsShowTheirTextsWholeOrWithTip_data();
    void dialogsShowTheirTextsWholeOrWithTip();
    void registersKeepTheirLastColumnsInView_data();
    void registersKeepTheirLastColumnsInView();
    void aColumnTheUserWidenedKeepsItsWidth();
    void everyTabTitleReadsWholeOrWithTip_data();
    void everyTabTitleReadsWholeOrWithTip();
    void everyListAndTabBarFitsTheSmallScreen_data();
    void everyListAndTabBarFitsTheSmallScreen();
    void aNarrowedTableGivesBackAndTellsItsCutCells();
};

void TestTextsReadWhole::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
    CutTextTips::install(*qApp);
}

void TestTextsReadWhole::init()
{
    startShellTest();
    // The demonstration school's registers, before the long names below.
    const bool demo = QByteArray(QTest::currentTestFunction()) == "everyListAndTabBarFitsTheSmallScreen";
    if (demo) {
        QString error;
        bool seeded = false;
        QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
        QVERIFY(seeded);
    }
    // Names as long as a school's run, with letters beyond ASCII.
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2026-00042"), QStringLiteral("Wanjikũ Achieng O'Brien"),
        QStringLiteral("Grade 3"), QStringLiteral("Boarder")));
    QVERIFY(test::insertTeacher(QStringLiteral("STF-1"), QStringLiteral("Chebet Wanjiku-Odhiambo")));
    // (The demonstration school has a house of that name.)
    if (demo)
        return;
    DormitoryRecord house;
    house.houseName = QStringLiteral("Kilimanjaro House");
    house.gender = QStringLiteral("Girls");
    house.matronPatron = QStringLiteral("Mrs. Njeri Wambui-Kariuki");
    QString error;
    QVERIFY2(DatabaseManager::instance().saveDormitory(house, &error), qPrintable(error));
}

void TestTextsReadWhole::cleanup()
{
    test::applyTheme(false);
    finishShellTest();
}

void TestTextsReadWhole::pagesShowTheirTextsWholeOrWithTip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    // The assessments, the reports center's learner picker, the fee
    // ledger, the expenses and the store, the boarding houses, the buses and
    // the pocket money wallets, with the status bar under each.
    const struct
    {
        const char *name;
        int page;
        int tab;
    } pages[] = {{"assessments", 2, -1}, {"reports center", 4, 0}, {"fee ledger", 3, 0}, {"expenses", 3, 1},
        {"store", 3, 2}, {"boarding houses", 16, 0}, {"school buses", 16, 1}, {"pocket money", 16, 5}};
    for (const QSize &size : {laptop, smallScreen}) {
        for (const bool dark : {false, true}) {
            const QString at = QStringLiteral(" at %1, %2")
                                   .arg(size.width())
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const auto &page : pages)
                QTest::newRow(qPrintable(QLatin1String(page.name) + at))
                    << size << dark << page.page << page.tab;
        }
    }
}

// "ave Broadsheet Templat", a learner picker reading "Wanjikũ O'Brier", the
// status bar ending "Kamau-Ng'" and a heading "Matron / Housemaste": each
// cut with nothing to read the rest by.
void TestTextsReadWhole::pagesShowTheirTextsWholeOrWithTip()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(int, page);
    QFETCH(int, tab);
    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Dr. Wanjikũ Njeri Kamau-Ng'ang'a"));
    w.applyRoleAccess();
    if (dark != w.isDarkTheme())
        w.toggleDarkLightMode();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QVERIFY(w.switchToPage(page));
    if (tab >= 0) {
        auto *tabs = w.pageWidget(page)->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs && tab < tabs->count());
        tabs->setCurrentIndex(tab);
    }
    QStringList cut;
    QTRY_VERIFY2((cut = test::cutTextsUnder(&w)).isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestTextsReadWhole::dialogsShowTheirTextsWholeOrWithTip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("dialog");
    const QStringList names = {QStringLiteral("marks import"), QStringLiteral("learner import")};
    for (const QSize &size : {laptop, smallScreen}) {
        for (const bool dark : {false, true}) {
            for (int dialog = 0; dialog < names.size(); ++dialog)
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2, %3")
                                             .arg(names.at(dialog))
                                             .arg(size.width())
                                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))))
                    << size << dark << dialog;
        }
    }
}

// The import dialogs' hint beside their buttons took the row: "Save
// Broadsheet Template" read "ave Broadsheet Templat".
void TestTextsReadWhole::dialogsShowTheirTextsWholeOrWithTip()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(int, dialog);
    test::applyTheme(dark);
    test::signInAs(QStringLiteral("Principal"));
    QStringList cut = {QStringLiteral("the dialog was not shown")};
    // At the size it takes on a screen of this size.
    const auto check = [&cut, size](QDialog *shown) {
        const AppTheme::FittedSize fitted = AppTheme::fittedSize(QRect(QPoint(), size), shown->width(),
            shown->height(), shown->minimumWidth(), shown->minimumHeight());
        shown->resize(fitted.size);
        shown->show();
        if (!QTest::qWaitForWindowExposed(shown))
            return;
        QTest::qWait(50);
        cut = test::cutTextsUnder(shown);
    };
    if (dialog == 0) {
        MarksImportDialog marks(nullptr, QStringLiteral("Grade 3"));
        check(&marks);
    } else {
        StudentsPage page;
        m_prompts->act([&check](const PromptRequest &request) {
            if (request.dialog)
                check(request.dialog);
        });
        QVERIFY(QMetaObject::invokeMethod(&page, "onImportCsv"));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestTextsReadWhole::registersKeepTheirLastColumnsInView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("table");
    for (const QSize &size : {laptop, smallScreen}) {
        const QString at = QStringLiteral(" at %1").arg(size.width());
        QTest::newRow(qPrintable(QStringLiteral("sickbay") + at))
            << size << 16 << 2 << QStringLiteral("sickbayTable");
        QTest::newRow(qPrintable(QStringLiteral("devices") + at))
            << size << 9 << 0 << QStringLiteral("deviceTable");
    }
}

// The sickbay's alert column ("PARENT ALEI", "SMS not confirmed — may have
// b") and the devices' default and status columns stood past the right
// edge on a laptop's screen, behind a scroll bar: the long free texts
// before them took the width. The table fits, and a cell cut short keeps
// its whole text as its tip.
void TestTextsReadWhole::registersKeepTheirLastColumnsInView()
{
    QFETCH(QSize, size);
    QFETCH(int, page);
    QFETCH(int, tab);
    QFETCH(QString, table);
    DatabaseManager &db = DatabaseManager::instance();
    test::signInAs(QStringLiteral("Principal"));
    SickbayVisitRecord visit;
    const QList<StudentRecord> learners = db.studentsWithNumber(QStringLiteral("ADM-2026-00042"));
    QVERIFY(!learners.isEmpty());
    visit.studentId = learners.first().id;
    visit.visitDate = QStringLiteral("2026-03-10 10:10");
    visit.symptoms = QStringLiteral("Headache, mild fever and a sore throat since the morning assembly");
    visit.diagnosis = QStringLiteral("Suspected tonsillitis");
    visit.treatmentGiven = QStringLiteral("Paracetamol 500 mg and rest in the sickbay");
    visit.recordedBy = QStringLiteral("Mrs. Njeri Wambui-Kariuki");
    int visitId = 0;
    QString error;
    QVERIFY2(db.recordSickbayVisit(visit, &error, &visitId), qPrintable(error));
    QVERIFY(db.markSickbayVisitNoticeUnconfirmed(visitId));
    // A large school's register: long names and grades beside the long
    // notes, and a referral. One visit of short texts left every column
    // but the narrowable ones short, so the table fitted here while the
    // real register ran off the right edge with "Diagnos…".
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2026-00043"),
        QStringLiteral("Nyambura Wanjikũ Kamau-Ng'ang'a Odhiambo"), QStringLiteral("Grade 9 (Junior Secondary)"),
        QStringLiteral("Boarder")));
    const QList<StudentRecord> longNamed = db.studentsWithNumber(QStringLiteral("ADM-2026-00043"));
    QVERIFY(!longNamed.isEmpty());
    SickbayVisitRecord referral = visit;
    referral.studentId = longNamed.first().id;
    referral.visitDate = QStringLiteral("2026-03-10 11:45");
    referral.referredHospital = true;
    referral.status = QStringLiteral("Referred to Hospital");
    referral.recordedBy = QStringLiteral("Sister Mary-Immaculate Achieng Wafula");
    QVERIFY2(db.recordSickbayVisit(referral, &error, &visitId), qPrintable(error));
    PeripheralDeviceRecord device;
    device.deviceUid = QStringLiteral("HID:KEYBOARD-WEDGE");
    device.name = QStringLiteral("USB Barcode & QR Code Scanner");
    device.category = QStringLiteral("BARCODE_SCANNER");
    device.transport = QStringLiteral("USB_HID");
    device.endpoint = QStringLiteral("Keyboard input (types into the field in focus)");
    device.vendorProductId = QStringLiteral("USB-SCANNER");
    device.roleAssignment = QStringLiteral("BURSAR_POS");
    device.isDefault = true;
    QVERIFY(db.saveHardwareDevice(device));

    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.applyRoleAccess();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QVERIFY(w.switchToPage(page));
    auto *tabs = w.pageWidget(page)->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(tabs && tab < tabs->count());
    tabs->setCurrentIndex(tab);
    QTableWidget *shown = nullptr;
    QTRY_VERIFY((shown = w.pageWidget(page)->findChild<QTableWidget *>(table)) && shown->rowCount() > 0);
    QHeaderView *header = shown->horizontalHeader();
    QTRY_VERIFY2(header->length() <= shown->viewport()->width() + 1,
        qPrintable(QStringLiteral("%1 of %2 px").arg(header->length()).arg(shown->viewport()->width())));
    // The table's own view inside the window, not past its right edge.
    const int rightEdge = shown->viewport()->mapTo(&w, QPoint(shown->viewport()->width(), 0)).x();
    QVERIFY2(rightEdge <= w.width(), qPrintable(QStringLiteral("right edge at %1 of %2").arg(rightEdge).arg(w.width())));
    // Every heading whole ("Diagnos…").
    const QStringList cutHeadings = test::cutHeadingsUnder(
        shown, [](const QHeaderView *) { return true; }, [](const QWidget *) { return QStringLiteral("register"); });
    QVERIFY2(cutHeadings.isEmpty(), qPrintable(cutHeadings.join(QStringLiteral("; "))));
    QStringList cutWithoutTip;
    for (int row = 0; row < shown->rowCount(); ++row) {
        for (int column = 0; column < shown->columnCount(); ++column) {
            const QTableWidgetItem *cell = shown->item(row, column);
            if (!cell || cell->text().isEmpty())
                continue;
            const int needed = static_cast<QAbstractItemView *>(shown)
                                   ->sizeHintForIndex(shown->model()->index(row, column))
                                   .width();
            if (needed <= shown->columnWidth(column))
                continue;
            // The tip holds the whole text, or every word of it with what
            // it means ("… (Nurse Faith)" as "…: what that means. Nurse:
            // Nurse Faith").
            const QStringList words
                = cell->text().split(QRegularExpression(QStringLiteral("[\\s()]+")), Qt::SkipEmptyParts);
            for (const QString &word : words) {
                if (!cell->toolTip().contains(word)) {
                    cutWithoutTip << cell->text();
                    break;
                }
            }
        }
    }
    QVERIFY2(cutWithoutTip.isEmpty(), qPrintable(cutWithoutTip.join(QStringLiteral("; "))));
}

// Fitting the table to its width must not undo the user: a column dragged
// wider stays so when the window is made smaller.
void TestTextsReadWhole::aColumnTheUserWidenedKeepsItsWidth()
{
    DatabaseManager &db = DatabaseManager::instance();
    test::signInAs(QStringLiteral("Principal"));
    SickbayVisitRecord visit;
    const QList<StudentRecord> learners = db.studentsWithNumber(QStringLiteral("ADM-2026-00042"));
    QVERIFY(!learners.isEmpty());
    visit.studentId = learners.first().id;
    visit.visitDate = QStringLiteral("2026-03-10 10:10");
    visit.symptoms = QStringLiteral("Headache, mild fever and a sore throat since the morning assembly");
    visit.recordedBy = QStringLiteral("Mrs. Njeri Wambui-Kariuki");
    QString error;
    QVERIFY2(db.recordSickbayVisit(visit, &error), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.applyRoleAccess();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(laptop);
    QTRY_COMPARE(w.size(), laptop);
    w.openWelfareTab(2);
    QTableWidget *table = nullptr;
    QTRY_VERIFY((table = w.pageWidget(16)->findChild<QTableWidget *>(QStringLiteral("sickbayTable")))
        && table->isVisible() && table->rowCount() > 0);
    QHeaderView *header = table->horizontalHeader();
    QTRY_VERIFY(header->length() <= table->viewport()->width() + 1);
    // The symptoms' right edge, dragged 80 pixels on.
    const int edge = header->sectionViewportPosition(4) + header->sectionSize(4) - 1;
    const int widened = header->sectionSize(4) + 80;
    const QPoint at(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(header->viewport(), at + QPoint(40, 0));
    QTest::mouseMove(header->viewport(), at + QPoint(80, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(80, 0));
    QCOMPARE(header->sectionSize(4), widened);
    w.resize(smallScreen);
    QTRY_COMPARE(w.size(), smallScreen);
    QTest::qWait(50);
    QCOMPARE(header->sectionSize(4), widened);
}

void TestTextsReadWhole::everyTabTitleReadsWholeOrWithTip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1366") << laptop;
    QTest::newRow("1024") << smallScreen;
}

// "Bulk Whats…" on the gateways' tabs at 1366 could not be read anywhere.
// Every tab of every page (the bars found on the pages, each tab opened in
// turn so the bars inside it show): a tab title the bar cuts shows its
// whole title where the pointer rests on it.
void TestTextsReadWhole::everyTabTitleReadsWholeOrWithTip()
{
    QFETCH(QSize, size);
    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.applyRoleAccess();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QStringList unread;
    int tabsSeen = 0;
    const auto readBars = [&](QWidget *page) {
        for (QTabBar *bar : page->findChildren<QTabBar *>()) {
            if (!bar->isVisible())
                continue;
            for (int tab = 0; tab < bar->count(); ++tab) {
                ++tabsSeen;
                if (!CutTextTips::isCut(bar, tab))
                    continue;
                // "&&" is one "&" on the tab; a single one marks a letter.
                QString words = bar->tabText(tab);
                words.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
                words.remove(QLatin1Char('&'));
                words.replace(QLatin1Char('\x01'), QLatin1Char('&'));
                QToolTip::hideText();
                const QPoint at = bar->tabRect(tab).center();
                QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
                QApplication::sendEvent(bar, &help);
                if (!QToolTip::isVisible() || !QToolTip::text().contains(words))
                    unread << QStringLiteral("%1: %2").arg(page->objectName(), bar->tabText(tab));
                QToolTip::hideText();
            }
        }
    };
    walkEveryPageAndTab(w, [&readBars](QWidget *stop, const QString &) { readBars(stop); });
    QVERIFY(tabsSeen > 20);
    QVERIFY2(unread.isEmpty(), qPrintable(unread.join(QStringLiteral("; "))));
}

void TestTextsReadWhole::everyListAndTabBarFitsTheSmallScreen_data()
{
    QTest::addColumn<QString>("role");
    for (const QString &role : RoleAccess::pageRuleRoles())
        QTest::newRow(qPrintable(role)) << role;
}

// At 1024 x 600 the classes hub's "Capacity & Enrolled", the marks' band
// column and the pocket-money ledger's notes stood behind a sideways
// scroll bar, and the welfare tabs scrolled with "Pocket Money" cut under
// the bar's arrows. Every list and tab bar of every page and tab each role
// may open, over the demonstration school: the rule fits what can fit.
void TestTextsReadWhole::everyListAndTabBarFitsTheSmallScreen()
{
    QFETCH(QString, role);
    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(role);
    w.applyRoleAccess();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(smallScreen);
    QTRY_COMPARE(w.size(), smallScreen);
    QStringList unfit;
    int stops = 0;
    walkEveryPageAndTab(w, [&unfit, &stops](QWidget *stop, const QString &where) {
        ++stops;
        // The columns are fitted once the rows have come in.
        QTest::qWait(30);
        QStringList here = unfitUnder(stop, where);
        if (!here.isEmpty()) {
            QTest::qWait(300);
            here = unfitUnder(stop, where);
        }
        unfit << here;
    });
    QVERIFY(stops > 0);
    // Each on a line of its own: a long failure message is cut.
    for (const QString &line : std::as_const(unfit))
        qWarning().noquote() << line;
    QVERIFY2(unfit.isEmpty(), qPrintable(unfit.join(QLatin1Char('\n'))));
}

// A table the window takes in (a column sized to its contents, one the page
// gave a width, a stretching last one): narrowed, it fits with its headings
// whole and a cut cell tells its whole text; widened again, it gives the
// columns back their widths; a row added later is fitted too.
void TestTextsReadWhole::aNarrowedTableGivesBackAndTellsItsCutCells()
{
    keepEveryListInView(*qApp);
    QTableWidget table(3, 4);
    table.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Reason"),
        QStringLiteral("Status"), QStringLiteral("Notes")});
    const QString longReason = QStringLiteral("Medical appointment at the county referral hospital, back by Sunday");
    for (int row = 0; row < 3; ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjikũ Kamau-Ng'ang'a %1").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(longReason));
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("RETURNED")));
        table.setItem(row, 3, new QTableWidgetItem(QStringLiteral("—")));
    }
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    table.setColumnWidth(1, 420);
    header->setStretchLastSection(true);
    table.resize(1100, 240);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QTRY_COMPARE(header->sectionSize(1), 420);
    const int wideName = header->sectionSize(0);

    table.resize(560, 240);
    QTRY_VERIFY2(header->length() <= table.viewport()->width() + 1,
        qPrintable(QStringLiteral("%1 of %2 px").arg(header->length()).arg(table.viewport()->width())));
    QVERIFY(leastColumnsWidth(&table) <= table.viewport()->width());
    for (int column = 0; column < 4; ++column)
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(QString::number(column)));
    // The reason, cut, shows whole where the pointer rests on it.
    const QRect cell = table.visualRect(table.model()->index(0, 1));
    QVERIFY(cell.width() < table.fontMetrics().horizontalAdvance(longReason));
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longReason);
    QToolTip::hideText();

    // A longer name arrives while narrow: still fitted.
    table.setRowCount(4);
    table.setItem(3, 0, new QTableWidgetItem(QStringLiteral("Wanjikũ Achieng O'Brien-Kamau Nyambura Odhiambo")));
    QTRY_VERIFY(header->length() <= table.viewport()->width() + 1);

    table.resize(1100, 240);
    QTRY_COMPARE(header->sectionSize(1), 420);
    QVERIFY(header->sectionSize(0) >= wideName);
}

QTEST_MAIN(TestTextsReadWhole)
#include "tst_textsreadwhole.moc"
