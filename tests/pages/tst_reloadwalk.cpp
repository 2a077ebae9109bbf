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
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/OtherDesk.h"
#include "support/ShellFixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSpinBox>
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

QString walkDescribe(const QVariantList &keys)
{
    QStringList texts;
    for (const QVariant &key : keys)
        texts << key.toString().replace(QChar(0x1f), QLatin1Char('|'));
    return texts.isEmpty() ? QStringLiteral("(nothing)") : texts.join(QStringLiteral(", "));
}

// Shows `tab` of `tabs`, and every tab of an enclosing tab widget that
// holds it.
void walkShowTab(QTabWidget *tabs, int tab, QWidget *page)
{
    QList<QPair<QTabWidget *, QWidget *>> chain;
    for (QWidget *up = tabs; up && up != page; up = up->parentWidget()) {
        QWidget *holder = up->parentWidget() ? up->parentWidget()->parentWidget() : nullptr;
        if (auto *outer = qobject_cast<QTabWidget *>(holder))
            chain.prepend({outer, up});
    }
    for (const auto &[outer, inner] : std::as_const(chain))
        outer->setCurrentWidget(inner);
    tabs->setCurrentIndex(tab);
    QCoreApplication::processEvents();
}

// A row of another desk in each of `tables` that holds one: a copy of its
// newest row under a new key, so lists that sort by it or by name move
// their rows under the chosen one. A copy a unique value refuses is not
// made; the tables the walk itself keeps (marks of writes, the audit) are
// left alone.
void walkOtherDeskAddsRows(const QSet<QString> &tables)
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
        QString key;
        while (info.next()) {
            const QString name = info.value(1).toString();
            if (info.value(5).toInt() == 1
                && info.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                key = name;
            else
                columns << QStringLiteral("\"%1\"").arg(name);
        }
        if (key.isEmpty() || columns.isEmpty())
            continue;
        const QString list = columns.join(QLatin1Char(','));
        script << QStringLiteral(
            "INSERT OR IGNORE INTO \"%1\" (%2) SELECT %2 FROM \"%1\" ORDER BY \"%3\" DESC "
            "LIMIT 1;")
                      .arg(table, list, key);
    }
    if (!script.isEmpty())
        QVERIFY(OtherDeskProcess::instance().run(walkFile(), script.join(QLatin1Char('\n'))));
}

// What a check, spin or date box shows, as text.
QString walkBoxValue(const QWidget *box)
{
    if (const auto *check = qobject_cast<const QCheckBox *>(box))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(box))
        return spin->text();
    return {};
}

// The kept check, spin and date boxes of `within` on screen.
QList<QWidget *> walkRecordBoxes(QWidget *within)
{
    QList<QWidget *> boxes;
    for (QWidget *widget : within->findChildren<QWidget *>()) {
        if ((qobject_cast<QCheckBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
            && KeptChoice::kept(widget) && widget->isVisible())
            boxes << widget;
    }
    return boxes;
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

    void boxesThatFollowAChoiceNameTheirRecord_data();
    void boxesThatFollowAChoiceNameTheirRecord();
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
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);

    QStringList faults;
    int walked = 0;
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
            // Shown from another tab, so the tab reads as a user's return
            // reads it; what it reads is where the other desk writes.
            QSet<QString> reads;
            walkShowTab(tabs, other, shown);
            {
                const TableActivity::Capture capture(TableActivity::instance(), &reads);
                walkShowTab(tabs, tab, shown);
            }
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
            for (const Chosen &list : std::as_const(lists))
                before << walkChosenKeys(list.view);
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
                if (after != before.at(at))
                    faults << QStringLiteral("%1: chose [%2], after the reload on another tab [%3]")
                                  .arg(where, walkDescribe(before.at(at)), walkDescribe(after));
            }
        }
    }
    if (walked == 0)
        QSKIP("no tab of the page holds a list of two rows");
    qInfo("page %d: %d tab(s) walked", page, walked);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestReloadWalk::boxesThatFollowAChoiceNameTheirRecord_data()
{
    aTabShownAgainAfterAReloadKeepsItsChosenRows_data();
}

// A check, spin or date box that shows the chosen record's value (the page
// sets it again when the user chooses another record in a picker or list of
// its tab, over a value the user gave it) must
// be told which record it shows (KeptChoice::setShownRecord): a value the user
// gave it is that record's, and a reload that shows another record shows that
// one's. The boxes are found by what they do, each picker and list of each
// tab chosen in as a user chooses.
void TestReloadWalk::boxesThatFollowAChoiceNameTheirRecord()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::cancelled(); });
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);

    QList<QPair<QTabWidget *, int>> places{{nullptr, -1}};
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (tabs->isTabVisible(tab) && tabs->isTabEnabled(tab))
                places.append({tabs, tab});
        }
    }
    QStringList faults;
    QStringList found;
    for (const auto &[tabs, tab] : std::as_const(places)) {
        if (tabs)
            walkShowTab(tabs, tab, shown);
        QWidget *within = tabs ? tabs->widget(tab) : shown;
        const QString where = tabs ? tabs->tabText(tab) : QStringLiteral("page");
        QList<QPointer<QWidget>> choosers;
        for (QWidget *widget : within->findChildren<QWidget *>()) {
            if (!KeptChoice::kept(widget) || !widget->isVisible() || !widget->isEnabled())
                continue;
            if (auto *box = qobject_cast<QComboBox *>(widget); box && box->count() >= 2)
                choosers << widget;
            else if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()
                     && view->selectionModel() && view->selectionMode() != QAbstractItemView::NoSelection
                     && view->model()->rowCount() >= 2)
                choosers << widget;
        }
        // Twice for each: a box the walk gave a value equal to what the
        // choice sets is told by the second round, which gives the other.
        for (int round = 0; round < 2 * choosers.size(); ++round) {
            const QPointer<QWidget> &chooser = choosers.at(round / 2);
            if (!chooser || !chooser->isVisible())
                continue;
            // Each box is given a value of the user's first: a box that
            // shows the chosen record's value is set again by the choice,
            // even where two records hold the same value.
            QHash<QWidget *, QString> before;
            const QList<QWidget *> boxes = walkRecordBoxes(within);
            for (QWidget *box : boxes) {
                if (!box->isEnabled())
                    continue;
                if (auto *check = qobject_cast<QCheckBox *>(box)) {
                    check->setChecked(!check->isChecked());
                } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(box)) {
                    const QString was = spin->text();
                    spin->stepBy(1);
                    if (spin->text() == was)
                        spin->stepBy(-1);
                }
                before.insert(box, walkBoxValue(box));
            }
            QCoreApplication::processEvents();
            if (auto *box = qobject_cast<QComboBox *>(chooser.data())) {
                const int other = box->currentIndex() == 0 ? 1 : 0;
                box->setCurrentIndex(other);
                emit box->activated(other);
            } else {
                auto *view = static_cast<QAbstractItemView *>(chooser.data());
                const int row = view->currentIndex().row() == 1 ? 0 : 1;
                const QModelIndex index = view->model()->index(row, 0);
                view->setCurrentIndex(index);
                view->selectionModel()->select(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            QCoreApplication::processEvents();
            for (QWidget *box : boxes) {
                if (!before.contains(box) || !box->isVisible() || walkBoxValue(box) == before.value(box))
                    continue;
                const QString named
                    = QStringLiteral("%1 \u203a %2 follows %3")
                          .arg(where, box->objectName(), chooser ? chooser->objectName() : QString());
                if (found.contains(named) || faults.contains(named + QStringLiteral(": no record named")))
                    continue;
                if (KeptChoice::shownRecord(box).isValid())
                    found << named;
                else
                    faults << named + QStringLiteral(": no record named");
            }
        }
    }
    if (!found.isEmpty())
        qInfo("page %d: %s", page, qPrintable(found.join(QStringLiteral("; "))));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestReloadWalk)
#include "tst_reloadwalk.moc"
