#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QLabel;
class QListWidget;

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

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSearchChanged(const QString &query);
    void onVerifyAuditLog();
    void onExportAuditLog();

private:
    void buildUi();
    void applyThemeStyles();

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
};

} // namespace orvanta
