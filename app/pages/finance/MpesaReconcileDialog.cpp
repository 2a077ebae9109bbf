#include "app/pages/finance/MpesaReconcileDialog.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/pages/finance/FinanceTableModels.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ChoiceDelegate.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/ImportTextBox.h"
#include "core/ui/Prompt.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {

namespace {
const FormCensus::Entry censusMpesaReconcile("m-pesa statement", FormCensus::Kind::Creates,
    "posts a statement's lines, each checked against the receipts already stored by the reconcile, whose "
    "tests read every refusal");
} // namespace

namespace {

constexpr int kLearnerColumn = 4;
// Room for the learner's heading and a name of usual length.
constexpr int kLearnerLeast = 180;

// The reader's notes as the dialog shows them: the first few, and how many
// more there are.
QString readNotesText(const QStringList &notes)
{
    if (notes.isEmpty())
        return QString();
    constexpr int shown = 5;
    // Notes of the file or the header beside the lines refused need a
    // heading that counts notes, not lines.
    const bool linesOnly = std::all_of(notes.cbegin(), notes.cend(),
        [](const QString &note) { return note.endsWith(QLatin1String("the line was not read.")); });
    QString text = linesOnly
        ? QStringLiteral("%1 statement line(s) could not be read:").arg(displayNumber(notes.size()))
        : QStringLiteral("Notes on the statement (%1):").arg(displayNumber(notes.size()));
    for (int i = 0; i < qMin(shown, int(notes.size())); ++i)
        text += QStringLiteral("\n\u2022 ") + notes.at(i);
    if (notes.size() > shown)
        text += QStringLiteral("\n\u2022 \u2026 and %1 more.").arg(displayNumber(notes.size() - shown));
    return text;
}

} // namespace

MpesaReconcileDialog::MpesaReconcileDialog(QWidget *parent)
    : CheckedDialog(censusMpesaReconcile, parent)
{
    setObjectName(QStringLiteral("MpesaReconcileDialog"));
    setWindowTitle(
        QStringLiteral("Kenyan School Fee Auto-Reconciler — M-Pesa Paybill & Bank C2B Statements"));
    setModal(true);
    AppTheme::fitToScreen(this, 1140, 720, 640, 460);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    auto *heading = new QLabel(
        QStringLiteral("Paste Safaricom M-Pesa Paybill / Bank C2B Statement text or upload CSV:"));
    heading->setStyleSheet(
        QStringLiteral("font-weight:700; font-size:12px; color:%1;").arg(AppTheme::surfaceColours().heading));
    layout->addWidget(heading);

    statementEdit = new QTextEdit();
    statementEdit->setObjectName(QStringLiteral("statementEdit"));
    statementEdit->setAcceptRichText(false);
    statementEdit->setFixedHeight(110);
    // The order the statement reader takes the fields in, so the hint matches what is matched.
    statementEdit->setPlaceholderText(QStringLiteral(
        "Paste CSV lines here (Receipt No, Completion Time, Details, Sender Name, Account No, Paid In)..."));
    layout->addWidget(statementEdit);
    // A chosen statement goes straight to the reader; the box shows it cut
    // where laying it out whole would hold the window.
    new ImportTextBox(statementEdit);
    // A text pasted or typed over a chosen file is not that file.
    connect(statementEdit, &QTextEdit::textChanged, this, [this] { m_fileNotes.clear(); });

    auto *browse = new QPushButton(QStringLiteral("📁 Browse Statement File..."));
    browse->setObjectName(QStringLiteral("browseButton"));
    // "&&": the ampersand is the text's own, not the mark of a shortcut key.
    auto *parse = new QPushButton(QStringLiteral("🔍 Parse && Auto-Match Learners"));
    parse->setObjectName(QStringLiteral("parseButton"));
    parse->setStyleSheet(QStringLiteral(
        "background:#2563eb; color:white; font-weight:700; padding:6px 16px; border-radius:6px;"));
    connect(browse, &QPushButton::clicked, this, &MpesaReconcileDialog::browseStatementFile);
    connect(parse, &QPushButton::clicked, this, &MpesaReconcileDialog::parseAndMatch);
    layout->addWidget(AppTheme::createFlowRow({browse, parse}, this, 8, 8));

    // A statement runs to thousands of lines: one model row each, and a
    // selector only in the votehead cell being edited.
    matchModel = new StatementMatchModel(LocalizationManager::instance()->currencyCode(), this);
    matchTable = new QTableView();
    matchTable->setObjectName(QStringLiteral("matchTable"));
    matchTable->setModel(matchModel);
    matchTable->setAlternatingRowColors(true);
    matchTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    matchTable->setWordWrap(false);
    // The statement's own cells are read only: only the votehead choice is
    // posted, and only its cells can be edited.
    matchTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
        | QAbstractItemView::EditKeyPressed);
    matchTable->setItemDelegateForColumn(StatementMatchModel::voteheadColumn,
        new ChoiceDelegate({QStringLiteral("Tuition"), QStringLiteral("Boarding"), QStringLiteral("Lunch"),
                               QStringLiteral("Transport"), QStringLiteral("Activity")},
            QStringLiteral("voteheadEditor"), matchTable));
    matchTable->verticalHeader()->setVisible(false);
    matchTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    matchTable->verticalHeader()->setDefaultSectionSize(28);
    // Widths set once for the usual texts, never narrower than the heading;
    // the learner takes what is left (see fitLearnerColumn) and a cut cell
    // or heading shows whole as its tip.
    const int widths[] = {96, 92, 130, 104, kLearnerLeast, 110, 110, 110, 130};
    QHeaderView *columns = matchTable->horizontalHeader();
    for (int column = 0; column < 9; ++column)
        columns->resizeSection(column, qMax(widths[column], columns->sectionSizeHint(column)));
    layout->addWidget(matchTable, 1);
    emptyNote = new FinanceEmptyTableNote(matchTable,
        QStringLiteral("Paste the statement above or browse for its file, then press \u201CParse & "
                       "Auto-Match Learners\u201D: each line is listed here with the learner it matched."));

    totalsLabel = new QLabel(QStringLiteral("No statement parsed yet."));
    totalsLabel->setObjectName(QStringLiteral("totalsLabel"));
    totalsLabel->setWordWrap(true);
    totalsLabel->setStyleSheet(
        QStringLiteral("font-weight:700; font-size:12px; color:%1;").arg(AppTheme::surfaceColours().label));
    layout->addWidget(totalsLabel);

    // What the reader could not read stands beside the figures, so that a
    // line left out is seen before the rest are posted.
    readNotesLabel = new QLabel();
    readNotesLabel->setObjectName(QStringLiteral("readNotesLabel"));
    readNotesLabel->setTextFormat(Qt::PlainText);
    readNotesLabel->setWordWrap(true);
    readNotesLabel->setStyleSheet(QStringLiteral("font-size:12px; color:#b45309;"));
    readNotesLabel->setVisible(false);
    layout->addWidget(readNotesLabel);

    applyButton = new QPushButton(QStringLiteral("⚡ Apply Reconciled Payments to Student Ledgers"));
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setEnabled(false);
    applyButton->setStyleSheet(
        QStringLiteral("background:#059669; color:white; font-weight:700; padding:8px 18px; "
                       "border-radius:6px; font-size:13px;"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(applyButton, &QPushButton::clicked, this, &MpesaReconcileDialog::applyMatches);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(AppTheme::createFlowRow({applyButton, cancel}, this, 8, 8));
}

MpesaReconcileDialog::~MpesaReconcileDialog() = default;

void MpesaReconcileDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitLearnerColumn();
}

// A stretching learner column took only what the fixed columns left: on a
// small screen its heading read "CHED LEA". It takes what is left, never
// less than its heading and a name's room, and the table scrolls sideways
// below that.
void MpesaReconcileDialog::fitLearnerColumn()
{
    QHeaderView *columns = matchTable->horizontalHeader();
    int others = 0;
    for (int column = 0; column < columns->count(); ++column) {
        if (column != kLearnerColumn)
            others += columns->sectionSize(column);
    }
    const int least = qMax(kLearnerLeast, columns->sectionSizeHint(kLearnerColumn));
    // The room of the rows, leaving the vertical scroll bar its place so
    // that a long statement does not push the last column out of sight.
    const int room = matchTable->maximumViewportSize().width()
        - matchTable->verticalScrollBar()->sizeHint().width() - others;
    columns->resizeSection(kLearnerColumn, qMax(least, room));
}

void MpesaReconcileDialog::browseStatementFile()
{
    const QString path = Prompt::openFileName(this, QStringLiteral("Open M-Pesa / Bank Statement File"),
        QString(), QStringLiteral("CSV / Text Files (*.csv *.txt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // The text box keeps what it holds; the user learns why nothing was loaded.
    if (!file.open(QIODevice::ReadOnly)) {
        Prompt::warning(this, QStringLiteral("Open Statement File"),
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
    }
    // The decoder's note says in which encoding the file was read, so that
    // the lines refused for damaged cells point to it.
    const DecodedText decoded = decodeImportText(file.readAll());
    const QString cut = ImportTextBox::of(statementEdit)->showFile(decoded.text);
    m_fileNotes.clear();
    for (const QString &note : {decoded.note, cut}) {
        if (!note.isEmpty())
            m_fileNotes << note;
    }
    parseAndMatch();
}

const QList<MpesaStatementRow> &MpesaReconcileDialog::rows() const
{
    return matchModel->rows();
}

void MpesaReconcileDialog::parseAndMatch()
{
    LocalizationManager *money = LocalizationManager::instance();
    DatabaseManager &db = DatabaseManager::instance();
    QStringList notes = m_fileNotes;
    const QString statement = ImportTextBox::of(statementEdit)->text();
    QList<MpesaStatementRow> lines = db.parseMpesaStatement(statement, &notes);
    for (MpesaStatementRow &row : lines)
        row.votehead = QStringLiteral("Tuition");
    // The figures are the posting's own plan: a receipt repeated in the
    // statement, or one the ledger already holds, is not counted as ready.
    MpesaPostingPlan plan;
    QString planError;
    const bool planned = db.planMpesaPosting(lines, &plan, &planError);
    const qsizetype parsed = lines.size();
    matchModel->setLines(std::move(lines), plan.verdicts);
    emptyNote->setNote(statement.trimmed().isEmpty()
            ? QStringLiteral(
                "Paste the statement above or browse for its file, then press \u201CParse & "
                "Auto-Match Learners\u201D: each line is listed here with the learner it matched.")
            : QStringLiteral("No statement lines could be read from the text above."));
    emptyNote->follow();
    QString totals = planned
        ? QStringLiteral("Parsed %1 Transactions  •  Matched: %2 Ready to Credit  •  Total Amount: %3")
              .arg(displayNumber(parsed), displayNumber(plan.toCredit), money->formatMoney(plan.amount))
        : QStringLiteral("Parsed %1 Transactions  •  The ledger could not be read to check them: %2")
              .arg(displayNumber(parsed), planError);
    if (plan.repeated > 0) {
        totals += QStringLiteral("  •  Repeated in the Statement: %1 (credited once)")
                      .arg(displayNumber(plan.repeated));
    }
    totalsLabel->setText(totals);
    readNotesLabel->setText(readNotesText(notes));
    readNotesLabel->setVisible(!notes.isEmpty());
    applyButton->setEnabled(plan.toCredit > 0);
}

void MpesaReconcileDialog::applyMatches()
{
    if (!ClockDoubtQuestion::maySave(this))
        return;
    QString error;
    MpesaPostingReport report;
    const int recorded = DatabaseManager::instance().postMpesaPayments(matchModel->rows(), &error, &report);
    if (recorded < 1) {
        if (error.isEmpty())
            error = QStringLiteral("No matched line with a learner and a positive amount.");
        Prompt::warning(this, QStringLiteral("Reconciliation Failed"),
            QStringLiteral("Could not apply payments: %1").arg(error));
        return;
    }
    // The count and the sum are what was posted; a matched line left out is
    // counted with its reason beside them, never passed over as a success.
    const QString credited
        = QStringLiteral("Successfully credited %1 fee payment transactions to student accounts (%2 in all)!")
              .arg(
                  displayNumber(recorded), LocalizationManager::instance()->formatMoney(report.postedAmount));
    if (report.notPosted.isEmpty()) {
        Prompt::information(this, QStringLiteral("Reconciliation Complete"),
            credited + QStringLiteral("\n\nLedger balances updated."));
    } else {
        Prompt::warning(this, QStringLiteral("Reconciliation Partly Complete"),
            credited
                + QStringLiteral("\n\n%1 matched line(s) were not posted: %2.\n\nLedger balances updated.")
                      .arg(displayNumber(report.notPosted.size()),
                          report.notPosted.join(QStringLiteral(", "))));
    }
    accept();
}

} // namespace orvanta
