#pragma once

#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QTableWidget;

namespace orvanta {

// Page 13 of the main window: the academic summary. Four cards (learners by
// gender, boarders and day scholars, fee collection, registration numbers)
// above the subject leaderboard. It only reads and keeps nothing between
// refreshes; its colours are the same in both themes.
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
};

} // namespace orvanta
