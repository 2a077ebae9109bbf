#pragma once

#include "core/ui/CheckedDialog.h"
#include "core/records/Records.h"

#include <QDialog>

#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace orvanta {

// The eight store categories, in the order of the filter and the item dialog.
QStringList storeCategories();

// Adds a store item or edits one: the working record's fields in a form;
// record() gives the record with the form's values written back.
class StoreItemDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // `item` with id 0 is a new item; its code is the one proposed.
    StoreItemDialog(const InventoryItemRecord &item, bool editing, QWidget *parent = nullptr);

    InventoryItemRecord record() const;

private:
    InventoryItemRecord m_item;
    QLineEdit *codeEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *categoryCombo = nullptr;
    QComboBox *unitCombo = nullptr;
    QSpinBox *quantitySpin = nullptr;
    QSpinBox *reorderSpin = nullptr;
    QDoubleSpinBox *costSpin = nullptr;
    QLineEdit *supplierEdit = nullptr;
    QLineEdit *locationEdit = nullptr;
};

// Records goods received, an issue of rations or uniforms, or a damage
// write-off against one item; record() builds the movement.
class StockMovementDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // txType: "IN_RESTOCK", "OUT_ISSUED" or "DAMAGE_WRITE_OFF".
    StockMovementDialog(const InventoryItemRecord &item, const QString &txType, QWidget *parent = nullptr);

    InventoryTxRecord record() const;
    // What Save does with the movement; a refusal (its text out) keeps the
    // form open with what was typed and shows why. Without one, Save closes.
    void setSaver(std::function<bool(const InventoryTxRecord &, QString *error)> saver);

    void accept() override;

private:
    InventoryItemRecord m_item;
    QString m_txType;
    std::function<bool(const InventoryTxRecord &, QString *error)> m_saver;
    QLabel *problemLabel = nullptr;
    QSpinBox *quantitySpin = nullptr;
    QLineEdit *recipientEdit = nullptr;
    QLineEdit *departmentEdit = nullptr;
    QLineEdit *notesEdit = nullptr;
};

} // namespace orvanta
