#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace orvanta {

// The terms of the school's year, as its calendar setting ("term_structure")
// divides it: a school of semesters or quarters names its own terms, and
// every school keeps the three terms the desk's pickers and the closing form
// offer. Each list is in the year's order.
[[nodiscard]] QList<QStringList> schoolTermLists(const QString &termStructure);

// The place of a term in its year (from 0), or -1 when it is none of the
// school's terms. Terms compare with their blanks folded and in any letter case.
[[nodiscard]] int schoolTermIndex(const QList<QStringList> &lists, const QString &term);

// The one check every write that stores a term and a year passes through,
// read from the file on `database` inside the writer's transaction (another
// desk may have changed the school's calendar or closed its term): a blank
// term or year is the school's current one, the term must be one of the
// school's terms (stored as the school spells it) and the year four digits
// or a school year across two ("2025/26").
// A mark or a bill under "Term 9" or year "27" would be stored where no page,
// report card or statement ever looks. False with the reason, naming the
// school's terms, otherwise; `term` and `year` hold what is to be stored.
[[nodiscard]] bool acceptSchoolTerm(
    const QSqlDatabase &database, QString *term, QString *year, QString *error);

} // namespace orvanta
