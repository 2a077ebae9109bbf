// The window's longest stall while phones write and ask, found member by
// member rather than from a list: the real main window, signed in as the
// Principal on the large school on a school day (today's register whole),
// each of its pages shown in turn (walked through the window's own pages,
// so that a page added later is measured too), and on each:
// - a storm of phone writes to every table of the school in turn (the
//   tables read from the schema): a row of the table written on the
//   window's connection, as the portal's endpoints write, and the signal
//   every phone write raises (lanActionExecuted), every 40 ms for 400 ms,
//   then the loop run until the burst's reload is over;
// - every route of the portal's router table (lanRoutes()) asked once by a
//   phone on a thread of its own with a Principal's token, a route that
//   writes with an empty body (refused as a bad request before it writes).
// A 10 ms timer ticks on the window's thread throughout; the widest gap
// between two ticks is a stall. Each page is one row (labelled with its
// class): "stall_ms" the widest gap (wall) and "stall_cpu_ms" the window
// thread's CPU time in it, "write_stall_ms"/"route_stall_ms" the widest of
// each kind, "over_100ms" the members over the 100 ms target (each written
// to the error stream with its page, table or route and figures) and
// "over_100ms_cpu" those whose stall held over 100 ms of the thread's CPU
// (on a loaded machine a wall-time gap is mostly the wait for a core),
// "tables"/"routes" how many members were walked and "tables_unwritten"
// those a plain update could not write (an empty table, a table whose
// triggers refuse updates; named on the error stream), "route_stall_cpu_ms"
// the window thread's CPU in the widest route stall. Target: no member
// over 100 ms of stall. ORVANTA_BENCH_SCALE=4 runs it on the school four
// times as large; ORVANTA_STORM_TABLES=a,b storms those tables alone and
// asks no route; ORVANTA_STORM_ROUTES=/api/x,/api/y asks those routes alone
// (after the tables named, if any). The quick check walks every page with two tables, two
// routes and every route that reads, and fails when a route held the
// window's thread over 100 ms of its CPU.
// Measured 2026-12-17 at 1x (8 shared cores, load 20-28), CPU of the
// window's thread: on every page the widest stall is a Principal's
// GET /api/students or GET /api/finance-ops, answered whole on the window's
// thread (660-1,300 ms); POST /api/attendance-punch refused for its empty
// body 100-190 ms; reloads over 100 ms after a storm: the exam studio after
// marks (420 ms), the library after loans and learners (200-290 ms), the
// timetable after staff, classes, duties and lessons (107-200 ms), the
// learner list after payments, settings and learners (118-160 ms), the staff
// page (104-137 ms). Every other page and table under 100 ms.
// Since the routes that read are answered on a worker, side by side with
// the build before on the learner list page at 1x (load 27-29): the widest
// route stall 206 ms wall / 89 ms CPU (POST /api/attendance-punch, refused
// on the window's thread), from 1,996 ms / 703 ms (GET /api/students) and
// 1,279 ms / 720 ms (GET /api/finance-ops); no reading route over 100 ms.
// Side by side with the build before at 1x (load 7-8): the library desk's
// widest reload after writes to learners, loans and books from 307 ms
// (205 ms CPU) to 66 ms, since it reads again only the rows written; the
// exam studio after marks (its first analysis arriving, whose columns were
// measured over a thousand rows) from 826 ms (705 ms CPU) to 66 ms. The
// timetable still reloads 143-183 ms (99-143 ms CPU, load 6) after writes
// to staff, duties, lessons and accounts: its grid of lesson cells is built
// again whole. Since it keeps every card that would show what it shows
// (ORVANTA_STORM_TABLES=timetable_entries,staff,teacher_duties,users, 1x,
// side by side, load 14-16): widest reload 39-51 ms wall (25-38 ms CPU),
// from 161-167 ms (108-115 ms CPU); no member over 100 ms, from four.
// The learner list's 104-184 ms after writes to learners, payments and
// tables it does not read (profiled: the column fit after each reload,
// every fitted column measured over a thousand rows, 50-60 ms of CPU at
// 1x, and the page's own first fill spilling into the first table's
// storm): a reload of a few rows now measures those rows alone, and the
// storm waits for a page's fill (and a reload's fill, counted to the
// member that caused it). Side by side, 1x, load 16-18: widest write stall
// 90.9 ms (0 members over 100 ms) from 184.1 ms (4: payments, stock items,
// learners, write marks); the widest stall left is POST
// /api/attendance-punch, 164 ms wall / 96 ms CPU (224 / 89 before).
#include "app/MainWindow.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace orvanta;

namespace {

QString g_path;
std::unique_ptr<MainWindow> g_window;
QString g_token;

constexpr int kStormBeatMs = 40;
constexpr int kStormMs = 400;
constexpr double kTargetMs = 100.0;

QSqlDatabase schoolConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// The widest gap between two turns of a 10 ms timer on this thread while
// it lives: its wall time and the thread's CPU time in it.
class StallWatch
{
public:
    StallWatch()
    {
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longestWallNs = std::max(m_longestWallNs, m_sinceTick.wallNs());
            m_longestCpuNs = std::max(m_longestCpuNs, m_sinceTick.cpuNs());
            m_sinceTick.start();
        });
        m_ticks.start(10);
    }
    // What was measured, the last gap up to now included.
    double wallMs() const { return bench::milliseconds(std::max(m_longestWallNs, m_sinceTick.wallNs())); }
    double cpuMs() const { return bench::milliseconds(std::max(m_longestCpuNs, m_sinceTick.cpuNs())); }

private:
    QTimer m_ticks;
    bench::StepTimer m_sinceTick;
    qint64 m_longestWallNs = 0;
    qint64 m_longestCpuNs = 0;
};

// Runs the event loop for `ms` milliseconds.
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The school's tables, from its schema.
QStringList schoolTables()
{
    QStringList tables;
    QSqlQuery q(schoolConnection());
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                              "'sqlite\\_%' ESCAPE '\\' ORDER BY name"))) {
        while (q.next())
            tables << q.value(0).toString();
    }
    return tables;
}

// A write of one row of `table` that changes nothing in it, as a phone's
// posting writes a row: its first column set to itself. False when the
// table has no row or refuses the update.
bool writeOneRow(const QString &table)
{
    // The storm's own statements read the table they write; they are no
    // read of the page shown, which would then reload for every write.
    TableActivity &activity = TableActivity::instance();
    QSet<QString> *pageReads = activity.readInto(nullptr);
    const auto restore = qScopeGuard([&activity, pageReads] { activity.readInto(pageReads); });
    QSqlQuery info(schoolConnection());
    if (!info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)) || !info.next())
        return false;
    const QString column = info.value(1).toString();
    QSqlQuery q(schoolConnection());
    return q.exec(QStringLiteral(
               "UPDATE \"%1\" SET \"%2\" = \"%2\" WHERE rowid = (SELECT MIN(rowid) FROM \"%1\")")
                      .arg(table, column))
        && q.numRowsAffected() > 0;
}

// One phone's request on a thread of its own, from its connect to the
// server's close.
class Phone : public QThread
{
public:
    Phone(quint16 port, QByteArray request)
        : m_port(port)
        , m_request(std::move(request))
    { }
    QByteArray answer;

protected:
    void run() override
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_port);
        if (!client.waitForConnected(10000))
            return;
        client.write(m_request);
        while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(60000))
            answer += client.readAll();
        answer += client.readAll();
    }

private:
    quint16 m_port;
    QByteArray m_request;
};

// The class of the page a slot of the window's page stack holds (the slot
// may be a frame around it).
QString pageClassName(QWidget *slot)
{
    if (!slot)
        return QString();
    QList<QWidget *> widgets{slot};
    widgets += slot->findChildren<QWidget *>();
    for (const QWidget *widget : std::as_const(widgets)) {
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        if (name.endsWith(QLatin1String("Page")))
            return name.section(QLatin1String("::"), -1);
    }
    return QString::fromLatin1(slot->metaObject()->className());
}

// Runs the loop until the window has done what it had queued: 300 ms in
// which every 10 ms turn came back within 25 ms (a page filling in slices,
// and what each slice asks after it, are over), at most 10 s.
void untilQuiet()
{
    QElapsedTimer waited;
    waited.start();
    int quietTurns = 0;
    while (quietTurns < 30 && waited.elapsed() < 10000) {
        QElapsedTimer turn;
        turn.start();
        runLoopFor(10);
        quietTurns = turn.elapsed() < 25 ? quietTurns + 1 : 0;
    }
}

// Runs the loop until the window's burst timer has fired and the reload it
// asked for has run (it waits for the loop to be idle), and what that
// reload went on with (a list filled in slices) is over: all of it is the
// storm's, never the next member's.
void untilBurstReloaded(MainWindow &window)
{
    const auto *burst = window.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
    QElapsedTimer waited;
    waited.start();
    while (burst && burst->isActive() && waited.elapsed() < 5000)
        runLoopFor(10);
    runLoopFor(100);
    untilQuiet();
}

QByteArray requestFor(const LanRoute &route)
{
    const QByteArray method = route.method.isEmpty() ? QByteArray("GET") : route.method.toLatin1();
    const QByteArray body = method == "GET" ? QByteArray() : QByteArray("{}");
    QByteArray request = method + ' ' + route.path.toLatin1() + " HTTP/1.1\r\nHost: localhost\r\n";
    request += "Authorization: Bearer " + g_token.toLatin1() + "\r\n";
    if (method != "GET")
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    return request + "\r\n" + body;
}

struct Member
{
    QString name;
    double wallMs = 0;
    double cpuMs = 0;
};

void BM_PageUnderPhones(benchmark::State &state, int page)
{
    MainWindow &window = *g_window;
    if (!window.switchToPage(page)) {
        state.SkipWithError("the page could not be shown");
        return;
    }
    const QString pageName = pageClassName(window.pageWidget(page));
    state.SetLabel(pageName.toStdString());
    QStringList tables = schoolTables();
    QList<LanRoute> routes = lanRoutes();
    // ORVANTA_STORM_TABLES (names, comma-separated) storms those tables alone
    // and asks no route: one page's reload looked at on its own.
    // ORVANTA_STORM_ROUTES (paths, comma-separated) asks those routes alone,
    // after the tables named (none when no table is named).
    const QString only = qEnvironmentVariable("ORVANTA_STORM_TABLES");
    const QString onlyRoutes = qEnvironmentVariable("ORVANTA_STORM_ROUTES");
    if (!only.isEmpty() || !onlyRoutes.isEmpty()) {
        const QStringList named = only.split(QLatin1Char(','), Qt::SkipEmptyParts);
        tables.removeIf([&named](const QString &table) { return !named.contains(table); });
        const QStringList paths = onlyRoutes.split(QLatin1Char(','), Qt::SkipEmptyParts);
        routes.removeIf([&paths](const LanRoute &route) { return !paths.contains(route.path); });
    }
    // The quick check shows that the walk still runs, and asks every route
    // that reads, whose answer must not hold the window's thread.
    if (bench::smokeRun()) {
        tables = tables.mid(0, 2);
        QList<LanRoute> asked = routes.mid(0, 2);
        for (const LanRoute &route : std::as_const(routes)) {
            if (lanReadsOffWindowThread(route))
                asked.append(route);
        }
        routes = asked;
    }
    Member worst;
    double writeStall = 0;
    double routeStall = 0;
    Member routeCpu;
    int over = 0;
    int overCpu = 0;
    QStringList unwritten;
    const auto note = [&](const QString &member, const StallWatch &watch) {
        const Member measured{member, watch.wallMs(), watch.cpuMs()};
        if (measured.wallMs > worst.wallMs)
            worst = measured;
        if (measured.cpuMs > kTargetMs)
            ++overCpu;
        if (measured.wallMs > kTargetMs) {
            ++over;
            std::fprintf(stderr, "over %.0f ms: %s, %s: %.1f ms (%.1f ms CPU), load %.1f\n", kTargetMs,
                qPrintable(pageName), qPrintable(member), measured.wallMs, measured.cpuMs,
                bench::loadAverage());
        }
        return measured.wallMs;
    };
    for (auto _ : state) {
        // The page's first opening (a list filled in slices) is over before
        // the storm: its stall is measured with the pages' first showing
        // (bench_shell), and here would be counted against the first table.
        runLoopFor(100);
        untilQuiet();
        for (const QString &table : tables) {
            bool written = true;
            StallWatch watch;
            for (int beat = 0; beat * kStormBeatMs < kStormMs; ++beat) {
                written = writeOneRow(table) && written;
                if (!written)
                    break;
                emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("bench storm"));
                runLoopFor(kStormBeatMs);
            }
            if (!written) {
                unwritten << table;
                continue;
            }
            // The burst's reload comes after its quiet spell.
            untilBurstReloaded(window);
            writeStall = std::max(writeStall, note(QStringLiteral("writes to ") + table, watch));
        }
        for (const LanRoute &route : routes) {
            StallWatch watch;
            Phone phone(SchoolLanServer::instance()->serverPort(), requestFor(route));
            QEventLoop loop;
            QObject::connect(&phone, &QThread::finished, &loop, &QEventLoop::quit);
            phone.start();
            loop.exec();
            phone.wait();
            // What the answer left queued on the window's thread.
            runLoopFor(30);
            const QString member = QStringLiteral("%1 %2").arg(
                route.method.isEmpty() ? QStringLiteral("GET") : route.method, route.path);
            routeStall = std::max(routeStall, note(member, watch));
            if (watch.cpuMs() > routeCpu.cpuMs)
                routeCpu = Member{member, watch.wallMs(), watch.cpuMs()};
        }
    }
    // A route's answer that held the window's thread over the target, in
    // the thread's own CPU time (a wall-time gap on a loaded machine is
    // mostly the wait for a core), fails the quick check.
    if (bench::smokeRun() && routeCpu.cpuMs > kTargetMs) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 held the window's thread %2 ms of CPU, over %3 ms")
                                           .arg(routeCpu.name)
                                           .arg(routeCpu.cpuMs, 0, 'f', 1)
                                           .arg(kTargetMs)));
        return;
    }
    state.counters["stall_ms"] = worst.wallMs;
    state.counters["stall_cpu_ms"] = worst.cpuMs;
    state.counters["write_stall_ms"] = writeStall;
    state.counters["route_stall_ms"] = routeStall;
    state.counters["route_stall_cpu_ms"] = routeCpu.cpuMs;
    state.counters["over_100ms"] = over;
    state.counters["over_100ms_cpu"] = overCpu;
    state.counters["tables"] = double(tables.size());
    state.counters["tables_unwritten"] = double(unwritten.size());
    state.counters["routes"] = double(routes.size());
    state.counters["load1"] = bench::loadAverage();
    std::fprintf(stderr, "%s: widest stall %.1f ms (%.1f ms CPU) at %s; not written: %s\n",
        qPrintable(pageName), worst.wallMs, worst.cpuMs, qPrintable(worst.name),
        qPrintable(unwritten.join(QStringLiteral(", "))));
}

// A storm of reads: 200 phones, each on a thread of its own, ask a
// Principal's list of learners at once (the server takes 32 an address and
// queues the rest) while the window shows the dashboard. "stall_ms" /
// "stall_cpu_ms" the window's widest gap (wall, and the thread's CPU in it),
// "answered"/"ask_again" how many phones heard their list or 503, "unheard"
// those that heard neither, "storm_ms" from the first ask to the last answer.
void BM_ReadStorm(benchmark::State &state)
{
    constexpr int kPhones = 200;
    g_window->switchToPage(0);
    runLoopFor(200);
    LanRoute students;
    students.path = QStringLiteral("/api/students");
    const QByteArray request = requestFor(students);
    const quint16 port = SchoolLanServer::instance()->serverPort();
    for (auto _ : state) {
        std::vector<std::unique_ptr<Phone>> phones;
        for (int i = 0; i < kPhones; ++i)
            phones.push_back(std::make_unique<Phone>(port, request));
        QElapsedTimer storm;
        storm.start();
        StallWatch watch;
        for (const auto &phone : phones)
            phone->start();
        while (
            std::any_of(phones.cbegin(), phones.cend(), [](const auto &phone) { return phone->isRunning(); }))
            runLoopFor(10);
        const double stormMs = double(storm.elapsed());
        int answered = 0;
        int askAgain = 0;
        for (const auto &phone : phones) {
            phone->wait();
            const QByteArray status = phone->answer.mid(9, 3);
            answered += status == "200";
            askAgain += status == "503";
        }
        state.counters["stall_ms"] = watch.wallMs();
        state.counters["stall_cpu_ms"] = watch.cpuMs();
        state.counters["answered"] = answered;
        state.counters["ask_again"] = askAgain;
        state.counters["unheard"] = kPhones - answered - askAgain;
        state.counters["storm_ms"] = stormMs;
    }
}

// Today's register written whole, as a school day has it: every learner
// present at school marked.
bool writeTodaysRegister()
{
    QSqlQuery q(schoolConnection());
    q.prepare(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                             "SELECT s.id, ?, CASE WHEN s.id % 9 = 0 THEN 'Absent' ELSE 'Present' END, '' "
                             "FROM students s WHERE s.status = 'Active' AND NOT EXISTS (SELECT 1 FROM "
                             "attendance a WHERE a.student_id = s.id AND a.att_date = ?)"));
    q.addBindValue(Clock::todayIso());
    q.addBindValue(Clock::todayIso());
    if (!q.exec()) {
        std::fprintf(stderr, "today's register: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

bool openWindow()
{
    DatabaseManager &db = DatabaseManager::instance();
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
    db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    QSqlQuery q(schoolConnection());
    if (!writeTodaysRegister()
        || !q.exec(
            QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                           "active, created_at) VALUES ('bench.head', 'Bench Head', 'Principal', "
                           "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')")))
        return false;
    db.setCurrentUser(bench::benchUser(
        QStringLiteral("admin"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    g_window = std::make_unique<MainWindow>();
    g_window->resize(bench::kPageWidth, bench::kPageHeight);
    g_window->show();
    while (!g_window->windowHandle() || !g_window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SchoolLanServer *server = SchoolLanServer::instance();
    if (!server->isListening() && !server->start(0))
        return false;
    g_token = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_path, [] { return bench::openWritable(g_path); }))
        return 1;
    if (!openWindow()) {
        std::fprintf(stderr, "the window or the portal could not be opened\n");
        return 1;
    }
    // The pages as the window holds them, each built once it is first shown.
    for (int page = 0; g_window->pageWidget(page); ++page) {
        benchmark::RegisterBenchmark(QStringLiteral("BM_PageUnderPhones/%1").arg(page).toStdString().c_str(),
            [page](benchmark::State &state) { BM_PageUnderPhones(state, page); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("BM_ReadStorm", BM_ReadStorm)->Unit(benchmark::kMillisecond)->Iterations(1);
    const int code = bench::runThenRemove({});
    SchoolLanServer::instance()->stop();
    g_window.reset();
    bench::removeDatabaseCopy(g_path);
    return code;
}
