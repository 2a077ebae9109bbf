/*
 * Builds two forms: one that adds or edits a store item, and one that records a movement of stock
 * against an item. Each constructor copies the given record into a member and fills the widgets
 * from it, and each record() builds a new record from that copy and the widgets, so the caller's
 * own record is not touched. The item form leaves storing to its caller. The movement form can
 * store while still open: Save reaches its accept(), which checks the recipient, hands record() to
 * the saver and closes if the saver agrees.
 */
#include "app/pages/finance/StoreItemDialog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace orvanta {

namespace {
// Counts as Creates although the dialog is opened on an existing item: what a save adds is a new
// movement.
const FormCensus::Entry censusStockMovement("stock movement", FormCensus::Kind::Creates);
} // namespace

namespace {
// One dialog class serves both uses, so it has two entries; the constructor picks one by its
// editing flag.
const FormCensus::Entry censusStoreItemNew("new store item", FormCensus::Kind::Creates);
const FormCensus::Entry censusStoreItemEdit("store item", FormCensus::Kind::Edits);
} // namespace

namespace {

// The slots are named as QDialog's, but accept() is virtual, so Save in a StockMovementDialog runs
// that class's override with its checks, while a StoreItemDialog runs what it inherits.
QDialogButtonBox *saveCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The field is made without a parent; addRow() on the dialog's layout gives it one. A field made
// here and not added to a layout would have no owner to delete it.
QLineEdit *lineEdit(const QString &objectName, const QString &text = QString())
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(objectName);
    return edit;
}

} // namespace

// The words themselves are what an item stores, with no separate code behind them. Rewording an
// entry leaves items already saved under the old words, and the item dialog then shows those as a
// category outside the list.
QStringList storeCategories()
{
    return {QStringLiteral("Food & Kitchen Rations"), QStringLiteral("Uniforms"), QStringLiteral("Textbooks"),
        QStringLiteral("Exercise Books"), QStringLiteral("Lab Supplies"), QStringLiteral("Sports Gear"),
        QStringLiteral("Stationery"), QStringLiteral("Cleaning Supplies")};
}

// The editing flag picks the title, the census entry and whether an empty unit or location gets a
// default. The reorder level goes by the item's id instead, so the two arguments should agree: id
// 0 with editing false, a stored id with editing true.
StoreItemDialog::StoreItemDialog(const InventoryItemRecord &item, bool editing, QWidget *parent)
    : CheckedDialog(editing ? censusStoreItemEdit : censusStoreItemNew, parent)
    , m_item(item)
{
    setObjectName(QStringLiteral("StoreItemDialog"));
    setWindowTitle(
        editing ? QStringLiteral("Edit Store Item") : QStringLiteral("Add New Store / Kitchen Item"));
    setModal(true);
    AppTheme::fitToScreen(this, 500, 440, 380, 340);

    auto *form = new QFormLayout(this);
    codeEdit = lineEdit(QStringLiteral("codeEdit"), item.itemCode);
    nameEdit = lineEdit(QStringLiteral("nameEdit"), item.itemName);
    nameEdit->setPlaceholderText(QStringLiteral("e.g. Dry Maize (90kg Bag) / Boys Grey Trousers"));
    categoryCombo = new QComboBox();
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    categoryCombo->addItems(storeCategories());
    // A category the list does not hold is shown as stored, never as the
    // first choice: a form saved untouched writes what it shows.
    if (editing)
        ShowStored::choice(categoryCombo, item.category);
    unitCombo = new QComboBox();
    unitCombo->setObjectName(QStringLiteral("unitCombo"));
    // Editable so that a unit outside the list can be typed, and so that setCurrentText() can show
    // a stored one: a box that is not editable ignores text it has no entry for.
    unitCombo->setEditable(true);
    unitCombo->addItems({QStringLiteral("Bags"), QStringLiteral("Kg"), QStringLiteral("Litres"),
        QStringLiteral("Pcs"), QStringLiteral("Sets"), QStringLiteral("Boxes")});
    // The defaults are a new item's: an item's unit and location are shown
    // as they stand, empty too, so what the form shows is what it read.
    unitCombo->setCurrentText(!editing && item.unit.isEmpty() ? QStringLiteral("Bags") : item.unit);
    quantitySpin = new QSpinBox();
    quantitySpin->setObjectName(QStringLiteral("quantitySpin"));
    quantitySpin->setRange(0, int(kMaxStockCount));
    // A count stored past the store's bound (an older version, by hand) is
    // shown as stored, so a save of another field keeps it; one past what a
    // box holds at all shows as the bound (a wider number would wrap).
    const auto showCount = [](QSpinBox *spin, qint64 stored) {
        // Worked through: a stored 3,000,000,000 is above an int's 2,147,483,647, so it takes the
        // else branch and shows as kMaxStockCount; a stored -5 shows as 0. The clamp works on the
        // 64-bit value before the cast, so nothing wraps. Saving then writes back the number
        // shown.
        if (stored > kMaxStockCount && stored <= std::numeric_limits<int>::max())
            ShowStored::number(spin, int(stored));
        else
            spin->setValue(int(std::clamp<qint64>(stored, 0, kMaxStockCount)));
    };
    showCount(quantitySpin, item.quantityInStock);
    reorderSpin = new QSpinBox();
    reorderSpin->setObjectName(QStringLiteral("reorderSpin"));
    // The store's bound, as for the stock: a level the portal stored up to
    // it is shown and saved back as it is, not cut to a narrower box.
    reorderSpin->setRange(0, int(kMaxStockCount));
    // A new item has no stored level, so it starts at 10 whatever the given record holds. A stored
    // level of 0 is a real value and stays 0.
    if (item.id >= 1)
        showCount(reorderSpin, item.minReorderLevel);
    else
        reorderSpin->setValue(10);
    costSpin = new QDoubleSpinBox();
    costSpin->setObjectName(QStringLiteral("costSpin"));
    // The store's money bound, as the portal takes it: a cost stored past a
    // narrower box would be clamped and written back by an edit of another
    // field.
    costSpin->setRange(0, kMaxMoneyAmount);
    costSpin->setDecimals(2);
    // Comes after the range and the decimals, because a double spin box fits a value to the limits
    // in force when it is set, and it starts with a maximum of 99.99.
    ShowStored::number(costSpin, item.unitCost);
    supplierEdit = lineEdit(QStringLiteral("supplierEdit"), item.supplier);
    locationEdit = lineEdit(QStringLiteral("locationEdit"),
        !editing && item.location.isEmpty() ? QStringLiteral("Main School Store") : item.location);
    form->addRow(QStringLiteral("Item Code:"), codeEdit);
    form->addRow(QStringLiteral("Item Name *:"), nameEdit);
    form->addRow(QStringLiteral("Category:"), categoryCombo);
    form->addRow(QStringLiteral("Unit (Bags/Kg/Pcs):"), unitCombo);
    form->addRow(QStringLiteral("Quantity In Stock:"), quantitySpin);
    form->addRow(QStringLiteral("Min Reorder Level:"), reorderSpin);
    form->addRow(
        QStringLiteral("Unit Cost (%1):").arg(LocalizationManager::instance()->currencyCode()), costSpin);
    form->addRow(QStringLiteral("Supplier:"), supplierEdit);
    form->addRow(QStringLiteral("Store Location:"), locationEdit);
    form->addRow(saveCancel(this));
}

// Starts from the record the dialog was given, so the id and whatever else has no field here pass
// through an edit unchanged.
InventoryItemRecord StoreItemDialog::record() const
{
    InventoryItemRecord item = m_item;
    item.itemCode = codeEdit->text().trimmed();
    item.itemName = nameEdit->text().trimmed();
    // Not trimmed, unlike the typed fields: the category is picked, and a stored one must go back
    // exactly as shown.
    item.category = categoryCombo->currentText();
    item.unit = unitCombo->currentText().trimmed();
    item.quantityInStock = quantitySpin->value();
    item.minReorderLevel = reorderSpin->value();
    item.unitCost = costSpin->value();
    item.supplier = supplierEdit->text().trimmed();
    item.location = locationEdit->text().trimmed();
    return item;
}

StockMovementDialog::StockMovementDialog(
    const InventoryItemRecord &item, const QString &txType, QWidget *parent)
    : CheckedDialog(censusStockMovement, parent)
    , m_item(item)
    , m_txType(txType)
{
    const bool restock = txType == QLatin1String("IN_RESTOCK");
    setObjectName(QStringLiteral("StockMovementDialog"));
    // The type is matched against two codes; any other, "OUT_ISSUED" included, gets the issue
    // title.
    setWindowTitle(restock ? QStringLiteral("Restock (Goods Received)")
            : txType == QLatin1String("DAMAGE_WRITE_OFF")
            ? QStringLiteral("Record Damage / Write-Off")
            : QStringLiteral("Issue Stock / Kitchen Ration / Uniform"));
    setModal(true);
    AppTheme::fitToScreen(this, 460, 320, 360, 260);

    auto *form = new QFormLayout(this);
    // All four values go into one arg() call, which fills the places in a single pass. Chained
    // calls would take a "%2" inside an item's name for a place still to be filled.
    auto *heading = new QLabel(
        QStringLiteral("%1 (%2) — Current Stock: %3 %4")
            .arg(item.itemName, item.itemCode, QString::number(item.quantityInStock), item.unit));
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(AppTheme::surfaceColours().heading));
    form->addRow(heading);
    quantitySpin = new QSpinBox();
    quantitySpin->setObjectName(QStringLiteral("quantitySpin"));
    // The quantity is at least 1 for every type: the direction of the movement is told by txType,
    // not by a sign. The upper limit is the store's bound rather than the item's current stock.
    quantitySpin->setRange(1, int(kMaxStockCount));
    quantitySpin->setValue(1);
    recipientEdit = lineEdit(QStringLiteral("recipientEdit"));
    recipientEdit->setPlaceholderText(restock
            ? QStringLiteral("Supplier / Delivery Note No")
            : QStringLiteral("e.g. Head Cook / Boarding Kitchen / Grade 7 Student"));
    // What the storekeeper types, never a department nobody chose.
    departmentEdit = lineEdit(QStringLiteral("departmentEdit"));
    departmentEdit->setPlaceholderText(
        restock ? QStringLiteral("e.g. Supplier") : QStringLiteral("e.g. Kitchen / Boarding / Grade 7"));
    notesEdit = lineEdit(QStringLiteral("notesEdit"));
    notesEdit->setPlaceholderText(QStringLiteral("Optional GRN / Issue Slip remarks"));
    form->addRow(QStringLiteral("Quantity (%1):").arg(item.unit), quantitySpin);
    form->addRow(QStringLiteral("Recipient / Source *:"), recipientEdit);
    form->addRow(QStringLiteral("Department / Role:"), departmentEdit);
    form->addRow(QStringLiteral("Notes:"), notesEdit);
    problemLabel = new QLabel();
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-weight: 600;"));
    problemLabel->hide();
    form->addRow(problemLabel);
    form->addRow(saveCancel(this));
}

// Set this before the dialog is shown. A later call replaces the function, and what it captures
// must live as long as the dialog can be saved.
void StockMovementDialog::setSaver(std::function<bool(const InventoryTxRecord &, QString *error)> saver)
{
    m_saver = std::move(saver);
}

// Returning early without the base call is what keeps the form open with its fields as typed. The
// recipient is checked first, so the saver is not called with a blank one.
void StockMovementDialog::accept()
{
    // The register must say who took the stock (or where it came from).
    if (recipientEdit->text().trimmed().isEmpty()) {
        problemLabel->setText(m_txType == QLatin1String("IN_RESTOCK")
                ? QStringLiteral("Enter the supplier or delivery note the stock came from.")
                : QStringLiteral("Enter who receives the stock."));
        problemLabel->show();
        recipientEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_saver) {
        QString error;
        // Runs again on each further Save with a freshly built record. The saver must therefore
        // return false only when it stored nothing, or a second try would record the movement
        // twice.
        if (!m_saver(record(), &error)) {
            problemLabel->setText(error.isEmpty() ? QStringLiteral("The movement was not recorded.") : error);
            problemLabel->show();
            // The quantity is focused and selected, so a corrected number replaces the refused one
            // as it is typed.
            quantitySpin->setFocus(Qt::OtherFocusReason);
            quantitySpin->selectAll();
            return;
        }
    }
    // The class name is needed: a plain accept() would call this override again without end.
    QDialog::accept();
}

// The item's id, code and name come from the copy taken when the dialog opened.
InventoryTxRecord StockMovementDialog::record() const
{
    InventoryTxRecord tx;
    tx.itemId = m_item.id;
    tx.itemCode = m_item.itemCode;
    tx.itemName = m_item.itemName;
    tx.txType = m_txType;
    tx.quantity = quantitySpin->value();
    tx.recipientName = recipientEdit->text().trimmed();
    tx.recipientRole = departmentEdit->text().trimmed();
    // The date is read at each call, not when the form opens: a form opened before midnight and
    // saved after it carries the new day.
    tx.txDate = Clock::today().toString(Qt::ISODate);
    tx.notes = notesEdit->text().trimmed();
    return tx;
}

} // namespace orvanta
