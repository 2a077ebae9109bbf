// The campus welfare page on a copy of the large school with 2,000 boarders
// in 40 houses, 1,000 riders on 20 routes, 200,000 pocket-money movements,
// 10,000 sickbay visits, discipline cases and certificate handovers each,
// 300 clubs with 5,000 memberships and 3,000 assets: the page's refresh warm
// and the first time after the database is opened, the discipline tab's
// refresh (a change of its status filter), one sickbay search keystroke, one
// withdrawal, and the term billing of a route of 500 riders, the first run
// and again.
//
// Targets: in CPU time of the window's thread (the CPU column), the page
// built the first time under 300 ms, its first tab read and the others left
// for when they are shown; its refresh (the tab on screen) under 100 ms
// warm; each other tab first shown and painted: buses, sickbay and
// discipline under 150 ms, clubs, assets and the pocket-money wallets (which
// sum all 200,000 movements) under 300 ms; the discipline tab under 100 ms;
// a sickbay keystroke under 15 ms; a withdrawal under 1.2 ms; billing 500
// riders under 200 ms, again under 5 ms.
//
// With --shots=<folder> it writes the page inside the main window as images
// instead (1366 x 850 and 1024 x 600, light and dark, each role that opens
// the page, its six tabs and its dialogs), for looking at them.
#include "app/MainWindow.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;
int g_busyRoute = 0;     // the route of 500 riders
int g_walletLearner = 0; // a learner with a long wallet history

bool open()
{
    return bench::openSchool(g_school);
}

bool runSql(QSqlQuery &q, const QString &what)
{
    if (q.exec())
        return true;
    qWarning("%s: %s", qPrintable(what), qPrintable(q.lastError().text()));
    return false;
}

// Ten years of a big school's clinic, discipline and certificate registers,
// its clubs and its asset register.
bool addRegisterRows(const QSqlDatabase &db, const QList<int> &learners)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sickbay_visits (student_id, visit_date, symptoms, diagnosis, "
                             "treatment_given, referred_hospital, parent_notified, recorded_by, status) "
                             "VALUES (?, ?, ?, 'Suspected malaria', 'Paracetamol 500mg, bed rest', ?, 1, "
                             "'Nurse Faith', ?)"));
    for (int v = 0; v < 10000; ++v) {
        const bool referred = v % 25 == 0;
        q.addBindValue(learners.at(v % learners.size()));
        q.addBindValue(QDate(2016, 1, 4).addDays(v * 3653 / 10000).toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(QStringLiteral("Fever %1, headache").arg(37 + v % 3));
        q.addBindValue(referred ? 1 : 0);
        q.addBindValue(referred ? QStringLiteral("Referred") : QStringLiteral("Treated"));
        if (!runSql(q, QStringLiteral("visit")))
            return false;
    }
    const QStringList statuses = {QStringLiteral("Open"), QStringLiteral("Under Review"),
        QStringLiteral("Suspended"), QStringLiteral("Resolved")};
    const QStringList severities = {QStringLiteral("Minor"), QStringLiteral("Moderate"),
        QStringLiteral("Major"), QStringLiteral("Critical")};
    q.prepare(QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, severity, "
                             "description, action_taken, parent_summoned, status, recorded_by) "
                             "VALUES (?, ?, 'Conduct & Behavior', ?, 'Left class without permission during "
                             "prep', 'Guidance & Counseling Session', 0, ?, 'Deputy Principal')"));
    for (int c = 0; c < 10000; ++c) {
        q.addBindValue(learners.at((c * 7) % learners.size()));
        q.addBindValue(QDate(2016, 1, 4).addDays(c * 3653 / 10000).toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(severities.at(c % 4));
        q.addBindValue(statuses.at(c % 4));
        if (!runSql(q, QStringLiteral("case")))
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO certificate_collections (student_id, cert_type, cert_serial_no, "
                             "collected_by, collector_id_no, collection_date, issued_by) "
                             "VALUES (?, 'KCSE Original Certificate', ?, 'Parent', ?, ?, 'Principal')"));
    for (int h = 0; h < 10000; ++h) {
        q.addBindValue(learners.at((h * 11) % learners.size()));
        q.addBindValue(QStringLiteral("KCSE-%1").arg(h, 8, 10, QLatin1Char('0')));
        q.addBindValue(QString::number(20000000 + h));
        q.addBindValue(QDate(2016, 1, 4).addDays(h * 3653 / 10000).toString(QStringLiteral("yyyy-MM-dd")));
        if (!runSql(q, QStringLiteral("handover")))
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category, patron_name, meeting_day) "
                             "VALUES (?, 'Games & Sports', ?, 'Thursday 3:30 PM')"));
    for (int c = 1; c <= 300; ++c) {
        q.addBindValue(QStringLiteral("Club %1").arg(c, 3, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("Patron %1").arg(c));
        if (!runSql(q, QStringLiteral("club")))
            return false;
    }
    // 5,000 memberships: the first 3,000 learners in term 1, 2,000 again in
    // term 2, never twice in one club and term.
    q.prepare(
        QStringLiteral("INSERT INTO club_memberships (club_id, student_id, role_in_club, achievement, term, "
                       "academic_year) SELECT id, ?, 'Member', 'Active', ?, '2026' FROM cocurricular_clubs "
                       "WHERE club_name = ?"));
    // 5,000 memberships of 3,000 learners, or one each on a smaller school.
    const int members = int(std::min<qsizetype>(3000, learners.size()));
    const int memberships = members < 3000 ? members : 5000;
    for (int m = 0; m < memberships; ++m) {
        q.addBindValue(learners.at(m % members));
        q.addBindValue(m < 3000 ? QStringLiteral("Term 1") : QStringLiteral("Term 2"));
        q.addBindValue(QStringLiteral("Club %1").arg(m % 300 + 1, 3, 10, QLatin1Char('0')));
        if (!runSql(q, QStringLiteral("membership")))
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO school_assets (asset_tag, asset_name, category, serial_or_reg_no, "
                       "location, acquisition_date, purchase_value, condition_status, custodian, notes) "
                       "VALUES (?, ?, 'ICT & Tablets', '', ?, '2024-02-01', ?, 'Good', 'ICT Office', '')"));
    for (int a = 0; a < 3000; ++a) {
        q.addBindValue(QStringLiteral("BOM-%1").arg(a, 6, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("Learner tablet %1").arg(a));
        q.addBindValue(QStringLiteral("Lab %1").arg(a % 12 + 1));
        q.addBindValue(18500.0 + a);
        if (!runSql(q, QStringLiteral("asset")))
            return false;
    }
    return true;
}

// The welfare registers of a big boarding school, added to the open copy in
// one transaction.
bool addWelfareRows()
{
    QSqlDatabase db = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    QList<int> learners;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id FROM students WHERE status = 'Active' ORDER BY id LIMIT 3000")))
            return false;
        while (q.next())
            learners << q.value(0).toInt();
    }
    // 3,000 learners (2,000 boarders and 1,000 riders), or every active
    // learner of a smaller school in the same shares.
    if (learners.size() < std::min(3000, bench::schoolSize().learners * 9 / 10) || learners.size() < 3)
        return false;
    const int boarders = int(learners.size()) * 2 / 3;
    const int riders = std::min(1000, int(learners.size()) - boarders);
    const int movements = 200000 / 2000 * boarders;
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, matron_patron, "
                             "house_points, notes) VALUES (?, ?, 55, ?, ?, 'Block A')"));
    for (int h = 1; h <= 40; ++h) {
        q.addBindValue(QStringLiteral("House %1").arg(h, 2, 10, QLatin1Char('0')));
        q.addBindValue(h % 2 ? QStringLiteral("Girls") : QStringLiteral("Boys"));
        q.addBindValue(QStringLiteral("Matron %1").arg(h));
        q.addBindValue(h * 7);
        if (!runSql(q, QStringLiteral("house")))
            return false;
    }
    q.prepare(QStringLiteral("UPDATE students SET boarding_status = 'Boarding' WHERE id = ?"));
    QSqlQuery bed(db);
    bed.prepare(QStringLiteral(
        "INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, assigned_at) "
        "SELECT ?, id, ?, ?, '2026-01-06' FROM dormitories WHERE house_name = ?"));
    for (int i = 0; i < boarders; ++i) {
        q.addBindValue(learners.at(i));
        if (!runSql(q, QStringLiteral("boarder")))
            return false;
        bed.addBindValue(learners.at(i));
        bed.addBindValue(QStringLiteral("Cube %1").arg(QChar(u'A' + (i / 10) % 5)));
        bed.addBindValue(QStringLiteral("Bed %1").arg(i % 50 + 1));
        bed.addBindValue(QStringLiteral("House %1").arg(i / 50 + 1, 2, 10, QLatin1Char('0')));
        if (!runSql(bed, QStringLiteral("bed")))
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO transport_routes (route_name, vehicle_reg, driver_name, driver_phone, "
                       "pickup_zones, term_fee, insurance_expiry, inspection_expiry) "
                       "VALUES (?, ?, ?, '0722 000 000', 'Kahawa, Membley', 9500, ?, '2026-11-30')"));
    for (int r = 1; r <= 20; ++r) {
        q.addBindValue(QStringLiteral("RT-%1 Route").arg(r, 2, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("KD%1 %2A").arg(QChar(u'A' + r)).arg(100 + r));
        q.addBindValue(QStringLiteral("Driver %1").arg(r));
        q.addBindValue(r % 4 ? QStringLiteral("2026-10-01") : QStringLiteral("2026-01-31"));
        if (!runSql(q, QStringLiteral("route")))
            return false;
    }
    // The first route carries 500 riders, the other 19 share 500.
    q.prepare(
        QStringLiteral("INSERT INTO transport_allocations (student_id, route_id, trip_mode, stop_point) "
                       "SELECT ?, id, 'Both Ways', 'Stage 4' FROM transport_routes WHERE route_name = ?"));
    for (int i = 0; i < riders; ++i) {
        const int route = i < riders / 2 ? 1 : 2 + (i % 19);
        q.addBindValue(learners.at(boarders + i));
        q.addBindValue(QStringLiteral("RT-%1 Route").arg(route, 2, 10, QLatin1Char('0')));
        if (!runSql(q, QStringLiteral("rider")))
            return false;
    }
    // 200,000 movements over the 2,000 boarders: deposits, and withdrawals
    // that never exceed them.
    q.prepare(QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                             "payment_mode, ref_code, description, tx_date, recorded_by) "
                             "VALUES (?, ?, ?, ?, 'Cash', '', ?, '2026-02-01', 'Matron')"));
    for (int m = 0; m < movements; ++m) {
        const bool deposit = (m / boarders) % 2 == 0;
        q.addBindValue(QStringLiteral("PKT-BENCH-%1").arg(m));
        q.addBindValue(learners.at(m % boarders));
        q.addBindValue(deposit ? QStringLiteral("DEPOSIT") : QStringLiteral("WITHDRAWAL"));
        q.addBindValue(deposit ? 500.0 : 120.0);
        q.addBindValue(deposit ? QStringLiteral("Parent Pocket Money Deposit")
                               : QStringLiteral("Tuckshop / Canteen Withdrawal"));
        if (!runSql(q, QStringLiteral("movement")))
            return false;
    }
    if (!addRegisterRows(db, learners))
        return false;
    if (!db.commit())
        return false;
    g_walletLearner = learners.at(0);
    g_busyRoute = bench::tableRowCount(QStringLiteral("transport_routes")) > 0 ? 1 : 0;
    QSqlQuery route(db);
    if (route.exec(QStringLiteral("SELECT id FROM transport_routes WHERE route_name = 'RT-01 Route'"))
        && route.next())
        g_busyRoute = route.value(0).toInt();
    return g_busyRoute > 0;
}

// The page built: its first tab (the boarding houses and beds) read, the
// other tabs left for when they are shown.
void BM_WelfarePageFirstConstruct(benchmark::State &state)
{
    bench::firstConstructShowing<CampusWelfarePage>(state, open, "dormHousesTable", "houses");
}
BENCHMARK(BM_WelfarePageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// Each other tab (1 buses .. 5 pocket money) first shown on a page just built
// on a database just opened (both untimed), read and painted; the counter
// gets the rows of its main table.
void BM_WelfareTabFirstShown(benchmark::State &state)
{
    const char *tables[] = {"dormHousesTable", "transportRoutesTable", "sickbayTable", "disciplineTable",
        "clubsTable", "pocketWalletsTable"};
    const int tab = int(state.range(0));
    bench::firstTabShown<CampusWelfarePage>(
        state, [] { return open(); }, "welfareTabs", tab, tables[tab]);
}
BENCHMARK(BM_WelfareTabFirstShown)
    ->DenseRange(1, 5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// The page's refresh: the tab on screen (the houses and beds) read again.
void BM_WelfarePageRefresh(benchmark::State &state)
{
    bench::refreshEach<CampusWelfarePage>(state, open(), &CampusWelfarePage::refreshAll);
    state.counters["beds"] = bench::tableRowCount(QStringLiteral("dorm_allocations"));
    state.counters["movements"] = bench::tableRowCount(QStringLiteral("pocket_money_ledger"));
}
BENCHMARK(BM_WelfarePageRefresh)->Unit(benchmark::kMillisecond);

// The discipline tab's refresh, through a change of its status filter: the
// newest 200 cases of the status read (the handovers stay as read), their
// table and the banner.
void BM_DisciplineTabRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    auto page = bench::shownPage<CampusWelfarePage>();
    auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("welfareTabs"));
    tabs->setCurrentIndex(3);
    auto *filter = page->findChild<QComboBox *>(QStringLiteral("disciplineStatusFilter"));
    int flip = 0;
    for (auto _ : state) {
        filter->setCurrentIndex(flip++ % 2);
        page->repaint();
        bench::settleDeletions();
    }
    state.counters["cases"] = bench::tableRows(*page, "disciplineTable");
}
BENCHMARK(BM_DisciplineTabRefresh)->Unit(benchmark::kMillisecond);

// One keystroke in the sickbay search, applied at once (as Enter does) to
// the 200 visits in hand, and painted.
void BM_SickbayKeystroke(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    // Signed in as a user who may read the clinical notes, so the search has
    // symptoms to match and rows to show.
    DatabaseManager::instance().setCurrentUser(bench::benchUser(
        QStringLiteral("principal"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    auto page = bench::shownPage<CampusWelfarePage>();
    page->findChild<QTabWidget *>(QStringLiteral("welfareTabs"))->setCurrentIndex(2);
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("sickbaySearchEdit"));
    int flip = 0;
    for (auto _ : state) {
        search->setText(flip++ % 2 ? QStringLiteral("fever 38") : QStringLiteral("fever 3"));
        emit search->returnPressed();
        page->repaint();
    }
    state.counters["rows"] = bench::tableRows(*page, "sickbayTable");
}
BENCHMARK(BM_SickbayKeystroke)->Unit(benchmark::kMillisecond);

// What the refresh reads, without the tables.
void BM_WelfareRowsRead(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.dormitories());
        benchmark::DoNotOptimize(db.dormAllocations());
        benchmark::DoNotOptimize(db.transportRoutes());
        benchmark::DoNotOptimize(db.transportAllocations());
        benchmark::DoNotOptimize(db.pocketMoneyBalances());
        benchmark::DoNotOptimize(db.pocketMoneyLedger(0));
        benchmark::DoNotOptimize(db.sickbayVisits(0));
        benchmark::DoNotOptimize(db.disciplineCases(0));
        benchmark::DoNotOptimize(db.certificateCollections(0));
        benchmark::DoNotOptimize(db.clubs());
        benchmark::DoNotOptimize(db.clubMemberships(0, 0));
        benchmark::DoNotOptimize(db.schoolAssets(QString()));
    }
}
BENCHMARK(BM_WelfareRowsRead)->Unit(benchmark::kMillisecond);

// A withdrawal from a wallet of 100 movements, among 200,000: the balance
// check and the receipt.
void BM_PocketMoneyWithdrawal(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    PocketMoneyTxRecord tx;
    tx.studentId = g_walletLearner;
    tx.txType = QStringLiteral("WITHDRAWAL");
    tx.amount = 1;
    for (auto _ : state) {
        QString error;
        if (!db.recordPocketMoneyTransaction(tx, nullptr, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_PocketMoneyWithdrawal)->Unit(benchmark::kMillisecond);

// The term fee of the route of 500 riders posted to each of them; the
// invoices are taken back between iterations (untimed).
void BM_BillRouteOf500Riders(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    int posted = 0;
    for (auto _ : state) {
        posted = db.billTransportRoute(g_busyRoute, QStringLiteral("Term 3"), QStringLiteral("2026"));
        state.PauseTiming();
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        q.prepare(
            QStringLiteral("DELETE FROM fee_transactions WHERE reference_code = ? AND term = 'Term 3'"));
        q.addBindValue(QStringLiteral("BUS-%1").arg(g_busyRoute));
        q.exec();
        state.ResumeTiming();
    }
    state.counters["invoices"] = posted;
}
BENCHMARK(BM_BillRouteOf500Riders)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

// The same route billed again for a term it holds: nothing to post.
void BM_BillRouteAgain(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    db.billTransportRoute(g_busyRoute, QStringLiteral("Term 2"), QStringLiteral("2026"));
    int posted = -1;
    for (auto _ : state)
        posted = db.billTransportRoute(g_busyRoute, QStringLiteral("Term 2"), QStringLiteral("2026"));
    state.counters["invoices"] = posted;
}
BENCHMARK(BM_BillRouteAgain)->Unit(benchmark::kMillisecond);

// Grabs the dialog that `button` of the tab `tabName` opens, without running it.
void grabDialog(MainWindow &window, int tab, const char *tabName, const char *button, const QString &file)
{
    window.openWelfareTab(tab);
    auto *page = window.findChild<CampusWelfarePage *>();
    QWidget *root = page->findChild<QWidget *>(QLatin1String(tabName));
    for (const char *table : {"dormHousesTable", "transportRoutesTable", "disciplineTable", "assetsTable"}) {
        if (auto *rows = page->findChild<QTableWidget *>(QLatin1String(table)))
            rows->selectRow(0);
    }
    Prompt::setResponder([&](const PromptRequest &request) {
        if (request.dialog) {
            request.dialog->show();
            QApplication::processEvents();
            request.dialog->grab().save(file);
        }
        return PromptAnswer::cancelled();
    });
    if (auto *target = root ? root->findChild<QPushButton *>(QLatin1String(button)) : nullptr)
        target->click();
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
}

void writeShots(QApplication &app, const QString &folder)
{
    QDir().mkpath(folder);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.82")});
    const QStringList roles
        = {QStringLiteral("Principal"), QStringLiteral("Teacher"), QStringLiteral("Bursar"),
            QStringLiteral("Secretary"), QStringLiteral("Matron"), QStringLiteral("Transport Officer")};
    struct DialogShot
    {
        int tab;
        const char *tabName;
        const char *button;
    };
    const QList<DialogShot> dialogs = {{0, "dormitoriesTab", "editHouseButton"},
        {0, "dormitoriesTab", "assignBedButton"}, {0, "dormitoriesTab", "awardPointsButton"},
        {1, "transportTab", "editRouteButton"}, {1, "transportTab", "assignRiderButton"},
        {2, "sickbayTab", "PrimaryButton"}, {3, "disciplineTab", "PrimaryButton"},
        {3, "disciplineTab", "updateCaseStatusButton"}, {3, "disciplineTab", "recordHandoverButton"},
        {4, "clubsAndAssetsTab", "PrimaryButton"}, {4, "clubsAndAssetsTab", "assignClubMemberButton"},
        {4, "clubsAndAssetsTab", "SuccessButton"}, {5, "pocketMoneyTab", "PrimaryButton"}};
    for (const QString &role : roles) {
        db.setCurrentUser(bench::benchUser(role.toLower(), role, QStringLiteral("Grace Wanjiku")));
        for (const bool dark : {false, true}) {
            if (dark)
                AppTheme::applyDarkTheme(app);
            else
                AppTheme::applyLightTheme(app);
            MainWindow window;
            window.show();
            for (const QSize size : {QSize(1366, 850), QSize(1024, 600)}) {
                window.resize(size);
                QApplication::processEvents();
                const QString stem
                    = QStringLiteral("%1/welfare_%2_%3_%4x%5")
                          .arg(folder, role.toLower().replace(QLatin1Char(' '), QLatin1Char('_')),
                              dark ? QStringLiteral("dark") : QStringLiteral("light"))
                          .arg(size.width())
                          .arg(size.height());
                for (int tab = 0; tab < 6; ++tab) {
                    window.openWelfareTab(tab);
                    QApplication::processEvents();
                    window.grab().save(QStringLiteral("%1_tab%2.png").arg(stem).arg(tab));
                }
                // The dialogs, once per theme, as the principal sees them.
                if (role != roles.first() || size.width() != 1024)
                    continue;
                for (const DialogShot &shot : dialogs) {
                    grabDialog(window, shot.tab, shot.tabName, shot.button,
                        QStringLiteral("%1_dialog_tab%2_%3.png")
                            .arg(stem)
                            .arg(shot.tab)
                            .arg(QLatin1String(shot.button)));
                }
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    QString shots;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--shots=")))
            shots = arg.mid(8);
    }
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    if (!addWelfareRows()) {
        qWarning("could not add the welfare rows");
        bench::removeDatabaseCopy(g_school);
        return 1;
    }
    if (shots.isEmpty())
        return bench::runThenRemove({&g_school});
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
    writeShots(app, shots);
    Prompt::clearResponder();
    bench::removeDatabaseCopy(g_school);
    return 0;
}
