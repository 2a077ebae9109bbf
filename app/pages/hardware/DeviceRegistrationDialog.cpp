/*
 * Builds the form for registering a device by hand and gives its four values out through getters.
 * The two text fields are read back trimmed. The two pickers show readable words but keep a code
 * with each entry, and that code is what the getters return. The getters read the widgets at each
 * call, so they follow every change while the form is open.
 */
#include "app/pages/hardware/DeviceRegistrationDialog.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"

#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace orvanta {

namespace {
const FormCensus::Entry censusDevice("device registration", FormCensus::Kind::Creates);
} // namespace

DeviceRegistrationDialog::DeviceRegistrationDialog(QWidget *parent)
    : CheckedDialog(censusDevice, parent)
{
    setObjectName(QStringLiteral("DeviceRegistrationDialog"));
    setWindowTitle(QStringLiteral("Register LAN, Serial, or Bluetooth Peripheral"));
    AppTheme::fitToScreen(this, 480, 320, 400, 260);

    auto *form = new QFormLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(10);

    deviceLabelEdit = new QLineEdit(this);
    deviceLabelEdit->setObjectName(QStringLiteral("deviceLabelEdit"));
    deviceLabelEdit->setPlaceholderText(
        QStringLiteral("e.g. Bursar Office Thermal POS / Main Gate Terminal"));
    form->addRow(QStringLiteral("Device Label *:"), deviceLabelEdit);

    transportCombo = new QComboBox(this);
    transportCombo->setObjectName(QStringLiteral("transportCombo"));
    // Each entry pairs the words shown with the code transport() returns, so the words can change
    // without touching the code. The first entry is already chosen when the form opens. The port
    // in the words is a hint: choosing an entry does not fill in the endpoint field.
    transportCombo->addItem(
        QStringLiteral("LAN Thermal POS (TCP :9100)"), QStringLiteral("NETWORK_RAW_9100"));
    transportCombo->addItem(
        QStringLiteral("LAN ZKTeco Terminal (TCP :4370)"), QStringLiteral("ZKTECO_TCP_4370"));
    transportCombo->addItem(
        QStringLiteral("LAN IPP / CUPS Printer (TCP :631)"), QStringLiteral("NETWORK_IPP_631"));
    transportCombo->addItem(
        QStringLiteral("Serial / COM Port (/dev/ttyUSB0, COM3)"), QStringLiteral("SERIAL_COM"));
    transportCombo->addItem(QStringLiteral("Bluetooth POS (/dev/rfcomm0)"), QStringLiteral("BLUETOOTH_SPP"));
    form->addRow(QStringLiteral("Transport *:"), transportCombo);

    deviceEndpointEdit = new QLineEdit(this);
    deviceEndpointEdit->setObjectName(QStringLiteral("deviceEndpointEdit"));
    deviceEndpointEdit->setPlaceholderText(QStringLiteral("e.g. 192.168.1.90:9100 or /dev/ttyUSB0 or COM3"));
    form->addRow(QStringLiteral("IP:Port / Device Path *:"), deviceEndpointEdit);

    registrationRoleCombo = new QComboBox(this);
    registrationRoleCombo->setObjectName(QStringLiteral("registrationRoleCombo"));
    // The roles come from the hardware page's own list, which also fills its role picker, so both
    // offer the same codes in the same order. The first, BURSAR_POS, stands until another is
    // picked.
    for (const QString &role : HardwareBiometricsPage::deviceRoles())
        registrationRoleCombo->addItem(CodeLabels::label(role), role);
    form->addRow(QStringLiteral("Role Assignment:"), registrationRoleCombo);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // button() finds a button by its flag and returns null for one the box was not built with, so
    // Save and Cancel must both stay in the constructor's flags above.
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveDeviceButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelDeviceButton"));
    buttons->button(QDialogButtonBox::Cancel)->setProperty("class", QStringLiteral("SecondaryButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// A label of spaces alone comes back empty, so one test for empty text covers both cases.
QString DeviceRegistrationDialog::label() const
{
    return deviceLabelEdit->text().trimmed();
}

// Returned as typed apart from the trim: " COM3 " gives "COM3", and an address is not split into
// host and port.
QString DeviceRegistrationDialog::endpoint() const
{
    return deviceEndpointEdit->text().trimmed();
}

// Returns the code, such as "SERIAL_COM", not the words on screen.
QString DeviceRegistrationDialog::transport() const
{
    return transportCombo->currentData().toString();
}

QString DeviceRegistrationDialog::role() const
{
    return registrationRoleCombo->currentData().toString();
}

} // namespace orvanta
