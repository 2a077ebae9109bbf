// What a user chose on any page of the window — a list's row and where the
// list was scrolled, a picker's entry, the text typed into a field — stands
// after the window reloads the page as it does after a phone's posting. The
// lists, pickers and fields are found on the page, tab by tab, not listed.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/ui/Prompt.h"

#include "support/ShellFixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

// A widget a user works in on the page: shown, and not the part of another
// (a picker's or a spin box's own field, a list's header, editor or cell).
bool keptUsersOwn(const QWidget *widget)
{
    if (!widget->isVisible() || !widget->isEnabled() || qobject_cast<const QHeaderView *>(widget))
        return false;
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox *>(up) || qobject_cast<const QAbstractSpinBox *>(up)
            || qobject_cast<const QAbstractItemView *>(up))
            return false;
    }
    return true;
}

bool keptTypedInto(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return false;
}

QString keptRowText(const QAbstractItemModel *model, int row)
{
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells.join(QStringLiteral(" | "));
}

QString keptNameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// What the user sees chosen on the page: each list's chosen rows and scroll,
// each picker's entry, each typed text.
QStringList keptChoicesOf(QWidget *page)
{
    QStringList choices;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!keptUsersOwn(widget))
            continue;
        if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            if (!view->model() || !view->selectionModel() || view->model()->rowCount() < 2)
                continue;
            QStringList rows;
            const QModelIndexList chosen = view->selectionModel()->selectedRows();
            for (const QModelIndex &index : chosen)
                rows << keptRowText(view->model(), index.row());
            rows.sort();
            choices << QStringLiteral("list %1: [%2] scrolled %3")
                           .arg(keptNameOf(view), rows.join(QStringLiteral("; ")))
                           .arg(view->verticalScrollBar()->value());
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            choices << QStringLiteral("picker %1: %2").arg(keptNameOf(box), box->currentText());
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && keptTypedInto(edit)) {
            choices << QStringLiteral("field %1: %2").arg(keptNameOf(edit), edit->text());
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget); plain && keptTypedInto(plain)) {
            choices << QStringLiteral("text %1: %2").arg(keptNameOf(plain), plain->toPlainText());
        } else if (auto *rich = qobject_cast<QTextEdit *>(widget); rich && keptTypedInto(rich)) {
            choices << QStringLiteral("text %1: %2").arg(keptNameOf(rich), rich->toPlainText());
        }
    }
    return choices;
}

// Chooses the last entry of every picker and the last row of every list of
// two or more rows, scrolled to it, as a user looking down a list would.
int keptChooseLast(QWidget *page)
{
    int chosen = 0;
    const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
    for (QComboBox *box : boxes) {
        if (keptUsersOwn(box) && box->count() > 1 && box->currentIndex() != box->count() - 1) {
            box->setCurrentIndex(box->count() - 1);
            emit box->activated(box->currentIndex());
            ++chosen;
        }
    }
    QCoreApplication::processEvents();
    const QList<QAbstractItemView *> views = page->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views) {
        if (!keptUsersOwn(view) || !view->model() || !view->selectionModel() || view->model()->rowCount() < 2
            || view->selectionMode() == QAbstractItemView::NoSelection)
            continue;
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        view->setCurrentIndex(last);
        view->selectionModel()->select(
            last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(last);
        ++chosen;
    }
    return chosen;
}

// Types into every field the user may type into.
int keptTypeIntoFields(QWidget *page)
{
    int typed = 0;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!keptUsersOwn(widget) || !keptTypedInto(widget))
            continue;
        QTest::keyClicks(widget, QStringLiteral("7 Kept"));
        ++typed;
    }
    return typed;
}

// What the page shows in its pickers and in the fields the user may type
// into.
QStringList keptShownValuesOf(QWidget *page)
{
    QStringList shown;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!keptUsersOwn(widget))
            continue;
        if (auto *box = qobject_cast<QComboBox *>(widget))
            shown << QStringLiteral("picker %1: %2").arg(keptNameOf(box), box->currentText());
        else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && keptTypedInto(edit))
            shown << QStringLiteral("field %1: %2").arg(keptNameOf(edit), edit->text());
    }
    return shown;
}

// What the page itself does to a picker or a field when it shows a stored
// value: every picker set to its last entry, every field given a text, none
// of it by the user.
int keptSetAsThePageDoes(QWidget *page)
{
    int set = 0;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!keptUsersOwn(widget))
            continue;
        if (auto *box = qobject_cast<QComboBox *>(widget); box && box->count() > 1) {
            box->setCurrentIndex(box->count() - 1);
            ++set;
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && keptTypedInto(edit)) {
            edit->setText(QStringLiteral("Shown before 7"));
            ++set;
        }
    }
    QCoreApplication::processEvents();
    return set;
}

// The tab widgets of `scope` not inside another tab widget of it.
QList<QTabWidget *> keptOutermostTabs(QWidget *scope)
{
    QList<QTabWidget *> outermost;
    for (QTabWidget *tabs : scope->findChildren<QTabWidget *>()) {
        bool inner = false;
        for (QWidget *up = tabs->parentWidget(); up && up != scope; up = up->parentWidget()) {
            if (qobject_cast<QTabWidget *>(up)) {
                inner = true;
                break;
            }
        }
        if (!inner && keptUsersOwn(tabs))
            outermost << tabs;
    }
    return outermost;
}

// Runs `visit` with every tab of the page on screen in turn, the tabs
// within a tab too (the page itself when it has none). `path` names the
// tabs shown.
void keptEachTabWithin(QWidget *scope, const QString &path, const std::function<void(const QString &)> &visit)
{
    const QList<QTabWidget *> outermost = keptOutermostTabs(scope);
    if (outermost.isEmpty()) {
        visit(path);
        return;
    }
    for (QTabWidget *tabs : outermost) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                continue;
            tabs->setCurrentIndex(tab);
            QTest::qWait(50);
            keptEachTabWithin(tabs->widget(tab), path + QStringLiteral(" > ") + tabs->tabText(tab), visit);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

void keptEachTab(QWidget *page, const std::function<void(const QString &)> &visit)
{
    keptEachTabWithin(page, QString(), visit);
}

} // namespace

class TestChoicesKeptAcrossReloads : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choicesStandAfterAPhonesPosting_data();
    void choicesStandAfterAPhonesPosting();
    void whatThePageSetFollowsTheRefill_data();
    void whatThePageSetFollowsTheRefill();

private:
    // The window's reload of the page on screen, as after a phone's posting.
    void reloadAsAPostingDoes(MainWindow &w);
};

void TestChoicesKeptAcrossReloads::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestChoicesKeptAcrossReloads::init()
{
    startShellTest();
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(seeded);
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.82")});
    // Whatever a page asks while its pickers change is left as it is.
    Prompt::setResponder([](const PromptRequest &request) {
        if (request.buttons.testFlag(QMessageBox::Discard))
            return PromptAnswer::pressed(QMessageBox::Discard);
        return PromptAnswer::cancelled();
    });
}

void TestChoicesKeptAcrossReloads::cleanup()
{
    finishShellTest();
}

void TestChoicesKeptAcrossReloads::reloadAsAPostingDoes(MainWindow &w)
{
    auto *timer = w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
    QVERIFY(timer);
    // What a phone's posting writes reaches the file first: the window
    // reloads only a page whose tables were written, and a commit of
    // another connection counts as a write to every table.
    {
        const QString file
            = QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName();
        QSqlDatabase phone = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("postingPhone"));
        phone.setDatabaseName(file);
        QVERIFY(phone.open());
        QSqlQuery write(phone);
        QVERIFY(write.exec(QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES "
                                          "('posting_probe', '%1')")
                               .arg(QDateTime::currentMSecsSinceEpoch())));
        phone.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("postingPhone"));
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("A phone posted a register"));
    QVERIFY(timer->isActive());
    QTRY_VERIFY(!timer->isActive());
    // The searches the reload set off wait their 250 ms.
    QTest::qWait(400);
}

void TestChoicesKeptAcrossReloads::choicesStandAfterAPhonesPosting_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("typed");
    for (int page = 0; page < 17; ++page) {
        QTest::newRow(qPrintable(QStringLiteral("page %1, rows and pickers").arg(page))) << page << false;
        QTest::newRow(qPrintable(QStringLiteral("page %1, typed texts").arg(page))) << page << true;
    }
}

// "Auto-Assign Relief" handed over the first teacher's lessons, a check-in
// box read the first learner's code and the fee ledger chose the newest
// receipt: each after the window reloaded the page under the user's choice.
void TestChoicesKeptAcrossReloads::choicesStandAfterAPhonesPosting()
{
    QFETCH(int, page);
    QFETCH(bool, typed);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("the principal does not open this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);
    int members = 0;
    keptEachTab(shown, [&](const QString &tab) {
        members += typed ? keptTypeIntoFields(shown) : keptChooseLast(shown);
        QTest::qWait(400);
        const QStringList before = keptChoicesOf(shown);
        reloadAsAPostingDoes(w);
        const QStringList after = keptChoicesOf(shown);
        for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
            const QString was = before.value(i);
            const QString now = after.value(i);
            QVERIFY2(was == now,
                qPrintable(QStringLiteral("tab%1: %2\n   became %3").arg(tab, was, now)));
        }
    });
    if (members == 0)
        QSKIP("nothing on the page to choose or type into");
}

void TestChoicesKeptAcrossReloads::whatThePageSetFollowsTheRefill_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < 17; ++page)
        QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
}

// A picker or field the user left as the page set it shows after a reload
// what the page's refill alone shows there (a value another desk stored
// meanwhile), never what it showed before: a save would write that back.
void TestChoicesKeptAcrossReloads::whatThePageSetFollowsTheRefill()
{
    QFETCH(int, page);
    MainWindowPages *pages = nullptr;
    MainWindow::hooks().createPages = [&pages](QWidget *parent) {
        pages = createProgramPages(parent);
        return pages;
    };
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("the principal does not open this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QVERIFY(pages);
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);
    int members = 0;
    keptEachTab(shown, [&](const QString &tab) {
        // The page's refill alone, from what the page set.
        if (keptSetAsThePageDoes(shown) == 0)
            return;
        pages->refresh(page);
        QTest::qWait(400);
        const QStringList refilled = keptShownValuesOf(shown);
        // The window's reload, from the same.
        members += keptSetAsThePageDoes(shown);
        reloadAsAPostingDoes(w);
        const QStringList reloaded = keptShownValuesOf(shown);
        for (qsizetype i = 0; i < std::max(refilled.size(), reloaded.size()); ++i) {
            QVERIFY2(refilled.value(i) == reloaded.value(i),
                qPrintable(QStringLiteral("tab %1: the refill shows %2\n   the reload %3")
                               .arg(tab, refilled.value(i), reloaded.value(i))));
        }
    });
    if (members == 0)
        QSKIP("no picker or field on the page");
}

QTEST_MAIN(TestChoicesKeptAcrossReloads)
#include "tst_choiceskeptacrossreloads.moc"
