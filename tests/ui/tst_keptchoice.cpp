// A refill puts back what the user chose by the record's own key: a list's
// rows and scroll, a picker's entry, a typed text; a record gone is chosen
// by nothing.
#include "core/ui/KeptChoice.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <optional>

using namespace orvanta;

namespace {

// Rows keyed by their ids under Qt::UserRole, or only by their texts.
void fillKeptRows(QTableWidget *table, const QList<int> &ids, bool keyed)
{
    table->clearContents();
    table->setRowCount(int(ids.size()));
    for (int row = 0; row < ids.size(); ++row) {
        auto *first = new QTableWidgetItem(QStringLiteral("Learner %1").arg(ids.at(row)));
        if (keyed)
            first->setData(Qt::UserRole, ids.at(row));
        table->setItem(row, 0, first);
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("ADM-%1").arg(ids.at(row))));
    }
}

void fillKeptEntries(QComboBox *box, const QList<int> &ids)
{
    box->clear();
    for (int id : ids)
        box->addItem(QStringLiteral("Teacher %1").arg(id), id);
}

// The user moves the picker to `index` with the arrow keys, as from the
// keyboard; the picker is on screen, as one the user chooses in is.
void chooseKeptEntry(QComboBox *box, int index)
{
    if (!box->isVisible())
        box->window()->show();
    while (box->currentIndex() != index) {
        const int was = box->currentIndex();
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(box->currentIndex() != was);
    }
}

} // namespace

class TestKeptChoice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listChoosesTheRecordAgain_data();
    void listChoosesTheRecordAgain();
    void pickerChoosesTheEntryAgain_data();
    void pickerChoosesTheEntryAgain();
    void pickerTheUserLeftShowsTheRefills_data();
    void pickerTheUserLeftShowsTheRefills();
    void checkBoxTheUserClickedStands_data();
    void checkBoxTheUserClickedStands();
    void spinAndDateBoxesTheUserChangedStand_data();
    void spinAndDateBoxesTheUserChangedStand();
    void boxesTheUserGaveStandOnlyForTheirRecord_data();
    void boxesTheUserGaveStandOnlyForTheirRecord();
    void typedTextStandsAndUntouchedTextFollows();
    void scrollStands();
    void nothingIsPutBackForAnotherUser();
    void aTabShownAgainKeepsItsChoiceWhoeverReadsIt_data();
    void aTabShownAgainKeepsItsChoiceWhoeverReadsIt();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestKeptChoice::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
}

void TestKeptChoice::cleanup()
{
    test::signInAs(QString(), QString(), 0, QString());
    env.reset();
}

void TestKeptChoice::listChoosesTheRecordAgain_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("chosenRow");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<bool>("keyed");
    // The row the record stands on after the refill, -1 for none.
    QTest::addColumn<int>("expected");
    const QList<int> three{11, 12, 13};
    QTest::newRow("a newer row above") << three << 1 << QList<int>{10, 11, 12, 13} << true << 2;
    QTest::newRow("the row above gone") << three << 2 << QList<int>{12, 13} << true << 1;
    // The row number now holds another learner, whom a one-click action
    // would have acted on.
    QTest::newRow("the chosen record gone") << three << 1 << QList<int>{11, 13} << true << -1;
    QTest::newRow("the list emptied") << three << 0 << QList<int>{} << true << -1;
    QTest::newRow("a key two rows share") << three << 1 << QList<int>{12, 12, 13} << true << -1;
    QTest::newRow("by the row's texts") << three << 0 << QList<int>{10, 11, 12} << false << 1;
    QTest::newRow("by the row's texts, gone") << three << 0 << QList<int>{12, 13} << false << -1;
    // Nothing chosen is a choice: the refill's first row, or the first row
    // of a list that was empty, is one nobody chose.
    QTest::newRow("nothing chosen") << three << -1 << QList<int>{10, 11, 12, 13} << true << -1;
    QTest::newRow("nothing chosen in an empty list") << QList<int>{} << -1 << QList<int>{10} << true << -1;
}

void TestKeptChoice::listChoosesTheRecordAgain()
{
    QFETCH(QList<int>, before);
    QFETCH(int, chosenRow);
    QFETCH(QList<int>, after);
    QFETCH(bool, keyed);
    QFETCH(int, expected);
    QTableWidget table(0, 2);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    fillKeptRows(&table, before, keyed);
    if (chosenRow >= 0)
        table.selectRow(chosenRow);
    {
        KeptChoice kept(&table);
        fillKeptRows(&table, after, keyed);
        // What a page did on its own: its first row chosen.
        if (!after.isEmpty())
            table.selectRow(0);
    }
    const QModelIndexList rows = table.selectionModel()->selectedRows();
    if (expected < 0) {
        QVERIFY(rows.isEmpty());
        QVERIFY(!table.currentIndex().isValid());
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().row(), expected);
        QCOMPARE(table.currentRow(), expected);
        QCOMPARE(table.item(expected, 1)->text(), QStringLiteral("ADM-%1").arg(before.at(chosenRow)));
    }
}

void TestKeptChoice::pickerChoosesTheEntryAgain_data()
{
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("expected");
    QTest::newRow("the same entries") << QList<int>{1, 2, 3} << 1;
    QTest::newRow("an entry before it") << QList<int>{0, 1, 2, 3} << 2;
    QTest::newRow("its entry gone") << QList<int>{1, 3} << -1;
    // "Class View (All Teachers)": the entry for no record.
    QTest::newRow("its entry gone, an entry for none") << QList<int>{0, 1, 3} << 0;
    QTest::newRow("the picker emptied") << QList<int>{} << -1;
}

// Daniel chosen as the absent teacher read Grace after a reload.
void TestKeptChoice::pickerChoosesTheEntryAgain()
{
    QFETCH(QList<int>, after);
    QFETCH(int, expected);
    QComboBox box;
    fillKeptEntries(&box, {1, 2, 3});
    chooseKeptEntry(&box, 1);
    {
        KeptChoice kept(&box);
        fillKeptEntries(&box, after);
    }
    QCOMPARE(box.currentIndex(), expected);
    if (expected >= 0 && after.contains(2))
        QCOMPARE(box.currentData().toInt(), 2);
    // The choice still the user's at the next refill.
    if (expected >= 0) {
        {
            KeptChoice kept(&box);
            fillKeptEntries(&box, after);
        }
        QCOMPARE(box.currentIndex(), expected);
    }
}

void TestKeptChoice::pickerTheUserLeftShowsTheRefills_data()
{
    // What happens to the picker before the refill: "user N" the user
    // chooses entry N, "page N" the page sets it, "quiet N" the page sets
    // it with its signals blocked.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("expected");
    // Another desk stored entry 2 meanwhile; the refill shows it.
    QTest::newRow("set by the page") << QStringList{QStringLiteral("page 1")} << 2;
    QTest::newRow("the page's first entry") << QStringList{} << 2;
    QTest::newRow("chosen by the user") << QStringList{QStringLiteral("user 1")} << 1;
    QTest::newRow("chosen, then set by the page")
        << QStringList{QStringLiteral("user 0"), QStringLiteral("page 1")} << 2;
    QTest::newRow("chosen, then set quietly by the page")
        << QStringList{QStringLiteral("user 0"), QStringLiteral("quiet 1")} << 2;
    QTest::newRow("set by the page, then chosen by the user")
        << QStringList{QStringLiteral("page 0"), QStringLiteral("user 1")} << 1;
}

// A gateway another desk stored was shown as the one this desk had shown,
// and a save wrote the old one back.
void TestKeptChoice::pickerTheUserLeftShowsTheRefills()
{
    QFETCH(QStringList, before);
    QFETCH(int, expected);
    QComboBox box;
    box.show();
    fillKeptEntries(&box, {1, 2, 3});
    for (const QString &step : std::as_const(before)) {
        const int index = step.section(QLatin1Char(' '), 1).toInt();
        if (step.startsWith(QLatin1String("user"))) {
            chooseKeptEntry(&box, index);
        } else if (step.startsWith(QLatin1String("page"))) {
            box.setCurrentIndex(index);
        } else {
            const QSignalBlocker quiet(&box);
            box.setCurrentIndex(index);
        }
    }
    // The refill sets the stored entry, its signals blocked as pages do.
    for (int round = 0; round < 2; ++round) {
        {
            KeptChoice kept(&box);
            const QSignalBlocker quiet(&box);
            fillKeptEntries(&box, {1, 2, 3});
            box.setCurrentIndex(2);
        }
        QCOMPARE(box.currentIndex(), expected);
    }
}

void TestKeptChoice::checkBoxTheUserClickedStands_data()
{
    // Before the refill, which sets the box off (another desk stored "off"):
    // "user" the user clicks it on, "page" the page turns it over, "quiet"
    // the page turns it over with its signals blocked.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("expected");
    QTest::newRow("set by the page") << QStringList{QStringLiteral("page")} << false;
    QTest::newRow("clicked by the user") << QStringList{QStringLiteral("user")} << true;
    QTest::newRow("clicked, then set by the page")
        << QStringList{QStringLiteral("user"), QStringLiteral("page")} << false;
    QTest::newRow("clicked, then set quietly by the page")
        << QStringList{QStringLiteral("user"), QStringLiteral("quiet")} << false;
}

// "Let every teacher use the school key", ticked and not yet saved, was
// unticked by the next reload, and Save stored the old value.
void TestKeptChoice::checkBoxTheUserClickedStands()
{
    QFETCH(QStringList, before);
    QFETCH(bool, expected);
    QWidget page;
    auto *box = new QCheckBox(QStringLiteral("Let every teacher use the school key"), &page);
    page.show();
    for (const QString &step : std::as_const(before)) {
        if (step == QLatin1String("user")) {
            box->setChecked(false);
            box->click();
        } else if (step == QLatin1String("page")) {
            box->setChecked(!box->isChecked());
        } else {
            const QSignalBlocker quiet(box);
            box->setChecked(!box->isChecked());
        }
    }
    for (int round = 0; round < 2; ++round) {
        {
            KeptChoice kept(&page);
            const QSignalBlocker quiet(box);
            box->setChecked(false);
        }
        QCOMPARE(box->isChecked(), expected);
    }
}

void TestKeptChoice::spinAndDateBoxesTheUserChangedStand_data()
{
    // Before the refill, which sets the box back to its first value (what
    // another desk stored): "user" the user steps it up a key with the box
    // in hand, "typed" the user types a value that the box reads as the
    // focus leaves it, "page" the page steps it, "quiet" the page steps it
    // with its signals blocked. "narrow" the refill's range leaves out what
    // the user gave.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<bool>("expected");
    for (const char *kind : {"spin", "money", "date"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::addRow("%s, set by the page", kind)
            << k << QStringList{QStringLiteral("page")} << false << false;
        QTest::addRow("%s, changed by the user", kind)
            << k << QStringList{QStringLiteral("user")} << false << true;
        QTest::addRow("%s, changed, then set by the page", kind)
            << k << QStringList{QStringLiteral("user"), QStringLiteral("page")} << false << false;
        QTest::addRow("%s, changed, then set quietly by the page", kind)
            << k << QStringList{QStringLiteral("user"), QStringLiteral("quiet")} << false << false;
        QTest::addRow("%s, changed, out of the refill's range", kind)
            << k << QStringList{QStringLiteral("user")} << true << false;
    }
    QTest::newRow("spin, typed, read as the focus leaves")
        << QStringLiteral("spin") << QStringList{QStringLiteral("typed")} << false << true;
}

// The reload under a form's quantity or due date set it back to what the
// page had read, and Save stored the old value.
void TestKeptChoice::spinAndDateBoxesTheUserChangedStand()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, before);
    QFETCH(bool, narrow);
    QFETCH(bool, expected);
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    QAbstractSpinBox *box = nullptr;
    auto *spin = new QSpinBox;
    auto *money = new QDoubleSpinBox;
    auto *date = new QDateEdit;
    spin->setRange(0, 100);
    spin->setValue(10);
    money->setRange(0, 1000);
    money->setValue(250.5);
    date->setDateRange(QDate(2026, 1, 1), QDate(2026, 12, 31));
    date->setDate(QDate(2026, 3, 10));
    box = kind == QLatin1String("spin")  ? static_cast<QAbstractSpinBox *>(spin)
        : kind == QLatin1String("money") ? static_cast<QAbstractSpinBox *>(money)
                                         : static_cast<QAbstractSpinBox *>(date);
    auto *elsewhere = new QLineEdit;
    layout->addWidget(spin);
    layout->addWidget(money);
    layout->addWidget(date);
    layout->addWidget(elsewhere);
    page.show();
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    const auto value = [&] {
        return kind == QLatin1String("spin") ? QVariant(spin->value())
            : kind == QLatin1String("money") ? QVariant(money->value())
                                             : QVariant(date->date());
    };
    const QVariant first = value();
    for (const QString &step : std::as_const(before)) {
        if (step == QLatin1String("user")) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Up);
        } else if (step == QLatin1String("typed")) {
            spin->setKeyboardTracking(false);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QStringLiteral("42"));
        } else {
            std::optional<QSignalBlocker> quiet;
            if (step == QLatin1String("quiet"))
                quiet.emplace(box);
            box->stepBy(1);
        }
        // The user goes on to another field before the refill.
        elsewhere->setFocus();
        QCoreApplication::processEvents();
    }
    const QVariant given = value();
    QVERIFY(given != first);
    for (int round = 0; round < 2; ++round) {
        {
            KeptChoice kept(&page);
            // The refill, as a page sets its boxes: what stands.
            if (narrow) {
                spin->setMaximum(10);
                money->setMaximum(250.5);
                date->setMaximumDate(QDate(2026, 3, 10));
            }
            spin->setValue(10);
            money->setValue(250.5);
            date->setDate(QDate(2026, 3, 10));
        }
        QCOMPARE(value(), expected ? given : first);
    }
}

void TestKeptChoice::boxesTheUserGaveStandOnlyForTheirRecord_data()
{
    // The record the form shows before the refill and after it (an invalid
    // key: the page declares none).
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the same record") << QVariant(7) << QVariant(7) << true;
    QTest::newRow("another record shown") << QVariant(7) << QVariant(8) << false;
    // The chosen record is gone and the form shows none.
    QTest::newRow("the record gone") << QVariant(7) << QVariant() << false;
    QTest::newRow("a record shown where none was") << QVariant() << QVariant(8) << false;
    QTest::newRow("no record declared") << QVariant() << QVariant() << true;
}

// A refill that showed another learner in the form kept the quantity, due
// date and "paid" box the user had given for the learner before, and Save
// wrote them to the learner shown.
void TestKeptChoice::boxesTheUserGaveStandOnlyForTheirRecord()
{
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(bool, kept);
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    auto *spin = new QSpinBox;
    auto *date = new QDateEdit;
    auto *check = new QCheckBox(QStringLiteral("Paid"));
    spin->setRange(0, 100);
    date->setDateRange(QDate(2026, 1, 1), QDate(2026, 12, 31));
    auto *elsewhere = new QLineEdit;
    formLayout->addWidget(spin);
    formLayout->addWidget(date);
    formLayout->addWidget(check);
    layout->addWidget(form);
    layout->addWidget(elsewhere);
    // The page fills the form with a record's values and says which record.
    const auto fill = [&](const QVariant &record) {
        spin->setValue(10);
        date->setDate(QDate(2026, 3, 10));
        check->setChecked(false);
        KeptChoice::setShownRecord(form, record);
    };
    fill(before);
    page.show();
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Up);
    check->click();
    elsewhere->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(spin->value(), 11);
    QVERIFY(check->isChecked());
    const QDate given = date->date();
    {
        KeptChoice keep(&page);
        fill(after);
    }
    QCOMPARE(spin->value(), kept ? 11 : 10);
    QCOMPARE(date->date(), kept ? given : QDate(2026, 3, 10));
    QCOMPARE(check->isChecked(), kept);
    // A value given for another record is not the user's at the next
    // refill either, once the first record is shown again.
    {
        KeptChoice keep(&page);
        fill(before);
    }
    QCOMPARE(spin->value(), kept && before == after ? 11 : 10);
}

// A code typed into an editable picker, a search and a note stand; a field
// the user left alone shows what the refill wrote.
void TestKeptChoice::typedTextStandsAndUntouchedTextFollows()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *code = new QComboBox;
    code->setEditable(true);
    auto *picked = new QComboBox;
    picked->setEditable(true);
    auto *search = new QLineEdit;
    auto *untouched = new QLineEdit;
    auto *note = new QPlainTextEdit;
    for (QWidget *widget : {static_cast<QWidget *>(code), static_cast<QWidget *>(picked),
             static_cast<QWidget *>(search), static_cast<QWidget *>(untouched), static_cast<QWidget *>(note)})
        layout->addWidget(widget);
    const auto refill = [&] {
        code->clear();
        code->addItems({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")});
        picked->clear();
        picked->addItems({QStringLiteral("ADM-000"), QStringLiteral("ADM-001"), QStringLiteral("ADM-002")});
        search->setText(QString());
        untouched->setText(QStringLiteral("stored now"));
        note->setPlainText(QStringLiteral("generated"));
    };
    refill();
    untouched->setText(QStringLiteral("stored before"));
    QTest::keyClicks(code->lineEdit(), QStringLiteral("-007"));
    page.show();
    chooseKeptEntry(picked, 2);
    QTest::keyClicks(search, QStringLiteral("Gloria"));
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral(" by hand"));
    {
        KeptChoice kept(&page);
        refill();
    }
    QCOMPARE(code->currentText(), QStringLiteral("ADM-001-007"));
    QCOMPARE(picked->currentText(), QStringLiteral("ADM-002"));
    QCOMPARE(search->text(), QStringLiteral("Gloria"));
    QCOMPARE(untouched->text(), QStringLiteral("stored now"));
    QCOMPARE(note->toPlainText(), QStringLiteral("generated by hand"));
    // Still the user's at the next refill.
    {
        KeptChoice kept(&page);
        refill();
    }
    QCOMPARE(code->currentText(), QStringLiteral("ADM-001-007"));
    QCOMPARE(search->text(), QStringLiteral("Gloria"));
    QCOMPARE(note->toPlainText(), QStringLiteral("generated by hand"));
}

// The fee ledger scrolled back to its top at every reload.
void TestKeptChoice::scrollStands()
{
    QTableWidget table(0, 2);
    table.resize(300, 200);
    QList<int> ids;
    for (int id = 1; id <= 200; ++id)
        ids << id;
    fillKeptRows(&table, ids, true);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.verticalScrollBar()->setValue(120);
    {
        KeptChoice kept(&table);
        table.setRowCount(0);
        fillKeptRows(&table, ids, true);
    }
    QCOMPARE(table.verticalScrollBar()->value(), 120);
}

// What one user chose is not put back for the next one signed in meanwhile.
void TestKeptChoice::nothingIsPutBackForAnotherUser()
{
    QComboBox box;
    fillKeptEntries(&box, {1, 2, 3});
    chooseKeptEntry(&box, 2);
    {
        KeptChoice kept(&box);
        test::signInAs(QStringLiteral("Teacher"), QStringLiteral("John Kamau"));
        fillKeptEntries(&box, {1, 2, 3});
    }
    QCOMPARE(box.currentIndex(), 0);
    // Nor at a later refill: the choice was made for the user before.
    chooseKeptEntry(&box, 2);
    test::signInAs(QStringLiteral("Principal"));
    {
        KeptChoice kept(&box);
        fillKeptEntries(&box, {1, 2, 3});
    }
    QCOMPARE(box.currentIndex(), 0);
}

void TestKeptChoice::aTabShownAgainKeepsItsChoiceWhoeverReadsIt_data()
{
    QTest::addColumn<QList<int>>("onReturn");   // the rows the page reads into the tab on its return
    QTest::addColumn<bool>("pageChoosesFirst"); // the page chooses its first row after reading
    QTest::addColumn<int>("chosenRow"); // the user's row before leaving; -1: the tab never shown before
    QTest::addColumn<int>("expected");  // the id chosen after the return; 0 for none
    const QList<int> above{10, 11, 12, 13};
    QTest::newRow("a row above, read again") << above << false << 1 << 12;
    QTest::newRow("a page that chooses its first row") << above << true << 1 << 12;
    QTest::newRow("the chosen record gone") << QList<int>{11, 13} << false << 1 << 0;
    QTest::newRow("nothing chosen, a first row offered") << above << true << -2 << 0;
    // Shown the first time, the tab opens as its page opens it.
    QTest::newRow("the first showing") << above << true << -1 << 10;
}

// A page that reads a tab on its return outside DeferredTabs (its own "out of
// date" marks) lost the row chosen there; the tab's show covers it.
void TestKeptChoice::aTabShownAgainKeepsItsChoiceWhoeverReadsIt()
{
    QFETCH(QList<int>, onReturn);
    QFETCH(bool, pageChoosesFirst);
    QFETCH(int, chosenRow);
    QFETCH(int, expected);
    QWidget window;
    auto *tabs = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("Other"));
    auto *table = new QTableWidget(0, 2);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabs->addTab(table, QStringLiteral("Learners"));
    QList<int> stored{11, 12, 13};
    fillKeptRows(table, stored, true);
    // The page reads the tab as it comes on screen, as pages connected
    // when they were made.
    QObject::connect(tabs, &QTabWidget::currentChanged, table, [&](int index) {
        if (index != 1)
            return;
        fillKeptRows(table, stored, true);
        if (pageChoosesFirst && table->rowCount() > 0)
            table->selectRow(0);
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (chosenRow != -1) {
        tabs->setCurrentIndex(1);
        table->clearSelection();
        table->setCurrentIndex(QModelIndex());
        if (chosenRow >= 0)
            table->selectRow(chosenRow);
        tabs->setCurrentIndex(0);
    }
    stored = onReturn;
    tabs->setCurrentIndex(1);
    const QModelIndexList chosen = table->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), expected ? 1 : 0);
    if (expected)
        QCOMPARE(KeptChoice::rowKey(table->model(), chosen.at(0).row()).toInt(), expected);
    // Nothing is put back later: a row the page or the user chooses after
    // the return stands.
    table->selectRow(0);
    QTest::qWait(20);
    QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 0);
}

QTEST_MAIN(TestKeptChoice)
#include "tst_keptchoice.moc"
