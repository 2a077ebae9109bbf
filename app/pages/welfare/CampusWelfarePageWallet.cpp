// The pocket money tab: the learners' wallets and their movements.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace orvanta {

namespace {
// Handed to formDialog in onRecordPocketMoneyTx, which passes it on to the CheckedDialog it makes.
// It lives at namespace scope, so it outlasts each dialog built from it.
const FormCensus::Entry censusPocketMoney("pocket money", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

// Makes the widgets and leaves them in members for the other two methods, which use them without a
// null check. It therefore has to run before refreshPocketMoney or onRecordPocketMoneyTx. No
// figures are loaded here.
void CampusWelfarePage::buildPocketMoneyTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "pocketMoneyTab");
    // The cast is unchecked and relies on tabRoot having installed a QVBoxLayout on the page.
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    pocketSummaryLabel = bannerLabel("pocketSummaryLabel", root);
    layout->addWidget(pocketSummaryLabel);

    QPushButton *recordButton = AppTheme::lookButton(
        QStringLiteral("+ Deposit / Canteen Withdrawal"), QStringLiteral("PrimaryButton"), nullptr, root);
    connect(recordButton, &QPushButton::clicked, this, &CampusWelfarePage::onRecordPocketMoneyTx);
    layout->addWidget(AppTheme::createFlowRow({recordButton}, root, 8, 8));

    pocketSplitter = new QSplitter(Qt::Horizontal, root);
    pocketSplitter->setObjectName(QStringLiteral("pocketSplitter"));
    pocketSplitter->setChildrenCollapsible(false);
    // refreshPocketMoney fills these columns by index and treats column 1, the name, differently
    // when it measures the pane. A column added or moved here has to be matched there.
    pocketWalletsTable = registerTable(
        {QStringLiteral("Adm No"), QStringLiteral("Boarder / Learner"), QStringLiteral("Grade"),
            QStringLiteral("Deposited"), QStringLiteral("Wallet Balance")},
        "pocketWalletsTable", pocketSplitter);
    // The hint is judged against the row count of this moment, which is zero. Later refills show
    // or hide it through TableRefill.
    explainWhenEmpty(pocketWalletsTable,
        QStringLiteral("No pocket-money wallets yet. A wallet opens with the first deposit: \u201c+ Deposit "
                       "/ Canteen Withdrawal\u201d."));
    // The learner's name and the notes start at a readable width and the last
    // column takes what room is left: a stretched column would be squeezed to
    // a sliver in a narrow pane, where the columns scroll instead.
    startColumnAt(pocketWalletsTable, 1, 170);
    pocketWalletsTable->horizontalHeader()->setStretchLastSection(true);
    pocketLedgerTable
        = registerTable({QStringLiteral("Receipt"), QStringLiteral("Date"), QStringLiteral("Learner"),
                            QStringLiteral("Type"), QStringLiteral("Amount"), QStringLiteral("Notes / Ref")},
            "pocketLedgerTable", pocketSplitter);
    explainWhenEmpty(pocketLedgerTable, QStringLiteral("No wallet transactions yet."));
    startColumnAt(pocketLedgerTable, 5, 220);
    pocketLedgerTable->horizontalHeader()->setStretchLastSection(true);
    // Both tables already have the splitter as their parent. Adding them here fixes their order,
    // wallets at 0 and ledger at 1, which the stretch factors below count on.
    pocketSplitter->addWidget(pocketWalletsTable);
    pocketSplitter->addWidget(pocketLedgerTable);
    pocketSplitter->setStretchFactor(0, 4);
    pocketSplitter->setStretchFactor(1, 5);
    layout->addWidget(pocketSplitter, 1);
}

// Reloads both tables, the width of the wallets pane and the banner from the database, and puts
// the selection back by learner id, since a row number may mean another learner after the reload.
// It also runs after a transaction is saved.
void CampusWelfarePage::refreshPocketMoney()
{
    DatabaseManager &db = DatabaseManager::instance();
    const LocalizationManager *money = LocalizationManager::instance();
    // The wallet selected before the reload stays selected, by its learner.
    const QTableWidgetItem *chosen = pocketWalletsTable->item(pocketWalletsTable->currentRow(), 0);
    // With no current row, item() gets row -1 and returns null, so 0 stands for no learner. The id
    // has to be read before the refill below throws the old cells away.
    const int chosenLearner = chosen ? chosen->data(Qt::UserRole).toInt() : 0;

    const LearnerScope scope = learnerScope();
    // Wallets and ledger pass through the same scope, so the banner's total and counts agree with
    // the rows on show.
    pocketBalances = scope.kept(db.pocketMoneyBalances());
    const QList<PocketMoneyTxRecord> ledger = scope.kept(db.pocketMoneyLedger(0));

    // The colours are picked for the theme in force now and stay in the cells until the next
    // refresh.
    const QColor positive = statusColour("#166534", "#4ade80");
    const QColor neutral = statusColour("#64748b", "#94a3b8");
    const QColor withdrawal = statusColour("#b91c1c", "#f87171");
    double trust = 0.0;
    int chosenRow = -1;
    {
        // The block ends the refill's lifetime before the selection is touched below. The rows are
        // made up front because setItem ignores a row that does not exist.
        const TableRefill refill(pocketWalletsTable, int(pocketBalances.size()));
        for (int r = 0; r < pocketBalances.size(); ++r) {
            const PocketMoneyBalanceRecord &wallet = pocketBalances.at(r);
            // Balances are added with their sign: wallets of 500 and -20 would give a total of
            // 480.
            trust += wallet.balance;
            QTableWidgetItem *admission = textCell(wallet.admissionNo);
            // Column 0 carries the learner's id. The selection kept above and the learner
            // preselected in onRecordPocketMoneyTx both read it from this cell and role.
            admission->setData(Qt::UserRole, wallet.studentId);
            if (wallet.studentId == chosenLearner)
                chosenRow = r;
            pocketWalletsTable->setItem(r, 0, admission);
            pocketWalletsTable->setItem(r, 1, textCell(wallet.fullName));
            pocketWalletsTable->setItem(r, 2, textCell(wallet.gradeLevel));
            pocketWalletsTable->setItem(r, 3, numberCell(money->formatMoney(wallet.deposits)));
            QTableWidgetItem *balance = numberCell(money->formatMoney(wallet.balance));
            // A balance of zero or below takes the neutral colour.
            balance->setForeground(wallet.balance > 0 ? positive : neutral);
            pocketWalletsTable->setItem(r, 4, balance);
        }
    }
    // Clearing the selection alone would leave a current row, and onRecordPocketMoneyTx goes by
    // the current row. If the earlier learner is no longer listed, nothing stays current and the
    // form preselects nobody.
    pocketWalletsTable->clearSelection();
    pocketWalletsTable->setCurrentItem(nullptr);
    if (chosenRow >= 0)
        pocketWalletsTable->selectRow(chosenRow);

    {
        const TableRefill refill(pocketLedgerTable, int(ledger.size()));
        for (int r = 0; r < ledger.size(); ++r) {
            const PocketMoneyTxRecord &tx = ledger.at(r);
            // The key is the id of the transaction, not of the learner, because one learner can
            // have several ledger rows.
            pocketLedgerTable->setItem(r, 0, keyedCell(textCell(tx.receiptNo), tx.id));
            pocketLedgerTable->setItem(r, 1, textCell(shownDate(tx.txDate)));
            pocketLedgerTable->setItem(r, 2, textCell(tx.fullName));
            QTableWidgetItem *type = textCell(CodeLabels::label(tx.txType));
            // The colour follows the stored code, not the label shown, so rewording a label does
            // not change it. A code other than DEPOSIT is coloured as a withdrawal.
            type->setForeground(tx.txType == QLatin1String("DEPOSIT") ? positive : withdrawal);
            pocketLedgerTable->setItem(r, 3, type);
            pocketLedgerTable->setItem(r, 4, numberCell(money->formatMoney(tx.amount)));
            // Notes "Canteen" with reference "AB12" show as "Canteen (AB12)"; without a reference
            // the notes stand alone. Both values go in through one arg call, so a percent sign and
            // digit typed in the notes is not taken for a placeholder.
            pocketLedgerTable->setItem(r, 5,
                textCell(tx.refCode.isEmpty() ? tx.description
                                              : QStringLiteral("%1 (%2)").arg(tx.description, tx.refCode)));
        }
    }

    // The wallets keep the room of all their columns, the balance last of
    // all ("Wallet Balanc" was cut off at the pane's edge); the ledger beside
    // them takes what is left and scrolls.
    const QHeaderView *walletColumns = pocketWalletsTable->horizontalHeader();
    // QTableView makes sizeHintForColumn protected, while it is public in QAbstractItemView, hence
    // the pointer to the base class.
    const QAbstractItemView *walletCells = pocketWalletsTable;
    // Room for the scroll bar is counted even while it is hidden, so its appearance does not cover
    // the balance.
    int walletsWidth
        = 2 * pocketWalletsTable->frameWidth() + pocketWalletsTable->verticalScrollBar()->sizeHint().width();
    // The name column counts at its present width, so one long name cannot widen the pane. The
    // others take the wider of heading and cells: a heading of 90 over cells of 70 counts as 90.
    for (int c = 0; c < walletColumns->count(); ++c) {
        walletsWidth += c == 1 ? walletColumns->sectionSize(c)
                               : qMax(walletColumns->sectionSizeHint(c), walletCells->sizeHintForColumn(c));
    }
    // The splitter respects this minimum when the user drags its handle. It is worked out anew on
    // each refresh, so it can shrink as well as grow.
    pocketWalletsTable->setMinimumWidth(walletsWidth);

    pocketSummaryLabel->setText(QStringLiteral(
        "Student Wallets Tracked: %1  •  Total Pocket Money Trust Held: %2  •  Ledger Entries: %3")
                                    .arg(pocketBalances.size())
                                    .arg(money->formatMoney(trust))
                                    .arg(ledger.size()));
}

// Collects one deposit or withdrawal in a modal form and hands it to the database. The tables are
// reloaded only after a successful save.
void CampusWelfarePage::onRecordPocketMoneyTx()
{
    const QList<StudentRecord> learners = activeLearners();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"), QStringLiteral("Enroll learners first."));
        return;
    }
    // The learner of the selected wallet, read before the dialog opens.
    const QTableWidgetItem *selected = pocketWalletsTable->item(pocketWalletsTable->currentRow(), 0);
    const int selectedLearner = selected ? selected->data(Qt::UserRole).toInt() : 0;

    // The pointer deletes the dialog, and the fields parented to it, on return. The save callback
    // refers to those fields and runs only inside execUntilSaved, while they still exist.
    const std::unique_ptr<QDialog> dialog(
        formDialog(censusPocketMoney, QStringLiteral("Pocket Money / Tuckshop Wallet Transaction"),
            "pocketMoneyDialog", 480, 340, 380, 280, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2 - %3)").arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
    });
    // The wallet's learner may be missing from the active learners. findData then gives -1 and the
    // picker is left as setLearners made it.
    if (selectedLearner > 0) {
        const int index = learnerCombo->findData(selectedLearner);
        if (index >= 0)
            learnerCombo->setCurrentIndex(index);
    }
    auto *typeCombo = new QComboBox(dialog.get());
    typeCombo->setObjectName(QStringLiteral("txTypeCombo"));
    // The second argument is the code that gets stored, and refreshPocketMoney compares it with
    // DEPOSIT. The label can be reworded freely, the code cannot.
    typeCombo->addItem(QStringLiteral("Deposit (Parent Cash / M-Pesa)"), QStringLiteral("DEPOSIT"));
    typeCombo->addItem(QStringLiteral("Withdrawal (Canteen / Weekend Trip)"), QStringLiteral("WITHDRAWAL"));
    // Money starts empty: Enter never records an amount nobody typed.
    auto *amountSpin = new NumberEdit(dialog.get());
    amountSpin->setObjectName(QStringLiteral("amountSpin"));
    // The warning in the save callback spells out these limits, so the two have to change
    // together.
    amountSpin->setRange(1.0, 200000.0);
    amountSpin->setDecimals(2);
    amountSpin->setPlaceholderText(QStringLiteral("e.g. 500.00"));
    auto *modeCombo = new QComboBox(dialog.get());
    modeCombo->setObjectName(QStringLiteral("paymentModeCombo"));
    // The mode is stored as the text shown here, so rewording an entry also changes what new
    // records hold.
    modeCombo->addItems({QStringLiteral("Cash"), QStringLiteral("M-Pesa"), QStringLiteral("Canteen Chits")});
    QLineEdit *referenceEdit = formEdit("refCodeEdit", QString(), QString(), dialog.get());
    QLineEdit *notesEdit = formEdit(
        "notesEdit", QString(), QStringLiteral("e.g. Tuckshop Allowance / Mid-Term Return"), dialog.get());
    form->addRow(QStringLiteral("Learner *:"), learnerCombo);
    form->addRow(QStringLiteral("Transaction Type *:"), typeCombo);
    form->addRow(QStringLiteral("Amount *:"), amountSpin);
    form->addRow(QStringLiteral("Payment Mode:"), modeCombo);
    form->addRow(QStringLiteral("Reference Code:"), referenceEdit);
    form->addRow(QStringLiteral("Notes:"), notesEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // An empty field and a number out of range both fail this test; hasValue tells them apart
        // for the message.
        if (!amountSpin->isAcceptable()) {
            Prompt::warning(this, QStringLiteral("Validation"),
                amountSpin->hasValue() ? QStringLiteral("Enter an amount from 1.00 to 200,000.00.")
                                       : QStringLiteral("Enter the amount."));
            amountSpin->setFocus();
            return false;
        }
        PocketMoneyTxRecord tx;
        tx.studentId = learnerId;
        tx.txType = typeCombo->currentData().toString();
        tx.amount = amountSpin->value();
        tx.paymentMode = modeCombo->currentText();
        tx.refCode = referenceEdit->text().trimmed();
        tx.description = notesEdit->text().trimmed();
        // Asked after the field checks, so the question comes up only for a form that could be
        // recorded. A refusal leaves the form open.
        if (!ClockDoubtQuestion::maySave(dialog.get()))
            return false;
        QString receipt;
        QString error;
        // The database has the last word on the transaction. Its own error text is shown and the
        // form stays open for another try.
        if (!DatabaseManager::instance().recordPocketMoneyTransaction(tx, &receipt, &error)) {
            Prompt::warning(this, QStringLiteral("Transaction Declined"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshPocketMoney();
}

} // namespace orvanta
