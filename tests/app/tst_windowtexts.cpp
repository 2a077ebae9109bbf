#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/records/PageNames.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"
#include "core/ui/ElidedLabel.h"

#include "support/CutTexts.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

namespace {

// The texts of the shown page and the header that are cut: a shortened
// title, a picker whose value is wider than its field (a cut value shows in
// a tip, but these pages have the room to show it whole), a list of these
// names whose last columns lie past its edge.
QStringList cutTextsOfWindow(
    MainWindow &window, const QStringList &wholeTables, const QStringList &tallTables)
{
    QStringList cut;
    auto *title = window.findChild<ElidedLabel *>(QStringLiteral("pageTitleLabel"));
    if (title->isElided())
        cut << QStringLiteral("title: ") + title->text();
    // Who is signed in, on the user card of the wide sidebar ("Principal Wa…").
    auto *name = window.findChild<QLabel *>(QStringLiteral("profileNameLabel"));
    if (name->isVisible() && name->heightForWidth(name->width()) > name->height())
        cut << QStringLiteral("user card: ") + name->text();
    // The portal's address, which a phone must type, is never cut.
    auto *portal = window.findChild<QLabel *>(QStringLiteral("statusPortalLabel"));
    if (!portal->isVisible() || portal->width() < portal->fontMetrics().horizontalAdvance(portal->text()))
        cut << QStringLiteral("status bar: ") + portal->text();
    QWidget *page = window.pageWidget(window.currentPageIndex());
    const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
    for (QComboBox *box : boxes) {
        if (!box->isVisible() || box->currentText().isEmpty() || box->toolTip() == box->currentText())
            continue;
        if (CutTextTips::isCut(box))
            cut << QStringLiteral("%1: %2").arg(box->objectName(), box->currentText());
    }
    // A column's heading is whole, or shortened with its whole text as the
    // tip ("earner Full Nam" and "ICY" were cut on both sides, no tip).
    cut << test::cutHeadingsUnder(
        page, [](const QWidget *header) { return header->isVisible(); },
        [](const QWidget *table) { return table->objectName(); });
    // A list whose every column is read, the last one too, shows them all.
    for (const QString &name : wholeTables) {
        auto *table = page->findChild<QTableView *>(name);
        if (!table || table->horizontalHeader()->length() > table->viewport()->width())
            cut << name;
    }
    // A list beside another shows a few rows, not one ("the analyzer's two
    // tables showed one row each").
    for (const QString &name : tallTables) {
        auto *table = page->findChild<QTableView *>(name);
        if (!table || table->viewport()->height() < 3 * table->verticalHeader()->defaultSectionSize())
            cut << name + QStringLiteral(" shows under three rows");
    }
    return cut;
}

} // namespace

class TestWindowTexts : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesShowTheirTextsWhole_data();
    void pagesShowTheirTextsWhole();
    void pointersNameThePagesAsTheSidebarDoes_data();
    void pointersNameThePagesAsTheSidebarDoes();
};

void TestWindowTexts::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestWindowTexts::init()
{
    startShellTest();
}

void TestWindowTexts::cleanup()
{
    finishShellTest();
}

void TestWindowTexts::pagesShowTheirTextsWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("wholeTables");
    QTest::addColumn<QStringList>("tallTables");
    const QStringList none;
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        const QString at = QStringLiteral(" at %1").arg(size.width());
        QTest::newRow(qPrintable(QStringLiteral("register") + at)) << size << 5 << 0 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("store") + at)) << size << 3 << 2 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("timetable") + at)) << size << 7 << 0 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("duty roster") + at)) << size << 7 << 1 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("backup") + at)) << size << 15 << -1 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("pocket money") + at))
            << size << 16 << 5 << QStringList{QStringLiteral("pocketWalletsTable")} << none;
        QTest::newRow(qPrintable(QStringLiteral("assessments") + at)) << size << 2 << -1 << none << none;
        QTest::newRow(qPrintable(QStringLiteral("library") + at))
            << size << 8 << -1 << QStringList{QStringLiteral("bookTable")} << none;
        QTest::newRow(qPrintable(QStringLiteral("exam analyzer") + at))
            << size << 11 << 0 << none
            << QStringList{QStringLiteral("areaTable"), QStringLiteral("learnerTable")};
    }
}

// At a laptop's and a small screen's size the header's title, the page's
// pickers and its main lists read whole ("Daily Class Register & Biomet…",
// "Store, Kitchen Rations & Unifor…", "Class View (All Teac" and "Wallet
// Balanc" were cut).
void TestWindowTexts::pagesShowTheirTextsWhole()
{
    QFETCH(QSize, size);
    QFETCH(int, page);
    QFETCH(int, tab);
    QFETCH(QStringList, wholeTables);
    QFETCH(QStringList, tallTables);
    // A long name on the user card and a full portal address in the status bar.
    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    test::insertTeacher(QStringLiteral("STF-1"), QStringLiteral("Chebet Wanjiku-Odhiambo"));
    PocketMoneyTxRecord deposit;
    deposit.studentId = test::insertLearner(QStringLiteral("ADM-00042"),
        QStringLiteral("Wanjiru Achieng Odhiambo"), QStringLiteral("Grade 8"), QStringLiteral("Boarder"));
    deposit.txType = QStringLiteral("DEPOSIT");
    deposit.amount = 125000.0;
    deposit.paymentMode = QStringLiteral("Cash");
    deposit.description = QStringLiteral("Term deposit");
    deposit.txDate = QStringLiteral("2026-03-02");
    QString error;
    QVERIFY2(DatabaseManager::instance().recordPocketMoneyTransaction(deposit, nullptr, &error),
        qPrintable(error));
    // The device page is not among these, but no scan leaves the machine.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.78")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Dr. Esther Wambui Kariuki (Principal)"));
    w.applyRoleAccess();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QVERIFY(w.switchToPage(page));
    if (tab >= 0) {
        auto *tabs = w.pageWidget(page)->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        tabs->setCurrentIndex(tab);
    }
    // Once the layouts have settled, as they do between a user's clicks.
    QStringList cut;
    QTRY_VERIFY2((cut = cutTextsOfWindow(w, wholeTables, tallTables)).isEmpty(),
        qPrintable(cut.join(QStringLiteral("; "))));
}

void TestWindowTexts::pointersNameThePagesAsTheSidebarDoes_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("entry");
    // Every pointer the program's texts are built with.
    for (const PageTarget target : PageNames::all()) {
        QTest::newRow(qPrintable(PageNames::pointer(target)))
            << PageNames::pointer(target) << PageNames::group(target) << PageNames::entry(target);
    }
    // The portal's page is written by hand: its pointer as its script writes it.
    const QString portal = QString::fromUtf8(SchoolLanServer::portalPageHtml());
    const QString lead = QStringLiteral("Scan for connected devices under ");
    const qsizetype at = portal.indexOf(lead);
    QTest::newRow("portal: no devices yet")
        << (at < 0 ? QString() : portal.mid(at + lead.size()).section(QLatin1Char('.'), 0, 0))
               .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        << QStringLiteral("Printers & Devices") << QString();
}

// The sickbay box sent the nurse to "Settings -> Gateways", a page the
// sidebar calls "SMS, Email & WhatsApp". A text that points to a page names
// the sidebar's group and, where it names one, the entry below that group.
void TestWindowTexts::pointersNameThePagesAsTheSidebarDoes()
{
    QFETCH(QString, shown);
    QFETCH(QString, group);
    QFETCH(QString, entry);
    QCOMPARE(shown, entry.isEmpty() ? group : group + QStringLiteral(" \u203A ") + entry);

    MainWindow &w = window(QStringLiteral("Principal"));
    QStringList groups;
    QStringList entries;
    const QList<QPushButton *> buttons = w.findChildren<QPushButton *>(QStringLiteral("NavBtn"));
    for (QPushButton *button : buttons) {
        groups << button->toolTip();
        if (button->toolTip() != group)
            continue;
        // The group's entries sit in the container that follows its button.
        auto *column = qobject_cast<QVBoxLayout *>(button->parentWidget()->layout());
        QVERIFY(column);
        QLayoutItem *next = column->itemAt(column->indexOf(button) + 1);
        QVERIFY(next && next->widget());
        const QList<QPushButton *> below = next->widget()->findChildren<QPushButton *>();
        for (QPushButton *sub : below)
            entries << sub->toolTip();
    }
    QVERIFY2(groups.contains(group), qPrintable(groups.join(QStringLiteral(" | "))));
    if (!entry.isEmpty())
        QVERIFY2(entries.contains(entry), qPrintable(entries.join(QStringLiteral(" | "))));
}

QTEST_MAIN(TestWindowTexts)
#include "tst_windowtexts.moc"
