#include "app/pages/finance/FinanceActions.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/finance/CashbookCsv.h"
#include "app/pages/finance/ExpenseVoucherDialog.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "app/pages/finance/MpesaReconcileDialog.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/ui/Prompt.h"

#include <QDate>
#include <QUrl>

namespace orvanta {

namespace FinanceActions {

void feeNotices(QWidget *parent, CommunicationGatewayManager *gateways)
{
    FeeNoticesDialog dialog(parent, gateways);
    Prompt::exec(&dialog);
}

bool reconcileStatement(QWidget *parent)
{
    MpesaReconcileDialog dialog(parent);
    return Prompt::exec(&dialog) == QDialog::Accepted;
}

bool allocateBursaries(QWidget *parent, const std::function<void()> &reload)
{
    const QList<StudentRecord> learners = DatabaseManager::instance().students();
    if (learners.isEmpty()) {
        Prompt::information(parent, QStringLiteral("No Students"),
            QStringLiteral("Enroll students before allocating bursaries or capitation."));
        return false;
    }
    BursarySplitDialog dialog(learners, parent);
    // Posted with the form open: a refusal (a learner deleted meanwhile, a
    // reference already used) keeps the sponsor's whole list of allocations.
    int written = 0;
    dialog.check = [&] {
        written = BursarySplitDialog::post(&dialog, dialog, reload);
        return written > 0;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return false;
    return written > 0;
}

bool recordExpense(QWidget *parent, const std::function<void()> &reload)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString proposed = db.nextVoucherNumber();
    ExpenseVoucherDialog dialog(proposed, parent);
    SchoolExpenseRecord voucher;
    // Saved with the form open: a refusal keeps the payee, amount, reference
    // and notes typed, and says which field to mend.
    dialog.check = [&] {
        voucher = dialog.record(db.currentUser().fullName);
        // The number proposed at open is drawn by the store in its write
        // when the user left it (a phone may have recorded it meanwhile), and
        // so is an emptied one: the printed voucher carries the number that
        // is stored.
        if (voucher.voucherNo == proposed)
            voucher.voucherNo.clear();
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        QString error;
        QString stored;
        if (db.recordExpense(voucher, &error, &stored)) {
            voucher.voucherNo = stored;
            return true;
        }
        for (const SchoolExpenseRecord &other : db.schoolExpenses()) {
            if (other.voucherNo.compare(voucher.voucherNo, Qt::CaseInsensitive) == 0) {
                error
                    = QStringLiteral("The voucher number %1 is already used by the voucher paid to %2 (%3). "
                                     "Nothing was saved: enter another number, or clear the box to take "
                                     "the next free one.")
                          .arg(other.voucherNo, other.payee,
                              LocalizationManager::instance()->formatMoney(other.amount));
                break;
            }
        }
        Prompt::warning(&dialog, QStringLiteral("Save Voucher"), error);
        return false;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return false;
    if (reload)
        reload();
    DocumentRenderer::previewPaymentVoucher(parent, voucher);
    return true;
}

void printVoucher(QWidget *parent, const SchoolExpenseRecord *selected)
{
    if (!selected) {
        Prompt::information(parent, QStringLiteral("Payment Voucher"),
            QStringLiteral("Select an expense voucher row first."));
        return;
    }
    DocumentRenderer::previewPaymentVoucher(parent, *selected);
}

bool cancelVoucher(QWidget *parent, const SchoolExpenseRecord *selected)
{
    if (!selected) {
        Prompt::information(parent, QStringLiteral("Cancel Voucher"),
            QStringLiteral("Select an expense voucher row to cancel."));
        return false;
    }
    if (selected->status == QLatin1String("Cancelled"))
        return false;
    const QString question
        = QStringLiteral("Mark voucher %1 (%2) as Cancelled? It will be excluded from expense totals.")
              .arg(selected->voucherNo, LocalizationManager::instance()->formatMoney(selected->amount));
    if (Prompt::question(parent, QStringLiteral("Confirm Voucher Cancellation"), question)
        != QMessageBox::Yes)
        return false;
    if (!ClockDoubtQuestion::maySave(parent))
        return false;
    QString error;
    if (!DatabaseManager::instance().setExpenseStatus(selected->id, QStringLiteral("Cancelled"), &error)) {
        Prompt::warning(parent, QStringLiteral("Cancel Failed"), error);
        return false;
    }
    return true;
}

void exportCashbookCsv(QWidget *parent)
{
    const QString path = Prompt::saveFileName(parent, QStringLiteral("Export Cashbook CSV"),
        QStringLiteral("school_cashbook.csv"), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (!CashbookCsv::write(
            path, db.feeTransactions(QString(), QStringLiteral("PAYMENT")), db.schoolExpenses(), &error)) {
        Prompt::warning(parent, QStringLiteral("Export Failed"), error);
        return;
    }
    Prompt::information(parent, QStringLiteral("Cashbook Exported"),
        QStringLiteral("Cashbook saved cleanly to:\n%1").arg(path));
}

void exportCashbookPdf(QWidget *parent)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString year = db.setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
    const QString term = db.currentTerm();
    QString suggested = QStringLiteral("School_Cashbook_%1_%2.pdf").arg(term, year);
    suggested.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = Prompt::saveFileName(parent, QStringLiteral("Save Cashbook & Income/Expense PDF"),
        suggested, QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!DocumentRenderer::exportCashbookPdf(QStringLiteral("%1 %2").arg(term, year), path, &error)) {
        Prompt::warning(parent, QStringLiteral("Cashbook PDF"), error);
        return;
    }
    Prompt::openUrl(QUrl::fromLocalFile(path));
}

bool saveStoreItem(QWidget *parent, const InventoryItemRecord *selected, bool editExisting)
{
    if (editExisting && !selected) {
        Prompt::information(
            parent, QStringLiteral("Edit Store Item"), QStringLiteral("Select an inventory item row first."));
        return false;
    }
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    if (editExisting) {
        // The item as stored now, not the page's copy of its last refill:
        // what another desk changed before the form opened is what the form
        // shows and keeps, never a change it is refused over.
        item = db.inventoryItemById(selected->id);
        if (item.id != selected->id || item.id <= 0) {
            Prompt::information(parent, QStringLiteral("Edit Store Item"),
                QStringLiteral("%1 was removed by another desk: there is nothing to edit.")
                    .arg(selected->itemName));
            return false;
        }
    } else {
        item.itemCode = db.nextInventoryItemCode();
    }
    StoreItemDialog dialog(item, editExisting, parent);
    // What the form gives back before the user touches it is no change of
    // the user's, whatever way it shows a value.
    FormRead<InventoryItemRecord> asRead(item, dialog.record());
    // The portal serves stock movements while the form is open: the edit
    // writes what the user changed over what stands now, or says what moved
    // over the form, which stays open with what was typed.
    dialog.check = [&] {
        QString error;
        InventoryItemRecord entered = dialog.record();
        // The code proposed at open is drawn by the store in its write when
        // the user left it: another desk may have used it meanwhile.
        if (!editExisting && writtenAlike(entered.itemCode, item.itemCode))
            entered.itemCode.clear();
        const bool saved = editExisting ? db.saveInventoryItemEdit(entered, asRead, &error)
                                        : db.saveInventoryItem(entered, &error);
        if (!saved)
            Prompt::warning(&dialog, QStringLiteral("Save Stock Item"), error);
        return saved;
    };
    return Prompt::exec(&dialog) == QDialog::Accepted;
}

bool recordStockMovement(QWidget *parent, const InventoryItemRecord *selected, const QString &txType)
{
    if (!selected) {
        Prompt::information(parent, QStringLiteral("Store Movement"),
            QStringLiteral("Select an item in the Store Stock table first."));
        return false;
    }
    StockMovementDialog dialog(*selected, txType, parent);
    // The store's refusal (more than is in stock, say) is shown in the form,
    // which stays open with what was typed.
    dialog.setSaver([](const InventoryTxRecord &movement, QString *error) {
        return DatabaseManager::instance().recordStockMovement(movement, error);
    });
    return Prompt::exec(&dialog) == QDialog::Accepted;
}

void exportStorePdf(QWidget *parent)
{
    const QString path
        = Prompt::saveFileName(parent, QStringLiteral("Save Store Inventory & Rations Report PDF"),
            QStringLiteral("School_Store_Inventory_Report.pdf"), QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (!DocumentRenderer::exportStoreStockPdf(db.inventoryItems(), db.inventoryMovements(0), path, &error)) {
        Prompt::warning(parent, QStringLiteral("Store PDF"), error);
        return;
    }
    Prompt::openUrl(QUrl::fromLocalFile(path));
}

} // namespace FinanceActions

} // namespace orvanta
