// Provisioning: the standard class streams and subject catalogue of the
// curricula a school runs, added where the database lacks them.
#include "core/curriculum/CurriculumCatalog.h"

#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace orvanta {

namespace {

// Joins a curriculum id with a grade level or a subject name, so that equal names in two curricula
// stay apart in one set. The two-argument arg fills both places in one pass, so a "%2" inside the
// id is not replaced.
QString provisionKey(const QString &curriculumId, const QString &value)
{
    return QStringLiteral("%1|%2").arg(curriculumId, value);
}

// Up to four upper-case letters and digits of the name ("MATH"); "SUBJ"
// when it has none.
QString baseCode(const QString &name)
{
    QString base;
    for (const QChar c : name.toUpper()) {
        // Blanks and punctuation are skipped without counting: "Art & Design" gives "ARTD".
        // Letters outside ASCII count as letters, and a short name gives a short code.
        if (c.isLetterOrNumber())
            base.append(c);
        if (base.size() > 3)
            break;
    }
    return base.isEmpty() ? QStringLiteral("SUBJ") : base;
}

// The first row with a keyword anywhere in the name decides, so row order matters: "Agricultural
// Science" meets "Sci" before "Agr", and "Language Arts" meets "Lang" before "Art".
QString departmentFor(const QString &subjectName)
{
    struct Row
    {
        std::initializer_list<const char *> keywords;
        const char *department;
    };
    static const Row rows[] = {
        {{"Math"}, "Mathematics & Computing"},
        {{"Sci", "Bio", "Chem", "Phys"}, "Sciences & Technology"},
        {{"Eng", "Kis", "Lang", "Fran", "Hindi"}, "Languages & Literature"},
        {{"Art", "Tech", "ICT", "Agr", "Design"}, "Applied & Creative Arts"},
    };
    for (const Row &row : rows) {
        for (const char *keyword : row.keywords) {
            if (subjectName.contains(QLatin1String(keyword), Qt::CaseInsensitive))
                return QString::fromLatin1(row.department);
        }
    }
    return QStringLiteral("Humanities & Social Sciences");
}

} // namespace

// Hands on a list of one, so setActiveCurricula receives this id alone.
int CurriculumCatalog::provisionCurriculum(const QString &id, QString *error)
{
    return provisionCurricula(QStringList{id}, error);
}

int CurriculumCatalog::provisionCurricula(const QStringList &ids, QString *error)
{
    // Must come first: the ids to provision are read back from activeCurriculumIds, not taken from
    // the argument.
    setActiveCurricula(ids);
    const ProvisioningReport report = provisionChosenCurricula(activeCurriculumIds());
    // Single refused rows are reported here as well, one per line. Without failures the caller's
    // string is left untouched.
    if (report.failed() && error)
        *error = report.failures.join(QLatin1Char('\n'));
    return 1;
}

// Only reads the database. It takes the curricula that ran before, drops those still chosen, and
// counts the rows the rest own; the result is empty when there is nothing to tell.
QString CurriculumCatalog::keptCurriculaNote(
    const QStringList &runningBefore, const QString &primaryBefore, const QStringList &chosen) const
{
    QStringList kept;
    for (const QString &before : runningBefore) {
        // Both lists are resolved before comparing, so "KCSE" and "kenyan_844" count as the same
        // curriculum, and two old texts with one id are listed once.
        const QString id = resolveCurriculumId(before);
        const bool stillChosen = std::any_of(chosen.cbegin(), chosen.cend(),
            [this, &id](const QString &text) { return resolveCurriculumId(text) == id; });
        if (!stillChosen && !kept.contains(id))
            kept << id;
    }
    if (kept.isEmpty())
        return {};
    const QString primary = resolveCurriculumId(primaryBefore);
    // Rows with a blank curriculum belong to the primary one. The primary from before the change
    // is used, since a new primary would otherwise be credited with the old one's rows.
    const auto owner = [this, &primary](const QString &stored) {
        return stored.trimmed().isEmpty() ? primary : resolveCurriculumId(stored);
    };
    const DatabaseManager &db = DatabaseManager::instance();
    QHash<QString, int> classes;
    QHash<QString, int> subjects;
    for (const ClassStreamRecord &stream : db.classStreams())
        ++classes[owner(stream.curriculumId)];
    for (const SubjectRecord &subject : db.schoolSubjects())
        ++subjects[owner(subject.curriculumId)];
    QStringList lines;
    for (const QString &id : std::as_const(kept)) {
        // A curriculum that left nothing behind has nothing to tell.
        if (classes.value(id) == 0 && subjects.value(id) == 0)
            continue;
        lines << QStringLiteral("%1: %2 class(es) and %3 subject(s) kept.")
                     .arg(curriculum(id).name, QString::number(classes.value(id)),
                         QString::number(subjects.value(id)));
    }
    if (lines.isEmpty())
        return {};
    return QStringLiteral("The classes and subjects of curricula no longer chosen are kept, since they may "
                          "hold learners and marks:\n%1")
        .arg(lines.join(QLatin1Char('\n')));
}

// Gives one line per curriculum in the order they were handled. Refusals are not part of this
// text; they are in failures.
QString ProvisioningReport::summary() const
{
    QStringList lines;
    for (const Curriculum &entry : curricula) {
        if (entry.classes == 0 && entry.subjects == 0) {
            lines << QStringLiteral("%1: nothing added (its classes and subjects are there already).")
                         .arg(entry.name);
        } else {
            lines << QStringLiteral("%1: %2 class(es) and %3 subject(s) added.")
                         .arg(entry.name, QString::number(entry.classes), QString::number(entry.subjects));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Loads keys of the existing rows first, then adds only grades and subjects without a key, so a
// repeated run fills gaps instead of adding the same rows again.
ProvisioningReport CurriculumCatalog::provisionChosenCurricula(const QStringList &ids)
{
    ProvisioningReport report;
    DatabaseManager &db = DatabaseManager::instance();
    const QString primary = primaryId();
    const QString year = db.currentAcademicYear();

    // One transaction for the whole run (a savepoint inside a registration):
    // each save's own savepoint undoes only a refused row, and the rows come
    // to disk in one commit instead of one each.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    QString startError;
    if (!tx.started(&startError)) {
        report.failures << QStringLiteral("The classes and subjects could not be added: %1").arg(startError);
        return report;
    }

    // Grade levels are compared exactly, subject names further down in lower case. In both, a row
    // without a curriculum counts for the primary one.
    QSet<QString> gradeKeys;
    for (const ClassStreamRecord &stream : db.classStreams()) {
        const QString id = stream.curriculumId.isEmpty() ? primary : stream.curriculumId;
        gradeKeys.insert(provisionKey(id, stream.gradeLevel));
    }
    // Covers the subjects of all curricula together, in upper case, so a new code differs from
    // each existing one by more than case.
    QSet<QString> codes;
    QSet<QString> nameKeys;
    for (const SubjectRecord &subject : db.schoolSubjects()) {
        codes.insert(subject.code.toUpper());
        const QString id = subject.curriculumId.isEmpty() ? primary : subject.curriculumId;
        nameKeys.insert(provisionKey(id, subject.name.toLower()));
    }

    const bool several = active().size() > 1;
    QStringList done;
    for (const QString &chosenId : ids) {
        const CurriculumDefinition definition = curriculum(chosenId);
        // Compares the id of the definition found, not the text given, so two texts that lead to
        // one definition are handled once.
        if (done.contains(definition.id))
            continue;
        done << definition.id;
        ProvisioningReport::Curriculum added;
        added.name = definition.name;

        // With no houses this is 0 and no stream is added; the limit also keeps houses.at(h)
        // within range.
        const int streamsPerGrade = qMin(2, int(definition.houses.size()));
        // Advances for each stream tried, while skipped grades use no number: with two streams per
        // grade the first missing grade gets 101 and 102, the next 103 and 104.
        int room = 101;
        for (const QString &grade : definition.gradeLevels) {
            const QString key = provisionKey(definition.id, grade);
            // One existing stream of any name is enough to skip the grade, so a school that runs a
            // single stream there is not given a second.
            if (gradeKeys.contains(key))
                continue;
            for (int h = 0; h < streamsPerGrade; ++h) {
                ClassStreamRecord stream;
                stream.curriculumId = definition.id;
                stream.gradeLevel = grade;
                stream.streamName = definition.houses.at(h);
                stream.classTeacherId = 0;
                stream.classTeacherName = QString();
                stream.room = QStringLiteral("Room %1").arg(room++);
                stream.capacity = 40;
                stream.academicYear = year;
                QString saveError;
                // A refused row is noted and the loop goes on, so one failure does not hold back
                // the others.
                if (db.saveClassStream(stream, &saveError))
                    ++added.classes;
                else
                    report.failures << QStringLiteral("%1 %2 (%3): %4")
                                           .arg(grade, stream.streamName, definition.shortName, saveError);
            }
            // Added even if the saves were refused, so a grade listed twice in the definition is
            // tried once.
            gradeKeys.insert(key);
        }

        int sortOrder = 1;
        for (const QString &name : definition.subjects) {
            const QString nameKey = provisionKey(definition.id, name.toLower());
            if (nameKeys.contains(nameKey)) {
                // Existing subjects still use up their position, so new ones keep their place in
                // the definition: if the second of three exists, the others get 1 and 3.
                ++sortOrder;
                continue;
            }
            const QString base = baseCode(name);
            QString code = several ? QStringLiteral("%1-%2").arg(definition.shortName, base) : base;
            // Ends because the set is finite and the number keeps rising. With short name "XY" and
            // "MATH" taken, it tries "XY-MATH1", then "XY-MATH2"; the short name is added here
            // even when only one curriculum is active.
            for (int attempt = 1; codes.contains(code.toUpper()); ++attempt)
                code = QStringLiteral("%1-%2%3").arg(definition.shortName, base, QString::number(attempt));

            SubjectRecord subject;
            subject.curriculumId = definition.id;
            subject.code = code;
            subject.name = name;
            subject.department = departmentFor(name);
            subject.category = QStringLiteral("Compulsory");
            subject.applicableGrades = QStringLiteral("%1 Grades").arg(definition.shortName);
            subject.weeklyLessons = 5;
            subject.status = QStringLiteral("Active");
            subject.sortOrder = sortOrder++;
            QString saveError;
            if (db.saveSchoolSubject(subject, &saveError)) {
                // Recorded only after a successful save, so the code of a refused subject stays
                // free for a later one with the same base.
                codes.insert(code.toUpper());
                nameKeys.insert(nameKey);
                ++added.subjects;
            } else {
                report.failures << QStringLiteral("%1 (%2): %3").arg(name, definition.shortName, saveError);
            }
        }
        report.curricula << added;
    }

    // Rows the commit did not keep were not added.
    QString commitError;
    // Refused rows do not stop the commit: the accepted ones are kept and the refusals stay in
    // failures.
    if (!tx.commit(&commitError)) {
        for (ProvisioningReport::Curriculum &entry : report.curricula)
            entry.classes = entry.subjects = 0;
        report.failures << QStringLiteral("The classes and subjects could not be saved: %1").arg(commitError);
    }
    return report;
}

} // namespace orvanta
