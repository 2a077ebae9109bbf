#pragma once

#include "core/records/Records.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvanta {

class CommunicationGatewayManager;

// The finance page's actions behind its buttons, each a whole conversation
// with the user (the dialog, the store, the boxes that tell how it went) so the
// page's slots only find the selected row and reload their tab. A null
// `selected` means nothing is selected. The ones returning bool say whether
// something was written, that is whether the caller should reload.
namespace FinanceActions {

// Fees tab.
void feeNotices(QWidget *parent, CommunicationGatewayManager *gateways = nullptr);
bool reconcileStatement(QWidget *parent);
// `reload` runs after a successful posting, before the message that says so.
bool allocateBursaries(QWidget *parent, const std::function<void()> &reload);

// Expenses and cashbook tab.
bool recordExpense(QWidget *parent, const std::function<void()> &reload);
void printVoucher(QWidget *parent, const SchoolExpenseRecord *selected);
bool cancelVoucher(QWidget *parent, const SchoolExpenseRecord *selected);
void exportCashbookCsv(QWidget *parent);
void exportCashbookPdf(QWidget *parent);

// Store tab.
bool saveStoreItem(QWidget *parent, const InventoryItemRecord *selected, bool editExisting);
bool recordStockMovement(QWidget *parent, const InventoryItemRecord *selected, const QString &txType);
void exportStorePdf(QWidget *parent);

} // namespace FinanceActions

} // namespace orvanta
