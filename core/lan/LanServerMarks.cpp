// The companion portal's academic postings from a phone: one mark for one
// learner, and the attendance of one or more learners on one date.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/MarkingScope.h"
#include "core/database/PeriodClosePlan.h"
#include "core/database/SchoolTerms.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/LanRouter.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/records/SubjectMatch.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace orvanta {

namespace {

void recordAssessmentEndpoint(LanExchange &exchange)
{
    const LanIdentity &caller = exchange.identity();
    const QJsonObject body = exchange.bodyObject();
    const int studentId = lan::bodyWholeNumber(body, "student_id");
    const QString subject = lan::bodyTrimmedText(body, "subject");
    const QJsonValue scoreValue = body.value(QStringLiteral("score"));
    if (studentId < 1 || subject.isEmpty() || !scoreValue.isDouble()) {
        exchange.replyError(
            400, "Bad Request", QStringLiteral("Learner, subject, and numeric score (0-100) are required."));
        return;
    }
    const double score = scoreValue.toDouble();
    if (!(score >= 0.0 && score <= 100.0)) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Score must be between 0 and 100."));
        return;
    }

    DatabaseManager &db = DatabaseManager::instance();
    const StudentRecord learner = db.studentById(studentId);
    if (learner.id <= 0) {
        exchange.replyError(404, "Not Found", QStringLiteral("Learner not found."));
        return;
    }
    if (!exchange.canAccessLearner(learner)) {
        exchange.replyError(403, "Forbidden",
            QStringLiteral("You can only record marks for learners in your assigned classes."));
        return;
    }

    // A Teacher writes marks of the teacher's own class and of the subjects
    // the teacher teaches in a grade; the store refuses any other, which is
    // the caller's want of right, not a fault of the server.
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    AssessmentRecord mark;
    mark.studentId = learner.id;
    mark.gradeLevel = learner.gradeLevel;
    mark.curriculumId = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);
    // The mark is stored under the catalogue subject the posted name is, by
    // the rule the mark import reads a sheet's subjects with: "mathematics",
    // "MATHEMATICS" and "Mathematics" are one subject's marks, never three
    // that a report card then averages.
    mark.subject = catalogueSubjectFor(subject, db.curriculumSubjects(mark.curriculumId));
    if (mark.subject.isEmpty()) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral(
                "\"%1\" is none of the subjects this learner's curriculum has; post the subject as "
                "the school's subject list names it.")
                .arg(subject));
        return;
    }
    const MarkingScope marking(
        db.teacherScopeFor(db.actingUser()), QSqlDatabase::database(db.connectionName(), false));
    if (!marking.allows(learner.gradeLevel, learner.stream, mark.subject)) {
        exchange.replyError(403, "Forbidden", QStringLiteral("This mark is outside your teaching scope."));
        return;
    }

    // A phone names no year: its mark belongs to the term the school is in.
    // A term the school has not is refused by the store's own check; any
    // other of its terms is closed or still to come, and a mark posted for
    // it would land in the current year's copy of that term, where no report
    // card of the term the teacher meant ever shows it.
    const QString schoolTerm = db.currentTerm().trimmed();
    mark.academicYear = db.currentAcademicYear();
    if (lan::bodyTextMistyped(body, "term")) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral(
                "The term must be written as the school names it (%1), as text. Nothing was saved.")
                .arg(schoolTerm));
        return;
    }
    mark.term = lan::bodyTrimmedText(body, "term"); // none posted: the school's
    QString termError;
    if (!acceptSchoolTerm(
            QSqlDatabase::database(db.connectionName(), false), &mark.term, &mark.academicYear, &termError)) {
        exchange.replyError(400, "Bad Request", termError);
        return;
    }
    if (!periodTextsMatch(mark.term, schoolTerm)) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Marks from the phone are recorded in the term the school is in, %1 of %2; "
                           "%3 is closed or still to come. Nothing was saved.")
                .arg(schoolTerm, mark.academicYear.trimmed(), mark.term));
        return;
    }
    mark.examType = lan::bodyTrimmedText(body, "exam_type");
    if (mark.examType.isEmpty())
        mark.examType = QStringLiteral("End-Term Assessment");
    mark.score = score;
    mark.teacherRemarks = lan::bodyTrimmedText(body, "remarks");
    const CurriculumGradeResult graded = catalog.gradeForScore(score, mark.curriculumId);
    // One pass over the pattern: a "%1" inside a subject or name stays as typed.
    const QString description
        = QStringLiteral("Recorded %1 (%2%: %3) for %4 via Mobile App (%5)")
              .arg(mark.subject, QString::number(score, 'f', 1), graded.grade, learner.fullName, caller.user);
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("grade_code"), graded.grade);
    answer.insert(QStringLiteral("band_name"), graded.label);
    answer.insert(QStringLiteral("points"), graded.points);
    answer.insert(QStringLiteral("message"), description);
    const QByteArray answerBody = QJsonDocument(answer).toJson(QJsonDocument::Compact);

    // A new mark where one stands is refused naming it (409), unless the
    // posting asks to replace it ("replace": true); the mark and the answer
    // kept for its request id are stored together or not at all.
    mark.replaceAtPlace = body.value(QStringLiteral("replace")).toBool(false);
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    QString error;
    if (!tx.isActive() || !db.saveAssessment(mark, &error)) {
        tx.rollback();
        if (db.marksAtPlace(mark) > 0) {
            exchange.replyError(409, "Conflict", error);
            return;
        }
        exchange.replyError(500, "Internal Server Error",
            error.isEmpty() ? QStringLiteral("Failed to save assessment mark.") : error);
        return;
    }
    if (!lan::commitPosting(exchange, tx, answerBody))
        return;

    emit exchange.server().lanActionExecuted(description);
    exchange.reply(200, "OK", answerBody);
}

// A register date as the register writes it: four digits of the year, two of
// the month and two of the day, and a day the calendar has.
bool isRegisterDate(const QString &date)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return shape.match(date).hasMatch() && QDate::fromString(date, Qt::ISODate).isValid();
}

// The word /api/students serves for a learner without a mark of the day.
constexpr QLatin1String kRegisterUnmarked("Unmarked");

// A register that would undo marks changed since the phone read them: 409,
// naming each learner and the mark that stands now, which the phone reads
// as its register and posts again.
void replyRegisterConflicts(LanExchange &exchange, const QList<RegisterConflict> &conflicts, bool withoutRead)
{
    QJsonArray standing;
    QStringList said;
    for (const RegisterConflict &conflict : conflicts) {
        QJsonObject mark;
        mark.insert(QStringLiteral("student_id"), conflict.studentId);
        mark.insert(QStringLiteral("full_name"), conflict.fullName);
        mark.insert(
            QStringLiteral("status"), conflict.recorded ? conflict.status : QString(kRegisterUnmarked));
        mark.insert(QStringLiteral("remarks"), conflict.remarks);
        standing.append(mark);
        said << conflict.said;
    }
    QString message = QStringLiteral("Nothing was saved. %1").arg(said.join(QLatin1Char(' ')));
    message += withoutRead
        ? QStringLiteral(" This register did not say which marks it read, so it may only mark learners "
                         "who have no mark or repeat the one that stands; post each learner with "
                         "read_status and read_remarks as read to change a mark.")
        : QStringLiteral(" Read the register again and post your changes over the marks that stand now.");
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), false);
    answer.insert(QStringLiteral("message"), message);
    answer.insert(QStringLiteral("conflicts"), standing);
    exchange.replyJson(409, "Conflict", answer);
}

void markAttendanceEndpoint(LanExchange &exchange)
{
    const LanIdentity &caller = exchange.identity();
    const QJsonObject body = exchange.bodyObject();
    QString date = lan::bodyTrimmedText(body, "date");
    if (lan::bodyTextMistyped(body, "date")) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Attendance date must be written yyyy-MM-dd, as text. Nothing was recorded."));
        return;
    }
    if (date.isEmpty()) {
        date = Clock::todayIso();
    } else if (!isRegisterDate(date)) {
        // The register and every report look marks up by this form; a mark
        // under any other text would be stored and never shown anywhere.
        exchange.replyError(
            400, "Bad Request", QStringLiteral("Attendance date must be written yyyy-MM-dd."));
        return;
    } else if (date > Clock::todayIso()) {
        // A register is taken on its day: a day still to come would stand
        // marked before anyone came, and a phone's slip of the date picker
        // (2099-12-31) would hide the mark from every register shown.
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Attendance cannot be marked for %1: that day has not come yet (today is %2).")
                .arg(date, Clock::todayIso()));
        return;
    }

    QJsonArray entries = body.value(QStringLiteral("records")).toArray();
    if (entries.isEmpty() && body.contains(QStringLiteral("student_id")))
        entries.append(body);
    if (entries.isEmpty()) {
        exchange.replyError(400, "Bad Request", QStringLiteral("No attendance records provided."));
        return;
    }

    static const QStringList accepted = {QStringLiteral("Present"), QStringLiteral("Absent"),
        QStringLiteral("Late"), QStringLiteral("Excused")};
    DatabaseManager &db = DatabaseManager::instance();
    // Each learner's row holds what the phone read of the learner's mark
    // ("read_status" as /api/students serves it, "Unmarked" for none, and
    // "read_remarks") beside what it posts: the store holds it against what
    // stands as it holds the desk's register. A row that says nothing of
    // what it read is taken as having read no mark: it may fill a learner
    // without one, never change a mark that stands.
    QList<RegisterRowEdit> marks;
    marks.reserve(entries.size());
    QList<int> studentIds;
    studentIds.reserve(entries.size());
    bool withoutRead = false;
    // A learner of the school posted with a status the register does not
    // hold ("present", "Here"): skipped, the rest of the register would be
    // written and the phone told it was marked, her mark silently lost.
    QStringList unknownStatuses;
    for (const QJsonValue &element : std::as_const(entries)) {
        const QJsonObject entry = element.toObject();
        const int studentId = lan::bodyWholeNumber(entry, "student_id");
        const QString status = lan::bodyTrimmedText(entry, "status");
        if (studentId >= 1 && !accepted.contains(status)) {
            const StudentRecord learner = db.studentById(studentId);
            if (learner.id > 0)
                unknownStatuses << QStringLiteral("\u201c%1\u201d for %2").arg(status, learner.fullName);
        }
        if (studentId < 1 || !accepted.contains(status))
            continue;
        RegisterRowEdit row;
        row.read.studentId = studentId;
        if (entry.contains(QStringLiteral("read_status"))) {
            const QString readStatus = lan::bodyTrimmedText(entry, "read_status");
            row.read.recorded
                = !readStatus.isEmpty() && readStatus.compare(kRegisterUnmarked, Qt::CaseInsensitive) != 0;
            if (row.read.recorded) {
                row.read.status = readStatus;
                row.read.remarks = lan::bodyTrimmedText(entry, "read_remarks");
                row.shownStatus = readStatus;
            }
        } else {
            withoutRead = true;
        }
        row.entered.studentId = studentId;
        row.entered.status = status;
        // Remarks left out of the posting are left as they stand.
        row.entered.remarks = entry.value(QStringLiteral("remarks")).isString()
            ? lan::bodyTrimmedText(entry, "remarks")
            : row.read.remarks;
        marks.append(row);
        studentIds.append(studentId);
    }
    if (!unknownStatuses.isEmpty()) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Nothing was saved. The register holds the statuses %1; it was sent %2.")
                .arg(accepted.join(QStringLiteral(", ")), unknownStatuses.join(QStringLiteral(", "))));
        return;
    }
    // The scope is read once for the whole register, and the classes of its
    // learners in one read: a read per learner cost the window more than the
    // marks' writes.
    const TeacherScope scope = db.teacherScopeFor(db.actingUser());
    const QHash<int, std::pair<QString, QString>> classes = db.learnerClassesOf(studentIds);
    QList<RegisterRowEdit> known;
    known.reserve(marks.size());
    StudentRecord learner;
    int outsideScope = 0;
    for (const RegisterRowEdit &mark : std::as_const(marks)) {
        const auto found = classes.constFind(mark.read.studentId);
        if (found == classes.cend())
            continue;
        learner.id = mark.read.studentId;
        learner.gradeLevel = found->first;
        learner.stream = found->second;
        // A learner outside the teacher's classes is skipped, and the
        // answer says so: one stray learner must not cost the class its
        // register.
        if (!DatabaseManager::isStudentInTeacherScope(learner, scope)) {
            ++outsideScope;
            continue;
        }
        known.append(mark);
    }
    // Nothing but learners outside the teacher's classes: the caller's want
    // of right, refused as a mark is.
    if (known.isEmpty() && outsideScope > 0) {
        exchange.replyError(403, "Forbidden", lan::learnerOutsideScopeText());
        return;
    }

    // One transaction for the register and the answer kept for its request
    // id; it holds the file's write lock from its start, so what the marks
    // are compared with stands until they are written. Each mark still
    // stands alone: a mark the store refuses fails alone, those written
    // before and after it stay.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    QString lastError;
    if (!tx.started(&lastError)) {
        exchange.replyError(500, "Internal Server Error",
            lastError.isEmpty() ? QStringLiteral("The posting could not be stored.") : lastError);
        return;
    }
    RegisterSaveResult saved;
    const int written = db.savePostedRegister(date, known, &saved, &lastError);
    if (!saved.conflicts.isEmpty()) {
        tx.rollback();
        replyRegisterConflicts(exchange, saved.conflicts, withoutRead);
        return;
    }
    const int unchanged = saved.alreadyStood + int(saved.keptFromElsewhere.size());
    if (written == 0 && unchanged == 0) {
        tx.rollback();
        exchange.replyError(400, "Bad Request",
            lastError.isEmpty() ? QStringLiteral("No valid authorized learner attendance entries found.")
                                : lastError);
        return;
    }

    const QString description = QStringLiteral("Marked %1 attendance record(s) for %2 via Mobile App (%3)")
                                    .arg(QString::number(written), date, caller.user);
    // Marks the store refused are told beside those written, not dropped.
    const int failed = int(known.size()) - written - unchanged;
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("updated"), written);
    // Rows that changed nothing: the mark stood as posted, or the phone left
    // the row as it read it and another desk's mark stands.
    answer.insert(QStringLiteral("unchanged"), unchanged);
    answer.insert(QStringLiteral("failed"), failed);
    answer.insert(QStringLiteral("skipped_outside_scope"), outsideScope);
    answer.insert(QStringLiteral("date"), date);
    QString message = description;
    if (failed > 0) {
        message = QStringLiteral("%1 %2 mark(s) could not be saved. Last error: %3")
                      .arg(description, QString::number(failed), lastError);
    }
    if (outsideScope > 0) {
        message += QStringLiteral(". %1 learner(s) outside your assigned classes were skipped.")
                       .arg(QString::number(outsideScope));
    }
    answer.insert(QStringLiteral("message"), message);
    const QByteArray answerBody = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (!lan::commitPosting(exchange, tx, answerBody))
        return;
    emit exchange.server().lanActionExecuted(description);
    exchange.reply(200, "OK", answerBody);
}

} // namespace

QList<LanRoute> markLanRoutes()
{
    return {
        {QStringLiteral("/api/record-assessment"), QStringLiteral("POST"), true, recordAssessmentEndpoint,
            RoleAccess::canRecordMarks,
            lanErrorBody(QStringLiteral("Only Principals, Deans, or Teachers can record marks."))},
        LanRoute{QStringLiteral("/api/mark-attendance"), QStringLiteral("POST"), true, markAttendanceEndpoint,
            RoleAccess::canMarkAttendance,
            lanErrorBody(QStringLiteral("Insufficient role permissions to mark attendance."))}
            .writing(LanWriteForm::EditsAsServed),
    };
}

} // namespace orvanta
