#include "core/ui/KeptChoice.h"

#include "core/database/DatabaseManager.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace orvanta {

namespace {

// The property a covered widget holds: the school and user its choices were
// made under.
const char keptChoiceLoadProperty[] = "orvantaKeptChoiceLoadedBy";

QString keptChoiceLoadNow()
{
    const DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    return QStringLiteral("%1|%2|%3").arg(db.openGeneration()).arg(user.username, user.role);
}

// What a picker holds of the user's own choice: whether the user chose its
// entry since the page last set it, and that entry's key (none: invalid).
const char keptChoiceUserChoseProperty[] = "orvantaKeptChoiceUserChose";
const char keptChoiceUserEntryProperty[] = "orvantaKeptChoiceUserEntry";
const char keptChoiceWatchedProperty[] = "orvantaKeptChoiceWatched";
// A list's first fill has been done (KeptChoice::firstFill).
// The record a form shows (KeptChoice::setShownRecord).
const char keptChoiceRecordProperty[] = "orvantaKeptChoiceRecord";
const char keptChoiceFilledProperty[] = "orvantaKeptChoiceFilled";

void keptChoiceMarkUsers(QComboBox *box, bool chose, const QVariant &key = QVariant())
{
    box->setProperty(keptChoiceUserChoseProperty, chose);
    box->setProperty(keptChoiceUserEntryProperty, chose ? key : QVariant());
}

// A picker's entry is the user's from the moment the user chooses it (by
// mouse, key or wheel: QComboBox::activated, after currentIndexChanged)
// until anything else sets the picker (currentIndexChanged alone). A page
// that sets it with its signals blocked changes its key, which no longer
// matches the one marked.
void keptChoiceWatch(QComboBox *box)
{
    if (box->property(keptChoiceWatchedProperty).toBool())
        return;
    box->setProperty(keptChoiceWatchedProperty, true);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { keptChoiceMarkUsers(box, false); });
    QObject::connect(box, &QComboBox::activated, box, [box](int index) {
        // A page that turned the choice down (set the picker back in its
        // own handler) leaves it the page's.
        if (box->currentIndex() == index)
            keptChoiceMarkUsers(box, true, KeptChoice::entryKey(box, index));
    });
}

// A check box's state is the user's from the moment the user clicks it
// (QAbstractButton::clicked, after toggled) until anything else sets it
// (toggled alone).
void keptChoiceWatch(QCheckBox *box)
{
    if (box->property(keptChoiceWatchedProperty).toBool())
        return;
    box->setProperty(keptChoiceWatchedProperty, true);
    QObject::connect(box, &QCheckBox::toggled, box, [box] {
        box->setProperty(keptChoiceUserChoseProperty, false);
        box->setProperty(keptChoiceUserEntryProperty, QVariant());
    });
    QObject::connect(box, &QCheckBox::clicked, box, [box](bool checked) {
        box->setProperty(keptChoiceUserChoseProperty, true);
        box->setProperty(keptChoiceUserEntryProperty, checked);
    });
}

// Whether the user set `box` to the state it shows since the page last set it.
bool keptChoiceUserChecked(const QCheckBox *box)
{
    const QVariant marked = box->property(keptChoiceUserEntryProperty);
    return box->property(keptChoiceUserChoseProperty).toBool() && marked.isValid()
        && marked.toBool() == box->isChecked();
}

// The spin or date box the user's own input is being delivered to now (a
// key, the wheel, a click on its arrows or their repeat while held, the
// focus leaving it, which makes it read what was typed), until that
// delivery is over. A page sets a box from its refill, its timer or another
// field's handler, outside any input of the box's own.
QPointer<QAbstractSpinBox> t_spinInput;

// The spin or date box `object` is, or is part of (its own text field).
QAbstractSpinBox *keptChoiceSpinBoxOf(QObject *object)
{
    for (QObject *up = object; up; up = up->parent()) {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(up))
            return spin;
        if (!up->isWidgetType() || static_cast<QWidget *>(up)->isWindow())
            return nullptr;
    }
    return nullptr;
}

// The value a spin or date box shows; invalid for a kind the seam does not
// know.
QVariant keptChoiceSpinValue(const QAbstractSpinBox *box)
{
    if (const auto *spin = qobject_cast<const QSpinBox *>(box))
        return spin->value();
    if (const auto *spin = qobject_cast<const QDoubleSpinBox *>(box))
        return spin->value();
    if (const auto *date = qobject_cast<const QDateTimeEdit *>(box))
        return date->dateTime();
    return {};
}

// Whether a change of `box` now comes from the user: an input of its own is
// being delivered, or its calendar (a window of its own, a child of the
// box) is open and chose the date.
bool keptChoiceUserHolds(const QAbstractSpinBox *box)
{
    if (t_spinInput && t_spinInput == box)
        return true;
    for (const QWidget *up = QApplication::activePopupWidget(); up; up = up->parentWidget()) {
        if (up == box)
            return true;
    }
    return false;
}

// A spin or date box's value is the user's from the moment the user changes
// it until anything else sets it, as with a check box.
void keptChoiceWatch(QAbstractSpinBox *box)
{
    if (box->property(keptChoiceWatchedProperty).toBool())
        return;
    box->setProperty(keptChoiceWatchedProperty, true);
    const auto changed = [box] {
        const bool user = keptChoiceUserHolds(box);
        box->setProperty(keptChoiceUserChoseProperty, user);
        box->setProperty(keptChoiceUserEntryProperty, user ? keptChoiceSpinValue(box) : QVariant());
    };
    if (auto *spin = qobject_cast<QSpinBox *>(box))
        QObject::connect(spin, &QSpinBox::valueChanged, box, changed);
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(box))
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, box, changed);
    else if (auto *date = qobject_cast<QDateTimeEdit *>(box))
        QObject::connect(date, &QDateTimeEdit::dateTimeChanged, box, changed);
}

// Whether the user set `box` to the value it shows since the page last set it.
bool keptChoiceUserSpun(const QAbstractSpinBox *box)
{
    const QVariant marked = box->property(keptChoiceUserEntryProperty);
    return box->property(keptChoiceUserChoseProperty).toBool() && marked.isValid()
        && marked == keptChoiceSpinValue(box);
}

// A tab page shown before is made its tab widget's current again: a page
// reads it again, if at all, from QTabWidget::currentChanged, which is told
// after the tab's stack shows it. Its choices are taken now and put back
// once the tab widget has told the change to the page, whoever reads the tab
// and however (a page's own "out of date" marks, DeferredTabs), and once
// more when the loop next turns, after what the page deferred from there (a
// load from a timer of no delay). The stack shows the tab to its parent
// also while the window or the page is hidden (no show event then), and
// the page reads the tab all the same. A page shown the first time is the
// page's to fill and open as it opens it (a first row chosen at a list's
// first fill). A show no tab change follows (the window or the page coming
// on screen) puts nothing back.
const char keptChoiceTabShownProperty[] = "orvantaKeptChoiceTabShown";

void keptChoiceFollowTabReturn(QWidget *tab)
{
    auto *stack = qobject_cast<QStackedWidget *>(tab->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    if (!tabs)
        return;
    if (!tab->property(keptChoiceTabShownProperty).toBool()) {
        tab->setProperty(keptChoiceTabShownProperty, true);
        return;
    }
    struct Return
    {
        std::unique_ptr<KeptChoice> kept;
        QMetaObject::Connection told;
    };
    auto pending = std::make_shared<Return>();
    pending->kept = std::make_unique<KeptChoice>(tab);
    // Connected before the tab widget tells the change (this show comes
    // first), so it runs after every handler the page connected when it
    // was made.
    pending->told = QObject::connect(tabs, &QTabWidget::currentChanged, tab, [pending, tabs, tab](int index) {
        QObject::disconnect(pending->told);
        if (!pending->kept)
            return;
        const bool returned = tabs->indexOf(tab) == index;
        if (returned)
            pending->kept->restore();
        else
            pending->kept->forget();
        pending->kept.reset();
        if (!returned)
            return;
        // Posted after whatever the page's handlers posted: a load deferred
        // to the loop's next turn reads the tab before this puts back what
        // stood once the change was told.
        auto later = std::make_shared<KeptChoice>(tab, KeptChoice::Covers::RefilledOnly);
        QTimer::singleShot(0, tab, [later] { later->restore(); });
    });
    QTimer::singleShot(0, tab, [pending] {
        QObject::disconnect(pending->told);
        if (pending->kept)
            pending->kept->forget();
        pending->kept.reset();
    });
}

// Watches every picker as it is first polished (before the user can see
// it), wherever it is made: a page, a tab built later, a dialog.
class KeptChoiceWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *box = qobject_cast<QComboBox *>(object))
                keptChoiceWatch(box);
            else if (auto *check = qobject_cast<QCheckBox *>(object))
                keptChoiceWatch(check);
            else if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
                keptChoiceWatch(spin);
        } else if (event->type() == QEvent::ShowToParent && object->isWidgetType()) {
            keptChoiceFollowTabReturn(static_cast<QWidget *>(object));
        } else if (isSpinInput(event)) {
            // Marked until this delivery is over: what the box does with
            // the input (a step, a value read from its text) is the user's.
            if (QAbstractSpinBox *spin = keptChoiceSpinBoxOf(object)) {
                t_spinInput = spin;
                QTimer::singleShot(0, spin, [] { t_spinInput = nullptr; });
            }
        }
        return false;
    }

private:
    static bool isSpinInput(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
        case QEvent::FocusOut:
            return true;
        case QEvent::Timer:
            // The arrows' repeat while the user holds one down.
            return QGuiApplication::mouseButtons() != Qt::NoButton;
        default:
            return false;
        }
    }
};

void keptChoiceInstallWatcher()
{
    static QPointer<QObject> watcher;
    QCoreApplication *app = QCoreApplication::instance();
    if (watcher || !app)
        return;
    watcher = new KeptChoiceWatcher(app);
    app->installEventFilter(watcher);
}

// The one row of `model` whose key is `key`, or -1 when none or several are.
int keptChoiceRowOf(const QAbstractItemModel *model, const QVariant &key)
{
    int found = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (KeptChoice::rowKey(model, row) != key)
            continue;
        if (found >= 0)
            return -1;
        found = row;
    }
    return found;
}

// The entry of a picker that stands for no record: data 0 or empty while
// another entry carries a record's key; -1 when there is none.
int keptChoiceNoRecordEntry(const QComboBox *box)
{
    int none = -1;
    bool keyed = false;
    for (int index = 0; index < box->count(); ++index) {
        const QVariant data = box->itemData(index);
        if (!data.isValid() || data.isNull())
            continue;
        const QString text = data.toString();
        if (text.isEmpty() || text == QLatin1String("0")) {
            if (none < 0)
                none = index;
        } else {
            keyed = true;
        }
    }
    return keyed ? none : -1;
}

} // namespace

// Before any page is made: the first load runs under no KeptChoice, and a
// picker the user chooses in before the first reload is the user's.
Q_COREAPP_STARTUP_FUNCTION(keptChoiceInstallWatcher)

bool KeptChoice::userChose(const QComboBox *box)
{
    if (!box || !box->property(keptChoiceUserChoseProperty).toBool())
        return false;
    const QVariant marked = box->property(keptChoiceUserEntryProperty);
    return box->currentIndex() >= 0 && marked.isValid() && entryKey(box, box->currentIndex()) == marked;
}

bool KeptChoice::firstFill(QAbstractItemView *view)
{
    if (!view || view->property(keptChoiceFilledProperty).toBool())
        return false;
    view->setProperty(keptChoiceFilledProperty, true);
    return true;
}

bool KeptChoice::kept(const QWidget *widget)
{
    if (!widget)
        return false;
    // Parts of another widget: a picker's or a spin box's own field, a
    // list's editors and cell widgets (a refill makes them anew).
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(up) || qobject_cast<const QAbstractSpinBox *>(up))
            return false;
        if (qobject_cast<const QComboBox *>(up))
            return false;
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (qobject_cast<const QCheckBox *>(widget))
        return true;
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly() && keptChoiceSpinValue(spin).isValid();
    // A picker of several entries at once keeps its own checks.
    if (const auto *box = qobject_cast<const QComboBox *>(widget))
        return !box->inherits("orvanta::MultiSelectComboBox");
    return qobject_cast<const QAbstractItemView *>(widget) != nullptr;
}

QVariant KeptChoice::rowKey(const QAbstractItemModel *model, int row)
{
    if (!model || row < 0 || row >= model->rowCount())
        return {};
    const QModelIndex first = model->index(row, 0);
    QVariant key = first.data(KeyRole);
    if (key.isValid() && !key.isNull())
        return key;
    key = first.data(Qt::UserRole);
    if (key.isValid() && !key.isNull() && !key.toString().isEmpty())
        return key;
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data(Qt::DisplayRole).toString();
    return texts.join(QChar(0x1f));
}

void KeptChoice::setShownRecord(QWidget *widget, const QVariant &key)
{
    if (widget)
        widget->setProperty(keptChoiceRecordProperty, key);
}

QVariant KeptChoice::shownRecord(const QWidget *widget)
{
    for (const QWidget *up = widget; up; up = up->parentWidget()) {
        const QVariant key = up->property(keptChoiceRecordProperty);
        if (key.isValid())
            return key;
    }
    return {};
}

QVariant KeptChoice::entryKey(const QComboBox *box, int index)
{
    if (!box || index < 0 || index >= box->count())
        return {};
    const QVariant data = box->itemData(index);
    if (data.isValid() && !data.isNull())
        return data;
    return box->itemText(index);
}

KeptChoice::KeptChoice(QWidget *root, Covers covers)
    : m_root(root)
    , m_loadedBy(keptChoiceLoadNow())
    , m_covers(covers)
{
    if (!root)
        return;
    // What was chosen under another school or user is not theirs to see:
    // the widget or the page it is part of was last filled for them.
    for (const QWidget *up = root; up; up = up->parentWidget()) {
        const QVariant loadedBy = up->property(keptChoiceLoadProperty);
        if (loadedBy.isValid() && loadedBy.toString() != m_loadedBy)
            return;
    }

    keptChoiceInstallWatcher();
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        if (!kept(widget))
            continue;
        if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            const QAbstractItemModel *model = view->model();
            QItemSelectionModel *selection = view->selectionModel();
            if (!model || !selection)
                continue;
            ListChoice list;
            list.view = view;
            list.model = model;
            QList<int> rows;
            for (const QModelIndex &index : selection->selectedIndexes()) {
                if (!index.parent().isValid() && !rows.contains(index.row()))
                    rows << index.row();
            }
            for (int row : std::as_const(rows)) {
                list.chosen << rowKey(model, row);
                list.wholeRows = list.wholeRows || selection->isRowSelected(row, QModelIndex());
            }
            const QModelIndex current = view->currentIndex();
            if (current.isValid() && !current.parent().isValid()) {
                list.current = rowKey(model, current.row());
                list.currentColumn = current.column();
            }
            list.vertical = view->verticalScrollBar()->value();
            list.horizontal = view->horizontalScrollBar()->value();
            followRefill(model, list.refilled);
            m_lists << list;
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            keptChoiceWatch(box);
            PickerChoice picker;
            picker.box = box;
            picker.typed = box->isEditable() && box->lineEdit() && box->lineEdit()->isModified();
            picker.text = box->currentText();
            // Only an entry the user chose since the page last set the
            // picker is the user's: an entry the page set (a stored value,
            // a first entry) is the page's to set again, and the refill's
            // one stands (another desk may have stored another). An
            // editable picker shows an entry the user picked only when it
            // shows that entry's own text; a text the page wrote into it
            // (a stored value) is the page's to write again.
            picker.chose = userChose(box)
                && (!box->isEditable() || box->currentText() == box->itemText(box->currentIndex()));
            picker.key = entryKey(box, box->currentIndex());
            picker.keyText = box->currentText();
            picker.record = shownRecord(box);
            if (picker.typed || picker.chose) {
                followRefill(box->model(), picker.refilled);
                m_pickers << picker;
            }
        } else if (m_covers == Covers::RefilledOnly) {
            // A box's value or a typed text is no list's rows: what the page
            // set there on purpose stands.
            continue;
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            // Only a state the user clicked since the page last set the box:
            // a state the page set (a stored value) is the page's to set
            // again, and another desk's change then shows.
            keptChoiceWatch(check);
            if (keptChoiceUserChecked(check))
                m_checks << CheckChoice{check, check->isChecked(), false, shownRecord(check)};
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            // Only a value the user gave since the page last set the box.
            keptChoiceWatch(spin);
            if (keptChoiceUserSpun(spin))
                m_spins << SpinChoice{spin, keptChoiceSpinValue(spin), QVariant(), shownRecord(spin)};
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            if (edit->isModified())
                m_texts << TextChoice{edit, edit->text(), 0, shownRecord(edit)};
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
            if (plain->document()->isModified())
                m_texts << TextChoice{
                    plain, plain->toPlainText(), plain->verticalScrollBar()->value(), shownRecord(plain)};
        } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
            if (rich->document()->isModified())
                m_texts << TextChoice{rich, rich->acceptRichText() ? rich->toHtml() : rich->toPlainText(),
                    rich->verticalScrollBar()->value(), shownRecord(rich)};
        }
    }
}

KeptChoice::~KeptChoice()
{
    restore();
    for (const QMetaObject::Connection &connection : std::as_const(m_following))
        QObject::disconnect(connection);
}

void KeptChoice::followRefill(const QAbstractItemModel *model, std::shared_ptr<bool> &refilled)
{
    if (m_covers != Covers::RefilledOnly || !model)
        return;
    // Rows made anew, taken away or put in another order: a refill (a
    // selection alone moved, or a cell written, is done over the same rows).
    refilled = std::make_shared<bool>(false);
    const auto mark = [flag = refilled] { *flag = true; };
    m_following << QObject::connect(model, &QAbstractItemModel::modelReset, mark)
                << QObject::connect(model, &QAbstractItemModel::rowsInserted, mark)
                << QObject::connect(model, &QAbstractItemModel::rowsRemoved, mark)
                << QObject::connect(model, &QAbstractItemModel::rowsMoved, mark)
                << QObject::connect(model, &QAbstractItemModel::layoutChanged, mark);
}

bool KeptChoice::putsBack(const std::shared_ptr<bool> &refilled) const
{
    return m_covers == Covers::Everything || (refilled && *refilled);
}

void KeptChoice::restore()
{
    if (m_done)
        return;
    m_done = true;
    if (!m_root)
        return;
    // Another school opened or another user signed in during the refill:
    // what the refill chose is theirs from now on.
    const QString now = keptChoiceLoadNow();
    if (now != m_loadedBy) {
        m_root->setProperty(keptChoiceLoadProperty, now);
        return;
    }
    for (CheckChoice &check : m_checks) {
        if (check.box)
            check.refilled = check.box->isChecked();
    }
    for (SpinChoice &spin : m_spins) {
        if (spin.box)
            spin.refilled = keptChoiceSpinValue(spin.box);
    }
    // Pickers first: a filter put back refills the lists it filters, whose
    // rows are chosen after it; typed texts before the lists they search.
    // A box of a record's form is put back only while the form shows the
    // record it was given for; a list put back may show that record again
    // (the refill showed its first row), and each box is judged once more
    // after the lists.
    for (PickerChoice &picker : m_pickers)
        restorePicker(picker, false);
    restoreBoxes(false);
    for (ListChoice &list : m_lists)
        restoreList(list);
    // Once more: a picker or a list put back may refill another that
    // depends on it (a grade's streams, a club's members) after that one
    // was put back. The second round touches only what moved again.
    for (PickerChoice &picker : m_pickers)
        restorePicker(picker, true);
    for (ListChoice &list : m_lists)
        restoreList(list);
    restoreBoxes(true);
    // A value the user gave a check, spin or date box was given while a
    // record was chosen, and is that record's: when the record is gone (the
    // refill shows another's, or none), the box shows what the refill set,
    // never the user's value over another record. Filters put back above
    // have had their chance to bring the record back into its list.
    if (chosenRecordGone()) {
        for (const CheckChoice &check : std::as_const(m_checks)) {
            if (!check.box)
                continue;
            if (check.box->isChecked() != check.refilled)
                check.box->setChecked(check.refilled);
            check.box->setProperty(keptChoiceUserChoseProperty, false);
            check.box->setProperty(keptChoiceUserEntryProperty, QVariant());
        }
        for (SpinChoice &spin : m_spins) {
            if (!spin.box)
                continue;
            SpinChoice refill{spin.box, spin.refilled, spin.refilled, shownRecord(spin.box)};
            restoreSpin(refill, true);
            spin.box->setProperty(keptChoiceUserChoseProperty, false);
            spin.box->setProperty(keptChoiceUserEntryProperty, QVariant());
        }
    }
    // What was put back is still the user's at the next refill (the
    // refill's own setting of the picker unmarked it); a picker whose
    // record is gone shows nothing, and the next refill what it sets.
    for (PickerChoice &picker : m_pickers) {
        if (picker.box && picker.chose && !picker.typed && putsBack(picker.refilled) && picker.gave)
            keptChoiceMarkUsers(picker.box, picker.box->currentIndex() >= 0,
                entryKey(picker.box, picker.box->currentIndex()));
    }
    m_root->setProperty(keptChoiceLoadProperty, m_loadedBy);
}

void KeptChoice::restoreBoxes(bool last)
{
    for (const CheckChoice &check : std::as_const(m_checks)) {
        if (!check.box)
            continue;
        // Given for another record than the form shows: the refill's state
        // stands, the page's again (once the lists have had their turn).
        if (shownRecord(check.box) != check.record) {
            if (last) {
                check.box->setProperty(keptChoiceUserChoseProperty, false);
                check.box->setProperty(keptChoiceUserEntryProperty, QVariant());
            }
            continue;
        }
        if (check.box->isChecked() != check.checked)
            check.box->setChecked(check.checked);
        // Still the user's at the next refill.
        check.box->setProperty(keptChoiceUserChoseProperty, true);
        check.box->setProperty(keptChoiceUserEntryProperty, check.checked);
    }
    for (SpinChoice &spin : m_spins)
        restoreSpin(spin, last);
    for (TextChoice &text : m_texts)
        restoreText(text);
}

void KeptChoice::forget()
{
    m_done = true;
}

bool KeptChoice::chosenRecordGone() const
{
    for (const ListChoice &list : m_lists) {
        if (!list.view || !list.view->model())
            continue;
        for (const QVariant &key : list.chosen) {
            if (keptChoiceRowOf(list.view->model(), key) < 0)
                return true;
        }
        if (list.current.isValid() && keptChoiceRowOf(list.view->model(), list.current) < 0)
            return true;
    }
    for (const PickerChoice &picker : m_pickers) {
        if (!picker.box || !picker.chose || picker.typed)
            continue;
        bool found = false;
        for (int index = 0; index < picker.box->count() && !found; ++index)
            found = entryKey(picker.box, index) == picker.key;
        if (!found)
            return true;
    }
    return false;
}

void KeptChoice::restorePicker(PickerChoice &picker, bool last)
{
    QComboBox *box = picker.box;
    if (!box || !putsBack(picker.refilled))
        return;
    // An entry given for another record than the form shows (a status, a
    // provider) is not this one's: the refill's entry stands.
    if (shownRecord(box) != picker.record) {
        if (last)
            picker.gave = false;
        return;
    }
    picker.gave = true;
    if (picker.typed) {
        if (box->currentText() != picker.text)
            box->setEditText(picker.text);
        // Still the user's: the next refill keeps it too.
        box->lineEdit()->setModified(true);
        return;
    }
    if (box->currentIndex() >= 0 && entryKey(box, box->currentIndex()) == picker.key
        && box->currentText() == picker.keyText)
        return;
    // The entry of the key; among several, the one of the same text; none
    // when the record is gone or still ambiguous.
    int found = -1;
    int matches = 0;
    for (int index = 0; index < box->count(); ++index) {
        if (entryKey(box, index) == picker.key) {
            ++matches;
            found = index;
        }
    }
    if (matches > 1) {
        found = -1;
        matches = 0;
        for (int index = 0; index < box->count(); ++index) {
            if (entryKey(box, index) == picker.key && box->itemText(index) == picker.keyText) {
                ++matches;
                found = index;
            }
        }
        if (matches != 1)
            found = -1;
    }
    // The record is gone: an entry that stands for none ("Class View (All
    // Teachers)", "Select a learner", data 0 or empty among entries of
    // records) is what choosing nothing looks like in such a picker.
    if (found < 0)
        found = keptChoiceNoRecordEntry(box);
    if (box->currentIndex() != found)
        box->setCurrentIndex(found);
    // An editable picker's text may have been written over its entry.
    if (box->isEditable() && found >= 0 && box->currentText() != box->itemText(found))
        box->setEditText(box->itemText(found));
}

void KeptChoice::restoreSpin(SpinChoice &spin, bool last)
{
    QAbstractSpinBox *box = spin.box;
    if (!box)
        return;
    // A value given for another record than the refill shows is not that
    // record's: the refill's value stands, the page's again.
    if (shownRecord(box) != spin.record) {
        if (last) {
            box->setProperty(keptChoiceUserChoseProperty, false);
            box->setProperty(keptChoiceUserEntryProperty, QVariant());
        }
        return;
    }
    // A value the refill's box cannot hold (its range moved: another
    // record's limits) is not squeezed into it: a clamped number is one the
    // user never gave. The refill's value stands, the page's again.
    bool fits = true;
    if (auto *whole = qobject_cast<QSpinBox *>(box)) {
        const int value = spin.value.toInt();
        fits = value >= whole->minimum() && value <= whole->maximum();
        if (fits && whole->value() != value)
            whole->setValue(value);
    } else if (auto *real = qobject_cast<QDoubleSpinBox *>(box)) {
        const double value = spin.value.toDouble();
        fits = value >= real->minimum() && value <= real->maximum();
        if (fits && real->value() != value)
            real->setValue(value);
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(box)) {
        const QDateTime value = spin.value.toDateTime();
        fits = value >= date->minimumDateTime() && value <= date->maximumDateTime();
        if (fits && date->dateTime() != value)
            date->setDateTime(value);
    }
    // Still the user's at the next refill.
    box->setProperty(keptChoiceUserChoseProperty, fits);
    box->setProperty(keptChoiceUserEntryProperty, fits ? spin.value : QVariant());
}

void KeptChoice::restoreText(TextChoice &text)
{
    // Typed for another record than the form shows: the refill's text
    // stands (its field is no longer marked as typed).
    if (!text.field || shownRecord(text.field) != text.record)
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(text.field.data())) {
        if (edit->text() != text.text)
            edit->setText(text.text);
        edit->setModified(true);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(text.field.data())) {
        if (plain->toPlainText() != text.text)
            plain->setPlainText(text.text);
        plain->document()->setModified(true);
        plain->verticalScrollBar()->setValue(text.vertical);
    } else if (auto *rich = qobject_cast<QTextEdit *>(text.field.data())) {
        const QString now = rich->acceptRichText() ? rich->toHtml() : rich->toPlainText();
        if (now != text.text) {
            if (rich->acceptRichText())
                rich->setHtml(text.text);
            else
                rich->setPlainText(text.text);
        }
        rich->document()->setModified(true);
        rich->verticalScrollBar()->setValue(text.vertical);
    }
}

void KeptChoice::restoreList(ListChoice &list)
{
    QAbstractItemView *view = list.view;
    if (!view || !putsBack(list.refilled))
        return;
    const QAbstractItemModel *model = view->model();
    QItemSelectionModel *selection = view->selectionModel();
    if (!model || !selection)
        return;
    // The rows of the keys chosen before; a key gone is chosen by nothing.
    QList<int> rows;
    for (const QVariant &key : std::as_const(list.chosen)) {
        const int row = keptChoiceRowOf(model, key);
        if (row >= 0 && !rows.contains(row))
            rows << row;
    }
    const int currentRow = list.current.isValid() ? keptChoiceRowOf(model, list.current) : -1;

    QList<int> chosenNow;
    for (const QModelIndex &index : selection->selectedIndexes()) {
        if (!index.parent().isValid() && !chosenNow.contains(index.row()))
            chosenNow << index.row();
    }
    std::sort(rows.begin(), rows.end());
    std::sort(chosenNow.begin(), chosenNow.end());
    const QModelIndex currentNow = view->currentIndex();
    bool sameCurrent = true;
    if (list.current.isValid())
        sameCurrent = currentRow < 0
            ? !currentNow.isValid()
            : currentNow.isValid() && !currentNow.parent().isValid() && currentNow.row() == currentRow;
    const bool hadChoice = !list.chosen.isEmpty() || list.current.isValid();

    if (!hadChoice) {
        // Nothing chosen is a choice too: a row the refill chose on its own
        // (its first, its newest) is one nobody chose, and a one-click
        // action would act on it.
        if (!chosenNow.isEmpty() || currentNow.isValid())
            selection->clear();
    } else if (rows != chosenNow || !sameCurrent) {
        // Whole rows where the list chooses rows or whole rows were chosen.
        const bool whole = view->selectionBehavior() == QAbstractItemView::SelectRows || list.wholeRows;
        if (currentRow >= 0) {
            const int column = std::min(list.currentColumn, std::max(0, model->columnCount() - 1));
            selection->setCurrentIndex(model->index(currentRow, column), QItemSelectionModel::NoUpdate);
        } else if (list.current.isValid()) {
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        QItemSelection chosen;
        for (int row : std::as_const(rows)) {
            const int first = whole ? 0 : std::min(list.currentColumn, std::max(0, model->columnCount() - 1));
            const int last = whole ? model->columnCount() - 1 : first;
            chosen.select(model->index(row, first), model->index(row, std::max(0, last)));
        }
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    // Where the list was scrolled; its ranges follow the refill first.
    if (view->verticalScrollBar()->value() != list.vertical
        || view->horizontalScrollBar()->value() != list.horizontal) {
        view->doItemsLayout();
        view->verticalScrollBar()->setValue(list.vertical);
        view->horizontalScrollBar()->setValue(list.horizontal);
    }
}

} // namespace orvanta
