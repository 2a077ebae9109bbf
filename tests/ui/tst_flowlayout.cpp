/*
 * Checks the arithmetic of a flow layout with boxes of fixed size: where rows wrap, how high they
 * are, and what size the layout reports. The tests ask heightForWidth or minimumSize for numbers,
 * or call setGeometry and read the rectangles of the boxes. Only one test shows its parent; in the
 * others no window system has a say in the results.
 */
#include "core/ui/FlowLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <QtTest>

using namespace orvanta;

// A parent widget with a flow layout of fixed-size boxes.
struct FlowFixture
{
    // Declared before the layout because members are initialised in this order and the layout is
    // given its address. It owns the boxes, so the list below holds plain pointers.
    QWidget parent;
    FlowLayout *layout;
    QList<QWidget *> boxes;

    FlowFixture(int margin, int hSpacing, int vSpacing, const QList<QSize> &sizes)
        : layout(new FlowLayout(&parent, margin, hSpacing, vSpacing))
    {
        for (const QSize &size : sizes) {
            auto *box = new QWidget(&parent);
            // A fixed size makes the size the layout is told exact, whatever the style or font, so
            // the tests can expect whole pixels.
            box->setFixedSize(size);
            layout->addWidget(box);
            boxes << box;
        }
    }
};

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void emptyLayoutIsOnlyMargins();
    void rowsWrapAtTheRightEdge();
    void wideItemIsNarrowedOntoItsOwnRow();
    void narrowWidthIsLaidOutAsForty();
    void negativeSpacingWithoutStyleGivesEight();
    void shorterItemIsCentredExtraPixelBelow();
    void dryRunMovesNothingAndHiddenWidgetsAreSkipped();
    void minimumSize_data();
    void minimumSize();
    void itemAccessOutOfRange();
};

void TestFlowLayout::emptyLayoutIsOnlyMargins()
{
    FlowFixture f(5, 10, 8, {});
    // The two margins of 5 and no spacing.
    QCOMPARE(f.layout->heightForWidth(300), 10);
    QCOMPARE(f.layout->minimumSize(), QSize(10, 10));

    FlowFixture hidden(5, 10, 8, {QSize(50, 20)});
    hidden.boxes[0]->hide();
    // A hidden box adds neither its height nor a gap: still 5 + 5.
    QCOMPARE(hidden.layout->heightForWidth(300), 10);
    QCOMPARE(hidden.layout->minimumSize(), QSize(10, 10));
}

void TestFlowLayout::rowsWrapAtTheRightEdge()
{
    FlowFixture f(0, 10, 8, {QSize(100, 30), QSize(100, 30), QSize(100, 30)});
    // Two boxes end at 100 + 10 + 100 = 210; a third would end at 320, past 250, and wraps: 30 + 8
    // + 30 = 68.
    QCOMPARE(f.layout->heightForWidth(250), 68);
    // Exactly 320 is enough: a box may end right on the edge.
    QCOMPARE(f.layout->heightForWidth(320), 30);
    f.layout->setGeometry(QRect(0, 0, 250, 68));
    QCOMPARE(f.boxes[0]->geometry(), QRect(0, 0, 100, 30));
    QCOMPARE(f.boxes[1]->geometry(), QRect(110, 0, 100, 30));
    QCOMPARE(f.boxes[2]->geometry(), QRect(0, 38, 100, 30));
}

void TestFlowLayout::wideItemIsNarrowedOntoItsOwnRow()
{
    FlowFixture f(4, 10, 8, {QSize(50, 20), QSize(300, 20), QSize(50, 20)});
    // The first item of a row never wraps, however wide.
    f.layout->setGeometry(QRect(0, 0, 208, 200));
    QCOMPARE(f.boxes[0]->geometry(), QRect(4, 4, 50, 20));
    // The second row starts at 4 + 20 + 8 = 32. Only the corner is compared, since a box of fixed
    // size stays 300 wide even when given the 200 px between the margins.
    QCOMPARE(f.boxes[1]->geometry().topLeft(), QPoint(4, 32));
    QCOMPARE(f.layout->heightForWidth(208), 4 + 20 + 8 + 20 + 8 + 20 + 4);
}

void TestFlowLayout::narrowWidthIsLaidOutAsForty()
{
    FlowFixture f(0, 5, 5, {QSize(15, 10), QSize(15, 10), QSize(15, 10)});
    // 40 px hold two items of 15 with a gap of 5; the third wraps.
    QCOMPARE(f.layout->heightForWidth(10), 25);
    QCOMPARE(f.layout->heightForWidth(0), 25);
}

void TestFlowLayout::negativeSpacingWithoutStyleGivesEight()
{
    // Without a parent there is no style to ask for the spacing that -1 leaves open, so 8 is used
    // both across and down.
    FlowLayout layout(0, -1, -1);
    QWidget holder; // the boxes belong elsewhere, so they are not hidden windows
    auto *a = new QWidget(&holder);
    auto *b = new QWidget(&holder);
    a->setFixedSize(100, 30);
    b->setFixedSize(100, 30);
    layout.addItem(new QWidgetItem(a));
    layout.addItem(new QWidgetItem(b));
    // The getter still gives back the -1; the 8 shows only in the heights below.
    QCOMPARE(layout.horizontalSpacing(), -1);
    QCOMPARE(layout.heightForWidth(150), 30 + 8 + 30);
    // 100 + 8 + 100 = 208 just fits in one row; one pixel less wraps.
    QCOMPARE(layout.heightForWidth(208), 30);
    QCOMPARE(layout.heightForWidth(207), 68);
}

void TestFlowLayout::shorterItemIsCentredExtraPixelBelow()
{
    FlowFixture f(0, 10, 8, {QSize(50, 30), QSize(50, 21)});
    f.layout->setGeometry(QRect(0, 0, 300, 30));
    // The row is 30 high, which leaves 9 px over: 4 go above the box and 5 below.
    QCOMPARE(f.boxes[1]->geometry(), QRect(60, 4, 50, 21));
}

void TestFlowLayout::dryRunMovesNothingAndHiddenWidgetsAreSkipped()
{
    FlowFixture f(0, 10, 8, {QSize(100, 30), QSize(100, 30), QSize(100, 30)});
    const QRect before = f.boxes[2]->geometry();
    QCOMPARE(f.layout->heightForWidth(250), 68);
    QCOMPARE(f.boxes[2]->geometry(), before);

    f.boxes[1]->hide();
    const QRect hiddenBefore = f.boxes[1]->geometry();
    // The two boxes left need 100 + 10 + 100 = 210 and fit in one row; the hidden one leaves no
    // double gap, so the third moves to x = 110.
    QCOMPARE(f.layout->heightForWidth(250), 30);
    f.layout->setGeometry(QRect(0, 0, 250, 30));
    QCOMPARE(f.boxes[2]->geometry(), QRect(110, 0, 100, 30));
    QCOMPARE(f.boxes[1]->geometry(), hiddenBefore);

    // With the parent on screen, a child counts as shown by its visibility to the parent.
    f.boxes[1]->show();
    f.parent.resize(250, 100);
    f.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.parent));
    // Counted again, the second box pushes the third onto a new row.
    QCOMPARE(f.layout->heightForWidth(250), 68);
}

void TestFlowLayout::minimumSize_data()
{
    QTest::addColumn<int>("parentWidth");
    QTest::addColumn<int>("height");
    // Six boxes of 100 x 20, gap 5, margins 3: the minimum width is 106; the
    // height is what the rows need at the probe width.
    QTest::newRow("parent narrower than the minimum: probe 320") << 100 << 3 + 20 + 5 + 20 + 3;
    // Between the margins 294 px are left: two boxes take 205, three would take 310, so six need
    // three rows. At the probe of 320 there are 314, enough for three in a row.
    QTest::newRow("parent wider than the minimum, below 320") << 300 << 3 + 20 + 5 + 20 + 5 + 20 + 3;
    QTest::newRow("wide parent: one row") << 700 << 3 + 20 + 3;
}

void TestFlowLayout::minimumSize()
{
    QFETCH(int, parentWidth);
    QFETCH(int, height);
    const QSize box(100, 20);
    FlowFixture f(3, 5, 5, {box, box, box, box, box, box});
    f.parent.resize(parentWidth, 50);
    // Width and height answer different questions: 106 is one box and the margins, while the
    // height is that of the wider probe. At 106 px the six boxes would need more height than this.
    QCOMPARE(f.layout->minimumSize(), QSize(106, height));
    QCOMPARE(f.layout->sizeHint(), QSize(106, height));

    // However wide an item is, the minimum width stays at 220 plus the margins.
    FlowFixture wide(3, 5, 5, {QSize(900, 20)});
    // The 900 px box counts as 220, and 3 + 3 for the margins gives 226.
    QCOMPARE(wide.layout->minimumSize().width(), 226);
}

void TestFlowLayout::itemAccessOutOfRange()
{
    FlowFixture f(0, 1, 1, {QSize(10, 10)});
    QCOMPARE(f.layout->count(), 1);
    QVERIFY(f.layout->itemAt(0));
    // Code that walks a layout's items stops at a null one, so an index outside the range must
    // give null, not fail.
    QCOMPARE(f.layout->itemAt(-1), nullptr);
    QCOMPARE(f.layout->itemAt(1), nullptr);
    QCOMPARE(f.layout->takeAt(1), nullptr);
    QCOMPARE(f.layout->expandingDirections(), Qt::Orientations());
    QVERIFY(f.layout->hasHeightForWidth());
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
