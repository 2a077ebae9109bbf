#pragma once

#include "core/records/CampusRecords.h"
#include "core/records/DashboardRecords.h"

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace orvanta {

class GpuAnalyticsWidget;
struct UserAccount;

// Page 0 of the main window: the overview every signed-in user sees first,
// and the one page a window with nobody signed in shows (the school's name
// and a sign-in, no figures).
// Quick actions, six clickable figure cards, the chart block and, for a
// teacher, the day's lessons with the duty roster (the window's header names
// the page). The signed-in role picks
// one of three views (teacher, bursar, the whole school); every figure of a
// refresh comes from one snapshot of the school.
class DashboardPage : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardPage(QWidget *parent = nullptr);
    ~DashboardPage() override;

    void refreshAll();

signals:
    void navigateRequested(int pageIndex);
    // The signed-out view's "Sign In": the window asks for a sign-in.
    void signInRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // What a card's figure is about: it chooses the card's icon and colours,
    // whichever place the role's view gives the card.
    enum class CardMeaning {
        Learners,
        Staff,
        FeesCollected,
        FeesPending,
        CollectionRate,
        FeeInvoices,
        Attendance,
        Assessments,
        GradeBand,
        Timetable,
        Duty,
        ReceiptPrinter,
        Boarders,
        DayScholars,
        BookLoans,
    };
    struct KpiCard
    {
        QFrame *frame = nullptr;
        QLabel *titleLabel = nullptr;
        QLabel *valueLabel = nullptr;
        QLabel *captionLabel = nullptr;
        QLabel *iconLabel = nullptr;
        QLabel *actionLabel = nullptr;
        int targetPage = 0;
        CardMeaning meaning = CardMeaning::Learners;
    };

    void buildUi();
    KpiCard buildKpiCard();
    void setKpiCard(int slot, CardMeaning meaning, const QString &title, const QString &value,
        const QString &caption, int targetPage);
    // The card's colours and icon for its meaning, in the theme in use.
    void styleKpiCard(const KpiCard &card) const;
    void reflowGrid(int width);
    void reflowToViewport();
    // The page's own colours for the theme in use; the light ones are the
    // page's look, the dark ones keep it readable beside the dark charts.
    void applyThemeStyles();

    void fillTeacherView(
        int ownStaffId, const DashboardMetrics &snapshot, const QList<TimetableSlotRecord> &timetable);
    void fillBursarView(const DashboardMetrics &snapshot);
    void fillSchoolView(const DashboardMetrics &snapshot, bool fees);
    void fillTeacherCard(const DashboardMetrics &snapshot, const QList<TimetableSlotRecord> &timetable);

    // With nobody signed in the page shows the school's name and a sign-in,
    // never a figure: the snapshot is not even read.
    void showSignedOut();

    QScrollArea *scrollArea = nullptr;
    QFrame *signedOutPanel = nullptr;
    QLabel *signedOutSchoolLabel = nullptr;
    QLabel *signedOutNoteLabel = nullptr;
    QPushButton *signInButton = nullptr;
    QWidget *contentWidget = nullptr;
    QGridLayout *kpiGrid = nullptr;
    int gridColumns = 2;
    QPushButton *reportsButton = nullptr;
    QPushButton *enrollButton = nullptr;
    QPushButton *recordFeeButton = nullptr;
    QPushButton *attendanceButton = nullptr;
    QPushButton *rubricsButton = nullptr;
    QList<KpiCard> kpiCards;
    GpuAnalyticsWidget *analyticsWidget = nullptr;
    QFrame *timetableCard = nullptr;
    QTableWidget *timetableTable = nullptr;
    QLabel *noLessonsLabel = nullptr;
    QLabel *dutyLabel = nullptr;
    QLabel *timetableTitle = nullptr;
    int m_styledDark = -1; // the theme the styles were set for
};

} // namespace orvanta
