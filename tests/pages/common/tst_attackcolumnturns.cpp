// Attacks on a column fit measured in turns of the event loop: whatever
// the table goes through between the turns (sorted, rows hidden by a
// search, its rows read again, a new font, laid out right to left, a
// column dragged by the user), the fit that ends them gives the widths a
// fit in one piece gives the table as it then is, and a dragged column
// keeps the user's width.
#include "app/pages/common/TableColumns.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;

class TestAttackColumnTurns : public QObject
{
    Q_OBJECT

private slots:
    void aFitInTurnsEndsAsAFitInOnePieceWhateverCameBetween_data();
    void aFitInTurnsEndsAsAFitInOnePieceWhateverCameBetween();
};

namespace {

// Each cell's measure takes `slowUs` microseconds at least, as a large
// school's list does: the fit goes in several turns.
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

} // namespace

void TestAttackColumnTurns::aFitInTurnsEndsAsAFitInOnePieceWhateverCameBetween_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("rows");
    QTest::newRow("nothing") << "nothing" << 400;
    QTest::newRow("sorted by name") << "sort" << 400;
    QTest::newRow("long names hidden by a search") << "search" << 400;
    QTest::newRow("rows read again") << "reset" << 400;
    QTest::newRow("a larger font") << "font" << 400;
    QTest::newRow("right to left") << "rtl" << 400;
    QTest::newRow("scrolled to the end") << "scroll" << 400;
    // More rows than the header's precision: the measure reads those around the end.
    QTest::newRow("20,000 rows scrolled to the end") << "scroll" << 20000;
    QTest::newRow("the name column dragged by the user") << "drag" << 400;
}

void TestAttackColumnTurns::aFitInTurnsEndsAsAFitInOnePieceWhateverCameBetween()
{
    QFETCH(QString, between);
    QFETCH(int, rows);
    QTableWidget table(rows, 2);
    table.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Notes")});
    const auto fill = [&table](const QString &longTail) {
        for (int row = 0; row < table.rowCount(); ++row) {
            // A long name every 37 rows, longer further down.
            const QString name = row % 37 == 5 ? QStringLiteral("Nyambura Wanjiku Kamau %1 %2")
                                                     .arg(QString(row / 20 + 1, QLatin1Char('W')), longTail)
                                               : QStringLiteral("Otieno %1").arg(row);
            table.setItem(row, 0, new QTableWidgetItem(name));
            table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("Boarder")));
        }
    };
    fill(QString());
    QHeaderView *header = table.horizontalHeader();
    // The name column: dragged by the user in one row, fitted to its cells in the rest.
    if (between == QLatin1String("drag"))
        header->setSectionResizeMode(0, QHeaderView::Interactive);
    else
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    auto *slow = new SlowMeasure(&table);
    table.setItemDelegate(slow);
    table.resize(900, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, between == QLatin1String("drag") ? QList<int>{0} : QList<int>{});
    fitColumnsInView(&table);
    QCoreApplication::processEvents();
    slow->asked = 0;

    // A change of look starts a fit in turns; something happens after its first turn.
    slow->slowUs = 1500;
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(&table, &change);
    QElapsedTimer begun;
    begun.start();
    while (slow->asked == 0 && begun.elapsed() < 3000)
        QTest::qWait(1);
    // Begun, not ended: what follows comes between its turns.
    QVERIFY2(slow->asked > 0 && slow->asked < std::min(rows, 1000), qPrintable(QString::number(slow->asked)));
    int userWidth = -1;
    if (between == QLatin1String("sort")) {
        table.sortItems(0, Qt::DescendingOrder);
    } else if (between == QLatin1String("search")) {
        for (int row = 0; row < table.rowCount(); ++row)
            table.setRowHidden(row, table.item(row, 0)->text().startsWith(QLatin1String("Nyambura")));
    } else if (between == QLatin1String("reset")) {
        fill(QStringLiteral("Achieng Odhiambo"));
    } else if (between == QLatin1String("font")) {
        QFont font = table.font();
        font.setPointSize(font.pointSize() + 4);
        table.setFont(font);
    } else if (between == QLatin1String("rtl")) {
        table.setLayoutDirection(Qt::RightToLeft);
    } else if (between == QLatin1String("scroll")) {
        table.scrollToBottom();
    } else if (between == QLatin1String("drag")) {
        // The edge of the name column held and moved 60 pixels outwards.
        const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        const int y = header->height() / 2;
        userWidth = header->sectionSize(0) + 60;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(header->viewport(), QPoint(edge + 60, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
        QVERIFY2(qAbs(header->sectionSize(0) - userWidth) <= 1,
            qPrintable(QStringLiteral("%1 %2").arg(header->sectionSize(0)).arg(userWidth)));
        userWidth = header->sectionSize(0);
    }
    for (int measured = -1; measured != slow->asked;) {
        measured = slow->asked;
        QTest::qWait(150);
    }
    const int inTurns = header->sectionSize(0);
    if (userWidth >= 0) {
        QCOMPARE(inTurns, userWidth);
        return;
    }
    slow->slowUs = 0;
    fitColumnsInView(&table);
    QCoreApplication::processEvents();
    QCOMPARE(inTurns, header->sectionSize(0));
}

QTEST_MAIN(TestAttackColumnTurns)
#include "tst_attackcolumnturns.moc"
