// A generic endpoint's 2xx answer read from outside, in the shapes a gateway of the school's own
// may write: success words in odd places, refusals beside them, identifiers whose names hide
// words, counts and lists the reader may pass over. Taken only for a clear success; a number a
// list puts among the refused is never taken. Where the reader takes what it should not, the row
// says so with the reader's fault named.
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/ProviderAnswer.h"

#include <QtTest>

using namespace orvanta;

// Hands made-up gateway answers straight to judgeAnswer() for the generic form and checks whether
// each is taken as a success; no network or database is involved. The data function lists status,
// body and expected verdict, and the test function judges one row at a time. Rows that name a
// phone number take a longer path: the verdict is put into a GatewayHttpResult, and outcomeFor()
// must not report that number as accepted. The rule behind the table is that success has to be
// clear, so doubt counts as not taken.
class TestAnswerAttacks : public QObject
{
    Q_OBJECT

private slots:
    void genericAnswerIsTakenOnlyWhenClear_data();
    void genericAnswerIsTakenOnlyWhenClear();
};

void TestAnswerAttacks::genericAnswerIsTakenOnlyWhenClear_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("taken");
    // A number whose own result must not be taken; empty: the answer's verdict alone.
    QTest::addColumn<QString>("notTakenNumber");
    // The reader's fault that once took it all the same; empty: none.
    QTest::addColumn<QString>("fault");

    const QString none;
    // Covers the common case: status 200 and no number to look up. Rows that need another status
    // or a number call newRow() themselves.
    const auto row = [&](const char *name, const QByteArray &body, bool taken, const QString &fault = {}) {
        QTest::newRow(name) << 200 << body << taken << QString() << fault;
    };

    // Success words in odd places.
    row("success with an empty error list", R"({"status":"success","errors":[]})", true);
    // A refusal inside the results outweighs the flag at the top: ok only says that the request
    // was understood, not that the message went.
    row("ok beside a failed result", R"({"ok":true,"results":[{"status":"failed"}]})", false);
    row("a list at the top, one failed", R"([{"status":"success"},{"status":"failed"}])", false);
    row("a list at the top, a bare word", R"([{"status":"success"},"failed"])", false);
    // A word without a member name is not a verdict, even when the word is "success".
    row("a list of words at the top", R"(["success"])", false);
    // The JSON reader keeps the last of two members of one name: a refusal before it is unread.
    row("duplicate keys, refusal first", R"({"status":"failed","status":"success"})", false,
        QStringLiteral("QJsonDocument keeps the last of duplicate members; the reader never sees the first"));
    row("duplicate keys, refusal last", R"({"status":"success","status":"failed"})", false);
    // JSON names differ by case, so both members survive parsing, and the refusal in either of
    // them has to count.
    row("two spellings of status", R"({"Status":"success","status":"failed"})", false);
    row("a count as text, none", R"({"status":"success","sent":"0"})", false);
    // None of three went, although the status says success.
    row("a count as a fraction", R"({"status":"success","sent":"0/3"})", false);
    row("a code of -1", R"({"status":"success","code":-1})", false,
        QStringLiteral("verdictSaysSuccess reads any code outside 400-599 as the message's own"));
    row("a refusal escaped", R"({"status":"\u0066ailed"})", false);
    row("words escaped", R"({"status":"success","message":"\u006eot sent"})", false);
    // What counts is where the word stands: a success inside an error object does not make the
    // answer one.
    row("success nested in a refusal", R"({"error":{"status":"success"}})", false);
    row("refusal nested in success", R"({"status":"success","data":{"status":"rejected"}})", false);
    // The bytes EF BB BF are the UTF-8 byte order mark. They are in an ordinary literal because a
    // raw string would keep the \x escapes as text.
    row("a mark and white space", "\xEF\xBB\xBF" R"({"status":"success","messageId":"m-1"})" " \r\n\t",
        true);
    // The JSON reader passes over the mark wherever the white space left it.
    row("a mark after white space", " \xEF\xBB\xBF" R"({"status":"success"})", true);
    // The text "true" is accepted like the boolean, since some gateways quote their flags.
    row("success as a string flag", R"({"success":"true","message_id":"m-1"})", true);
    // The doubled backslash puts a JSON escape into the body. Once decoded, the name only looks
    // like "error" and does not equal it, so a plain comparison would miss it; the unknown name
    // must still keep the answer from being taken.
    row("a zero-width space inside a refusal's name", "{\"status\":\"success\",\"er\\u200Bror\":\"x\"}",
        false);
    // A message the reader cannot understand must not pass merely because a success status stands
    // beside it.
    row("a refusal in Cyrillic letters", "{\"status\":\"success\",\"message\":\"\xD0\xBE\xD1\x88\xD0\xB8\xD0"
                                         "\xB1\xD0\xBA\xD0\xB0\"}",
        false);

    // Lists whose members the reader passes over.
    row("success beside a status list", R"({"success":true,"status":["failed"]})", false,
        QStringLiteral("notUnderstood and anythingSaysOtherwise skip the words inside a list"));
    row("ok beside a data list of words", R"({"ok":true,"data":["Insufficient balance"]})", false,
        QStringLiteral("notUnderstood and anythingSaysOtherwise skip the words inside a list"));
    row("success beside details in a list", R"({"status":"success","details":["Message not sent"]})",
        false, QStringLiteral("notUnderstood and anythingSaysOtherwise skip the words inside a list"));

    // Identifiers whose names hide words.
    row("idle", R"({"status":"success","idle":"yes"})", false);
    // "paid" and "valid" end in the letters "id" without being identifiers. Read as ids, their
    // "no" would be passed over.
    row("paid", R"({"status":"success","paid":"no"})", false);
    row("valid", R"({"status":"success","valid":"no"})", false);
    // The name begins with "id" but reports an error, so the prefix must not make it neutral.
    row("id_error", R"({"status":"success","id_error":"E12"})", false);
    // The counterpart that must be taken: the name ends in a real "Id", and the "void" before it
    // refuses nothing.
    row("voidId", R"({"status":"success","voidId":"m-1"})", true);
    // Here the list itself names messages that failed, so its ending must not make it a harmless
    // identifier.
    row("failedIds", R"({"status":"success","failedIds":["m-2"]})", false);
    row("undeliveredIds", R"({"status":"success","undeliveredIds":["m-2"]})", false,
        QStringLiteral("identifierKey takes any name ending in Ids as neutral"));
    row("unsent_ids", R"({"status":"success","unsent_ids":["m-2"]})", false,
        QStringLiteral("identifierKey takes any name ending in _ids as neutral"));
    row("blockedIDs", R"({"status":"success","blockedIDs":"m-2"})", false,
        QStringLiteral("identifierKey takes any name ending in IDs as neutral"));

    // Neutral names and flags holding words or figures that speak.
    row("a balance that says why", R"({"status":"success","balance":"insufficient"})", false,
        QStringLiteral("neutralName holds any scalar, words of refusal too"));
    row("submitted false", R"({"status":"success","submitted":false})", false,
        QStringLiteral("a flag of an underway count is read as a count of none and understood"));
    row("queued false", R"({"status":"success","queued":false})", false,
        QStringLiteral("a flag of an underway count is read as a count of none and understood"));
    // A flag that denies acceptance contradicts the status, and the denial wins.
    row("accepted false", R"({"status":"success","accepted":false})", false);
    // One of three is a partial send, which is no clear success for the whole request.
    row("one sent of three", R"({"status":"success","sent":1,"total":3})", false,
        QStringLiteral("a total beside a count sent is neutral and never compared"));
    row("words count none sent, with a colon", R"({"status":"success","message":"sent: 0"})", false,
        QStringLiteral("withoutReadCounts passes over \"sent: 0\", which countsInWords does not read"));
    row("words count none queued", R"({"status":"success","message":"0 messages queued"})", false,
        QStringLiteral("withoutReadCounts passes over \"0 queued\", which countsInWords does not read"));

    // Plain text.
    row("OK alone", "OK", true);
    // The first line alone would be taken as in the row above, so the whole text has to be read
    // and not just its beginning.
    row("OK and a second line that refuses", "OK\nERROR: Insufficient balance", false);
    // "queued" counts as success, so a second line that agrees with the first does no harm.
    row("OK and a second line of success", "OK\nqueued", true);
    // A bare number after OK is read as a message id, not as an error code.
    row("OK and an id", "OK: 1701", true);
    row("OK, sent: 0", "OK: sent: 0", false,
        QStringLiteral("withoutReadCounts passes over \"sent: 0\", which countsInWords does not read"));
    row("OK sent=0", "OK sent=0", false,
        QStringLiteral("withoutReadCounts passes over \"sent=0\", which countsInWords does not read"));
    row("OK, 0 queued", "OK: 0 queued", false,
        QStringLiteral("withoutReadCounts passes over \"0 queued\", which countsInWords does not read"));
    row("OK, 0 messages accepted", "OK: 0 messages accepted", false,
        QStringLiteral("withoutReadCounts passes over \"0 accepted\", which countsInWords does not read"));
    // Zero of three accepted must not pass on the strength of the OK in front.
    row("OK 0/3 accepted", "OK 0/3 accepted", false,
        QStringLiteral("\"3 accepted\" is passed over and the 0 left is read as an id"));
    // Five thousand letters that form no known word cannot be understood, so OK in front of them
    // is not enough.
    row("OK and a long tail", "OK " + QByteArray(5000, 'x'), false);
    // The closing brace is missing. A body cut short may have lost a refusal, so the part that did
    // arrive is not trusted.
    row("a truncated document", R"({"status":"success")", false);
    row("a document and a stray brace", R"({"status":"success"}})", false);
    // Text after a complete document makes the body invalid; stopping at the first closing brace
    // would take the success and miss the refusal.
    row("two documents", R"({"status":"success"}{"status":"failed"})", false);

    // XML and HTML.
    row("XML with a namespace", R"(<ns:r xmlns:ns="urn:x"><ns:status>success</ns:status></ns:r>)", true);
    row("XML, words beside the elements", "<response>Insufficient balance<status>success</status></response>",
        false, QStringLiteral("xmlAsJson drops an element's text when it also holds elements"));
    row("XML, status given twice", "<r><ok>true</ok><status>success</status><status>failed</status></r>", false,
        QStringLiteral("a name given twice becomes a list whose words are passed over"));
    // CDATA is ordinary element text, so the words in it count like any others.
    row("XML, an error in CDATA", "<r><status>success</status><message><![CDATA[not sent]]></message></r>",
        false);
    // The document defines x as "failed". Whether the reader expands the entity or rejects the
    // document, the success status alone must not carry it.
    row("XML, an entity of its own",
        "<!DOCTYPE r [<!ENTITY x \"failed\">]><r><status>success</status><result>&x;</result></r>", false);
    // An HTML page with status 200 may come from a proxy or a login page, so its OK is not the
    // gateway's word.
    row("HTML with 200", "<html><body><h1>OK</h1></body></html>", false);
    row("an HTML page with a status element",
        "<html><head><title>Bad Gateway</title></head><status>success</status></html>", false);

    // Huge bodies.
    row("a huge success", R"({"status":"success","messageId":")" + QByteArray(4 << 20, '7') + "\"}", true);
    // As long as the body above, 4 << 20 or 4,194,304 characters, but under a name the reader does
    // not know. Together the two rows show that the content decides and not the size.
    row("a huge unknown member", R"({"status":"success","pad":")" + QByteArray(4 << 20, 'a') + "\"}", false);
    QByteArray deep = R"({"status":"success","data":)";
    // Opens 200 objects inside the outer one, to see that a refusal far down is either found or at
    // least not overlooked in favour of the success at the top.
    for (int i = 0; i < 200; ++i)
        deep += R"({"data":)";
    deep += R"({"status":"failed"})";
    // 201 braces close the 200 nested objects and the outer one; the innermost object closes
    // itself. One more or fewer would make this a test of broken JSON.
    deep += QByteArray(201, '}');
    row("a refusal nested deep", deep, false);

    // Two lists of numbers: the refused list is never the one that is taken.
    QTest::newRow("a failed list beside a sent list")
        << 200
        << QByteArray(R"({"status":"success","sent":[{"to":"254711000001"}],"failed":[{"to":"254711000002"}]})")
        << false << QStringLiteral("254711000002")
        << QStringLiteral("recipientList takes the first list of numbers (the failed one, by name order) "
                          "and its entries without a verdict are taken by the request's success");
    // The number under "invalid" must not gain from the other number's "sent". With a number
    // named, the "taken" value of the row is not compared.
    QTest::newRow("an invalid list beside a sent list")
        << 200
        << QByteArray(R"({"status":"success","invalid":[{"number":"254711000002"}],"data":[{"number":"254711000001","status":"sent"}]})")
        << false << QStringLiteral("254711000002") << QString();
    // The two entries contradict each other, so the number must not count as accepted, even though
    // the accepting entry comes first.
    QTest::newRow("one number twice, taken then refused")
        << 200
        << QByteArray(R"({"status":"success","data":[{"to":"254711000001","status":"sent"},{"to":"254711000001","status":"failed"}]})")
        << false << QStringLiteral("254711000001")
        << QStringLiteral("outcomeFor settles a number by its first entry, a later one refusing it unread");
    // A 201 is expected to say something, so an empty body confirms nothing. A 204 means "no
    // content" in HTTP, so there the empty body is the proper form of success.
    QTest::newRow("an empty 201") << 201 << QByteArray() << false << none << QString();
    QTest::newRow("an empty 204") << 204 << QByteArray() << true << none << QString();
}

// Judges the body once and then checks either the verdict as a whole or the outcome for one
// number, depending on the row.
void TestAnswerAttacks::genericAnswerIsTakenOnlyWhenClear()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, taken);
    QFETCH(QString, notTakenNumber);
    QFETCH(QString, fault);
    // The fault column explains why a row exists and plays no part in the checks; such rows are
    // held to the same expectation as the others.
    Q_UNUSED(fault);
    const AnswerVerdict verdict = judgeAnswer(AnswerForm::generic(), status, body);
    // Cut to 300 characters because some bodies run to megabytes and this text is printed when a
    // check fails.
    const QString said = QStringLiteral("%1: %2").arg(int(verdict.verdict)).arg(verdict.words.left(300));
    if (notTakenNumber.isEmpty()) {
        // Refused and NotConfirmed both satisfy a row that expects "not taken"; the table does not
        // tell the two apart.
        QVERIFY2((verdict.verdict == AnswerVerdict::Verdict::Taken) == taken, qPrintable(said));
        // An answer that is merely unconfirmed has to come with words, so that whoever reads the
        // failure learns what arrived instead.
        if (!taken && verdict.verdict == AnswerVerdict::Verdict::NotConfirmed)
            QVERIFY2(!verdict.words.isEmpty(), "what it was instead is named");
    } else {
        // The number's message as the dispatch settles it: through outcomeFor.
        GatewayHttpResult result;
        result.status = status;
        // Taken becomes Accepted and Refused becomes NotSent. Any other verdict becomes MaybeSent,
        // since an unclear answer does not prove that nothing went out.
        result.outcome = verdict.verdict == AnswerVerdict::Verdict::Taken ? PostOutcome::Accepted
            : verdict.verdict == AnswerVerdict::Verdict::Refused          ? PostOutcome::NotSent
                                                                          : PostOutcome::MaybeSent;
        // The results for single numbers go along with the overall outcome, so that outcomeFor()
        // can tell one number from the rest of the request.
        result.recipientsListed = verdict.recipientsListed;
        result.recipients = verdict.recipients;
        // NotSent and MaybeSent both pass; only a claim that this number was accepted fails the
        // row.
        QVERIFY2(result.outcomeFor(notTakenNumber) != PostOutcome::Accepted, qPrintable(said));
    }
}

QTEST_GUILESS_MAIN(TestAnswerAttacks)
#include "tst_answerattacks.moc"
