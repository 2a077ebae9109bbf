// The mobile-money statement reader and the posting of what it matched: any
// text, in the seeded school, inside a transaction undone after each input.
#include "fuzz/FuzzSupport.h"

#include "core/database/DatabaseManager.h"

#include <cmath>

using namespace orvanta;

// Feeds the input to the statement parser, then posts the parsed rows to the seeded school and
// checks the posted count against both the MATCHED rows and the growth of fee_transactions.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initSchool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    DatabaseManager &db = DatabaseManager::instance();
    QStringList notes;
    const QList<MpesaStatementRow> rows = db.parseMpesaStatement(text, &notes);
    int matched = 0;
    for (const MpesaStatementRow &row : rows) {
        fuzz::require(std::isfinite(row.amount), "amounts are finite");
        if (row.matchStatus == QLatin1String("MATCHED")) {
            fuzz::require(
                row.amount > 0.0 && row.matchedStudentId > 0, "a match has a learner and an amount");
            ++matched;
        }
    }

    // Built ahead of the first count, so both counts and the posting fall within its lifetime.
    fuzz::RolledBackInput input;
    const int before = fuzz::rowCount("fee_transactions");
    QString error;
    const int posted = db.postMpesaPayments(rows, &error);
    const int after = fuzz::rowCount("fee_transactions");
    // Fewer posted than matched is allowed: with two matches and one posted, fee_transactions must
    // grow by exactly one.
    fuzz::require(posted >= 0 && posted <= matched, "only matched lines are posted");
    fuzz::require(after - before == posted, "stored payments match the posted count");
    return 0;
}
