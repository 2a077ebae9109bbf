// Taken from outside: the one rule that fits every table's columns to its
// view, against what a user does with the columns and what a page's reload
// does under them; the cut cells' tips; a tab bar's titles; and every page
// of the window after a theme switch.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/common/TableColumns.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/CutTextTips.h"

#include "support/ShellFixture.h"
#include "support/Themes.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <functional>

using namespace orvanta;

namespace attackcolumnfit {

const QString longReason = QStringLiteral("Medical appointment at the county referral hospital, back by Sunday");

// A register as the pages build them: a name sized to its contents, a
// reason the page gave 300 px, a status sized to its contents, and notes
// stretching at the end.
void fillRegister(QTableWidget &table, int rows)
{
    table.setColumnCount(4);
    table.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Reason"),
        QStringLiteral("Status"), QStringLiteral("Notes")});
    table.setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjikũ Kamau %1").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(longReason));
        table.setItem(row, 2, new QTableWidgetItem(row % 2 ? QStringLiteral("RETURNED") : QStringLiteral("OUT")));
        table.setItem(row, 3, new QTableWidgetItem(QStringLiteral("Collected by a guardian")));
    }
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table.setColumnWidth(1, 300);
    header->setStretchLastSection(true);
}

// The user drags the right edge of `column` by `by` pixels; with `midway`,
// what happens while the button is held halfway.
void dragEdge(QTableView &table, int column, int by, const std::function<void()> &midway = {})
{
    QHeaderView *header = table.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(header->viewport(), at + QPoint(by / 2, 0));
    if (midway)
        midway();
    QTest::mouseMove(header->viewport(), at + QPoint(by, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(by, 0));
}

// Lets the queued fits run.
void settle()
{
    QTest::qWait(40);
}

// What the tip shown reads, as the tip draws it (rich text drawn as such).
QString tipReads()
{
    const QString tip = QToolTip::text();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The tip the viewport shows where the pointer rests on the cell; empty
// for none.
QString tipOverCell(QTableView &table, const QModelIndex &index)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
        return QStringLiteral("(a tip still shown)");
    const QPoint at = table.visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
    QApplication::sendEvent(table.viewport(), &help);
    QTest::qWait(20);
    const QString reads = QToolTip::isVisible() ? tipReads() : QString();
    QToolTip::hideText();
    return reads;
}

// The columns under `stop` whose heading is cut where the rule would keep
// it whole (a column the page fixed, or a stretching one, left out), by
// table and heading.
QSet<QString> cutHeadingsUnder(QWidget *stop)
{
    QSet<QString> cut;
    for (QTableView *table : stop->findChildren<QTableView *>()) {
        if (!table->isVisible() || leastColumnsWidth(table) < 0)
            continue;
        const QHeaderView *header = table->horizontalHeader();
        for (int section = 0; section < header->count(); ++section) {
            const QHeaderView::ResizeMode mode = header->sectionResizeMode(section);
            if (header->isSectionHidden(section) || mode == QHeaderView::Fixed || mode == QHeaderView::Stretch)
                continue;
            if (header->sectionSize(section) < header->sectionSizeHint(section))
                cut.insert(QStringLiteral("%1 › %2")
                               .arg(table->objectName(),
                                   table->model()->headerData(section, Qt::Horizontal).toString()));
        }
    }
    return cut;
}

} // namespace attackcolumnfit

using namespace attackcolumnfit;

class TestAttackColumnFit : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void aDraggedColumnKeepsItsWidthThroughEveryReload_data();
    void aDraggedColumnKeepsItsWidthThroughEveryReload();
    void aPressOnTheHeaderClaimsOnlyTheDraggedColumn_data();
    void aPressOnTheHeaderClaimsOnlyTheDraggedColumn();
    void aRefitLeavesTheUsersPlaceAndChoice_data();
    void aRefitLeavesTheUsersPlaceAndChoice();
    void aChangedTableIsFittedAgain_data();
    void aChangedTableIsFittedAgain();
    void aCutCellTellsWhatItHolds_data();
    void aCutCellTellsWhatItHolds();
    void aLongTabTitleElidesOnlyWithoutRoom_data();
    void aLongTabTitleElidesOnlyWithoutRoom();
    void everyPageKeepsItsHeadingsThroughATheme_data();
    void everyPageKeepsItsHeadingsThroughATheme();
};

void TestAttackColumnFit::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
    CutTextTips::install(*qApp);
    keepEveryListInView(*qApp);
}

void TestAttackColumnFit::cleanup()
{
    test::applyTheme(false);
    QToolTip::hideText();
    if (m_env)
        finishShellTest();
}

void TestAttackColumnFit::aDraggedColumnKeepsItsWidthThroughEveryReload_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("reload");
    for (const int column : {0, 1}) {
        for (const char *reload : {"rows added", "rows sorted", "rows removed", "rows emptied and refilled",
                 "cells changed", "page sizes to contents", "page sets its widths", "window narrowed and widened",
                 "style changed", "reload while the button is held"}) {
            QTest::addRow("%s, column %d", reload, column) << column << QString::fromLatin1(reload);
        }
    }
}

// What the user set stays set across every reload: the width the user
// dragged a column to, whatever the page and the window do afterwards.
void TestAttackColumnFit::aDraggedColumnKeepsItsWidthThroughEveryReload()
{
    QFETCH(int, column);
    QFETCH(QString, reload);
    QTableWidget table;
    fillRegister(table, 12);
    table.resize(1100, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    settle();
    QHeaderView *header = table.horizontalHeader();
    int dragged = 0;
    const auto addRow = [&table] {
        const int row = table.rowCount();
        table.insertRow(row);
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Wanjikũ Achieng O'Brien-Kamau Odhiambo")));
        table.setItem(row, 1, new QTableWidgetItem(longReason + longReason));
    };
    if (reload == QLatin1String("reload while the button is held")) {
        const int before = header->sectionSize(column);
        dragEdge(table, column, 60, [&] {
            addRow();
            table.resizeColumnsToContents();
            QCoreApplication::processEvents();
            settle();
        });
        dragged = before + 60;
        QCOMPARE(header->sectionSize(column), dragged);
    } else {
        dragEdge(table, column, 60);
        dragged = header->sectionSize(column);
        settle();
        QCOMPARE(header->sectionSize(column), dragged);
        if (reload == QLatin1String("rows added")) {
            addRow();
        } else if (reload == QLatin1String("rows sorted")) {
            table.sortItems(2, Qt::DescendingOrder);
        } else if (reload == QLatin1String("rows removed")) {
            table.removeRow(0);
            table.removeRow(0);
        } else if (reload == QLatin1String("rows emptied and refilled")) {
            table.setRowCount(0);
            settle();
            fillRegister(table, 14);
        } else if (reload == QLatin1String("cells changed")) {
            table.item(3, column)->setText(longReason + QStringLiteral(" and again"));
        } else if (reload == QLatin1String("page sizes to contents")) {
            table.resizeColumnsToContents();
        } else if (reload == QLatin1String("page sets its widths")) {
            table.setColumnWidth(column, 140);
        } else if (reload == QLatin1String("window narrowed and widened")) {
            table.resize(520, 300);
            settle();
            table.resize(1100, 300);
        } else if (reload == QLatin1String("style changed")) {
            table.setStyleSheet(QStringLiteral("QHeaderView::section { font-size: 16px; padding: 8px 12px; }"));
        }
    }
    settle();
    QCOMPARE(header->sectionSize(column), dragged);
}

void TestAttackColumnFit::aPressOnTheHeaderClaimsOnlyTheDraggedColumn_data()
{
    QTest::addColumn<QString>("press");
    QTest::newRow("a drag beside a stretching column") << QStringLiteral("drag");
    QTest::newRow("a drag beside a stretching column set to stretch") << QStringLiteral("drag, stretch mode");
    QTest::newRow("a page's reload while a heading is held down") << QStringLiteral("held");
}

// A press on the header is the user's only for the column whose edge it
// drags: a stretching column that Qt widens or narrows beside it, and the
// widths a reload sets while the button is down, are still the program's
// and give way when the window narrows.
void TestAttackColumnFit::aPressOnTheHeaderClaimsOnlyTheDraggedColumn()
{
    QFETCH(QString, press);
    QTableWidget table;
    fillRegister(table, 6);
    QHeaderView *header = table.horizontalHeader();
    if (press.contains(QLatin1String("stretch mode"))) {
        header->setStretchLastSection(false);
        header->setSectionResizeMode(3, QHeaderView::Stretch);
    }
    table.resize(1200, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    settle();
    if (press == QLatin1String("held")) {
        // Down on the middle of the status heading (no edge), a reload
        // gives the reason its page width again, then the button is let go.
        const QPoint at(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        table.setColumnWidth(1, 420);
        table.resizeColumnToContents(0);
        QCoreApplication::processEvents();
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        dragEdge(table, 0, 30);
    }
    settle();
    const int name = header->sectionSize(0);
    // Narrowed to where every column still fits at its contents but the
    // reason: the reason gives way, the rest keep their cells whole.
    table.resize(header->sectionSize(0) + header->sectionSize(2) + 2 * header->sectionSizeHint(1) + 240
            + table.verticalHeader()->width() + 2 * table.frameWidth(),
        300);
    settle();
    QVERIFY2(header->length() <= table.viewport()->width() + 1,
        qPrintable(QStringLiteral("%1 of %2 px").arg(header->length()).arg(table.viewport()->width())));
    if (press != QLatin1String("held"))
        QCOMPARE(header->sectionSize(0), name);
    const int status = static_cast<QAbstractItemView &>(table).sizeHintForColumn(2);
    QVERIFY2(header->sectionSize(2) >= status,
        qPrintable(QStringLiteral("status %1 of %2 px").arg(header->sectionSize(2)).arg(status)));
    if (press == QLatin1String("held"))
        QVERIFY2(header->sectionSize(1) < 420, qPrintable(QString::number(header->sectionSize(1))));
}

void TestAttackColumnFit::aRefitLeavesTheUsersPlaceAndChoice_data()
{
    QTest::addColumn<QString>("reload");
    for (const char *reload : {"a row added at the end", "a cell changed", "page sizes to contents",
             "a longer row added", "rows sorted"})
        QTest::newRow(reload) << QString::fromLatin1(reload);
}

// A refit after a reload moves no scroll bar and no choice: the user
// scrolled to the last rows and to the right edge of a table that scrolls
// both ways, and chose a row.
void TestAttackColumnFit::aRefitLeavesTheUsersPlaceAndChoice()
{
    QFETCH(QString, reload);
    QTableWidget table;
    fillRegister(table, 300);
    table.setColumnCount(9);
    for (int column = 4; column < 9; ++column) {
        table.setHorizontalHeaderItem(column, new QTableWidgetItem(QStringLiteral("Weekly Contact Hours %1").arg(column)));
        table.horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.resize(700, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    settle();
    QScrollBar *across = table.horizontalScrollBar();
    QScrollBar *down = table.verticalScrollBar();
    QVERIFY(across->maximum() > 0);
    table.selectRow(250);
    down->setValue(down->maximum() - 3);
    across->setValue(across->maximum() - 5);
    settle();
    const int downAt = down->value();
    const int acrossAt = across->value();
    const QString chosen = table.item(250, 0)->text();
    if (reload == QLatin1String("a row added at the end")) {
        table.insertRow(table.rowCount());
    } else if (reload == QLatin1String("a cell changed")) {
        table.item(5, 2)->setText(QStringLiteral("RETURNED"));
    } else if (reload == QLatin1String("page sizes to contents")) {
        table.resizeColumnsToContents();
    } else if (reload == QLatin1String("a longer row added")) {
        table.insertRow(table.rowCount());
        table.setItem(table.rowCount() - 1, 0,
            new QTableWidgetItem(QStringLiteral("Wanjikũ Achieng O'Brien-Kamau Odhiambo Nyambura")));
    } else if (reload == QLatin1String("rows sorted")) {
        table.sortItems(1);
    }
    settle();
    QCOMPARE(down->value(), downAt);
    QCOMPARE(across->value(), acrossAt);
    const QList<QTableWidgetItem *> selected = table.selectedItems();
    QVERIFY(!selected.isEmpty());
    QCOMPARE(table.item(selected.first()->row(), 0)->text(), chosen);
}

void TestAttackColumnFit::aChangedTableIsFittedAgain_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"model set anew", "model set anew, other columns", "column hidden and shown",
             "column moved by the user", "heading style changed", "font changed"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// After what changes a table's columns without a row changing (a model
// set anew, a column hidden or moved, a theme's heading font), the rule
// still has it: a longer row arriving is fitted, its cells and the
// headings whole where the room allows.
void TestAttackColumnFit::aChangedTableIsFittedAgain()
{
    QFETCH(QString, change);
    const auto modelOf = [](int columns, QObject *parent) {
        auto *model = new QStandardItemModel(0, columns, parent);
        for (int column = 0; column < columns; ++column)
            model->setHeaderData(column, Qt::Horizontal, QStringLiteral("Heading Number %1").arg(column));
        for (int row = 0; row < 5; ++row) {
            QList<QStandardItem *> items;
            for (int column = 0; column < columns; ++column)
                items << new QStandardItem(QStringLiteral("cell %1").arg(row));
            model->appendRow(items);
        }
        return model;
    };
    QTableView table;
    table.setModel(modelOf(4, &table));
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    header->setSectionsMovable(true);
    table.resize(1100, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    settle();
    if (change.startsWith(QLatin1String("model set anew"))) {
        table.setModel(modelOf(change.contains(QLatin1String("other")) ? 5 : 4, &table));
    } else if (change == QLatin1String("column hidden and shown")) {
        table.hideColumn(1);
        settle();
        table.showColumn(1);
    } else if (change == QLatin1String("column moved by the user")) {
        const QPoint from(header->sectionViewportPosition(3) + 20, header->height() / 2);
        const QPoint to(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(header->viewport(), from - QPoint(30, 0));
        QTest::mouseMove(header->viewport(), to);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(header->visualIndex(3), 0);
    } else if (change == QLatin1String("heading style changed")) {
        table.setStyleSheet(QStringLiteral("QHeaderView::section { font-size: 18px; padding: 8px 14px; }"));
    } else if (change == QLatin1String("font changed")) {
        QFont font = table.font();
        font.setPointSize(font.pointSize() + 5);
        table.setFont(font);
        header->setFont(font);
    }
    settle();
    QStandardItemModel *model = qobject_cast<QStandardItemModel *>(table.model());
    // A longer first cell: room enough for every cell and heading whole.
    QList<QStandardItem *> longer{new QStandardItem(longReason.left(40))};
    for (int column = 1; column < model->columnCount(); ++column)
        longer << new QStandardItem(QStringLiteral("cell"));
    model->appendRow(longer);
    settle();
    QVERIFY2(header->length() <= table.viewport()->width() + 1,
        qPrintable(QStringLiteral("%1 of %2 px").arg(header->length()).arg(table.viewport()->width())));
    for (int column = 0; column < header->count(); ++column) {
        const int whole = std::max(header->sectionSizeHint(column),
            static_cast<QAbstractItemView &>(table).sizeHintForColumn(column));
        QVERIFY2(header->sectionSize(column) >= whole,
            qPrintable(QStringLiteral("column %1: %2 of %3 px").arg(column).arg(header->sectionSize(column)).arg(whole)));
    }
}

void TestAttackColumnFit::aCutCellTellsWhatItHolds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pageTip");
    QTest::addColumn<QString>("reads");
    const QString lines = QStringLiteral("Fever\nVomiting\nSent home\nGuardian called");
    QTest::newRow("a long line") << longReason << QString() << longReason;
    QTest::newRow("lines under lines") << lines << QString() << lines;
    QTest::newRow("what looks like markup") << QStringLiteral("<b>Allergic</b> to nuts & penicillin, see file")
                                            << QString()
                                            << QStringLiteral("<b>Allergic</b> to nuts & penicillin, see file");
    QTest::newRow("an escape")
        << QStringLiteral("Temperature &lt; 35 on arrival, kept warm and watched through the night") << QString()
        << QStringLiteral("Temperature &lt; 35 on arrival, kept warm and watched through the night");
    const QString rtl = QStringLiteral("حالة طارئة: نقل إلى المستشفى المحلي مع ولي الأمر بعد الظهر");
    QTest::newRow("right to left") << rtl << QString() << rtl;
    const QString cjk = QStringLiteral("发烧和头痛，已通知家长，下午送往县医院进一步检查和治疗");
    QTest::newRow("wide letters") << cjk << QString() << cjk;
    QTest::newRow("the page's own tip") << longReason << QStringLiteral("Recorded by the matron") << QStringLiteral("Recorded by the matron");
    QTest::newRow("whole, no tip") << QStringLiteral("OUT") << QString() << QString();
}

// A cut cell shows what it holds, as the user typed it, where the pointer
// rests: its whole text (lines and all), or the page's own tip.
void TestAttackColumnFit::aCutCellTellsWhatItHolds()
{
    QFETCH(QString, text);
    QFETCH(QString, pageTip);
    QFETCH(QString, reads);
    QTableWidget table(2, 3);
    table.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Symptoms"), QStringLiteral("Status")});
    for (int row = 0; row < 2; ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjikũ Kamau")));
        auto *cell = new QTableWidgetItem(text);
        if (!pageTip.isEmpty())
            cell->setToolTip(pageTip);
        table.setItem(row, 1, cell);
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("RETURNED")));
    }
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table.horizontalHeader()->setStretchLastSection(true);
    keepColumnsInView(&table, {1});
    table.resize(460, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    settle();
    QCOMPARE(tipOverCell(table, table.model()->index(0, 1)), reads);
}

void TestAttackColumnFit::aLongTabTitleElidesOnlyWithoutRoom_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    QTest::newRow("room for it") << 1300 << false;
    QTest::newRow("no room") << 420 << true;
    QTest::newRow("a tiny window") << 120 << true;
}

// A tab bar with one very long title: whole where the bar has room; cut
// with "…" where it has not, its whole title as the tip, the bar settled
// (no tab past its end, the mode not flipping back and forth).
void TestAttackColumnFit::aLongTabTitleElidesOnlyWithoutRoom()
{
    QFETCH(int, width);
    QFETCH(bool, cut);
    QTabWidget tabs;
    const QString title = QStringLiteral("Boarding Houses, Dormitories and Bed Allocation for the Whole School Year");
    tabs.addTab(new QWidget, QStringLiteral("Sickbay"));
    tabs.addTab(new QWidget, title);
    tabs.resize(width, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    settle();
    QTabBar *bar = tabs.tabBar();
    QCOMPARE(CutTextTips::isCut(bar, 1), cut);
    if (cut)
        QVERIFY(CutTextTips::tipOf(bar, 1).contains(title));
    int flips = 0;
    const Qt::TextElideMode mode = bar->elideMode();
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(10);
        flips += bar->elideMode() != mode;
    }
    QCOMPARE(flips, 0);
    if (width > 300)
        QVERIFY2(bar->tabRect(1).right() <= bar->width(), qPrintable(QString::number(bar->tabRect(1).right())));
}

void TestAttackColumnFit::everyPageKeepsItsHeadingsThroughATheme_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("darkFirst");
    QTest::newRow("1024x600, light then dark") << QSize(1024, 600) << false;
    QTest::newRow("1366x768, dark then light") << QSize(1366, 768) << true;
}

// Every table of every page and tab of the demonstration school: a theme
// switched with the page shown cuts no heading the fit had kept whole (the
// two themes draw the headings in different fonts), and the fitted tables
// settle (no column resized while nothing happens).
void TestAttackColumnFit::everyPageKeepsItsHeadingsThroughATheme()
{
    QFETCH(QSize, size);
    QFETCH(bool, darkFirst);
    startShellTest();
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    test::applyTheme(darkFirst);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.applyRoleAccess();
    if (darkFirst != w.isDarkTheme())
        w.toggleDarkLightMode();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QStringList faults;
    int tables = 0;
    const QString role = DatabaseManager::instance().currentUser().role;
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (!w.canAccessPage(page, role) || !w.switchToPage(page))
            continue;
        QWidget *shown = w.pageWidget(page);
        // Settled: a page may fill in slices after it is shown (later under
        // load), but once it is filled nothing resizes a column while nothing
        // happens. A page that never goes a quiet spell within the bound is
        // resizing in a loop.
        int resized = 0;
        QList<QMetaObject::Connection> watching;
        for (QTableView *table : shown->findChildren<QTableView *>()) {
            if (!table->isVisible())
                continue;
            ++tables;
            watching << connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [&resized] { ++resized; });
        }
        QElapsedTimer bound;
        bound.start();
        int resizedInQuiet = -1;
        while (bound.elapsed() < 8000) {
            const int before = resized;
            QTest::qWait(250);
            if (resized == before) {
                resizedInQuiet = 0;
                break;
            }
            resizedInQuiet = resized - before;
        }
        for (const QMetaObject::Connection &connection : std::as_const(watching))
            disconnect(connection);
        if (resizedInQuiet != 0)
            faults << QStringLiteral("%1: columns resized %2 times while nothing happened")
                          .arg(shown->objectName())
                          .arg(resizedInQuiet);
        const QSet<QString> before = cutHeadingsUnder(shown);
        w.toggleDarkLightMode();
        QTest::qWait(150);
        const QSet<QString> after = cutHeadingsUnder(shown);
        for (const QString &heading : after - before)
            faults << QStringLiteral("%1: %2 cut after the theme switch").arg(shown->objectName(), heading);
        w.toggleDarkLightMode();
        QTest::qWait(150);
        for (const QString &heading : cutHeadingsUnder(shown) - before)
            faults << QStringLiteral("%1: %2 cut after switching back").arg(shown->objectName(), heading);
    }
    QVERIFY(tables > 5);
    for (const QString &line : std::as_const(faults))
        qWarning().noquote() << line;
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestAttackColumnFit)
#include "tst_attackcolumnfit.moc"
