// The learner endpoints of the companion portal: the learner list with each
// learner's attendance and marks summed up, and one learner's detail with
// the recent register, every mark and, for the roles that handle money, the
// fee ledger.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

namespace orvanta {

namespace {

// The latest marks of the register that a learner's attendance rate is taken over.
constexpr int kListAttendanceWindow = 90;
constexpr int kDetailAttendanceWindow = 60;
// Above this many learners the register is counted for the whole school
// rather than for a list of ids (the statement's bound values are limited).
constexpr qsizetype kLearnerIdListLimit = 2000;

const QString kNoMarkGrade = QStringLiteral("\u2014");
const QString kNoMarkBand = QStringLiteral("No marks recorded yet");

// Every learner's guardian numbers, keyed once, and the learners of every
// national number: a parent's family is then a lookup of the parent's own
// numbers, not a reading of every phone of the school per request. Read
// again whenever the learners' table was written since (by this program,
// by another, or another school opened), so that no family is judged on a
// phone changed meanwhile. Another desk's commit counts as a write to every
// table for the connection's own marks; the learners' write mark, which
// every write to the table changes in its own transaction whoever makes it,
// then tells whether it was this table. Answers read off the window's
// thread (ThreadReading) ask it too: one at a time, under its lock, and
// there only the write mark tells whether it is current.
class FamilyIndex
{
public:
    // The parent's own learner and every learner whose stored field holds
    // the number the parent typed; the other numbers stored on those
    // learners (other guardians', other families') reach nobody.
    QList<int> familyOf(int learnerId, const lan::GuardianNumber &typed)
    {
        const QMutexLocker lock(&m_lock);
        refresh();
        QList<int> family{learnerId};
        for (const int other : m_learners.value(typed.national)) {
            if (family.contains(other))
                continue;
            // The same national number; the countries, when both state
            // one, must agree as well.
            for (const lan::GuardianNumber &theirs : m_numbers.value(other)) {
                if (lan::sameGuardianNumber(typed, theirs)) {
                    family.append(other);
                    break;
                }
            }
        }
        return family;
    }

private:
    void refresh()
    {
        // The window's marks count the window's connection's writes; a
        // worker's follow none, and its mark is never kept to compare with
        // the window's.
        const bool onWindowConnection = !ThreadReading::active();
        TableActivity &activity = TableActivity::instance();
        if (onWindowConnection && m_markKept && m_built
            && !activity.writtenSince({QStringLiteral("students")}, m_mark))
            return;
        DatabaseManager &db = DatabaseManager::instance();
        const std::optional<qint64> writeMark = learnersWriteMark();
        const QString file = QSqlDatabase::database(db.connectionName(), false).databaseName();
        const auto keepMark = [&] {
            m_markKept = onWindowConnection;
            if (onWindowConnection)
                m_mark = activity.now();
        };
        if (m_built && writeMark && m_writeMark == writeMark && m_file == file) {
            keepMark();
            return;
        }
        keepMark();
        m_writeMark = writeMark;
        m_file = file;
        ++m_readings;
        m_numbers.clear();
        m_learners.clear();
        for (const auto &[id, phone] : db.guardianPhones()) {
            const QList<lan::GuardianNumber> numbers = lan::guardianNumbers(phone);
            QList<lan::GuardianNumber> kept;
            for (const lan::GuardianNumber &number : numbers) {
                if (number.national.isEmpty())
                    continue;
                kept.append(number);
                QList<int> &learners = m_learners[number.national];
                if (learners.isEmpty() || learners.constLast() != id)
                    learners.append(id);
            }
            if (!kept.isEmpty())
                m_numbers.insert(id, kept);
        }
        m_built = true;
    }

    // The learners' write mark in the school file; none when it cannot be
    // read (the index is then read again on every doubt).
    static std::optional<qint64> learnersWriteMark()
    {
        const QSqlDatabase database
            = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT mark FROM table_write_marks WHERE table_name = 'students'"));
        if (!q.exec() || !q.next())
            return std::nullopt;
        return q.value(0).toLongLong();
    }

public:
    int readings() const
    {
        const QMutexLocker lock(&m_lock);
        return m_readings;
    }

private:
    mutable QMutex m_lock;
    int m_readings = 0;
    bool m_built = false;
    bool m_markKept = false;
    TableActivity::Mark m_mark = 0;
    std::optional<qint64> m_writeMark;
    QString m_file;
    QHash<int, QList<lan::GuardianNumber>> m_numbers;
    QHash<QString, QList<int>> m_learners;
};

FamilyIndex &familyIndex()
{
    static FamilyIndex index;
    return index;
}

// A learner's guardian phones as the caller may see them: staff the stored
// field, a parent only the number the parent typed.
QString guardianPhoneFor(const LanIdentity &identity, const StudentRecord &learner)
{
    return identity.parentToken() ? lan::guardianPhoneShownTo(learner.guardianPhone, identity.parentNumber())
                                  : learner.guardianPhone;
}

} // namespace

int lan::familyIndexReadings()
{
    return familyIndex().readings();
}

namespace {

QString learnerQueryItem(const LanRequest &request, const char *key)
{
    return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
}

// The learners a token may see among those that match the search and grade:
// a parent its own learner and the learners of the same guardian phone, a
// Teacher the learners of the teacher's scope, other staff all of them.
QList<StudentRecord> listedLearners(const LanIdentity &identity, const QString &search, const QString &grade)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (identity.parentToken()) {
        // The family by the index of its keyed numbers, so that only the
        // family's learners are read in full.
        return db.studentsAmong(
            familyIndex().familyOf(identity.parentLearnerId, identity.parentNumber()), search, grade);
    }
    // The scope's own rule decides who is limited (the role in any letter case).
    return db.studentsForUser(db.actingUser(), search, grade, QString(), QString());
}

void studentsEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString search = learnerQueryItem(exchange.request(), "q");
    const QString grade = learnerQueryItem(exchange.request(), "grade");
    const QList<StudentRecord> learners = listedLearners(exchange.identity(), search, grade);
    // Balances are fee figures: the fee desk's, and a parent's for the family.
    const bool balancesShown
        = exchange.identity().parentToken() || RoleAccess::canManageFees(exchange.identity().role);

    // The register and the marks are read once for the whole list.
    QHash<int, AttendanceRecord> today;
    QHash<int, AttendanceTally> recentMarks;
    QHash<int, MarkTally> marks;
    if (!learners.isEmpty()) {
        QList<int> ids;
        if (learners.size() <= kLearnerIdListLimit) {
            ids.reserve(learners.size());
            for (const StudentRecord &learner : learners)
                ids.append(learner.id);
        }
        today = db.attendanceMarksOn(Clock::todayIso(), ids);
        recentMarks = db.recentAttendanceTallies(kListAttendanceWindow, ids);
        marks = db.markTallies(ids);
    }

    // A school has a handful of curriculum and grade pairs; each is resolved once.
    QHash<QPair<QString, QString>, QString> curricula;
    QJsonArray students;
    for (const StudentRecord &learner : learners) {
        const QPair<QString, QString> key{learner.curriculumId, learner.gradeLevel};
        auto curriculum = curricula.constFind(key);
        if (curriculum == curricula.cend())
            curriculum = curricula.insert(key, catalog.resolveCurriculumId(key.first, key.second));
        const AttendanceTally attendance = recentMarks.value(learner.id);
        const MarkTally tally = marks.value(learner.id);
        const double mean = tally.count > 0 ? tally.scoreTotal / tally.count : 0.0;
        CurriculumGradeResult graded;
        if (tally.count > 0)
            graded = catalog.gradeForScore(mean, curriculum.value());

        QJsonObject summary;
        summary.insert(QStringLiteral("id"), learner.id);
        summary.insert(QStringLiteral("admission_no"), learner.admissionNo);
        summary.insert(QStringLiteral("full_name"), learner.fullName);
        summary.insert(QStringLiteral("grade_level"), learner.gradeLevel);
        summary.insert(QStringLiteral("stream"), learner.stream);
        summary.insert(QStringLiteral("pathway"), learner.pathway);
        summary.insert(QStringLiteral("nemis_upi"), learner.nemisUpi);
        summary.insert(QStringLiteral("birth_cert_no"), learner.birthCertNo);
        summary.insert(QStringLiteral("knec_assessment_no"), learner.knecAssessmentNo);
        summary.insert(QStringLiteral("status"), learner.status);
        summary.insert(QStringLiteral("boarding_status"), learner.boardingStatus);
        summary.insert(QStringLiteral("curriculum"), learner.curriculum);
        summary.insert(QStringLiteral("curriculum_id"), curriculum.value());
        if (balancesShown)
            summary.insert(QStringLiteral("balance"), learner.feeBalance);
        summary.insert(QStringLiteral("fee_locked"), learner.feeLocked);
        summary.insert(QStringLiteral("guardian_name"), learner.guardianName);
        summary.insert(QStringLiteral("guardian_phone"), guardianPhoneFor(exchange.identity(), learner));
        // The day's mark as the phone's register reads it, and posts it back
        // as what it read ("read_status", "read_remarks") with its changes.
        const auto todayMark = today.constFind(learner.id);
        const bool marked = todayMark != today.cend();
        summary.insert(
            QStringLiteral("today_attendance"), marked ? todayMark->status : QStringLiteral("Unmarked"));
        summary.insert(QStringLiteral("today_attendance_remarks"), marked ? todayMark->remarks : QString());
        summary.insert(QStringLiteral("has_attendance"), attendance.counted > 0);
        summary.insert(QStringLiteral("attendance_records_count"), attendance.counted);
        summary.insert(QStringLiteral("attendance_pct"),
            attendance.counted > 0 ? attendance.attended * 100.0 / attendance.counted : 0.0);
        summary.insert(QStringLiteral("has_assessments"), tally.count > 0);
        summary.insert(QStringLiteral("assessments_count"), tally.count);
        summary.insert(QStringLiteral("mean_score"), mean);
        summary.insert(QStringLiteral("mean_grade"), tally.count > 0 ? graded.grade : kNoMarkGrade);
        summary.insert(QStringLiteral("mean_band"), tally.count > 0 ? graded.label : kNoMarkBand);
        students.append(summary);
    }

    QStringList subjects = db.activeSubjectNames();
    if (subjects.isEmpty())
        subjects = catalog.activeSubjects();
    QStringList grades = db.gradeLevels();
    if (grades.isEmpty())
        grades = catalog.activeGradeLevels();

    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("students"), students);
    answer.insert(QStringLiteral("subjects"), QJsonArray::fromStringList(subjects));
    answer.insert(QStringLiteral("grades"), QJsonArray::fromStringList(grades));
    SchoolLanServer::schoolContextJson(answer);
    exchange.replyJson(200, "OK", answer);
}

void studentDetailEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const int id = learnerQueryItem(exchange.request(), "id").toInt();
    if (id <= 0) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Learner ID is required."));
        return;
    }
    const StudentRecord learner = db.studentById(id);
    if (learner.id <= 0) {
        exchange.replyError(404, "Not Found", QStringLiteral("Learner not found."));
        return;
    }
    if (!exchange.canAccessLearner(learner)) {
        exchange.replyError(
            403, "Forbidden", QStringLiteral("You do not have permission to view this learner."));
        return;
    }
    const QString curriculumId = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);

    int present = 0;
    int absent = 0;
    int late = 0;
    int excused = 0;
    QJsonArray attendance;
    const QList<AttendanceRecord> marksOfRegister = db.recentAttendance(learner.id, kDetailAttendanceWindow);
    for (const AttendanceRecord &mark : marksOfRegister) {
        const auto is = [&mark](const char *word) {
            return mark.status.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
        };
        if (is("Present"))
            ++present;
        else if (is("Absent"))
            ++absent;
        else if (is("Late"))
            ++late;
        else if (is("Excused"))
            ++excused;
        QJsonObject entry;
        entry.insert(QStringLiteral("date"), mark.attDate);
        entry.insert(QStringLiteral("status"), mark.status);
        entry.insert(QStringLiteral("remarks"), mark.remarks);
        attendance.append(entry);
    }

    double scoreTotal = 0.0;
    QJsonArray assessments;
    const QList<AssessmentRecord> marks = db.assessments(QString(), QString(), learner.id);
    for (const AssessmentRecord &mark : marks) {
        scoreTotal += mark.score;
        QJsonObject entry;
        entry.insert(QStringLiteral("id"), mark.id);
        entry.insert(QStringLiteral("subject"), mark.subject);
        entry.insert(QStringLiteral("term"), mark.term);
        entry.insert(QStringLiteral("academic_year"), mark.academicYear);
        entry.insert(QStringLiteral("exam_type"), mark.examType);
        entry.insert(QStringLiteral("score"), mark.score);
        entry.insert(QStringLiteral("rubric_level"), mark.rubricLevel);
        entry.insert(QStringLiteral("points"), mark.pointsReal > 0.0 ? mark.pointsReal : double(mark.points));
        entry.insert(QStringLiteral("remarks"), mark.teacherRemarks);
        entry.insert(QStringLiteral("assessed_at"), mark.assessedAt);
        assessments.append(entry);
    }
    const double mean = marks.isEmpty() ? 0.0 : scoreTotal / marks.size();
    CurriculumGradeResult graded;
    if (!marks.isEmpty())
        graded = catalog.gradeForScore(mean, curriculumId);

    const LanIdentity &caller = exchange.identity();
    // The ledger is the fee desk's in the window; a parent sees the family's own.
    const bool feesVisible = caller.parentToken() || RoleAccess::canManageFees(caller.role);
    QJsonArray transactions;
    if (feesVisible) {
        const QList<FeeTransactionRecord> ledger = db.feeTransactionsOfStudent(learner.id);
        for (const FeeTransactionRecord &row : ledger) {
            QJsonObject entry;
            entry.insert(QStringLiteral("id"), row.id);
            entry.insert(QStringLiteral("receipt_no"), row.receiptNo);
            entry.insert(QStringLiteral("tx_type"), row.txType);
            entry.insert(QStringLiteral("votehead"), row.votehead);
            entry.insert(QStringLiteral("payment_method"), row.paymentMethod);
            entry.insert(QStringLiteral("reference_code"), row.referenceCode);
            entry.insert(QStringLiteral("amount"), row.amount);
            entry.insert(QStringLiteral("term"), row.term);
            entry.insert(QStringLiteral("tx_date"), row.txDate);
            transactions.append(entry);
        }
    }

    QJsonObject student;
    student.insert(QStringLiteral("id"), learner.id);
    student.insert(QStringLiteral("admission_no"), learner.admissionNo);
    student.insert(QStringLiteral("full_name"), learner.fullName);
    student.insert(QStringLiteral("gender"), learner.gender);
    student.insert(QStringLiteral("grade_level"), learner.gradeLevel);
    student.insert(QStringLiteral("stream"), learner.stream);
    student.insert(QStringLiteral("pathway"), learner.pathway);
    student.insert(QStringLiteral("boarding_status"), learner.boardingStatus);
    student.insert(QStringLiteral("status"), learner.status);
    student.insert(QStringLiteral("curriculum"), learner.curriculum);
    student.insert(QStringLiteral("curriculum_id"), curriculumId);
    student.insert(QStringLiteral("guardian_name"), learner.guardianName);
    student.insert(QStringLiteral("guardian_phone"), guardianPhoneFor(exchange.identity(), learner));
    if (feesVisible)
        student.insert(QStringLiteral("balance"), learner.feeBalance);
    student.insert(QStringLiteral("fee_locked"), learner.feeLocked);
    student.insert(QStringLiteral("has_attendance"), !marksOfRegister.isEmpty());
    student.insert(QStringLiteral("attendance_pct"),
        marksOfRegister.isEmpty() ? 0.0 : (present + late) * 100.0 / marksOfRegister.size());
    student.insert(QStringLiteral("present_count"), present);
    student.insert(QStringLiteral("absent_count"), absent);
    student.insert(QStringLiteral("late_count"), late);
    student.insert(QStringLiteral("excused_count"), excused);
    student.insert(QStringLiteral("has_assessments"), !marks.isEmpty());
    student.insert(QStringLiteral("mean_score"), mean);
    student.insert(QStringLiteral("mean_grade"), marks.isEmpty() ? kNoMarkGrade : graded.grade);
    student.insert(QStringLiteral("mean_band"), marks.isEmpty() ? kNoMarkBand : graded.label);

    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("student"), student);
    answer.insert(QStringLiteral("attendance"), attendance);
    answer.insert(QStringLiteral("assessments"), assessments);
    answer.insert(QStringLiteral("transactions"), transactions);
    answer.insert(QStringLiteral("fees_visible"), feesVisible);
    SchoolLanServer::schoolContextJson(answer);
    exchange.replyJson(200, "OK", answer);
}

} // namespace

QList<LanRoute> learnerLanRoutes()
{
    return {
        {QStringLiteral("/api/students"), QStringLiteral("GET"), false, studentsEndpoint,
            RoleAccess::canViewLearners, lanErrorBody(QStringLiteral("Insufficient role permissions.")),
            true},
        {QStringLiteral("/api/student-detail"), QStringLiteral("GET"), false, studentDetailEndpoint,
            RoleAccess::canViewLearners,
            lanErrorBody(QStringLiteral("You do not have permission to view this learner.")), true},
    };
}

} // namespace orvanta
