/*
 * Builds the tables, cells, banners, pane titles and modal forms that the welfare tabs are put
 * together from. A table comes from registerTable, gets its hint from explainWhenEmpty and is then
 * filled under a TableRefill, which sets the row count and shows or hides that hint. A form comes
 * from formDialog and dialogForm and is run by execUntilSaved, whose callback returns false to
 * keep the user in the form. Hints, pane titles and pending pane shares are found again by object
 * name, so those names tie functions together. Theme colours are read at the moment of styling and
 * have to be applied again when the theme changes.
 */
#include "app/pages/welfare/WelfareWidgets.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DataModelPlaces.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta::WelfareWidgets {

namespace {

// paneTitle sets this name and styleTitles searches for it.
const char kPaneTitleName[] = "welfarePaneTitle";

QString paneTitleStyle()
{
    return QStringLiteral("font-weight: 700; color: %1;").arg(AppTheme::themed("#0f172a", "#f1f5f9"));
}

// Waits for the splitter's next resize and then shares out its length.
class PaneShares : public QObject
{
public:
    // The splitter is the parent, so it owns this object and apply can get it back through
    // parent(). The object name lets sharePanes find a request that is still waiting.
    PaneShares(QSplitter *splitter, const QList<int> &shares)
        : QObject(splitter)
        , m_shares(shares)
    {
        setObjectName(QStringLiteral("welfarePaneShares"));
        splitter->installEventFilter(this);
    }

    // Only watches: the base class returns false, so the splitter still handles its own resize.
    // The queued call has this object as its context and is dropped if sharePanes deletes the
    // object first.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            // After the splitter has laid its panes out at the new size.
            QMetaObject::invokeMethod(
                this, [this] { apply(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        auto *splitter = static_cast<QSplitter *>(parent());
        const int length = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
        int whole = 0;
        for (const int share : std::as_const(m_shares))
            whole += share;
        // With no length yet, the filter stays installed and waits for the next resize. The test
        // also keeps the division below from dividing by zero.
        if (length <= 0 || whole <= 0)
            return;
        // Shares 4 and 5 of a length of 900 give 400 and 500. Multiplying before dividing matters,
        // as 4 / 9 alone would be 0 in whole numbers. Pixels lost to rounding are spread by
        // setSizes.
        QList<int> sizes;
        for (const int share : std::as_const(m_shares))
            sizes << length * share / whole;
        splitter->setSizes(sizes);
        // Works once, so later resizes do not undo what the user has dragged. The filter goes
        // first because deleteLater waits for the event loop, and another resize could arrive
        // before that.
        splitter->removeEventFilter(this);
        deleteLater();
    }

    QList<int> m_shares;
};

} // namespace

// Runs the save callback until it succeeds, fails outright or the user declines. The callback
// signals a taken place by filling holding.standing; a failure that leaves it empty is shown as a
// plain error and ends the attempt.
bool saveAskingToReplace(QWidget *parent, const QString &title, const QString &question,
    const std::function<bool(PlaceHolding *holding, QString *error)> &save)
{
    PlaceHolding holding;
    for (;;) {
        QString error;
        // Cleared on each round, or an unrelated error on the second try would look like another
        // taken place.
        holding.standing.clear();
        if (save(&holding, &error))
            return true;
        if (holding.standing.isEmpty()) {
            Prompt::warning(parent, title, error);
            return false;
        }
        if (Prompt::question(parent, title, QStringLiteral("%1\n\n%2").arg(error, question))
            != QMessageBox::Yes)
            return false;
        // The next try carries exactly what the user agreed to replace. If the callback then
        // reports a different holder, the user is asked again.
        holding.replacing = holding.standing;
    }
}

// Returns the same page it was given, now named and with a layout. A widget takes one layout, so
// call it once per page. buildPocketMoneyTab casts this layout to QVBoxLayout.
QWidget *tabRoot(QWidget *page, const char *objectName)
{
    page->setObjectName(QString::fromLatin1(objectName));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    return page;
}

QLabel *bannerLabel(const char *objectName, QWidget *parent)
{
    auto *banner = new QLabel(parent);
    banner->setObjectName(QString::fromLatin1(objectName));
    banner->setWordWrap(true);
    // Figures from the database are shown as they are, never as markup.
    banner->setTextFormat(Qt::PlainText);
    return banner;
}

// Picks the light or dark half of each colour pair for the current theme, so it has to be called
// again after a theme change. A banner not built yet is passed over.
void styleBanner(QLabel *banner, const BannerColours &colours)
{
    if (!banner)
        return;
    banner->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border: 1.5px solid %3; border-radius: 8px; "
                       "padding: 6px 12px; font-weight: 700; font-size: 12px;")
            .arg(AppTheme::themed(colours.background, colours.darkBackground),
                AppTheme::themed(colours.text, colours.darkText),
                AppTheme::themed(colours.border, colours.darkBorder)));
}

QLabel *paneTitle(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setObjectName(QString::fromLatin1(kPaneTitleName));
    label->setTextFormat(Qt::PlainText);
    // Styled as it is made, before anything polishes it: styled later, each
    // title is polished again.
    label->setStyleSheet(paneTitleStyle());
    return label;
}

// Puts a titled pane into the splitter and returns the table inside it. The splitter's child is
// the pane, so sizes and stretch apply to title and table together.
QTableWidget *paneTable(
    const QString &title, const QStringList &headers, const char *objectName, QSplitter *splitter)
{
    auto *pane = new QWidget(splitter);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(paneTitle(title, pane));
    splitter->addWidget(pane);
    QTableWidget *table = registerTable(headers, objectName, pane);
    layout->addWidget(table, 1);
    return table;
}

// Gives pane titles and empty-table hints under root the current theme's colours, however deeply
// they are nested. Banners and coloured cells are not touched.
void styleTitles(QWidget *root)
{
    if (!root)
        return;
    const QString style = paneTitleStyle();
    for (QLabel *label : root->findChildren<QLabel *>(QString::fromLatin1(kPaneTitleName)))
        label->setStyleSheet(style);
    // Same style text as in explainWhenEmpty; a change to one belongs in the other, or hints
    // change look after a theme switch.
    const QString hintStyle = QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                  .arg(AppTheme::surfaceColours().muted);
    for (QLabel *hint : root->findChildren<QLabel *>(QStringLiteral("emptyTableHint")))
        hint->setStyleSheet(hintStyle);
}

// Nothing moves at the time of the call: the shares are applied after the splitter's next resize.
void sharePanes(QSplitter *splitter, const QList<int> &shares)
{
    if (!splitter)
        return;
    // Only the latest wish counts.
    for (QObject *pending :
        splitter->findChildren<QObject *>(QStringLiteral("welfarePaneShares"), Qt::FindDirectChildrenOnly)) {
        // Deleted at once rather than later, which also drops a queued apply that would otherwise
        // set the old shares.
        splitter->removeEventFilter(pending);
        delete pending;
    }
    new PaneShares(splitter, shares);
}

QTableWidget *registerTable(const QStringList &headers, const char *objectName, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(objectName));
    // This creates the header items, so it has to come before the loop below, which uses them
    // without a null check.
    table->setHorizontalHeaderLabels(headers);
    // A heading cut by a narrow column shows whole as its tip.
    for (int column = 0; column < table->columnCount(); ++column)
        table->horizontalHeaderItem(column)->setToolTip(headers.at(column));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    // Columns follow their contents until a caller sets one differently, as the pocket money tab
    // does with startColumnAt.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // One line per row at a fixed height: ten rows fit a small screen.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // New rows take this height, so ten rows need 260 pixels. Word wrap is off above because a
    // second line would not fit.
    table->verticalHeader()->setDefaultSectionSize(26);
    return table;
}

// The result is a CheckedDialog behind a QDialog pointer; execUntilSaved recognises it by a
// dynamic cast.
QDialog *formDialog(const FormCensus::Entry &member, const QString &title, const char *objectName,
    int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight, QWidget *parent)
{
    // Checked before it closes: execUntilSaved saves with the form open.
    auto *dialog = new CheckedDialog(member, parent);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    AppTheme::fitToScreen(dialog, preferredWidth, preferredHeight, minimumWidth, minimumHeight);
    return dialog;
}

QFormLayout *dialogForm(QDialog *dialog)
{
    auto *form = new QFormLayout(dialog);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(10);
    // Labels sit level with their fields, which are taller than a line.
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

// accept and reject are virtual, so a dialog that overrides them has its own version run by these
// buttons.
QDialogButtonBox *saveCancelButtons(QDialog *dialog)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    box->setObjectName(QStringLiteral("dialogButtons"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// Returns true once save has succeeded and false when the user cancels. Save may run several
// times, so it must leave nothing half done when it returns false.
bool execUntilSaved(QDialog *dialog, const std::function<bool()> &save)
{
    // A refusal keeps the form open as it is (what was typed, the place in
    // it, the focus) rather than closing it and opening it again: a form
    // that closed on a refusal could not be told from one that saved.
    if (auto *checked = dynamic_cast<CheckedDialog *>(dialog)) {
        checked->check = save;
        const bool saved = Prompt::exec(dialog) == QDialog::Accepted;
        // The callback usually refers to the caller's local variables, so it must not stay in a
        // dialog that may outlive this call.
        checked->check = nullptr;
        return saved;
    }
    // Another kind of dialog closes on accept before save runs, so a refusal shows it again with
    // its fields as they were.
    while (Prompt::exec(dialog) == QDialog::Accepted) {
        if (save())
            return true;
    }
    return false;
}

int chosenLearnerOrSay(const LearnerPickerBox *picker, QWidget *page)
{
    return picker->storedLearnerOrSay(page, QStringLiteral("No Learner Chosen"),
        QStringLiteral("Choose a learner from the list: type part of a name or admission number and pick "
                       "one of the matches."));
}

// Keeps the button enabled only while the table has a current row. The button is the context of
// each connection, so they end with it. Call this after the table has its final model and
// selection model, as the connections stay with the present ones.
void enableWithCurrentRow(QWidget *button, QTableWidget *table)
{
    const auto update = [button, table] { button->setEnabled(table->currentRow() >= 0); };
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, button, update);
    QObject::connect(table->model(), &QAbstractItemModel::rowsRemoved, button, update);
    QObject::connect(table->model(), &QAbstractItemModel::rowsInserted, button, update);
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, button, update);
    // Sets the starting state, since no signal has fired yet.
    update();
}

// Can be called again to change the text: the label is found by name and the viewport gets its
// layout only the first time.
void explainWhenEmpty(QTableWidget *table, const QString &placeholder)
{
    auto *label = table->viewport()->findChild<QLabel *>(QStringLiteral("emptyTableHint"));
    if (!label) {
        label = new QLabel(placeholder, table->viewport());
        label->setObjectName(QStringLiteral("emptyTableHint"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        // Lets clicks on the hint pass through to the table below.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(table->viewport());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(label);
    }
    label->setText(placeholder);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                             .arg(AppTheme::surfaceColours().muted));
    // Holds for this moment only; rows added without a TableRefill do not hide the hint.
    label->setVisible(table->rowCount() == 0);
}

QLineEdit *formEdit(const char *objectName, const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Returns the cell it was given, so the call can wrap a new cell inside setItem.
QTableWidgetItem *keyedCell(QTableWidgetItem *cell, qint64 key)
{
    cell->setData(KeptChoice::KeyRole, key);
    return cell;
}

QTableWidgetItem *textCell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

// A plain date such as 2024-05-01 has 10 characters and goes straight to displayDate. Longer text
// is tried as an ISO moment, then by its first 16 characters, as in "2024-05-01 14:30". If neither
// reads, the trimmed text goes to displayDate whole.
QString shownDate(const QString &stored)
{
    const QString text = stored.trimmed();
    if (text.size() > 10) {
        QDateTime moment = Clock::readSchoolTime(text, Qt::ISODate);
        if (!moment.isValid())
            moment = Clock::readSchoolTime(text.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
        if (moment.isValid())
            return displayDateTime(moment);
    }
    return displayDate(text);
}

QTableWidgetItem *numberCell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QColor statusColour(const char *light, const char *dark)
{
    return QColor(QString::fromLatin1(AppTheme::isDarkMode() ? dark : light));
}

// Both members are built before the body runs, so they meet the table with its old rows still in
// place. clearContents drops the cells but keeps the headings, and the caller then fills the empty
// rows while this object lives.
TableRefill::TableRefill(QTableWidget *table, int rows)
    : m_kept(table)
    , m_fill(table)
{
    table->clearContents();
    table->setRowCount(rows);
    if (auto *hint = table->viewport()->findChild<QLabel *>(QStringLiteral("emptyTableHint")))
        hint->setVisible(rows == 0);
}

} // namespace orvanta::WelfareWidgets
