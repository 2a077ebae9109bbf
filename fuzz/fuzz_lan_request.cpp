// The request reader of the companion portal's server and the endpoints
// behind it: any bytes a client on the school network could send. The first
// byte chooses how the rest is cut into pieces, as a slow or odd client would
// send them; the pieces must give the same request as the bytes in one go.
// A whole request for an endpoint then runs its handler with the request's
// JSON body, as the principal, and every write it makes is rolled back.
#include "fuzz/FuzzSupport.h"

#include "core/lan/LanRequest.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initSchool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype pieceSize = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    LanFrameReader whole;
    const LanFrameReader::State wholeState = whole.append(bytes);
    LanFrameReader pieces;
    LanFrameReader::State pieceState = LanFrameReader::State::NeedMore;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        pieceState = pieces.append(bytes.mid(at, pieceSize));
    if (bytes.isEmpty())
        pieceState = pieces.state();

    fuzz::require(wholeState == pieceState, "the pieces read as the bytes in one go");
    if (wholeState != LanFrameReader::State::Complete)
        return 0;
    const LanRequest &a = whole.request();
    const LanRequest &b = pieces.request();
    fuzz::require(a.head == b.head && a.body == b.body && a.method == b.method && a.path == b.path
            && a.bearerToken == b.bearerToken,
        "the pieces give the same request");
    fuzz::require(a.head.size() <= LanFrameReader::kMaxHeadBytes, "a head is never larger than allowed");
    fuzz::require(a.body.size() <= LanFrameReader::kMaxBodyBytes, "a body is never larger than allowed");
    // The head ends in a blank line of any of the four forms (each of its
    // two line ends a CR LF or a bare LF).
    bool startsTheBytes = a.chunked;
    for (const char *blank : {"\r\n\r\n", "\n\n", "\r\n\n", "\n\r\n"})
        startsTheBytes = startsTheBytes || bytes.startsWith(QByteArray(a.head + blank + a.body));
    fuzz::require(startsTheBytes, "the request is the start of the bytes");
    // Every line after the request line is a header field: a line that is
    // not one is refused, never read as the end of the head or skipped.
    const QList<QByteArray> lines = a.head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        fuzz::require(colon > 0 && line.at(0) != ' ' && line.at(0) != '\t' && !line.left(colon).contains(' '),
            "every head line of a complete request is a header field");
    }

    // Endpoints that reach outside the process (a terminal, the messaging
    // gateways, the network scan) are never run on made-up input.
    static const QStringList outward{QStringLiteral("/api/sync-zkteco"), QStringLiteral("/api/send-digest"),
        QStringLiteral("/api/hardware/scan")};
    static const QList<LanRoute> routes = lanRoutes();
    static const LanIdentity principal
        = lanIdentityFor(LanTokenKind::Staff, QStringLiteral("principal"), QStringLiteral("Principal"));
    for (const LanRoute &route : routes) {
        if (route.path != a.path || (!route.method.isEmpty() && route.method != a.method)
            || outward.contains(route.path))
            continue;
        const fuzz::RolledBackInput rolledBack;
        LanExchange exchange(*SchoolLanServer::instance(), nullptr, a, principal);
        route.handler(exchange);
        // An answer read off the window's thread belongs to this input: the
        // next one starts after it, as a fuzzer's inputs never overlap.
        SchoolLanServer::instance()->waitForAnswerReads();
        break;
    }
    return 0;
}
