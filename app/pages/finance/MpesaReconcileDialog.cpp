#include "app/pages/finance/MpesaReconcileDialog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ChoiceDelegate.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const QString kMatched = QStringLiteral("MATCHED");
constexpr int kVoteheadColumn = 7;

} // namespace

MpesaReconcileDialog::MpesaReconcileDialog(QWidget *parent)
    : QDialog(parent)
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
    heading->setStyleSheet(QStringLiteral("font-weight:700; font-size:12px; color:#0f172a;"));
    layout->addWidget(heading);

    statementEdit = new QTextEdit();
    statementEdit->setObjectName(QStringLiteral("statementEdit"));
    statementEdit->setAcceptRichText(false);
    statementEdit->setFixedHeight(110);
    // The order the statement reader takes the fields in, so the hint matches what is matched.
    statementEdit->setPlaceholderText(QStringLiteral(
        "Paste CSV lines here (Receipt No, Completion Time, Details, Sender Name, Account No, Paid In)..."));
    layout->addWidget(statementEdit);

    auto *browse = new QPushButton(QStringLiteral("📁 Browse Statement File..."));
    browse->setObjectName(QStringLiteral("browseButton"));
    auto *parse = new QPushButton(QStringLiteral("🔍 Parse & Auto-Match Learners"));
    parse->setObjectName(QStringLiteral("parseButton"));
    parse->setStyleSheet(QStringLiteral(
        "background:#2563eb; color:white; font-weight:700; padding:6px 16px; border-radius:6px;"));
    connect(browse, &QPushButton::clicked, this, &MpesaReconcileDialog::browseStatementFile);
    connect(parse, &QPushButton::clicked, this, &MpesaReconcileDialog::parseAndMatch);
    layout->addWidget(AppTheme::createFlowRow({browse, parse}, this, 8, 8));

    matchTable = new QTableWidget(0, 9);
    matchTable->setObjectName(QStringLiteral("matchTable"));
    matchTable->setHorizontalHeaderLabels({QStringLiteral("M-Pesa Ref"), QStringLiteral("Date"),
        QStringLiteral("Sender / Phone"), QStringLiteral("Account / Ref"), QStringLiteral("Matched Learner"),
        QStringLiteral("Current Fee Bal"),
        QStringLiteral("Amount (%1)").arg(LocalizationManager::instance()->currencyCode()),
        QStringLiteral("Target Votehead"), QStringLiteral("Match Status")});
    matchTable->setAlternatingRowColors(true);
    matchTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The statement's own cells are read only: only the votehead choice is
    // posted, and only its cells can be edited.
    matchTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
        | QAbstractItemView::EditKeyPressed);
    matchTable->setItemDelegateForColumn(kVoteheadColumn,
        new ChoiceDelegate({QStringLiteral("Tuition"), QStringLiteral("Boarding"), QStringLiteral("Lunch"),
                               QStringLiteral("Transport"), QStringLiteral("Activity")},
            QStringLiteral("voteheadEditor"), matchTable));
    connect(matchTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == kVoteheadColumn && item->row() < statementRows.size())
            statementRows[item->row()].votehead = item->text();
    });
    matchTable->verticalHeader()->setVisible(false);
    matchTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    matchTable->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    layout->addWidget(matchTable, 1);

    totalsLabel = new QLabel(QStringLiteral("No statement parsed yet."));
    totalsLabel->setObjectName(QStringLiteral("totalsLabel"));
    totalsLabel->setWordWrap(true);
    totalsLabel->setStyleSheet(QStringLiteral("font-weight:700; font-size:12px; color:#475569;"));
    layout->addWidget(totalsLabel);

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

void MpesaReconcileDialog::browseStatementFile()
{
    const QString path = Prompt::openFileName(this, QStringLiteral("Open M-Pesa / Bank Statement File"),
        QString(), QStringLiteral("CSV / Text Files (*.csv *.txt)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // The text box keeps what it holds; the user learns why nothing was loaded.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Prompt::warning(this, QStringLiteral("Open Statement File"),
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
    }
    statementEdit->setPlainText(QString::fromUtf8(file.readAll()));
    parseAndMatch();
}

void MpesaReconcileDialog::parseAndMatch()
{
    LocalizationManager *money = LocalizationManager::instance();
    statementRows = DatabaseManager::instance().parseMpesaStatement(statementEdit->toPlainText());
    const QSignalBlocker quiet(matchTable);
    TableFill fill(matchTable);
    matchTable->setRowCount(0);
    matchTable->setRowCount(int(statementRows.size()));
    int matched = 0;
    double matchedTotal = 0;
    const Qt::Alignment leftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment rightMiddle = Qt::AlignRight | Qt::AlignVCenter;
    for (int i = 0; i < statementRows.size(); ++i) {
        const MpesaStatementRow &row = statementRows.at(i);
        const bool learner = row.matchedStudentId >= 1;
        matchTable->setItem(i, 0, textItem(row.receiptNo, Qt::AlignCenter));
        matchTable->setItem(i, 1, textItem(row.completionTime, Qt::AlignCenter));
        matchTable->setItem(
            i, 2, textItem(QStringLiteral("%1 (%2)").arg(row.senderName, row.details), leftMiddle));
        matchTable->setItem(i, 3, textItem(row.accountRef, Qt::AlignCenter));
        matchTable->setItem(i, 4,
            learner
                ? textItem(QStringLiteral("%1 (%2) — %3")
                               .arg(row.matchedStudentName, row.matchedAdmissionNo, row.matchedGradeLevel),
                    leftMiddle)
                : textItem(QStringLiteral("❌ No Student Found (Manual Check)"), Qt::AlignCenter));
        matchTable->setItem(i, 5,
            learner ? textItem(money->formatMoney(row.currentFeeBalance), rightMiddle)
                    : textItem(QStringLiteral("---"), Qt::AlignCenter));
        QTableWidgetItem *amount = textItem(money->formatMoney(row.amount), rightMiddle);
        QFont amountFont = amount->font();
        amountFont.setPointSize(10);
        amountFont.setWeight(QFont::Bold);
        amount->setFont(amountFont);
        matchTable->setItem(i, 6, amount);

        statementRows[i].votehead = QStringLiteral("Tuition");
        auto *votehead = new QTableWidgetItem(statementRows[i].votehead);
        votehead->setFlags(votehead->flags() | Qt::ItemIsEditable);
        matchTable->setItem(i, kVoteheadColumn, votehead);

        QTableWidgetItem *status = textItem(row.matchStatus, Qt::AlignCenter);
        QFont statusFont = status->font();
        statusFont.setPointSize(9);
        statusFont.setWeight(QFont::Bold);
        status->setFont(statusFont);
        QString background = QStringLiteral("#fef2f2");
        QString foreground = QStringLiteral("#b91c1c");
        if (row.matchStatus == kMatched) {
            background = QStringLiteral("#ecfdf5");
            foreground = QStringLiteral("#047857");
        } else if (row.matchStatus == QLatin1String("ALREADY_RECORDED")) {
            background = QStringLiteral("#eff6ff");
            foreground = QStringLiteral("#1d4ed8");
        }
        status->setBackground(QColor(background));
        status->setForeground(QColor(foreground));
        matchTable->setItem(i, 8, status);

        // Only the votehead is the user's to change.
        for (int c = 0; c < matchTable->columnCount(); ++c) {
            if (QTableWidgetItem *cell = matchTable->item(i, c); cell && c != kVoteheadColumn)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        }
        if (row.matchStatus == kMatched) {
            ++matched;
            matchedTotal += row.amount;
        }
    }
    fill.finish();
    totalsLabel->setText(
        QStringLiteral("Parsed %1 Transactions  •  Matched: %2 Ready to Credit  •  Total Amount: %3")
            .arg(statementRows.size())
            .arg(matched)
            .arg(money->formatMoney(matchedTotal)));
    applyButton->setEnabled(matched > 0);
}

void MpesaReconcileDialog::applyMatches()
{
    QString error;
    const int recorded = DatabaseManager::instance().postMpesaPayments(statementRows, &error);
    if (recorded < 1) {
        if (error.isEmpty())
            error = QStringLiteral("No matched line with a learner and a positive amount.");
        Prompt::warning(this, QStringLiteral("Reconciliation Failed"),
            QStringLiteral("Could not apply payments: %1").arg(error));
        return;
    }
    Prompt::information(this, QStringLiteral("Reconciliation Complete"),
        QStringLiteral(
            "Successfully credited %1 fee payment transactions to student accounts!\n\nLedger balances "
            "updated.")
            .arg(recorded));
    accept();
}

} // namespace orvanta
