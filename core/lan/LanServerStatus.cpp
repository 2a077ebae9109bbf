// The portal's status snapshot: the school's live picture for staff (counts,
// attendance, fees, passes, lessons, the duty roster, learners and devices),
// and the school context alone for a parent.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/WriteMarks.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/CodeLabels.h"
#include "core/records/RoleAccess.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <utility>

namespace orvanta {

namespace {

// Fee figures are shown to the roles whose dashboard in the window shows
// them: those of the fee desk.
bool statusShowsFees(const QString &role)
{
    return RoleAccess::canManageFees(role);
}

// Collected against billed, in percent, capped at 100; 0 while nothing is billed.
double statusCollectionRate(double collected, double billed)
{
    if (billed <= 0.0)
        return 0.0;
    return qMin(100.0, 100.0 * collected / qMax(1.0, billed));
}

QJsonObject statusMetricsJson(const DashboardMetrics &m, const QString &role)
{
    const LocalizationManager *money = LocalizationManager::instance();
    QJsonObject metrics;
    metrics.insert(QStringLiteral("total_students"), m.totalStudents);
    metrics.insert(QStringLiteral("active_staff"), m.activeStaff);
    metrics.insert(QStringLiteral("teaching_staff"), m.teachingStaff);
    metrics.insert(QStringLiteral("teachers_present"), m.teachersPresent);
    metrics.insert(QStringLiteral("attendance_percent"), m.attendancePercent);
    metrics.insert(QStringLiteral("register_taken_today"), m.registerTakenToday);
    metrics.insert(QStringLiteral("learners_marked_today"), m.learnersMarkedToday);
    metrics.insert(QStringLiteral("classes_marked_today"), m.classesMarkedToday);
    metrics.insert(QStringLiteral("classes_total"), m.classesTotal);
    metrics.insert(QStringLiteral("attendance_coverage"), todayAttendanceCoverage(m));
    if (statusShowsFees(role)) {
        metrics.insert(QStringLiteral("total_collected"), m.totalCollected);
        metrics.insert(QStringLiteral("total_collected_formatted"), money->formatMoney(m.totalCollected));
        metrics.insert(QStringLiteral("total_invoiced"), m.totalInvoiced);
        metrics.insert(QStringLiteral("total_invoiced_formatted"), money->formatMoney(m.totalInvoiced));
        metrics.insert(QStringLiteral("outstanding_balance"), m.outstandingBalance);
        metrics.insert(QStringLiteral("outstanding_formatted"), money->formatMoney(m.outstandingBalance));
        metrics.insert(
            QStringLiteral("collection_rate"), statusCollectionRate(m.totalCollected, m.totalInvoiced));
    } else {
        const QString restricted = QStringLiteral("Restricted");
        metrics.insert(QStringLiteral("total_collected_formatted"), restricted);
        metrics.insert(QStringLiteral("outstanding_formatted"), restricted);
        // A rate the role may not see is left out: a 0 would read as a
        // school that has collected nothing.
    }
    metrics.insert(QStringLiteral("active_exeat_count"), m.activeExeatCount);
    metrics.insert(QStringLiteral("total_boys"), m.totalBoys);
    metrics.insert(QStringLiteral("total_girls"), m.totalGirls);
    metrics.insert(QStringLiteral("total_boarders"), m.totalBoarders);
    metrics.insert(QStringLiteral("total_day_scholars"), m.totalDayScholars);
    metrics.insert(QStringLiteral("tod_roster"), m.dutyRosterText);
    metrics.insert(QStringLiteral("currency_code"), money->currencyCode());
    metrics.insert(QStringLiteral("currency_symbol"), money->currencySymbol());
    return metrics;
}

QJsonArray statusFacultyJson(const QList<FacultyPresenceRecord> &faculty)
{
    QJsonArray list;
    for (const FacultyPresenceRecord &member : faculty) {
        QJsonObject json;
        json.insert(QStringLiteral("staff_no"), member.staffNo);
        json.insert(QStringLiteral("name"), member.fullName);
        json.insert(QStringLiteral("department"), member.department);
        json.insert(QStringLiteral("homeroom"), member.homeroom);
        json.insert(QStringLiteral("clock_in"), member.clockIn);
        json.insert(QStringLiteral("clocked_in"), member.clockedIn);
        json.insert(QStringLiteral("current_room"), member.currentRoom);
        json.insert(QStringLiteral("weekly_periods"), member.weeklyPeriods);
        json.insert(QStringLiteral("duty"), member.duty);
        json.insert(QStringLiteral("status"), member.status);
        list.append(json);
    }
    return list;
}

QJsonArray statusSubjectsJson(const QList<SubjectAverageRow> &subjects)
{
    QJsonArray list;
    for (const SubjectAverageRow &row : subjects) {
        QJsonObject json;
        json.insert(QStringLiteral("subject"), row.subject);
        json.insert(QStringLiteral("average"), row.averageScore);
        json.insert(QStringLiteral("rubric"), row.band);
        json.insert(QStringLiteral("count"), row.entries);
        list.append(json);
    }
    return list;
}

QJsonArray statusGatePassesJson(const QList<GatePassRecord> &passes)
{
    QJsonArray list;
    for (const GatePassRecord &pass : passes) {
        QJsonObject json;
        json.insert(QStringLiteral("id"), pass.id);
        json.insert(QStringLiteral("adm"), pass.admissionNo);
        json.insert(QStringLiteral("name"), pass.studentName);
        json.insert(QStringLiteral("grade"), QStringLiteral("%1 %2").arg(pass.gradeLevel, pass.stream));
        json.insert(QStringLiteral("reason"), QStringLiteral("%1 \u2014 %2").arg(pass.passType, pass.reason));
        json.insert(QStringLiteral("dep_time"), pass.departureTime);
        json.insert(QStringLiteral("exp_return"), pass.expectedReturnTime);
        json.insert(QStringLiteral("status"), pass.status);
        list.append(json);
    }
    return list;
}

QJsonArray statusTeachersJson(const QList<TeacherLessonStatus> &lessons, int teacherIdFilter)
{
    QJsonArray list;
    for (const TeacherLessonStatus &lesson : lessons) {
        if (teacherIdFilter >= 1 && lesson.teacherId != teacherIdFilter)
            continue;
        QJsonObject json;
        json.insert(QStringLiteral("teacher_id"), lesson.teacherId);
        json.insert(QStringLiteral("name"), lesson.teacherName);
        json.insert(QStringLiteral("homeroom"), lesson.homeroom);
        json.insert(QStringLiteral("next_subject"), lesson.nextSubject);
        json.insert(QStringLiteral("next_grade"), lesson.nextGrade);
        json.insert(QStringLiteral("next_slot"), lesson.nextSlot);
        json.insert(QStringLiteral("next_room"), lesson.nextRoom);
        json.insert(QStringLiteral("day"), lesson.day);
        json.insert(QStringLiteral("minutes_until"), lesson.minutesUntil);
        json.insert(QStringLiteral("duty_area"), lesson.dutyArea);
        json.insert(QStringLiteral("banner"), lesson.banner);
        list.append(json);
    }
    return list;
}

QJsonArray statusDutiesJson(const QList<TeacherDutyRecord> &duties)
{
    QJsonArray list;
    for (const TeacherDutyRecord &duty : duties) {
        QJsonObject json;
        json.insert(QStringLiteral("id"), duty.id);
        json.insert(QStringLiteral("teacher_id"), duty.teacherId);
        json.insert(QStringLiteral("teacher_name"), duty.teacherName);
        json.insert(QStringLiteral("week"), duty.weekLabel);
        json.insert(QStringLiteral("area"), duty.dutyArea);
        json.insert(QStringLiteral("report"), duty.occurrenceReport);
        json.insert(QStringLiteral("status"), duty.status);
        list.append(json);
    }
    return list;
}

QJsonArray statusLearnersJson(const QList<LearnerListEntry> &learners)
{
    QJsonArray list;
    for (const LearnerListEntry &learner : learners) {
        QJsonObject json;
        json.insert(QStringLiteral("id"), learner.id);
        json.insert(QStringLiteral("adm"), learner.admissionNo);
        json.insert(QStringLiteral("name"), learner.fullName);
        json.insert(QStringLiteral("grade"), learner.gradeLevel);
        list.append(json);
    }
    return list;
}

QJsonArray statusDevicesJson(const QList<PeripheralDeviceRecord> &devices)
{
    QJsonArray list;
    for (const PeripheralDeviceRecord &device : devices) {
        QJsonObject json;
        json.insert(QStringLiteral("name"), device.name);
        json.insert(QStringLiteral("category"), device.category);
        // The words the hardware page shows for the category, not its code.
        json.insert(QStringLiteral("category_label"), CodeLabels::label(device.category));
        json.insert(QStringLiteral("endpoint"), device.endpoint);
        // A registry row is shown as registered unless the device answered.
        json.insert(QStringLiteral("status"), HardwareDiscoveryManager::instance()->presenceText(device));
        list.append(json);
    }
    return list;
}

// The learner list changes far less often than the portal asks for it: the
// list as JSON is kept until the learners are next written. An empty list
// is not kept, since it is also what a failed read gives.
MarkedFigures<QJsonArray> &keptLearnerList()
{
    static MarkedFigures<QJsonArray> kept("students");
    return kept;
}

QJsonArray keptLearnersJson(const QSqlDatabase &database)
{
    QJsonArray learners;
    keptLearnerList().get(
        database, readWriteMarks(database), learners, [](const QSqlDatabase &on, QJsonArray &out) {
            out = statusLearnersJson(DatabaseManager::learnerListEntriesOn(on));
            return out.isEmpty() ? FigureRead::Unreadable : FigureRead::Whole;
        });
    return learners;
}

QSqlDatabase schoolConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

// The write mark of the learners: empty when it cannot be read.
QString learnersVersion()
{
    const QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
    const QHash<QString, qint64> marks = readWriteMarks(database);
    const auto found = marks.constFind(QStringLiteral("students"));
    return found == marks.cend() ? QString() : QString::number(*found);
}

// What a built snapshot was built under: while the school file, every row
// written to it (by this program or another), the minute on the clock (the
// server time and the lessons now are to the minute) and the portal address
// stay the same, the snapshot is the same, so polls between two writes are
// answered with the bytes already built.
struct SnapshotBasis
{
    QString database;
    // The file as opened: another file put at the same name while the desk
    // was closed (a copy, another program's) opens with the same counts and,
    // written alike in the marked tables, the same marks.
    quint64 openGeneration = 0;
    qint64 changes = -1;
    qint64 dataVersion = -1;
    QHash<QString, qint64> writeMarks;
    QString minute;
    QString portalUrl;

    bool operator==(const SnapshotBasis &other) const
    {
        return database == other.database && openGeneration == other.openGeneration
            && changes == other.changes && dataVersion == other.dataVersion && writeMarks == other.writeMarks
            && minute == other.minute && portalUrl == other.portalUrl;
    }
};

// Empty database name when the school is not open: nothing is kept then.
SnapshotBasis snapshotBasis(const SchoolLanServer &server)
{
    DatabaseManager &db = DatabaseManager::instance();
    SnapshotBasis basis;
    const QSqlDatabase database = QSqlDatabase::database(db.connectionName(), false);
    if (!database.isOpen())
        return basis;
    // A transaction of the desk's own open (a batch turning the loop): its
    // writes are counted and marked already but no other connection reads
    // them, and their commit changes none of what follows. A snapshot read
    // meanwhile would be kept under the basis the commit leaves, without
    // them; nothing is kept or answered from the kept ones until it ends.
    sqlite3 *handle = sqliteHandleOf(database);
    if (!handle || !sqlite3_get_autocommit(handle))
        return basis;
    basis.changes = db.changeCount();
    QSqlQuery version(database);
    if (basis.changes < 0 || !version.exec(QStringLiteral("PRAGMA data_version")) || !version.next())
        return basis;
    basis.dataVersion = version.value(0).toLongLong();
    // The marks tell apart two files opened one after the other at one path,
    // whose connections both count their changes from nought.
    basis.writeMarks = readWriteMarks(database);
    basis.minute = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    basis.portalUrl = server.portalUrl();
    basis.openGeneration = db.openGeneration();
    basis.database = db.dbPath();
    return basis;
}

struct KeptSnapshot
{
    SnapshotBasis basis;
    QByteArray json;
};

// One snapshot per role, teacher filter and learner list; a school has a
// handful of roles, so the table stays small. Kept on the window's thread,
// which alone tells the basis, and looked up by the reads on workers too.
struct KeptSnapshots
{
    QMutex lock;
    QHash<QString, KeptSnapshot> byKey;
};

KeptSnapshots &keptSnapshots()
{
    static KeptSnapshots kept;
    return kept;
}

constexpr qsizetype kMaxKeptSnapshots = 64;

QString snapshotKey(int teacherId, const QString &role, bool withLearners)
{
    return QStringLiteral("%1\n%2\n%3").arg(role, QString::number(teacherId), QString::number(withLearners));
}

// The bytes of this snapshot kept under `basis`; empty when none are.
QByteArray keptSnapshot(const QString &key, const SnapshotBasis &basis)
{
    if (basis.database.isEmpty())
        return QByteArray();
    KeptSnapshots &kept = keptSnapshots();
    const QMutexLocker lock(&kept.lock);
    const auto found = kept.byKey.constFind(key);
    return found != kept.byKey.cend() && found->basis == basis ? found->json : QByteArray();
}

// Keeps what a read built under `before`, when the school still stands as
// it did then: a write in between (by this desk or another) must not be
// kept under the older basis.
void keepSnapshot(
    const SchoolLanServer &server, const QString &key, const SnapshotBasis &before, const QByteArray &json)
{
    if (json.isEmpty() || before.database.isEmpty() || !(snapshotBasis(server) == before))
        return;
    KeptSnapshots &kept = keptSnapshots();
    const QMutexLocker lock(&kept.lock);
    if (kept.byKey.size() >= kMaxKeptSnapshots && !kept.byKey.contains(key))
        kept.byKey.clear();
    kept.byKey.insert(key, KeptSnapshot{before, json});
}

// The snapshot as the acting account may see it: a teacher limited to some
// classes sees their learners only, here as on /api/students: the roll and
// the gate passes of the rest of the school are left out (by admission
// number, the one key both carry).
QByteArray scopedSnapshot(const QByteArray &snapshot)
{
    DatabaseManager &db = DatabaseManager::instance();
    const TeacherScope scope = db.teacherScopeFor(db.actingUser());
    if (!scope.scoped)
        return snapshot;
    QSet<QString> inScope;
    for (const StudentRecord &learner :
        db.studentsForUser(db.actingUser(), QString(), QString(), QString(), QString()))
        inScope.insert(learner.admissionNo);
    QJsonObject answer = QJsonDocument::fromJson(snapshot).object();
    for (const QString &key : {QStringLiteral("students"), QStringLiteral("gate_passes")}) {
        if (!answer.contains(key))
            continue;
        QJsonArray kept;
        for (const QJsonValue &entry : answer.value(key).toArray()) {
            if (inScope.contains(entry.toObject().value(QStringLiteral("adm")).toString()))
                kept.append(entry);
        }
        answer.insert(key, kept);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray serverSnapshot(
    const SchoolLanServer &server, int teacherId, const QString &role, bool withLearners)
{
    return server.roleDashboardJson(teacherId, role, withLearners);
}

void statusEndpoint(LanExchange &exchange)
{
    lanStatusEndpoint(exchange, serverSnapshot);
}

} // namespace

void lanStatusEndpoint(LanExchange &exchange, LanSnapshotBuild build)
{
    const LanIdentity &identity = exchange.identity();
    if (identity.parentToken()) {
        QJsonObject answer;
        answer.insert(QStringLiteral("ok"), true);
        answer.insert(QStringLiteral("role"), QStringLiteral("Parent"));
        SchoolLanServer::schoolContextJson(answer);
        exchange.replyJson(200, "OK", answer);
        return;
    }
    bool isNumber = false;
    int teacherId
        = exchange.request().query.queryItemValue(QStringLiteral("teacher_id")).toInt(&isNumber, 10);
    if (!isNumber)
        teacherId = 0;
    // The learner list is sent when asked for ("students=1"): a portal tab
    // needs it once, not on every poll.
    const bool withLearners
        = exchange.request().query.queryItemValue(QStringLiteral("students")) == QLatin1String("1");
    const QString key = snapshotKey(teacherId, identity.role, withLearners);
    // The school as it stands now, told on the window's thread (its own
    // connection's writes and the other desks' commits): polls between two
    // writes are answered with the bytes already built.
    const SnapshotBasis before = snapshotBasis(exchange.server());
    DatabaseManager &db = DatabaseManager::instance();
    const QByteArray kept = keptSnapshot(key, before);
    if (!kept.isEmpty() && !db.teacherScopeFor(db.actingUser()).scoped) {
        exchange.reply(200, "OK", kept);
        return;
    }
    // Anything else is read off the window's thread (the snapshot over the
    // whole school, or the learners a teacher's scope keeps), through the
    // seam every phone's read passes: a restore, the school closed or the
    // phone gone breaks it off, and a read broken off keeps nothing.
    auto built = std::make_shared<QByteArray>();
    exchange.answerOffWindowThread(
        [key, before, teacherId, withLearners, built, build](LanExchange &now) {
            QByteArray json = keptSnapshot(key, before);
            if (json.isEmpty()) {
                json = build(now.server(), teacherId, now.identity().role, withLearners);
                *built = json;
            }
            now.reply(200, "OK", scopedSnapshot(json));
        },
        [key, before, built, server = &exchange.server()] { keepSnapshot(*server, key, before, *built); });
}

QByteArray SchoolLanServer::roleDashboardJson(
    int teacherIdFilter, const QString &role, bool withLearners) const
{
    DatabaseManager &db = DatabaseManager::instance();
    // One read of the statistics: every metric and both of its lists agree.
    const DashboardMetrics statistics = db.dashboardStatistics();

    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("school_name"),
        db.setting(QStringLiteral("school_name"), QStringLiteral("Registered School")));
    snapshot.insert(QStringLiteral("campus_name"),
        db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus")));
    snapshot.insert(QStringLiteral("portal_url"), portalUrl());
    snapshot.insert(QStringLiteral("server_time"),
        QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(Clock::now(), QStringLiteral("hh:mm AP, dd MMM yyyy")));
    snapshot.insert(QStringLiteral("viewer_role"), role);
    // The postings this role may make, read from the one table of routes and
    // rights: the page offers only those ("1-Click Executive Automations"
    // showed a teacher buttons the server then refused below the fold).
    QJsonArray mayPost;
    const LanIdentity viewer = lanIdentityFor(LanTokenKind::Staff, QString(), role);
    for (const LanRoute &route : lanRoutes()) {
        if (route.writes && lanRouteAdmits(route, viewer))
            mayPost.append(route.path);
    }
    snapshot.insert(QStringLiteral("may_post"), mayPost);
    snapshot.insert(QStringLiteral("active_curricula"),
        QJsonArray::fromStringList(CurriculumCatalog::instance().activeCurriculumIds()));
    snapshot.insert(QStringLiteral("metrics"), statusMetricsJson(statistics, role));
    snapshot.insert(QStringLiteral("faculty"), statusFacultyJson(statistics.facultyPresence));
    snapshot.insert(QStringLiteral("subject_diagnostics"), statusSubjectsJson(statistics.subjectAverages));
    snapshot.insert(QStringLiteral("gate_passes"), statusGatePassesJson(db.gatePasses(QString(), QString())));
    snapshot.insert(QStringLiteral("teachers"),
        statusTeachersJson(SmartTimetableEngine::instance().allTeacherLessonStatuses(), teacherIdFilter));
    // The roster keeps every week; the portal shows the week in force.
    snapshot.insert(QStringLiteral("duties"), statusDutiesJson(db.currentTeacherDuties()));
    // Names and grades only: the learner picker needs no balances, and the
    // full learner read would price every learner's ledger on each poll.
    if (withLearners)
        snapshot.insert(QStringLiteral("students"), keptLearnersJson(schoolConnection()));
    // Every poll says which learner list is current, so a page asks for the
    // list again once a learner is admitted, renamed or moved (the mark
    // changes with every write to the learners, and is a text: it does not
    // fit a JSON number whole).
    snapshot.insert(QStringLiteral("learners_version"), learnersVersion());
    // The device registry is the hardware page's.
    snapshot.insert(QStringLiteral("hardware"),
        RoleAccess::canManageDevices(role) ? statusDevicesJson(db.hardwareDevices(QString())) : QJsonArray());
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

QList<LanRoute> statusLanRoutes()
{
    return {
        // The dashboard opens for every role; a parent gets the school alone.
        // The window's thread answers a snapshot kept for the school as it
        // stands; any other is read off it through the phone-read seam
        // (statusEndpoint), and kept only when read whole.
        LanRoute{QStringLiteral("/api/status"), QString(), false, statusEndpoint, nullptr, QByteArray(), true}
            .answeredOnWindowThread(),
    };
}

} // namespace orvanta
