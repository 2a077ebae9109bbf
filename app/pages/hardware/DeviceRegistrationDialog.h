#pragma once

#include "core/ui/CheckedDialog.h"

#include <QString>

class QComboBox;
class QLineEdit;

namespace orvanta {

// The form through which a peripheral that no scan finds (a network receipt
// printer, an attendance terminal, a serial or Bluetooth printer) is
// registered by hand: its label, transport, address or device path, and
// role. The hardware page checks and stores it through `check`, with the
// form open: a refusal keeps what was typed.
class DeviceRegistrationDialog : public CheckedDialog
{
    Q_OBJECT

public:
    explicit DeviceRegistrationDialog(QWidget *parent);

    // The label and endpoint as typed, trimmed; the transport code; the role.
    QString label() const;
    QString endpoint() const;
    QString transport() const;
    QString role() const;

private:
    QLineEdit *deviceLabelEdit = nullptr;
    QComboBox *transportCombo = nullptr;
    QLineEdit *deviceEndpointEdit = nullptr;
    QComboBox *registrationRoleCombo = nullptr;
};

} // namespace orvanta
