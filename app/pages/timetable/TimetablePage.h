#pragma once

#include "core/records/CampusRecords.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPagedPaintDevice;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace orvanta {

// Page 7 of the main window: the week of one class or one teacher as a grid
// of weekdays by periods, the selected teacher's next lesson, relief for an
// absent teacher, and on a second tab the teacher-on-duty roster with its
// occurrence book and the recent relief lessons. It keeps no data of its
// own: every refresh reads the database again.
class TimetablePage : public QWidget
{
    Q_OBJECT

public:
    explicit TimetablePage(QWidget *parent = nullptr);

    void refreshAll();
    // Takes the colours of the theme in use without reading the timetable
    // again: the grid's cards are recoloured in place by the grid's one
    // style sheet (building the week's forty cards afresh was most of a
    // switch with the page shown).
    void applyTheme();
    void rebuildGrid();
    void reloadDutyAndReliefTables();
    void showTimetableTab();
    void showDutyRosterTab();

    // The grid column of a stored period label (-1 for any other text), and
    // the stored label of a column (empty for tea, lunch and others).
    static int gridColumnOfSlot(const QString &slotLabel);
    static QString slotOfGridColumn(int column);

    // Paints the printed timetable of the selected class on a landscape page.
    void paintPrintedTimetable(QPagedPaintDevice *device) const;

private slots:
    void onAssignLesson();
    void onAutoGenerateMasterTimetable();
    void onAutoAssignReliefTeacher();
    void onAutoRotateWeeklyDuties();
    void onSaveDutyOccurrenceReport();
    void onPrintTimetable();

private:
    void buildTimetableTab(QWidget *tab);
    void buildDutyTab(QWidget *tab);
    void applyThemeStyles();
    // Brings the grid's cells to m_gridLessons; the lessons placed. A cell
    // whose card would show what it shows already is kept: a reload after
    // a write builds the cards of the cells whose lessons changed, not the
    // week's forty (building the cards is most of what a reload costs).
    int buildGridCells();
    // False, after the "Access Restricted" box, for a role that may not
    // write the timetable, the duty roster or relief lessons.
    bool mayManageTimetable();

    QLabel *statusBannerLabel = nullptr;
    QLabel *lessonCountBadge = nullptr;
    QLabel *dutyBadge = nullptr;
    QComboBox *classFilterCombo = nullptr;
    QComboBox *teacherFilterCombo = nullptr;
    QTableWidget *timetableGrid = nullptr;
    QComboBox *absentTeacherCombo = nullptr;
    QComboBox *absenceDayCombo = nullptr;
    QLineEdit *absenceReasonEdit = nullptr;
    QLineEdit *dutyWeekEdit = nullptr;
    QTableWidget *dutyTable = nullptr;
    QTableWidget *reliefTable = nullptr;
    QLabel *dutyEmptyNote = nullptr;
    QLabel *reliefEmptyNote = nullptr;
    QTabWidget *tabWidget = nullptr;
    QPushButton *generateButton = nullptr;
    QPushButton *assignButton = nullptr;
    QPushButton *reliefButton = nullptr;
    QPushButton *rotateButton = nullptr;
    int m_styledDark = -1; // the theme the page's styles were set for
    // The period that was under way when the grid was built; the live mark
    // moves when another begins or the last one ends.
    QString m_livePeriodKey;
    // The lessons the grid shows, as last read, and whether by teacher.
    QList<TimetableSlotRecord> m_gridLessons;
    bool m_gridTeacherView = false;
    // What each cell's card shows (row by row, column by column), as built:
    // everything the card is made from, so that two equal values mean two
    // cards alike.
    struct CellShown
    {
        enum Kind { None, Lesson, Tea, Lunch, Free } kind = None;
        QString subject;
        QString detail;
        QString room;
        bool teacherView = false;
        bool live = false;
        // No theme: a card takes its colours from the grid's sheet, which
        // follows the theme (applyThemeStyles, before any reload).
        bool operator==(const CellShown &other) const
        {
            return kind == other.kind && subject == other.subject && detail == other.detail
                && room == other.room && teacherView == other.teacherView && live == other.live;
        }
        bool operator!=(const CellShown &other) const { return !(*this == other); }
    };
    QList<CellShown> m_cellsShown;
    QTimer *m_liveTimer = nullptr;
};

} // namespace orvanta
