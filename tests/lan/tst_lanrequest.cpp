// The request reader and the caller's role groups, without a server: every
// way of cutting a request into pieces must read as the request in one go,
// and the limits hold to the byte.
#include "core/lan/LanRequest.h"
#include "core/lan/LanRouter.h"

#include <QtTest>

using namespace orvanta;

namespace {

using State = LanFrameReader::State;

// Builds a head of exactly the asked number of bytes, without the blank line that ends it, so each
// caller appends its own ending. The fixed part is 33 bytes, so a size of 100 gets 67 bytes of
// padding. A size under 33 adds no padding and still gives 33 bytes, so only larger sizes come out
// exact.
QByteArray headOfSize(qsizetype size)
{
    QByteArray head = "GET /api/status HTTP/1.1\r\nX-Pad: ";
    head += QByteArray(size - head.size(), 'p');
    return head;
}

} // namespace

// QtTest pairs a slot with the slot of the same name plus _data, and runs it once per row, so the
// two must be renamed together. No state is shared between tests: each makes its own reader or
// request.
class TestLanRequest : public QObject
{
    Q_OBJECT

private slots:
    void everyCutReadsAsTheWhole();
    void chunkedBodyReadsTheSameInAnyCut();
    void bareLineEndsReadTheSameInAnyCut();
    void limits_data();
    void limits();
    void headParts();
    void identityOfToken_data();
    void identityOfToken();
};

void TestLanRequest::everyCutReadsAsTheWhole()
{
    const QByteArray body = R"({"admission_no":"ADM-2026-001","score":78.5})";
    // The length is computed from the body (44 bytes here), so the JSON can be edited freely. The
    // 13 bytes after it lie beyond the declared length and must not reach the body.
    const QByteArray raw
        = "POST /api/record-assessment?term=Term%202 HTTP/1.1\r\nAuthorization: Bearer abc.def\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body + "GARBAGE AFTER";
    LanFrameReader whole;
    // The request read in one append is the reference that the cut reads below are compared with,
    // so its own fields are checked first.
    QCOMPARE(whole.append(raw), State::Complete);
    QCOMPARE(whole.request().body, body);
    QCOMPARE(whole.request().bearerToken, QStringLiteral("abc.def"));
    QCOMPARE(whole.request().query.queryItemValue(QStringLiteral("term")), QStringLiteral("Term 2"));

    // The cut passes through the request line, the header names, the CR LF pairs, the body and the
    // trailing bytes. A reader takes one request here, so each cut gets a fresh one.
    for (qsizetype cut = 1; cut < raw.size(); ++cut) {
        LanFrameReader reader;
        const State first = reader.append(raw.left(cut));
        // Past the end of the body the first append may already have completed the request. The
        // second append must then still answer Complete and leave the body alone.
        const State second = reader.append(raw.mid(cut));
        QVERIFY2(second == State::Complete, qPrintable(QString::number(cut)));
        // The 13 is the length of the trailing text, so raw.size() - 13 is where the body ends. At
        // any earlier cut the first piece lacks at least one body byte, and anything but NeedMore
        // would be an answer given too early. Change the trailing text and this number must change
        // with it.
        QVERIFY2(first == State::NeedMore || cut >= raw.size() - 13, qPrintable(QString::number(cut)));
        QCOMPARE(reader.request().head, whole.request().head);
        QCOMPARE(reader.request().body, body);
    }
    LanFrameReader byteByByte;
    State state = State::NeedMore;
    // Only the last answer is kept. Since 13 more bytes follow the end of the body, this also
    // shows that Complete holds through further appends.
    for (const char c : raw)
        state = byteByByte.append(QByteArray(1, c));
    QCOMPARE(state, State::Complete);
    QCOMPARE(byteByByte.request().body, body);
}

// Lines that end in a bare LF, mixed with CR LF ends, read the same in any
// cut: such a request waited for its deadline and got 400.
void TestLanRequest::bareLineEndsReadTheSameInAnyCut()
{
    // The blank line is the CR LF that follows a header ended by a bare LF, so the head closes on
    // LF CR LF. A search for CR LF CR LF or for LF LF alone would miss it. The body is 8 bytes, as
    // declared.
    const QByteArray raw = "POST /api/x HTTP/1.1\nContent-Type: application/json\r\nContent-Length: 8\n\r\n"
                           "{\"a\":12}AFTER";
    // Starting at 0 makes the first append an empty one, which must leave the reader able to go
    // on.
    for (qsizetype cut = 0; cut < raw.size(); ++cut) {
        LanFrameReader reader;
        reader.append(raw.left(cut));
        QVERIFY2(reader.append(raw.mid(cut)) == State::Complete, qPrintable(QString::number(cut)));
        QCOMPARE(reader.request().body, QByteArray(R"({"a":12})"));
        QCOMPARE(reader.request().contentType, QStringLiteral("application/json"));
        QCOMPARE(reader.request().path, QStringLiteral("/api/x"));
    }
}

// A chunked body is put back together whatever the cut of its bytes.
void TestLanRequest::chunkedBodyReadsTheSameInAnyCut()
{
    // Chunks of 5 and 3 bytes join into the 8-byte body. The extension after the semicolon, the
    // trailer field and the bytes after the final blank line must all stay out of it.
    const QByteArray raw = "POST /api/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5;name=v\r\n{\"a\":\r\n3\r\n12}\r\n0\r\nX-Trailer: t\r\n\r\nAFTER";
    LanFrameReader whole;
    QCOMPARE(whole.append(raw), State::Complete);
    QCOMPARE(whole.request().body, QByteArray(R"({"a":12})"));
    QVERIFY(whole.request().chunked);
    for (qsizetype cut = 1; cut < raw.size(); ++cut) {
        LanFrameReader reader;
        reader.append(raw.left(cut));
        QVERIFY2(reader.append(raw.mid(cut)) == State::Complete, qPrintable(QString::number(cut)));
        QCOMPARE(reader.request().body, whole.request().body);
    }
    LanFrameReader byteByByte;
    State state = State::NeedMore;
    for (const char c : raw)
        state = byteByByte.append(QByteArray(1, c));
    QCOMPARE(state, State::Complete);
    QCOMPARE(byteByByte.request().body, whole.request().body);
}

// Rows hold the expected state as an int, which limits() compares with the reader's answer cast
// the same way.
void TestLanRequest::limits_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("state");
    const qsizetype maxHead = LanFrameReader::kMaxHeadBytes;
    // The raw bytes are four more than the limit and still pass: the line ends that close the head
    // are not counted in its size.
    QTest::newRow("head at the limit") << headOfSize(maxHead) + "\r\n\r\n" << int(State::Complete);
    QTest::newRow("head a byte over") << headOfSize(maxHead + 1) + "\r\n\r\n" << int(State::TooLarge);
    // No body is sent, so NeedMore means the length of 1048576 was accepted and the reader is
    // waiting for it.
    QTest::newRow("body at the limit")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n") << int(State::NeedMore);
    // Refused on the declared length alone, before a single body byte has arrived.
    QTest::newRow("body a byte over")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n") << int(State::TooLarge);
    // Twenty digits exceed what 64 bits can hold. The answer must be TooLarge, not a wrapped
    // number or Unreadable.
    QTest::newRow("huge length") << QByteArray(
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n")
                                 << int(State::TooLarge);
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                     << int(State::Unreadable);
    // The names differ in case, so this holds only if header names are matched without regard to
    // case. The two bytes sent would satisfy the first length, yet the disagreement alone refuses
    // the request.
    QTest::newRow("two lengths") << QByteArray(
        "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 3\r\n\r\n{}")
                                 << int(State::Unreadable);
    QTest::newRow("same length twice")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
        << int(State::Complete);
    QTest::newRow("no length, no body") << QByteArray("GET / HTTP/1.1\r\n\r\n") << int(State::Complete);
    QTest::newRow("blank line never comes")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << int(State::NeedMore);
    QTest::newRow("head at the limit, bare LF ends") << headOfSize(maxHead) + "\n\n" << int(State::Complete);
    QTest::newRow("head a byte over, bare LF ends") << headOfSize(maxHead + 1) + "\n\n"
                                                    << int(State::TooLarge);
    // A CR without its LF leaves the line open, so the reader waits; in a head that does end, a
    // stray CR is refused, as a row below shows.
    QTest::newRow("bare CR ends no line") << QByteArray("GET / HTTP/1.1\r\r\r\r") << int(State::NeedMore);
    QTest::newRow("length with leading zeros")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0000000002\r\n\r\n{}") << int(State::Complete);
    // Sixteen digits with the value 1048577. Together with the row of ten digits that means 2, it
    // shows that the value decides and not the count of digits.
    QTest::newRow("over the limit behind leading zeros")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0000000001048577\r\n\r\n") << int(State::TooLarge);
    QTest::newRow("zeros alone") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 000\r\n\r\n")
                                 << int(State::Complete);

    // A head line that is not a header field, or a request line that is not
    // one, is refused: a header cut short before its colon read as a whole
    // request, and a reader that joins or splits such lines otherwise would
    // read another request from the same bytes.
    const int unreadable = int(State::Unreadable);
    QTest::newRow("header line without a colon")
        << QByteArray("POST /api/login HTTP/1.1\r\nTransfer-Encod\n\r\n") << unreadable;
    QTest::newRow("header name alone, bare LF ends") << QByteArray("GET / HTTP/1.1\nHost\n\n") << unreadable;
    // Joined to the line before, this text is part of the value of X-A; taken as a line of its
    // own, it declares a chunked body.
    QTest::newRow("folded header line")
        << QByteArray("POST / HTTP/1.1\r\nX-A: a\r\n Transfer-Encoding: chunked\r\n\r\n") << unreadable;
    QTest::newRow("folded with a tab") << QByteArray("GET / HTTP/1.1\r\nX-A: a\r\n\tb\r\n\r\n") << unreadable;
    QTest::newRow("space before the colon")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length : 2\r\n\r\n{}") << unreadable;
    QTest::newRow("empty header name") << QByteArray("GET / HTTP/1.1\r\n: a\r\n\r\n") << unreadable;
    QTest::newRow("header name with a slash") << QByteArray("GET / HTTP/1.1\r\nX/Y: 1\r\n\r\n") << unreadable;
    QTest::newRow("bare CR inside a line")
        << QByteArray("POST / HTTP/1.1\r\nX-A: a\rContent-Length: 2\r\n\r\n{}") << unreadable;
    // The explicit 28 is the full length of the literal. Without it QByteArray would stop at the
    // NUL after 22 bytes, and the head would merely look unfinished. Editing the text means
    // counting again.
    QTest::newRow("NUL in a value") << QByteArray("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28) << unreadable;
    QTest::newRow("request line of two words") << QByteArray("GET /\r\n\r\n") << unreadable;
    QTest::newRow("two spaces in the request line") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << unreadable;
    QTest::newRow("version that is not HTTP") << QByteArray("GET / FTP/1.1\r\n\r\n") << unreadable;
    QTest::newRow("method with a control byte") << QByteArray("\x01GET / HTTP/1.1\r\n\r\n") << unreadable;
    // What clients write is read as before.
    QTest::newRow("values with colons, spaces and tabs")
        << QByteArray("GET / HTTP/1.1\r\nOrigin: http://a:1\r\nX-Empty:\r\nUser-Agent: A\tB (x; y)\r\n\r\n")
        << int(State::Complete);
    QTest::newRow("HTTP/1.0 and an absolute target")
        << QByteArray("GET http://192.168.1.20:8480/api/status?x=1 HTTP/1.0\n\n") << int(State::Complete);
    QTest::newRow("UTF-8 in a value and the target")
        << QByteArray("GET /api/x?q=\xc3\xa9 HTTP/1.1\r\nX-Name: Wanjir\xc5\xa9\r\n\r\n")
        << int(State::Complete);
}

// Each row goes in as one append; how pieces are joined is covered by the cut tests above.
void TestLanRequest::limits()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, state);
    LanFrameReader reader;
    QCOMPARE(int(reader.append(raw)), state);
}

void TestLanRequest::headParts()
{
    LanRequest request;
    // The parser is called directly here and still fills in fields for lines the reader refuses.
    // The same request object is passed to each call, so a field left over from an earlier head
    // would show up in a later check.
    parseLanRequestHead("GET  /x HTTP/1.1", &request);
    QCOMPARE(request.method, QStringLiteral("GET"));
    QCOMPARE(request.target, QString()); // two spaces: an empty word
    // A missing word differs from an empty one: with no target at all it becomes "/". The call
    // before left the target empty, so the parser itself must set this default.
    parseLanRequestHead("DELETE", &request);
    QCOMPARE(request.target, QStringLiteral("/"));
    QCOMPARE(request.path, QStringLiteral("/"));
    // The last Bearer value wins, with name and scheme matched in any case and the trailing space
    // trimmed. The Basic line after it neither replaces nor clears the token.
    parseLanRequestHead("GET /a HTTP/1.1\r\nAuthorization: Bearer one\r\nAUTHORIZATION: BEARER two \r\n"
                        "Authorization: Basic three",
        &request);
    QCOMPARE(request.bearerToken, QStringLiteral("two"));
    // An absolute target is read by its path and query alone.
    parseLanRequestHead("GET http://192.168.1.20:8480/api/status?x=1 HTTP/1.1", &request);
    QCOMPARE(request.path, QStringLiteral("/api/status"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
    // With no slash after the host, the path falls back to "/" while the query is still found, and
    // the scheme is matched in upper case too.
    parseLanRequestHead("GET HTTP://school:8480?x=2 HTTP/1.1", &request);
    QCOMPARE(request.path, QStringLiteral("/"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("x")), QStringLiteral("2"));
    QCOMPARE(digitsOnly(QStringLiteral("+254 (712) 345-678")), QStringLiteral("254712345678"));
}

// What a caller may do is the role's rights, as on the desktop (the portal's
// role table test covers them); the token's kind alone tells a parent's
// token from a staff token and names the parent's learner: a staff role that
// reads like a parent's is a staff role.
void TestLanRequest::identityOfToken_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("learner");
    QTest::addColumn<int>("parentLearner"); // 0: not a parent token
    QTest::addColumn<QString>("accountRole");
    QTest::newRow("principal") << int(LanTokenKind::Staff) << "Principal" << 0 << 0 << "Principal";
    QTest::newRow("lower-case principal") << int(LanTokenKind::Staff) << "principal" << 0 << 0 << "principal";
    QTest::newRow("parent") << int(LanTokenKind::Parent) << "Parent" << 12 << 12 << "Parent";
    // The kind overrides the role text: the account's role becomes Parent, so a parent token
    // cannot carry a Principal's role.
    QTest::newRow("parent token whatever its role text")
        << int(LanTokenKind::Parent) << "Principal" << 12 << 12 << "Parent";
    QTest::newRow("staff role reading like a parent's")
        << int(LanTokenKind::Staff) << "Parent:1" << 1 << 0 << "Parent:1";
    // A learner number of 3 is passed in and must come out as 0, because only a parent token keeps
    // one.
    QTest::newRow("paired") << int(LanTokenKind::Paired) << "Principal" << 3 << 0 << "Principal";
}

void TestLanRequest::identityOfToken()
{
    QFETCH(int, kind);
    QFETCH(QString, role);
    QFETCH(int, learner);
    QFETCH(int, parentLearner);
    QFETCH(QString, accountRole);
    const LanIdentity identity = lanIdentityFor(LanTokenKind(kind), QStringLiteral("someone"), role, learner);
    // A row's parentLearner serves twice: above 0 it expects a parent token, and its value is the
    // learner that token must name.
    QCOMPARE(identity.parentToken(), parentLearner > 0);
    QCOMPARE(identity.parentLearnerId, parentLearner);
    QCOMPARE(identity.account.role, accountRole);
    QCOMPARE(identity.account.username, QStringLiteral("someone"));
}

// The guiless main starts a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestLanRequest)
#include "tst_lanrequest.moc"
