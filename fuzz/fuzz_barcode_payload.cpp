// The scanner's payload dispatcher: any text a keyboard-wedge scanner (or a
// person) could type, resolved against the seeded school. A scan from a
// device records a punch, so each input runs in a transaction undone after.
#include "fuzz/FuzzSupport.h"

#include "core/devices/widgets/BarcodeScannerService.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initSchool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says whether the text came from a device.
    const bool fromScanner = (data[0] & 1) != 0;
    const QString text = fuzz::textOf(data + 1, size - 1);
    fuzz::RolledBackInput input;
    const QString summary = BarcodeScannerService::instance()->dispatchPayload(text, fromScanner);
    fuzz::require(summary.isEmpty() == text.trimmed().isEmpty(), "every scanned text gets a summary");
    return 0;
}
