// A table too narrow for its columns gives way in its names and texts,
// never in its amounts and identifiers: the table scrolls sooner than it
// shows "KES 62,00…" or "ADM-20…".
#include "app/pages/common/TableColumns.h"
#include "core/ui/ThemeRestyle.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

using namespace orvanta;

class TestWholeColumns : public QObject
{
    Q_OBJECT

private slots:
    void amountsAndIdentifiersStayWhole_data();
    void amountsAndIdentifiersStayWhole();
    void aFitMeasuresAWholeColumnOnce();
    void aFewRowsChangedAreMeasuredAlone_data();
    void aFewRowsChangedAreMeasuredAlone();
    void onlyANewWidthFitsAtOnce_data();
    void onlyANewWidthFitsAtOnce();
    void aFitInTurnsMeasuresAsAFitInOnePiece_data();
    void aFitInTurnsMeasuresAsAFitInOnePiece();
    void aTableShownBeforeItsTurnsEndPaintsFitted();
};

void TestWholeColumns::amountsAndIdentifiersStayWhole_data()
{
    QTest::addColumn<QStringList>("cells"); // the second column's cells
    QTest::addColumn<bool>("whole");
    QTest::newRow("money") << QStringList{"KES 62,000.00", "KES 1,250.50", "KES 0.00"} << true;
    QTest::newRow("admission numbers") << QStringList{"ADM-2026-010", "ADM-2026-011", ""} << true;
    QTest::newRow("receipts") << QStringList{"RCT-2026-0001", "PKT-260314-D118"} << true;
    // A name among them: the column is text, and gives way like any other.
    QTest::newRow("names") << QStringList{"Peter Kamau Njoroge Mwangi", "KES 1,250.50"} << false;
}

void TestWholeColumns::amountsAndIdentifiersStayWhole()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, whole);
    QTableWidget table(int(cells.size()), 3);
    table.setHorizontalHeaderLabels(
        {QStringLiteral("Learner"), QStringLiteral("Figure"), QStringLiteral("Notes")});
    for (int row = 0; row < cells.size(); ++row) {
        table.setItem(
            row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjiku Kamau Achieng %1").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(cells.at(row)));
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("Collected by a guardian")));
    }
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table.resize(220, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    QTest::qWait(40);
    // What the cells need whole, as the rule measures it.
    const QAbstractItemView &view = table;
    const int needs = view.sizeHintForColumn(1);
    if (whole) {
        QVERIFY2(header->sectionSize(1) >= needs,
            qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(1)).arg(needs)));
    } else {
        QVERIFY(header->sectionSize(1) < needs);
    }
    // The names gave way all the same.
    QVERIFY(header->sectionSize(0) < view.sizeHintForColumn(0));
}

namespace {

// Counts the cells it is asked to measure.
class MeasureCount : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable int asked = 0;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++asked;
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

// A learners' table with a column of balances (`balance` gives each row's),
// the measures of that column counted.
MeasureCount *fillBalances(QTableWidget &table, const std::function<QString(int row)> &balance)
{
    table.setHorizontalHeaderLabels(
        {QStringLiteral("Learner"), QStringLiteral("Balance"), QStringLiteral("Notes")});
    for (int row = 0; row < table.rowCount(); ++row) {
        table.setItem(
            row, 0, new QTableWidgetItem(QStringLiteral("Nyambura Wanjiku Kamau Achieng %1").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(balance(row)));
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("Collected by a guardian")));
    }
    auto *amounts = new MeasureCount(&table);
    table.setItemDelegateForColumn(1, amounts);
    return amounts;
}

} // namespace

// Narrowing searches for the widths the columns can give up, asking each
// column's floor at every step: an amount column's floor measured its cells
// at each step (on a large school's learner list a quarter of a second at
// every theme switch). A fit reads each cell of it once.
void TestWholeColumns::aFitMeasuresAWholeColumnOnce()
{
    constexpr int kRows = 30;
    QTableWidget table(kRows, 3);
    auto *amounts = fillBalances(table, [](int row) { return QStringLiteral("KES %1,250.50").arg(row + 1); });
    QHeaderView *header = table.horizontalHeader();
    header->resizeSection(0, 300);
    header->resizeSection(1, 160);
    header->setStretchLastSection(true);
    table.resize(260, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    QTest::qWait(40);
    amounts->asked = 0;
    header->resizeSection(0, 300);
    fitColumnsInView(&table);
    const QAbstractItemView &view = table;
    QVERIFY2(amounts->asked <= kRows, qPrintable(QString::number(amounts->asked)));
    // Still whole, and the names gave way.
    QVERIFY(header->sectionSize(1) >= view.sizeHintForColumn(1));
    QVERIFY(header->sectionSize(0) < 300);
}

void TestWholeColumns::aFewRowsChangedAreMeasuredAlone_data()
{
    QTest::addColumn<QString>("firstAmount"); // the first row's cell of the amounts
    QTest::addColumn<QString>("change");      // edit, add or remove
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("measuredAlone");
    const QString amount = QStringLiteral("KES 1,250.50");
    const QString wide = QStringLiteral("KES 1,234,567,890.50");
    QTest::newRow("an amount that fits") << amount << "edit" << 120 << "KES 2,250.50" << true;
    QTest::newRow("an amount wider than its column") << amount << "edit" << 120 << wide << false;
    QTest::newRow("a row added that fits") << amount << "add" << 10 << "KES 9.00" << true;
    QTest::newRow("a row added with a wider amount") << amount << "add" << 300 << wide << false;
    QTest::newRow("a row removed") << amount << "remove" << 200 << QString() << true;
    // A name among the first rows made the column a text, which gave way;
    // the name corrected to an amount makes it one of amounts again.
    QTest::newRow("the one name among amounts made an amount")
        << QStringLiteral("Paid by the county bursary fund of Nakuru") << "edit" << 0 << wide << false;
    QTest::newRow("the one name among amounts removed")
        << QStringLiteral("Paid by the county bursary fund of Nakuru") << "remove" << 0 << QString() << false;
}

// A reload of the few rows a phone wrote changes them in place or adds
// them: a fit would measure up to a thousand rows a column (a tenth of a
// second of the window's thread on a large list at each of a phone's
// writes). The rows changed are measured alone while they fit the widths
// the last fit gave; a wider amount, or a change that makes a column one of
// amounts, fits the table again, and the amounts stay whole.
void TestWholeColumns::aFewRowsChangedAreMeasuredAlone()
{
    QFETCH(QString, firstAmount);
    QFETCH(QString, change);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(bool, measuredAlone);
    constexpr int kRows = 300;
    QTableWidget table(kRows, 3);
    auto *amounts = fillBalances(table, [&firstAmount](int at) {
        return at == 0 ? firstAmount : QStringLiteral("KES %1,250.50").arg(at % 9 + 1);
    });
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table.resize(260, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    // The first fit ends before the change: on a loaded machine its later
    // turns would otherwise be counted against the change.
    for (int before = -1; before != amounts->asked;) {
        before = amounts->asked;
        QTest::qWait(150);
    }
    amounts->asked = 0;
    if (change == QLatin1String("add")) {
        table.insertRow(row);
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Otieno Baraka")));
        table.setItem(row, 1, new QTableWidgetItem(text));
    } else if (change == QLatin1String("remove")) {
        table.removeRow(row);
    } else {
        table.item(row, 1)->setText(text);
    }
    // Past the wait a fit keeps after the last one (four times the last
    // fit's cost, which the sanitizer build multiplies; longer when the
    // machine is busy: a fit that is due is waited for).
    const QAbstractItemView &view = table;
    if (measuredAlone) {
        QTest::qWait(300 * test::kSanitizerSlowdown);
        QVERIFY2(amounts->asked <= 4, qPrintable(QString::number(amounts->asked)));
    } else {
        // The fit measures its columns in turns of their own, then fits:
        // its widths come a turn or more after its measure.
        QTRY_VERIFY2_WITH_TIMEOUT(
            amounts->asked >= kRows / 2 && header->sectionSize(1) >= view.sizeHintForColumn(1),
            qPrintable(QString::number(amounts->asked)), 5000);
    }
    QVERIFY2(header->sectionSize(1) >= view.sizeHintForColumn(1),
        qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(1)).arg(view.sizeHintForColumn(1))));
}

void TestWholeColumns::onlyANewWidthFitsAtOnce_data()
{
    QTest::addColumn<int>("widthBy");
    QTest::addColumn<int>("heightBy");
    QTest::newRow("taller") << 0 << 40;
    QTest::newRow("shorter") << 0 << -40;
    QTest::newRow("narrower") << -40 << 0;
    QTest::newRow("wider and taller") << 40 << 40;
}

// The fit is of widths. A view only taller or shorter (a theme switch's new
// header font does this to every list shown) fitted its columns inside the
// change that resized it, 40 ms on a large learner list; it is fitted in a
// later turn of the event loop, to the widths a fit at once gives. A new
// width is fitted at once, before the view is painted.
void TestWholeColumns::onlyANewWidthFitsAtOnce()
{
    QFETCH(int, widthBy);
    QFETCH(int, heightBy);
    constexpr int kRows = 30;
    QTableWidget table(kRows, 3);
    auto *amounts = fillBalances(table, [](int row) { return QStringLiteral("KES %1,250.50").arg(row + 1); });
    QHeaderView *header = table.horizontalHeader();
    header->resizeSection(0, 300);
    header->resizeSection(1, 160);
    header->setStretchLastSection(true);
    table.resize(300, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    QTest::qWait(40);
    amounts->asked = 0;
    table.resize(table.width() + widthBy, table.height() + heightBy);
    QCOMPARE(amounts->asked > 0, widthBy != 0);
    // What the later fit leaves is what a fit now gives.
    QTRY_VERIFY(amounts->asked > 0);
    QTest::qWait(40);
    QList<int> fitted;
    for (int column = 0; column < 3; ++column)
        fitted << header->sectionSize(column);
    fitColumnsInView(&table);
    QList<int> fittedNow;
    for (int column = 0; column < 3; ++column)
        fittedNow << header->sectionSize(column);
    QCOMPARE(fitted, fittedNow);
    QVERIFY(header->sectionSize(0) < 300);
}

namespace {

// Names of two lengths, a few of them much longer (`longAt`), in a column
// sized to its contents beside one that stretches; each cell's measure
// takes `slowUs` microseconds at least, as a large school's list does.
class SlowMeasure : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int slowUs = 0;
    mutable int asked = 0;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++asked;
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < qint64(slowUs) * 1000) { }
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

SlowMeasure *fillNames(QTableWidget &table, const QList<int> &longAt)
{
    table.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Notes")});
    for (int row = 0; row < table.rowCount(); ++row) {
        // The further down a long name, the longer: which rows a measure
        // read shows in the width.
        const qsizetype longIndex = longAt.indexOf(row);
        const QString name = longIndex >= 0 ? QStringLiteral("Nyambura Wanjiku Kamau %1 %2")
                                                  .arg(QString(int(longIndex + 1) * 6, QLatin1Char('W')))
                                                  .arg(row)
                                            : QStringLiteral("Otieno %1").arg(row);
        table.setItem(row, 0, new QTableWidgetItem(name));
        table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("Boarder")));
    }
    table.horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table.horizontalHeader()->setStretchLastSection(true);
    auto *slow = new SlowMeasure(&table);
    table.setItemDelegate(slow);
    return slow;
}

} // namespace

void TestWholeColumns::aFitInTurnsMeasuresAsAFitInOnePiece_data()
{
    QTest::addColumn<int>("precision"); // rows the measure reads (the header's)
    QTest::addColumn<int>("scrolledTo");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("longAt");
    QTest::addColumn<bool>("widgetInACell");
    const QList<int> longAt{3, 48, 57, 66, 75, 96, 118};
    QTest::newRow("the rows around those on screen") << 20 << 60 << QList<int>{} << longAt << false;
    QTest::newRow("at the top") << 20 << 0 << QList<int>{} << longAt << false;
    QTest::newRow("at the end") << 20 << 119 << QList<int>{} << longAt << false;
    QTest::newRow("rows hidden on screen and around")
        << 20 << 60 << QList<int>{58, 61, 62, 63, 70, 71} << longAt << false;
    QTest::newRow("the rows on screen alone") << 0 << 60 << QList<int>{} << longAt << false;
    QTest::newRow("every row, by a precision of all") << -1 << 60 << QList<int>{5} << longAt << false;
    QTest::newRow("a button in a cell on screen") << 20 << 60 << QList<int>{} << QList<int>{} << true;
}

// A fit after a change measures its columns in turns of the event loop, a
// few rows at a time, the window getting a turn between them (a large
// school's list measured in one piece held it 40 ms and more); it reads the
// rows the table's own measure reads (those on screen, then outwards, as
// many as the header's precision, hidden ones left out, a widget in a cell
// counted) and so fits as a fit in one piece does.
void TestWholeColumns::aFitInTurnsMeasuresAsAFitInOnePiece()
{
    QFETCH(int, precision);
    QFETCH(int, scrolledTo);
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, longAt);
    QFETCH(bool, widgetInACell);
    QTableWidget table(120, 2);
    SlowMeasure *slow = fillNames(table, longAt);
    QHeaderView *header = table.horizontalHeader();
    header->setResizeContentsPrecision(precision);
    // Room for the longest name: the width is what the measure read.
    table.resize(900, 260);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {});
    fitColumnsInView(&table);
    for (const int row : hidden)
        table.setRowHidden(row, true);
    table.scrollToItem(table.item(scrolledTo, 0), QAbstractItemView::PositionAtTop);
    if (widgetInACell) {
        table.setIndexWidget(table.model()->index(scrolledTo + 2, 0),
            new QPushButton(QStringLiteral("Collected by the county bursary officer")));
    }
    QCoreApplication::processEvents();

    // A change of look: the columns are fitted again in turns, until no
    // cell is measured any more.
    slow->slowUs = 1000;
    slow->asked = 0;
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
    turn.start(0);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(&table, &change);
    for (int measured = -1; measured != slow->asked;) {
        measured = slow->asked;
        QTest::qWait(200);
    }
    turn.stop();
    const int inTurns = header->sectionSize(0);
    // Ten rows or more at a millisecond each: the window had turns meanwhile.
    QVERIFY2(
        slow->asked >= 10 && turns >= 2, qPrintable(QStringLiteral("%1 %2").arg(slow->asked).arg(turns)));

    slow->slowUs = 0;
    fitColumnsInView(&table);
    QCOMPARE(inTurns, header->sectionSize(0));
}

// A hidden table laid out anew (a page at a theme switch's catch-up) fits
// in turns of its own; shown before they end, it is fitted before anything
// of it paints: its first paint has the widths a fit in one piece gives.
void TestWholeColumns::aTableShownBeforeItsTurnsEndPaintsFitted()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *table = new QTableWidget(120, 2, &page);
    SlowMeasure *slow = fillNames(*table, {2, 9, 40});
    // Its bars stay as they are when it is shown: no new width then.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(table);
    page.resize(700, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    keepColumnsInView(table, {});
    // A fit that cost its time (a quarter of a second): the next waits four
    // times as long after it, up to a second (the hidden table's turns have
    // not begun when it is shown).
    slow->slowUs = 800;
    fitColumnsInView(table);
    QCoreApplication::processEvents();
    QHeaderView *header = table->horizontalHeader();
    const int roomy = header->sectionSize(0);

    // Hidden, made narrower, and laid out by the catch-up's restyle of a
    // hidden page: the table's new width is told, the fit waits for its
    // turns.
    page.hide();
    page.resize(240, 400);
    ThemeRestyle(&page).finish();
    QCOMPARE(header->sectionSize(0), roomy);

    struct FirstPaint : QObject
    {
        QWidget *viewport = nullptr;
        QHeaderView *header = nullptr;
        int width = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (width < 0 && watched == viewport && event->type() == QEvent::Paint)
                width = header->sectionSize(0);
            return false;
        }
    } paint;
    paint.viewport = table->viewport();
    paint.header = header;
    table->viewport()->installEventFilter(&paint);
    page.show();
    QTRY_VERIFY(paint.width >= 0);
    QVERIFY(paint.width < roomy);

    slow->slowUs = 0;
    fitColumnsInView(table);
    QCOMPARE(paint.width, header->sectionSize(0));
}

QTEST_MAIN(TestWholeColumns)
#include "tst_wholecolumns.moc"
