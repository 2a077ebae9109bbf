// The actions of the hardware and biometrics page: the device scan, the
// registration of a device by hand, device roles, the test receipt, the
// barcode lookup, the terminal sync, the manual check-in, the enrolment of a
// learner on the terminals and the companion portal.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/hardware/DeviceRegistrationDialog.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"

#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/devices/widgets/TerminalSyncBox.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/CodeLabels.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/PageReload.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimeEdit>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace orvanta {

namespace {

// The devices a scan found are shown for the school and user that asked.
const ActionSteps::Member kDeviceScanShown(
    "hardware.deviceScanShown", ActionSteps::Member::HeldFor::SchoolAndUser, "The network scan's findings");

} // namespace

namespace {

constexpr quint16 kDefaultTerminalPort = 4370;

// A port as typed: a decimal number from 1 to 65535, else 0.
quint16 portOf(const QString &text)
{
    bool ok = false;
    const quint16 port = text.trimmed().toUShort(&ok, 10);
    return ok ? port : 0;
}

} // namespace

TcpEndpoint HardwareBiometricsPage::manualProbeEndpoint(const QString &transport, const QString &endpoint)
{
    quint16 defaultPort = 0;
    if (transport == QLatin1String("NETWORK_RAW_9100"))
        defaultPort = 9100;
    else if (transport == QLatin1String("ZKTECO_TCP_4370"))
        defaultPort = 4370;
    else if (transport == QLatin1String("NETWORK_IPP_631"))
        defaultPort = 631;
    else if (transport.startsWith(QLatin1String("NETWORK_")))
        defaultPort = 9100;
    else
        return TcpEndpoint();

    const QStringList parts = endpoint.split(QLatin1Char(':'));
    TcpEndpoint target;
    target.host = parts.value(0).trimmed();
    target.port = parts.size() > 1 ? portOf(parts.at(1)) : 0;
    if (target.port == 0)
        target.port = defaultPort;
    return target;
}

QString HardwareBiometricsPage::manualDeviceCategory(const QString &transport)
{
    if (transport == QLatin1String("ZKTECO_TCP_4370"))
        return QStringLiteral("ZKTECO_TERMINAL");
    if (transport == QLatin1String("NETWORK_IPP_631"))
        return QStringLiteral("REPORT_PRINTER");
    return QStringLiteral("RECEIPT_PRINTER");
}

void HardwareBiometricsPage::onRunFullHardwareScan()
{
    // The network's probes take seconds: the scan runs in the background
    // and tells its end; the page and the window go on meanwhile.
    followScan(HardwareDiscoveryManager::instance()->startFullScan(), true);
}

void HardwareBiometricsPage::followScan(LanScanJob *job, bool announce)
{
    m_announceScan = m_announceScan || announce;
    if (!job || m_scan == job)
        return;
    m_scan = job;
    scanProgressBar->setFormat(QStringLiteral("Scanning the network: %p%"));
    scanProgressBar->setRange(0, qMax(1, job->total()));
    scanProgressBar->setValue(qMin(job->probed(), scanProgressBar->maximum()));
    scanProgressBar->show();
    stopScanButton->setEnabled(!job->stopRequested());
    stopScanButton->show();
    autoDetectButton->setEnabled(false);
    connect(job, &LanScanJob::progressChanged, this, [this](int probed, int total) {
        scanProgressBar->setRange(0, qMax(1, total));
        scanProgressBar->setValue(qMin(probed, scanProgressBar->maximum()));
    });
    // After the scan's own end (a phone waiting for it is answered first),
    // and never inside another action's steps: the box may wait for a while.
    connect(
        job, &LanScanJob::finished, this,
        [this](const LanScanOutcome &outcome) {
            ActionSteps::whenIdle(kDeviceScanShown, this, [this, outcome] { onScanFinished(outcome); });
        },
        Qt::QueuedConnection);
}

void HardwareBiometricsPage::onScanFinished(const LanScanOutcome &outcome)
{
    m_scan = nullptr;
    scanProgressBar->hide();
    stopScanButton->hide();
    autoDetectButton->setEnabled(true);
    const bool announce = std::exchange(m_announceScan, false);
    if (outcome.stored)
        PageReload::request(this, &m_scan, [this] { refreshDevices(); });
    if (!announce)
        return;
    if (!outcome.stored) {
        Prompt::warning(this, QStringLiteral("Device Scan Not Stored"), outcome.message);
        return;
    }
    // The registry also lists rows nothing answered for (the built-in
    // stand-ins, devices registered by hand or seen before): only those that
    // answered are connected, the count the device list shows.
    const HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    const auto connected = std::count_if(outcome.registry.cbegin(), outcome.registry.cend(),
        [discovery](const PeripheralDeviceRecord &device) { return discovery->hasAnswered(device); });
    const QString counted = connected == 0
        ? QStringLiteral("No connected printers, barcode scanners, or attendance terminals were detected.")
        : QStringLiteral("Detected and updated %1 connected device(s).").arg(connected);
    if (outcome.stopped)
        Prompt::information(
            this, QStringLiteral("Device Scan Stopped"), outcome.message + QStringLiteral("\n\n") + counted);
    else
        Prompt::information(this, QStringLiteral("Device Scan Complete"), counted);
}

void HardwareBiometricsPage::onAddManualHardwareDevice()
{
    DeviceRegistrationDialog dialog(this);
    PeripheralDeviceRecord device;
    // Checked and stored with the form open: a refusal names the field and
    // keeps what was typed.
    dialog.check = [&] {
        const QString label = dialog.label();
        const QString endpoint = dialog.endpoint();
        const QString transport = dialog.transport();
        if (label.isEmpty() || endpoint.isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Validation"),
                label.isEmpty()
                    ? QStringLiteral("Enter the device's label: it is required.")
                    : QStringLiteral("Enter the device's IP:Port or device path: it is required."));
            return false;
        }

        bool reachable = false;
        const TcpEndpoint target = manualProbeEndpoint(transport, endpoint);
        if (target.port != 0)
            reachable = !target.host.isEmpty()
                && probeTcpPort(target.host, target.port, HardwareDiscoveryManager::manualProbeTimeoutMs);
        else if (endpoint.startsWith(QLatin1String("/dev/")))
            reachable = QFileInfo::exists(endpoint);

        device = PeripheralDeviceRecord();
        device.deviceUid = QStringLiteral("MANUAL:%1:%2").arg(transport, endpoint);
        device.name = label;
        device.category = manualDeviceCategory(transport);
        device.transport = transport;
        device.endpoint = endpoint;
        device.vendorProductId = QStringLiteral("MANUAL");
        device.roleAssignment = dialog.role();
        device.isDefault = false;
        device.status = reachable ? QStringLiteral("Online") : QStringLiteral("Configured (Offline)");
        device.lastSeen = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

        QString error;
        if (!DatabaseManager::instance().addHardwareDevice(device, &error)) {
            // Nothing was stored, so nothing may be announced as registered.
            Prompt::warning(&dialog, QStringLiteral("Device Not Registered"),
                QStringLiteral("'%1' (%2) could not be saved: %3 The form keeps what you entered.")
                    .arg(label, endpoint, error));
            return false;
        }
        if (reachable)
            HardwareDiscoveryManager::instance()->noteAnswered(device.deviceUid);
        return true;
    };
    const bool saved = Prompt::exec(&dialog) == QDialog::Accepted;
    refreshDevices();
    if (!saved)
        return;
    Prompt::information(this, QStringLiteral("Device Registered"),
        QStringLiteral("Saved '%1' (%2) \u2014 Status: %3.")
            .arg(device.name, device.endpoint, device.status));
}

void HardwareBiometricsPage::onAssignSelectedDeviceRole()
{
    // The chosen row only: a current cell left behind by a reload is no
    // choice.
    const int row = deviceTable->currentRow();
    if (row < 0 || !deviceTable->selectionModel()->isRowSelected(row, QModelIndex())) {
        Prompt::warning(
            this, QStringLiteral("Select Device"), QStringLiteral("Please select a device row first."));
        return;
    }
    const QTableWidgetItem *item = deviceTable->item(row, 0);
    const QString deviceUid = item ? item->data(Qt::UserRole).toString() : QString();
    // Asked first, naming the device, the role and the device whose default
    // it takes away: the default of a role is one device's, and a stray
    // press moved the school's receipts or scans to another device.
    const QString roleLabel = deviceRoleCombo->currentText();
    QStringList replaced;
    QStringList replacedUids;
    for (int other = 0; other < deviceTable->rowCount(); ++other) {
        const QTableWidgetItem *otherItem = deviceTable->item(other, 0);
        const QTableWidgetItem *otherRole = deviceTable->item(other, 5);
        const QTableWidgetItem *otherDefault = deviceTable->item(other, 6);
        if (other != row && otherItem && otherRole && otherDefault && otherRole->text() == roleLabel
            && otherDefault->text().startsWith(QChar(0x2605))
            && otherItem->data(Qt::UserRole).toString() != deviceUid) {
            replaced << (deviceTable->item(other, 1) ? deviceTable->item(other, 1)->text() : QString());
            replacedUids << otherItem->data(Qt::UserRole).toString();
        }
    }
    const QString deviceName = deviceTable->item(row, 1) ? deviceTable->item(row, 1)->text() : QString();
    QString question = QStringLiteral("Make \"%1\" the default device for %2?").arg(deviceName, roleLabel);
    if (!replaced.isEmpty())
        question += QStringLiteral("\n\nIt replaces %1 as the default.")
                        .arg(QStringLiteral("\"%1\"").arg(replaced.join(QStringLiteral("\", \""))));
    if (Prompt::question(this, QStringLiteral("Set Default Device"), question) != QMessageBox::Yes)
        return;
    // Only the defaults the question named are taken away: another set at another desk
    // meanwhile refuses it, and the user is told which.
    const QString role = deviceRoleCombo->currentData().toString();
    const bool assigned = DatabaseManager::instance().assignDeviceRole(deviceUid, role, true, &replacedUids);
    refreshDevices();
    if (!assigned) {
        QStringList standing;
        bool deviceStands = false;
        for (const PeripheralDeviceRecord &device : DatabaseManager::instance().hardwareDevices(QString())) {
            if (device.deviceUid == deviceUid)
                deviceStands = true;
            else if (device.roleAssignment == role && device.isDefault
                && !replacedUids.contains(device.deviceUid))
                standing << QStringLiteral("\"%1\"").arg(device.name);
        }
        if (deviceStands && !standing.isEmpty()) {
            Prompt::warning(this, QStringLiteral("Role Not Assigned"),
                QStringLiteral("While you were asked, another desk made %1 the default device for %2. "
                               "Nothing was changed; the list has been reloaded.")
                    .arg(standing.join(QStringLiteral(", ")), roleLabel));
            return;
        }
    }
    // A device removed since the list was read cannot take the role; the
    // reloaded list shows what is stored.
    if (!assigned) {
        Prompt::warning(this, QStringLiteral("Role Not Assigned"),
            QStringLiteral("The selected device could not be updated. The list has been reloaded; please "
                           "select the device again."));
    }
}

void HardwareBiometricsPage::onTestBursarReceiptPrinter()
{
    // The newest payment, printed for the learner who made it: a receipt
    // that names another learner against a real receipt number would be a
    // false document. The ledger lists only payments whose learner exists,
    // so one row and that learner are all the test needs, not every
    // learner and payment of the school.
    DatabaseManager &db = DatabaseManager::instance();
    const QList<FeeTransactionRecord> payments = db.feeTransactions(QString(), QStringLiteral("PAYMENT"), 1);
    const FeeTransactionRecord payment = payments.value(0);
    const StudentRecord learner = db.studentById(payment.studentId);
    if (payments.isEmpty() || learner.id <= 0) {
        Prompt::information(this, QStringLiteral("Sample Receipt"),
            QStringLiteral("Record at least one learner fee payment first to test receipt printing."));
        return;
    }

    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    const EscPosReceipt receipt = buildEscPosReceipt(payment, learner, true);
    const RawSendResult sent = sendRawToDevice(printer, receipt.bytes);

    // The PDF goes to the program's own private folder under a name made
    // safe from the receipt number, never to a path the number could steer.
    ReceiptPdfCopy copy;
    const QString folder = GeneratedFiles::privateFolder(&copy.folderError);
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(
            GeneratedFiles::safeFileName(
                QStringLiteral("Receipt_Test_%1").arg(payment.receiptNo), QStringLiteral("Receipt_Test"))
            + QStringLiteral(".pdf"));
        copy.path = QDir::toNativeSeparators(path);
        copy.written = renderThermalReceiptPdf(payment, learner, path);
        if (copy.written) {
            copy.writtenLine = Prompt::openUrl(QUrl::fromLocalFile(path))
                ? QStringLiteral("Receipt PDF opened: %1").arg(copy.path)
                : QStringLiteral("Receipt PDF saved: %1").arg(copy.path);
        }
    }

    // The finance page's rule: printed only when the printer confirmed it,
    // and without a printer set up the PDF is the receipt.
    const ReceiptOutcomeText outcome
        = counterReceiptOutcome(QStringLiteral("Test Receipt"), sent, copy, receipt.notes);
    if (outcome.warning)
        Prompt::warning(this, outcome.title, outcome.text);
    else
        Prompt::information(this, outcome.title, outcome.text);
}

void HardwareBiometricsPage::onSimulateBarcodeScan()
{
    const QString value = barcodeValueCombo->currentText().trimmed();
    if (value.isEmpty()) {
        Prompt::information(this, QStringLiteral("Barcode / QR Test"),
            QStringLiteral("Enter a barcode or QR value to look up."));
        return;
    }
    const QString summary = BarcodeScannerService::instance()->dispatchPayload(value, true);
    refreshPunchLog();
    Prompt::information(this, QStringLiteral("Barcode / QR Scan Result"), summary);
}

void HardwareBiometricsPage::onSyncZkTecoTerminal()
{
    const QString host = terminalHostEdit->text().trimmed();
    if (host.isEmpty()) {
        Prompt::information(this, QStringLiteral("Attendance Terminal"),
            QStringLiteral("Enter the IP address or hostname of your attendance terminal first."));
        return;
    }
    quint16 port = portOf(terminalPortEdit->text());
    if (port == 0)
        port = kDefaultTerminalPort;
    DatabaseManager &db = DatabaseManager::instance();
    // The address is a form of two fields: a field the user left keeps
    // what stands (a host another desk set meanwhile is not undone by a
    // change of the port), and one changed here and there refuses, naming it.
    const QString hostKey = QStringLiteral("biometric_terminal_host");
    const QString portKey = QStringLiteral("biometric_terminal_port");
    const quint16 readPort = portOf(m_terminalEdits.read(terminalPortEdit, QString::number(port)));
    const QList<DatabaseManager::SettingEdit> edits{
        {hostKey, QStringLiteral("terminal address"), m_terminalEdits.read(terminalHostEdit, host), host},
        {portKey, QStringLiteral("terminal port"),
            QString::number(readPort > 0 ? readPort : kDefaultTerminalPort), QString::number(port)}};
    QHash<QString, QString> merged;
    QString error;
    QList<QPair<QString, QString>> learned;
    const auto learn = [&learned](const QString &key, const QString &stored) {
        learned.append({key, stored});
    };
    bool saved = false;
    {
        // Compared and written in one transaction: no other desk's write
        // comes between, and host and port stand or fall together. Nothing
        // is asked while it is open.
        TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
        if (tx.started(&error)
            && db.mergeSettingsEdit(edits, learn, QStringLiteral("the terminal address"), &merged, &error)) {
            QList<QPair<QString, QString>> changed;
            for (const DatabaseManager::SettingEdit &edit : edits) {
                const QString value = merged.value(edit.key);
                if (value != db.setting(edit.key, QString()))
                    changed.append({edit.key, value});
            }
            saved = (changed.isEmpty() || db.setSettings(changed, &error)) && tx.commit(&error);
        }
    }
    if (!saved) {
        for (const auto &[key, stored] : std::as_const(learned))
            m_terminalEdits.learn(key == hostKey ? terminalHostEdit : terminalPortEdit, stored);
        Prompt::warning(this, QStringLiteral("Attendance Terminal"), error);
        return;
    }
    // The sync reaches the address that stands now.
    const QString syncHost = merged.value(hostKey);
    port = portOf(merged.value(portKey)) > 0 ? portOf(merged.value(portKey)) : kDefaultTerminalPort;
    // What the sync uses is what stands: no longer an edit of the user's.
    m_terminalEdits.saved({terminalHostEdit, terminalPortEdit});
    terminalHostEdit->setText(syncHost);
    terminalPortEdit->setText(QString::number(port));

    syncTerminal(syncHost, port, 0);
}

void HardwareBiometricsPage::syncTerminal(const QString &host, quint16 port, qint64 shiftBySeconds)
{
    // The punches land on registers judged against this computer's clock
    // (a terminal's clock "away" from it, each punch bounded by it): one
    // the school cannot believe is asked about first.
    if (!ClockDoubtQuestion::maySave(this))
        return;
    // The log comes off the window's thread, with a box that counts it and
    // can stop it; the page goes on meanwhile.
    TerminalSyncJob *job = BiometricDeviceManager::instance()->startTerminalSync(host, port, shiftBySeconds);
    m_ownSyncRunning = true;
    TerminalSyncBox::follow(job, this,
        [page = QPointer<HardwareBiometricsPage>(this), host, port](
            const TerminalSyncResult &result, const QString &summary) {
            if (!page)
                return;
            page->m_ownSyncRunning = false;
            page->m_punchRefreshPending = false;
            // Never under a question of the page's own: it waits for the
            // answer, as every reload of the page does.
            PageReload::request(page, page->punchBurstTimer, [page] {
                if (page)
                    page->refreshPunchTables();
            });
            if (result.clockApartSeconds == 0) {
                Prompt::information(page, QStringLiteral("Attendance Terminal Sync"), summary);
                return;
            }
            // The punches stay on the terminal until its clock is set, or
            // the user says the difference named is the terminal's own
            // error and every punch is to be read moved by it.
            const QString apart = terminalClockApartText(result.clockApartSeconds);
            PromptRequest question;
            question.parent = page;
            question.title = QStringLiteral("Attendance Terminal Sync");
            question.text = summary
                + QStringLiteral(
                    "\n\nIf the terminal's clock has stood %1 since its punches were made, they can "
                    "be read moved by that difference to this computer's time. A punch "
                    "still later than this computer's time is refused. Your choice is kept in "
                    "the activity log.")
                      .arg(apart);
            question.buttons = QMessageBox::Yes | QMessageBox::No;
            question.defaultButton = QMessageBox::No;
            question.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Read at This Computer's Time")},
                {QMessageBox::No, QStringLiteral("Leave Them on the Terminal")}};
            if (Prompt::ask(question) == QMessageBox::Yes)
                page->syncTerminal(host, port, result.clockApartSeconds);
        });
}

void HardwareBiometricsPage::onSimulateBiometricPunch()
{
    const QString code = checkInCodeCombo->currentText().trimmed();
    if (code.isEmpty()) {
        Prompt::information(this, QStringLiteral("Record Check-In"),
            QStringLiteral("Enter a terminal PIN, card number, or admission number."));
        return;
    }
    // Dated today by this computer's clock.
    if (!ClockDoubtQuestion::maySave(this))
        return;
    const QTime time = checkInTimeEdit->time();
    // The time typed is the school's clock, whatever zone this desk keeps.
    const QDateTime punchTime = Clock::atSchool(Clock::today(), QTime(time.hour(), time.minute(), 0));
    const QString endpoint
        = QStringLiteral("%1:%2").arg(terminalHostEdit->text().trimmed(), terminalPortEdit->text().trimmed());
    bool recorded = false;
    const BiometricPunchLogRecord record
        = BiometricDeviceManager::instance()->processPunch(QStringLiteral("Attendance Terminal"), endpoint,
            code, verifyModeCombo->currentData().toString(), punchTime, &recorded);
    // The punch's own signal reloaded the tables unless it fell into a burst.
    flushPunchRefresh();
    if (!recorded) {
        Prompt::critical(this, QStringLiteral("Check-In Not Recorded"), record.notes);
        return;
    }
    Prompt::information(this, QStringLiteral("Check-In Recorded"),
        QStringLiteral("Learner: %1 (%2)\nMatch Method: %3 (%4%)\nAction: %5\nNotes: %6")
            .arg(record.mappedName, record.mappedCode, CodeLabels::label(record.matchStrategy),
                QString::number(record.confidencePct), CodeLabels::label(record.attendanceAction),
                record.notes));
}

void HardwareBiometricsPage::onEnrollStudentBiometric()
{
    const int learnerId = enrollLearnerCombo->chosenLearnerId();
    // With no learners at all there is nobody to choose, and nothing to say.
    if (learnerId <= 0 && enrollLearnerCombo->count() == 0)
        return;
    if (learnerId <= 0) {
        Prompt::warning(this, QStringLiteral("No Learner Chosen"),
            QStringLiteral(
                "Choose a learner from the list: type part of a name or admission number and pick one "
                "of the matches."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const StudentRecord learner = db.studentById(learnerId);
    if (learner.id <= 0)
        return;

    TerminalEnrollmentRecord enrollment;
    enrollment.personType = QStringLiteral("STUDENT");
    enrollment.personId = learner.id;
    enrollment.personCode = nonNullText(learner.admissionNo);
    enrollment.personName = nonNullText(learner.fullName);
    enrollment.deviceUserId = enrollPinEdit->text().trimmed();
    if (enrollment.deviceUserId.isEmpty()) {
        enrollment.deviceUserId = QString::number(learner.id + 1000);
        // A PIN the program made up must never take another person's: saving
        // an enrolled PIN moves it, and that person's punches would then
        // mark this learner.
        const TerminalEnrollmentRecord holder = db.biometricEnrollmentByDeviceUserId(enrollment.deviceUserId);
        if (holder.id > 0
            && (holder.personId != learner.id || holder.personType != QLatin1String("STUDENT"))) {
            Prompt::warning(this, QStringLiteral("Enrollment Failed"),
                QStringLiteral("PIN %1 is already enrolled for %2 (%3). Type a free PIN for %4 and enroll "
                               "again.")
                    .arg(enrollment.deviceUserId, holder.personName, holder.personCode, learner.fullName));
            return;
        }
    }
    enrollment.cardUid = nonNullText(enrollCardEdit->text().trimmed());
    if (enrollment.cardUid.isEmpty())
        enrollment.cardUid = QStringLiteral("CARD-%1").arg(learner.id + 9000);
    enrollment.fingerIndex = 6;
    enrollment.templateHash = QStringLiteral("FP-%1").arg(learner.id, 4, 10, QLatin1Char('0'));

    QString error;
    if (!db.saveBiometricEnrollment(enrollment, &error)) {
        Prompt::warning(this, QStringLiteral("Enrollment Failed"), error);
        return;
    }
    enrollPinEdit->clear();
    enrollCardEdit->clear();
    refreshEnrollments();
    Prompt::information(this, QStringLiteral("Biometric Enrollment Saved"),
        QStringLiteral("Enrolled %1 (%2) -> PIN %3 / Card %4.")
            .arg(learner.fullName, learner.admissionNo, enrollment.deviceUserId, enrollment.cardUid));
}

void HardwareBiometricsPage::openPortalInBrowser()
{
    Prompt::openUrl(QUrl(SchoolLanServer::instance()->portalUrl(), QUrl::TolerantMode));
}

} // namespace orvanta
