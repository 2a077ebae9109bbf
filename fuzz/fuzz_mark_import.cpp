// The mark-sheet import (one mark a row, or a broadsheet): any text, in the
// seeded school, inside a transaction that is undone after each input.
#include "fuzz/FuzzSupport.h"

#include "core/database/DatabaseManager.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace orvanta;

namespace {

int marksOutOfRange()
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(QStringLiteral(
            "SELECT COUNT(*) FROM assessments WHERE score IS NULL OR score < 0 OR score > 100"))
        || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initSchool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    fuzz::RolledBackInput input;
    const int before = fuzz::rowCount("assessments");
    const CsvImportResult result = DatabaseManager::instance().importAssessmentsCsv(
        text, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    const int after = fuzz::rowCount("assessments");
    fuzz::require(result.imported >= 0 && result.skipped >= 0, "counts are never negative");
    // A mark that replaces an earlier one adds no row, so at most as many
    // rows as marks imported; and none of them outside 0 to 100.
    fuzz::require(
        after >= before && after - before <= result.imported, "stored rows within the imported count");
    fuzz::require(marksOutOfRange() == 0, "every stored mark lies in 0-100");
    return 0;
}
