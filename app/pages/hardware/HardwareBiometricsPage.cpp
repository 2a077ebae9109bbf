// The hardware and biometrics page: its widgets, the responsive rule and the
// refreshes of its lists and tables. The actions of its buttons are in
// HardwareBiometricsPageActions.cpp, the registration form in
// DeviceRegistrationDialog.cpp.
#include "app/pages/hardware/HardwareBiometricsPage.h"

#include "app/pages/common/DeferredTabs.h"
#include "app/pages/common/TabPages.h"
#include "app/pages/common/TableColumns.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/PageReload.h"
#include "core/ui/QrLabel.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const ActionSteps::Member kPunchRefresh(
    "hardware.punchRefresh", ActionSteps::Member::HeldFor::WhatStandsThen, "The punch list's reload");

} // namespace

namespace {

constexpr int kPortalQrSize = 190;
constexpr int kQuickPickCount = 5;
constexpr int kPunchLogLimit = 100;

// A label and its field side by side, as one widget of a flow row.
QWidget *inlinePair(const QString &labelText, QWidget *field, QWidget *parent, int fieldStretch = 0)
{
    auto *pair = new QWidget(parent);
    auto *layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(labelText, pair));
    layout->addWidget(field, fieldStretch);
    return pair;
}

QTableWidget *plainTable(const char *objectName, const QStringList &headers, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setHorizontalHeaderLabels(headers);
    // A heading cut by a narrow column shows whole as its tip.
    for (int column = 0; column < table->columnCount(); ++column)
        table->horizontalHeaderItem(column)->setToolTip(headers.at(column));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // One line per row; a fixed height spares measuring thousands of rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(28);
    return table;
}

// A hint over an empty table: what it will hold and how the first row comes.
void showWhenTableEmpty(QTableWidget *table, const QString &hint)
{
    auto *label = table->viewport()->findChild<QLabel *>(QStringLiteral("emptyTableHint"));
    if (!label) {
        label = new QLabel(table->viewport());
        label->setObjectName(QStringLiteral("emptyTableHint"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *hintLayout = new QVBoxLayout(table->viewport());
        hintLayout->addWidget(label);
    }
    label->setText(hint);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                             .arg(AppTheme::surfaceColours().muted));
    label->setVisible(table->rowCount() == 0);
}

} // namespace

const QStringList &HardwareBiometricsPage::deviceRoles()
{
    static const QStringList roles = {QStringLiteral("BURSAR_POS"), QStringLiteral("ATTENDANCE_GATE"),
        QStringLiteral("ID_CARD_PRESS"), QStringLiteral("GENERAL_OFFICE")};
    return roles;
}

HardwareBiometricsPage::HardwareBiometricsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HardwareBiometricsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    // The window's header names the page: its tool row comes first.
    autoDetectButton = AppTheme::lookButton(
        QStringLiteral("Auto-Detect Peripherals"), "autoDetectButton", "PrimaryButton", this);
    QPushButton *addButton = AppTheme::lookButton(
        QStringLiteral("+ Add LAN / Serial Device"), "addDeviceButton", "SecondaryButton", this);
    connect(autoDetectButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onRunFullHardwareScan);
    connect(addButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onAddManualHardwareDevice);
    // The network scan runs in the background: its progress and its Stop
    // stand beside the buttons while it does.
    scanProgressBar = new QProgressBar(this);
    scanProgressBar->setObjectName(QStringLiteral("scanProgressBar"));
    scanProgressBar->setFormat(QStringLiteral("Scanning the network: %p%"));
    scanProgressBar->setMinimumWidth(220);
    scanProgressBar->hide();
    stopScanButton
        = AppTheme::lookButton(QStringLiteral("Stop Scan"), "stopScanButton", "SecondaryButton", this);
    stopScanButton->hide();
    connect(stopScanButton, &QPushButton::clicked, this, [this] {
        if (m_scan)
            m_scan->stop();
        stopScanButton->setEnabled(false);
        scanProgressBar->setFormat(QStringLiteral("Stopping the scan\u2026"));
    });
    layout->addWidget(
        AppTheme::createFlowRow({autoDetectButton, addButton, scanProgressBar, stopScanButton}, this, 8, 6));

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setUsesScrollButtons(true);
    buildPrintersTab(placedTabPage(tabWidget, QStringLiteral("Printers and Barcode Scanners")));
    buildAttendanceTab(placedTabPage(tabWidget, QStringLiteral("Biometric Gates and Attendance")));
    buildEnrollmentTab(placedTabPage(tabWidget, QStringLiteral("Biometric Enrollment and Device Pairing")));
    layout->addWidget(tabWidget, 1);
    // The enrolment tab lists every learner and every enrolment: the page
    // reads the tab on screen, and each other tab as it is shown.
    tabLoads = std::make_unique<DeferredTabs>(tabWidget, [this](int tab) { refreshTab(tab); });

    punchBurstTimer = new QTimer(this);
    punchBurstTimer->setSingleShot(true);
    punchBurstTimer->setInterval(0);
    // A reload read inside another action's open transaction would show
    // what that action may yet undo: it waits at the gate for its end.
    connect(punchBurstTimer, &QTimer::timeout, this,
        [this] { ActionSteps::whenIdle(kPunchRefresh, this, [this] { flushPunchRefresh(); }); });
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    connect(
        terminals, &BiometricDeviceManager::punchProcessed, this, &HardwareBiometricsPage::onPunchProcessed);
    connect(terminals, &BiometricDeviceManager::terminalSyncCompleted, this, [this] {
        // A sync this page started reloads the tables itself once it ends.
        if (!m_ownSyncRunning)
            flushPunchRefresh();
    });

    // The printing system's queues come after the scan that asked for
    // them; a device list on screen shows them when they do.
    connect(
        HardwareDiscoveryManager::instance(), &HardwareDiscoveryManager::printerQueuesRegistered, this,
        [this] {
            if (tabLoads->isLoaded(PrintersTab))
                PageReload::request(this, tabLoads.get(), [this] { refreshDevices(); });
        },
        Qt::QueuedConnection);

    refreshAll();
    // A scan another started (a phone, a page before this one) shows here too.
    if (LanScanJob *running = HardwareDiscoveryManager::instance()->runningScan())
        followScan(running, false);
}

HardwareBiometricsPage::~HardwareBiometricsPage() = default;

void HardwareBiometricsPage::buildPrintersTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    deviceSummaryLabel = new QLabel(tab);
    deviceSummaryLabel->setObjectName(QStringLiteral("deviceSummaryLabel"));
    deviceSummaryLabel->setWordWrap(true);
    deviceSummaryLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(deviceSummaryLabel);

    deviceTable = plainTable("deviceTable",
        {QStringLiteral("Category"), QStringLiteral("Device Name / Model"), QStringLiteral("Transport"),
            QStringLiteral("Endpoint / Port"), QStringLiteral("VID:PID / Protocol"),
            QStringLiteral("Assigned Role"), QStringLiteral("Default"), QStringLiteral("Status")},
        tab);
    QHeaderView *header = deviceTable->horizontalHeader();
    header->setMinimumSectionSize(80);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, 180);
    // The last column takes what is left, so no empty band trails the table.
    header->setStretchLastSection(true);
    // The endpoint ("Keyboard input (types into the field in focus)") pushed
    // the default and status columns off the right edge on a laptop's
    // screen: it, and on a small screen the name, the transport, the
    // protocol and the role, give up width and keep their whole text as the
    // tip.
    keepColumnsInView(deviceTable, {1, 2, 3, 4, 5});
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        // Only a drag on the header is the user's: the table's own fitting
        // to its width resizes the column too.
        if (section == 1 && !m_sizingNameColumn && QGuiApplication::mouseButtons() != Qt::NoButton)
            m_nameColumnSetByUser = true;
    });
    layout->addWidget(deviceTable, 1);

    deviceRoleCombo = new QComboBox(tab);
    deviceRoleCombo->setObjectName(QStringLiteral("deviceRoleCombo"));
    // The pickers show the labels and hand on the stored codes.
    for (const QString &role : deviceRoles())
        deviceRoleCombo->addItem(CodeLabels::label(role), role);
    QPushButton *roleButton = AppTheme::lookButton(
        QStringLiteral("Set as Default Role"), "setDefaultRoleButton", "SecondaryButton", tab);
    QPushButton *receiptButton = AppTheme::lookButton(
        QStringLiteral("Test 80mm Receipt"), "testReceiptButton", "SuccessButton", tab);
    barcodeValueCombo = new QComboBox(tab);
    barcodeValueCombo->setObjectName(QStringLiteral("barcodeValueCombo"));
    barcodeValueCombo->setEditable(true);
    barcodeValueCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    barcodeValueCombo->setMinimumContentsLength(14);
    barcodeValueCombo->setMinimumWidth(180);
    barcodeValueCombo->lineEdit()->setPlaceholderText(QStringLiteral("Enter or select barcode / QR value"));
    QPushButton *barcodeButton = AppTheme::lookButton(
        QStringLiteral("Test Barcode / QR"), "testBarcodeButton", "PrimaryButton", tab);
    connect(roleButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onAssignSelectedDeviceRole);
    // The role goes to the chosen device: the button waits for one.
    const auto followDeviceRow
        = [this, roleButton] { roleButton->setEnabled(deviceTable->currentRow() >= 0); };
    connect(deviceTable->selectionModel(), &QItemSelectionModel::currentChanged, roleButton, followDeviceRow);
    connect(deviceTable->model(), &QAbstractItemModel::rowsRemoved, roleButton, followDeviceRow);
    followDeviceRow();
    connect(receiptButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onTestBursarReceiptPrinter);
    connect(barcodeButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onSimulateBarcodeScan);
    layout->addWidget(
        AppTheme::createFlowRow({inlinePair(QStringLiteral("Role Assignment:"), deviceRoleCombo, tab),
                                    roleButton, receiptButton, barcodeValueCombo, barcodeButton},
            tab, 8, 8));
}

void HardwareBiometricsPage::buildAttendanceTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto *card = new QFrame(tab);
    card->setObjectName(QStringLiteral("CardFrame"));
    auto *cardLayout = new QVBoxLayout(card);

    auto *endpointRow = new QWidget(card);
    auto *endpointLayout = new QHBoxLayout(endpointRow);
    endpointLayout->setContentsMargins(0, 0, 0, 0);
    endpointLayout->setSpacing(6);
    terminalHostEdit = new QLineEdit(endpointRow);
    terminalHostEdit->setObjectName(QStringLiteral("terminalHostEdit"));
    terminalHostEdit->setPlaceholderText(QStringLiteral("e.g. 192.168.1.50"));
    terminalHostEdit->setMinimumWidth(120);
    terminalHostEdit->setMaximumWidth(180);
    terminalPortEdit = new QLineEdit(endpointRow);
    terminalPortEdit->setObjectName(QStringLiteral("terminalPortEdit"));
    terminalPortEdit->setMinimumWidth(68);
    terminalPortEdit->setMaximumWidth(90);
    endpointLayout->addWidget(new QLabel(QStringLiteral("<b>Terminal Host/IP:</b>"), endpointRow));
    endpointLayout->addWidget(terminalHostEdit);
    endpointLayout->addWidget(new QLabel(QStringLiteral("<b>Port:</b>"), endpointRow));
    endpointLayout->addWidget(terminalPortEdit);
    QPushButton *syncButton = AppTheme::lookButton(
        QStringLiteral("Connect && Sync Attendance Terminal"), "syncTerminalButton", "PrimaryButton", card);
    connect(syncButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onSyncZkTecoTerminal);
    cardLayout->addWidget(AppTheme::createFlowRow({endpointRow, syncButton}, card, 8, 8));

    checkInCodeCombo = new QComboBox(card);
    checkInCodeCombo->setObjectName(QStringLiteral("checkInCodeCombo"));
    checkInCodeCombo->setEditable(true);
    checkInCodeCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    checkInCodeCombo->setMinimumContentsLength(12);
    checkInCodeCombo->setMinimumWidth(160);
    checkInCodeCombo->lineEdit()->setPlaceholderText(QStringLiteral("Enter PIN, Card ID, or Adm No"));
    verifyModeCombo = new QComboBox(card);
    verifyModeCombo->setObjectName(QStringLiteral("verifyModeCombo"));
    for (const QString &mode : {QStringLiteral("FINGERPRINT"), QStringLiteral("RFID_CARD"),
             QStringLiteral("FACE"), QStringLiteral("QR_BARCODE")})
        verifyModeCombo->addItem(CodeLabels::label(mode), mode);
    checkInTimeEdit = new QTimeEdit(QTime(7, 48), card);
    checkInTimeEdit->setObjectName(QStringLiteral("checkInTimeEdit"));
    checkInTimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    QPushButton *checkInButton
        = AppTheme::lookButton(QStringLiteral("Record Check-In && Reconcile Attendance"),
            "recordCheckInButton", "SecondaryButton", card);
    connect(checkInButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onSimulateBiometricPunch);
    cardLayout->addWidget(AppTheme::createFlowRow(
        {inlinePair(QStringLiteral("<b>Check-In PIN / ID:</b>"), checkInCodeCombo, card), verifyModeCombo,
            inlinePair(QStringLiteral("Time:"), checkInTimeEdit, card), checkInButton},
        card, 8, 8));
    layout->addWidget(card);

    punchLogTable = plainTable("punchLogTable",
        {QStringLiteral("Check-In Time"), QStringLiteral("Attendance Terminal"),
            QStringLiteral("User PIN / Card ID"), QStringLiteral("Method"), QStringLiteral("Matched Learner"),
            QStringLiteral("Match Confidence"), QStringLiteral("Attendance Action"),
            QStringLiteral("Reconciliation Notes")},
        tab);
    punchLogTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(punchLogTable, 1);
}

void HardwareBiometricsPage::buildEnrollmentTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    enrollmentSplitter = new QSplitter(Qt::Horizontal, tab);
    enrollmentSplitter->setObjectName(QStringLiteral("enrollmentSplitter"));
    enrollmentSplitter->setChildrenCollapsible(false);
    layout->addWidget(enrollmentSplitter, 1);

    auto *enrolPane = new QWidget(enrollmentSplitter);
    enrolPane->setObjectName(QStringLiteral("enrollmentPane"));
    auto *enrolLayout = new QVBoxLayout(enrolPane);
    enrolLayout->setContentsMargins(0, 0, 0, 0);
    enrolLayout->setSpacing(8);
    // Thousands of learners: the user types part of a name or admission
    // number and picks from the matches.
    enrollLearnerCombo = new LearnerPickerBox(enrolPane);
    enrollLearnerCombo->setObjectName(QStringLiteral("enrollLearnerCombo"));
    enrollLearnerCombo->setMinimumContentsLength(16);
    enrollLearnerCombo->setMinimumWidth(200);
    enrollPinEdit = new QLineEdit(enrolPane);
    enrollPinEdit->setObjectName(QStringLiteral("enrollPinEdit"));
    enrollPinEdit->setPlaceholderText(QStringLiteral("Terminal User PIN"));
    // Wide enough for the hint that names the field.
    enrollPinEdit->setMinimumWidth(
        qMax(110, enrollPinEdit->fontMetrics().horizontalAdvance(enrollPinEdit->placeholderText()) + 48));
    enrollCardEdit = new QLineEdit(enrolPane);
    enrollCardEdit->setObjectName(QStringLiteral("enrollCardEdit"));
    enrollCardEdit->setPlaceholderText(QStringLiteral("ID Card / Tag Number"));
    enrollCardEdit->setMinimumWidth(
        qMax(120, enrollCardEdit->fontMetrics().horizontalAdvance(enrollCardEdit->placeholderText()) + 48));
    QPushButton *enrolButton = AppTheme::lookButton(
        QStringLiteral("Enroll Fingerprint && Bind Card"), "enrollButton", "PrimaryButton", enrolPane);
    connect(enrolButton, &QPushButton::clicked, this, &HardwareBiometricsPage::onEnrollStudentBiometric);
    enrolLayout->addWidget(
        AppTheme::createFlowRow({inlinePair(QStringLiteral("Learner:"), enrollLearnerCombo, enrolPane, 1),
                                    enrollPinEdit, enrollCardEdit, enrolButton},
            enrolPane, 8, 8));
    enrollmentTable = plainTable("enrollmentTable",
        {QStringLiteral("Admission No"), QStringLiteral("Learner Name"), QStringLiteral("Terminal User PIN"),
            QStringLiteral("Card Number"), QStringLiteral("Finger Index"),
            QStringLiteral("Template Reference")},
        enrolPane);
    enrollmentTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    enrolLayout->addWidget(enrollmentTable, 1);

    auto *portalScroll = new QScrollArea(enrollmentSplitter);
    portalScroll->setObjectName(QStringLiteral("portalScroll"));
    portalScroll->setFrameShape(QFrame::NoFrame);
    portalScroll->setWidgetResizable(true);
    portalScroll->setMinimumWidth(240);
    auto *portalCard = new QFrame(portalScroll);
    portalCard->setObjectName(QStringLiteral("CardFrame"));
    auto *portalLayout = new QVBoxLayout(portalCard);
    portalLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    portalLayout->setSpacing(10);
    auto *portalTitle = new QLabel(QStringLiteral("\U0001F4F1 Phone & Laptop LAN Companion"), portalCard);
    portalTitle->setObjectName(QStringLiteral("portalTitleLabel"));
    portalTitle->setAlignment(Qt::AlignCenter);
    portalTitle->setWordWrap(true);
    portalLayout->addWidget(portalTitle);
    auto *portalHint = new QLabel(
        QStringList{QStringLiteral("Scan this QR code with your phone or open the URL on any laptop on the "
                                   "school network to:"),
            QStringLiteral("\u2022 Receive real-time Next Class & Duty alerts"),
            QStringLiteral("\u2022 Auto-generate the Master Timetable"),
            QStringLiteral("\u2022 Mark roll-call & Teacher-on-Duty reports")}
            .join(QLatin1Char('\n')),
        portalCard);
    portalHint->setObjectName(QStringLiteral("portalHintLabel"));
    portalHint->setTextFormat(Qt::PlainText);
    portalHint->setWordWrap(true);
    portalLayout->addWidget(portalHint);
    portalQrLabel = new QrLabel(portalCard);
    portalQrLabel->setObjectName(QStringLiteral("portalQrLabel"));
    portalQrLabel->setAlignment(Qt::AlignCenter);
    portalLayout->addWidget(portalQrLabel);
    portalUrlLabel = new QLabel(portalCard);
    portalUrlLabel->setObjectName(QStringLiteral("portalUrlLabel"));
    portalUrlLabel->setTextFormat(Qt::PlainText);
    portalUrlLabel->setWordWrap(true);
    portalUrlLabel->setAlignment(Qt::AlignCenter);
    portalUrlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    portalLayout->addWidget(portalUrlLabel);
    QPushButton *portalButton
        = AppTheme::lookButton(QStringLiteral("\U0001F310 Open Teacher/Admin Portal in Browser"),
            "openPortalButton", "PrimaryButton", portalCard);
    connect(portalButton, &QPushButton::clicked, this, &HardwareBiometricsPage::openPortalInBrowser);
    portalLayout->addWidget(portalButton);
    portalLayout->addStretch();
    portalScroll->setWidget(portalCard);

    enrollmentSplitter->addWidget(enrolPane);
    enrollmentSplitter->addWidget(portalScroll);
    enrollmentSplitter->setStretchFactor(0, 3);
    enrollmentSplitter->setStretchFactor(1, 1);
    enrollmentSplitter->setSizes({620, 300});
}

void HardwareBiometricsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!enrollmentSplitter)
        return;
    const Qt::Orientation wanted
        = event->size().width() >= sideBySideMinWidth ? Qt::Horizontal : Qt::Vertical;
    // Only a change of orientation resets the panes; sizes the user dragged
    // stay until then.
    if (enrollmentSplitter->orientation() == wanted)
        return;
    enrollmentSplitter->setOrientation(wanted);
    if (wanted == Qt::Horizontal)
        enrollmentSplitter->setSizes({620, 300});
    else
        enrollmentSplitter->setSizes({280, 240});
}

void HardwareBiometricsPage::showPrintersTab()
{
    showTab(PrintersTab);
}

void HardwareBiometricsPage::showAttendanceTab()
{
    showTab(AttendanceTab);
}

void HardwareBiometricsPage::showEnrollmentTab()
{
    showTab(EnrollmentTab);
}

void HardwareBiometricsPage::showTab(int tab)
{
    tabWidget->setCurrentIndex(tab);
    // Already on screen, the tab is read again when it is out of date.
    tabLoads->loadIfOutOfDate(tab);
}

void HardwareBiometricsPage::applyThemeStyles()
{
    // Setting style sheets restyles the whole page: only when the theme changed.
    if (m_styledDark == int(AppTheme::isDarkMode()))
        return;
    m_styledDark = int(AppTheme::isDarkMode());
    const auto set = [this](const char *name, const QString &style) {
        if (auto *widget = findChild<QWidget *>(QString::fromLatin1(name)))
            widget->setStyleSheet(style);
    };
    deviceSummaryLabel->setStyleSheet(
        QStringLiteral("background:%1; color:%2; border:1px solid %3; border-radius:8px; padding:10px 14px; "
                       "font-weight:600;")
            .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#1e3a8a", "#bfdbfe"),
                AppTheme::themed("#bfdbfe", "#1e3a8a")));
    set("portalTitleLabel",
        QStringLiteral("font-size:15px; font-weight:800; color:%1;")
            .arg(AppTheme::themed("#1e3a8a", "#93c5fd")));
    set("portalHintLabel",
        QStringLiteral("font-size:12px; color:%1;").arg(AppTheme::themed("#475569", "#cbd5e1")));
    // Stretched columns never get narrower than their titles need in this
    // theme's header font; a narrow window scrolls instead of cutting them.
    for (QTableWidget *table : {punchLogTable, enrollmentTable}) {
        QHeaderView *header = table->horizontalHeader();
        header->ensurePolished();
        int widest = 80;
        for (int column = 0; column < table->columnCount(); ++column)
            widest = qMax(widest, header->sectionSizeHint(column));
        header->setMinimumSectionSize(qMin(widest, 170));
    }
    portalUrlLabel->setStyleSheet(
        QStringLiteral("background:%1; color:%2; padding:8px; border-radius:6px; font-weight:700; "
                       "font-size:12px;")
            .arg(AppTheme::themed("#f1f5f9", "#1e293b"), AppTheme::themed("#0f172a", "#f1f5f9")));
}

void HardwareBiometricsPage::refreshAll()
{
    applyThemeStyles();
    tabLoads->reloadAll();
}

QList<StudentRecord> HardwareBiometricsPage::quickPickLearners()
{
    // The first learners by admission number, read without the fee balances
    // the full learner list sums over the whole ledger.
    QList<StudentRecord> learners = DatabaseManager::instance().learnerIdentities(QString());
    if (learners.size() > kQuickPickCount)
        learners.resize(kQuickPickCount);
    return learners;
}

void HardwareBiometricsPage::refreshTab(int tab)
{
    // The code typed or picked for a check-in or a test scan, and every
    // list's row, stay as the user left them: a refilled quick-pick box
    // showed the first learner, whom the next punch then marked present.
    KeptChoice kept(this);
    switch (tab) {
    case PrintersTab: {
        {
            const QSignalBlocker barcodeBlocker(barcodeValueCombo);
            barcodeValueCombo->clear();
            for (const StudentRecord &learner : quickPickLearners()) {
                barcodeValueCombo->addItem(
                    QStringLiteral("ORVANTA|%1|%2|%3")
                        .arg(learner.admissionNo, learner.fullName, learner.gradeLevel));
            }
        }
        // The long quick-pick values are read from their start.
        barcodeValueCombo->lineEdit()->setCursorPosition(0);
        refreshDevices();
        break;
    }
    case AttendanceTab: {
        // A host or port being typed stays while punches reload the tab; a
        // field the user left alone shows what is stored.
        QString host;
        quint16 port = 4370;
        BiometricDeviceManager::instance()->terminalEndpoint(&host, &port);
        m_terminalEdits.beginLoad(true, {terminalHostEdit, terminalPortEdit});
        terminalHostEdit->setText(m_terminalEdits.shown(terminalHostEdit, host));
        terminalPortEdit->setText(m_terminalEdits.shown(terminalPortEdit, QString::number(port)));
        m_terminalEdits.endLoad();
        {
            const QSignalBlocker codeBlocker(checkInCodeCombo);
            checkInCodeCombo->clear();
            for (const StudentRecord &learner : quickPickLearners())
                checkInCodeCombo->addItem(learner.admissionNo);
            // The first five enrolments offer their PINs; one without a PIN
            // still counts as one of the five.
            const QList<TerminalEnrollmentRecord> enrollments
                = DatabaseManager::instance().biometricEnrollments(QString());
            for (int i = 0; i < enrollments.size() && i < kQuickPickCount; ++i) {
                if (!enrollments.at(i).deviceUserId.isEmpty())
                    checkInCodeCombo->addItem(enrollments.at(i).deviceUserId);
            }
        }
        checkInCodeCombo->lineEdit()->setCursorPosition(0);
        refreshPunchLog();
        break;
    }
    case EnrollmentTab: {
        {
            const QSignalBlocker learnerBlocker(enrollLearnerCombo);
            // The learner being picked stays picked across a refresh.
            const int picked = enrollLearnerCombo->chosenLearnerId();
            enrollLearnerCombo->setLearners(
                DatabaseManager::instance().learnerIdentities(QString()), [](const StudentRecord &learner) {
                    return QStringLiteral("%1 \u2014 %2 (%3)")
                        .arg(learner.admissionNo, learner.fullName, learner.gradeLevel);
                });
            if (picked > 0)
                enrollLearnerCombo->setCurrentIndex(enrollLearnerCombo->findData(picked));
        }
        refreshPortalCard();
        refreshEnrollments();
        break;
    }
    default:
        break;
    }
}

void HardwareBiometricsPage::refreshPortalCard()
{
    const QString url = SchoolLanServer::instance()->portalUrl();
    const QImage image = SchoolLanServer::instance()->portalQrImage(kPortalQrSize);
    portalQrLabel->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    portalUrlLabel->setText(url);
}

void HardwareBiometricsPage::refreshDevices()
{
    QList<PeripheralDeviceRecord> devices = DatabaseManager::instance().hardwareDevices(QString());
    if (devices.isEmpty()) {
        // An empty registry is filled: the local devices at once, the
        // network in the background (the list is read again when it ends).
        followScan(HardwareDiscoveryManager::instance()->startFullScan(), false);
        devices = DatabaseManager::instance().hardwareDevices(QString());
    }

    // The device chosen stays chosen by its own id, wherever its row went.
    KeptChoice kept(deviceTable);
    TableFill deviceFill(deviceTable);
    deviceTable->setRowCount(int(devices.size()));
    int printers = 0;
    int receipts = 0;
    int scanners = 0;
    int biometrics = 0;
    int others = 0;
    int connected = 0;
    const HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    for (int row = 0; row < devices.size(); ++row) {
        const PeripheralDeviceRecord &device = devices.at(row);
        QTableWidgetItem *category = textItem(CodeLabels::label(device.category));
        category->setData(Qt::UserRole, device.deviceUid);
        deviceTable->setItem(row, 0, category);
        deviceTable->setItem(row, 1, tippedItem(device.name));
        deviceTable->setItem(row, 2, tippedItem(CodeLabels::label(device.transport)));
        deviceTable->setItem(row, 3, tippedItem(device.endpoint));
        deviceTable->setItem(row, 4, tippedItem(device.vendorProductId));
        deviceTable->setItem(row, 5, tippedItem(CodeLabels::label(device.roleAssignment)));
        deviceTable->setItem(
            row, 6, textItem(device.isDefault ? QStringLiteral("\u2605 Default") : QStringLiteral("No")));
        // A registry row is no device on the line: "Connected" only once the
        // device answered since the program started.
        // The last column may be narrower than its words: they are its tip.
        QTableWidgetItem *presence = tippedItem(discovery->presenceText(device));
        if (!device.lastSeen.isEmpty())
            presence->setToolTip(
                QStringLiteral("%1\nLast seen by a scan: %2").arg(presence->text(), device.lastSeen));
        deviceTable->setItem(row, 7, presence);
        if (discovery->hasAnswered(device))
            ++connected;

        if (device.category == QLatin1String("RECEIPT_PRINTER"))
            ++receipts;
        else if (device.category.contains(QLatin1String("PRINTER")))
            ++printers;
        else if (device.category == QLatin1String("BARCODE_SCANNER")
            || device.category == QLatin1String("CAMERA_SCANNER"))
            ++scanners;
        else if (device.category == QLatin1String("FINGERPRINT_SCANNER")
            || device.category == QLatin1String("ZKTECO_TERMINAL"))
            ++biometrics;
        else
            ++others;
    }
    // Device names are the longest texts: the column grows to show them
    // (within reason) until the user sizes it.
    if (!m_nameColumnSetByUser) {
        const QFontMetrics metrics(deviceTable->font());
        int widest = 0;
        for (const PeripheralDeviceRecord &device : devices)
            widest = qMax(widest, metrics.horizontalAdvance(device.name));
        const int wanted = qBound(180, widest + 24, 320);
        if (deviceTable->horizontalHeader()->sectionSize(1) != wanted) {
            m_sizingNameColumn = true;
            deviceTable->horizontalHeader()->resizeSection(1, wanted);
            m_sizingNameColumn = false;
        }
    }
    deviceFill.finish();
    kept.restore();
    fitColumnsInView(deviceTable);

    if (devices.isEmpty()) {
        deviceSummaryLabel->setText(
            QStringLiteral("No external printers, barcode scanners, or attendance terminals detected yet. "
                           "Click \"Auto-Detect Peripherals\" after connecting a device."));
        return;
    }
    deviceSummaryLabel->setText(
        QStringLiteral(
            "%1  Registered Devices: %2 Total  \u2022  %3 Printers  \u2022  %4 POS Receipt  \u2022  %5 "
            "Scanners/Cams  \u2022  %6 Biometrics  \u2022  %7 Serial/BT  \u2022  %8 Connected")
            .arg(AppTheme::iconGlyph(0xF058), QString::number(devices.size()), QString::number(printers),
                QString::number(receipts), QString::number(scanners), QString::number(biometrics),
                QString::number(others), QString::number(connected)));
}

void HardwareBiometricsPage::refreshPunchLog()
{
    const QList<BiometricPunchLogRecord> punches
        = DatabaseManager::instance().biometricPunchLogs(kPunchLogLimit);
    TableFill punchFill(punchLogTable);
    punchLogTable->setRowCount(int(punches.size()));
    for (int row = 0; row < punches.size(); ++row) {
        const BiometricPunchLogRecord &punch = punches.at(row);
        const QDateTime punchedAt = Clock::readSchoolTime(punch.punchTimestamp, Qt::ISODate);
        punchLogTable->setItem(
            row, 0, textItem(punchedAt.isValid() ? displayDateTime(punchedAt) : punch.punchTimestamp));
        punchLogTable->setItem(row, 1, textItem(punch.deviceName));
        punchLogTable->setItem(row, 2, textItem(punch.deviceUserId));
        punchLogTable->setItem(row, 3, textItem(CodeLabels::label(punch.verifyMode)));
        punchLogTable->setItem(row, 4,
            textItem(punch.mappedPersonId <= 0
                    ? QStringLiteral("Unmapped")
                    : QStringLiteral("%1 (%2)").arg(punch.mappedName, punch.mappedCode)));
        punchLogTable->setItem(row, 5,
            textItem(QStringLiteral("%1 (%2%)")
                         .arg(CodeLabels::label(punch.matchStrategy), QString::number(punch.confidencePct))));
        QTableWidgetItem *action = textItem(CodeLabels::label(punch.attendanceAction));
        const char *background = nullptr;
        const char *foreground = nullptr;
        if (punch.attendanceAction.startsWith(QLatin1String("CORRECTED_"))) {
            background = "#dcfce7";
            foreground = "#166534";
        } else if (punch.attendanceAction == QLatin1String("MARKED_PRESENT")) {
            background = "#dbeafe";
            foreground = "#1e40af";
        } else if (punch.attendanceAction == QLatin1String("MARKED_LATE")) {
            background = "#fef3c7";
            foreground = "#92400e";
        }
        if (background) {
            action->setBackground(QColor(QString::fromLatin1(background)));
            action->setForeground(QColor(QString::fromLatin1(foreground)));
        }
        punchLogTable->setItem(row, 6, action);
        QTableWidgetItem *notes = textItem(punch.notes);
        // Long notes are cut by the column; the tip shows them whole, as
        // written (every tip is, see PlainToolTips).
        if (!punch.notes.isEmpty())
            notes->setToolTip(punch.notes);
        punchLogTable->setItem(row, 7, notes);
    }
    punchFill.finish();
    showWhenTableEmpty(punchLogTable,
        QStringLiteral("No check-ins yet. They arrive when a terminal syncs (\u201cConnect & Sync Attendance "
                       "Terminal\u201d) or a check-in is recorded above."));
}

void HardwareBiometricsPage::refreshEnrollments()
{
    fillEnrollmentTable(DatabaseManager::instance().biometricEnrollments(QString()));
}

void HardwareBiometricsPage::fillEnrollmentTable(const QList<TerminalEnrollmentRecord> &enrollments)
{
    TableFill enrollmentFill(enrollmentTable);
    enrollmentTable->setRowCount(int(enrollments.size()));
    for (int row = 0; row < enrollments.size(); ++row) {
        const TerminalEnrollmentRecord &enrollment = enrollments.at(row);
        enrollmentTable->setItem(row, 0, textItem(enrollment.personCode));
        enrollmentTable->setItem(row, 1, textItem(enrollment.personName));
        enrollmentTable->setItem(row, 2, textItem(enrollment.deviceUserId));
        enrollmentTable->setItem(row, 3, textItem(enrollment.cardUid));
        enrollmentTable->setItem(
            row, 4, textItem(QStringLiteral("Finger #%1 (Right Index)").arg(enrollment.fingerIndex)));
        enrollmentTable->setItem(row, 5, textItem(enrollment.templateHash));
    }
    enrollmentFill.finish();
    showWhenTableEmpty(enrollmentTable,
        QStringLiteral(
            "No learner is enrolled on a terminal yet. Pick a learner above and click \u201cEnroll "
            "Fingerprint & Bind Card\u201d."));
}

void HardwareBiometricsPage::onPunchProcessed()
{
    // Punches that arrive one by one (a check-in, a scan, a request of the
    // companion portal) show at once. Within one burst, before the event
    // loop runs again, only the first reloads; the rest are shown when the
    // burst ends or the sync reports its end.
    // A terminal sync stores its punches a few at a time: the tables are
    // reloaded once it ends.
    if (punchBurstTimer->isActive() || BiometricDeviceManager::instance()->isTerminalSyncRunning()) {
        m_punchRefreshPending = true;
        return;
    }
    // Never under a question of the page's own: it waits for the answer.
    PageReload::request(this, punchBurstTimer, [this] { refreshPunchTables(); });
    punchBurstTimer->start();
}

void HardwareBiometricsPage::refreshPunchTables()
{
    m_punchRefreshPending = false;
    // Only a table read since the page's last reload is read again here; a
    // tab not read yet reads the punches with its other tables when it is
    // shown, and one read before reads them again then, as they were written.
    if (tabLoads->isLoaded(AttendanceTab))
        refreshPunchLog();
    if (tabLoads->isLoaded(EnrollmentTab))
        refreshEnrollments();
}

void HardwareBiometricsPage::flushPunchRefresh()
{
    if (m_punchRefreshPending)
        PageReload::request(this, punchBurstTimer, [this] { refreshPunchTables(); });
}

} // namespace orvanta
