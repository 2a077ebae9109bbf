// Every action a page offers is pressed, with a middle row chosen in every
// list, on every tab, and in every dialog the page opens: a press answered
// "no" writes nothing, and a press keeps the user's choice. The actions are
// found from the window (every enabled push button, tool button and menu
// entry), never listed. Every box a press opens is answered as a user who
// declines answers it (Cancel, No, Escape; a file picker cancelled, a form
// rejected), and the rows SQLite writes meanwhile are recorded by its hook:
// a delete the user said no to ran all the same, and a list refilled by row
// number had the next press act on a record nobody chose (the CBC projects'
// Delete Selected, Exam Studio's question Remove). A question asked while a
// record is chosen names it. A press that changes a stored row asking nothing
// is a fault unless what it does again shows it plainly writes on its own: a
// toggle undoes itself, an edit by a picker's entry is undone by the entry
// the record had, a save writes nothing new and leaves the chosen records
// reading as they did.
#include "app/MainWindow.h"
#include "app/pages/common/GuardianMessages.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/ShellFixture.h"
#include "support/TabWalk.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHash>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// How the walk answers a question: as a user who declines everything, or one
// who says yes to every question (a file picker, a text asked for and a form
// are still declined: the walk types nothing).
enum class PressAnswer { No, Yes };

// The button of a box a user who declines presses: what Escape gives.
QMessageBox::StandardButton pressDeclining(QMessageBox::StandardButtons buttons)
{
    for (QMessageBox::StandardButton which : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort,
             QMessageBox::Close, QMessageBox::NoToAll}) {
        if (buttons.testFlag(which))
            return which;
    }
    if (buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    return QMessageBox::Cancel;
}

// The widget's own place: no part of a list (its cells' buttons and
// editors), a tab bar or a dialog inside `root`.
bool pressOwnedBy(const QWidget *widget, const QWidget *root)
{
    for (const QWidget *up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(up) || qobject_cast<const QDialog *>(up)
            || qobject_cast<const QTabBar *>(up) || qobject_cast<const QComboBox *>(up))
            return false;
        if (up->isWindow())
            return false;
    }
    return true;
}

// A button of a dialog's button box that answers the dialog (its save, its
// close): the walk closes the dialog as a user who declines, once, at the end.
bool pressAnswersTheDialog(const QAbstractButton *button)
{
    const auto *box = qobject_cast<const QDialogButtonBox *>(button->parentWidget());
    return box && box->buttonRole(const_cast<QAbstractButton *>(button)) != QDialogButtonBox::ActionRole
        && box->buttonRole(const_cast<QAbstractButton *>(button)) != QDialogButtonBox::ResetRole
        && box->buttonRole(const_cast<QAbstractButton *>(button)) != QDialogButtonBox::HelpRole;
}

QString pressDescribe(const QVariantList &keys)
{
    QStringList texts;
    for (const QVariant &key : keys)
        texts << key.toString().replace(QChar(0x1f), QLatin1Char('|')).left(60);
    return texts.isEmpty() ? QStringLiteral("(nothing)") : texts.join(QStringLiteral(", "));
}

QString pressWidgetName(const QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The keys a list shows chosen, in row order.
QVariantList pressChosenRows(const QAbstractItemView *view)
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

// What a list shows of its chosen rows, every column.
QStringList pressChosenShown(const QAbstractItemView *view)
{
    QStringList shown;
    const QAbstractItemModel *model = view->model();
    for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(index.row(), column).data().toString();
        shown << cells.join(QChar(0x1f));
    }
    shown.sort();
    return shown;
}

bool pressListHolds(const QAbstractItemView *view, const QVariant &key)
{
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        if (KeptChoice::rowKey(view->model(), row) == key)
            return true;
    }
    return false;
}

// A picker's entry that stands for no record: none shown, or an entry whose
// data names none.
bool pressPickerChoosesNothing(const QComboBox *box)
{
    if (box->currentIndex() < 0)
        return true;
    const QVariant data = box->currentData();
    return data.isValid() && (data.toString().isEmpty() || data.toString() == QLatin1String("0"));
}

// The rows of every table of the school's file, each by its rowid: what
// stood before a press, to tell a row it added (and went on to change)
// from a stored row it changed or removed.
using PressFile = QHash<QString, QHash<qint64, QString>>;

// Whether `column` stamps a write rather than holds what was written: when,
// a salted hash of the same secret, a count of writes. Two saves of the same
// values read alike without them.
bool pressStampColumn(const QString &column)
{
    return column.endsWith(QLatin1String("_at")) || column.contains(QLatin1String("updated"))
        || column.contains(QLatin1String("modified")) || column.contains(QLatin1String("salt"))
        || column.contains(QLatin1String("hash")) || column.contains(QLatin1String("version"));
}

// The rows of `only` (every table when empty), stamps left out.
PressFile pressFileRows(const QSet<QString> &only = {})
{
    QSqlDatabase db = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    QSqlQuery tables(db);
    QStringList names;
    if (tables.exec(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        while (tables.next()) {
            if (only.isEmpty() || only.contains(tables.value(0).toString()))
                names << tables.value(0).toString();
        }
    }
    PressFile file;
    for (const QString &table : std::as_const(names)) {
        QSqlQuery rows(db);
        if (!rows.exec(QStringLiteral("SELECT rowid, * FROM \"%1\"").arg(table)))
            continue;
        QHash<qint64, QString> &kept = file[table];
        QList<int> columns;
        for (int column = 1; column < rows.record().count(); ++column) {
            if (!pressStampColumn(rows.record().fieldName(column)))
                columns << column;
        }
        while (rows.next()) {
            QString text;
            for (int column : std::as_const(columns))
                text += rows.value(column).toString() + QChar(0x1f);
            kept.insert(rows.value(0).toLongLong(), text);
        }
    }
    return file;
}

// `file` less every table but `tables`.
PressFile pressOnly(const PressFile &file, const QSet<QString> &tables)
{
    PressFile only;
    for (const QString &table : tables)
        only.insert(table, file.value(table));
    return only;
}

// Presses every action of a page, tab by tab, and of every dialog the page
// opens (one level: a dialog a dialog opens is declined at once), holding
// each press to the two rules.
class PressWalker
{
public:
    PressWalker(PressAnswer answer, std::function<void()> restorePage)
        : m_answer(answer)
        , m_restorePage(std::move(restorePage))
    {
        Prompt::setResponder([this](const PromptRequest &request) { return respond(request); });
        // A modal dialog run outside the seam would wait for a user who
        // never comes: it is named and closed.
        QObject::connect(&m_outside, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && !m_walking.contains(dialog)) {
                faults << QStringLiteral("%1: \u201c%2\u201d ran as a modal loop outside the prompt seam")
                              .arg(m_pressing, dialog->windowTitle());
                dialog->reject();
            }
            if (m_clock.isValid() && m_clock.elapsed() > 10000 && !m_slowTold) {
                m_slowTold = true;
                qWarning("still pressing %s after %lld ms", qPrintable(m_pressing), m_clock.elapsed());
            }
        });
        m_outside.start(100);
    }
    ~PressWalker()
    {
        m_outside.stop();
        Prompt::clearResponder();
    }
    PressWalker(const PressWalker &) = delete;
    PressWalker &operator=(const PressWalker &) = delete;

    QStringList faults;
    // Presses that changed a stored row asking nothing, judged as plainly
    // writing on their own: pressed again they undo what they did (a mark or
    // toggle of the chosen row).
    QStringList toggles;
    // Presses that wrote asking nothing and changed no stored row (rows
    // added, or rows written again as they stood).
    QStringList adds;
    // Presses that changed the chosen record asking nothing, judged as an
    // edit by the entry of a picker beside them: the same press with the
    // entry the record had puts it back.
    QStringList pickedEdits;
    // Presses that changed stored rows asking nothing, judged as a form's
    // save: pressed again they write nothing new, and the records chosen in
    // the lists read as before (what was shown is what was stored).
    QStringList saves;
    int presses = 0;
    int dialogs = 0;

    void walkPage(QWidget *page, const QString &name)
    {
        m_page = page;
        walkPlace(page, name);
    }

private:
    struct Chosen
    {
        QPointer<QWidget> widget;
        QString name;
        QVariantList keys;
        // What the list shows of each chosen row, every column.
        QStringList shown;
    };

    PromptAnswer respond(const PromptRequest &request)
    {
        if (request.kind == PromptKind::Dialog && request.dialog) {
            ++m_asked;
            const bool walk = m_depth == 0;
            return PromptAnswer::acting([this, walk](const PromptRequest &r) {
                QPointer<QDialog> dialog = r.dialog;
                if (walk && dialog) {
                    ++dialogs;
                    ++m_depth;
                    m_walking << dialog;
                    dialog->show();
                    QCoreApplication::processEvents();
                    walkPlace(
                        dialog, QStringLiteral("%1 \u201c%2\u201d").arg(m_pressing, dialog->windowTitle()));
                    m_walking.removeAll(dialog);
                    --m_depth;
                }
                if (dialog) {
                    m_rejecting = true;
                    dialog->reject();
                    m_rejecting = false;
                }
            });
        }
        const bool information
            = (request.kind == PromptKind::Information || request.kind == PromptKind::Warning
                  || request.kind == PromptKind::Critical)
            && !(request.buttons & (QMessageBox::No | QMessageBox::Cancel));
        if (!information && request.kind != PromptKind::OpenUrl)
            ++m_asked;
        if (request.kind == PromptKind::Question && !m_rejecting)
            m_questions << request.title + QLatin1Char('\n') + request.text;
        if (m_rejecting && request.buttons.testFlag(QMessageBox::Discard))
            return PromptAnswer::pressed(QMessageBox::Discard);
        if (request.kind == PromptKind::Question && m_answer == PressAnswer::Yes && !m_rejecting) {
            if (request.destructiveButton != QMessageBox::NoButton)
                return PromptAnswer::pressed(request.destructiveButton);
            for (QMessageBox::StandardButton which :
                {QMessageBox::Yes, QMessageBox::YesToAll, QMessageBox::Ok}) {
                if (request.buttons.testFlag(which))
                    return PromptAnswer::pressed(which);
            }
        }
        if (request.kind == PromptKind::Information || request.kind == PromptKind::Warning
            || request.kind == PromptKind::Critical || request.kind == PromptKind::Question)
            return PromptAnswer::pressed(pressDeclining(request.buttons));
        return PromptAnswer::cancelled();
    }

    // The lists and pickers of `root` a user chooses in: shown, kept by the
    // reload seam, and `root`'s own.
    QList<QWidget *> choosers(QWidget *root) const
    {
        QList<QWidget *> found;
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !KeptChoice::kept(widget)
                || !pressOwnedBy(widget, root))
                continue;
            if (auto *box = qobject_cast<QComboBox *>(widget); box && box->count() >= 2 && !box->isEditable())
                found << widget;
            else if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()
                     && view->selectionModel() && view->selectionMode() != QAbstractItemView::NoSelection
                     && view->model()->rowCount() >= 2)
                found << widget;
        }
        return found;
    }

    // How many lists of `root` a user can choose in.
    int listsToChooseIn(QWidget *root) const
    {
        int lists = 0;
        for (QWidget *widget : choosers(root))
            lists += qobject_cast<QAbstractItemView *>(widget) ? 1 : 0;
        return lists;
    }

    // A middle entry of each picker (once, as a user chooses; kept back
    // where it would leave a list too short to choose in: the actions on a
    // chosen record are what the walk is for) and a middle row of each list
    // that has none chosen.
    void chooseMiddle(QWidget *root)
    {
        const QList<QWidget *> found = choosers(root);
        for (QWidget *widget : found) {
            QPointer<QComboBox> box = qobject_cast<QComboBox *>(widget);
            if (!box || m_picked.contains(box))
                continue;
            m_picked << box;
            const int was = box->currentIndex();
            const int middle = box->count() / 2;
            if (was == middle)
                continue;
            const int lists = listsToChooseIn(root);
            box->setCurrentIndex(middle);
            emit box->activated(middle);
            QCoreApplication::processEvents();
            if (box && listsToChooseIn(root) < lists) {
                box->setCurrentIndex(was);
                emit box->activated(was);
                QCoreApplication::processEvents();
            }
        }
        for (QWidget *widget : choosers(root)) {
            auto *view = qobject_cast<QAbstractItemView *>(widget);
            if (!view || view->selectionModel()->hasSelection())
                continue;
            const QModelIndex row = view->model()->index(view->model()->rowCount() / 2, 0);
            view->setCurrentIndex(row);
            view->selectionModel()->select(
                row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        QCoreApplication::processEvents();
    }

    QList<Chosen> chosen(QWidget *root) const
    {
        QList<Chosen> kept;
        for (QWidget *widget : choosers(root)) {
            if (auto *view = qobject_cast<QAbstractItemView *>(widget))
                kept.append({widget, pressWidgetName(widget), pressChosenRows(view), pressChosenShown(view)});
            else if (auto *box = qobject_cast<QComboBox *>(widget); box->currentIndex() >= 0)
                kept.append(
                    {widget, pressWidgetName(widget), {KeptChoice::entryKey(box, box->currentIndex())}, {}});
        }
        return kept;
    }

    // Each choice made before the press stands after it, or nothing is
    // chosen where the record is gone.
    void holdChoices(const QString &where, const QList<Chosen> &before)
    {
        for (const Chosen &was : before) {
            if (!was.widget || !was.widget->isVisible())
                continue;
            QVariantList now;
            bool nothing = false;
            bool gone = true;
            if (auto *view = qobject_cast<QAbstractItemView *>(was.widget.data())) {
                if (!view->model() || !view->selectionModel())
                    continue;
                now = pressChosenRows(view);
                nothing = now.isEmpty();
                for (const QVariant &key : was.keys)
                    gone = gone && !pressListHolds(view, key);
            } else if (auto *box = qobject_cast<QComboBox *>(was.widget.data())) {
                if (box->currentIndex() >= 0)
                    now << KeptChoice::entryKey(box, box->currentIndex());
                nothing = pressPickerChoosesNothing(box);
                for (int entry = 0; entry < box->count(); ++entry)
                    gone = gone && !was.keys.contains(KeptChoice::entryKey(box, entry));
            }
            if (now == was.keys || (nothing && gone))
                continue;
            faults << QStringLiteral("%1 \u203a %2: chose [%3], after the press [%4]%5")
                          .arg(where, was.name, pressDescribe(was.keys), pressDescribe(now),
                              gone ? QStringLiteral(" (the record chosen is gone)") : QString());
        }
    }

    // Shows `tabs` at `tab` within `root` (a page's enclosing tabs too).
    void showTab(QWidget *root, QTabWidget *tabs, int tab)
    {
        if (root == m_page)
            walkShowTab(tabs, tab, root);
        else
            tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }

    // Every tab of `root` in turn; on each, the actions shown there not yet
    // pressed.
    void walkPlace(QWidget *root, const QString &name)
    {
        QPointer<QWidget> alive = root;
        QSet<const QObject *> pressed;
        QSet<QWidget *> picked = std::exchange(m_picked, {});
        QList<QPair<QPointer<QTabWidget>, int>> places{{nullptr, -1}};
        for (QTabWidget *tabs : root->findChildren<QTabWidget *>()) {
            if (!pressOwnedBy(tabs, root))
                continue;
            for (int tab = 0; tab < tabs->count(); ++tab)
                places.append({tabs, tab});
        }
        for (const auto &[tabs, tab] : std::as_const(places)) {
            if (!alive || !alive->isVisible())
                break;
            QString where = name;
            if (tabs) {
                if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                    continue;
                showTab(root, tabs, tab);
                if (!tabs->isVisible())
                    continue;
                where += QStringLiteral(" \u203a ") + tabs->tabText(tab);
            }
            pressShown(root, where, pressed, tabs, tab);
        }
        m_picked = picked;
    }

    void pressShown(QWidget *root, const QString &where, QSet<const QObject *> &pressed,
        const QPointer<QTabWidget> &tabs, int tab)
    {
        QPointer<QWidget> alive = root;
        chooseMiddle(root);
        QList<QPointer<QObject>> actions;
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
            if (!qobject_cast<QPushButton *>(button) && !qobject_cast<QToolButton *>(button))
                continue;
            if (!button->isVisible() || !button->isEnabled() || !pressOwnedBy(button, root)
                || pressAnswersTheDialog(button))
                continue;
            QMenu *menu = nullptr;
            if (auto *tool = qobject_cast<QToolButton *>(button))
                menu = tool->menu();
            else if (auto *push = qobject_cast<QPushButton *>(button))
                menu = push->menu();
            if (!menu) {
                actions << button;
                continue;
            }
            for (QAction *action : menu->actions())
                actions << action;
        }
        // The entries of a list's own menu of actions.
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            if (widget->contextMenuPolicy() == Qt::ActionsContextMenu && widget->isVisible()
                && pressOwnedBy(widget, root)) {
                for (QAction *action : widget->actions())
                    actions << action;
            }
        }
        for (const QPointer<QObject> &action : std::as_const(actions)) {
            if (!alive)
                return;
            if (!alive->isVisible()) {
                // A press led to another page: the page is shown again, on the
                // tab being walked. A dialog that closed itself is done.
                if (root != m_page || !m_restorePage)
                    return;
                m_restorePage();
                if (tabs)
                    showTab(root, tabs, tab);
                if (!alive->isVisible())
                    return;
            }
            if (!action || pressed.contains(action.data()))
                continue;
            auto *button = qobject_cast<QAbstractButton *>(action.data());
            auto *entry = qobject_cast<QAction *>(action.data());
            if (button && (!button->isVisible() || !button->isEnabled()))
                continue;
            if (entry
                && (!entry->isEnabled() || !entry->isVisible() || entry->isSeparator() || entry->menu()
                    || entry->menuRole() == QAction::QuitRole))
                continue;
            pressed << action.data();
            const QString what = button ? button->text() : entry->text();
            press(root, where,
                what.isEmpty() ? pressWidgetName(button) : QString(what).remove(QLatin1Char('&')), action);
        }
    }

    void trigger(const QPointer<QObject> &action)
    {
        if (auto *button = qobject_cast<QAbstractButton *>(action.data()))
            button->click();
        else if (auto *entry = qobject_cast<QAction *>(action.data()))
            entry->trigger();
        QCoreApplication::processEvents();
        // What a batch the press began writes is the press's.
        QElapsedTimer waited;
        waited.start();
        while (!GuardianMessages::BatchesUnderWay::instance().isEmpty() && waited.elapsed() < 30000)
            QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    void press(QWidget *root, const QString &where, const QString &what, const QPointer<QObject> &action)
    {
        chooseMiddle(root);
        const QList<Chosen> before = chosen(root);
        const PressFile fileBefore = m_answer == PressAnswer::No ? pressFileRows() : PressFile();
        const QString pressing = std::exchange(m_pressing, QStringLiteral("%1 \u203a %2").arg(where, what));
        const int askedBefore = std::exchange(m_asked, 0);
        const QStringList questionsBefore = std::exchange(m_questions, {});
        const QSet<QString> innerBefore = std::exchange(m_inner, {});
        QSet<QString> written;
        QSet<QString> changed;
        m_clock.start();
        m_slowTold = false;
        ++presses;
        {
            const TableActivity::WriteCapture capture(TableActivity::instance(), &written, &changed);
            trigger(action);
        }
        const QSet<QString> inner = m_inner;
        m_inner = innerBefore + written;
        const int asked = m_asked;
        m_asked = askedBefore;
        const QStringList questions = std::exchange(m_questions, questionsBefore);
        if (m_answer == PressAnswer::No)
            holdQuestionsToTheChoice(questions, before);
        const QSet<QString> own = written - inner;
        const QSet<QString> ownChanged = changed - inner;
        auto named = [](const QSet<QString> &tables) {
            QStringList names(tables.cbegin(), tables.cend());
            names.sort();
            return names.join(QStringLiteral(", "));
        };
        const bool chosenAsShown = chosenReadAlike(before);
        if (root && root->isVisible())
            holdChoices(m_pressing, before);
        if (m_answer == PressAnswer::No && !own.isEmpty()) {
            if (asked > 0) {
                faults << QStringLiteral("%1: answered no, and wrote %2").arg(m_pressing, named(own));
            } else {
                // The stored rows the press changed and removed; a row it
                // added and then changed is an add.
                QSet<QString> changedStored;
                QSet<QString> removed;
                const PressFile fileAfter = pressFileRows();
                for (const QString &table : ownChanged) {
                    const QHash<qint64, QString> &was = fileBefore.value(table);
                    const QHash<qint64, QString> now = fileAfter.value(table);
                    for (auto row = was.cbegin(); row != was.cend(); ++row) {
                        if (!now.contains(row.key()))
                            removed << table;
                        else if (now.value(row.key()) != row.value())
                            changedStored << table;
                    }
                }
                if (changedStored.isEmpty() && removed.isEmpty()) {
                    adds << QStringLiteral("%1 (%2)").arg(m_pressing, named(own));
                } else {
                    // Judged by what the press does, once more pressed: a
                    // toggle undoes itself; a press that writes what it is
                    // for writes nothing new pressed again, removes nothing,
                    // and leaves the chosen records reading as they did.
                    const QSet<QString> touched = changedStored + removed;
                    const Repeat repeat = root && root->isVisible()
                        ? pressAgain(root, before, action, touched, fileBefore)
                        : Repeat::Other;
                    if (repeat == Repeat::UndoesItself)
                        toggles << QStringLiteral("%1 (%2)").arg(m_pressing, named(touched));
                    else if (repeat == Repeat::UndoneByPicker)
                        pickedEdits << QStringLiteral("%1 (%2)").arg(m_pressing, named(touched));
                    else if (repeat == Repeat::Same && removed.isEmpty() && chosenAsShown)
                        saves << QStringLiteral("%1 (%2)").arg(m_pressing, named(touched));
                    else
                        faults << QStringLiteral("%1: %2 asking nothing")
                                      .arg(m_pressing,
                                          removed.isEmpty()
                                              ? QStringLiteral("changed stored rows of ")
                                                  + named(changedStored)
                                              : QStringLiteral("removed stored rows of ") + named(removed));
                }
            }
        }
        m_clock.invalidate();
        m_pressing = pressing;
    }

    // A question a press asks while a record is chosen names it: a cell of a
    // chosen row of the place stands in its words (a long text by its
    // beginning).
    void holdQuestionsToTheChoice(const QStringList &questions, const QList<Chosen> &before)
    {
        QStringList cells;
        for (const Chosen &was : before) {
            for (const QString &row : was.shown) {
                for (const QString &cell : row.split(QChar(0x1f))) {
                    if (cell.trimmed().size() >= 3)
                        cells << cell.trimmed().left(40);
                }
            }
        }
        if (cells.isEmpty())
            return;
        for (const QString &question : questions) {
            bool names = false;
            for (const QString &cell : std::as_const(cells))
                names = names || question.contains(cell);
            if (!names)
                faults << QStringLiteral("%1: asked \u201c%2\u201d naming none of the records chosen")
                              .arg(m_pressing, question.section(QLatin1Char('\n'), 0, 0));
        }
    }

    // Whether the chosen records of the lists read as they did: a press
    // that changed what the user chose shows it changed.
    bool chosenReadAlike(const QList<Chosen> &before) const
    {
        for (const Chosen &was : before) {
            auto *view = qobject_cast<QAbstractItemView *>(was.widget.data());
            if (!view || !view->isVisible() || !view->selectionModel())
                continue;
            if (pressChosenRows(view) == was.keys && pressChosenShown(view) != was.shown)
                return false;
        }
        return true;
    }

    enum class Repeat { Same, UndoesItself, UndoneByPicker, Other };

    static bool pressable(const QPointer<QObject> &action)
    {
        if (auto *button = qobject_cast<QAbstractButton *>(action.data()))
            return button->isVisible() && button->isEnabled();
        auto *entry = qobject_cast<QAction *>(action.data());
        return entry && entry->isEnabled();
    }

    // Every picker of `root` on its first entry (a filter showing all), and
    // each list choosing again the records it chose.
    void showAgain(QWidget *root, const QList<Chosen> &before)
    {
        for (QWidget *widget : choosers(root)) {
            if (auto *box = qobject_cast<QComboBox *>(widget); box && box->currentIndex() != 0) {
                box->setCurrentIndex(0);
                emit box->activated(0);
                QCoreApplication::processEvents();
            }
        }
        for (const Chosen &was : before) {
            auto *view = qobject_cast<QAbstractItemView *>(was.widget.data());
            if (!view || !view->model() || !view->selectionModel())
                continue;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                if (was.keys.contains(KeptChoice::rowKey(view->model(), row))) {
                    const QModelIndex index = view->model()->index(row, 0);
                    view->setCurrentIndex(index);
                    view->selectionModel()->select(
                        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                }
            }
        }
        QCoreApplication::processEvents();
    }

    // The press made again on what it left: `UndoesItself` when the rows
    // are then as before the first press (a toggle), `Same` when it writes
    // nothing new; then `UndoneByPicker` when, a picker beside it set to
    // another entry, the press puts the rows back (an edit of the chosen
    // record by the entry picked, undone by the entry it had).
    Repeat pressAgain(QWidget *root, const QList<Chosen> &before, const QPointer<QObject> &action,
        const QSet<QString> &tables, const PressFile &was)
    {
        const int asked = m_asked;
        const PressFile stood = pressOnly(was, tables);
        const PressFile first = pressFileRows(tables);
        Repeat repeat = Repeat::Other;
        // The record the press acted on left the list (a filter no longer
        // matches it): shown again and chosen, as a user would.
        if (!pressable(action))
            showAgain(root, before);
        if (pressable(action)) {
            trigger(action);
            const PressFile again = pressFileRows(tables);
            if (again == stood)
                repeat = Repeat::UndoesItself;
            else if (again == first)
                repeat = Repeat::Same;
        }
        for (QWidget *widget : choosers(root)) {
            auto *box = qobject_cast<QComboBox *>(widget);
            if (repeat != Repeat::Same || !box)
                continue;
            const int picked = box->currentIndex();
            for (int entry = 0; entry < box->count() && repeat == Repeat::Same; ++entry) {
                if (entry == picked || !box)
                    continue;
                box->setCurrentIndex(entry);
                emit box->activated(entry);
                QCoreApplication::processEvents();
                if (!pressable(action))
                    continue;
                trigger(action);
                if (pressFileRows(tables) == stood)
                    repeat = Repeat::UndoneByPicker;
            }
        }
        m_asked = asked;
        return repeat;
    }

    PressAnswer m_answer;
    std::function<void()> m_restorePage;
    QTimer m_outside;
    QElapsedTimer m_clock;
    bool m_slowTold = false;
    QPointer<QWidget> m_page;
    QList<QPointer<QDialog>> m_walking;
    QSet<QWidget *> m_picked;
    QSet<QString> m_inner;
    QString m_pressing;
    int m_asked = 0;
    QStringList m_questions;
    int m_depth = 0;
    bool m_rejecting = false;
};

// A small page of the test's own whose one action does what a fault of the
// walk's kind does, to show the walk names it (and passes what is sound).
enum class PressFixtureAct {
    AsksNamingNothing,
    DeletesAnsweredNo,
    DeletesAskingNothing,
    MarksAskingNothing,
    Toggles,
    RefillsByRowNumber,
    RefillsThroughTheSeam,
    RunsAModalLoopOutsideTheSeam,
};

class PressFixture : public QWidget
{
public:
    explicit PressFixture(PressFixtureAct act)
    {
        auto *layout = new QVBoxLayout(this);
        m_table = new QTableWidget(0, 2, this);
        m_table->setObjectName(QStringLiteral("fixtureTable"));
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(m_table);
        auto *button = new QPushButton(QStringLiteral("Act"), this);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, [this, act] { this->act(act); });
        fill(true);
    }

private:
    static QSqlDatabase school()
    {
        return QSqlDatabase::database(DatabaseManager::instance().connectionName());
    }
    void exec(const QString &sql, int id)
    {
        QSqlQuery query(school());
        query.prepare(sql);
        query.addBindValue(id);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    void fill(bool throughTheSeam)
    {
        std::optional<KeptChoice> kept;
        if (throughTheSeam)
            kept.emplace(m_table);
        const int row = m_table->currentRow();
        QSqlQuery rows(school());
        QVERIFY(rows.exec(QStringLiteral("SELECT id, name, flag FROM press_fixture ORDER BY id")));
        m_table->setRowCount(0);
        while (rows.next()) {
            const int at = m_table->rowCount();
            m_table->insertRow(at);
            auto *name = new QTableWidgetItem(rows.value(1).toString());
            name->setData(KeptChoice::KeyRole, rows.value(0));
            m_table->setItem(at, 0, name);
            m_table->setItem(at, 1, new QTableWidgetItem(rows.value(2).toString()));
        }
        if (!throughTheSeam && row >= 0)
            m_table->selectRow(std::min(row, m_table->rowCount() - 1));
    }
    void act(PressFixtureAct act)
    {
        const int row = m_table->currentRow();
        const int id = row >= 0 ? m_table->item(row, 0)->data(KeptChoice::KeyRole).toInt() : 0;
        if (id <= 0)
            return;
        const QString name = m_table->item(row, 0)->text();
        switch (act) {
        case PressFixtureAct::AsksNamingNothing:
            Prompt::question(this, QStringLiteral("Delete"), QStringLiteral("Delete the row?"));
            return;
        case PressFixtureAct::DeletesAnsweredNo:
            Prompt::question(this, QStringLiteral("Delete"), QStringLiteral("Delete %1?").arg(name));
            exec(QStringLiteral("DELETE FROM press_fixture WHERE id = ?"), id);
            break;
        case PressFixtureAct::DeletesAskingNothing:
            exec(QStringLiteral("DELETE FROM press_fixture WHERE id = ?"), id);
            break;
        case PressFixtureAct::MarksAskingNothing:
            exec(QStringLiteral("UPDATE press_fixture SET flag = 1 WHERE id = ?"), id);
            break;
        case PressFixtureAct::Toggles:
            exec(QStringLiteral("UPDATE press_fixture SET flag = 1 - flag WHERE id = ?"), id);
            break;
        case PressFixtureAct::RefillsByRowNumber:
        case PressFixtureAct::RefillsThroughTheSeam:
            if (Prompt::question(this, QStringLiteral("Delete"), QStringLiteral("Delete %1?").arg(name))
                != QMessageBox::Yes)
                return;
            exec(QStringLiteral("DELETE FROM press_fixture WHERE id = ?"), id);
            fill(act == PressFixtureAct::RefillsThroughTheSeam);
            return;
        case PressFixtureAct::RunsAModalLoopOutsideTheSeam: {
            QDialog dialog(this);
            dialog.setWindowTitle(QStringLiteral("Unseamed"));
            dialog.exec();
            return;
        }
        }
        fill(true);
    }

    QTableWidget *m_table = nullptr;
};

} // namespace

class TestPressWalk : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup()
    {
        Prompt::clearResponder();
        finishShellTest();
    }

    void eachPressKeepsTheFileAndTheChoice_data();
    void eachPressKeepsTheFileAndTheChoice();
    void theWalkNamesAPressThatBreaksARule_data();
    void theWalkNamesAPressThatBreaksARule();
};

void TestPressWalk::eachPressKeepsTheFileAndTheChoice_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("answer");
    // The head role and a narrower one (a Teacher) on every page each
    // opens, answering no and answering yes.
    for (const QString &role : {QStringLiteral("Principal"), QStringLiteral("Teacher")}) {
        for (int page = 0; page < RoleAccess::pageCount; ++page) {
            if (!RoleAccess::canAccessPage(page, role))
                continue;
            QTest::newRow(qPrintable(QStringLiteral("%1, page %2, no").arg(role).arg(page)))
                << role << page << int(PressAnswer::No);
            QTest::newRow(qPrintable(QStringLiteral("%1, page %2, yes").arg(role).arg(page)))
                << role << page << int(PressAnswer::Yes);
        }
    }
}

// Every enabled push button, tool button and menu entry of every tab of the
// page, and of every dialog it opens, is pressed with a middle row chosen in
// every list and a middle entry in every picker. Answered no, a press
// writes no row of the school's file, each question it asks names a record
// chosen, and one that asks nothing changes no stored row unless it plainly
// writes on its own (a toggle, an edit by a picker, a save). Answered either
// way, each list and picker still chooses the record it chose, by its key,
// or nothing when that record is gone.
void TestPressWalk::eachPressKeepsTheFileAndTheChoice()
{
    QFETCH(QString, role);
    QFETCH(int, page);
    QFETCH(int, answer);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.82")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(role);
    if (!w.canAccessPage(page, role))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);
    QElapsedTimer clock;
    clock.start();
    QStringList faults;
    {
        PressWalker walker(PressAnswer(answer), [&w, page] { w.switchToPage(page); });
        walker.walkPage(shown, QStringLiteral("page %1").arg(page));
        QTRY_VERIFY_WITH_TIMEOUT(GuardianMessages::BatchesUnderWay::instance().isEmpty(), 60000);
        faults = walker.faults;
        qInfo("%d press(es), %d dialog(s) walked, %lld ms", walker.presses, walker.dialogs, clock.elapsed());
        for (const QString &toggle : std::as_const(walker.toggles))
            qInfo("toggle, undoes itself: %s", qPrintable(toggle));
        for (const QString &edit : std::as_const(walker.pickedEdits))
            qInfo("an edit by the entry picked, undone by the entry it had: %s", qPrintable(edit));
        for (const QString &save : std::as_const(walker.saves))
            qInfo("saves what the page shows: %s", qPrintable(save));
        for (const QString &add : std::as_const(walker.adds))
            qInfo("wrote asking nothing, no stored row changed: %s", qPrintable(add));
    }
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestPressWalk::theWalkNamesAPressThatBreaksARule_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("named");
    QTest::newRow("a question naming nothing")
        << int(PressFixtureAct::AsksNamingNothing) << int(PressAnswer::No)
        << QStringLiteral("Act: asked \u201cDelete\u201d naming none of the records chosen");
    QTest::newRow("a delete answered no") << int(PressFixtureAct::DeletesAnsweredNo) << int(PressAnswer::No)
                                          << QStringLiteral("Act: answered no, and wrote press_fixture");
    QTest::newRow("a delete asking nothing")
        << int(PressFixtureAct::DeletesAskingNothing) << int(PressAnswer::No)
        << QStringLiteral("Act: removed stored rows of press_fixture asking nothing");
    QTest::newRow("a mark asking nothing, with no undo")
        << int(PressFixtureAct::MarksAskingNothing) << int(PressAnswer::No)
        << QStringLiteral("Act: changed stored rows of press_fixture asking nothing");
    QTest::newRow("a toggle that undoes itself")
        << int(PressFixtureAct::Toggles) << int(PressAnswer::No) << QString();
    QTest::newRow("a refill by row number after a delete")
        << int(PressFixtureAct::RefillsByRowNumber) << int(PressAnswer::Yes)
        << QStringLiteral(
               "Act \u203a fixtureTable: chose [3], after the press [4] (the record chosen is gone)");
    QTest::newRow("a refill through the seam after a delete")
        << int(PressFixtureAct::RefillsThroughTheSeam) << int(PressAnswer::Yes) << QString();
    QTest::newRow("a modal loop outside the prompt seam")
        << int(PressFixtureAct::RunsAModalLoopOutsideTheSeam) << int(PressAnswer::No)
        << QStringLiteral("Act: \u201cUnseamed\u201d ran as a modal loop outside the prompt seam");
}

// The walk's own faults: each row's page has one action that breaks a rule
// (or keeps it), five records listed and the middle one chosen by the walk.
void TestPressWalk::theWalkNamesAPressThatBreaksARule()
{
    QFETCH(int, act);
    QFETCH(int, answer);
    QFETCH(QString, named);
    QSqlQuery make(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(make.exec(QStringLiteral(
        "CREATE TABLE press_fixture (id INTEGER PRIMARY KEY, name TEXT NOT NULL, flag INTEGER NOT NULL)")));
    for (const char *name : {"Amani", "Baraka", "Chebet", "Daudi", "Eunice"})
        QVERIFY(make.exec(QStringLiteral("INSERT INTO press_fixture (name, flag) VALUES ('%1', 0)")
                              .arg(QLatin1String(name))));
    PressFixture page{PressFixtureAct(act)};
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QStringList faults;
    {
        PressWalker walker(PressAnswer(answer), nullptr);
        walker.walkPage(&page, QString());
        faults = walker.faults;
    }
    for (QString &fault : faults)
        fault.remove(QRegularExpression(QStringLiteral("^ \u203a ")));
    QCOMPARE(faults, named.isEmpty() ? QStringList() : QStringList{named});
}

QTEST_MAIN(TestPressWalk)
#include "tst_presswalk.moc"
