// A page reloaded while another of its tabs is shown keeps, on each tab,
// the row the user chose there when the tab comes back: the Finance fee
// structures table lost its chosen row so, since the page reads a tab on its
// return outside the reload seam. The tabs are found from the window, not
// listed: every tab of every tab widget of every page the principal opens
// has a middle row chosen in each of its lists; another desk then adds a row
// to every table the tab read, so rows above the chosen one move; another
// tab is shown, the page reloads as a phone's posting reloads it, and the
// tab, shown again, must show the same records chosen.
#include "app/MainWindow.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TabWalk.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

QString walkFile()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName();
}

// The keys of the rows `view` shows chosen, in row order.
QVariantList walkChosenKeys(const QAbstractItemView *view)
{
    QVariantList keys;
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (!index.parent().isValid() && !rows.contains(index.row()))
            rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    for (int row : std::as_const(rows))
        keys << KeptChoice::rowKey(view->model(), row);
    return keys;
}

// The first row `view` shows chosen, -1 when none.
int walkFirstChosenRow(const QAbstractItemView *view)
{
    int first = -1;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (!index.parent().isValid() && (first < 0 || index.row() < first))
            first = index.row();
    }
    return first;
}

QString walkDescribe(const QVariantList &keys)
{
    QStringList texts;
    for (const QVariant &key : keys)
        texts << key.toString().replace(QChar(0x1f), QLatin1Char('|'));
    return texts.isEmpty() ? QStringLiteral("(nothing)") : texts.join(QStringLiteral(", "));
}

// A row in each of `tables` that holds one: a copy of its newest row under
// a new key, so lists that sort by it or by name move their rows under the
// chosen one. A copy a unique value refuses is not made; the tables the
// walk itself keeps (marks of writes, the audit) are left alone. With
// `keys` false a number a unique index holds is copied as it is (a text is
// made new): a desk that checks the keys of other tables refuses a made-up
// learner's number.
QStringList walkCopyRowStatements(const QSet<QString> &tables, bool keys = true)
{
    QSqlDatabase db = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    QStringList script;
    for (const QString &table : tables) {
        if (table.startsWith(QLatin1String("sqlite_")) || table == QLatin1String("school_settings")
            || table == QLatin1String("users"))
            continue;
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            continue;
        QStringList columns;
        QSet<QString> numbers;
        QString key;
        while (info.next()) {
            const QString name = info.value(1).toString();
            const bool integer
                = info.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            if (info.value(5).toInt() == 1 && integer) {
                key = name;
                continue;
            }
            columns << QStringLiteral("\"%1\"").arg(name);
            if (integer && !keys)
                numbers << columns.constLast();
        }
        if (key.isEmpty() || columns.isEmpty())
            continue;
        // A column a unique index holds gets a value of its own (the copy
        // of a text: the text with a mark after it, sorting beside it).
        QSet<QString> unique;
        QSqlQuery indexes(db);
        QStringList uniqueIndexes;
        if (indexes.exec(QStringLiteral("PRAGMA index_list(\"%1\")").arg(table))) {
            while (indexes.next()) {
                if (indexes.value(2).toInt() == 1)
                    uniqueIndexes << indexes.value(1).toString();
            }
        }
        for (const QString &index : std::as_const(uniqueIndexes)) {
            QSqlQuery parts(db);
            if (parts.exec(QStringLiteral("PRAGMA index_info(\"%1\")").arg(index))) {
                while (parts.next())
                    unique << QStringLiteral("\"%1\"").arg(parts.value(2).toString());
            }
        }
        QStringList values;
        for (const QString &column : std::as_const(columns))
            values << (unique.contains(column) && !numbers.contains(column)
                    ? QStringLiteral("%1 || ' w'").arg(column)
                    : column);
        script << QStringLiteral(
            "INSERT OR IGNORE INTO \"%1\" (%2) SELECT %3 FROM \"%1\" ORDER BY \"%4\" DESC "
            "LIMIT 1;")
                      .arg(table, columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')), key);
    }
    return script;
}

// Another desk adds such a row to each of `tables`.
void walkOtherDeskAddsRows(const QSet<QString> &tables)
{
    const QStringList script = walkCopyRowStatements(tables);
    if (!script.isEmpty())
        QVERIFY(OtherDeskProcess::instance().run(walkFile(), script.join(QLatin1Char('\n'))));
}

// What the lists on screen in `page` show, cell by cell.
QStringList walkShownCells(QWidget *page)
{
    QStringList cells;
    for (const QAbstractItemView *view : page->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!view->isVisible() || !model)
            continue;
        cells << view->objectName();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
        }
    }
    return cells;
}

// What `page` shows once its fill (in slices from the event loop) ends.
QStringList walkSettledCells(QWidget *page)
{
    QStringList shown = walkShownCells(page);
    for (int still = 0, waited = 0; still < 3 && waited < 60; ++waited) {
        QTest::qWait(25);
        QStringList now = walkShownCells(page);
        still = now == shown ? still + 1 : 0;
        shown = std::move(now);
    }
    return shown;
}

} // namespace

class TestReloadWalk : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aTabShownAgainAfterAReloadKeepsItsChosenRows_data();
    void aTabShownAgainAfterAReloadKeepsItsChosenRows();
    void aReloadInsideAWriteThatIsUndoneIsReadAgain_data();
    void aReloadInsideAWriteThatIsUndoneIsReadAgain();
};

void TestReloadWalk::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestReloadWalk::init()
{
    startShellTest();
}

void TestReloadWalk::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
}

void TestReloadWalk::aTabShownAgainAfterAReloadKeepsItsChosenRows_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (RoleAccess::canAccessPage(page, QStringLiteral("Principal")))
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
    }
}

void TestReloadWalk::aTabShownAgainAfterAReloadKeepsItsChosenRows()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // What the page reads, every tab of it read once: where the other desk
    // writes before each reload.
    QSet<QString> reads;
    QWidget *shown = nullptr;
    {
        const TableActivity::Capture capture(TableActivity::instance(), &reads);
        QVERIFY(w.switchToPage(page));
        shown = w.pageWidget(page);
        QVERIFY(shown);
        for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
            for (int tab = 0; tab < tabs->count(); ++tab)
                walkShowTab(tabs, tab, shown);
        }
    }

    QStringList faults;
    int walked = 0;
    int listsWalked = 0;
    int moved = 0;
    const QList<QTabWidget *> tabWidgets = shown->findChildren<QTabWidget *>();
    for (QTabWidget *tabs : tabWidgets) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                continue;
            int other = -1;
            for (int next = 1; next < tabs->count() && other < 0; ++next) {
                const int candidate = (tab + next) % tabs->count();
                if (tabs->isTabVisible(candidate) && tabs->isTabEnabled(candidate))
                    other = candidate;
            }
            if (other < 0)
                continue;
            walkShowTab(tabs, tab, shown);
            if (!tabs->isVisible())
                continue;
            struct Chosen
            {
                QPointer<QAbstractItemView> view;
                QString name;
            };
            QList<Chosen> lists;
            for (QAbstractItemView *view : tabs->widget(tab)->findChildren<QAbstractItemView *>()) {
                if (!KeptChoice::kept(view) || !view->isVisible() || !view->model() || !view->selectionModel()
                    || view->selectionMode() == QAbstractItemView::NoSelection
                    || view->model()->rowCount() < 2)
                    continue;
                const QModelIndex row = view->model()->index(view->model()->rowCount() / 2, 0);
                view->setCurrentIndex(row);
                view->selectionModel()->select(
                    row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                lists.append({view, view->objectName()});
            }
            if (lists.isEmpty())
                continue;
            ++walked;
            QCoreApplication::processEvents();
            // What stands chosen once every list is chosen in (a list may
            // refill one that follows it).
            QList<QVariantList> before;
            QList<int> rowsBefore;
            for (const Chosen &list : std::as_const(lists)) {
                before << walkChosenKeys(list.view);
                rowsBefore << walkFirstChosenRow(list.view);
            }
            walkOtherDeskAddsRows(reads);
            walkShowTab(tabs, other, shown);
            w.refreshAllPages();
            walkShowTab(tabs, tab, shown);
            for (qsizetype at = 0; at < lists.size(); ++at) {
                const QString where
                    = QStringLiteral("%1 \u203a %2").arg(tabs->tabText(tab), lists.at(at).name);
                if (!lists.at(at).view) {
                    faults << where + QStringLiteral(": the list is gone");
                    continue;
                }
                const QVariantList after = walkChosenKeys(lists.at(at).view);
                ++listsWalked;
                if (after == before.at(at) && walkFirstChosenRow(lists.at(at).view) != rowsBefore.at(at))
                    ++moved;
                if (after != before.at(at))
                    faults << QStringLiteral("%1: chose [%2], after the reload on another tab [%3]")
                                  .arg(where, walkDescribe(before.at(at)), walkDescribe(after));
            }
        }
    }
    if (walked == 0)
        QSKIP("no tab of the page holds a list of two rows");
    // How many chosen records stood on another row after the other desk's
    // rows: the lists where a choice kept by row number would have failed.
    qInfo("page %d: %d tab(s) walked, %d list(s), the chosen record moved to another row in %d", page, walked,
        listsWalked, moved);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestReloadWalk::aReloadInsideAWriteThatIsUndoneIsReadAgain_data()
{
    aTabShownAgainAfterAReloadKeepsItsChosenRows_data();
}

// A page reloaded while an action of this desk holds its write open (a
// question asked inside it, a loop run by a box) shows rows the action may
// undo. Every page the principal opens: a row is added to every table it
// read, the page reloads inside the write, the write is undone; shown
// again, the page must show what it showed before the write.
void TestReloadWalk::aReloadInsideAWriteThatIsUndoneIsReadAgain()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSet<QString> reads;
    {
        const TableActivity::Capture capture(TableActivity::instance(), &reads);
        QVERIFY(w.switchToPage(page));
    }
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);
    const QStringList before = walkSettledCells(shown);
    QStringList during;
    {
        const QSqlDatabase db = QSqlDatabase::database(DatabaseManager::instance().connectionName());
        TransactionGuard write(db);
        QVERIFY(write.isActive());
        // A copy a key of another table refuses is not made.
        for (const QString &statement : walkCopyRowStatements(reads, false))
            QSqlQuery(db).exec(statement);
        // As a question asked inside the write runs its own loop.
        const ActionSteps::NestedDelivery question;
        w.refreshAllPages();
        during = walkSettledCells(shown);
    } // undone
    if (during == before)
        QSKIP("no list on the page shows the rows written");
    const int other = page == 0 ? 1 : 0;
    QVERIFY(w.switchToPage(other));
    QVERIFY(w.switchToPage(page));
    QCOMPARE(walkSettledCells(shown), before);
}

QTEST_MAIN(TestReloadWalk)
#include "tst_reloadwalk.moc"
