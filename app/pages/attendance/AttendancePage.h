#pragma once

#include "app/pages/common/ReadMoreNearTheEnd.h"
#include "app/pages/common/UnsavedEdits.h"
#include "core/records/Records.h"

#include <QDate>
#include <QHash>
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

// Page 5 of the main window: the daily register of one class (a grade and a
// stream; or of several) with the attendance terminal's sync, and the
// boarding gate passes with their printed slip. Punches that arrive while the
// register is open update it without losing what the user has changed and
// not saved; a change of class or date asks before it drops such changes.
class AttendancePage : public QWidget, public UnsavedEdits
{
    Q_OBJECT

public:
    // The gate passes read at a time; older ones follow as the table scrolls.
    static constexpr int gatePassPageSize = 200;

    explicit AttendancePage(QWidget *parent = nullptr);
    ~AttendancePage() override;

    // Reloads the class lists and the register. Rows the user has changed
    // and not saved keep their choices while the class and date stay the
    // same. The register opens on the signed-in teacher's own class, for
    // anyone else on the first class.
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

    bool hasUnsavedEdits() const override;
    QString unsavedEditsText() const override;
    bool saveUnsavedEdits() override;
    void discardUnsavedEdits() override;

private slots:
    void onMarkAllPresent();
    void onSaveRegister();
    void onIssueGatePass();
    void onMarkGatePassReturned();
    void onPrintGatePassSlip();
    void onDeleteGatePass();
    void onGateFilterChanged();

private:
    void buildRegisterTab(QWidget *tab);
    void buildGatePassTab(QWidget *tab);
    void applyThemeStyles();
    void syncBiometricTerminal();
    void onPunchProcessed(const BiometricPunchLogRecord &record);
    // The grade, stream or date was changed by the user.
    void onRegisterChoiceChanged(QObject *source);
    // Fills the stream list of the chosen grade, selecting `stream` when it
    // is there, else the grade's first stream.
    void fillStreams(const QString &stream);
    // Puts the filters on a register without opening it.
    void showRegisterChoice(const QString &grade, const QString &stream, const QDate &date);
    // Stores the register shown; `askForMany` asks first when it holds more
    // than one class. False when nothing was stored.
    bool saveRegister(bool askForMany);
    QString shownClassName() const;
    // Reads the register of the chosen grade and date. With keepEdits, rows
    // changed on screen and not saved keep what the user chose, and the mark
    // as read before the change stays what a save compares against (a mark
    // changed elsewhere meanwhile is a conflict, not a baseline), unless
    // `conflictsShown`: the user was just told what stands now.
    void loadRegister(bool keepEdits, bool conflictsShown = false);
    void fillRegisterRow(int row, const AttendanceRecord &record);
    // Hands a status or remarks editor that is still open to its cell, so
    // the cell holds what the user typed.
    void commitOpenRegisterEditor();
    bool isRegisterRowEdited(int row) const;
    void updateRegisterSummary();
    // The next page of passes, when the table has scrolled to the end of
    // what it holds.
    void readMoreGatePasses();
    void fillGatePassRow(int row, const GatePassRecord &pass);
    // The row of the chosen pass; -1 without one.
    int chosenGatePassRow() const;
    void updateGatePassActions();
    void fillGuardianPhone(QComboBox *learnerCombo, QLineEdit *phoneEdit);

    QTabWidget *tabs = nullptr;
    QComboBox *gradeFilter = nullptr;
    QComboBox *streamFilter = nullptr;
    QDateEdit *registerDate = nullptr;
    QLabel *registerSummary = nullptr;
    QTableWidget *registerTable = nullptr;
    QList<AttendanceRecord> registerRows;
    // By learner, the mark as read before the user's unsaved change to the
    // row, where a reload since showed a newer one: a save compares the
    // change against what the user saw, so a mark changed elsewhere
    // meanwhile is a conflict, not the base of the change.
    QHash<int, AttendanceRecord> m_readUnderEdits;
    // The mark a row's change was made over.
    AttendanceRecord readUnder(int row) const;
    QLineEdit *gateSearch = nullptr;
    QComboBox *gateStatusFilter = nullptr;
    QTableWidget *gateTable = nullptr;
    ReadMoreNearTheEnd gateScrollReader;
    QList<GatePassRecord> gatePassRows; // the pages read so far
    bool gatePassesHaveMore = false;
    bool readingGatePasses = false;

    // The grade and date of the rows shown, so a reload knows whether the
    // user's unsaved choices still belong to the register on screen.
    QString m_shownGrade;
    QString m_shownStream;
    QString m_shownDate;
    // The user the register was opened for: another user's register opens
    // on their own class.
    QString m_openedFor;
    bool m_opened = false;
    // The day the page put in the date field itself (today, when it did):
    // while the field shows it, the user has chosen no day, and it follows
    // today.
    QDate m_proposedDate;
    // Set while the page itself fills the table, whose cell changes are then
    // not the user's.
    bool m_filling = false;
    // Punches come one signal each; a sync of thousands reloads once.
    QTimer *m_punchReload = nullptr;
    int m_registerLoads = 0;
    int m_styledDark = -1; // the theme the page's styles were set for
};

} // namespace orvanta
