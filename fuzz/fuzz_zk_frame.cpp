// The frame reader of the attendance-terminal protocol: any bytes as they
// could arrive from the network. A frame it accepts must be the very frame
// the writer makes of the same fields.
#include "fuzz/FuzzSupport.h"

#include "core/devices/ZkProtocol.h"

#include <QtEndian>

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    quint16 command = 0;
    quint16 session = 0;
    quint16 reply = 0;
    QByteArray payload;
    if (parseZkPacket(bytes, &command, &session, &reply, &payload)) {
        const QByteArray frame = buildZkPacket(command, session, reply, payload);
        fuzz::require(bytes.startsWith(frame), "an accepted frame is the writer's frame of its fields");
    }
    // The other readers of terminal words: the packed time and the verify type.
    if (size >= 4) {
        const QDateTime when = decodeZkTime(qFromLittleEndian<quint32>(data));
        fuzz::require(!when.isValid() || when.date().year() >= 2000, "terminal times start in 2000");
    }
    if (size >= 1)
        fuzz::require(!verifyModeName(data[0]).isEmpty(), "every verify type has a name");
    return 0;
}
