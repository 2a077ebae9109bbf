// The learner register import: any text, in the seeded school, inside a
// transaction that is undone after each input.
#include "fuzz/FuzzSupport.h"

#include "core/database/DatabaseManager.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initSchool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    fuzz::RolledBackInput input;
    const int before = fuzz::rowCount("students");
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(text);
    const int after = fuzz::rowCount("students");
    fuzz::require(result.imported >= 0 && result.skipped >= 0, "counts are never negative");
    // What the import reports as stored is exactly what stands: nothing
    // written half, nothing stored that was counted as refused.
    fuzz::require(after - before == result.imported, "stored rows match the imported count");
    return 0;
}
