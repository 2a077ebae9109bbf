#pragma once

#include "app/pages/common/KeptEdits.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/records/Records.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class QTimer;

namespace orvanta {

class DeferredTabs;
class LanScanJob;
class LearnerPickerBox;
struct LanScanOutcome;

// Page 9 of the main window: the school's peripherals. Tab 0 lists the
// device registry with a count summary, assigns device roles and tests the
// receipt printer and a barcode lookup; tab 1 syncs an attendance terminal,
// records a check-in by hand and lists the latest punches with how each was
// reconciled into attendance; tab 2 binds learners to terminal PINs and
// cards and shows the address and QR code of the staff companion portal.
// The page keeps no data of its own: every refresh reads the database again,
// the tab on screen at once and each other tab as it is next shown (and again
// when a table it read was written since).
class HardwareBiometricsPage : public QWidget
{
    Q_OBJECT

public:
    explicit HardwareBiometricsPage(QWidget *parent = nullptr);
    ~HardwareBiometricsPage() override;

    // Reads the tab on screen again; the other tabs are read when shown.
    void refreshAll();
    void refreshDevices();
    void refreshPunchLog();
    void refreshEnrollments();

    void showPrintersTab();
    void showAttendanceTab();
    void showEnrollmentTab();

    // The host and port a hand-registered network device is probed on: the
    // endpoint's first ":"-part, trimmed, and its second part as a port,
    // else the transport's own port (9100, 4370 or 631). Port 0 for the
    // transports that are not probed over the network.
    static TcpEndpoint manualProbeEndpoint(const QString &transport, const QString &endpoint);
    // The device category a hand-registered transport stands for.
    static QString manualDeviceCategory(const QString &transport);
    // The roles a device can be given, on the page and in the registration
    // form alike; the first is preselected.
    static const QStringList &deviceRoles();

    // The page width from which the enrolment side and the portal card
    // stand side by side.
    static constexpr int sideBySideMinWidth = 860;

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onRunFullHardwareScan();
    void onAddManualHardwareDevice();
    void onAssignSelectedDeviceRole();
    void onTestBursarReceiptPrinter();
    void onSimulateBarcodeScan();
    void onSyncZkTecoTerminal();
    // Syncs the terminal at host:port; a sync held for the terminal's clock
    // offers to read its punches moved back by the difference it named.
    void syncTerminal(const QString &host, quint16 port, qint64 shiftBySeconds);
    void onSimulateBiometricPunch();
    void onEnrollStudentBiometric();
    void openPortalInBrowser();

private:
    enum Tab { PrintersTab, AttendanceTab, EnrollmentTab };

    void buildPrintersTab(QWidget *tab);
    // Reads one tab's lists and tables.
    void refreshTab(int tab);
    void showTab(int tab);
    // The learners the quick picks offer: the first five by admission number.
    static QList<StudentRecord> quickPickLearners();
    void buildAttendanceTab(QWidget *tab);
    void buildEnrollmentTab(QWidget *tab);
    void applyThemeStyles();
    void refreshPortalCard();
    void fillEnrollmentTable(const QList<TerminalEnrollmentRecord> &enrollments);
    // Shows the progress and the Stop of a device scan under way (one this
    // page started, or another's); `announce`: its end is told in a box.
    void followScan(LanScanJob *job, bool announce);
    void onScanFinished(const LanScanOutcome &outcome);
    void onPunchProcessed();
    void refreshPunchTables();
    void flushPunchRefresh();

    QPushButton *autoDetectButton = nullptr;
    QProgressBar *scanProgressBar = nullptr;
    QPushButton *stopScanButton = nullptr;
    QPointer<LanScanJob> m_scan;
    bool m_announceScan = false;
    QLabel *deviceSummaryLabel = nullptr;
    QTableWidget *deviceTable = nullptr;
    QComboBox *deviceRoleCombo = nullptr;
    QComboBox *barcodeValueCombo = nullptr;
    QLineEdit *terminalHostEdit = nullptr;
    QLineEdit *terminalPortEdit = nullptr;
    // The terminal's address is typed while punches reload the tab.
    KeptEdits m_terminalEdits;
    QComboBox *checkInCodeCombo = nullptr;
    QComboBox *verifyModeCombo = nullptr;
    QTimeEdit *checkInTimeEdit = nullptr;
    QTableWidget *punchLogTable = nullptr;
    QTableWidget *enrollmentTable = nullptr;
    LearnerPickerBox *enrollLearnerCombo = nullptr;
    QLineEdit *enrollPinEdit = nullptr;
    QLineEdit *enrollCardEdit = nullptr;
    QLabel *portalQrLabel = nullptr;
    QLabel *portalUrlLabel = nullptr;
    QSplitter *enrollmentSplitter = nullptr;
    QTabWidget *tabWidget = nullptr;
    std::unique_ptr<DeferredTabs> tabLoads;

    // A terminal sync reports thousands of punches one after the other;
    // the tables are reloaded for the first and once more when the burst
    // ends, not once per punch.
    QTimer *punchBurstTimer = nullptr;
    bool m_punchRefreshPending = false;
    bool m_ownSyncRunning = false;
    int m_styledDark = -1; // the theme the page's styles were set for
    bool m_nameColumnSetByUser = false;
    bool m_sizingNameColumn = false;
};

} // namespace orvanta
