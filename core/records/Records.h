#pragma once

// Every record type that carries rows between the subsystems.
#include "core/records/AcademicRecords.h"
#include "core/records/CampusRecords.h"
#include "core/records/DashboardRecords.h"
#include "core/records/FinanceRecords.h"
#include "core/records/PeriodRecords.h"
#include "core/records/UserAccount.h"

namespace orvanta {

// Registers the records that travel through queued signals by name.
void registerRecordMetaTypes();

} // namespace orvanta
