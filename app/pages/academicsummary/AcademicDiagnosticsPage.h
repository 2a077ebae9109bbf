#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QScrollArea;
class QTableWidget;

namespace orvanta {

struct DashboardMetrics;

// Page 13 of the main window: the academic summary. Four cards (learners by
// gender, boarders and day scholars, fee collection, registration numbers)
// above the subject leaderboard. It only reads and keeps nothing between
// refreshes; its colours follow the theme in use. The fee card shows only
// to the roles of the fee desk.
class AcademicDiagnosticsPage : public QWidget
{
    Q_OBJECT

public:
    explicit AcademicDiagnosticsPage(QWidget *parent = nullptr);

    void refreshAll();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    // Sets the page's colours for the theme in use, once per change of theme.
    void applyThemeStyles();
    // Lays the summary cards out in `columns`, the fee card only when
    // `feesShown`.
    void placeCards(int columns, bool feesShown);
    void showFeeFigures(const DashboardMetrics &metrics);

    QGridLayout *cardGrid = nullptr;
    int cardColumns = 2;
    // Whether the signed-in role sees fee figures, and what the cards were
    // last laid out for.
    bool m_feesShown = false;
    bool m_cardsFeesShown = true;
    QFrame *genderCard = nullptr;
    QFrame *boardingCard = nullptr;
    QFrame *feeCard = nullptr;
    QFrame *registrationCard = nullptr;
    QLabel *boysLabel = nullptr;
    QLabel *girlsLabel = nullptr;
    QLabel *boardersLabel = nullptr;
    QLabel *dayScholarsLabel = nullptr;
    QLabel *collectionRateLabel = nullptr;
    QLabel *feeDetailLabel = nullptr;
    QLabel *registrationLabel = nullptr;
    QTableWidget *leaderboardTable = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QList<QLabel *> m_cardTitles;
    QFrame *m_leaderboardCard = nullptr;
    QLabel *m_leaderboardTitle = nullptr;
    QLabel *m_leaderboardSubtitle = nullptr;
    int m_styledDark = -1; // the theme the styles were set for
};

} // namespace orvanta
