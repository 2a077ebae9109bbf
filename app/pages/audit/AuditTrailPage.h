#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLineEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QThread;
class QTimer;

namespace orvanta {

// Page 14 of the main window: the activity log. It lists the newest entries of
// the hash-chained audit log, filters them by free text, verifies the whole
// chain and exports the entries the filter shows as CSV. It only reads the log.
class AuditTrailPage : public QWidget
{
    Q_OBJECT

public:
    // The newest entries a refresh loads.
    static constexpr int kLoadedEntries = 250;
    // A search waits this long after the last keystroke.
    static constexpr int kSearchDelayMs = 250;

    explicit AuditTrailPage(QWidget *parent = nullptr);
    ~AuditTrailPage() override;

    void refresh();
    // Whether a check of the chain runs off the window's thread right now.
    bool isVerifying() const { return m_verifyThread != nullptr; }

    // The export of the entries given, one line each, one column per member.
    static QString activityLogCsv(const QList<AuditLogRecord> &entries);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSearchChanged(const QString &query);
    void onVerifyAuditLog();
    void onExportAuditLog();

private:
    struct VerifyRun;

    void buildUi();
    void applyThemeStyles();
    void showVerifyProgress();
    void showVerifyResult(bool intact, int verified, int brokenId);

    QLineEdit *searchEdit = nullptr;
    QListWidget *logList = nullptr;
    QList<AuditLogRecord> m_entries; // the loaded entries, newest first
    QStringList logLines;            // one shown line per loaded entry
    QList<int> m_shownEntries;       // the entries the filter shows, in order
    // logLines in lower case, so a keystroke lowers only the needle.
    QStringList m_lowerLines;
    // Says why the list is empty: nothing logged, or nothing matches.
    QLabel *m_emptyLabel = nullptr;
    int m_styledDark = -1; // the theme the page's styles were set for
    // The check of the whole chain reads every entry: it runs on a thread
    // of its own, its progress shown, while the window stays in use.
    QThread *m_verifyThread = nullptr;
    std::shared_ptr<VerifyRun> m_verifyRun;
    QWidget *m_verifyProgressRow = nullptr;
    QProgressBar *m_verifyProgressBar = nullptr;
    QLabel *m_verifyProgressLabel = nullptr;
    QTimer *m_verifyProgressTimer = nullptr;
};

} // namespace orvanta
