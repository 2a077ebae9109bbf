// An amount or an identifier is never shown cut, whatever arrives after the
// columns were measured: an edit in place, a reload, a sort, rows shown
// again, a scroll past the rows a large table measures, a font or style of
// other sizes, a model set anew on the same table. Nor is a value taken for
// an amount or an identifier only when it is written the usual way.
#include "app/pages/common/TableColumns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QtTest>

#include <functional>

using namespace orvanta;

namespace attacklatermeasure {

// The first cell of `column` on screen that shows less than it needs, as
// "row: text"; empty when every one is whole.
QString cutOnScreen(QTableView *table, int column)
{
    const int top = std::max(0, table->rowAt(0));
    int bottom = table->rowAt(table->viewport()->height() - 1);
    if (bottom < 0)
        bottom = table->model()->rowCount() - 1;
    const QAbstractItemView *view = table;
    for (int row = top; row <= bottom; ++row) {
        if (table->isRowHidden(row))
            continue;
        const QModelIndex index = table->model()->index(row, column);
        if (view->sizeHintForIndex(index).width() > table->columnWidth(column))
            return QStringLiteral("%1: %2").arg(row).arg(index.data().toString());
    }
    return {};
}

// A table too narrow for its columns: long names, a column of amounts
// sized to its contents (or given a width by the page), notes stretching.
void fill(QTableWidget &table, int rows, const std::function<QString(int)> &figure)
{
    table.setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjiku Kamau %1").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(figure(row)));
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("Collected by a guardian")));
    }
}

QString usual(int row)
{
    return QStringLiteral("KES %1.00").arg(row % 90 + 10);
}

using Change = std::function<void(QTableWidget &)>;

} // namespace attacklatermeasure

using namespace attacklatermeasure;

class TestAttackLaterMeasure : public QObject
{
    Q_OBJECT

private slots:
    void aWiderValueArrivingLaterIsShownWhole_data();
    void aWiderValueArrivingLaterIsShownWhole();
    void valuesWrittenOtherwiseStayWhole_data();
    void valuesWrittenOtherwiseStayWhole();
};

void TestAttackLaterMeasure::aWiderValueArrivingLaterIsShownWhole_data()
{
    QTest::addColumn<bool>("given");    // the page gave the amounts a width
    QTest::addColumn<int>("precision"); // rows a column is measured by (0: Qt's own)
    QTest::addColumn<Change>("change");
    const QString wide = QStringLiteral("KES 1,250,000,000.00");
    for (const bool given : {false, true}) {
        const char *how = given ? "given, " : "contents, ";
        QTest::addRow("%sedited in place", how)
            << given << 0 << Change([=](QTableWidget &t) { t.item(2, 1)->setText(wide); });
        QTest::addRow("%sreloaded", how) << given << 0 << Change([=](QTableWidget &t) {
            t.setRowCount(0);
            fill(t, 300, [=](int row) { return row == 5 ? wide : usual(row); });
        });
        QTest::addRow("%ssorted to the top", how)
            << given << 60 << Change([](QTableWidget &t) { t.sortItems(1, Qt::AscendingOrder); });
        QTest::addRow("%sa hidden row shown", how)
            << given << 0 << Change([](QTableWidget &t) { t.setRowHidden(1, false); });
        QTest::addRow("%sscrolled past the rows measured", how)
            << given << 60 << Change([](QTableWidget &t) { t.scrollToBottom(); });
        QTest::addRow("%sa larger font", how) << given << 0 << Change([](QTableWidget &t) {
            QFont font = t.font();
            font.setPointSize(font.pointSize() * 2);
            t.setFont(font);
        });
        QTest::addRow("%sa style of larger type", how) << given << 0 << Change([](QTableWidget &t) {
            t.setStyleSheet(QStringLiteral("QTableView { font-size: 26px; }"));
        });
        // The same table shown another list, whose second column holds
        // amounts where the first list's held something short.
        QTest::addRow("%sanother model on the same table", how) << given << 0 << Change([=](QTableWidget &t) {
            auto *other = new QStandardItemModel(40, 3, &t);
            for (int row = 0; row < 40; ++row) {
                other->setItem(
                    row, 0, new QStandardItem(QStringLiteral("Achieng Otieno Mwangi %1").arg(row)));
                other->setItem(row, 1, new QStandardItem(wide));
                other->setItem(row, 2, new QStandardItem(QStringLiteral("Paid at the bank")));
            }
            static_cast<QTableView &>(t).setModel(other);
        });
    }
}

void TestAttackLaterMeasure::aWiderValueArrivingLaterIsShownWhole()
{
    QFETCH(bool, given);
    QFETCH(int, precision);
    QFETCH(Change, change);
    QTableWidget table(0, 3);
    table.setHorizontalHeaderLabels(
        {QStringLiteral("Learner"), QStringLiteral("Balance"), QStringLiteral("Notes")});
    // The widest amount lies far down, and one row is hidden.
    fill(table, 300, [](int row) {
        return row == 1  ? QStringLiteral("KES 9,999,999,999.00")
            : row == 295 ? QStringLiteral("KES 1,880,000,000.00")
                         : usual(row);
    });
    table.setRowHidden(1, true);
    QHeaderView *header = table.horizontalHeader();
    if (precision > 0)
        header->setResizeContentsPrecision(precision);
    header->resizeSection(0, 300);
    if (given)
        header->resizeSection(1, 90);
    else
        header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table.resize(320, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    QTest::qWait(20);
    QCOMPARE(cutOnScreen(&table, 1), QString());
    change(table);
    QTRY_COMPARE_WITH_TIMEOUT(cutOnScreen(&table, 1), QString(), 3000);
    // The names gave way for it.
    QVERIFY(header->sectionSize(0) < 300);
}

// How a school writes its amounts and numbers: its currency's own symbol
// (one of another script, one with points inside it), an admission number
// of digits and a stroke, a very long code. Each stays whole in a table
// too narrow for it, as "KES 62,000.00" does.
void TestAttackLaterMeasure::valuesWrittenOtherwiseStayWhole_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("dirham, right to left") << QStringList{"د.إ 1,250.50", "د.إ 62,000.00"} << true;
    QTest::newRow("Egyptian pound, points inside") << QStringList{"ج.م. 1,250.50", "ج.م. 62,000.00"} << true;
    QTest::newRow("Somali shilling, points inside")
        << QStringList{"Sh.So. 1,250.50", "Sh.So. 62,000.00"} << false;
    QTest::newRow("bolivar, points inside") << QStringList{"Bs.S 1,250.50", "Bs.S 62,000.00"} << false;
    QTest::newRow("admission numbers of digits and a stroke")
        << QStringList{"2026/0123", "2025/1187", "12345/2024"} << false;
    QTest::newRow("a very long code") << QStringList{"ADM-2026-EAST-BOARDING-000000000123"} << false;
}

void TestAttackLaterMeasure::valuesWrittenOtherwiseStayWhole()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, rightToLeft);
    QTableWidget table(0, 3);
    table.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    table.setHorizontalHeaderLabels(
        {QStringLiteral("Learner"), QStringLiteral("No"), QStringLiteral("Notes")});
    fill(table, int(cells.size()), [&](int row) { return cells.at(row); });
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table.resize(200, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    QTest::qWait(20);
    QCOMPARE(cutOnScreen(&table, 1), QString());
}

QTEST_MAIN(TestAttackLaterMeasure)
#include "tst_attacklatermeasure.moc"
