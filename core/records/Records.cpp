/*
 * Registers four record types with Qt before a queued connection looks them up by name.
 */
#include "core/records/Records.h"

namespace orvanta {

void registerRecordMetaTypes()
{
    qRegisterMetaType<StudentRecord>();
    qRegisterMetaType<FeeTransactionRecord>();
    qRegisterMetaType<LibraryBookRecord>();
    qRegisterMetaType<BiometricPunchLogRecord>();
}

} // namespace orvanta
