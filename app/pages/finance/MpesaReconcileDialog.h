#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTableView;
class QTextEdit;

namespace orvanta {

class FinanceEmptyTableNote;
class StatementMatchModel;

// Turns a pasted or loaded M-Pesa Paybill / bank C2B statement into fee
// payments: every line is shown with the learner it was matched to, the
// bursar picks a votehead per line, and the matched lines are posted at once.
// Accepted only when at least one payment was recorded.
class MpesaReconcileDialog : public CheckedDialog
{
    Q_OBJECT

public:
    explicit MpesaReconcileDialog(QWidget *parent = nullptr);
    ~MpesaReconcileDialog() override;

    void browseStatementFile();
    void parseAndMatch();
    void applyMatches();

    // The statement's lines as shown, with the votehead chosen for each.
    const QList<MpesaStatementRow> &rows() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitLearnerColumn();

    QTextEdit *statementEdit = nullptr;
    // What the decoder said of the chosen file's encoding and what the box
    // leaves out of it, shown with the reader's notes until the box's text
    // changes.
    QStringList m_fileNotes;
    QTableView *matchTable = nullptr;
    StatementMatchModel *matchModel = nullptr;
    FinanceEmptyTableNote *emptyNote = nullptr;
    QLabel *totalsLabel = nullptr;
    QLabel *readNotesLabel = nullptr;
    QPushButton *applyButton = nullptr;
};

} // namespace orvanta
