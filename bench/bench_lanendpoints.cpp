// The companion portal's learner endpoints on the large school, asked by
// clients on the loopback from a thread of their own while the benchmark's
// thread serves them (the server runs on the GUI thread of the program the
// same way); each benchmark gives the server thread's CPU time beside the
// wall time ("request_cpu_ms", "request_ms"). A list is read on a worker
// (the route writes nothing): its cost is then in "request_all_cpu_ms",
// every thread's CPU time, and "request_cpu_ms" is what is left on the
// window's thread:
// - /api/students under 1.5 s for a Principal, under 15 ms for a parent and
//   under 90 ms for a Teacher of one class (the teacher's grades read, not
//   the school's), each also on the school four times as large
//   (ORVANTA_BENCH_SCALE=4). A parent's family is looked up among the
//   guardian numbers keyed once, not by comparing every phone of the school
//   per request; the first list after any learner's row was written reads
//   and keys them again: under 60 ms at 4x
//   (BM_LanStudentsParentAfterAPhoneChanged), and only then: another desk's
//   commit to another table keys nothing again
//   (BM_LanStudentsParentWhileAnotherDeskWrites). On a school day (today's
//   register whole) a list looks up its own learners' marks of today, not
//   the day's register (BM_LanStudentsParentOnASchoolDay,
//   BM_LanStudentsOneClassTeacherOnASchoolDay). A Teacher's list reads in full
//   only the learners of the scope (not the grades' whole rows with their
//   ledger balances) and walks each learner's recent register once: 18.4 ms
//   of CPU at 1x (from 50.6), 140 ms at 4x (from 226), load 14-16. At 4x
//   the rest is SQLite's: the register's rows looked up in the table for
//   their status (about 40 %), the marks summed (20 %);
//   Side by side with the build that answered on the window's thread
//   (2026-12-17, load 28-30): a Principal's list at 1x 658 ms of the
//   window's CPU before, 2.8 ms now (633 ms on the worker); a Teacher of
//   one class at 4x 99 ms before, 0.9 ms now (92 ms on the worker); a
//   parent on a school day at 4x 6.5 ms before, 0.75 ms now (7.4 ms in all:
//   the worker opens a connection of its own for each answer);
// - /api/student-detail under 8 ms;
// - 40 phones posting 50 attendance marks each at the same moment, each
//   posting with a request id of its own as the portal's page sends it:
//   all the server's thread does for a posting (connection, reading, token
//   and account checks, the endpoint, the answer) under 3 ms of its CPU time
//   on average (the counter "server_cpu_ms_per_post"; the endpoint alone is
//   "endpoint_cpu_ms_per_post"), every answer of every iteration under 30 ms
//   of server time (the counter "slowest_server_ms", the largest over all
//   iterations), and all 2,000 marks of every iteration stored and answered
//   (the counters "answered" and "marks_stored" count every iteration).
//   Most of a posting is SQLite's own work for the marks: the register's
//   pages of the learners' date index read into the cache and written to the
//   log (about 65 pages a register).
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace orvanta;

namespace {

// The attendance endpoint of the program, timed from inside the server: the
// time a request spends in its endpoint is what the phone waits for once its
// turn has come.
LanHandler g_attendanceHandler = nullptr;
// Each answer's wall time, and beside it its CPU time and the times its
// thread waited (gave its core up: a lock, the disk) or was put off its core
// for another thread (the machine's load).
struct AttendanceAnswer
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 waited = 0;
    qint64 preempted = 0;
};
QList<AttendanceAnswer> g_attendanceAnswers;
qint64 g_attendanceCpuNanoseconds = 0;

void timedAttendance(LanExchange &exchange)
{
    QElapsedTimer timer;
    const bench::ThreadSwitches switchesBefore = bench::threadSwitches();
    const qint64 cpuBefore = bench::threadCpuNanoseconds();
    timer.start();
    g_attendanceHandler(exchange);
    const qint64 wallNs = timer.nsecsElapsed();
    const qint64 cpuNs = bench::threadCpuNanoseconds() - cpuBefore;
    const bench::ThreadSwitches switchesAfter = bench::threadSwitches();
    g_attendanceAnswers.append({wallNs, cpuNs, switchesAfter.waited - switchesBefore.waited,
        switchesAfter.preempted - switchesBefore.preempted});
    g_attendanceCpuNanoseconds += cpuNs;
}

QList<LanRoute> timedRoutes()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/mark-attendance")) {
            g_attendanceHandler = route.handler;
            route.handler = timedAttendance;
        }
    }
    return routes;
}

// Phones on a thread of their own, each request on its own connection and
// all sent at once: what the benchmark's thread (the window's in the
// program) spends meanwhile is the server's work alone.
class Phones : public QThread
{
public:
    Phones(quint16 port, const QList<QByteArray> &requests)
        : answers(requests.size())
        , m_port(port)
        , m_requests(requests)
    { }

    // In the order of the requests.
    QList<QByteArray> answers;

protected:
    void run() override
    {
        int finished = 0;
        QEventLoop loop;
        for (qsizetype i = 0; i < m_requests.size(); ++i) {
            auto *client = new QTcpSocket();
            QObject::connect(client, &QTcpSocket::connected, client,
                [this, client, i] { client->write(m_requests.at(i)); });
            QObject::connect(client, &QTcpSocket::readyRead, client,
                [this, client, i] { answers[i] += client->readAll(); });
            QObject::connect(client, &QTcpSocket::disconnected, client, [this, client, &finished, &loop] {
                client->deleteLater();
                if (++finished == m_requests.size())
                    loop.quit();
            });
            // Each phone from a loopback address of its own, as phones are.
            client->bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 200).arg(2 + i % 200)));
            client->connectToHost(QHostAddress::LocalHost, m_port);
        }
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (finished < m_requests.size())
            loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    quint16 m_port;
    QList<QByteArray> m_requests;
};

bool runStatement(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    return q.exec(sql);
}

// The large school with a Principal's account and a Teacher whose one class
// is Grade 3 East, behind a server on a free port. Opened once for all the
// benchmarks of this file.
struct LanSchool;
extern LanSchool g_school;

struct LanSchool
{
    std::unique_ptr<SchoolLanServer> server;
    QString principal;
    QString teacher;
    QString parent;
    int learnerId = 0;

    bool open(benchmark::State &state)
    {
        if (server)
            return true;
        if (!bench::openLargeSchoolCopy(state))
            return false;
        const bool stored = runStatement(QStringLiteral("INSERT INTO users (username, full_name, role, "
                                                        "password_salt, password_hash, active, created_at) "
                                                        "VALUES ('bench.head', 'Bench Head', 'Principal', "
                                                        "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00'), "
                                                        "('bench.teacher', 'Bench Teacher', 'Teacher', "
                                                        "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')"))
            && runStatement(QStringLiteral(
                "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                "qualification, network_username) VALUES ('BENCH-1', 'Bench Teacher', '', 'Teaching', '', "
                "'', "
                "'B.Ed', 'bench.teacher')"))
            && runStatement(QStringLiteral(
                "UPDATE classes_and_streams SET class_teacher_id = (SELECT id FROM staff WHERE staff_no = "
                "'BENCH-1') WHERE id = (SELECT MIN(id) FROM classes_and_streams WHERE grade_level = 'Grade "
                "3')"));
        if (!stored) {
            state.SkipWithError("the bench accounts could not be stored");
            return false;
        }
        server = std::make_unique<SchoolLanServer>(nullptr, timedRoutes());
        // The server goes with the application, before the school's copy is removed.
        qAddPostRoutine([] { g_school.server.reset(); });
        if (!server->start(0)) {
            state.SkipWithError("the server could not listen");
            server.reset();
            return false;
        }
        // A learner in the middle of the school.
        learnerId = bench::schoolSize().learners / 2;
        principal = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
        teacher = server->issueSessionToken(QStringLiteral("bench.teacher"), QStringLiteral("Teacher"));
        // The parent typed the first number of the learner's field.
        const QString field = DatabaseManager::instance().guardianPhoneOf(learnerId);
        parent = server->issueParentToken(QStringLiteral("guardian"), learnerId,
            field.section(QRegularExpression(QStringLiteral("[/,&]|\\bor\\b")), 0, 0).trimmed());
        return true;
    }

    static QByteArray requestFor(const QByteArray &method, const QByteArray &target, const QString &token,
        const QByteArray &body = QByteArray())
    {
        QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
            + token.toLatin1() + "\r\n";
        if (!body.isEmpty())
            raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n";
        return raw + "\r\n" + body;
    }

    // Sends the requests at once, each on its own connection from the
    // phones' thread, and serves them until every answer is in; the answers
    // in the order of the requests. The server thread's CPU time goes to
    // `serverCpuNs` when given.
    QList<QByteArray> exchange(const QList<QByteArray> &requests, qint64 *serverCpuNs = nullptr,
        qint64 *allThreadsCpuNs = nullptr) const
    {
        Phones phones(server->serverPort(), requests);
        QEventLoop loop;
        QObject::connect(&phones, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        const qint64 cpuBefore = bench::threadCpuNanoseconds();
        const qint64 allBefore = bench::processCpuNanoseconds();
        phones.start();
        loop.exec();
        phones.wait();
        if (serverCpuNs)
            *serverCpuNs += bench::threadCpuNanoseconds() - cpuBefore;
        if (allThreadsCpuNs)
            *allThreadsCpuNs += bench::processCpuNanoseconds() - allBefore;
        bench::settleDeletions();
        return phones.answers;
    }

    // One GET a benchmark iteration, after `beforeEach` (untimed) when
    // given; skips the benchmark unless it is answered 200.
    void measureGet(benchmark::State &state, const QByteArray &target, const QString &token,
        const std::function<bool()> &beforeEach = {}) const
    {
        const QList<QByteArray> request = {requestFor("GET", target, token)};
        QByteArray answer;
        qint64 wallNs = 0;
        qint64 serverCpuNs = 0;
        qint64 allThreadsCpuNs = 0;
        for (auto _ : state) {
            if (beforeEach && !beforeEach()) {
                state.SkipWithError("the step before the request failed");
                return;
            }
            const bench::StepTimer timer;
            answer = exchange(request, &serverCpuNs, &allThreadsCpuNs).value(0);
            wallNs += timer.wallNs();
        }
        // The wall time from sending to the last byte; the CPU time the
        // server's thread (the window's) spent on the request, and that of
        // every thread ("request_all_cpu_ms": the answer read on a worker,
        // and the phones' own small part).
        bench::reportStep(state, "request", wallNs, serverCpuNs, true);
        state.counters["request_all_cpu_ms"]
            = benchmark::Counter(bench::milliseconds(allThreadsCpuNs), benchmark::Counter::kAvgIterations);
        if (!answer.startsWith("HTTP/1.1 200 "))
            state.SkipWithError("the request was not answered 200");
        const qsizetype body = answer.indexOf("\r\n\r\n");
        const QJsonObject json = QJsonDocument::fromJson(answer.mid(body + 4)).object();
        if (json.contains(QStringLiteral("students")))
            state.counters["learners"] = double(json.value(QStringLiteral("students")).toArray().size());
    }
};

LanSchool g_school;

} // namespace

static void BM_LanStudentsPrincipal(benchmark::State &state)
{
    if (g_school.open(state))
        g_school.measureGet(state, "/api/students", g_school.principal);
}
BENCHMARK(BM_LanStudentsPrincipal)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(5));

static void BM_LanStudentsParent(benchmark::State &state)
{
    if (g_school.open(state))
        g_school.measureGet(state, "/api/students", g_school.parent);
}
BENCHMARK(BM_LanStudentsParent)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(20));

// The first parent's list after a learner's row was written: every
// guardian number of the school read and keyed again.
static void BM_LanStudentsParentAfterAPhoneChanged(benchmark::State &state)
{
    if (g_school.open(state))
        g_school.measureGet(state, "/api/students", g_school.parent, [] {
            // Another family's row, written as it is: the parent's token stands.
            return runStatement(QStringLiteral("UPDATE students SET guardian_phone = guardian_phone "
                                               "WHERE id = (SELECT MAX(id) FROM students WHERE id <> %1)")
                                    .arg(g_school.learnerId));
        });
}
BENCHMARK(BM_LanStudentsParentAfterAPhoneChanged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(20));

static void BM_LanStudentsOneClassTeacher(benchmark::State &state)
{
    if (g_school.open(state))
        g_school.measureGet(state, "/api/students", g_school.teacher);
}
BENCHMARK(BM_LanStudentsOneClassTeacher)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(20));

static void BM_LanStudentDetail(benchmark::State &state)
{
    if (g_school.open(state))
        g_school.measureGet(
            state, "/api/student-detail?id=" + QByteArray::number(g_school.learnerId), g_school.principal);
}
BENCHMARK(BM_LanStudentDetail)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(50));

// Side by side at 1x (8 shared cores, load 18.6), endpoint CPU a post:
// 5.44-5.65 ms before, 2.54-2.73 ms since a post reads only the marks of
// the learners it posts (not the whole day's register, which grew with each
// of the forty posts) and each learner by one statement compiled once
// (server CPU a post 5.95-6.18 -> 2.96-3.18 ms). The slowest answer is wall
// time and follows the load (51-421 ms in these runs, both builds).
// Where it goes (2026-12-18, 1x, load 9.5-13; slowest_server_cpu_ms,
// slowest_waits, slowest_preempted beside it): not the phones' queue (an
// answer is timed inside its endpoint) but the log's checkpoint. A commit
// that finds the log past its bound (4,000 pages, about every second
// iteration here) copies it into the file itself: 33-127 ms wall, 7-27 ms
// of it CPU, with 21-126 waits for the disk (the log read, the file written
// and synced on a shared disk). And while the thread's round of copying ran
// long, every commit past the bound waited 20 ms for it in turn: runs of
// 17-20 answers at 22-24 ms, 44 answers of 400 over 15 ms. Now one commit a
// round waits: 4 answers of 400 over 15 ms beside the copying commits, an
// iteration 203 ms from 271 (same load). The slowest answer that kept its
// core throughout (slowest_unpreempted_ms): 6-24 ms. The 30 ms target is
// missed by the commits that copy the log alone, which the log's bound
// needs.
// No commit copies the log now (LogCheckpointer: the thread closes it under
// the writer's lock). Side by side at 4x (ORVANTA_BENCH_SCALE=4),
// 2026-12-18, slowest answer / its CPU / p90 / endpoint CPU a post:
// load 20-25, main 91.6 ms / 16.4 / 13.7 / 3.34 and 47.6 / 6.7 / 15.1 /
// 2.67, this build 92.9 / 2.5 / 8.5 / 2.85 and 93.6 / 2.2 / 7.8 / 2.43;
// load 12-16, main 122.9 / 34.7 (the copy inside the commit) / 11.5 /
// 3.62, this build 97.6 / 5.0 / 6.1 / 2.94. The slowest answer now waits
// (10 waits, 92.6 ms without losing its core) for the writer's lock while
// the thread copies the log's tail and syncs it, through SQLite's busy
// sleeps (1, 2, 5, 10 ... ms): the 30 ms target is still missed.
static void BM_Lan40PhonesMarkAttendance(benchmark::State &state)
{
    if (!g_school.open(state))
        return;
    int day = 0;
    int answered = 0;
    int stored = 0;
    const int learners = bench::schoolSize().learners;
    // Every answer of every iteration counts for the slowest server time,
    // and every iteration's answers and marks for the totals.
    g_attendanceAnswers.clear();
    g_attendanceCpuNanoseconds = 0;
    qint64 serverCpuNs = 0;
    int iterationsRun = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A day of its own each iteration, so every mark is a new row.
        // Days gone by: a register of a day still to come is refused.
        const QString date = Clock::today().addDays(-1 - day++).toString(Qt::ISODate);
        QList<QByteArray> requests;
        for (int phone = 0; phone < 40; ++phone) {
            QJsonArray records;
            for (int i = 1; i <= 50; ++i) {
                // Learners 1 to 2,000, or every learner of a smaller school.
                const int learner = 1 + (phone * 50 + i - 1) % learners;
                records.append(QJsonObject{{QStringLiteral("student_id"), learner},
                    {QStringLiteral("status"),
                        i % 7 == 0 ? QStringLiteral("Absent") : QStringLiteral("Present")}});
            }
            // Every posting with a fresh request id, as the portal's page sends it.
            const QJsonObject body{
                {QStringLiteral("client_request_id"), QStringLiteral("%1-%2").arg(date).arg(phone)},
                {QStringLiteral("date"), date}, {QStringLiteral("records"), records}};
            requests.append(LanSchool::requestFor("POST", "/api/mark-attendance", g_school.principal,
                QJsonDocument(body).toJson(QJsonDocument::Compact)));
        }
        state.ResumeTiming();
        const QList<QByteArray> answers = g_school.exchange(requests, &serverCpuNs);
        state.PauseTiming();
        ++iterationsRun;
        answered += int(std::count_if(answers.cbegin(), answers.cend(),
            [](const QByteArray &answer) { return answer.startsWith("HTTP/1.1 200 "); }));
        QSqlQuery count(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM attendance WHERE att_date = ?"));
        count.addBindValue(date);
        stored += count.exec() && count.next() ? count.value(0).toInt() : 0;
        state.ResumeTiming();
    }
    const auto slowest = std::max_element(g_attendanceAnswers.cbegin(), g_attendanceAnswers.cend(),
        [](const AttendanceAnswer &a, const AttendanceAnswer &b) { return a.wallNs < b.wallNs; });
    const AttendanceAnswer slowestAnswer
        = slowest == g_attendanceAnswers.cend() ? AttendanceAnswer() : *slowest;
    const int posts = int(g_attendanceAnswers.size());
    state.counters["answered"] = answered;
    state.counters["marks_stored"] = stored;
    state.counters["slowest_server_ms"] = bench::milliseconds(slowestAnswer.wallNs);
    // Where the slowest answer's wall time went: its own CPU time, the times
    // it waited and the times the machine put its thread off its core.
    state.counters["slowest_server_cpu_ms"] = bench::milliseconds(slowestAnswer.cpuNs);
    state.counters["slowest_waits"] = double(slowestAnswer.waited);
    state.counters["slowest_preempted"] = double(slowestAnswer.preempted);
    // Which iteration it came in (1: the first, on a cache still cold).
    state.counters["slowest_in_iteration"] = slowest == g_attendanceAnswers.cend()
        ? 0.0
        : double((slowest - g_attendanceAnswers.cbegin()) / 40 + 1);
    // The slowest answer's CPU time and the slowest of those whose thread
    // was never put off its core: what the server's own work takes.
    qint64 slowestCpu = 0;
    qint64 slowestUnpreempted = 0;
    for (const AttendanceAnswer &answer : std::as_const(g_attendanceAnswers)) {
        slowestCpu = std::max(slowestCpu, answer.cpuNs);
        if (answer.preempted == 0)
            slowestUnpreempted = std::max(slowestUnpreempted, answer.wallNs);
    }
    // The answer nine in ten stay under.
    QList<qint64> walls;
    for (const AttendanceAnswer &answer : std::as_const(g_attendanceAnswers))
        walls.append(answer.wallNs);
    std::sort(walls.begin(), walls.end());
    state.counters["answer_p90_ms"]
        = walls.isEmpty() ? 0.0 : bench::milliseconds(walls.at(walls.size() * 9 / 10));
    state.counters["most_cpu_of_an_answer_ms"] = bench::milliseconds(slowestCpu);
    state.counters["slowest_unpreempted_ms"] = bench::milliseconds(slowestUnpreempted);
    // All the server's thread did for the postings (connections, reading,
    // token and account checks, the endpoint, the answers), and the endpoint
    // alone.
    state.counters["server_cpu_ms_per_post"] = posts > 0 ? bench::milliseconds(serverCpuNs) / posts : 0.0;
    state.counters["endpoint_cpu_ms_per_post"]
        = posts > 0 ? bench::milliseconds(g_attendanceCpuNanoseconds) / posts : 0.0;
    // A learner who left is held by the register, never marked.
    int present = 0;
    {
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM students WHERE id <= ? AND status = 'Active'"));
        q.addBindValue(std::min(2000, learners));
        present = q.exec() && q.next() ? q.value(0).toInt() : 0;
    }
    if (answered != 40 * iterationsRun || stored != present * iterationsRun)
        state.SkipWithError("not every phone's marks were stored");
}
BENCHMARK(BM_Lan40PhonesMarkAttendance)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(10));

// Today's register written whole, once, as a school day has it: every
// learner marked. After the phones' benchmark, whose registers are of days
// gone by, so that the rows above keep measuring a day with no register.
static bool writeTodaysRegister(benchmark::State &state)
{
    static bool written = false;
    if (written)
        return true;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    // The learners present at school: one who left is never marked.
    q.prepare(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                             "SELECT s.id, ?, CASE WHEN s.id % 9 = 0 THEN 'Absent' ELSE 'Present' END, '' "
                             "FROM students s WHERE s.status = 'Active' AND NOT EXISTS (SELECT 1 FROM "
                             "attendance a WHERE a.student_id = s.id AND a.att_date = ?)"));
    q.addBindValue(Clock::todayIso());
    q.addBindValue(Clock::todayIso());
    if (!q.exec()) {
        state.SkipWithError(qPrintable(
            QStringLiteral("today's register could not be written: %1").arg(q.lastError().text())));
        return false;
    }
    written = true;
    return true;
}

// A parent's list on a school day: the family's marks of today are looked
// up, not the day's whole register (27.3 ms at 4x before, against 15).
static void BM_LanStudentsParentOnASchoolDay(benchmark::State &state)
{
    if (g_school.open(state) && writeTodaysRegister(state))
        g_school.measureGet(state, "/api/students", g_school.parent);
}
BENCHMARK(BM_LanStudentsParentOnASchoolDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(20));

// A parent's list while another desk writes the register: its commits are
// no write to the learners, so the family index is not keyed again (19.6 ms
// at 4x before, against 3.3 with no other desk).
static void BM_LanStudentsParentWhileAnotherDeskWrites(benchmark::State &state)
{
    if (!g_school.open(state) || !writeTodaysRegister(state))
        return;
    const QString otherDesk = QStringLiteral("benchOtherDesk");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), otherDesk);
        other.setDatabaseName(DatabaseManager::instance().dbPath());
        if (!other.open()) {
            state.SkipWithError("the other desk could not open the school");
            return;
        }
        int round = 0;
        g_school.measureGet(state, "/api/students", g_school.parent, [&other, &round] {
            QSqlQuery q(other);
            q.prepare(
                QStringLiteral("UPDATE attendance SET status = ? WHERE student_id = 1 AND att_date = ?"));
            q.addBindValue(++round % 2 == 0 ? QStringLiteral("Present") : QStringLiteral("Late"));
            q.addBindValue(Clock::todayIso());
            return q.exec();
        });
        other.close();
    }
    QSqlDatabase::removeDatabase(otherDesk);
}
BENCHMARK(BM_LanStudentsParentWhileAnotherDeskWrites)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(20));

static void BM_LanStudentsOneClassTeacherOnASchoolDay(benchmark::State &state)
{
    if (g_school.open(state) && writeTodaysRegister(state))
        g_school.measureGet(state, "/api/students", g_school.teacher);
}
BENCHMARK(BM_LanStudentsOneClassTeacherOnASchoolDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(20));

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
