#pragma once

#include "core/records/PeriodRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QThread;

namespace orvanta {

// A closing request from the page's form: the source year and term are the
// school's stored ones at the moment of the call; no safety backup yet.
PeriodCloseRequest buildPeriodCloseRequest(const QString &targetYear, const QString &targetTerm, bool promote,
    bool batchInvoice, bool closeGatePasses);

// Page 15 of the main window: encrypted full backups, inspecting and restoring
// them, the consultant sandbox, closing a term or year, and closing packages.
// It holds no school data: what it shows is read at every refresh.
class BackupAndPeriodPage : public QWidget
{
    Q_OBJECT

public:
    // Below this width the two columns of cards stand one above the other.
    static constexpr int kSideBySideWidth = 920;

    explicit BackupAndPeriodPage(QWidget *parent = nullptr);
    ~BackupAndPeriodPage() override;

    void refresh();
    // A backup or closing-package file handed over by the main window or
    // picked with the apply button.
    void openExternalFile(const QString &path);

signals:
    // The school data behind every page changed within the open school
    // (closing, billing, an applied package). Another school file in its
    // place (a restore, the sandbox) is announced by the store.
    void dataRestoredOrChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onCreateEncryptedBackup();
    void onBrowseInspectFile();
    void onRestoreSelectedBackup();
    void onOpenInSandbox();
    void onExitSandbox();
    void onPeriodModeChanged(int index);
    void onClosePeriodNow();
    void onExportPeriodClosePackage();
    void onApplyPeriodClosePackage();
    void onBillClosedTerm();

private:
    void buildUi();
    void applyThemeStyles();
    void updateLayoutDirection();
    void inspectBackupFile(const QString &path);
    // The summary of what a backup would carry. The counts read every mark
    // and ledger row's index of a large school: they are counted on a thread
    // of their own and kept until a table they count is written or another
    // school opens; the summary says so while they are counted.
    void showBackupSummary();
    void countBackupContent();
    // Restore and sandbox act on the selected file; with none, the user is
    // asked for one first. False when still none is selected.
    bool ensureSelection();
    // Exports the closing form as a package; false when nothing was saved.
    bool exportPeriodClosePackage();

    QString m_selectedBackupPath;
    // The stored term and year the closing form was last proposed from: a
    // refresh proposes again only when they changed, so what the user is
    // typing survives a refresh of every page.
    QString m_proposedTerm;
    QString m_proposedYear;
    bool m_proposed = false;
    int m_styledDark = -1;
    // What the backup file card says, and so its tint in either theme.
    enum class FileDetailsTone { Plain, Refused, Details };
    FileDetailsTone m_fileDetailsTone = FileDetailsTone::Plain;
    void styleFileDetails(FileDetailsTone tone);
    bool m_countsKnown = false;
    BackupContentCounts m_counts;
    quint64 m_countsMark = 0;
    quint64 m_countsGeneration = 0;
    QString m_countsPath;
    // The latest count asked for: an older one's result is dropped.
    int m_countsRequest = 0;
    QList<QThread *> m_countThreads;

    QScrollArea *m_scrollArea = nullptr;
    QBoxLayout *m_cardRow = nullptr;
    QFrame *m_sandboxBanner = nullptr;
    QLabel *m_bannerText = nullptr;
    QLabel *m_leftBehindNote = nullptr;
    QLabel *m_backupSummary = nullptr;
    QLineEdit *m_backupPassword = nullptr;
    QLineEdit *m_confirmPassword = nullptr;
    QLabel *m_selectedFileLabel = nullptr;
    QLabel *m_fileDetails = nullptr;
    QLineEdit *m_restorePassword = nullptr;
    QLabel *m_sessionLine = nullptr;
    QComboBox *m_closingAction = nullptr;
    QLineEdit *m_targetYear = nullptr;
    QComboBox *m_targetTerm = nullptr;
    QCheckBox *m_promoteOption = nullptr;
    QCheckBox *m_invoiceOption = nullptr;
    QCheckBox *m_gatePassOption = nullptr;
    QLineEdit *m_protectionPassword = nullptr;
    QFrame *m_applyCard = nullptr;
    QLabel *m_periodRightsNote = nullptr;
    QFrame *m_billingDue = nullptr;
    QLabel *m_billingDueText = nullptr;
};

} // namespace orvanta
