/*
 * Shares one sponsor payment among several learners and writes the result in one database call.
 * The constructor builds a table row per learner, and one index serves the table, m_learners,
 * m_checks and m_amounts. Ticks and amount edits lead to updateBursaryTotals(), which recomputes
 * the summary from the widgets. Closing the dialog writes nothing: post() reads the choices from
 * the dialog, which must still exist, and then calls the database.
 */
#include "app/pages/BursarySplitDialog.h"

#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace orvanta {

namespace {

QPushButton *secondaryButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty("class", QStringLiteral("SecondaryButton"));
    return button;
}

} // namespace

BursarySplitDialog::BursarySplitDialog(const QList<StudentRecord> &learners, QWidget *parent)
    : QDialog(parent)
    , m_learners(learners)
{
    setObjectName(QStringLiteral("BursarySplitDialog"));
    setWindowTitle(QStringLiteral("NG-CDF / County Bursary & Capitation Split"));
    setModal(true);
    AppTheme::fitToScreen(this, 820, 640, 520, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *explain = new QLabel(QStringLiteral(
        "Split a single sponsor cheque, NG-CDF ward allocation, or government capitation lump-sum across multiple "
        "learners. Each checked learner receives an official BRS receipt."));
    explain->setWordWrap(true);
    explain->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
    layout->addWidget(explain);

    auto *forms = new QHBoxLayout();
    forms->setSpacing(16);
    auto *left = new QFormLayout();
    sponsorCombo = new QComboBox();
    sponsorCombo->setObjectName(QStringLiteral("sponsorCombo"));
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
    // The range has to come before the value: a QDoubleSpinBox starts with a maximum of 99.99 and
    // would cut 50000 down to that.
    lumpSumSpin->setRange(0, 100000000);
    lumpSumSpin->setDecimals(2);
    lumpSumSpin->setPrefix(QStringLiteral("KES "));
    lumpSumSpin->setValue(50000);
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
    auto *checkOwingButton = secondaryButton(QStringLiteral("Check Balance > 0"), QStringLiteral("checkOwingButton"));
    auto *uncheckButton = secondaryButton(QStringLiteral("Uncheck All"), QStringLiteral("uncheckAllButton"));
    auto *equalButton
        = secondaryButton(QStringLiteral("Distribute Lump-Sum Equally"), QStringLiteral("distributeButton"));
    auto *fillButton = secondaryButton(QStringLiteral("Fill Full Fee Balance"), QStringLiteral("fillBalanceButton"));
    tools->addWidget(filter, 1);
    tools->addWidget(checkOwingButton);
    tools->addWidget(uncheckButton);
    tools->addWidget(equalButton);
    tools->addWidget(fillButton);
    layout->addLayout(tools);

    // Rows must stay in the order of m_learners, because the row number is the list index. Sorting
    // would move the text cells but not the cell widgets, leaving names beside other learners'
    // amounts.
    learnerTable = new QTableWidget(int(m_learners.size()), 5);
    learnerTable->setObjectName(QStringLiteral("learnerTable"));
    learnerTable->setHorizontalHeaderLabels({QStringLiteral("Select"), QStringLiteral("Admission No"),
        QStringLiteral("Learner Name"), QStringLiteral("Grade & Balance"), QStringLiteral("Bursary Amount (KES)")});
    learnerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    learnerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    learnerTable->verticalHeader()->setVisible(false);
    learnerTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    learnerTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(learnerTable, 1);

    totalsLabel = new QLabel();
    totalsLabel->setObjectName(QStringLiteral("totalsLabel"));
    totalsLabel->setStyleSheet(QStringLiteral("font-weight: 700; color: #0f172a; font-size: 12px;"));
    layout->addWidget(totalsLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Post Bursary Split"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const QLocale locale;
    m_checks.reserve(m_learners.size());
    m_amounts.reserve(m_learners.size());
    learnerTable->setUpdatesEnabled(false);
    for (int i = 0; i < m_learners.size(); ++i) {
        const StudentRecord &learner = m_learners.at(i);
        // A cell widget is stretched over its cell, so the box sits in a holder whose layout
        // centres it. The table owns the holder; m_checks only points into it.
        auto *holder = new QWidget();
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->setAlignment(Qt::AlignCenter);
        auto *check = new QCheckBox();
        // Pre-ticks learners who owe more than 0.01, but only in rows 0 to 9, so at most ten start
        // selected. The signal is not connected yet, so toggleRow() does not run and the amount
        // box is enabled separately below.
        check->setChecked(learner.feeBalance > 0.01 && i <= 9);
        holderLayout->addWidget(check);
        learnerTable->setCellWidget(i, 0, holder);
        learnerTable->setItem(i, 1, new QTableWidgetItem(learner.admissionNo));
        learnerTable->setItem(i, 2, new QTableWidgetItem(learner.fullName));
        learnerTable->setItem(i, 3,
            new QTableWidgetItem(QStringLiteral("%1 • Bal: %2")
                                     .arg(learner.gradeLevel, locale.toString(learner.feeBalance, 'f', 2))));
        auto *amount = new QDoubleSpinBox();
        amount->setRange(0, 10000000);
        amount->setDecimals(2);
        amount->setValue(0);
        amount->setEnabled(check->isChecked());
        learnerTable->setCellWidget(i, 4, amount);
        m_checks << check;
        m_amounts << amount;
        // The row number is captured by value because i changes on the next pass.
        connect(check, &QCheckBox::toggled, this, [this, i](bool ticked) { toggleRow(i, ticked); });
        connect(amount, &QDoubleSpinBox::valueChanged, this, &BursarySplitDialog::updateBursaryTotals);
    }
    learnerTable->setUpdatesEnabled(true);

    connect(lumpSumSpin, &QDoubleSpinBox::valueChanged, this, &BursarySplitDialog::updateBursaryTotals);
    connect(filter, &QLineEdit::textChanged, this, &BursarySplitDialog::filterRows);
    connect(checkOwingButton, &QPushButton::clicked, this, &BursarySplitDialog::checkOwing);
    connect(uncheckButton, &QPushButton::clicked, this, &BursarySplitDialog::uncheckAll);
    connect(equalButton, &QPushButton::clicked, this, &BursarySplitDialog::distributeEqually);
    connect(fillButton, &QPushButton::clicked, this, &BursarySplitDialog::fillFullBalance);
    // Gives the pre-ticked learners an opening split of the default 50000; with four ticked, each
    // starts at 12500.
    distributeEqually();
}

// Keeps the rule that an unticked row has a disabled amount box holding zero. Setting zero updates
// the totals only if the value changes, so the explicit call is needed when a row already at zero
// is toggled.
void BursarySplitDialog::toggleRow(int row, bool ticked)
{
    QDoubleSpinBox *amount = m_amounts.at(row);
    amount->setEnabled(ticked);
    if (!ticked)
        amount->setValue(0);
    updateBursaryTotals();
}

// Sums the ticked rows, hidden or not, and counts a ticked row even when its amount is zero. The
// remainder can go negative: 50000 with 60000 allocated gives -10000.
void BursarySplitDialog::updateBursaryTotals()
{
    int count = 0;
    double total = 0;
    for (int i = 0; i < m_checks.size(); ++i) {
        if (m_checks.at(i)->isChecked()) {
            ++count;
            total += m_amounts.at(i)->value();
        }
    }
    const QLocale locale;
    totalsLabel->setText(QStringLiteral("Selected: %1 learners  •  Allocated Total: KES %2  •  Cheque Unallocated "
                                        "Remainder: KES %3")
                             .arg(count)
                             .arg(locale.toString(total, 'f', 2), locale.toString(lumpSumSpin->value() - total, 'f', 2)));
}

// Matches the trimmed text, ignoring case, against admission number, name and grade; blank text
// shows every row. Rows are hidden, not removed, so row numbers stay valid and a hidden row keeps
// its tick and amount, which still count in totals, splits and posting.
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

// Touches visible rows only, so filtering first limits the choice. A visible learner owing 0.01 or
// less is unticked, which clears the amount through toggleRow(). A newly ticked row stays at zero
// until an amount is typed or filled in.
void BursarySplitDialog::checkOwing()
{
    for (int i = 0; i < m_checks.size(); ++i) {
        if (!learnerTable->isRowHidden(i))
            m_checks.at(i)->setChecked(m_learners.at(i).feeBalance > 0.01);
    }
    updateBursaryTotals();
}

// Covers hidden rows too, unlike checkOwing(). Each box that changes runs toggleRow(), which
// zeroes and disables its amount.
void BursarySplitDialog::uncheckAll()
{
    for (QCheckBox *check : std::as_const(m_checks))
        check->setChecked(false);
    updateBursaryTotals();
}

// Replaces the amounts of all ticked rows, hidden ones included, so figures typed there by hand
// are lost. With nothing ticked it returns early, which also keeps the division below from
// dividing by zero.
void BursarySplitDialog::distributeEqually()
{
    QList<int> ticked;
    for (int i = 0; i < m_checks.size(); ++i) {
        if (m_checks.at(i)->isChecked())
            ticked << i;
    }
    if (ticked.isEmpty())
        return;
    // Whole cents: the first ticked row takes the cents left over, so the shares add up to the lump sum.
    const qint64 lumpCents = qRound64(lumpSumSpin->value() * 100);
    // Integer division drops the fraction: 50000.00 over 3 rows is 5000000 cents, a share of
    // 1666666 with 2 left over, so the first row gets 16666.68 and the others 16666.66.
    const qint64 shareCents = lumpCents / ticked.size();
    const qint64 restCents = lumpCents - shareCents * ticked.size();
    for (int k = 0; k < ticked.size(); ++k) {
        QDoubleSpinBox *amount = m_amounts.at(ticked.at(k));
        // Silences the amount box until the end of this pass; otherwise the totals would be
        // recomputed for each changed row instead of once after the loop.
        const QSignalBlocker quiet(amount);
        amount->setValue(double(shareCents + (k == 0 ? restCents : 0)) / 100.0);
    }
    updateBursaryTotals();
}

// Sets each ticked row that owes money to its whole balance and leaves the other rows alone. The
// lump sum is not consulted: balances of 30000 and 25000 against 50000 leave a remainder of -5000.
void BursarySplitDialog::fillFullBalance()
{
    for (int i = 0; i < m_checks.size(); ++i) {
        if (m_checks.at(i)->isChecked() && m_learners.at(i).feeBalance > 0) {
            QDoubleSpinBox *amount = m_amounts.at(i);
            const QSignalBlocker quiet(amount);
            amount->setValue(m_learners.at(i).feeBalance);
        }
    }
    updateBursaryTotals();
}

// Pairs each learner's id with the amount, in table order. Ticked rows at zero are dropped, so the
// list can be shorter than the selected count on the label.
QList<QPair<int, double>> BursarySplitDialog::allocations() const
{
    QList<QPair<int, double>> list;
    for (int i = 0; i < m_checks.size(); ++i) {
        if (m_checks.at(i)->isChecked() && m_amounts.at(i)->value() > 0)
            list.append({m_learners.at(i).id, m_amounts.at(i)->value()});
    }
    return list;
}

// The box is editable, so this is a preset or typed text, and can be empty.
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

// Returns the count reported by the database. A result of 0 means either no usable allocation or a
// failed write, and the user has already been warned in both cases.
int BursarySplitDialog::post(
    QWidget *parent, const BursarySplitDialog &dialog, const std::function<void()> &posted)
{
    const QList<QPair<int, double>> list = dialog.allocations();
    if (list.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("No Allocations"),
            QStringLiteral("Select at least one learner with a positive bursary amount."));
        return 0;
    }
    QString error;
    const int written = DatabaseManager::instance().recordBursaryBatch(
        dialog.sponsor(), dialog.reference(), dialog.votehead(), list, &error);
    // The callback runs before the success message, and is tested first because calling an empty
    // std::function throws.
    if (written > 0) {
        if (posted)
            posted();
        Prompt::information(parent, QStringLiteral("Bursary Split Posted"),
            QStringLiteral("Issued %1 official BRS bursary receipt(s) under %2.").arg(written).arg(dialog.sponsor()));
        return written;
    }
    Prompt::warning(parent, QStringLiteral("Bursary Allocation Failed"),
        error.isEmpty() ? QStringLiteral("No bursary entries were posted.") : error);
    return 0;
}

} // namespace orvanta
