#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;

namespace orvanta {

// Page 12 of the main window: the staff attendance and duty board. It shows
// for today how many staff clocked in on the terminals, the size of the
// timetable and of this week's duty roster, the teachers on duty as chips
// and one row per member of staff. It only reads; each refresh rebuilds
// every text, colour, chip and row from a new snapshot in the colours of the
// theme in use at that moment; a theme switch recolours what it holds.
class FacultyTelemetryPage : public QWidget
{
    Q_OBJECT

public:
    explicit FacultyTelemetryPage(QWidget *parent = nullptr);

    void refreshAll();
    // Takes the colours of the theme in use without reading the snapshot
    // again: the texts, chips and rows in hand are recoloured.
    void applyTheme();

signals:
    void navigateRequested(int pageIndex);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void applyPalette();
    void colourRows();
    void fitSubjectColumn();
    QFrame *buildKpiCard(int iconCodePoint, const QString &title, QLabel **valueLabel, QLabel **captionLabel);
    void fillDutyChips(const QList<TeacherDutyRecord> &duties);

    QScrollArea *scrollArea = nullptr;
    QWidget *contentWidget = nullptr;
    QGridLayout *kpiGrid = nullptr;
    int kpiColumns = 4;
    QFrame *staffCard = nullptr;
    QFrame *signedInCard = nullptr;
    QFrame *lessonsCard = nullptr;
    QFrame *dutyCard = nullptr;
    QLabel *staffValueLabel = nullptr;
    QLabel *staffCaptionLabel = nullptr;
    QLabel *signedInValueLabel = nullptr;
    QLabel *signedInCaptionLabel = nullptr;
    QLabel *lessonsValueLabel = nullptr;
    QLabel *lessonsCaptionLabel = nullptr;
    QLabel *dutyValueLabel = nullptr;
    QLabel *dutyCaptionLabel = nullptr;
    QFrame *todCard = nullptr;
    QLabel *todTitleLabel = nullptr;
    QWidget *todChipHost = nullptr;
    QFrame *tableCard = nullptr;
    QLabel *tableTitleLabel = nullptr;
    QPushButton *openTimetableButton = nullptr;
    QTableWidget *staffTable = nullptr;
    // Said in place of the table while the school has no staff.
    QLabel *staffEmptyNote = nullptr;
    int styledDark = -1; // the theme the style sheets were last set for
    QTimer *subjectColumnFit = nullptr;
};

} // namespace orvanta
