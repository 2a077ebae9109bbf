// Classes and streams, and the school's subject catalogue with its built-in
// seventeen subjects.
#include "core/database/ClassStreamCount.h"
#include "core/database/DatabaseManager.h"

#include "core/database/DataModelReferences.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/IdentityHolders.h"
#include "core/database/PersonPresence.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/SqlUtil.h"
#include "core/database/StandingRow.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace orvanta {

namespace {

// Gives local clock text to the second with no zone, such as 2025-03-09T14:05:00. The fields run
// from year to second with fixed widths, so stored values sort in time order as plain text. The
// time comes from Clock rather than straight from Qt, so the stamps follow whatever Clock reports.
QString isoNow()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// The choosers' "All ..." entries (and an empty value) switch a filter off.
bool filterOff(const QString &value)
{
    // Only the start of the value is compared and case is ignored, so "All Grades" and "all
    // departments" both switch the filter off.
    return value.trimmed().isEmpty() || value.startsWith(QLatin1String("All"), Qt::CaseInsensitive);
}

// Expects a query already prepared and bound, runs it and keeps the first column. A query that
// cannot run and a read that breaks off midway both give an empty list, never half a list. Callers
// therefore cannot tell failure from "no rows" and treat both alike, by falling back to the
// catalogue.
QStringList textColumn(QSqlQuery &q)
{
    QStringList values;
    if (execPrepared(q) && !forEachRow(q, [&] { values << q.value(0).toString(); }))
        return {};
    return values;
}

// Reads by position, so the numbers must follow the column order of the SELECT in classStreams().
// A column added or moved there has to be moved here too, or the values land in the wrong fields
// without any error.
ClassStreamRecord classStreamFromRow(const QSqlQuery &q, const CurriculumCatalog &catalog)
{
    ClassStreamRecord r;
    r.id = q.value(0).toInt();
    // The grade is taken before the curriculum because resolveCurriculumId needs it as its second
    // argument.
    r.gradeLevel = q.value(2).toString();
    r.curriculumId = catalog.resolveCurriculumId(q.value(1).toString(), r.gradeLevel);
    r.streamName = q.value(3).toString();
    r.classTeacherId = q.value(4).toInt();
    r.classTeacherName = q.value(5).toString();
    r.room = q.value(6).toString();
    r.capacity = q.value(7).toInt();
    r.academicYear = q.value(8).toString();
    r.enrolledCount = q.value(9).toInt();
    return r;
}

// Reads by position as well. The order is that of the SELECT in schoolSubjects(), from id at 0 to
// sort_order at 9.
SubjectRecord subjectFromRow(const QSqlQuery &q)
{
    SubjectRecord r;
    r.id = q.value(0).toInt();
    r.curriculumId = q.value(1).toString();
    r.code = q.value(2).toString();
    r.name = q.value(3).toString();
    r.department = q.value(4).toString();
    r.category = q.value(5).toString();
    r.applicableGrades = q.value(6).toString();
    r.weeklyLessons = q.value(7).toInt();
    r.status = q.value(8).toString();
    r.sortOrder = q.value(9).toInt();
    return r;
}

// Holds plain character pointers to literals, so the table below needs no construction at
// start-up. The texts become QString only when seedDefaultSubjects() binds them.
struct BuiltInSubject
{
    const char *code;
    const char *name;
    const char *department;
    const char *category;
    const char *grades;
    int weeklyLessons;
};

// The same text that saveSchoolSubject() writes when a new subject is given no grades, so seeded
// and hand-made subjects read alike.
const char kEveryGrade[] = "All Grades";
const char kJuniorGrades[] = "Grade 7, Grade 8, Grade 9";

// The built-in catalogue in sort order (position + 1 is the sort order).
const BuiltInSubject kBuiltInSubjects[] = {
    {"MAT", "Mathematics", "Mathematics & Computing", "Compulsory", kEveryGrade, 5},
    {"ENG", "English Language", "Languages & Linguistics", "Compulsory", kEveryGrade, 5},
    {"KIS", "Kiswahili Lugha", "Languages & Linguistics", "Compulsory", kEveryGrade, 5},
    {"INT", "Integrated Science", "Pure & Applied Sciences", "Compulsory", kJuniorGrades, 5},
    {"AGR", "Agriculture & Nutrition", "Pure & Applied Sciences", "Compulsory", kEveryGrade, 4},
    {"PRE", "Pre-Technical & Computer Studies", "Technical & Vocational", "Compulsory", kJuniorGrades, 4},
    {"SST", "Social Studies & Citizenship", "Humanities & Social Sciences", "Compulsory", kEveryGrade, 4},
    {"CRE", "Christian Religious Education", "Humanities & Social Sciences", "Compulsory", kEveryGrade, 3},
    {"CAS", "Creative Arts & Sports", "Creative Arts & Sports", "Compulsory", kEveryGrade, 4},
    {"FRE", "French Language", "Foreign Languages", "Optional", kJuniorGrades, 3},
    {"GER", "German Language", "Foreign Languages", "Optional", kJuniorGrades, 3},
    {"ARA", "Arabic Language", "Foreign Languages", "Optional", kJuniorGrades, 3},
    {"CMP", "Computer Studies & Coding", "Mathematics & Computing", "Optional", kEveryGrade, 3},
    {"HOM", "Home Science & Hospitality", "Technical & Vocational", "Optional", kJuniorGrades, 3},
    {"MUS", "Music & Performing Arts", "Creative Arts & Sports", "Optional", kEveryGrade, 3},
    {"BST", "Business Studies", "Humanities & Social Sciences", "Optional", kJuniorGrades, 3},
    {"IRE", "Islamic Religious Education", "Humanities & Social Sciences", "Optional", kEveryGrade, 3},
};

// Counts the rows of one query with bound values; -1 when it cannot run.
int countNamingRows(
    const QSqlDatabase &database, const QString &sql, const QVariantList &values, QString *error)
{
    // The values are bound in list order, so each caller's list must match the question marks in
    // its SQL one for one.
    QSqlQuery q(database);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    // A failure must stay distinct from zero. Zero means nothing uses the name and a rename may go
    // on, while a negative count makes the callers refuse.
    if (!execPrepared(q, error) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The sentence that refuses a rename, naming what still uses the old name.
QString renameRefusedText(const QString &what, const QStringList &users)
{
    // Both texts go in through one arg() call, so a "%2" inside a class name is not taken for a
    // placeholder. With "The class Grade 7 (East)" and the users "3 learner(s)" and "1 lesson(s)",
    // the sentence begins "The class Grade 7 (East) cannot be renamed while 3 learner(s), 1
    // lesson(s) name it."
    return QStringLiteral("%1 cannot be renamed while %2 name it. Move them first, or keep the name.")
        .arg(what, users.join(QStringLiteral(", ")));
}

// A stream rename is allowed when no learner, other staff member or lesson
// names the old class, or when another stream of the same texts (another
// curriculum) still carries them. The teacher of the stream itself follows
// the save.
bool streamRenameAllowed(const QSqlDatabase &database, const QString &oldGrade, const QString &oldName,
    int ownTeacherId, int streamId, QString *error)
{
    // Looks for other rows with the same grade and an equal stream key. One such row is enough to
    // allow the rename at once, because learners and staff who carry the old texts still point at
    // a class that exists.
    const int twins = countNamingRows(database,
        QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE grade_level = ? "
                       "AND identity_key('stream', stream_name) = identity_key('stream', ?) AND id <> ?"),
        {oldGrade, oldName, streamId}, error);
    if (twins < 0)
        return false;
    if (twins > 0)
        return true;
    // Built in the "Grade 7 (East)" form that saveClassStream() writes into staff.assigned_class.
    // It serves both the staff count and the refusal sentence.
    const QString label = QStringLiteral("%1 (%2)").arg(oldGrade.trimmed(), oldName.trimmed());
    const int learners = countNamingRows(database,
        QStringLiteral("SELECT COUNT(*) FROM students WHERE grade_level = ? "
                       "AND identity_key('stream', stream) = identity_key('stream', ?)"),
        {oldGrade, oldName}, error);
    // Staff rows may hold the class in two spellings, "Grade 7 (East)" and "Grade 7 East", so both
    // are looked for. The stream's own teacher is left out, because saveClassStream() rewrites
    // that row in the same transaction and it must not block the rename.
    const int staff = countNamingRows(database,
        QStringLiteral("SELECT COUNT(*) FROM staff WHERE id <> ? AND TRIM(assigned_class) IN (?, ?)"),
        {ownTeacherId, label, QString(label).remove(QLatin1Char('(')).remove(QLatin1Char(')'))}, error);
    // Lessons belong to a grade: they name this stream's grade only when no
    // other stream of that grade is left.
    const int sameGrade = countNamingRows(database,
        QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE grade_level = ? AND id <> ?"),
        {oldGrade, streamId}, error);
    // With Grade 7 East and Grade 7 West on file, renaming East leaves sameGrade at 1 and the
    // lessons are not counted. With East alone it is 0, and each Grade 7 lesson counts against the
    // rename. A failed count of -1 also skips this query and is caught by the test that follows.
    const int lessons = sameGrade == 0
        ? countNamingRows(database,
            QStringLiteral("SELECT COUNT(*) FROM timetable_entries WHERE grade_level = ?"), {oldGrade}, error)
        : 0;
    // A count that failed says nothing about use, so the rename is refused rather than let
    // through. The reason is whatever the failing query put in error.
    if (learners < 0 || staff < 0 || sameGrade < 0 || lessons < 0)
        return false;
    QStringList users;
    if (learners > 0)
        users << QStringLiteral("%1 learner(s)").arg(learners);
    if (staff > 0)
        users << QStringLiteral("%1 staff member(s)").arg(staff);
    if (lessons > 0)
        users << QStringLiteral("%1 lesson(s)").arg(lessons);
    if (users.isEmpty())
        return true;
    setError(error, renameRefusedText(QStringLiteral("The class %1").arg(label), users));
    return false;
}

// The same for a subject: marks, lessons, relief lessons, projects, exam
// papers and the teaching subjects of staff name it by its text.
bool subjectRenameAllowed(const QSqlDatabase &database, const QString &oldName, int subjectId, QString *error)
{
    // The name is compared as exact text, the same way the counts below compare it. Another
    // subject with the very same name, for instance under another curriculum, keeps the marks and
    // lessons attached to something that exists.
    const int twins = countNamingRows(database,
        QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE name = ? AND id <> ?"),
        {oldName, subjectId}, error);
    if (twins < 0)
        return false;
    if (twins > 0)
        return true;
    // Pairs a table with the words for its rows in the refusal sentence. A further table that
    // stores a subject by its name in a "subject" column only needs another entry in the array.
    struct Use
    {
        const char *table;
        const char *what;
    };
    static const Use uses[] = {{"assessments", "mark(s)"}, {"timetable_entries", "lesson(s)"},
        {"relief_assignments", "relief lesson(s)"}, {"cbc_projects", "project(s)"},
        {"exam_papers", "exam paper(s)"}};
    QStringList users;
    for (const Use &use : uses) {
        // A table name cannot be bound as a value, so it is put into the SQL text. That works only
        // because it comes from the fixed array above; the subject name, which users type, stays a
        // bound value.
        const int count = countNamingRows(database,
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE subject = ?").arg(QLatin1String(use.table)),
            {oldName}, error);
        if (count < 0)
            return false;
        if (count > 0)
            users << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(use.what));
    }
    // Staff keep their subjects as one comma-separated text, so equality in SQL would miss them.
    // The rows are read and split here instead: "Mathematics, French Language" gives two parts,
    // and each is trimmed before it is compared as a whole.
    QSqlQuery staff(database);
    staff.prepare(QStringLiteral("SELECT teaching_subjects FROM staff WHERE teaching_subjects <> ''"));
    int teachers = 0;
    if (!readRows(
            staff,
            [&] {
                for (const QString &part : staff.value(0).toString().split(QLatin1Char(','))) {
                    if (part.trimmed() == oldName.trimmed()) {
                        // Leaving the inner loop at the first match counts a staff member once,
                        // even if the subject stands twice in the list.
                        ++teachers;
                        break;
                    }
                }
            },
            error))
        return false;
    if (teachers > 0)
        users << QStringLiteral("%1 staff member(s)").arg(teachers);
    if (users.isEmpty())
        return true;
    setError(error, renameRefusedText(QStringLiteral("The subject %1").arg(oldName.trimmed()), users));
    return false;
}

} // namespace

// ---- Classes and streams ----

void DatabaseManager::splitAssignedClass(const QString &assignedClass, QString *grade, QString *stream)
{
    // Both pointers are written on either path, so they must not be null, and the caller's earlier
    // values never remain.
    const QString text = assignedClass.trimmed();
    // The last opening bracket is the one that counts, so a grade with brackets of its own
    // survives. In "Grade 7 (East)" the bracket is at 8 and the size is 14, so the stream is the
    // 14 - 8 - 2 = 4 characters from position 9, "East", and the grade is the trimmed text before
    // it, "Grade 7".
    const int open = int(text.lastIndexOf(QLatin1Char('(')));
    if (open >= 0 && text.endsWith(QLatin1Char(')'))) {
        *stream = text.mid(open + 1, text.size() - open - 2).trimmed();
        *grade = text.left(open).trimmed();
    } else {
        *grade = text;
        // Without a closing bracket at the end, the whole text becomes the grade and the stream is
        // emptied.
        stream->clear();
    }
}

// Counts rows without building any records or counting learners. Zero is also the answer when the
// connection is closed or the query fails, so it does not prove that the school has no classes.
int classStreamCount()
{
    // The false argument asks Qt not to open the connection when it is closed, so merely asking
    // for the count never opens a database.
    const QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
    if (!database.isOpen())
        return 0;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The filters become one SQL statement, and the rows are then put in school order in memory. With
// countEnrolled false, the learner count is replaced by a literal 0, which spares a subquery for
// each stream; enrolledCount then means "not counted", not "empty class".
QList<ClassStreamRecord> DatabaseManager::classStreams(
    const QString &search, const QString &curriculum, const QString &gradeLevel, bool countEnrolled) const
{
    QList<ClassStreamRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // A curriculum stored as NULL or empty is read as kenyan_cbc, and the curriculum filter
    // further down uses the same expression, so it finds exactly the rows shown under that id.
    // "WHERE 1=1" lets every filter be appended with a plain AND, whichever of them are in use.
    QString sql = QStringLiteral(
        "SELECT cs.id, COALESCE(NULLIF(cs.curriculum_id, ''), 'kenyan_cbc'), cs.grade_level, cs.stream_name, "
        "cs.class_teacher_id, cs.class_teacher_name, cs.room, cs.capacity, cs.academic_year, "
        "%1 AS enrolled FROM classes_and_streams cs WHERE 1=1 ")
                      .arg(countEnrolled
                              ? QStringLiteral("(SELECT COUNT(*) FROM students s WHERE s.grade_level "
                                               "= cs.grade_level AND identity_key('stream', s.stream) "
                                               "= identity_key('stream', cs.stream_name) AND %1)")
                                    .arg(presentStatusSql(QStringLiteral("s.status")))
                              : QStringLiteral("0"));
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        sql += QStringLiteral("AND (cs.grade_level LIKE :q OR cs.stream_name LIKE :q "
                              "OR cs.class_teacher_name LIKE :q OR cs.room LIKE :q) ");
    }
    // Decided once, because the SQL text and the bound values must agree on whether :cur is there.
    const bool byCurriculum = !filterOff(curriculum);
    if (byCurriculum)
        sql += QStringLiteral("AND COALESCE(NULLIF(cs.curriculum_id, ''), 'kenyan_cbc') = :cur ");
    // A grade chosen is the statement's: the other grades' streams are not
    // read, nor their learners counted.
    if (!gradeLevel.isEmpty())
        sql += QStringLiteral("AND cs.grade_level = :grade ");
    // The order by stream name matters even though the list is sorted again below: that sort is
    // stable and keeps this order within a grade.
    sql += QStringLiteral("ORDER BY cs.curriculum_id, cs.grade_level, cs.stream_name");

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":q"), QString(QLatin1Char('%') + text + QLatin1Char('%')));
    // The value goes through the same resolver that saving uses, with no grade to help, so it is
    // compared with the kind of id that is stored.
    if (byCurriculum)
        q.bindValue(QStringLiteral(":cur"), catalog.resolveCurriculumId(curriculum, QString()));
    // Unlike the curriculum, the grade is off only when empty. An "All ..." entry would be looked
    // up as a grade of that name, so callers must pass an empty text for every grade.
    if (!gradeLevel.isEmpty())
        q.bindValue(QStringLiteral(":grade"), gradeLevel);
    // A read that fails gives no streams at all, so a partial list is never taken for the full
    // one.
    if (!readRows(q, [&] { result.append(classStreamFromRow(q, catalog)); }))
        return {};
    // Text order puts "Grade 10" before "Grade 2" and PP1 last: the school's
    // own curricula come first, each curriculum's grades in its own order;
    // the streams of a grade keep their order by name.
    QStringList curriculumOrder = catalog.activeCurriculumIds();
    // Puts the remaining curricula behind the active ones without repeats. With B active and A, B,
    // C in the catalogue, the order becomes B, A, C.
    for (const CurriculumDefinition &definition : catalog.allCurricula()) {
        if (!curriculumOrder.contains(definition.id))
            curriculumOrder.append(definition.id);
    }
    QHash<int, int> gradeRankOfRow;
    // The ranks are worked out once per row and kept by stream id, because the comparison below
    // runs many more times than there are rows. A grade its curriculum does not know has a
    // negative rank, which would sort it first; the largest int puts it last instead.
    for (const ClassStreamRecord &stream : std::as_const(result)) {
        const int rank = catalog.gradeRank(stream.gradeLevel, stream.curriculumId);
        gradeRankOfRow.insert(stream.id, rank < 0 ? std::numeric_limits<int>::max() : rank);
    }
    // Stability is what keeps the streams of one grade in the name order of the query, since the
    // comparison treats them as equal. A plain std::sort could shuffle East and West of the same
    // grade.
    std::stable_sort(
        result.begin(), result.end(), [&](const ClassStreamRecord &a, const ClassStreamRecord &b) {
            const int curriculumA = int(curriculumOrder.indexOf(a.curriculumId));
            const int curriculumB = int(curriculumOrder.indexOf(b.curriculumId));
            if (curriculumA != curriculumB)
                return curriculumA < curriculumB;
            return gradeRankOfRow.value(a.id) < gradeRankOfRow.value(b.id);
        });
    return result;
}

// Adds a stream when the id is not positive and changes one otherwise. The checks come first, then
// the stream row, the previous teacher, the new teacher and the audit entry. All of it shares one
// transaction, so each early return after the guard leaves the commit undone, and new steps belong
// before that commit.
bool DatabaseManager::saveClassStream(const ClassStreamRecord &stream, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QString now = isoNow();
    // Resolved once, so that the check for a second stream, the stored row and the audit text all
    // use the same curriculum id.
    const QString curriculumId
        = CurriculumCatalog::instance().resolveCurriculumId(stream.curriculumId, stream.gradeLevel);
    const bool isUpdate = stream.id > 0;
    // A new stream is given this year and a full room's desks unless told;
    // a stored stream keeps what is stored, even none, when another field
    // is saved.
    QString year = stream.academicYear.trimmed();
    if (year.isEmpty() && !isUpdate)
        year = currentAcademicYear();
    // A class teacher's class is the widest part of a teacher's marking
    // scope, so no teacher may give a class to anyone, himself included.
    if (teacherScopeFor(actingUser()).scoped) {
        setError(error, RoleAccess::accessRestrictedText(actingUser().role));
        return false;
    }
    // The trimmed forms serve for comparing with the stored texts and for the class name given to
    // the teacher.
    const QString newGrade = stream.gradeLevel.trimmed();
    const QString newName = stream.streamName.trimmed();

    // The stream, its teacher's assigned class and the previous teacher's
    // are saved together: a failing teacher update must not leave a stream
    // whose teacher was never told. A teacher id that names no staff row
    // changes nothing and is fine.
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    // For a new stream these three stay as they are: there is no teacher to relieve, and the check
    // for a stream of the same name always runs.
    int previousTeacherId = 0;
    QString previousClass;
    bool keptAsItStands = false;
    if (isUpdate) {
        QSqlQuery stored(database);
        stored.prepare(QStringLiteral(
            "SELECT grade_level, stream_name, class_teacher_id FROM classes_and_streams WHERE id = ?"));
        stored.addBindValue(stream.id);
        if (!execPrepared(stored, error))
            return false;
        // When the id names no row, nothing is refused here. The UPDATE further down then changes
        // no row, and that is where the missing stream is reported.
        if (stored.next()) {
            const QString oldGrade = stored.value(0).toString();
            const QString oldName = stored.value(1).toString();
            // The given texts pass through nonNullText with the same arguments as in the write
            // below, so the stored text is compared with what would really be written.
            keptAsItStands = writtenAlike(oldGrade, nonNullText(stream.gradeLevel, true))
                && writtenAlike(oldName, nonNullText(stream.streamName, true));
            previousTeacherId = stored.value(2).toInt();
            // Built the same way as newClass further down, so the two can be compared as plain
            // text to see whether the class was renamed.
            previousClass = QStringLiteral("%1 (%2)").arg(oldGrade.trimmed(), oldName.trimmed());
            // Learners, lessons and teachers are tied to a stream by its
            // texts: a rename would leave them in a class that no longer
            // exists, so it waits until nothing names the old class.
            if ((oldGrade != newGrade || oldName != newName)
                && !streamRenameAllowed(database, oldGrade, oldName, previousTeacherId, stream.id, error))
                return false;
        }
    }
    // One stream of a grade to a name however spelt ("North", "north",
    // "No rth" with a no-break space, "NORTH "): a second is refused naming
    // the first. Checked only when the grade or the name changes, so twins
    // an older file holds stay editable.
    if (!keptAsItStands) {
        // The key of the new name is made in C++ and compared with keys made by the SQL function
        // identity_key, so the two must give the same key for the same text. A new stream's id
        // matches no stored row, so "id <> ?" then leaves nothing out; for an update it keeps the
        // stream from clashing with itself.
        QSqlQuery same(database);
        same.prepare(QStringLiteral(
            "SELECT id, stream_name, grade_level FROM classes_and_streams WHERE id <> ? AND grade_level = ? "
            "AND COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc') = ? "
            "AND identity_key('stream', stream_name) = ? ORDER BY id"));
        same.addBindValue(stream.id);
        same.addBindValue(nonNullText(stream.gradeLevel, true));
        same.addBindValue(curriculumId);
        same.addBindValue(identityKey(IdentityKind::Stream, newName));
        QList<IdentityHolder> holders;
        if (!execPrepared(same, error)
            || !forEachRow(
                same,
                [&] {
                    // Keeps the spelling that is stored, so the refusal can show "North" to
                    // someone who typed "north".
                    holders.append({same.value(0).toInt(), same.value(1).toString(),
                        QStringLiteral("the stream of %1").arg(same.value(2).toString())});
                },
                error))
            return false;
        if (!holders.isEmpty()) {
            setError(error, identityTakenText(QStringLiteral("Stream"), newName, holders));
            return false;
        }
    }
    QSqlQuery q(database);
    if (isUpdate) {
        q.prepare(QStringLiteral(
            "UPDATE classes_and_streams SET curriculum_id = ?, grade_level = ?, stream_name = ?, "
            // An id stored as NULL reads as none (0): saved as none, it stays
            // as stored.
            "class_teacher_id = CASE WHEN COALESCE(class_teacher_id, 0) = ? THEN class_teacher_id ELSE ? "
            "END, "
            "class_teacher_name = ?, room = ?, capacity = ?, academic_year = ? WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                           "class_teacher_id, class_teacher_name, room, capacity, academic_year, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    // Both statements share this run of values, so the order here must suit both. The UPDATE needs
    // the teacher id twice, for the CASE test and for its ELSE, which makes ten values against
    // nine for the INSERT.
    q.addBindValue(curriculumId);
    q.addBindValue(nonNullText(stream.gradeLevel, true));
    q.addBindValue(nonNullText(stream.streamName, true));
    q.addBindValue(stream.classTeacherId);
    if (isUpdate)
        q.addBindValue(stream.classTeacherId);
    q.addBindValue(nonNullText(stream.classTeacherName, true));
    q.addBindValue(nonNullText(stream.room, true));
    // Only a new stream gets 45 in place of a capacity below 1. An update writes the number as
    // given, so a stored 0 stays 0 when only the room is changed.
    q.addBindValue(stream.capacity < 1 && !isUpdate ? 45 : stream.capacity);
    q.addBindValue(nonNullText(year));
    // The last placeholder is the row id in the UPDATE and created_at in the INSERT. An update
    // therefore leaves the creation time alone.
    q.addBindValue(isUpdate ? QVariant(stream.id) : QVariant(now));
    if (!execPrepared(q, error))
        return false;
    // SQLite counts a row that the WHERE matched even when its values did not change, so zero here
    // means that the id does not exist, not that nothing was edited.
    if (isUpdate && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No class stream with id %1 exists.").arg(stream.id));
        return false;
    }

    // The teacher who had the class gives it up with the stream: left in the
    // staff row, the class would stay in that teacher's marking scope. Only
    // a row that still names this class is cleared.
    if (previousTeacherId > 0 && previousTeacherId != stream.classTeacherId) {
        // The old class text is used, since the staff row still carries it even when this save
        // also renames the stream. If Grade 7 (East) passes from teacher 4 to teacher 9, row 4 is
        // emptied while it reads "Grade 7 (East)" or "Grade 7 East", but is left alone if it
        // already reads "Grade 8 (West)".
        QSqlQuery previous(database);
        previous.prepare(QStringLiteral(
            "UPDATE staff SET assigned_class = '' WHERE id = ? AND TRIM(assigned_class) IN (?, ?)"));
        previous.addBindValue(previousTeacherId);
        previous.addBindValue(previousClass);
        // The staff dialog's homeroom chooser stores the class without brackets.
        previous.addBindValue(QString(previousClass).remove(QLatin1Char('(')).remove(QLatin1Char(')')));
        if (!execPrepared(previous, error))
            return false;
    }
    // The teacher learns the class when given it or when it is renamed; a
    // save that leaves both alone (a room, a capacity) must not pull back a
    // teacher given another class meanwhile.
    const QString newClass = QStringLiteral("%1 (%2)").arg(newGrade, newName);
    // Renaming East to West with the same teacher makes "Grade 7 (East)" differ from "Grade 7
    // (West)", so the staff row is written. Changing only the room leaves both the teacher and the
    // class text equal, and the row is not touched. A teacher id of 0 means none.
    if (stream.classTeacherId > 0
        && (!isUpdate || previousTeacherId != stream.classTeacherId || previousClass != newClass)) {
        QSqlQuery teacher(database);
        teacher.prepare(QStringLiteral("UPDATE staff SET assigned_class = ? WHERE id = ?"));
        teacher.addBindValue(newClass);
        teacher.addBindValue(stream.classTeacherId);
        if (!execPrepared(teacher, error))
            return false;
    }
    // Written inside the transaction, so the change and its audit entry are kept together or not
    // at all. If the entry cannot be written, the save is refused.
    if (!logAudit(QStringLiteral("CLASS_STREAM_SAVED"),
            QStringLiteral("Saved class stream [%1]: %2 - %3 (Teacher: %4, Room: %5)")
                .arg(
                    curriculumId, stream.gradeLevel, stream.streamName, stream.classTeacherName, stream.room),
            error))
        return false;
    return tx.commit(error);
}

// Saves a form whose record may have changed since it was read. asRead holds the values the form
// was filled with, and the stored row is read again inside the transaction to compare against
// them. The write itself is saveClassStream(), with its permission, rename and name checks; it
// makes its own TransactionGuard inside the outer transaction, so nested guards have to keep
// working.
bool DatabaseManager::saveClassStreamEdit(
    const ClassStreamRecord &stream, FormRead<ClassStreamRecord> &asRead, QString *error)
{
    // A new stream has no stored row to compare with, so it goes straight to the plain save.
    if (stream.id <= 0)
        return saveClassStream(stream, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, stream,
        QStringLiteral("%1 %2").arg(asRead.read.gradeLevel.trimmed(), asRead.read.streamName.trimmed()),
        "class", [&] { return recordWithId(classStreams(), stream.id); },
        [&](ChangedSinceRead &check, ClassStreamRecord &merged, const ClassStreamRecord &stored) {
            // Each field that saveClassStream() writes has its line here, and a new one needs a
            // line too. The enrolled count is absent because it is calculated on reading and not
            // stored.
            check.member(
                QStringLiteral("curriculum"), &ClassStreamRecord::curriculumId, asRead, merged, stored);
            check.member(QStringLiteral("grade"), &ClassStreamRecord::gradeLevel, asRead, merged, stored);
            check.member(
                QStringLiteral("stream name"), &ClassStreamRecord::streamName, asRead, merged, stored);
            // The teacher's name first: a refusal names the teacher given meanwhile.
            check.member(QStringLiteral("class teacher"), &ClassStreamRecord::classTeacherName, asRead,
                merged, stored);
            check.member(
                QStringLiteral("class teacher"), &ClassStreamRecord::classTeacherId, asRead, merged, stored);
            check.member(QStringLiteral("room"), &ClassStreamRecord::room, asRead, merged, stored);
            check.member(
                QStringLiteral("seating capacity"), &ClassStreamRecord::capacity, asRead, merged, stored);
            check.member(
                QStringLiteral("academic year"), &ClassStreamRecord::academicYear, asRead, merged, stored);
        },
        [&](const ClassStreamRecord &merged, QString *why) { return saveClassStream(merged, why); }, error);
}

// Supplies only the permission check, the table, the id and the audit name. The deletion and its
// messages come from deleteRecord(), which deleteSchoolSubject() uses as well.
bool DatabaseManager::deleteClassStream(int streamId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("classes_and_streams");
    request.id = streamId;
    request.auditAction = QStringLiteral("CLASS_STREAM_DELETED");
    return deleteRecord(request, error);
}

// Grades that have classes win over the curricula as soon as there is one class. A closed database
// or a failed read leaves the list empty and so leads to the same fallback as a school without
// classes.
QStringList DatabaseManager::gradeLevels() const
{
    QStringList grades;
    const QSqlDatabase database = db();
    if (database.isOpen()) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT DISTINCT grade_level FROM classes_and_streams"));
        grades = textColumn(q);
    }
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    if (!grades.isEmpty())
        return catalog.inGradeOrder(grades);
    // Without classes the school's curricula speak for it, within the levels
    // its type teaches.
    const QString schoolType = setting(QStringLiteral("school_type"));
    QStringList taught;
    for (const QString &grade : catalog.activeGradeLevels()) {
        if (CurriculumCatalog::schoolTypeTeaches(schoolType, grade))
            taught.append(grade);
    }
    return taught;
}

// DISTINCT is needed because streams of several curricula can share a grade and a name. If nothing
// is found or read, the catalogue's houses are offered, so a chooser is not left blank merely
// because no class exists yet.
QStringList DatabaseManager::streamsOfGrade(const QString &gradeLevel) const
{
    QStringList streams;
    const QSqlDatabase database = db();
    if (database.isOpen()) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT DISTINCT stream_name FROM classes_and_streams WHERE grade_level = ? "
                                 "ORDER BY stream_name"));
        // Qt binds a null QString as SQL NULL, and a comparison with NULL matches no row.
        q.addBindValue(nonNullText(gradeLevel));
        streams = textColumn(q);
    }
    return streams.isEmpty() ? CurriculumCatalog::instance().activeHouses() : streams;
}

// Makes each combination of the given grades and names, passing over those that exist. Three
// grades and two names with one stream already there give five new rows. It is one transaction, so
// an INSERT that fails drops the whole batch and not just its own row.
bool DatabaseManager::generateClassStreams(const QStringList &gradeLevels, const QStringList &streamNames,
    int capacity, QString *error, const QString &curriculum)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    if (gradeLevels.isEmpty() || streamNames.isEmpty()) {
        setError(error, QStringLiteral("Please specify at least one Grade Level and one Stream Name."));
        return false;
    }
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    const QString now = isoNow();
    const QString year = currentAcademicYear();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    // A stream typed by hand or on a phone as "east" or "East " is the
    // generator's "East": passed over, not made again beside it.
    QSqlQuery lookup(database);
    // Prepared once and bound again for each pair. It runs inside the same transaction as the
    // inserts, so it also sees the streams just made: "East" and "east" in one list give a single
    // stream.
    lookup.prepare(QStringLiteral(
        "SELECT id FROM classes_and_streams WHERE curriculum_id = ? AND "
        "grade_level = ? AND identity_key('stream', stream_name) = identity_key('stream', ?)"));
    // Teacher id 0 together with the name "Unassigned" stands for no class teacher, so no staff
    // row needs changing here, unlike in saveClassStream().
    QSqlQuery insert(database);
    insert.prepare(QStringLiteral(
        "INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, class_teacher_id, "
        "class_teacher_name, room, capacity, academic_year, created_at) "
        "VALUES (?, ?, ?, 0, 'Unassigned', ?, ?, ?, ?)"));
    int created = 0;
    for (const QString &rawGrade : gradeLevels) {
        const QString grade = rawGrade.trimmed();
        if (grade.isEmpty())
            continue;
        // Resolved for each grade and not once for the batch, because the grade takes part in the
        // choice.
        const QString curriculumId = catalog.resolveCurriculumId(curriculum, grade);
        for (const QString &rawStream : streamNames) {
            const QString streamName = rawStream.trimmed();
            if (streamName.isEmpty())
                continue;
            lookup.addBindValue(curriculumId);
            lookup.addBindValue(grade);
            lookup.addBindValue(streamName);
            const bool exists = execPrepared(lookup) && lookup.next();
            // Closes the SELECT before the same query object is bound again and before the
            // transaction is committed.
            lookup.finish();
            if (exists)
                continue;
            insert.addBindValue(curriculumId);
            insert.addBindValue(grade);
            insert.addBindValue(streamName);
            // Only the first ten characters of the grade are used, to keep the room name short.
            // "Grade 10" with "East" gives "Room Grade 10 East", while "Kindergarten" is cut to
            // "Room Kindergart East".
            insert.addBindValue(QStringLiteral("Room %1 %2").arg(grade.left(10), streamName));
            insert.addBindValue(capacity <= 0 ? 45 : capacity);
            insert.addBindValue(nonNullText(year));
            insert.addBindValue(now);
            if (!execPrepared(insert, error))
                return false;
            // Counts the rows really added, so the audit text does not include streams that were
            // passed over. A run that adds none is still logged and succeeds.
            ++created;
        }
    }
    if (!logAudit(QStringLiteral("CLASS_BATCH_GENERATION"),
            QStringLiteral("Batch generated %1 class streams across %2 grades.")
                .arg(created)
                .arg(gradeLevels.size()),
            error))
        return false;
    return tx.commit(error);
}

// ---- School subject catalogue ----

QList<SubjectRecord> DatabaseManager::schoolSubjects(const QString &search, const QString &department,
    const QString &category, const QString &curriculum) const
{
    QList<SubjectRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    // The columns must stay in the order subjectFromRow() reads them. As with the streams, a NULL
    // or empty curriculum is shown and filtered as kenyan_cbc.
    QString sql = QStringLiteral(
        "SELECT id, COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc'), code, name, department, category, "
        "applicable_grades, weekly_lessons, status, sort_order FROM school_subjects WHERE 1=1");
    const QString text = search.trimmed();
    // Each flag is used twice, for the SQL text and for the binding, so the statement and its
    // values cannot disagree.
    const bool byDepartment = !filterOff(department);
    const bool byCategory = !filterOff(category);
    const bool byCurriculum = !filterOff(curriculum);
    if (!text.isEmpty())
        sql += QStringLiteral(" AND (code LIKE :q OR name LIKE :q OR department LIKE :q)");
    if (byDepartment)
        sql += QStringLiteral(" AND department = :dept");
    if (byCategory)
        sql += QStringLiteral(" AND category = :cat");
    if (byCurriculum)
        sql += QStringLiteral(" AND COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc') = :cur");
    // The id comes last so that subjects with equal sort order and name keep the same order from
    // one read to the next. curriculumSubjects() relies on this when it keeps the first subject of
    // each name.
    sql += QStringLiteral(" ORDER BY sort_order ASC, name ASC, id ASC");

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    // The one bound value fills all three places where :q stands.
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":q"), QString(QLatin1Char('%') + text + QLatin1Char('%')));
    if (byDepartment)
        q.bindValue(QStringLiteral(":dept"), department.trimmed());
    if (byCategory)
        q.bindValue(QStringLiteral(":cat"), category.trimmed());
    if (byCurriculum)
        q.bindValue(
            QStringLiteral(":cur"), CurriculumCatalog::instance().resolveCurriculumId(curriculum, QString()));
    if (!readRows(q, [&] { result.append(subjectFromRow(q)); }))
        return {};
    return result;
}

// Gives the active subjects of one curriculum, one per name, and turns to the catalogue's own list
// only when the database has none. Subjects from the catalogue carry just a curriculum and a name,
// with no id of a stored row, so they are not to be saved or deleted as if they were on file.
QList<SubjectRecord> DatabaseManager::curriculumSubjects(const QString &curriculumId) const
{
    QList<SubjectRecord> result;
    QSet<QString> names;
    for (const SubjectRecord &subject : schoolSubjects(QString(), QString(), QString(), curriculumId)) {
        // The first row of a name wins, and since the rows come in sort order that is the one with
        // the lowest sort order.
        if (subject.status == QLatin1String("Active") && !names.contains(subject.name)) {
            names.insert(subject.name);
            result.append(subject);
        }
    }
    if (!result.isEmpty())
        return result;
    // The set is still empty here, because a name enters it only along with a result. From here on
    // it guards against a name that the definition lists twice.
    for (const QString &name : CurriculumCatalog::instance().curriculumDefinition(curriculumId).subjects) {
        if (names.contains(name))
            continue;
        names.insert(name);
        SubjectRecord subject;
        subject.curriculumId = curriculumId;
        subject.name = name;
        result.append(subject);
    }
    return result;
}

// Adds or changes one subject in a single transaction: the stored row is read first, then rename,
// name and code are checked, then the row and its audit entry are written. For an update, the
// stored row decides whether a field counts as changed, and only changed names and codes are
// checked.
bool DatabaseManager::saveSchoolSubject(const SubjectRecord &subject, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QString now = isoNow();
    const QString curriculumId
        = CurriculumCatalog::instance().resolveCurriculumId(subject.curriculumId, subject.applicableGrades);
    const bool isUpdate = subject.id > 0;
    // The check of the old name and the write stand together.
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    // What stands: a value given as it stands (one the form's user left) is
    // written back as it is; the defaults take the place of what is given
    // empty, never of what stands empty.
    StandingRow<SubjectRecord> standing;
    if (isUpdate) {
        const SubjectRecord row = recordWithId(schoolSubjects(), subject.id);
        // The id comparison tells a row that was found from the empty record that stands for none.
        // The list is read without filters, so subjects that are not active are found as well.
        standing = StandingRow<SubjectRecord>(row, row.id == subject.id);
        if (!standing.exists()) {
            setError(error, recordGoneText(QStringLiteral("subject"), subject.name));
            return false;
        }
        // Marks, lessons and teachers name a subject by its text: a rename
        // would leave them under a subject that no longer exists.
        if (standing.row().name != subject.name.trimmed() && !standing.kept(&SubjectRecord::name, subject)
            && !subjectRenameAllowed(database, standing.row().name, subject.id, error))
            return false;
    }
    // One subject of a curriculum to a name, and one to a code, however
    // spelt ("zoology " under another code beside "Zoology"): marks posted
    // under either would split. A name or code kept as it stands is not
    // checked again (twins an older file holds stay editable).
    if (!isUpdate || !standing.kept(&SubjectRecord::name, subject)) {
        // The check stays within one curriculum, so two curricula may each have a "Mathematics".
        // Ordering by id lists the holders oldest first in the refusal.
        QSqlQuery same(database);
        same.prepare(QStringLiteral("SELECT id, name, code FROM school_subjects WHERE id <> ? "
                                    "AND COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc') = ? "
                                    "AND identity_key('subject_name', name) = ? ORDER BY id"));
        same.addBindValue(subject.id);
        same.addBindValue(curriculumId);
        same.addBindValue(identityKey(IdentityKind::SubjectName, subject.name));
        QList<IdentityHolder> holders;
        if (!execPrepared(same, error)
            || !forEachRow(
                same,
                [&] {
                    holders.append({same.value(0).toInt(), same.value(1).toString(),
                        QStringLiteral("the subject coded %1").arg(same.value(2).toString())});
                },
                error))
            return false;
        if (!holders.isEmpty()) {
            setError(error, identityTakenText(QStringLiteral("Subject name"), subject.name, holders));
            return false;
        }
    }
    // Unlike the name check above, this one is given no curriculum, only the code and the id of
    // the row to leave out.
    if ((!isUpdate || !standing.kept(&SubjectRecord::code, subject))
        && !identityFree(
            database, kSubjectCodes, QStringLiteral("Subject code"), subject.code, subject.id, error))
        return false;
    // Picks what to write for one text field: the stored value when the form left it as it stands,
    // otherwise the given one with its default. A category stored empty and left empty stays
    // empty, while a new subject without a category becomes "Compulsory".
    const auto text = [&](QString SubjectRecord::*member, const QString &given) {
        return nonNullText(standing.written(member, subject, given));
    };
    QSqlQuery q(database);
    if (isUpdate) {
        q.prepare(QStringLiteral(
            "UPDATE school_subjects SET curriculum_id = ?, code = ?, name = ?, department = ?, "
            "category = ?, applicable_grades = ?, weekly_lessons = ?, status = ?, "
            "sort_order = ? WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO school_subjects (curriculum_id, code, name, department, category, "
                           "applicable_grades, weekly_lessons, status, sort_order, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    q.addBindValue(curriculumId);
    // A new or changed code is stored in capitals, so "mat" becomes "MAT". A stored code that was
    // left alone keeps its spelling.
    q.addBindValue(text(&SubjectRecord::code, nonNullText(subject.code.toUpper(), true)));
    q.addBindValue(text(&SubjectRecord::name, nonNullText(subject.name, true)));
    q.addBindValue(text(&SubjectRecord::department, nonNullText(subject.department, true)));
    q.addBindValue(
        text(&SubjectRecord::category, orDefault(subject.category.trimmed(), QStringLiteral("Compulsory"))));
    q.addBindValue(text(&SubjectRecord::applicableGrades,
        orDefault(subject.applicableGrades.trimmed(), QStringLiteral("All Grades"))));
    // Fewer than one lesson a week becomes 5, but a stored 0 that the form did not touch is
    // written back as 0.
    q.addBindValue(standing.written(
        &SubjectRecord::weeklyLessons, subject, subject.weeklyLessons < 1 ? 5 : subject.weeklyLessons));
    q.addBindValue(
        text(&SubjectRecord::status, orDefault(subject.status.trimmed(), QStringLiteral("Active"))));
    // Written as given, without a default: 0 is a valid position and sorts ahead of the seeded
    // subjects, which start at 1.
    q.addBindValue(subject.sortOrder);
    // As for streams, the last value is the row id when updating and the creation time when
    // adding.
    q.addBindValue(isUpdate ? QVariant(subject.id) : QVariant(now));
    if (!execPrepared(q, error))
        return false;
    if (isUpdate && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No subject with id %1 exists.").arg(subject.id));
        return false;
    }
    if (!logAudit(QStringLiteral("SUBJECT_SAVED"),
            QStringLiteral("Saved subject [%1]: %2 (%3) - %4 [%5]")
                .arg(curriculumId, subject.name, subject.code, subject.department, subject.category),
            error))
        return false;
    return tx.commit(error);
}

// Works like saveClassStreamEdit(): the stored subject is read again, compared field by field with
// what the form was filled with, and the merged record goes through saveSchoolSubject() with all
// its checks. A new subject skips the comparison.
bool DatabaseManager::saveSchoolSubjectEdit(
    const SubjectRecord &subject, FormRead<SubjectRecord> &asRead, QString *error)
{
    if (subject.id <= 0)
        return saveSchoolSubject(subject, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, subject, asRead.read.name.trimmed(), "subject",
        [&] { return recordWithId(schoolSubjects(), subject.id); },
        [&](ChangedSinceRead &check, SubjectRecord &merged, const SubjectRecord &stored) {
            // Each field that saveSchoolSubject() writes is compared here. A column added to that
            // statement needs its line here as well.
            check.member(QStringLiteral("curriculum"), &SubjectRecord::curriculumId, asRead, merged, stored);
            check.member(QStringLiteral("code"), &SubjectRecord::code, asRead, merged, stored);
            check.member(QStringLiteral("name"), &SubjectRecord::name, asRead, merged, stored);
            check.member(QStringLiteral("department"), &SubjectRecord::department, asRead, merged, stored);
            check.member(QStringLiteral("category"), &SubjectRecord::category, asRead, merged, stored);
            check.member(QStringLiteral("grades"), &SubjectRecord::applicableGrades, asRead, merged, stored);
            check.member(
                QStringLiteral("weekly lessons"), &SubjectRecord::weeklyLessons, asRead, merged, stored);
            check.member(QStringLiteral("status"), &SubjectRecord::status, asRead, merged, stored);
            check.member(QStringLiteral("order"), &SubjectRecord::sortOrder, asRead, merged, stored);
        },
        [&](const SubjectRecord &merged, QString *why) { return saveSchoolSubject(merged, why); }, error);
}

bool DatabaseManager::deleteSchoolSubject(int subjectId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("school_subjects");
    request.id = subjectId;
    request.auditAction = QStringLiteral("SUBJECT_DELETED");
    return deleteRecord(request, error);
}

// The switch is a single UPDATE that looks at the stored category itself, so no value read earlier
// can be out of date. "Compulsory" becomes "Optional", and anything else, an empty or NULL
// category included, becomes "Compulsory".
bool DatabaseManager::toggleSubjectCategory(int subjectId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("UPDATE school_subjects SET category = CASE WHEN category = 'Compulsory' "
                             "THEN 'Optional' ELSE 'Compulsory' END WHERE id = ?"));
    q.addBindValue(subjectId);
    if (!execPrepared(q, error))
        return false;
    // No matching row means an unknown id. It is refused here, before an audit entry could claim a
    // change that did not happen.
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No subject with id %1 exists.").arg(subjectId));
        return false;
    }
    if (!logAudit(QStringLiteral("SUBJECT_TOGGLE"),
            QStringLiteral("Toggled core/elective category for subject ID: %1").arg(subjectId), error))
        return false;
    return tx.commit(error);
}

// Lists the departments in use. A NULL department is left out along with the empty ones, because
// NULL != '' is not true in SQL.
QStringList DatabaseManager::subjectDepartments() const
{
    QStringList departments;
    const QSqlDatabase database = db();
    if (database.isOpen()) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT DISTINCT department FROM school_subjects WHERE department != '' "
                                 "ORDER BY department ASC"));
        departments = textColumn(q);
    }
    if (!departments.isEmpty())
        return departments;
    // These are the seven departments of the built-in subjects, so an empty catalogue offers the
    // same choices a seeded one would. A new department in kBuiltInSubjects belongs here too.
    return {QStringLiteral("Languages & Linguistics"), QStringLiteral("Mathematics & Computing"),
        QStringLiteral("Pure & Applied Sciences"), QStringLiteral("Humanities & Social Sciences"),
        QStringLiteral("Creative Arts & Sports"), QStringLiteral("Technical & Vocational"),
        QStringLiteral("Foreign Languages")};
}

// Names come in catalogue order and may repeat, since subjects of several curricula can share one.
// When nothing is found or read, the catalogue's active subjects are returned, and that list is
// not narrowed by category.
QStringList DatabaseManager::activeSubjectNames(const QString &category) const
{
    QStringList names;
    const QSqlDatabase database = db();
    if (database.isOpen()) {
        QSqlQuery q(database);
        if (category.isEmpty() || category.startsWith(QLatin1String("All"), Qt::CaseInsensitive)) {
            q.prepare(QStringLiteral("SELECT name FROM school_subjects WHERE status = 'Active' "
                                     "ORDER BY sort_order ASC, name ASC, id ASC"));
        } else {
            q.prepare(
                QStringLiteral("SELECT name FROM school_subjects WHERE category = ? AND status = 'Active' "
                               "ORDER BY sort_order ASC, name ASC, id ASC"));
            q.addBindValue(category);
        }
        names = textColumn(q);
    }
    return names.isEmpty() ? CurriculumCatalog::instance().activeSubjects() : names;
}

// Despite its name it replaces nothing: seedDefaultSubjects() acts only on an empty table, so
// calling this with subjects on file changes nothing.
void DatabaseManager::reseedSubjectCatalog()
{
    const QSqlDatabase database = db();
    if (database.isOpen())
        seedDefaultSubjects(database);
}

// Fills an empty subject table with the built-in list. It reports nothing to the caller and writes
// no audit entry.
void DatabaseManager::seedDefaultSubjects(const QSqlDatabase &database)
{
    QSqlQuery count(database);
    // A count that cannot be read stops the seeding just as existing rows do, so the built-in
    // subjects are never mixed into a catalogue whose state is unknown.
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM school_subjects")) || !count.next()
        || count.value(0).toInt() != 0) {
        return;
    }
    // Closes the finished SELECT before the writes to the same table begin.
    count.finish();
    const QString now = isoNow();
    QSqlQuery q(database);
    // OR IGNORE lets SQLite pass over a row that would break a uniqueness rule. No curriculum is
    // named, and readers take a NULL or empty one as kenyan_cbc.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO school_subjects (code, name, department, category, "
                             "applicable_grades, weekly_lessons, status, sort_order, created_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, 'Active', ?, ?)"));
    int sortOrder = 0;
    for (const BuiltInSubject &subject : kBuiltInSubjects) {
        q.addBindValue(QString::fromUtf8(subject.code));
        q.addBindValue(QString::fromUtf8(subject.name));
        q.addBindValue(QString::fromUtf8(subject.department));
        q.addBindValue(QString::fromUtf8(subject.category));
        q.addBindValue(QString::fromUtf8(subject.grades));
        q.addBindValue(subject.weeklyLessons);
        // Raised before it is bound, so the first subject, MAT, gets 1 and the last, IRE, gets 17.
        // Moving a line in the table above changes the order that new schools see.
        q.addBindValue(++sortOrder);
        q.addBindValue(now);
        // A row that fails is skipped; the rest of the catalogue still goes in.
        execPrepared(q);
    }
}

} // namespace orvanta
