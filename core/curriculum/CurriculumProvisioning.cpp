// Provisioning: the standard class streams and subject catalogue of the
// curricula a school runs, added where the database lacks them.
#include "core/curriculum/CurriculumCatalog.h"

#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QSet>

namespace orvanta {

namespace {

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
        if (c.isLetterOrNumber())
            base.append(c);
        if (base.size() > 3)
            break;
    }
    return base.isEmpty() ? QStringLiteral("SUBJ") : base;
}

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

int CurriculumCatalog::provisionCurriculum(const QString &id, QString *error)
{
    return provisionCurricula(QStringList{id}, error);
}

int CurriculumCatalog::provisionCurricula(const QStringList &ids, QString *error)
{
    setActiveCurricula(ids);

    DatabaseManager &db = DatabaseManager::instance();
    const QString primary = primaryId;
    const QString year = db.currentAcademicYear();

    // One transaction for the whole run (a savepoint inside a registration):
    // each save's own savepoint undoes only a refused row, and the rows come
    // to disk in one commit instead of one each.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));

    QSet<QString> gradeKeys;
    for (const ClassStreamRecord &stream : db.classStreams()) {
        const QString id = stream.curriculumId.isEmpty() ? primary : stream.curriculumId;
        gradeKeys.insert(provisionKey(id, stream.gradeLevel));
    }
    QSet<QString> codes;
    QSet<QString> nameKeys;
    for (const SubjectRecord &subject : db.schoolSubjects()) {
        codes.insert(subject.code.toUpper());
        const QString id = subject.curriculumId.isEmpty() ? primary : subject.curriculumId;
        nameKeys.insert(provisionKey(id, subject.name.toLower()));
    }

    const QStringList active = activeIds;
    const bool several = active.size() > 1;
    for (const QString &activeId : active) {
        const CurriculumDefinition definition = curriculum(activeId);

        const int streamsPerGrade = qMin(2, int(definition.houses.size()));
        int room = 101;
        for (const QString &grade : definition.gradeLevels) {
            const QString key = provisionKey(definition.id, grade);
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
                db.saveClassStream(stream, error);
            }
            gradeKeys.insert(key);
        }

        int sortOrder = 1;
        for (const QString &name : definition.subjects) {
            const QString nameKey = provisionKey(definition.id, name.toLower());
            if (nameKeys.contains(nameKey)) {
                ++sortOrder;
                continue;
            }
            const QString base = baseCode(name);
            QString code = several ? QStringLiteral("%1-%2").arg(definition.shortName, base) : base;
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
            if (db.saveSchoolSubject(subject, error)) {
                codes.insert(code.toUpper());
                nameKeys.insert(nameKey);
            }
        }
    }

    if (tx.isActive())
        tx.commit(error);
    return 1;
}

} // namespace orvanta
