#pragma once

#include "core/records/Records.h"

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
class MpesaReconcileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MpesaReconcileDialog(QWidget *parent = nullptr);
    ~MpesaReconcileDialog() override;

    // Reads the chosen file straight into the statement reader; the box
    // shows a cut preview of it, read only, until "Paste Instead".
    void browseStatementFile();
    void pasteInstead();
    void parseAndMatch();
    void applyMatches();

    // The statement's lines as shown, with the votehead chosen for each.
    const QList<MpesaStatementRow> &rows() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitLearnerColumn();

    // The statement the reader reads: the file's whole text when one was
    // chosen, else what the box holds.
    QString statementText() const;

    QTextEdit *statementEdit = nullptr;
    QLabel *fileLabel = nullptr;
    QPushButton *pasteButton = nullptr;
    bool m_fromFile = false;
    QString m_fileText;
    QString m_fileNote; // what the decoder said of the file's encoding
    QTableView *matchTable = nullptr;
    StatementMatchModel *matchModel = nullptr;
    FinanceEmptyTableNote *emptyNote = nullptr;
    QLabel *totalsLabel = nullptr;
    QLabel *readNotesLabel = nullptr;
    QPushButton *applyButton = nullptr;
};

} // namespace orvanta
