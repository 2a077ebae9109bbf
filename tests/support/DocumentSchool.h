#pragma once

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/TestSupport.h"

#include <QDateTime>

namespace orvanta::test {

// The school the document tests print for: a fresh database in the environment with the school's
// name, motto, year, phone, address and principal set, the Kenyan CBC curriculum, shillings, and
// the clock pinned to 5 March 2026. False when a setting could not be stored.
inline bool setUpDocumentSchool(TestEnvironment &env)
{
    env.freshDatabase();
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    CurriculumCatalog::instance().resetForTests();
    LocalizationManager::instance()->resetForTests();
    DatabaseManager &db = DatabaseManager::instance();
    const QPair<const char *, QString> settings[] = {
        {"school_name", QStringLiteral("Lakeview Junior Academy")},
        {"school_motto", QStringLiteral("Light and Service")},
        {"academic_year", QStringLiteral("2026")},
        {"school_phone", QStringLiteral("+254 20 555 0100")},
        {"school_address", QStringLiteral("P.O. Box 12, Kisumu")},
        {"principal_name", QStringLiteral("Dr. Ruth Mwangi")},
    };
    for (const auto &[key, value] : settings) {
        if (!db.setSetting(QLatin1String(key), value))
            return false;
    }
    return true;
}

// The fee line the receipt and invoice tests print: a receipt (or an invoice)
// of `amount` paid by M-Pesa on 5 March 2026 for Term 1 tuition.
inline FeeTransactionRecord documentFeeTransaction(bool invoice, double amount)
{
    FeeTransactionRecord t;
    t.receiptNo = invoice ? QStringLiteral("INV-2026-0007") : QStringLiteral("RCT-2026-0042");
    t.txType = invoice ? QStringLiteral("INVOICE") : QStringLiteral("PAYMENT");
    t.votehead = QStringLiteral("Tuition");
    t.paymentMethod = QStringLiteral("M-Pesa");
    t.referenceCode = QStringLiteral("QGH7K2L9");
    t.amount = amount;
    t.term = QStringLiteral("Term 1");
    t.academicYear = QStringLiteral("2026");
    t.txDate = QStringLiteral("2026-03-05");
    t.recordedBy = QStringLiteral("Mary Bursar");
    return t;
}

} // namespace orvanta::test
