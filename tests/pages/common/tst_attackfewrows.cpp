// The fit of a few changed rows from outside: whatever a reload of a few
// rows does to a column of amounts (a wider amount past the rows sampled, a
// row taken out and put back wider, a sort or a filter after, right-to-left
// text, through a proxy the page sorts with), the column still holds its
// widest amount whole once the table settles.
#include "app/pages/common/TableColumns.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace orvanta;

class TestAttackFewRows : public QObject
{
    Q_OBJECT

private slots:
    void aChangedAmountIsNeverCut_data();
    void aChangedAmountIsNeverCut();
};

void TestAttackFewRows::aChangedAmountIsNeverCut_data()
{
    QTest::addColumn<QString>("mode");   // contents or given: how the page sizes the amounts
    QTest::addColumn<QString>("change"); // what the reload does
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    const QString wide = QStringLiteral("KES 1,234,567,890.50");
    const QStringList modes{QStringLiteral("contents"), QStringLiteral("given")};
    for (const QString &mode : modes) {
        const auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(mode + QStringLiteral(": ") + QLatin1String(name)));
        };
        *row("edited wider past the rows sampled") << mode << "edit" << 250 << wide;
        *row("edited wider in the first row") << mode << "edit" << 0 << wide;
        *row("taken out then put back wider") << mode << "remove-add" << 120 << wide;
        *row("edited wider then sorted by it") << mode << "edit-sort" << 200 << wide;
        *row("a filter shows a wider row") << mode << "filter" << 280 << wide;
        *row("a right-to-left amount wider")
            << mode << "edit" << 90 << QStringLiteral("\u200F\u0631.\u0633 1,234,567,890.50");
        *row("an amount grown a digit at a time") << mode << "grow" << 150 << wide;
    }
}

void TestAttackFewRows::aChangedAmountIsNeverCut()
{
    QFETCH(QString, mode);
    QFETCH(QString, change);
    QFETCH(int, row);
    QFETCH(QString, text);
    constexpr int kRows = 300;
    QStandardItemModel source(kRows, 3);
    source.setHorizontalHeaderLabels(
        {QStringLiteral("Learner"), QStringLiteral("Balance"), QStringLiteral("Notes")});
    for (int at = 0; at < kRows; ++at) {
        source.setItem(at, 0, new QStandardItem(QStringLiteral("Nyambura Wanjiku Kamau Achieng %1").arg(at)));
        source.setItem(at, 1, new QStandardItem(QStringLiteral("KES %1,250.50").arg(at % 9 + 1)));
        source.setItem(at, 2, new QStandardItem(QStringLiteral("Collected by a guardian")));
    }
    // The filter hides the one row it is asked to until the change shows it.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterKeyColumn(2);
    if (change == QLatin1String("filter")) {
        source.item(row, 1)->setText(text);
        source.item(row, 2)->setText(QStringLiteral("Held"));
        proxy.setFilterRegularExpression(QStringLiteral("^Collected"));
    }
    QTableView table;
    table.setModel(&proxy);
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(
        1, mode == QLatin1String("given") ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table.resize(300, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    QTest::qWait(100);

    if (change == QLatin1String("edit")) {
        source.item(row, 1)->setText(text);
    } else if (change == QLatin1String("remove-add")) {
        source.removeRow(row);
        QTest::qWait(300);
        source.insertRow(row,
            {new QStandardItem(QStringLiteral("Otieno Baraka")), new QStandardItem(text),
                new QStandardItem(QStringLiteral("Collected by a guardian"))});
    } else if (change == QLatin1String("edit-sort")) {
        source.item(row, 1)->setText(text);
        table.sortByColumn(1, Qt::DescendingOrder);
    } else if (change == QLatin1String("filter")) {
        proxy.setFilterRegularExpression(QString());
    } else if (change == QLatin1String("grow")) {
        // Each a little wider than the last, the table let settle between.
        QString grown = QStringLiteral("KES 1,250.50");
        while (grown.size() < text.size()) {
            grown.insert(4, QLatin1Char('9'));
            source.item(row, 1)->setText(grown);
            QTest::qWait(20);
        }
    }
    // The fit waits after the last one, longer on a loaded machine: the
    // column is given time to settle, a cut amount fails at the end.
    const QAbstractItemView &view = table;
    const auto widest = [&] {
        int width = 0;
        for (int at = 0; at < proxy.rowCount(); ++at)
            width = std::max(width, view.sizeHintForIndex(proxy.index(at, 1)).width());
        return width;
    };
    (void)QTest::qWaitFor([&] { return header->sectionSize(1) >= widest(); }, 5000);
    QVERIFY2(header->sectionSize(1) >= widest(),
        qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(1)).arg(widest())));
}

QTEST_MAIN(TestAttackFewRows)
#include "tst_attackfewrows.moc"
