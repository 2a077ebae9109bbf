// An attack on the tab-return seam (KeptChoice over a tab page shown again):
// a page that reads its tab on its own, outside any KeptChoice of its own,
// and chooses its first row as it reads, as a page that opens a list does.
// The tab comes back by code, by Ctrl+Tab, by a click on its title, while
// the window or the page is hidden, inside another tab widget and inside a
// dialog; the page reads it at the change or from a timer; meanwhile rows
// are added above, the chosen record goes, is respelt, reads like another,
// or the list is sorted by another column.
#include "core/ui/KeptChoice.h"

#include "support/TestSupport.h"

#include <QDialog>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

struct TabReturnLearner
{
    int id = 0;
    QString number;
    QString name;
};

// The page's list, read as the page reads it: every row anew, by the
// stored order, the first row chosen.
void tabReturnFill(QTableWidget *table, const QList<TabReturnLearner> &learners, bool keyed)
{
    table->clearSelection();
    table->setRowCount(0);
    table->setRowCount(int(learners.size()));
    for (int row = 0; row < learners.size(); ++row) {
        auto *first = new QTableWidgetItem(learners.at(row).number);
        if (keyed)
            first->setData(Qt::UserRole, learners.at(row).id);
        table->setItem(row, 0, first);
        table->setItem(row, 1, new QTableWidgetItem(learners.at(row).name));
    }
    if (table->rowCount() > 0)
        table->selectRow(0);
}

// The ids of the learners chosen in `table`: by each row's id, else by its
// texts (0 where two learners read alike).
QList<int> tabReturnChosen(const QTableWidget *table, const QList<TabReturnLearner> &learners)
{
    QList<int> ids;
    for (const QModelIndex &row : table->selectionModel()->selectedRows()) {
        const QVariant id = table->item(row.row(), 0)->data(Qt::UserRole);
        if (id.isValid()) {
            ids << id.toInt();
            continue;
        }
        const QString number = table->item(row.row(), 0)->text();
        const QString name = table->item(row.row(), 1)->text();
        int found = -1;
        for (const TabReturnLearner &learner : learners) {
            if (learner.number == number && learner.name == name)
                found = found < 0 ? learner.id : 0; // 0: two learners read alike
        }
        ids << found;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class TestAttackTabReturn : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTabShownAgainChoosesTheSameRecordsOrNone_data();
    void aTabShownAgainChoosesTheSameRecordsOrNone();
    void aTreesChosenLearnerIsNeverAnother();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackTabReturn::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
}

void TestAttackTabReturn::cleanup()
{
    test::signInAs(QString(), QString(), 0, QString());
    env.reset();
}

void TestAttackTabReturn::aTabShownAgainChoosesTheSameRecordsOrNone_data()
{
    // How the tab comes back: "code", "ctrl+tab", "click", "window hidden"
    // (the window hidden while the tab changes by code, then shown), "page
    // hidden" (the page not on screen in the window's stack), "nested" (the
    // list in a tab widget within the tab), "dialog" (the tabs in a dialog).
    QTest::addColumn<QString>("returnBy");
    // When the page reads the tab: "change" (from QTabWidget::currentChanged),
    // "timer" (a timer of no delay started there: a deferred load) or "late"
    // (a timer of 30 ms), or "change, then code" (read at the change, then the
    // code that switched the tab chooses the last row on purpose, as a page
    // opening a tab on a record does).
    QTest::addColumn<QString>("reads");
    QTest::addColumn<bool>("keyed");        // rows keyed by the record's id, else by their texts
    QTest::addColumn<QList<int>>("chosen"); // the ids the user chose before leaving the tab
    // What another desk does meanwhile: "a row above", "gone" (the chosen
    // record deleted), "respelt" (its number changed), "alike" (another
    // record now reads like it), "sorted" (the page sorts by the name).
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QList<int>>("expected"); // the ids chosen after the return

    const QList<int> one{12};
    for (const QString &returnBy : {QStringLiteral("code"), QStringLiteral("ctrl+tab"),
             QStringLiteral("click"), QStringLiteral("window hidden"), QStringLiteral("page hidden"),
             QStringLiteral("nested"), QStringLiteral("dialog")}) {
        for (const QString &reads : {QStringLiteral("change"), QStringLiteral("timer")}) {
            const QString name = returnBy + QStringLiteral(", read at ") + reads;
            QTest::newRow(qPrintable(name + QStringLiteral(", a row above")))
                << returnBy << reads << true << one << QStringLiteral("a row above") << one;
            QTest::newRow(qPrintable(name + QStringLiteral(", the chosen gone")))
                << returnBy << reads << true << one << QStringLiteral("gone") << QList<int>{};
        }
    }
    const QString code = QStringLiteral("code");
    const QString change = QStringLiteral("change");
    QTest::newRow("several chosen, a row above") << code << change << true << QList<int>{11, 13}
                                                 << QStringLiteral("a row above") << QList<int>{11, 13};
    QTest::newRow("several chosen, one gone")
        << code << change << true << QList<int>{11, 12} << QStringLiteral("gone") << QList<int>{11};
    QTest::newRow("sorted by another column")
        << code << change << true << one << QStringLiteral("sorted") << one;
    QTest::newRow("keyed, its number respelt")
        << code << change << true << one << QStringLiteral("respelt") << one;
    // Known by its texts alone, a respelt record is another: none chosen.
    QTest::newRow("by texts, its number respelt")
        << code << change << false << one << QStringLiteral("respelt") << QList<int>{};
    QTest::newRow("keyed, another reads alike")
        << code << change << true << one << QStringLiteral("alike") << one;
    QTest::newRow("by texts, another reads alike")
        << code << change << false << one << QStringLiteral("alike") << QList<int>{};
    QTest::newRow("by texts, a row above")
        << code << change << false << one << QStringLiteral("a row above") << one;
    QTest::newRow("nothing chosen") << code << change << true << QList<int>{} << QStringLiteral("a row above")
                                    << QList<int>{};
    // What the code that switched chooses after the switch is no refill's.
    QTest::newRow("chosen by the code that switched")
        << code << QStringLiteral("change, then code") << true << one << QStringLiteral("a row above")
        << QList<int>{13};
    QTest::newRow("a page that reads later than the next turn")
        << code << QStringLiteral("late") << true << one << QStringLiteral("a row above") << one;
}

void TestAttackTabReturn::aTabShownAgainChoosesTheSameRecordsOrNone()
{
    QFETCH(QString, returnBy);
    QFETCH(QString, reads);
    QFETCH(bool, keyed);
    QFETCH(QList<int>, chosen);
    QFETCH(QString, meanwhile);
    QFETCH(QList<int>, expected);

    // The window: a stack of pages (the page and another), the page's tabs
    // ("Other" and the learners), or the tabs within a dialog.
    QWidget window;
    auto *stack = new QStackedWidget(&window);
    (new QVBoxLayout(&window))->addWidget(stack);
    auto *elsewhere = new QWidget;
    auto *page = new QWidget;
    stack->addWidget(page);
    stack->addWidget(elsewhere);
    std::unique_ptr<QDialog> dialog;
    QWidget *holder = page;
    if (returnBy == QLatin1String("dialog")) {
        dialog = std::make_unique<QDialog>(&window);
        holder = dialog.get();
    }
    auto *tabs = new QTabWidget(holder);
    (new QVBoxLayout(holder))->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("Other"));
    auto *table = new QTableWidget(0, 2);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (returnBy == QLatin1String("nested")) {
        auto *inner = new QTabWidget;
        inner->addTab(table, QStringLiteral("Learners"));
        inner->addTab(new QWidget, QStringLiteral("Guardians"));
        tabs->addTab(inner, QStringLiteral("Register"));
    } else {
        tabs->addTab(table, QStringLiteral("Learners"));
    }

    QList<TabReturnLearner> stored{{11, QStringLiteral("ADM-011"), QStringLiteral("Zawadi Otieno")},
        {12, QStringLiteral("ADM-012"), QStringLiteral("Baraka Mwangi")},
        {13, QStringLiteral("ADM-013"), QStringLiteral("Amani Njeri")}};
    bool sortByName = false;
    const auto read = [&] {
        tabReturnFill(table, stored, keyed);
        if (sortByName)
            table->sortItems(1);
    };
    // The page reads the tab as it comes on screen, with handlers connected
    // when it was made; from a timer, as a deferred load does.
    QObject::connect(tabs, &QTabWidget::currentChanged, table, [&, table](int index) {
        if (index != 1)
            return;
        if (reads == QLatin1String("timer"))
            QTimer::singleShot(0, table, read);
        else if (reads == QLatin1String("late"))
            QTimer::singleShot(30, table, read);
        else
            read();
    });

    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (dialog) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    tabs->setCurrentIndex(1);
    QTest::qWait(reads == QLatin1String("late") ? 80 : 10);
    QCOMPARE(table->rowCount(), int(stored.size()));
    table->clearSelection();
    table->setCurrentIndex(QModelIndex());
    for (int id : std::as_const(chosen)) {
        for (int row = 0; row < stored.size(); ++row) {
            if (stored.at(row).id == id)
                table->selectionModel()->select(
                    table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    if (!chosen.isEmpty())
        table->selectionModel()->setCurrentIndex(
            table->selectionModel()->selectedRows().constFirst(), QItemSelectionModel::NoUpdate);
    tabs->setCurrentIndex(0);

    if (meanwhile == QLatin1String("a row above")) {
        stored.prepend({10, QStringLiteral("ADM-010"), QStringLiteral("Wanjiru Kamau")});
    } else if (meanwhile == QLatin1String("gone")) {
        stored.removeAt(1);
    } else if (meanwhile == QLatin1String("respelt")) {
        stored[1].number = QStringLiteral("ADM-2026-012");
    } else if (meanwhile == QLatin1String("alike")) {
        stored.prepend({14, QStringLiteral("ADM-012"), QStringLiteral("Baraka Mwangi")});
    } else if (meanwhile == QLatin1String("sorted")) {
        sortByName = true;
    }

    if (returnBy == QLatin1String("ctrl+tab")) {
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    } else if (returnBy == QLatin1String("click")) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    } else if (returnBy == QLatin1String("window hidden")) {
        window.hide();
        tabs->setCurrentIndex(1);
        QTest::qWait(10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    } else if (returnBy == QLatin1String("page hidden")) {
        stack->setCurrentWidget(elsewhere);
        tabs->setCurrentIndex(1);
        QTest::qWait(10);
        stack->setCurrentWidget(page);
    } else {
        tabs->setCurrentIndex(1);
    }
    if (reads == QLatin1String("change, then code"))
        table->selectRow(table->rowCount() - 1);
    QCOMPARE(tabs->currentIndex(), 1);
    QTest::qWait(reads == QLatin1String("late") ? 80 : 20);
    // The seam covers the change and the loop's next turn; a read from a
    // later timer is no refill it knows of.
    if (reads == QLatin1String("late"))
        QEXPECT_FAIL("",
            "A tab read from a timer later than the loop's next turn after the change is "
            "refilled outside the seam: its first row is chosen",
            Abort);
    QCOMPARE(tabReturnChosen(table, stored), expected);
    // Nothing is put back later: the user's next choice stands.
    table->selectionModel()->select(table->model()->index(table->rowCount() - 1, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::qWait(20);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().constFirst().row(), table->rowCount() - 1);
}

// A tree (learners under their classes) is kept by its top rows only: a
// learner chosen under a class is chosen by nothing after the tab comes
// back, never by the learner the refill put in her place.
void TestAttackTabReturn::aTreesChosenLearnerIsNeverAnother()
{
    QWidget window;
    auto *tabs = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("Other"));
    auto *tree = new QTreeWidget;
    tabs->addTab(tree, QStringLiteral("Classes"));
    QStringList learners{QStringLiteral("Zawadi"), QStringLiteral("Baraka")};
    const auto read = [&] {
        tree->clear();
        auto *grade = new QTreeWidgetItem(tree, {QStringLiteral("Grade 7")});
        grade->setData(0, Qt::UserRole, 7);
        for (const QString &name : std::as_const(learners))
            new QTreeWidgetItem(grade, {name});
        tree->expandAll();
        tree->setCurrentItem(grade->child(0));
    };
    read();
    QObject::connect(tabs, &QTabWidget::currentChanged, tree, [&](int index) {
        if (index == 1)
            read();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tabs->setCurrentIndex(1);
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Baraka"));
    tabs->setCurrentIndex(0);
    learners.prepend(QStringLiteral("Wanjiru"));
    tabs->setCurrentIndex(1);
    QTest::qWait(20);
    for (const QTreeWidgetItem *item : tree->selectedItems())
        QCOMPARE(item->text(0), QStringLiteral("Baraka"));
    if (tree->currentItem() && tree->selectionModel()->isSelected(tree->currentIndex()))
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Baraka"));
}

QTEST_MAIN(TestAttackTabReturn)
#include "tst_attacktabreturn.moc"
