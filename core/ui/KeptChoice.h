#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QAbstractItemModel;
class QAbstractItemView;
class QAbstractSpinBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace orvanta {

// What the user chose on a page — the rows of a list, a picker's entry, a
// check box's state, a spin or date box's value, the text typed into a field, where a list or a text was
// scrolled to — kept
// across a refill of the page by the record's own key, never by row number.
// A page is refilled under the user many times a minute (the window reloads
// it after every phone's posting, every punch and on its refresh timer, and
// the page after its own actions): a list refilled with its first row chosen
// had a one-click action act on a record the user never chose.
//
// Made before the refill with the widget it covers (a page, a tab, one list
// or picker) and everything within it; when it ends, each list chooses again
// the rows whose keys it had chosen (a list that had none chosen has none,
// whatever the refill chose), each picker whose entry the user chose since
// the page last set it the entry of its key, each field the user typed into
// shows the typed text again, and each list and text stands where it was
// scrolled. A picker or field the user left as the page set it shows what
// the refill sets: a stored value another desk changed meanwhile is shown
// as stored, never the old one (which a save would write back). A record that is gone is chosen by
// nothing: no row, no entry (index -1, or the picker's entry that stands
// for none: data 0 or empty among entries of records, "Class View (All
// Teachers)"); a key two rows share is gone too. A
// choice the refill left as it was is not touched (no signal). Nothing is
// put back when, meanwhile, another school opened or another user signed
// in: what was chosen belongs to them.
//
// A tab of a QTabWidget shown again is covered the same way from the
// moment its stack shows it until the tab widget has told its change
// (QTabWidget::currentChanged), and again at the loop's next turn: what a
// page reads into a tab on its return, through DeferredTabs or on its own,
// at the change or deferred to the next turn, keeps the user's choice on it
// by each record's key, also when the page was reloaded while another tab
// was shown, and when the tab changed while the window or page was hidden.
//
// The key of a row is what its first cell holds under KeyRole, else under
// Qt::UserRole, else the texts of the whole row (a row whose shown values
// changed is then another row: chosen by nothing, never by a neighbour). The
// key of a picker's entry is its data, else its text.
class KeptChoice
{
public:
    // The role under which a list's model gives a row's record key (in the
    // row's first column) when Qt::UserRole holds something else.
    static constexpr int KeyRole = 0x0100 + 0x4b43; // Qt::UserRole + 'KC'

    // What is put back: everything, or only the lists and pickers whose
    // rows or entries were made anew meanwhile (a refill), so that a row or
    // entry chosen on purpose over the same rows stands.
    enum class Covers { Everything, RefilledOnly };

    explicit KeptChoice(QWidget *root, Covers covers = Covers::Everything);
    ~KeptChoice();
    // Puts the choices back now, once; the end of the scope does nothing more.
    void restore();
    // Puts nothing back, now or at the end of the scope: no refill came.
    void forget();

    KeptChoice(const KeptChoice &) = delete;
    KeptChoice &operator=(const KeptChoice &) = delete;

    // The key of `row` of `model` (top level), as a refill finds it again.
    [[nodiscard]] static QVariant rowKey(const QAbstractItemModel *model, int row);
    // The key of a picker's entry.
    [[nodiscard]] static QVariant entryKey(const QComboBox *box, int index);

    // Whether the entry `box` shows is one the user chose (by mouse, key or
    // wheel) since the page last set the picker, or one a KeptChoice put
    // back for the user; an entry the page set is never kept over what the
    // refill sets.
    [[nodiscard]] static bool userChose(const QComboBox *box);

    // True once for `view`, at the first fill a page asks about: a page
    // opens its list on a first row only then, after its own KeptChoice is
    // put back. At any later fill a list that had nothing chosen has
    // nothing chosen after it.
    [[nodiscard]] static bool firstFill(QAbstractItemView *view);

    // The record a form shows in `widget` and the boxes within it (a
    // dialog, a group, one box), set by the page as it fills them: a check,
    // spin or date box's value the user gave is kept across a refill only
    // while the refill shows the same record there. A refill that shows
    // another record (the chosen one gone, another chosen meanwhile) shows
    // that record's values as the page sets them; the user's value was for
    // the record before. An invalid key: no record (a box of no form).
    static void setShownRecord(QWidget *widget, const QVariant &key);
    // The record shown where `widget` stands: its own, else the nearest
    // enclosing widget's; invalid when none is set.
    [[nodiscard]] static QVariant shownRecord(const QWidget *widget);

    // Whether `widget` is one the seam keeps: a list, a picker, a check,
    // spin or date box, a text the user types into, not part of another (a picker's own field, a spin
    // box's, an editor or a cell widget of a list).
    [[nodiscard]] static bool kept(const QWidget *widget);

private:
    struct ListChoice
    {
        QPointer<QAbstractItemView> view;
        const QAbstractItemModel *model = nullptr;
        QList<QVariant> chosen;
        QVariant current;
        int currentColumn = 0;
        bool wholeRows = false;
        int vertical = 0;
        int horizontal = 0;
        std::shared_ptr<bool> refilled;
    };
    struct PickerChoice
    {
        QPointer<QComboBox> box;
        std::shared_ptr<bool> refilled;
        bool typed = false;
        QString text;
        QVariant key;
        QString keyText;
        bool chose = false;
        QVariant record;   // the record its form showed (setShownRecord)
        bool gave = false; // put back over a form that shows that record
    };
    struct CheckChoice
    {
        QPointer<QCheckBox> box;
        bool checked = false;
        bool refilled = false; // what the refill set
        QVariant record;
    };
    struct SpinChoice
    {
        QPointer<QAbstractSpinBox> box;
        QVariant value;
        QVariant refilled; // what the refill set
        QVariant record;
    };
    struct TextChoice
    {
        QPointer<QWidget> field;
        QString text;
        int vertical = 0;
        QVariant record;
    };

    void restoreList(ListChoice &list);
    // Whether a record chosen before the refill (a list's row, a picker's
    // entry the user chose) is chosen by nothing after it.
    [[nodiscard]] bool chosenRecordGone() const;
    // `last`: the final look, after the lists were put back; a box whose
    // form shows another record than it was given for is then the page's.
    void restorePicker(PickerChoice &picker, bool last);
    void restoreBoxes(bool last);
    void restoreSpin(SpinChoice &spin, bool last);
    void restoreText(TextChoice &text);

    QList<ListChoice> m_lists;
    QList<PickerChoice> m_pickers;
    QList<CheckChoice> m_checks;
    QList<SpinChoice> m_spins;
    QList<TextChoice> m_texts;
    // Marks `refilled` when the rows or entries of `model` are made anew.
    void followRefill(const QAbstractItemModel *model, std::shared_ptr<bool> &refilled);
    [[nodiscard]] bool putsBack(const std::shared_ptr<bool> &refilled) const;

    QPointer<QWidget> m_root;
    QString m_loadedBy;
    Covers m_covers = Covers::Everything;
    QList<QMetaObject::Connection> m_following;
    bool m_done = false;
};

} // namespace orvanta
