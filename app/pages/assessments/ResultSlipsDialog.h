#pragma once

#include "core/gateways/ResultSlips.h"

#include "core/ui/CensusDialog.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QTableWidget;

namespace orvanta {

// Result slips to guardians: the user picks a grade, stream, term and
// channel, sees one preview line per learner with the exact message, ticks
// the recipients and sends. What is sent comes from the slips built here,
// never from the preview cells.
class ResultSlipsDialog : public CensusDialog
{
    Q_OBJECT

public:
    // The page's grade and term filters choose the first grade and term.
    ResultSlipsDialog(const QString &pageGrade, const QString &pageTerm, QWidget *parent = nullptr);

    // Rebuilds the slips and the preview from the current choices.
    void buildResultSlips();
    const QList<ResultSlipRow> &slips() const { return m_slips; }
    // The slips whose send box is ticked (and enabled), in table order.
    QList<ResultSlipRow> tickedSlips() const;
    ResultSlipChannel channel() const;
    QString term() const;

    // Sends the ticked slips off the window's thread with a progress window
    // that blocks nothing, and returns at once; when they are out it shows
    // the summary on `summaryParent` (the status line and activity log when
    // that was closed meanwhile) and offers to send again exactly the slips
    // that may have been delivered. `finished` then hears the outcome,
    // counting those the sends again took. The dialog itself may be gone
    // by then: the batch keeps its own copy of the slips.
    void sendTicked(QWidget *summaryParent, std::function<void(const ResultSlipDispatch &)> finished = {});

private:
    QComboBox *gradeCombo = nullptr;
    QComboBox *streamCombo = nullptr;
    QComboBox *termCombo = nullptr;
    QComboBox *channelCombo = nullptr;
    QCheckBox *includeBalanceCheck = nullptr;
    QCheckBox *skipLockedCheck = nullptr;
    QTableWidget *table = nullptr;
    QString m_schoolName;
    QList<ResultSlipRow> m_slips;
    QList<QCheckBox *> m_checks;
};

} // namespace orvanta
