#pragma once

#include "core/records/FinanceRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvanta {

// The fee lines of a period-closing package, read by the closed vocabulary
// the export writes them in: each line an object of exactly grade_level,
// term, academic_year, votehead and amount; the grade and votehead texts
// that are not blank; the term and year the package closes into; the
// amount a JSON number the ledger takes (not negative, not above the
// largest fee). A member or a value the reader does not understand refuses
// the whole package, naming the line and the member: a fee the school did
// not mean is never billed, and a line is never dropped in silence.
struct PeriodPackageFees
{
    QList<FeeStructureRecord> items;
    QString refusal; // empty when every line was read
};

[[nodiscard]] PeriodPackageFees readPeriodPackageFees(
    const QJsonObject &package, const QString &targetTerm, const QString &targetYear);

} // namespace orvanta
