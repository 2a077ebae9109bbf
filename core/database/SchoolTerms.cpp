// The school's terms, and the check every write of a term passes through.
#include "core/database/SchoolTerms.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <optional>

namespace orvanta {

QList<QStringList> schoolTermLists(const QString &termStructure)
{
    const QStringList terms{QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")};
    const QString structure = termStructure.trimmed();
    if (structure == QLatin1String("2_semesters"))
        return {{QStringLiteral("Semester 1"), QStringLiteral("Semester 2")}, terms};
    if (structure == QLatin1String("4_quarters"))
        return {
            {QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3"), QStringLiteral("Q4")}, terms};
    return {terms};
}

int schoolTermIndex(const QList<QStringList> &lists, const QString &term)
{
    const QString wanted = term.simplified();
    for (const QStringList &list : lists) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return -1;
}

bool acceptSchoolTerm(const QSqlDatabase &database, QString *term, QString *year, QString *error)
{
    // Every mark of a sheet passes here: on the program's connection the
    // statement stays compiled from one to the next.
    const QString sql = QStringLiteral("SELECT key, value FROM school_settings "
                                       "WHERE key IN ('term_structure', 'current_term', 'academic_year')");
    DatabaseManager &manager = DatabaseManager::instance();
    QSqlQuery *reused
        = database.connectionName() == manager.connectionName() ? manager.reusedQuery(sql) : nullptr;
    std::optional<QSqlQuery> own;
    if (!reused) {
        own.emplace(database);
        own->setForwardOnly(true);
        own->prepare(sql);
    }
    QSqlQuery &read = reused ? *reused : *own;
    if (!execPrepared(read, error)) {
        read.finish();
        return false;
    }
    QString structure;
    QString currentTerm = QStringLiteral("Term 1");
    QString currentYear = QString::number(Clock::today().year());
    while (read.next()) {
        const QString key = read.value(0).toString();
        const QString value = read.value(1).toString().trimmed();
        if (key == QLatin1String("term_structure"))
            structure = value;
        else if (key == QLatin1String("current_term") && !value.isEmpty())
            currentTerm = value;
        else if (key == QLatin1String("academic_year") && !value.isEmpty())
            currentYear = value;
    }
    read.finish();

    // "Term  2" (two blanks) is the school's Term 2, as the place of its records says.
    *term = term->simplified();
    *year = year->trimmed();
    if (term->isEmpty())
        *term = currentTerm;
    if (year->isEmpty())
        *year = currentYear;
    // A year of four digits, or one that spans two calendar years as a
    // school may write it ("2025/26", "2025-2026"), the second following
    // the first; blanks about the stroke are the same year ("2025 - 2026").
    static const QRegularExpression yearShape(
        QStringLiteral("^([0-9]{4})(?:\\s*[/-]\\s*([0-9]{2}|[0-9]{4}))?$"));
    const QRegularExpressionMatch shape = yearShape.match(*year);
    bool isYear = shape.hasMatch();
    if (isYear && shape.hasCaptured(2)) {
        const int first = shape.captured(1).toInt();
        const QString second = shape.captured(2);
        const int next = second.size() == 2 ? (first / 100) * 100 + second.toInt() : second.toInt();
        isYear = next == first + 1;
    }
    // A mark or a bill for 1999 or 2099 is a slip or a wrong clock, as a
    // record dated then is: the year is one of the school's years.
    const SchoolYears years = isYear ? schoolYears(database) : SchoolYears();
    if (isYear) {
        const int first = shape.captured(1).toInt();
        if (first < years.first || first > years.last) {
            setError(error,
                QStringLiteral("The school year %1 lies outside the school's years (%2 to %3). Nothing was "
                               "saved.")
                    .arg(*year, QString::number(years.first), QString::number(years.last)));
            return false;
        }
    }
    // The school's own year spelt another way ("2026-2027", "2026 / 27" where
    // the school writes "2026/27") is stored as the school spells it: the
    // pages look a year up by its text, and would never show the other.
    if (isYear && shape.hasCaptured(2)) {
        const QRegularExpressionMatch school = yearShape.match(currentYear);
        if (school.hasCaptured(2) && school.captured(1) == shape.captured(1))
            *year = currentYear;
    }
    if (!isYear) {
        setError(error,
            QStringLiteral("\u201c%1\u201d is not a school year; a year is written with four digits, or as "
                           "the school writes its own (%2). Nothing was saved.")
                .arg(*year, currentYear));
        return false;
    }
    const QList<QStringList> lists = schoolTermLists(structure);
    QStringList names;
    for (const QStringList &list : lists) {
        for (const QString &name : list) {
            if (name.compare(*term, Qt::CaseInsensitive) == 0) {
                *term = name;
                return true;
            }
            names.append(name);
        }
    }
    setError(error,
        QStringLiteral("\u201c%1\u201d is not one of the school's terms (%2). Nothing was saved.")
            .arg(*term, names.join(QStringLiteral(", "))));
    return false;
}

} // namespace orvanta
