/*
 * Checks a combo box whose entries are ticked rather than chosen, through what a user sees of it
 * and what callers read back. Ticks set by text, by key or by a click in the open list feed three
 * outputs: the read-only summary line, the tool tip and the selection signal. The tests on clicks,
 * widths and contrast show the box on screen first, because they depend on real geometry and an
 * open list. The others work on a box that is never shown.
 */
#include "core/ui/MultiSelectComboBox.h"

#include "core/ui/AppTheme.h"
#include "support/Contrast.h"
#include "support/Themes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot it is named after. Every test builds a fresh box, so no ticks carry over from
// one to the next.
class TestMultiSelectComboBox : public QObject
{
    Q_OBJECT

private slots:
    void emptyShowsPlaceholder();
    void summary_data();
    void summary();
    void bulkChangesCompareWithoutCaseAndEmitOnce();
    void duplicatesStaySeparate();
    void addingItems();
    void keysFallBackToText();
    void clickInOpenListTogglesAndKeepsItOpen();
    void clickOnTheSummaryOpensTheList();
    void placeholderChangeWaitsForEmptySelection();
    void movingCurrentItemKeepsSummary();
    void narrowBoxElidesAndListShowsEntriesWhole();
    void summaryShowsWholeAtEveryWidth_data();
    void summaryShowsWholeAtEveryWidth();
    void uncheckedBoxesStandOutInBothThemes_data();
    void uncheckedBoxesStandOutInBothThemes();
};

void TestMultiSelectComboBox::emptyShowsPlaceholder()
{
    MultiSelectComboBox box;
    QCOMPARE(box.lineEdit()->text(), QString());
    QCOMPARE(box.lineEdit()->placeholderText(), QStringLiteral("— Select multiple options —"));
    QCOMPARE(box.toolTip(), QStringLiteral("— Select multiple options —"));
    QVERIFY(box.lineEdit()->isReadOnly());
    // A plain editable combo box makes its first entry current and writes that text into its line.
    // Here the line must stay empty until something is ticked.
    box.addItems({QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(box.checkedTexts(), QStringList());
    QCOMPARE(box.selectedItems(), QStringList());
    QCOMPARE(box.lineEdit()->text(), QString());
}

void TestMultiSelectComboBox::summary_data()
{
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("tip");
    QTest::newRow("one") << QStringList{QStringLiteral("Maths")} << QStringLiteral("Maths")
                         << QStringLiteral("Selected (1):\n• Maths");
    QTest::newRow("two") << QStringList{QStringLiteral("Maths"), QStringLiteral("English")}
                         << QStringLiteral("Maths, English")
                         << QStringLiteral("Selected (2):\n• Maths\n• English");
    QTest::newRow("three") << QStringList{QStringLiteral("Maths"), QStringLiteral("English"),
        QStringLiteral("Art")}
                           << QStringLiteral("Maths, English, Art")
                           << QStringLiteral("Selected (3):\n• Maths\n• English\n• Art");
}

void TestMultiSelectComboBox::summary()
{
    QFETCH(QStringList, checked);
    QFETCH(QString, line);
    QFETCH(QString, tip);
    MultiSelectComboBox box;
    // PE is ticked in none of the rows, so the exact comparisons also show that unticked entries
    // stay out of the line and the tip.
    box.addItems(
        {QStringLiteral("Maths"), QStringLiteral("English"), QStringLiteral("Art"), QStringLiteral("PE")});
    box.setCheckedTexts(checked);
    QCOMPARE(box.lineEdit()->text(), line);
    QCOMPARE(box.toolTip(), tip);
}

void TestMultiSelectComboBox::bulkChangesCompareWithoutCaseAndEmitOnce()
{
    MultiSelectComboBox box;
    box.addCheckableItem(QStringLiteral("Kenyan CBC"), QStringLiteral("kenyan_cbc"), true);
    box.addCheckableItem(QStringLiteral("British"), QStringLiteral("british_cambridge"));
    box.addCheckableItem(QStringLiteral("IB"), QStringLiteral("ib_international"));
    // The spy is attached after the entries are added, so the counts below start at zero with
    // Kenyan CBC already ticked.
    QSignalSpy spy(&box, &MultiSelectComboBox::selectionChanged);

    // The call replaces the selection: Kenyan CBC loses its tick, "british" finds British despite
    // its case, and "Nowhere" matches no entry and is ignored. All of that makes one signal.
    box.setCheckedTexts({QStringLiteral("british"), QStringLiteral("Nowhere")});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{QStringLiteral("British")});
    QCOMPARE(box.selectedItems(), QStringList{QStringLiteral("british_cambridge")});

    // Here the entries are found by key, again without regard to case. Two ticks go on and one
    // comes off, still with a single signal.
    box.setSelectedItems({QStringLiteral("KENYAN_CBC"), QStringLiteral("ib_international")});
    QCOMPARE(spy.count(), 2);
    // The signal carries the display texts, not the keys.
    QCOMPARE(
        spy.at(1).at(0).toStringList(), (QStringList{QStringLiteral("Kenyan CBC"), QStringLiteral("IB")}));

    // Emitted once even when nothing changes.
    box.setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("ib_international")});
    QCOMPARE(spy.count(), 3);
    box.clearSelection();
    QCOMPARE(spy.count(), 4);
    QCOMPARE(box.checkedTexts(), QStringList());
    box.selectAll();
    QCOMPARE(spy.count(), 5);
    QCOMPARE(box.selectedData().size(), 3);
}

void TestMultiSelectComboBox::duplicatesStaySeparate()
{
    MultiSelectComboBox box;
    box.addItems({QStringLiteral("Art"), QStringLiteral("Art")});
    QCOMPARE(box.count(), 2);
    // One text ticks every entry that bears it, so both come back from a single "art".
    box.setCheckedTexts({QStringLiteral("art")});
    QCOMPARE(box.checkedTexts(), (QStringList{QStringLiteral("Art"), QStringLiteral("Art")}));
}

void TestMultiSelectComboBox::addingItems()
{
    MultiSelectComboBox box;
    QSignalSpy spy(&box, &MultiSelectComboBox::selectionChanged);
    // Of these four strings the two blank ones are skipped and Maths is trimmed, which leaves two
    // entries.
    box.addItems({QStringLiteral("  Maths "), QString(), QStringLiteral("   "), QStringLiteral("Art")});
    // An entry added on its own keeps its spaces, in the list and in the summary alike. It is the
    // third entry and the only one ticked.
    box.addCheckableItem(QStringLiteral("  Spaced  "), QVariant(), true);
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.itemText(0), QStringLiteral("Maths"));
    QCOMPARE(box.itemText(2), QStringLiteral("  Spaced  "));
    QCOMPARE(box.lineEdit()->text(), QStringLiteral("  Spaced  "));
    // Adding entries is not a change of selection, even when one arrives already ticked.
    QCOMPARE(spy.count(), 0);
}

void TestMultiSelectComboBox::keysFallBackToText()
{
    MultiSelectComboBox box;
    box.addCheckableItem(QStringLiteral("With id"), QStringLiteral("id_1"), true);
    // A missing key and an empty one are treated alike: both entries answer with their display
    // text, so no ticked entry is reported as an empty string.
    box.addCheckableItem(QStringLiteral("Without id"), QVariant(), true);
    box.addCheckableItem(QStringLiteral("Empty id"), QString(), true);
    QCOMPARE(box.selectedItems(),
        (QStringList{QStringLiteral("id_1"), QStringLiteral("Without id"), QStringLiteral("Empty id")}));
}

void TestMultiSelectComboBox::clickInOpenListTogglesAndKeepsItOpen()
{
    MultiSelectComboBox box;
    box.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QAbstractItemView *view = box.view();
    // The list may come on screen a little later than the call, so wait for it before measuring
    // its rows.
    QTRY_VERIFY(view->isVisible());
    QSignalSpy spy(&box, &MultiSelectComboBox::selectionChanged);

    const QRect second = view->visualRect(box.model()->index(1, 0));
    // The click goes to the viewport, since that is the widget in which an item view receives its
    // mouse events and to which the row rectangles refer.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(box.checkedTexts(), QStringList{QStringLiteral("B")});
    QCOMPARE(spy.count(), 1);
    QVERIFY(view->isVisible());
    // In a plain combo box this click would have made row 1 current and closed the list. Here the
    // current entry stays the first one, which became current when the entries were added.
    QCOMPARE(box.currentIndex(), 0);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(box.checkedTexts(), QStringList());
    QCOMPARE(spy.count(), 2);

    // Below the last entry there is no entry: nothing toggles.
    const QRect last = view->visualRect(box.model()->index(2, 0));
    // The list may be just as tall as its entries. Then there is no spot below the last one to
    // click, and this part is passed over.
    if (view->viewport()->rect().bottom() > last.bottom() + 2) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 2));
        QCOMPARE(box.checkedTexts(), QStringList());
        QCOMPARE(spy.count(), 2);
    }
    box.hidePopup();
}

// The list used to open only from the small arrow; a click on the summary
// line, most of the box, did nothing.
void TestMultiSelectComboBox::clickOnTheSummaryOpensTheList()
{
    MultiSelectComboBox box;
    box.addItems({QStringLiteral("A"), QStringLiteral("B")});
    box.resize(240, box.sizeHint().height());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(!box.view()->isVisible());
    // The middle of the line edit lies well away from the arrow, so only the line's own handling
    // of the click can open the list.
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton, {}, box.lineEdit()->rect().center());
    QTRY_VERIFY(box.view()->isVisible());
    box.hidePopup();
    // The list must be seen to close first, or the check on the disabled box below could find it
    // still open from this click.
    QTRY_VERIFY(!box.view()->isVisible());

    // A box that is switched off stays closed.
    box.setEnabled(false);
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton, {}, box.lineEdit()->rect().center());
    QVERIFY(!box.view()->isVisible());
}

void TestMultiSelectComboBox::placeholderChangeWaitsForEmptySelection()
{
    MultiSelectComboBox box;
    box.addCheckableItem(QStringLiteral("A"), QVariant(), true);
    box.setPlaceholderText(QStringLiteral("Pick curricula"));
    // While A is ticked, neither the line's placeholder nor the tip takes up the new text.
    // Clearing the selection is what brings it into both.
    QCOMPARE(box.lineEdit()->placeholderText(), QStringLiteral("— Select multiple options —"));
    QCOMPARE(box.toolTip(), QStringLiteral("Selected (1):\n• A"));
    box.clearSelection();
    QCOMPARE(box.lineEdit()->placeholderText(), QStringLiteral("Pick curricula"));
    QCOMPARE(box.toolTip(), QStringLiteral("Pick curricula"));
}

void TestMultiSelectComboBox::movingCurrentItemKeepsSummary()
{
    // An editable combo box writes the current item's text into its line when
    // the current item moves (wheel or arrow keys on the closed box).
    MultiSelectComboBox box;
    box.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    box.setCheckedTexts({QStringLiteral("C")});
    // B becomes current while only C is ticked, so a line that followed the current entry would
    // read "B".
    box.setCurrentIndex(1);
    QCOMPARE(box.lineEdit()->text(), QStringLiteral("C"));
}

// A box narrower than its entries shortens its summary with an ellipsis
// (the whole of it in the tool tip) and opens a list wide enough for them.
void TestMultiSelectComboBox::narrowBoxElidesAndListShowsEntriesWhole()
{
    const QString longest = QStringLiteral("International Baccalaureate Diploma Programme (Worldwide)");
    MultiSelectComboBox box;
    // Neither entry is given a short name, so the summary has nothing briefer to fall back on and
    // must be cut with an ellipsis.
    box.addCheckableItem(QStringLiteral("CBC"), QStringLiteral("cbc"));
    box.addCheckableItem(longest, QStringLiteral("ib"), true);
    box.resize(140, box.sizeHint().height());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.lineEdit()->text().endsWith(QChar(0x2026)));
    QVERIFY(box.toolTip().contains(longest));
    // The selection is read from the entries, so the shortened line does not affect it.
    QCOMPARE(box.selectedItems(), QStringList{QStringLiteral("ib")});

    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    // The list must be wider than the text alone, because the tick box takes up room in the row
    // too.
    QVERIFY(box.view()->width() > box.view()->fontMetrics().horizontalAdvance(longest));
    box.hidePopup();
}

void TestMultiSelectComboBox::summaryShowsWholeAtEveryWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("line");
    const QString cbc = QStringLiteral("Kenyan CBC (Competency-Based Curriculum: 2-6-3-3-3)");
    const QString igcse = QStringLiteral("British Cambridge / IGCSE (United Kingdom)");
    // The rows go through the forms the line falls back on as room runs out: full names, then the
    // count with the short names, then the bare count.
    QTest::newRow("wide: the whole names")
        << 900 << QStringList{cbc, igcse} << cbc + QStringLiteral(", ") + igcse;
    QTest::newRow("two in a form's field")
        << 260 << QStringList{cbc, igcse} << QStringLiteral("2 selected: CBC, IGCSE");
    QTest::newRow("two in a narrow field") << 110 << QStringList{cbc, igcse} << QStringLiteral("2 selected");
    // A single entry is reduced to its short name with no count before it.
    QTest::newRow("one: its short name") << 200 << QStringList{cbc} << QStringLiteral("CBC");
    QTest::newRow("one that fits") << 900 << QStringList{igcse} << igcse;
}

// "Kenyan CBC (Competency-Based Curriculum: 2…" was all a box with two
// curricula showed. The line is whole at every width; the tip names all.
void TestMultiSelectComboBox::summaryShowsWholeAtEveryWidth()
{
    QFETCH(int, width);
    QFETCH(QStringList, checked);
    QFETCH(QString, line);
    MultiSelectComboBox box;
    // The last argument is the short name that the summary uses when the full one does not fit.
    box.addCheckableItem(QStringLiteral("Kenyan CBC (Competency-Based Curriculum: 2-6-3-3-3)"),
        QStringLiteral("kenyan_cbc"), false, QStringLiteral("CBC"));
    box.addCheckableItem(QStringLiteral("British Cambridge / IGCSE (United Kingdom)"),
        QStringLiteral("british_cambridge"), false, QStringLiteral("IGCSE"));
    box.addCheckableItem(QStringLiteral("International Baccalaureate (Worldwide)"), QStringLiteral("ib"));
    box.setCheckedTexts(checked);
    box.resize(width, box.sizeHint().height());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The line is fitted to the width the box gets once it is laid out on screen, so the text may
    // settle only after a few events.
    QTRY_COMPARE(box.lineEdit()->text(), line);
    // The right words alone are not enough: measured in the line's own font, they must also fit
    // its width. A failure prints that width.
    QVERIFY2(box.lineEdit()->fontMetrics().horizontalAdvance(line) <= box.lineEdit()->width(),
        qPrintable(QString::number(box.lineEdit()->width())));
    for (const QString &text : checked)
        QVERIFY2(box.toolTip().contains(text), qPrintable(box.toolTip()));
}

void TestMultiSelectComboBox::uncheckedBoxesStandOutInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// In the dark theme the unticked boxes of the open list were invisible: the
// frame of a box stands out from the list by 3:1 at least, as other controls do.
void TestMultiSelectComboBox::uncheckedBoxesStandOutInBothThemes()
{
    QFETCH(bool, dark);
    // The theme is applied before the box is made, so the box is built and drawn in the colours
    // under test.
    test::applyTheme(dark);
    MultiSelectComboBox box;
    box.addCheckableItem(QStringLiteral("Kenyan CBC"), QStringLiteral("kenyan_cbc"), true);
    box.addCheckableItem(QStringLiteral("British IGCSE"), QStringLiteral("british_cambridge"));
    box.addCheckableItem(QStringLiteral("IB"), QStringLiteral("ib"));
    box.resize(260, box.sizeHint().height());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    // Row 2 is unticked and is not the current row, which is row 0, so its box is measured without
    // a tick or the current row's highlight.
    const QRect row = box.view()->visualRect(box.model()->index(2, 0));
    const QImage shot = box.view()->viewport()->grab().toImage();
    // The box sits at the row's start, before its text.
    const QRect mark(row.left(), row.top(), 28, row.height());
    const double contrast = test::renderedContrast(shot, mark);
    box.hidePopup();
    // The light theme is put back before the check, because a failing QVERIFY2 returns at once and
    // would leave the dark theme on for whatever runs next.
    test::applyTheme(false);
    QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
}

// Supplies the main function with the application object that widgets need. The include after it
// brings in the meta-object code, which a class with Q_OBJECT declared in a source file requires.
QTEST_MAIN(TestMultiSelectComboBox)
#include "tst_multiselectcombobox.moc"
