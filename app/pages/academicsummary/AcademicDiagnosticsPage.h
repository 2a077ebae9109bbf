#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QScrollArea;
class QTableWidget;

namespace orvanta {

// Page 13 of the main window: the academic summary. Four cards (learners by
// gender, boarders and day scholars, fee collection, registration numbers)
// above the subject leaderboard. It only reads and keeps nothing between
// refreshes; its colours follow the theme in use.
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

    QGridLayout *cardGrid = nullptr;
    int cardColumns = 2;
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
