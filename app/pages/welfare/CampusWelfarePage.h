#pragma once

#include "core/database/LearnerScope.h"
#include "core/records/Records.h"

#include <QList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QResizeEvent;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace orvanta {

class DeferredTabs;

// Page 16 of the main window: boarding and welfare. Six tabs keep the
// boarding houses and beds, the school buses and their term billing, the
// sickbay, discipline cases beside certificate handovers, clubs beside the
// asset register, and the learners' pocket-money wallets. The page keeps
// only its widgets and the records each tab read last; row i of a table is
// element i of the list beside it. Only the tab on screen is read when the
// page is built or reloaded; each other tab is read as it is shown, and again
// when a table it read was written since.
class CampusWelfarePage : public QWidget
{
    Q_OBJECT

public:
    explicit CampusWelfarePage(QWidget *parent = nullptr);
    ~CampusWelfarePage() override;

    // Selects the tab (an index outside the tabs keeps the current one),
    // read again when it is out of date.
    void openTab(int tabIndex);
    // Reads the tab on screen again; every other tab is read when it is next
    // shown.
    void refreshAll();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onSaveDormitory(bool editSelected = false);
    void onAssignDormBed();
    void onAwardHousePoints();
    void onSaveTransportRoute(bool editSelected = false);
    void onAssignTransportRider();
    void onBillTransportRouteFees();
    void onLogSickbayVisit();
    void onLogDisciplineCase();
    void onUpdateDisciplineStatus();
    void onPrintDisciplineSummons();
    void onLogCertificateCollection();
    void onSaveClub();
    void onEnrollClubMember();
    void onSaveAsset();
    void onDeleteAsset();
    void onRecordPocketMoneyTx();

private:
    void buildDormitoriesTab(QWidget *page);
    void buildTransportTab(QWidget *page);
    void buildSickbayTab(QWidget *page);
    void buildDisciplineTab(QWidget *page);
    void buildClubsAndAssetsTab(QWidget *page);
    void buildPocketMoneyTab(QWidget *page);

    // Reads one tab's registers (0 dormitories .. 5 pocket money).
    void refreshTab(int tab);
    void refreshDormitories();
    void refreshTransport();
    void refreshSickbay();
    void refreshDiscipline();
    // The cases of the chosen status and the banner: what the status filter
    // changes (the handovers stay as read).
    void refreshDisciplineCases();
    void refreshClubsAndAssets();
    void refreshPocketMoney();

    // Shows the rows of the sickbay table whose visits (of the last read)
    // match the search field and hides the others: typing never goes back
    // to the database nor builds a cell.
    void showSickbayVisits();
    // The parent summons letter of one case, laid out on the device's pages.
    static void paintSummonsLetter(const QString &schoolName, const QString &schoolPhone,
        const DisciplineCaseRecord &disciplineCase, QPagedPaintDevice *device);

    // The colours the Parts give are the light theme's; they are set again
    // when the theme changed since the last refresh.
    void applyThemeStyles();
    // The sizes (as shares) of a tab's two panes in an orientation.
    QList<int> paneShares(const QSplitter *splitter, Qt::Orientation orientation) const;
    // The learners a picker offers: Active ones within the signed-in user's
    // reach, by admission number.
    static QList<StudentRecord> activeLearners();
    // The learners whose rows the signed-in user reads and acts on: a
    // Teacher's those of the teacher scope, every other role's all.
    static LearnerScope learnerScope();

    QTabWidget *tabWidget = nullptr;
    std::unique_ptr<DeferredTabs> tabLoads;

    // Dormitories and beds.
    QLabel *dormSummaryLabel = nullptr;
    QSplitter *dormSplitter = nullptr;
    QTableWidget *dormHousesTable = nullptr;
    QTableWidget *dormAllocationsTable = nullptr;
    QList<DormitoryRecord> dormHouses;
    QList<DormAllocationRecord> dormAllocations;

    // School buses and routes.
    QLabel *transportSummaryLabel = nullptr;
    QSplitter *transportSplitter = nullptr;
    QTableWidget *transportRoutesTable = nullptr;
    QTableWidget *transportRidersTable = nullptr;
    QList<TransportRouteRecord> transportRoutes;
    QList<TransportAllocationRecord> transportRiders;

    // Sickbay.
    QLabel *sickbaySummaryLabel = nullptr;
    QLineEdit *sickbaySearchEdit = nullptr;
    QTimer *sickbaySearchDelay = nullptr;
    QTableWidget *sickbayTable = nullptr;
    QList<SickbayVisitRecord> sickbayRead;   // the latest visits, as last read
    QList<SickbayVisitRecord> sickbayVisits; // those of them shown
    bool sickbayNotesWithheld = false;       // the user's role may not read the notes

    // Discipline cases and certificate handovers.
    QLabel *disciplineSummaryLabel = nullptr;
    QSplitter *disciplineSplitter = nullptr;
    QComboBox *disciplineStatusFilter = nullptr;
    QTableWidget *disciplineTable = nullptr;
    QTableWidget *certificateTable = nullptr;
    QList<DisciplineCaseRecord> disciplineCases;
    QList<CertificateCollectionRecord> certificateCollections;

    // Clubs and the asset register.
    QLabel *clubsSummaryLabel = nullptr;
    QSplitter *clubsSplitter = nullptr;
    QTableWidget *clubsTable = nullptr;
    QTableWidget *clubMembersTable = nullptr;
    QTableWidget *assetsTable = nullptr;
    QList<CocurricularClubRecord> clubs;

    // Pocket-money wallets.
    QLabel *pocketSummaryLabel = nullptr;
    QSplitter *pocketSplitter = nullptr;
    QTableWidget *pocketWalletsTable = nullptr;
    QTableWidget *pocketLedgerTable = nullptr;
    QList<PocketMoneyBalanceRecord> pocketBalances;

    // Buttons that act on the current row of the named table.
    QList<QPair<QWidget *, QString>> m_welfareRowButtons;
    int m_styledDark = -1; // the theme the page's styles were set for
};

} // namespace orvanta
