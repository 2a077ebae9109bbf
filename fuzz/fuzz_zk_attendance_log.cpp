// The attendance-log decoder: the data a terminal sends for its punch log,
// as text lines or as 40- or 16-byte records with or without a size prefix.
#include "fuzz/FuzzSupport.h"

#include "core/devices/ZkProtocol.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<TerminalPunchEvent> punches = decodeAttendanceBuffer(bytes);
    fuzz::require(qsizetype(punches.size()) <= bytes.size(), "no more punches than bytes");
    for (const TerminalPunchEvent &punch : punches) {
        fuzz::require(punch.timestamp.isValid(), "every punch has a valid time");
        fuzz::require(!punch.verifyMode.isNull(), "every punch has a verify mode");
    }
    // The start of a log cut off half way, read against the whole size.
    const QByteArray start = bytes.left(bytes.size() / 2);
    const AttendanceLogReading part = readAttendanceLogStart(start, bytes.size(), -1);
    fuzz::require(qsizetype(part.punches.size()) <= start.size(), "no more punches than bytes read");
    for (const TerminalPunchEvent &punch : part.punches)
        fuzz::require(punch.timestamp.isValid(), "every punch of a part has a valid time");
    return 0;
}
