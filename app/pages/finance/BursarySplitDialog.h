#pragma once

#include "core/ui/CheckedDialog.h"

#include "core/records/Records.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace orvanta {

// Splits one sponsor cheque, ward allocation or capitation lump sum across
// many learners: tick the learners, give each an amount (by hand, an equal
// share or the full balance), and post one BRS receipt per learner.
// A school lists thousands of learners: each row is plain table cells (a
// checkable cell and an amount cell), and the amount's spin box exists only
// while that cell is being edited.
class BursarySplitDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // Row i shows learner i of `learners` for the dialog's whole life.
    explicit BursarySplitDialog(const QList<StudentRecord> &learners, QWidget *parent = nullptr);

    void updateBursaryTotals();
    void checkOwing();
    void uncheckAll();
    void distributeEqually();
    void fillFullBalance();
    void filterRows(const QString &text);

    // (learner id, amount) of every ticked row with an amount above 0, hidden rows included, in row order.
    QList<QPair<int, double>> allocations() const;
    QString sponsor() const;
    QString reference() const;
    QString votehead() const;

    // Posts the dialog's split after it was accepted and tells the user how it
    // went, running `posted` (the page's reload) first after a success; the
    // number of receipts written.
    static int post(QWidget *parent, const BursarySplitDialog &dialog,
        const std::function<void()> &posted = std::function<void()>());

private:
    void cellChanged(QTableWidgetItem *item);
    void toggleRow(int row, bool ticked);
    // Ticks or unticks a row (an unticked row's amount is 0) without the totals.
    void setTicked(int row, bool ticked);
    bool isTicked(int row) const;
    double amount(int row) const;
    // Sets a row's amount without the totals.
    void setAmount(int row, double value);

    QList<StudentRecord> m_learners;
    QComboBox *sponsorCombo = nullptr;
    QComboBox *voteheadCombo = nullptr;
    QLineEdit *referenceEdit = nullptr;
    QDoubleSpinBox *lumpSumSpin = nullptr;
    QTableWidget *learnerTable = nullptr;
    QLabel *totalsLabel = nullptr;
};

} // namespace orvanta
