/*
 * Builds a dialog that shares one lump sum among ticked learners, then posts the result as bursary
 * receipts. The tick and amount for each learner live in the table cells, and row i stands for
 * entry i of m_learners, so the methods move between table and records by index. User edits arrive
 * through cellChanged, while the bulk buttons change cells with the table's signals blocked and
 * then call updateBursaryTotals once. Nothing is written while the dialog is open: after it is
 * accepted, the static post() reads allocations(), checks that the learners still exist and hands
 * the batch to the database.
 */
#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusBursarySplit("bursary split", FormCensus::Kind::Creates);
} // namespace

namespace {

// Named apart from the ledger's columns, which a unity build may put in
// the same translation unit.
enum SplitColumn {
    // The order must match the header labels set in the constructor. The last entry is not a
    // column: standing after the other five, it has the value 5 and gives the table its width.
    SplitSelectColumn,
    SplitAdmissionColumn,
    SplitNameColumn,
    SplitBalanceColumn,
    SplitAmountColumn,
    SplitColumnCount
};

// The bursary amount: shown with two decimals, edited in a spin box that is
// made when editing starts and gone when it ends.
class AmountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Grouped like the balances beside it (the view's own locale omits the
    // group separator).
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        // The cell holds a plain double and is turned into text only here, so 1234.5 reads
        // 1,234.50 in an English locale while amount() still gets the number.
        return QLocale().toString(value.toDouble(), 'f', 2);
    }

    // The range and the two decimals bind only what is typed. Amounts set by the bulk buttons go
    // straight into the cell through setAmount and don't pass through this editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QDoubleSpinBox(parent);
        editor->setObjectName(QStringLiteral("amountEditor"));
        editor->setRange(0, 10000000);
        editor->setDecimals(2);
        editor->setFrame(false);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast relies on createEditor making nothing but QDoubleSpinBox for this delegate.
        static_cast<QDoubleSpinBox *>(editor)->setValue(index.data(Qt::EditRole).toDouble());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *spin = static_cast<QDoubleSpinBox *>(editor);
        // Takes in text that is typed but not yet turned into a value, so the figure on screen is
        // the one stored. The setData that follows makes the table emit itemChanged, which is how
        // a typed amount reaches the totals.
        spin->interpretText();
        model->setData(index, spin->value(), Qt::EditRole);
    }
};

constexpr Qt::ItemFlags kReadOnly = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

} // namespace

// The learners are copied into m_learners, so the rows keep matching their records whatever the
// caller does with its own list later.
BursarySplitDialog::BursarySplitDialog(const QList<StudentRecord> &learners, QWidget *parent)
    : CheckedDialog(censusBursarySplit, parent)
    , m_learners(learners)
{
    setObjectName(QStringLiteral("BursarySplitDialog"));
    setWindowTitle(QStringLiteral("NG-CDF / County Bursary & Capitation Split"));
    setModal(true);
    AppTheme::fitToScreen(this, 820, 640, 520, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *explain
        = new QLabel(QStringLiteral("Split a single sponsor cheque, NG-CDF ward allocation, or government "
                                    "capitation lump-sum across multiple "
                                    "learners. Each checked learner receives an official receipt."));
    explain->setWordWrap(true);
    explain->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
    layout->addWidget(explain);

    auto *forms = new QHBoxLayout();
    forms->setSpacing(16);
    auto *left = new QFormLayout();
    sponsorCombo = new QComboBox();
    sponsorCombo->setObjectName(QStringLiteral("sponsorCombo"));
    // Editable, so a sponsor that isn't listed can be typed. sponsor() reads the text rather than
    // the index for that reason, and the votehead works the same way.
    sponsorCombo->setEditable(true);
    sponsorCombo->addItems({QStringLiteral("NG-CDF Bursary"), QStringLiteral("County Ward Bursary"),
        QStringLiteral("FSE / Government Capitation"), QStringLiteral("Wings to Fly / Elimu Fund"),
        QStringLiteral("PTA / Sponsor Grant")});
    voteheadCombo = new QComboBox();
    voteheadCombo->setObjectName(QStringLiteral("voteheadCombo"));
    voteheadCombo->setEditable(true);
    voteheadCombo->addItems({QStringLiteral("Tuition & School Fees"), QStringLiteral("Boarding & Meals"),
        QStringLiteral("FSE Capitation Grant"), QStringLiteral("Exam & Activity Levy")});
    left->addRow(QStringLiteral("Funding Sponsor:"), sponsorCombo);
    left->addRow(QStringLiteral("Votehead / Account:"), voteheadCombo);
    auto *right = new QFormLayout();
    referenceEdit = new QLineEdit();
    referenceEdit->setObjectName(QStringLiteral("referenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("e.g. CHQ-004912 or IFMIS Voucher Ref"));
    lumpSumSpin = new QDoubleSpinBox();
    lumpSumSpin->setObjectName(QStringLiteral("lumpSumSpin"));
    lumpSumSpin->setRange(0, 100000000);
    lumpSumSpin->setDecimals(2);
    lumpSumSpin->setPrefix(QStringLiteral("KES "));
    // The cheque's amount is typed from the cheque: a made-up sum could be
    // posted as it stands.
    lumpSumSpin->setValue(0);
    // A spin box shows this text in place of its minimum, so 0 looks like a blank field instead of
    // KES 0.00. It has to be a space because Qt takes an empty string as turning the feature off.
    lumpSumSpin->setSpecialValueText(QStringLiteral(" "));
    right->addRow(QStringLiteral("Cheque / EFT Ref:"), referenceEdit);
    right->addRow(QStringLiteral("Cheque Lump-Sum:"), lumpSumSpin);
    forms->addLayout(left, 1);
    forms->addLayout(right, 1);
    layout->addLayout(forms);

    auto *tools = new QHBoxLayout();
    tools->setSpacing(6);
    auto *filter = new QLineEdit();
    filter->setObjectName(QStringLiteral("filterEdit"));
    filter->setPlaceholderText(QStringLiteral("Filter learners by admission no, name, or grade..."));
    auto *checkOwingButton = AppTheme::lookButton(
        QStringLiteral("Check Balance > 0"), QStringLiteral("checkOwingButton"), "SecondaryButton");
    auto *uncheckButton = AppTheme::lookButton(
        QStringLiteral("Uncheck All"), QStringLiteral("uncheckAllButton"), "SecondaryButton");
    auto *equalButton = AppTheme::lookButton(
        QStringLiteral("Distribute Lump-Sum Equally"), QStringLiteral("distributeButton"), "SecondaryButton");
    auto *fillButton = AppTheme::lookButton(
        QStringLiteral("Fill Full Fee Balance"), QStringLiteral("fillBalanceButton"), "SecondaryButton");
    tools->addWidget(filter, 1);
    tools->addWidget(checkOwingButton);
    tools->addWidget(uncheckButton);
    tools->addWidget(equalButton);
    tools->addWidget(fillButton);
    layout->addLayout(tools);

    // Sorting must stay off: every method uses the row number as an index into m_learners, and a
    // reordered table would pair ticks and amounts with the wrong learners.
    learnerTable = new QTableWidget(int(m_learners.size()), SplitColumnCount);
    learnerTable->setObjectName(QStringLiteral("learnerTable"));
    learnerTable->setHorizontalHeaderLabels(
        {QStringLiteral("Select"), QStringLiteral("Admission No"), QStringLiteral("Learner Name"),
            QStringLiteral("Grade & Balance"), QStringLiteral("Bursary Amount (KES)")});
    learnerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // These triggers cover the whole table, but editing opens only where a cell has the
    // ItemIsEditable flag, which the code gives to the amount cells of ticked rows.
    learnerTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The view doesn't take ownership of a delegate, so the table is made its parent to have it
    // deleted with the table.
    learnerTable->setItemDelegateForColumn(SplitAmountColumn, new AmountDelegate(learnerTable));
    learnerTable->verticalHeader()->setVisible(false);
    // Rows are one line high: a fixed height spares measuring thousands of rows.
    learnerTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    learnerTable->setWordWrap(false);
    layout->addWidget(learnerTable, 1);

    totalsLabel = new QLabel();
    totalsLabel->setObjectName(QStringLiteral("totalsLabel"));
    totalsLabel->setStyleSheet(QStringLiteral("font-weight: 700; color: #0f172a; font-size: 12px;"));
    layout->addWidget(totalsLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Post Bursary Split"));
    // Accepting writes no receipts. The caller passes the accepted dialog to post() for that.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const QLocale locale;
    for (int i = 0; i < m_learners.size(); ++i) {
        const StudentRecord &learner = m_learners.at(i);
        // Starts with the owing learners among the first ten rows ticked. The limit counts rows,
        // not owing learners: if rows 0, 4 and 20 owe, only 0 and 4 are ticked. A balance of
        // exactly 0.01 doesn't count as owing.
        const bool ticked = learner.feeBalance > 0.01 && i <= 9;
        auto *select = new QTableWidgetItem();
        select->setFlags(kReadOnly | Qt::ItemIsUserCheckable);
        select->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        learnerTable->setItem(i, SplitSelectColumn, select);
        auto *admission = new QTableWidgetItem(learner.admissionNo);
        admission->setFlags(kReadOnly);
        learnerTable->setItem(i, SplitAdmissionColumn, admission);
        auto *name = new QTableWidgetItem(learner.fullName);
        name->setFlags(kReadOnly);
        learnerTable->setItem(i, SplitNameColumn, name);
        auto *balance
            = new QTableWidgetItem(QStringLiteral("%1 • Bal: %2")
                                       .arg(learner.gradeLevel, locale.toString(learner.feeBalance, 'f', 2)));
        balance->setFlags(kReadOnly);
        learnerTable->setItem(i, SplitBalanceColumn, balance);
        auto *amount = new QTableWidgetItem();
        // Stored as a number from the start, so amount() and the editor read a double even in rows
        // nobody has touched.
        amount->setData(Qt::EditRole, 0.0);
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only a ticked learner's amount can be edited.
        amount->setFlags(ticked ? kReadOnly | Qt::ItemIsEditable : Qt::ItemIsSelectable);
        learnerTable->setItem(i, SplitAmountColumn, amount);
    }
    // Sized to the contents once, from the first rows; the name takes what is left.
    QHeaderView *header = learnerTable->horizontalHeader();
    // Caps the number of rows measured for column widths, which keeps opening quick with a long
    // list. It must be set before resizeColumnsToContents to have an effect.
    header->setResizeContentsPrecision(200);
    learnerTable->resizeColumnsToContents();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(SplitNameColumn, QHeaderView::Stretch);
    header->resizeSection(SplitAmountColumn, qMax(header->sectionSize(SplitAmountColumn), 150));

    // Connected only after every cell exists. A change reported during filling would reach
    // updateBursaryTotals, which reads all the rows and would meet null items in those not yet
    // made.
    connect(learnerTable, &QTableWidget::itemChanged, this, &BursarySplitDialog::cellChanged);
    connect(lumpSumSpin, &QDoubleSpinBox::valueChanged, this, &BursarySplitDialog::updateBursaryTotals);
    connect(filter, &QLineEdit::textChanged, this, &BursarySplitDialog::filterRows);
    connect(checkOwingButton, &QPushButton::clicked, this, &BursarySplitDialog::checkOwing);
    connect(uncheckButton, &QPushButton::clicked, this, &BursarySplitDialog::uncheckAll);
    connect(equalButton, &QPushButton::clicked, this, &BursarySplitDialog::distributeEqually);
    connect(fillButton, &QPushButton::clicked, this, &BursarySplitDialog::fillFullBalance);
    // Filling the table ran no handler, so the label needs this first call to show the rows ticked
    // at the start.
    updateBursaryTotals();
}

// The row must be within the table; the item isn't checked for null because the constructor fills
// every cell.
bool BursarySplitDialog::isTicked(int row) const
{
    return learnerTable->item(row, SplitSelectColumn)->checkState() == Qt::Checked;
}

double BursarySplitDialog::amount(int row) const
{
    return learnerTable->item(row, SplitAmountColumn)->data(Qt::EditRole).toDouble();
}

void BursarySplitDialog::setAmount(int row, double value)
{
    // Blocks only the table's own signals, so cellChanged doesn't run, while the model still tells
    // the view to repaint the cell. The caller must call updateBursaryTotals when it has finished.
    const QSignalBlocker quiet(learnerTable);
    learnerTable->item(row, SplitAmountColumn)->setData(Qt::EditRole, value);
}

// For a tick, the cell already has its new state when this runs. toggleRow then brings the row's
// amount cell into line with it.
void BursarySplitDialog::cellChanged(QTableWidgetItem *item)
{
    if (item->column() == SplitSelectColumn)
        toggleRow(item->row(), item->checkState() == Qt::Checked);
    else if (item->column() == SplitAmountColumn)
        updateBursaryTotals();
}

void BursarySplitDialog::toggleRow(int row, bool ticked)
{
    setTicked(row, ticked);
    updateBursaryTotals();
}

void BursarySplitDialog::setTicked(int row, bool ticked)
{
    // Quietly: a change of many rows works the totals out once, at its end.
    const QSignalBlocker quiet(learnerTable);
    learnerTable->item(row, SplitSelectColumn)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    QTableWidgetItem *amountItem = learnerTable->item(row, SplitAmountColumn);
    // Changing flags also counts as an item change, one more reason for the blocker above. Without
    // ItemIsEnabled the amount of an unticked row is greyed out and can't be opened for editing.
    amountItem->setFlags(ticked ? kReadOnly | Qt::ItemIsEditable : Qt::ItemIsSelectable);
    if (!ticked)
        amountItem->setData(Qt::EditRole, 0.0);
}

// Adds up ticked rows whether or not the filter hides them, as allocations() does. The remainder
// turns negative when more is allotted than the cheque holds: 10,000 less 12,500 shows -2,500.00.
// A ticked row with amount 0 is counted among the selected learners here, though allocations()
// leaves it out.
void BursarySplitDialog::updateBursaryTotals()
{
    int count = 0;
    double total = 0;
    for (int i = 0; i < m_learners.size(); ++i) {
        if (isTicked(i)) {
            ++count;
            total += amount(i);
        }
    }
    const QLocale locale;
    totalsLabel->setText(
        QStringLiteral("Selected: %1 learners  •  Allocated Total: KES %2  •  Cheque Unallocated "
                       "Remainder: KES %3")
            .arg(count)
            .arg(locale.toString(total, 'f', 2), locale.toString(lumpSumSpin->value() - total, 'f', 2)));
}

// Hides rows without touching their ticks or amounts, so a learner ticked earlier stays in the
// split after being filtered out of view. An empty or blank filter shows every row.
void BursarySplitDialog::filterRows(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    for (int i = 0; i < m_learners.size(); ++i) {
        const StudentRecord &learner = m_learners.at(i);
        const bool shown = needle.isEmpty() || learner.admissionNo.toLower().contains(needle)
            || learner.fullName.toLower().contains(needle) || learner.gradeLevel.toLower().contains(needle);
        learnerTable->setRowHidden(i, !shown);
    }
}

// Works on the visible rows only, so a filter such as a grade limits what it changes. It also
// unticks visible rows that owe nothing, which resets their amounts to 0.
void BursarySplitDialog::checkOwing()
{
    for (int i = 0; i < m_learners.size(); ++i) {
        if (learnerTable->isRowHidden(i))
            continue;
        const bool ticked = m_learners.at(i).feeBalance > 0.01;
        // Rows already in the right state are left alone, and a learner who owes and was ticked
        // keeps the amount entered.
        if (isTicked(i) != ticked)
            setTicked(i, ticked);
    }
    updateBursaryTotals();
}

// Unlike checkOwing, this reaches hidden rows too, so no tick is left behind by a filter.
void BursarySplitDialog::uncheckAll()
{
    for (int i = 0; i < m_learners.size(); ++i) {
        if (isTicked(i))
            setTicked(i, false);
    }
    updateBursaryTotals();
}

// Replaces the amounts of all ticked rows, hidden ones included, even those typed by hand.
void BursarySplitDialog::distributeEqually()
{
    QList<int> ticked;
    for (int i = 0; i < m_learners.size(); ++i) {
        if (isTicked(i))
            ticked << i;
    }
    // With nobody ticked there is nothing to share, and the division below would be by zero.
    if (ticked.isEmpty())
        return;
    // Whole cents: the first ticked row takes the cents left over, so the shares add up to the lump sum.
    const qint64 lumpCents = qRound64(lumpSumSpin->value() * 100);
    // For 1,000.00 among three learners, 100000 cents give shares of 33333 with 1 left over, so
    // the rows get 333.34, 333.33 and 333.33. The lump sum is rounded to cents first because a
    // product such as 0.29 * 100 falls just under 29 in a double and would lose a cent if cut off.
    const qint64 shareCents = lumpCents / ticked.size();
    const qint64 restCents = lumpCents - shareCents * ticked.size();
    for (int k = 0; k < ticked.size(); ++k)
        setAmount(ticked.at(k), double(shareCents + (k == 0 ? restCents : 0)) / 100.0);
    updateBursaryTotals();
}

// Gives each ticked learner the balance owed without looking at the lump sum, so the remainder may
// go below zero. A ticked learner with no positive balance keeps the amount already there.
void BursarySplitDialog::fillFullBalance()
{
    for (int i = 0; i < m_learners.size(); ++i) {
        if (isTicked(i) && m_learners.at(i).feeBalance > 0)
            setAmount(i, m_learners.at(i).feeBalance);
    }
    updateBursaryTotals();
}

// Rows become learner ids here, the form that post() checks and sends to the database.
QList<QPair<int, double>> BursarySplitDialog::allocations() const
{
    QList<QPair<int, double>> list;
    for (int i = 0; i < m_learners.size(); ++i) {
        if (isTicked(i) && amount(i) > 0)
            list.append({m_learners.at(i).id, amount(i)});
    }
    return list;
}

QString BursarySplitDialog::sponsor() const
{
    return sponsorCombo->currentText().trimmed();
}

QString BursarySplitDialog::reference() const
{
    return referenceEdit->text().trimmed();
}

QString BursarySplitDialog::votehead() const
{
    return voteheadCombo->currentText().trimmed();
}

// Static, with a separate parent for its messages, because it runs once the dialog has been
// accepted. Each check returns 0 before anything is written, so 0 tells the caller that no
// receipts were made.
int BursarySplitDialog::post(
    QWidget *parent, const BursarySplitDialog &dialog, const std::function<void()> &posted)
{
    const QList<QPair<int, double>> list = dialog.allocations();
    if (list.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("No Allocations"),
            QStringLiteral("Select at least one learner with a positive bursary amount."));
        return 0;
    }
    // The list was read when the form opened: a learner removed meanwhile by
    // another desk is named, and nothing of the batch is posted, rather than
    // the whole batch meeting the store's bare refusal of a record that
    // points at nobody.
    QStringList removed;
    for (const auto &allocation : list) {
        // A learner counts as present only if the record that comes back carries the id asked for.
        if (DatabaseManager::instance().studentById(allocation.first).id == allocation.first)
            continue;
        // The name and admission number come from the dialog's own copy, since the database no
        // longer gives a matching record for this id.
        for (const StudentRecord &learner : dialog.m_learners) {
            if (learner.id == allocation.first)
                removed << QStringLiteral("%1 (%2)").arg(learner.fullName, learner.admissionNo);
        }
    }
    if (!removed.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("Bursary Allocation Failed"),
            QStringLiteral("Removed from the school while this form was open: %1. Nothing was posted; untick "
                           "them or cancel.")
                .arg(removed.join(QStringLiteral(", "))));
        return 0;
    }
    // Asked last, once the batch has passed the other checks, so the user isn't questioned about a
    // split that would be turned down anyway.
    if (!ClockDoubtQuestion::maySave(parent))
        return 0;
    QString error;
    const int written = DatabaseManager::instance().recordBursaryBatch(
        dialog.sponsor(), dialog.reference(), dialog.votehead(), list, &error);
    // The callback may be empty, as it is by default, and calling an empty std::function throws.
    // It runs before the message, so the page has been reloaded by the time the user reads it.
    if (written > 0) {
        if (posted)
            posted();
        Prompt::information(parent, QStringLiteral("Bursary Split Posted"),
            QStringLiteral("Issued %1 official bursary receipt(s) under %2.")
                .arg(written)
                .arg(dialog.sponsor()));
        return written;
    }
    // Reached when no receipt was written. The general wording stands in when the database gave no
    // reason.
    Prompt::warning(parent, QStringLiteral("Bursary Allocation Failed"),
        error.isEmpty() ? QStringLiteral("No bursary entries were posted.") : error);
    return 0;
}

} // namespace orvanta
