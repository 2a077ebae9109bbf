#pragma once

#include "core/records/Records.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPrinter;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace orvanta {

// Page 5 of the main window: the daily class register of one grade (or of
// all grades) with the attendance terminal's sync, and the boarding gate
// passes with their printed slip. Punches that arrive while the register is
// open update it without losing what the user has changed and not saved.
class AttendancePage : public QWidget
{
    Q_OBJECT

public:
    explicit AttendancePage(QWidget *parent = nullptr);
    ~AttendancePage() override;

    // Reloads the grade list and the register. Rows the user has changed
    // and not saved keep their choices while the grade and date stay the
    // same; a change of grade or date starts a fresh register.
    void refreshRegister();
    void refreshGatePasses();
    void showRegisterTab();
    void showGatePassTab();

    // The slip of one pass in the print preview (A5 landscape), and the
    // preview's paint handler that prints it on the preview's printer.
    void previewGatePassSlip(const GatePassRecord &pass);
    void gatePassSlipHtml(const GatePassRecord &pass, QPrinter *printer);

    // "EXEAT-" and the id with at least four digits.
    static QString gatePassSerial(int passId);
    // The slip as HTML; every stored text is escaped.
    static QString gatePassSlipDocument(const GatePassRecord &pass, const QString &schoolName);
    // The SMS a ticked alert box sends to the guardian phone.
    static QString guardianAlertText(const GatePassRecord &pass);

    // Test hook: how many times the register has been read from the database.
    int registerLoadCount() const { return m_registerLoads; }

private slots:
    void onMarkAllPresent();
    void onSaveRegister();
    void onIssueGatePass();
    void onMarkGatePassReturned();
    void onPrintGatePassSlip();
    void onDeleteGatePass();
    void onGateFilterChanged();

private:
    QWidget *buildRegisterTab();
    QWidget *buildGatePassTab();
    void applyThemeStyles();
    void syncBiometricTerminal();
    void onPunchProcessed(const BiometricPunchLogRecord &record);
    // Reads the register of the chosen grade and date. With keepEdits, rows
    // changed on screen and not saved keep what the user chose.
    void loadRegister(bool keepEdits);
    void fillRegisterRow(int row, const AttendanceRecord &record);
    // Hands a status or remarks editor that is still open to its cell, so
    // the cell holds what the user typed.
    void commitOpenRegisterEditor();
    bool isRegisterRowEdited(int row) const;
    void updateRegisterSummary();
    void fillGatePassRow(int row, const GatePassRecord &pass);
    void fillGuardianPhone(QComboBox *learnerCombo, QLineEdit *phoneEdit);

    QTabWidget *tabs = nullptr;
    QComboBox *gradeFilter = nullptr;
    QDateEdit *registerDate = nullptr;
    QLabel *registerSummary = nullptr;
    QTableWidget *registerTable = nullptr;
    QList<AttendanceRecord> registerRows;
    QLineEdit *gateSearch = nullptr;
    QComboBox *gateStatusFilter = nullptr;
    QTableWidget *gateTable = nullptr;
    QList<GatePassRecord> gatePassRows;

    // The grade and date of the rows shown, so a reload knows whether the
    // user's unsaved choices still belong to the register on screen.
    QString m_shownGrade;
    QString m_shownDate;
    // Punches come one signal each; a sync of thousands reloads once.
    QTimer *m_punchReload = nullptr;
    int m_registerLoads = 0;
    int m_styledDark = -1; // the theme the page's styles were set for
};

} // namespace orvanta
