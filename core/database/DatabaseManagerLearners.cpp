// Learner rows: the learner list with its computed balance, fee lock and
// curriculum, one learner by id, enrolment and edit, deletion, class rosters
// and the teacher scope that narrows the lists for a signed-in teacher.
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"

#include "core/database/DataModelReferences.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/IdentityHolders.h"
#include "core/database/NumberSeries.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/SqlUtil.h"
#include "core/database/StandingRow.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <optional>

namespace orvanta {

namespace {

// Every reader of learner rows selects these columns in this order, so one
// row-to-record function serves the list and the single-learner read alike.
// The balance is summed per learner over idx_fee_tx_student_amount, which
// covers the three columns it reads.
const char kStudentSelect[]
    = "SELECT s.id, s.admission_no, s.full_name, s.gender, s.dob, s.nemis_upi, "
      "s.grade_level, s.stream, s.pathway, s.boarding_status, s.guardian_name, "
      "s.guardian_phone, s.guardian_email, s.status, "
      "COALESCE(s.enrollment_type, 'NEW_ADMISSION'), COALESCE(s.previous_school, ''), "
      "COALESCE(s.transfer_letter_no, ''), COALESCE(s.transfer_notes, ''), "
      "COALESCE(s.curriculum, 'Kenyan CBC (2-6-3-3-3)'), "
      "COALESCE(NULLIF(s.curriculum_id, ''), 'kenyan_cbc'), "
      "COALESCE(s.medical_conditions, ''), COALESCE(s.blood_group, ''), "
      "COALESCE(s.allergies_notes, ''), COALESCE(s.admission_date, ''), "
      "COALESCE(s.emergency_phone, ''), COALESCE(s.birth_cert_no, ''), "
      "COALESCE(s.knec_assessment_no, ''), s.fee_locked, "
      "(SELECT COALESCE(SUM(CASE WHEN f.tx_type = 'INVOICE' THEN f.amount "
      "ELSE -f.amount END), 0.0) FROM fee_transactions f WHERE f.student_id = s.id) "
      "FROM students s";

// The balance rule of the fee lock, read once per listing.
struct FeeLockPolicy
{
    bool enabled = true;
    double threshold = 5000.0;
};

StudentRecord studentFromRow(
    const QSqlQuery &q, const FeeLockPolicy &policy, const CurriculumCatalog &catalog)
{
    StudentRecord s;
    s.id = q.value(0).toInt();
    s.admissionNo = q.value(1).toString();
    s.fullName = q.value(2).toString();
    s.gender = q.value(3).toString();
    s.dob = q.value(4).toString();
    s.nemisUpi = q.value(5).toString();
    s.gradeLevel = q.value(6).toString();
    s.stream = q.value(7).toString();
    s.pathway = q.value(8).toString();
    s.boardingStatus = q.value(9).toString();
    s.guardianName = q.value(10).toString();
    s.guardianPhone = q.value(11).toString();
    s.guardianEmail = q.value(12).toString();
    s.status = q.value(13).toString();
    s.enrollmentType = q.value(14).toString();
    s.previousSchool = q.value(15).toString();
    s.transferLetterNo = q.value(16).toString();
    s.transferNotes = q.value(17).toString();
    s.curriculum = q.value(18).toString();
    s.curriculumId = catalog.resolveCurriculumId(q.value(19).toString(), s.gradeLevel);
    s.medicalConditions = q.value(20).toString();
    s.bloodGroup = q.value(21).toString();
    s.allergiesNotes = q.value(22).toString();
    s.admissionDate = q.value(23).toString();
    s.emergencyPhone = q.value(24).toString();
    s.birthCertNo = q.value(25).toString();
    s.knecAssessmentNo = q.value(26).toString();
    // A balance summed from many fractional payments is compared in cents, so
    // that 4999.999999 owed against a threshold of 5000 does not lock.
    s.feeBalance = roundToCents(q.value(28).toDouble());
    const bool ownLock = q.value(27).toInt() == 1;
    s.feeLocked = ownLock || (policy.enabled && policy.threshold > 0.0 && s.feeBalance >= policy.threshold);
    return s;
}

// The learners of one condition (the text after the select, with its
// order), every value bound; an empty list when the query fails.
QList<StudentRecord> selectStudents(const QSqlDatabase &database, const FeeLockPolicy &policy,
    const QString &condition, const QVariantList &values)
{
    QList<StudentRecord> result;
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QLatin1String(kStudentSelect) + condition);
    for (const QVariant &value : values)
        q.addBindValue(value);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    if (!readRows(q, [&] { result.append(studentFromRow(q, policy, catalog)); }))
        return {};
    return result;
}

QString learnerIsoNow()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// A teacher sees every mark of the class the teacher keeps (any stream) and the marks of the
// subjects the teacher teaches in every grade; anyone else sees all of them.
QList<AssessmentRecord> marksInScope(const QList<AssessmentRecord> &marks, const TeacherScope &scope)
{
    if (!scope.scoped)
        return marks;
    QList<AssessmentRecord> result;
    for (const AssessmentRecord &mark : marks) {
        const bool classMark = !scope.classGrade.isEmpty()
            && scope.classGrade.compare(mark.gradeLevel, Qt::CaseInsensitive) == 0;
        if (classMark || scope.subjects.contains(mark.subject, Qt::CaseInsensitive))
            result.append(mark);
    }
    return result;
}

} // namespace

QList<StudentRecord> DatabaseManager::students(
    const QString &search, const QString &gradeLevel, const QString &status) const
{
    return readStudents(search, gradeLevel, status, nullptr);
}

QList<StudentRecord> DatabaseManager::studentsAmong(
    const QList<int> &studentIds, const QString &search, const QString &gradeLevel) const
{
    if (studentIds.isEmpty())
        return {};
    return readStudents(search, gradeLevel, QString(), nullptr, &studentIds);
}

std::optional<int> DatabaseManager::learnerCount() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return std::nullopt;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM students")) || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

QList<QPair<int, QString>> DatabaseManager::guardianPhones() const
{
    QList<QPair<int, QString>> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, guardian_phone FROM students ORDER BY id"));
    if (!readRows(q, [&] { result.append({q.value(0).toInt(), q.value(1).toString()}); }))
        return {};
    return result;
}

QList<StudentRecord> DatabaseManager::readStudents(const QString &search, const QString &gradeLevel,
    const QString &status, QString *error, const QList<int> *onlyIds, const QStringList *onlyGrades) const
{
    QList<StudentRecord> result;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return result;

    const FeeLockPolicy policy{isFeeLockEnabled(), feeLockThreshold()};
    QString sql = QLatin1String(kStudentSelect) + QStringLiteral(" WHERE 1=1");
    const QString text = search.trimmed();
    const bool bySearch = !text.isEmpty();
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    const bool byStatus = !status.isEmpty() && status != QLatin1String("All Statuses");
    if (bySearch) {
        sql += QStringLiteral(" AND (s.full_name LIKE ? OR s.admission_no LIKE ? OR s.nemis_upi LIKE ? "
                              "OR s.stream LIKE ? OR s.guardian_phone LIKE ?)");
    }
    if (byGrade)
        sql += QStringLiteral(" AND s.grade_level = ?");
    if (byStatus)
        sql += QStringLiteral(" AND s.status = ?");
    if (onlyIds)
        sql += QStringLiteral(" AND s.id IN (%1)").arg(bindPlaceholders(onlyIds->size()));
    if (onlyGrades)
        sql += QStringLiteral(" AND s.grade_level IN (%1)").arg(bindPlaceholders(onlyGrades->size()));
    sql += QStringLiteral(" ORDER BY s.admission_no ASC");

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (bySearch) {
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        for (int i = 0; i < 5; ++i)
            q.addBindValue(pattern);
    }
    if (byGrade)
        q.addBindValue(gradeLevel);
    if (byStatus)
        q.addBindValue(status);
    if (onlyIds) {
        for (const int id : *onlyIds)
            q.addBindValue(id);
    }
    if (onlyGrades) {
        for (const QString &grade : *onlyGrades)
            q.addBindValue(grade);
    }
    // A statement that fails on its first row is as incomplete as one that
    // stops half-way, so both go through the same check.
    if (!execPrepared(q))
        return finishedAllRows(q, error) ? result : QList<StudentRecord>();
    // Room for every learner up front: growing a list of large records
    // step by step costs more than the balance of all of them.
    if (onlyIds) {
        result.reserve(onlyIds->size());
    } else if (!onlyGrades) {
        QSqlQuery count(database);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM students")) && count.next())
            result.reserve(count.value(0).toInt());
    }
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    if (!forEachRow(
            q, [&] { result.append(studentFromRow(q, policy, catalog)); }, error))
        return {};
    return result;
}

QList<LearnerListEntry> DatabaseManager::learnerListEntries() const
{
    return learnerListEntriesOn(db());
}

QList<LearnerListEntry> DatabaseManager::learnerListEntriesOn(const QSqlDatabase &database)
{
    QList<LearnerListEntry> result;
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT id, admission_no, full_name, grade_level FROM students ORDER BY admission_no ASC"));
    if (!readRows(q, [&] {
            result.append(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
        }))
        return {};
    return result;
}

QList<StudentRecord> DatabaseManager::learnerIdentities(const QString &gradeLevel) const
{
    return learnerIdentitiesOn(db(), gradeLevel);
}

QList<StudentRecord> DatabaseManager::learnerIdentitiesOn(
    const QSqlDatabase &database, const QString &gradeLevel)
{
    QList<StudentRecord> result;
    if (!database.isOpen())
        return result;
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, admission_no, full_name, gender, grade_level, stream FROM students")
        + (byGrade ? QStringLiteral(" WHERE grade_level = ?") : QString())
        + QStringLiteral(" ORDER BY admission_no ASC"));
    if (byGrade)
        q.addBindValue(gradeLevel);
    // A learner's record is large: each is built in its place in the list,
    // which grows in few steps, rather than copied in.
    if (!byGrade) {
        QSqlQuery count(database);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM students")) && count.next())
            result.reserve(count.value(0).toInt());
    }
    if (!readRows(q, [&] {
            StudentRecord &s = result.emplaceBack();
            s.id = q.value(0).toInt();
            s.admissionNo = q.value(1).toString();
            s.fullName = q.value(2).toString();
            s.gender = q.value(3).toString();
            s.gradeLevel = q.value(4).toString();
            s.stream = q.value(5).toString();
        }))
        return {};
    return result;
}

std::optional<QList<StudentRecord>> DatabaseManager::learnerIdentitiesAfter(
    const QString &after, int limit) const
{
    QList<StudentRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return std::nullopt;
    if (limit <= 0)
        return result;
    // Admission numbers are unique, so the number last listed says where
    // the next slice starts, in the order of the whole list.
    QSqlQuery q(database);
    q.setForwardOnly(true);
    const bool fromFirst = after.isEmpty();
    q.prepare(QStringLiteral("SELECT id, admission_no, full_name, gender, grade_level, stream FROM students ")
        + (fromFirst ? QString() : QStringLiteral("WHERE admission_no > ? "))
        + QStringLiteral("ORDER BY admission_no ASC LIMIT ?"));
    if (!fromFirst)
        q.addBindValue(after);
    q.addBindValue(limit);
    result.reserve(limit);
    if (!readRows(q, [&] {
            StudentRecord &s = result.emplaceBack();
            s.id = q.value(0).toInt();
            s.admissionNo = q.value(1).toString();
            s.fullName = q.value(2).toString();
            s.gender = q.value(3).toString();
            s.gradeLevel = q.value(4).toString();
            s.stream = q.value(5).toString();
        }))
        return std::nullopt;
    return result;
}

QList<StudentRecord> DatabaseManager::guardianContactsOf(const QString &admissionNo) const
{
    QList<StudentRecord> result;
    const QString value = identityKey(IdentityKind::AdmissionNumber, admissionNo);
    const QSqlDatabase database = db();
    if (value.isEmpty() || !database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT id, admission_no, full_name, guardian_name, guardian_phone FROM students "
                       "WHERE identity_key('admission_number', admission_no) = ? ORDER BY id ASC"));
    q.addBindValue(value);
    if (!readRows(q, [&] {
            StudentRecord s;
            s.id = q.value(0).toInt();
            s.admissionNo = q.value(1).toString();
            s.fullName = q.value(2).toString();
            s.guardianName = q.value(3).toString();
            s.guardianPhone = q.value(4).toString();
            result.append(s);
        }))
        return {};
    return result;
}

StudentRecord DatabaseManager::studentById(int studentId) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return StudentRecord();
    const FeeLockPolicy policy{isFeeLockEnabled(), feeLockThreshold()};
    static const QString sql = QLatin1String(kStudentSelect) + QStringLiteral(" WHERE s.id = ?");
    QSqlQuery *q = reusedQuery(sql);
    if (!q)
        return StudentRecord();
    q->addBindValue(studentId);
    StudentRecord learner;
    if (q->exec() && q->next())
        learner = studentFromRow(*q, policy, CurriculumCatalog::instance());
    q->finish();
    return learner;
}

StudentRecord DatabaseManager::learnerClassOf(int studentId) const
{
    QSqlQuery *q = reusedQuery(QStringLiteral("SELECT id, grade_level, stream FROM students WHERE id = ?"));
    if (!q)
        return StudentRecord();
    q->addBindValue(studentId);
    StudentRecord learner;
    if (q->exec() && q->next()) {
        learner.id = q->value(0).toInt();
        learner.gradeLevel = q->value(1).toString();
        learner.stream = q->value(2).toString();
    }
    q->finish();
    return learner;
}

QHash<int, std::pair<QString, QString>> DatabaseManager::learnerClassesOf(const QList<int> &studentIds) const
{
    QHash<int, std::pair<QString, QString>> learners;
    if (studentIds.isEmpty())
        return learners;
    // The ids go in bound as one JSON array, so one statement kept prepared
    // serves a register of any length, read in one go rather than a read
    // (and its locks) per learner.
    QSqlQuery *q = reusedQuery(QStringLiteral("SELECT id, grade_level, stream FROM students "
                                              "WHERE id IN (SELECT value FROM json_each(?))"));
    if (!q)
        return learners;
    QByteArray ids = "[";
    for (const int id : studentIds) {
        if (ids.size() > 1)
            ids += ',';
        ids += QByteArray::number(id);
    }
    ids += ']';
    q->addBindValue(QString::fromLatin1(ids));
    learners.reserve(studentIds.size());
    if (q->exec()) {
        while (q->next())
            learners.insert(q->value(0).toInt(), {q->value(1).toString(), q->value(2).toString()});
    }
    q->finish();
    return learners;
}

QList<StudentRecord> DatabaseManager::studentsWithNumber(const QString &admissionNoOrUpi) const
{
    const QString admission = identityKey(IdentityKind::AdmissionNumber, admissionNoOrUpi);
    if (admission.isEmpty())
        return {};
    // Every learner the text names, in its key form: a caller that finds
    // two names both and takes neither.
    const QSqlDatabase database = db();
    const QString upi = identityKey(IdentityKind::Upi, admissionNoOrUpi);
    const FeeLockPolicy policy{isFeeLockEnabled(), feeLockThreshold()};
    const std::optional<QList<int>> byNumber
        = idsAtIdentityKey(database, kLearnerAdmissionNumbers, admission);
    const std::optional<QList<int>> byUpi
        = byNumber ? idsAtIdentityKey(database, kLearnerUpis, upi) : std::nullopt;
    if (byNumber && byUpi) {
        if (byNumber->isEmpty() && byUpi->isEmpty())
            return {};
        return selectStudents(database, policy,
            QStringLiteral(" WHERE s.id IN (SELECT value FROM json_each(?)) ORDER BY s.id ASC"),
            {idsAsJson(*byNumber + *byUpi)});
    }
    return selectStudents(database, policy,
        QStringLiteral(" WHERE identity_key('admission_number', s.admission_no) = ? "
                       "OR identity_key('upi', s.nemis_upi) = ? ORDER BY s.id ASC"),
        {admission, upi});
}

QStringList DatabaseManager::learnerNumbers() const
{
    QStringList numbers;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return numbers;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT admission_no, nemis_upi FROM students")))
        return numbers;
    if (!forEachRow(q, [&] {
            numbers.append(q.value(0).toString());
            const QString upi = q.value(1).toString();
            if (!upi.isEmpty())
                numbers.append(upi);
        }))
        return {};
    return numbers;
}

QList<StudentRecord> DatabaseManager::studentsNamed(const QString &fullName, int limit) const
{
    const QString value = fullName.simplified();
    if (value.isEmpty())
        return {};
    return selectStudents(db(), FeeLockPolicy{isFeeLockEnabled(), feeLockThreshold()},
        QStringLiteral(" WHERE s.full_name = ? COLLATE NOCASE ORDER BY s.admission_no ASC LIMIT ?"),
        {value, limit});
}

QString DatabaseManager::nextAdmissionNumber() const
{
    return proposeSeriesNumber(db(), NumberSeries::Admission);
}

bool DatabaseManager::saveStudent(const StudentRecord &entered, QString *error, QString *admissionNoGiven)
{
    if (!actingUserMay(RoleAccess::canEnrollLearners, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // What stands is read in the writer's own transaction. The bounds are on
    // what is changed: a name left as it stands (an older version's, another
    // program's) refuses no edit of another field.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // A new learner's number left to the store is drawn in this write, which
    // holds the file's write lock: another desk's learner cannot take it
    // meanwhile, and a number it took before is stepped over.
    StudentRecord student = entered;
    if (student.id <= 0 && student.admissionNo.trimmed().isEmpty()) {
        student.admissionNo = drawSeriesNumber(database, NumberSeries::Admission, error);
        if (student.admissionNo.isEmpty())
            return false;
    }
    StandingRow<StudentRecord> standing;
    StudentRecord stored;
    if (student.id > 0) {
        stored = studentById(student.id);
        standing = StandingRow<StudentRecord>(stored, stored.id == student.id);
        if (!standing.exists()) {
            setError(error, recordGoneText(QStringLiteral("learner"), student.fullName));
            return false;
        }
    }
    // One learner to a number however it is spelt ("adm-100", "ADM 100",
    // a pasted zero-width space): checked in the writer's transaction, so
    // two desks cannot both take it. A number the record keeps as it stands
    // is not checked again: twins an older file holds stay editable.
    if (student.id <= 0 || !writtenAlike(stored.admissionNo, student.admissionNo)) {
        if (!identityFree(database, kLearnerAdmissionNumbers, QStringLiteral("Admission number"),
                student.admissionNo, student.id, error))
            return false;
    }
    if (!student.nemisUpi.trimmed().isEmpty()
        && (student.id <= 0 || !writtenAlike(stored.nemisUpi, student.nemisUpi))) {
        if (!identityFree(
                database, kLearnerUpis, QStringLiteral("NEMIS UPI"), student.nemisUpi, student.id, error))
            return false;
    }
    if (!standing.textLength(
            &StudentRecord::fullName, student, kMaxNameLength, error, QStringLiteral("The learner's name"))
        || !standing.textLength(&StudentRecord::guardianName, student, kMaxNameLength, error,
            QStringLiteral("The guardian's name")))
        return false;
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = student.curriculumId.trimmed().isEmpty()
        ? catalog.resolveCurriculumId(student.curriculum, student.gradeLevel)
        : catalog.resolveCurriculumId(student.curriculumId, student.gradeLevel);
    const QString curriculumLabel
        = orDefault(student.curriculum.trimmed(), catalog.curriculumDefinition(curriculumId).name);
    const bool isUpdate = student.id > 0;

    // fee_locked is not among the columns: the record carries the lock as the
    // list computed it, and writing that back would turn a lock that came
    // from the balance alone into the learner's own lock, which then outlives
    // the debt. The own flag changes only through setStudentFeeLocked.
    const QString columns = QStringLiteral(
        "admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, pathway, boarding_status, "
        "guardian_name, guardian_phone, guardian_email, status, enrollment_type, previous_school, "
        "transfer_letter_no, transfer_notes, curriculum, curriculum_id, medical_conditions, blood_group, "
        "allergies_notes, admission_date, emergency_phone, birth_cert_no, knec_assessment_no");
    QSqlQuery q(database);
    if (isUpdate) {
        // Only what differs from what stands is written: a member left keeps
        // the column exactly as it lies in the file (an empty status or
        // enrolment type another program stored stays empty, a curriculum
        // the catalogue does not know stays as it is).
        using S = StudentRecord;
        const auto put = [&](const char *column, QString S::*member, const QString &value) {
            standing.set(QLatin1String(column), member, student, value);
        };
        put("admission_no", &S::admissionNo, nonNullText(student.admissionNo, true));
        put("full_name", &S::fullName, nonNullText(student.fullName, true));
        put("gender", &S::gender, nonNullText(student.gender));
        put("dob", &S::dob, nonNullText(student.dob));
        put("nemis_upi", &S::nemisUpi, nonNullText(student.nemisUpi, true));
        put("grade_level", &S::gradeLevel, nonNullText(student.gradeLevel));
        put("stream", &S::stream, nonNullText(student.stream, true));
        put("pathway", &S::pathway, nonNullText(student.pathway));
        put("boarding_status", &S::boardingStatus, nonNullText(student.boardingStatus));
        put("guardian_name", &S::guardianName, nonNullText(student.guardianName, true));
        put("guardian_phone", &S::guardianPhone, nonNullText(student.guardianPhone, true));
        put("guardian_email", &S::guardianEmail, nonNullText(student.guardianEmail, true));
        put("status", &S::status, orDefault(student.status.trimmed(), QStringLiteral("Active")));
        put("enrollment_type", &S::enrollmentType,
            orDefault(student.enrollmentType.trimmed(), QStringLiteral("NEW_ADMISSION")));
        put("previous_school", &S::previousSchool, nonNullText(student.previousSchool, true));
        put("transfer_letter_no", &S::transferLetterNo, nonNullText(student.transferLetterNo, true));
        put("transfer_notes", &S::transferNotes, nonNullText(student.transferNotes, true));
        put("curriculum", &S::curriculum, nonNullText(curriculumLabel));
        put("curriculum_id", &S::curriculumId, curriculumId);
        put("medical_conditions", &S::medicalConditions, nonNullText(student.medicalConditions, true));
        put("blood_group", &S::bloodGroup, nonNullText(student.bloodGroup, true));
        put("allergies_notes", &S::allergiesNotes, nonNullText(student.allergiesNotes, true));
        put("admission_date", &S::admissionDate, nonNullText(student.admissionDate, true));
        put("emergency_phone", &S::emergencyPhone, nonNullText(student.emergencyPhone, true));
        put("birth_cert_no", &S::birthCertNo, nonNullText(student.birthCertNo, true));
        put("knec_assessment_no", &S::knecAssessmentNo, nonNullText(student.knecAssessmentNo, true));
        // A save that changes nothing writes nothing, and no entry says it did.
        if (!standing.changes())
            return tx.commit(error);
        if (!standing.write(database, QStringLiteral("students"), student.id, error))
            return false;
    }
    if (!isUpdate) {
        q.prepare(QStringLiteral("INSERT INTO students (%1, created_at) VALUES (%2?)")
                      .arg(columns, QStringLiteral("?, ").repeated(26)));
        q.addBindValue(nonNullText(student.admissionNo, true));
        q.addBindValue(nonNullText(student.fullName, true));
        q.addBindValue(nonNullText(student.gender));
        q.addBindValue(nonNullText(student.dob));
        q.addBindValue(nonNullText(student.nemisUpi, true));
        q.addBindValue(nonNullText(student.gradeLevel));
        q.addBindValue(nonNullText(student.stream, true));
        q.addBindValue(nonNullText(student.pathway));
        q.addBindValue(nonNullText(student.boardingStatus));
        q.addBindValue(nonNullText(student.guardianName, true));
        q.addBindValue(nonNullText(student.guardianPhone, true));
        q.addBindValue(nonNullText(student.guardianEmail, true));
        q.addBindValue(orDefault(student.status.trimmed(), QStringLiteral("Active")));
        q.addBindValue(orDefault(student.enrollmentType.trimmed(), QStringLiteral("NEW_ADMISSION")));
        q.addBindValue(nonNullText(student.previousSchool, true));
        q.addBindValue(nonNullText(student.transferLetterNo, true));
        q.addBindValue(nonNullText(student.transferNotes, true));
        q.addBindValue(nonNullText(curriculumLabel));
        q.addBindValue(curriculumId);
        q.addBindValue(nonNullText(student.medicalConditions, true));
        q.addBindValue(nonNullText(student.bloodGroup, true));
        q.addBindValue(nonNullText(student.allergiesNotes, true));
        // A new learner is admitted today unless told otherwise.
        q.addBindValue(orDefault(student.admissionDate.trimmed(), Clock::today().toString(Qt::ISODate)));
        q.addBindValue(nonNullText(student.emergencyPhone, true));
        q.addBindValue(nonNullText(student.birthCertNo, true));
        q.addBindValue(nonNullText(student.knecAssessmentNo, true));
        q.addBindValue(learnerIsoNow());
        if (!execPrepared(q, error))
            return false;
    }

    if (!logAudit(isUpdate ? QStringLiteral("STUDENT_UPDATE") : QStringLiteral("STUDENT_ENROLL"),
            QStringLiteral("%1 (%2 - %3 - %4 [%5])")
                .arg(student.fullName, student.admissionNo, student.gradeLevel, student.stream, curriculumId),
            error)
        || !tx.commit(error))
        return false;
    if (admissionNoGiven)
        *admissionNoGiven = nonNullText(student.admissionNo, true);
    return true;
}

bool DatabaseManager::saveStudentEdit(
    const StudentRecord &student, FormRead<StudentRecord> &asRead, QString *error, QString *admissionNoGiven)
{
    if (student.id <= 0)
        return saveStudent(student, error, admissionNoGiven);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, student, asRead.read.fullName.trimmed(), "learner", [&] { return studentById(student.id); },
        [&](ChangedSinceRead &check, StudentRecord &merged, const StudentRecord &stored) {
            const auto text = [&](const char *label, QString StudentRecord::*member) {
                check.member(QLatin1String(label), member, asRead, merged, stored);
            };
            text("admission number", &StudentRecord::admissionNo);
            text("name", &StudentRecord::fullName);
            text("gender", &StudentRecord::gender);
            text("date of birth", &StudentRecord::dob);
            text("NEMIS UPI", &StudentRecord::nemisUpi);
            text("grade", &StudentRecord::gradeLevel);
            text("stream", &StudentRecord::stream);
            text("pathway", &StudentRecord::pathway);
            text("residency", &StudentRecord::boardingStatus);
            text("guardian's name", &StudentRecord::guardianName);
            text("guardian's phone", &StudentRecord::guardianPhone);
            text("guardian's e-mail", &StudentRecord::guardianEmail);
            text("status", &StudentRecord::status);
            text("enrolment type", &StudentRecord::enrollmentType);
            text("previous school", &StudentRecord::previousSchool);
            text("transfer letter number", &StudentRecord::transferLetterNo);
            text("transfer notes", &StudentRecord::transferNotes);
            text("curriculum", &StudentRecord::curriculum);
            text("curriculum", &StudentRecord::curriculumId);
            text("medical conditions", &StudentRecord::medicalConditions);
            text("blood group", &StudentRecord::bloodGroup);
            text("allergies", &StudentRecord::allergiesNotes);
            text("admission date", &StudentRecord::admissionDate);
            text("emergency phone", &StudentRecord::emergencyPhone);
            text("birth certificate number", &StudentRecord::birthCertNo);
            text("KNEC assessment number", &StudentRecord::knecAssessmentNo);
        },
        [&](const StudentRecord &merged, QString *why) { return saveStudent(merged, why); }, error);
}

bool DatabaseManager::studentDeleteRefusal(int studentId, QString *refusal, QString *error)
{
    return recordDeleteRefusal(QStringLiteral("students"), studentId, refusal, error);
}

bool DatabaseManager::deleteStudent(int studentId, QString *error)
{
    if (!actingUserMay(RoleAccess::canEnrollLearners, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("students");
    request.id = studentId;
    request.auditAction = QStringLiteral("STUDENT_DELETE");
    return deleteRecord(request, error);
}

bool DatabaseManager::saveReportRemarks(const ReportRemarksRecord &remarks, QString *error)
{
    if (remarks.studentId <= 0) {
        setError(error, QStringLiteral("No learner is selected."));
        return false;
    }
    const auto perLearner
        = [&](const char *pattern) { return QString::fromLatin1(pattern).arg(remarks.studentId); };
    QList<QPair<QString, QString>> teacherPart;
    QList<QPair<QString, QString>> headPart;
    const auto add
        = [](QList<QPair<QString, QString>> &part, const QString &key, const std::optional<QString> &value) {
              if (value)
                  part.append({key, *value});
          };
    add(teacherPart, perLearner("remarks_teacher_%1"), remarks.teacherRemarks);
    add(teacherPart, perLearner("cert_title_%1"), remarks.certificateTitle);
    add(teacherPart, perLearner("cert_citation_%1"), remarks.certificateCitation);
    add(headPart, perLearner("remarks_principal_%1"), remarks.principalRemarks);
    add(headPart, QStringLiteral("report_next_term_opens"), remarks.nextTermOpens);
    add(headPart, QStringLiteral("report_closing_date"), remarks.closingDate);
    add(headPart, QStringLiteral("report_next_term_fees"), remarks.nextTermFees);
    add(headPart, QStringLiteral("report_circular_msg"), remarks.circularMessage);

    // The principal's endorsement, the fees and the circular reach every
    // parent; a teacher speaks for the learners the teacher teaches.
    if (!headPart.isEmpty() && !actingUserMay(RoleAccess::canWriteSchoolRemarks, error))
        return false;
    if (!teacherPart.isEmpty()) {
        if (!actingUserMay(RoleAccess::canWriteTeacherRemarks, error))
            return false;
        const TeacherScope scope = teacherScopeFor(actingUser());
        if (scope.scoped) {
            const StudentRecord learner = studentById(remarks.studentId);
            if (learner.id <= 0 || !isStudentInTeacherScope(learner, scope)) {
                setError(error, QStringLiteral("This learner is outside your teacher scope."));
                return false;
            }
        }
    }
    return setSettings(teacherPart + headPart, error);
}

QList<StudentRecord> DatabaseManager::classRoster(const QString &gradeLevel, const QString &stream) const
{
    const QList<StudentRecord> active = students(QString(), gradeLevel, QStringLiteral("Active"));
    if (stream.isEmpty() || stream == QLatin1String("All Streams"))
        return active;
    QList<StudentRecord> result;
    for (const StudentRecord &s : active) {
        if (s.stream.compare(stream, Qt::CaseInsensitive) == 0)
            result.append(s);
    }
    return result;
}

bool DatabaseManager::setStudentFeeLocked(int studentId, bool locked, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("UPDATE students SET fee_locked = ? WHERE id = ?"));
    q.addBindValue(locked ? 1 : 0);
    q.addBindValue(studentId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No learner with id %1 exists.").arg(studentId));
        return false;
    }
    if (!logAudit(QStringLiteral("STUDENT_FEE_LOCK"),
            QStringLiteral("%1 fee lock for student ID %2")
                .arg(locked ? QStringLiteral("Set") : QStringLiteral("Cleared"))
                .arg(studentId),
            error))
        return false;
    return tx.commit(error);
}

bool DatabaseManager::studentOwnFeeLock(int studentId) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT fee_locked FROM students WHERE id = ?"));
    q.addBindValue(studentId);
    return execPrepared(q) && q.next() && q.value(0).toInt() == 1;
}

TeacherScope DatabaseManager::teacherScopeFor(const UserAccount &user) const
{
    // A request's own user: the staff row and lessons it is read from are
    // not what a request of that user changes, so one read serves it all.
    if (ThreadReadingState *reading = threadReading()) {
        const UserAccount &acting = reading->user;
        if (user.id != acting.id || user.username != acting.username || user.role != acting.role
            || user.fullName != acting.fullName)
            return readTeacherScope(user);
        if (!reading->scope)
            reading->scope = readTeacherScope(user);
        return *reading->scope;
    }
    if (m_requestUser && m_requestScope && user.id == m_requestUser->id
        && user.username == m_requestUser->username && user.role == m_requestUser->role
        && user.fullName == m_requestUser->fullName) {
        if (!m_requestScope->has_value())
            *m_requestScope = readTeacherScope(user);
        return **m_requestScope;
    }
    return readTeacherScope(user);
}

TeacherScope DatabaseManager::readTeacherScope(const UserAccount &user) const
{
    TeacherScope scope;
    // The rule that gives the role the teacher's pages: a role with those
    // pages and no scope would reach every learner.
    if (!RoleAccess::isTeacherRole(user.role))
        return scope;
    scope.scoped = true;

    const QSqlDatabase database = db();
    if (!database.isOpen())
        return scope;
    // A scope read in part could name the wrong member or miss a doubt, so a
    // short read grants nothing.
    const TeacherScope grantsNothing = scope;

    // Who the teacher is decides what the teacher may see, so the staff row
    // is found by an exact key: the sign-in name first, else the full name in
    // any letter case. An empty key matches nothing (the staff table's
    // default user name is ''), and two rows for one key are a doubt that
    // grants nothing.
    struct StaffMatch
    {
        int id = 0;
        QString fullName;
        QString assignedClass;
    };
    QList<StaffMatch> matches;
    const QString userName = user.username.trimmed();
    if (!userName.isEmpty()) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT id, full_name, assigned_class FROM staff WHERE network_username = ? "
                                 "ORDER BY id"));
        q.addBindValue(userName);
        if (execPrepared(q) && !forEachRow(q, [&] {
                matches.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
            }))
            return grantsNothing;
    }
    const QString fullName = user.fullName.trimmed();
    if (matches.isEmpty() && !fullName.isEmpty()) {
        // Letter case is folded here rather than in SQL, whose NOCASE knows
        // only ASCII letters.
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, full_name, assigned_class FROM staff ORDER BY id"))
            && !forEachRow(q, [&] {
                   const QString name = q.value(1).toString();
                   if (name.trimmed().compare(fullName, Qt::CaseInsensitive) == 0)
                       matches.append({q.value(0).toInt(), name, q.value(2).toString()});
               }))
            return grantsNothing;
    }
    if (matches.size() != 1)
        return scope;

    scope.staffId = matches.first().id;
    scope.fullName = matches.first().fullName;
    splitAssignedClass(matches.first().assignedClass, &scope.classGrade, &scope.classStream);
    if (scope.staffId <= 0)
        return scope;

    QSqlQuery cls(database);
    cls.prepare(QStringLiteral("SELECT grade_level, stream_name FROM classes_and_streams "
                               "WHERE class_teacher_id = ? ORDER BY id LIMIT 1"));
    cls.addBindValue(scope.staffId);
    if (execPrepared(cls) && cls.next()) {
        scope.classGrade = cls.value(0).toString();
        scope.classStream = cls.value(1).toString();
    }

    QSqlQuery lessons(database);
    lessons.prepare(QStringLiteral("SELECT DISTINCT grade_level, subject FROM timetable_entries "
                                   "WHERE teacher_id = ? ORDER BY grade_level, subject"));
    lessons.addBindValue(scope.staffId);
    if (execPrepared(lessons) && !forEachRow(lessons, [&] {
            const QString grade = lessons.value(0).toString().trimmed();
            const QString subject = lessons.value(1).toString().trimmed();
            if (!scope.grades.contains(grade))
                scope.grades.append(grade);
            if (!scope.subjects.contains(subject))
                scope.subjects.append(subject);
        }))
        return grantsNothing;
    return scope;
}

namespace {

// The grades, as the learners' rows spell them, whose learners a scoped
// teacher may reach (the stream of the class is left to the row's own check),
// so that a teacher's list reads a few grades and not the whole school;
// nothing when the grades cannot be read.
std::optional<QStringList> gradesInTeacherScope(const QSqlDatabase &database, TeacherScope scope)
{
    scope.classStream.clear();
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!database.isOpen() || !q.exec(QStringLiteral("SELECT DISTINCT grade_level FROM students")))
        return std::nullopt;
    QStringList grades;
    StudentRecord probe;
    while (q.next()) {
        probe.gradeLevel = q.value(0).toString();
        if (DatabaseManager::isStudentInTeacherScope(probe, scope))
            grades.append(probe.gradeLevel);
    }
    if (q.lastError().isValid())
        return std::nullopt;
    return grades;
}

// The ids of the learners of `grades` in the teacher's scope, its class's
// stream included; nothing when they cannot be read or are too many to be
// bound in one statement (the caller then reads the grades whole).
std::optional<QList<int>> learnerIdsInTeacherScope(
    const QSqlDatabase &database, const TeacherScope &scope, const QStringList &grades)
{
    constexpr qsizetype kBoundIdLimit = 2000;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!database.isOpen()
        || !q.prepare(QStringLiteral("SELECT id, grade_level, stream FROM students WHERE grade_level IN (%1)")
                          .arg(bindPlaceholders(grades.size()))))
        return std::nullopt;
    for (const QString &grade : grades)
        q.addBindValue(grade);
    QList<int> ids;
    StudentRecord probe;
    if (!execPrepared(q) || !forEachRow(q, [&] {
            probe.gradeLevel = q.value(1).toString();
            probe.stream = q.value(2).toString();
            if (DatabaseManager::isStudentInTeacherScope(probe, scope))
                ids.append(q.value(0).toInt());
        }))
        return std::nullopt;
    if (ids.size() > kBoundIdLimit)
        return std::nullopt;
    return ids;
}

} // namespace

bool DatabaseManager::isStudentInTeacherScope(const StudentRecord &student, const TeacherScope &scope)
{
    if (!scope.scoped)
        return true;
    if (!scope.classGrade.isEmpty() && scope.classGrade.compare(student.gradeLevel, Qt::CaseInsensitive) == 0
        && (scope.classStream.isEmpty()
            || scope.classStream.compare(student.stream, Qt::CaseInsensitive) == 0)) {
        return true;
    }
    return scope.grades.contains(student.gradeLevel, Qt::CaseInsensitive);
}

QList<StudentRecord> DatabaseManager::studentsForUser(const UserAccount &user, const QString &search,
    const QString &gradeLevel, const QString &stream, const QString &status) const
{
    const TeacherScope scope = teacherScopeFor(user);
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    QList<StudentRecord> listed;
    std::optional<QStringList> scopeGrades;
    if (scope.scoped && !byGrade)
        scopeGrades = gradesInTeacherScope(db(), scope);
    if (scopeGrades) {
        if (scopeGrades->isEmpty())
            return {};
        // A learner's full row carries the fee balance, summed over the
        // ledger: only the learners the scope keeps are read in full. The
        // grades' few columns decide who they are by the same check that
        // ends this function, so the list is the one the whole grades give.
        const std::optional<QList<int>> kept = learnerIdsInTeacherScope(db(), scope, *scopeGrades);
        if (kept && kept->isEmpty())
            return {};
        listed = kept ? readStudents(search, QString(), status, nullptr, &*kept)
                      : readStudents(search, QString(), status, nullptr, nullptr, &*scopeGrades);
    } else {
        listed = students(search, gradeLevel, status);
    }
    const bool byStream = !stream.isEmpty() && stream != QLatin1String("All Streams");
    // The whole school's records are large: those that stay are kept where
    // they are rather than copied into a second list.
    if (byStream || scope.scoped) {
        listed.removeIf([&](const StudentRecord &s) {
            return (byStream && s.stream.compare(stream, Qt::CaseInsensitive) != 0)
                || (scope.scoped && !isStudentInTeacherScope(s, scope));
        });
    }
    return listed;
}

QList<StudentRecord> DatabaseManager::learnerIdentitiesForUser(const UserAccount &user) const
{
    const TeacherScope scope = teacherScopeFor(user);
    QList<StudentRecord> listed = learnerIdentities(QString());
    if (scope.scoped)
        listed.removeIf([&](const StudentRecord &s) { return !isStudentInTeacherScope(s, scope); });
    return listed;
}

QList<AssessmentRecord> DatabaseManager::assessmentsForUser(
    const UserAccount &user, const QString &gradeLevel, const QString &term, int studentId) const
{
    return marksInScope(assessments(gradeLevel, term, studentId), teacherScopeFor(user));
}

QList<AssessmentRecord> DatabaseManager::reportCardAssessmentsForUser(
    const UserAccount &user, int studentId, const QString &term, const QString &academicYear) const
{
    return marksInScope(reportCardAssessments(studentId, term, academicYear), teacherScopeFor(user));
}

} // namespace orvanta
