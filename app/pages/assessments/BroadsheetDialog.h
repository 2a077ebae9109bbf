#pragma once

#include "core/records/Records.h"

#include "core/ui/CensusDialog.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPrinter;
class QTableWidget;

namespace orvanta {

// The class broadsheet of one grade level for one term: every active learner
// of the grade (all streams or one) with a score column per subject, the
// total, mean and band, ranked by mean, and a line of subject means; four
// tiles sum the class up. Printed on A4 landscape or exported as CSV from
// the figures last computed, never read again for the print.
class BroadsheetDialog : public CensusDialog
{
    Q_OBJECT

public:
    explicit BroadsheetDialog(QWidget *parent = nullptr);
    ~BroadsheetDialog() override;

    const ClassResultSet &currentResults() const { return results; }

    // Recomputes the broadsheet from the filters.
    void populate();
    void printPreview();
    void exportCsv();

private:
    QWidget *makeKpiTile(const QString &caption, QLabel *&valueLabel, const QString &background,
        const QString &border, const QString &textColour, QLabel **captionLabel = nullptr);
    QWidget *captioned(const QString &caption, QComboBox *combo);
    void broadsheetHtml(QPrinter *printer) const;
    QString academicYear() const;

    QComboBox *gradeCombo = nullptr;
    QComboBox *streamCombo = nullptr;
    QComboBox *termCombo = nullptr;
    QComboBox *examTypeCombo = nullptr;
    QLabel *totalCandidatesValue = nullptr;
    QLabel *classMeanValue = nullptr;
    QLabel *topCandidateValue = nullptr;
    QLabel *topCandidateCaption = nullptr;
    QLabel *bestAreaValue = nullptr;
    QTableWidget *resultsTable = nullptr;
    ClassResultSet results;
};

} // namespace orvanta
