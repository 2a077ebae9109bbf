#include "core/gateways/ProviderAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <zlib.h>

namespace orvanta {

namespace {

// The words of a generic endpoint's clear success.
const QStringList &successWords()
{
    static const QStringList words{QStringLiteral("success"), QStringLiteral("ok"), QStringLiteral("queued"),
        QStringLiteral("accepted"), QStringLiteral("sent")};
    return words;
}

const QStringList &failureWords()
{
    static const QStringList words{QStringLiteral("error"), QStringLiteral("failed"),
        QStringLiteral("failure"), QStringLiteral("fail"), QStringLiteral("rejected")};
    return words;
}

// The body without a byte-order mark and white space before it.
QByteArray withoutLead(const QByteArray &body)
{
    QByteArray text = body;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return text.trimmed();
}

// The JSON a body begins with: a PHP gateway's answer often carries a
// warning after its JSON, which is still the provider's verdict.
QJsonDocument leadingJson(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::GarbageAtEnd && error.offset > 0)
        document = QJsonDocument::fromJson(body.left(error.offset));
    return document;
}

QJsonValue valueAt(const QJsonValue &root, const QString &path)
{
    QJsonValue value = root;
    static const QRegularExpression step(QStringLiteral("^([^\\[]*)((?:\\[\\d+\\])*)$"));
    for (const QString &part : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = step.match(part);
        if (!match.hasMatch())
            return QJsonValue(QJsonValue::Undefined);
        const QString name = match.captured(1);
        if (!name.isEmpty()) {
            if (!value.isObject())
                return QJsonValue(QJsonValue::Undefined);
            value = value.toObject().value(name);
        }
        static const QRegularExpression index(QStringLiteral("\\[(\\d+)\\]"));
        auto it = index.globalMatch(match.captured(2));
        while (it.hasNext()) {
            const int at = it.next().captured(1).toInt();
            if (!value.isArray() || at >= value.toArray().size())
                return QJsonValue(QJsonValue::Undefined);
            value = value.toArray().at(at);
        }
    }
    return value;
}

// A scalar as the forms list it: text folded, numbers as digits, true and
// false as words; empty for anything else.
QString folded(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().trimmed().toLower();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// An object with its member names folded to lower case, for the shapes
// read by name: a gateway writes "Status" or "STATUS" as often as "status".
// The first of two names that fold alike stands.
QJsonObject withFoldedNames(const QJsonObject &object)
{
    QJsonObject folded;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key().toLower();
        if (!folded.contains(name))
            folded.insert(name, it.value());
    }
    return folded;
}

// The words of a verdict member nested in a generic answer that say neither
// taken nor refused: the state of a message on its way, which speaks
// against nothing the answer's own verdict says.
const QStringList &underwayWords()
{
    static const QStringList words{QStringLiteral("pending"), QStringLiteral("submitted"),
        QStringLiteral("processing"), QStringLiteral("sending"), QStringLiteral("scheduled"),
        QStringLiteral("enroute"), QStringLiteral("delivered"), QStringLiteral("dispatched"),
        QStringLiteral("created"), QStringLiteral("successful")};
    return words;
}

// Whether a generic answer's verdict says success: "status" as a word of
// success or true (PHP's mirror of "status": false), "success" or "ok"
// true, "true" or 1 (the mirror of the 0 read as a refusal).
bool saysSuccess(const QJsonObject &answer)
{
    const QJsonValue status = answer.value(QLatin1String("status"));
    if (successWords().contains(folded(status)) || (status.isBool() && status.toBool()))
        return true;
    for (const char *flag : {"success", "ok"}) {
        const QString value = folded(answer.value(QLatin1String(flag)));
        if (value == QLatin1String("true") || value == QLatin1String("1"))
            return true;
    }
    return false;
}

bool present(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return false;
    if (value.isString())
        return !value.toString().trimmed().isEmpty();
    if (value.isArray())
        return !value.toArray().isEmpty();
    if (value.isObject())
        return !value.toObject().isEmpty();
    return true;
}

// An error member that says there is none: a language's own word for
// nothing written as text ("None" from Python, "null", "nil"), 0 or false.
bool saysNoError(const QJsonValue &value)
{
    if (!present(value))
        return true;
    static const QStringList nothing{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("none"),
        QStringLiteral("null"), QStringLiteral("nil")};
    return nothing.contains(folded(value));
}

// Words of a provider's message that say its message did not go, whatever
// its verdict member says ("Message not sent: insufficient balance"); a
// count of none ("0 failed", "no invalid numbers", "Invalid: 0") says
// nothing against.
bool wordsSayFailure(const QString &text)
{
    static const QRegularExpression failure(
        QStringLiteral("(?<!\\b0\\s)(?<!\\bno\\s)\\b(?:not\\s+sent|could\\s*n[o']t|unable\\s+to|failed\\s+to|"
                       "insufficient|invalid|unauthori[sz]ed|denied|blacklisted|blocked|rejected)\\b"
                       "(?![\\w\\s]*[:=]\\s*0\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return failure.match(text).hasMatch();
}

QString shown(const QString &text)
{
    QString line = text.simplified();
    return line.size() > 200 ? line.left(200) + QStringLiteral("…") : line;
}

// A refusal said at the top of any JSON answer, in the shapes providers
// share: "status" as a word of failure, "type": "error", "success" or "ok"
// false (or "false", or 0), a non-empty "error", a non-empty "errors" list.
bool saysRefusal(const QJsonObject &written)
{
    const QJsonObject answer = withFoldedNames(written);
    const auto word = [&](const char *key) { return folded(answer.value(QLatin1String(key))); };
    if (failureWords().contains(word("status")) || word("type") == QLatin1String("error"))
        return true;
    for (const char *flag : {"success", "ok"}) {
        const QString value = word(flag);
        if (value == QLatin1String("false") || value == QLatin1String("0"))
            return true;
    }
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (((error.isString() && !error.toString().trimmed().isEmpty())
            || (error.isObject() && !error.toObject().isEmpty()) || (error.isBool() && error.toBool()))
        && !saysNoError(error))
        return true;
    const QJsonValue errors = answer.value(QLatin1String("errors"));
    return errors.isArray() && !errors.toArray().isEmpty();
}

QString phoneDigits(const QJsonValue &value);

// The parts of a recipient's result that say its message was refused.
const QStringList &refusalParts()
{
    static const QStringList parts{QStringLiteral("fail"), QStringLiteral("invalid"),
        QStringLiteral("reject"), QStringLiteral("insufficient"), QStringLiteral("error"),
        QStringLiteral("blacklist"), QStringLiteral("blocked"), QStringLiteral("denied"),
        QStringLiteral("undeliver")};
    return parts;
}

// Whether anything anywhere in a generic answer speaks against a success:
// a verdict member in words other than success, an error said, a result of
// any recipient that failed. Bounded by the answer's own size. `passedOver`,
// when not empty, is a per-recipient list judged entry by entry instead.
bool anythingSaysOtherwise(const QJsonValue &value, int depth = 0, const QJsonArray &passedOver = {},
    bool readWords = true, const QString &holder = {})
{
    if (depth > 64)
        return true;
    if (value.isArray()) {
        if (!passedOver.isEmpty() && value.toArray() == passedOver)
            return false;
        for (const QJsonValue &element : value.toArray()) {
            // A word in a list is read as the member holding the list would hold it alone.
            const QJsonValue judged = !holder.isEmpty() && !element.isObject() && !element.isArray()
                ? QJsonValue(QJsonObject{{holder, element}})
                : element;
            if (anythingSaysOtherwise(judged, depth + 1, passedOver, readWords))
                return true;
        }
        return false;
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key().toLower();
        const QJsonValue member = it.value();
        if (member.isArray() && !passedOver.isEmpty() && member.toArray() == passedOver)
            continue;
        if (key == QLatin1String("status") || key == QLatin1String("state") || key == QLatin1String("result")
            || key == QLatin1String("response")) {
            if (member.isString() || member.isDouble() || member.isBool()) {
                const QString word = folded(member);
                bool numeric = false;
                const int number = word.toInt(&numeric);
                // A status of 200 to 299 echoes the HTTP answer's own.
                if (!successWords().contains(word) && !underwayWords().contains(word)
                    && word != QLatin1String("true") && !(numeric && number >= 200 && number <= 299))
                    return true;
            }
        } else if (key == QLatin1String("success") || key == QLatin1String("ok")) {
            const QString word = folded(member);
            if (word != QLatin1String("true") && word != QLatin1String("1") && !successWords().contains(word))
                return true;
        } else if (key == QLatin1String("error") || key == QLatin1String("errors")
            || key == QLatin1String("error_code") || key == QLatin1String("code")) {
            // "error_code": null, "errors": [] and "code": 200 say nothing against.
            if (key == QLatin1String("code")) {
                // A code of 400 or more, or a word of failure; a message's
                // own code ("1701") says nothing against.
                const QString word = folded(member);
                bool numeric = false;
                const int number = word.toInt(&numeric);
                if ((numeric && number >= 400 && number <= 599) || failureWords().contains(word))
                    return true;
            } else if (!saysNoError(member)) {
                return true;
            }
        } else if (readWords && member.isString()
            && (key == QLatin1String("message") || key == QLatin1String("description")
                || key == QLatin1String("detail") || key == QLatin1String("details")
                || key == QLatin1String("msg"))
            && wordsSayFailure(member.toString())) {
            return true;
        } else if (member.isString() && !phoneDigits(QJsonValue(key)).isEmpty()) {
            // A map of numbers to their results ({"254711000001":"failed"}).
            const QString word = folded(member);
            for (const QString &part : refusalParts()) {
                if (word.contains(part))
                    return true;
            }
        }
        if ((member.isObject() || member.isArray())
            && anythingSaysOtherwise(
                member, depth + 1, passedOver, readWords, member.isArray() ? it.key() : QString()))
            return true;
    }
    return false;
}

QString wordsOf(const QJsonValue &root, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QJsonValue value = valueAt(root, path);
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return shown(value.toString());
        if (value.isObject()) {
            const QString message = value.toObject().value(QLatin1String("message")).toString();
            if (!message.trimmed().isEmpty())
                return shown(message);
        }
    }
    return QString();
}

AnswerVerdict notConfirmed(const QString &what)
{
    AnswerVerdict verdict;
    verdict.verdict = AnswerVerdict::Verdict::NotConfirmed;
    verdict.words = what;
    return verdict;
}

// A member's name with case, spaces and punctuation folded away, so that
// "failed_count", "FailedCount" and "failed-count" are one name.
QString foldedName(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// What a generic answer says it did in figures: the messages it sent and
// those it did not, -1 where it says nothing. A provider that answers
// "success" for the request may still count the messages it could not take
// ({"status":"success","data":{"sent":0,"failed":3}}): the count decides.
struct SaidCounts
{
    qint64 sent = -1;
    qint64 failed = -1;
    qint64 total = -1;
    bool any() const { return sent >= 0 || failed >= 0; }
    // A total beside a count sent says how many were not.
    void settle()
    {
        if (total >= 0 && sent >= 0 && total > sent)
            failed = qMax(failed, total - sent);
    }
};

const QStringList &sentCountNames()
{
    static const QStringList names{QStringLiteral("sent"), QStringLiteral("sentcount"),
        QStringLiteral("totalsent"), QStringLiteral("numsent"), QStringLiteral("messagessent"),
        QStringLiteral("accepted"), QStringLiteral("acceptedcount"), QStringLiteral("totalaccepted"),
        QStringLiteral("successcount"), QStringLiteral("successful"), QStringLiteral("successfulcount"),
        QStringLiteral("succeeded"), QStringLiteral("totalsuccess"), QStringLiteral("totalsuccessful")};
    return names;
}

// Counts of messages taken and on their way, which count as sent: "sent": 0
// beside "queued": 3 is a batch waiting its turn, not a refusal. Read only
// as figures or lists: "scheduled": false is a message sent now.
const QStringList &underwayCountNames()
{
    static const QStringList names{QStringLiteral("queued"), QStringLiteral("queuedcount"),
        QStringLiteral("totalqueued"), QStringLiteral("scheduled"), QStringLiteral("scheduledcount"),
        QStringLiteral("submitted"), QStringLiteral("submittedcount"), QStringLiteral("totalsubmitted")};
    return names;
}

const QStringList &failedCountNames()
{
    static const QStringList names{QStringLiteral("failed"), QStringLiteral("failedcount"),
        QStringLiteral("totalfailed"), QStringLiteral("numfailed"), QStringLiteral("failures"),
        QStringLiteral("failurecount"), QStringLiteral("rejected"), QStringLiteral("rejectedcount"),
        QStringLiteral("invalid"), QStringLiteral("invalidcount"), QStringLiteral("invalidnumbers"),
        QStringLiteral("failednumbers"), QStringLiteral("failedrecipients"), QStringLiteral("errorcount"),
        QStringLiteral("errorscount"), QStringLiteral("notsent"), QStringLiteral("unsent"),
        QStringLiteral("undelivered")};
    return names;
}

// A member as a count: a number, digits as text, a list (its length) or a
// flag (false none, true one); -1 for anything else.
// Counts of all the messages the request asked for: compared with those sent.
const QStringList &totalCountNames()
{
    static const QStringList names{QStringLiteral("total"), QStringLiteral("totalcount"),
        QStringLiteral("count"), QStringLiteral("messagecount"), QStringLiteral("nummessages"),
        QStringLiteral("totalmessages"), QStringLiteral("totalrecipients"), QStringLiteral("recipientcount")};
    return names;
}

qint64 countOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 0 && number < 1e12 ? qint64(number) : -1;
    }
    if (value.isString()) {
        bool numeric = false;
        const qint64 number = value.toString().trimmed().toLongLong(&numeric);
        return numeric && number >= 0 ? number : -1;
    }
    if (value.isArray())
        return value.toArray().size();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return -1;
}

enum class CountKind { None, Sent, Failed, Total };

// What a member of this name holds as a count, and of which kind; -1 (with the kind) when the
// name is a count's but its value is not one this program reads. The one reading of counts:
// what countsIn takes, notUnderstood passes over, and nothing else. A flag under the name of a
// count underway ("queued": false) is not a count of none: it says the message is not queued.
qint64 readCount(const QString &name, const QJsonValue &member, CountKind *kind)
{
    *kind = sentCountNames().contains(name) || underwayCountNames().contains(name) ? CountKind::Sent
        : failedCountNames().contains(name)                                          ? CountKind::Failed
        : totalCountNames().contains(name)                                           ? CountKind::Total
                                                                                     : CountKind::None;
    if (*kind == CountKind::None || member.isObject())
        return -1;
    if (member.isBool() && (underwayCountNames().contains(name) || *kind == CountKind::Total))
        return -1;
    if (*kind == CountKind::Total && !member.isDouble() && !member.isString())
        return -1;
    return countOf(member);
}

// The shapes of a count in a sentence the reader reads, each with what it counts. One list
// for reading and for taking the counts out of a sentence before its other words are judged:
// a shape taken out is always one that was read.
struct WordCount
{
    QRegularExpression shape;
    enum Kind { Fraction, Sent, Failed } kind;
};

const QList<WordCount> &wordCounts()
{
    static const QString messages = QStringLiteral("(?:messages?\\s+|sms\\s+)?(?:were\\s+|was\\s+)?");
    static const QString taken = QStringLiteral("(?:sent|queued|submitted|accepted|delivered)");
    static const QString refused = QStringLiteral("(?:failed|rejected|invalid|not\\s+sent)");
    static const QList<WordCount> shapes{
        {QRegularExpression(QStringLiteral("\\b%1\\s+to\\s+(\\d{1,9})\\s*(?:/|of|out\\s+of)\\s*(\\d{1,9})\\b")
                                .arg(taken)),
            WordCount::Fraction},
        {QRegularExpression(QStringLiteral("\\b(\\d{1,9})\\s*(?:/|of|out\\s+of)\\s*(\\d{1,9})\\s+%1%2\\b")
                                .arg(messages, taken)),
            WordCount::Fraction},
        {QRegularExpression(QStringLiteral("\\b%1\\s*[:=]?\\s*(\\d{1,9})\\s*(?:/|of|out\\s+of)\\s*(\\d{1,9})\\b")
                                .arg(taken)),
            WordCount::Fraction},
        {QRegularExpression(QStringLiteral("\\b(\\d{1,9})\\s+%1%2(?:\\s+numbers?)?\\b").arg(messages, refused)),
            WordCount::Failed},
        {QRegularExpression(QStringLiteral("\\b(\\d{1,9})\\s+%1%2\\b").arg(messages, taken)),
            WordCount::Sent},
        {QRegularExpression(QStringLiteral("\\b%1(?:\\s+numbers?)?\\s*[:=]\\s*(\\d{1,9})\\b").arg(refused)),
            WordCount::Failed},
        {QRegularExpression(QStringLiteral("\\b%1\\s*[:=]\\s*(\\d{1,9})\\b").arg(taken)), WordCount::Sent},
        {QRegularExpression(QStringLiteral("\\b(0|no)\\s+%1(?:\\s+numbers?)?\\b").arg(refused)),
            WordCount::Failed}};
    return shapes;
}

// Reads the counts a sentence says ("Sent to 0/3", "0 of 3 sent", "0 sent, 3 failed",
// "sent: 0") into `counts` when given, and returns the sentence in lower case with them taken out.
QString readWordCounts(const QString &text, SaidCounts *counts)
{
    QString words = text.toLower();
    for (const WordCount &count : wordCounts()) {
        QRegularExpressionMatchIterator found = count.shape.globalMatch(words);
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            const QString first = match.captured(1);
            const qint64 figure = first == QLatin1String("no") ? 0 : first.toLongLong();
            if (!counts)
                continue;
            if (count.kind == WordCount::Fraction) {
                const qint64 total = match.captured(2).toLongLong();
                counts->sent = qMax(counts->sent, figure);
                counts->failed = qMax(counts->failed, total >= figure ? total - figure : qint64(1));
            } else if (count.kind == WordCount::Sent) {
                counts->sent = qMax(counts->sent, figure);
            } else {
                counts->failed = qMax(counts->failed, figure);
            }
        }
        words.replace(count.shape, QStringLiteral(" "));
    }
    return words;
}

void countsInWords(const QString &text, SaidCounts *counts)
{
    readWordCounts(text, counts);
}

// The counts anywhere in a generic answer, the largest of each standing
// (a summary and its detail may both count), not inside `passedOver`.
void countsIn(const QJsonValue &value, SaidCounts *counts, const QJsonArray &passedOver, int depth = 0)
{
    if (depth > 64)
        return;
    if (value.isArray()) {
        if (!passedOver.isEmpty() && value.toArray() == passedOver)
            return;
        for (const QJsonValue &element : value.toArray())
            countsIn(element, counts, passedOver, depth + 1);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = foldedName(it.key());
        const QJsonValue member = it.value();
        CountKind kind = CountKind::None;
        const qint64 count = readCount(name, member, &kind);
        if (count >= 0 && kind == CountKind::Sent)
            counts->sent = qMax(counts->sent, count);
        else if (count >= 0 && kind == CountKind::Failed)
            counts->failed = qMax(counts->failed, count);
        else if (count >= 0 && kind == CountKind::Total)
            counts->total = qMax(counts->total, count);
        else if (member.isString()
            && (name == QLatin1String("message") || name == QLatin1String("description")
                || name == QLatin1String("detail") || name == QLatin1String("details")))
            countsInWords(member.toString(), counts);
        if (member.isObject() || member.isArray())
            countsIn(member, counts, passedOver, depth + 1);
    }
}

QString countsText(const SaidCounts &counts)
{
    QStringList parts;
    if (counts.sent >= 0)
        parts << QStringLiteral("%1 sent").arg(counts.sent);
    if (counts.failed >= 0)
        parts << QStringLiteral("%1 not sent").arg(counts.failed);
    return QStringLiteral("the answer counts %1").arg(parts.join(QStringLiteral(", ")));
}

// The members a generic per-recipient entry names its number by.
const QStringList &recipientNumberNames()
{
    static const QStringList names{QStringLiteral("to"), QStringLiteral("number"), QStringLiteral("phone"),
        QStringLiteral("phonenumber"), QStringLiteral("msisdn"), QStringLiteral("recipient"),
        QStringLiteral("mobile"), QStringLiteral("mobilenumber"), QStringLiteral("destination"),
        QStringLiteral("tel")};
    return names;
}

// A number's digits when `value` reads as a telephone number (seven digits
// or more, nothing but digits, spaces, dashes, brackets and a leading plus).
QString phoneDigits(const QJsonValue &value)
{
    const QString text
        = value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString().trimmed();
    static const QRegularExpression phone(QStringLiteral("^\\+?[\\d\\s\\-()]{7,24}$"));
    if (!phone.match(text).hasMatch())
        return QString();
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits.size() >= 7 ? digits : QString();
}

// One generic per-recipient entry's own result: taken when its verdict
// says success or a message on its way and nothing in it says otherwise;
// refused when it says failure in words ("failed", "InvalidPhoneNumber",
// success false, an error); else not confirmed.
RecipientAnswer genericRecipient(const QJsonObject &entry, const QString &digits)
{
    RecipientAnswer answer;
    answer.number = digits;
    const QJsonObject named = withFoldedNames(entry);
    QString verdictWord;
    for (const char *name : {"status", "state", "result", "response", "deliverystatus"}) {
        const QJsonValue value = named.value(QLatin1String(name));
        if (value.isString() || value.isDouble() || value.isBool()) {
            verdictWord = folded(value);
            break;
        }
    }
    bool refused = false;
    for (const QString &part : refusalParts())
        refused = refused || verdictWord.contains(part);
    bool ownFlag = false;
    for (const char *flag : {"success", "ok", "sent", "accepted"}) {
        const QString value = folded(named.value(QLatin1String(flag)));
        ownFlag = ownFlag || !value.isEmpty();
        refused = refused || value == QLatin1String("false") || value == QLatin1String("0");
    }
    const QJsonValue error = named.value(QLatin1String("error"));
    refused = refused || !saysNoError(error);
    bool numeric = false;
    const int code = verdictWord.toInt(&numeric);
    const bool saysTaken = successWords().contains(verdictWord) || underwayWords().contains(verdictWord)
        || verdictWord == QLatin1String("true") || (numeric && code >= 200 && code <= 299)
        || folded(named.value(QLatin1String("success"))) == QLatin1String("true")
        || folded(named.value(QLatin1String("sent"))) == QLatin1String("true");
    // An entry with no verdict of its own (an id and a number, as Textlocal
    // lists its messages) is taken by the request's success, unless its
    // own words refuse ("InsufficientBalance") or a member named for an
    // error or a failure holds something.
    bool ownWordsRefuse = false;
    bool errorNamed = false;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const QString name = foldedName(it.key());
        if (recipientNumberNames().contains(name))
            continue;
        const QString value = folded(it.value());
        if (it.value().isString()) {
            for (const QString &part : refusalParts())
                ownWordsRefuse = ownWordsRefuse || (part != QLatin1String("error") && value.contains(part));
        }
        // A member that reads as a result ("statusCode", "MessageErrorCode",
        // "response-code") and holds no clear success (0, 200 to 299, a
        // word of success): the entry has a verdict the form cannot read.
        static const QStringList places{QStringLiteral("country"), QStringLiteral("network"),
            QStringLiteral("currency"), QStringLiteral("area"), QStringLiteral("dial"),
            QStringLiteral("operator"), QStringLiteral("carrier"), QStringLiteral("sender"),
            QStringLiteral("short"), QStringLiteral("post"), QStringLiteral("zip")};
        bool placeCode = false;
        for (const QString &place : places)
            placeCode = placeCode || name.startsWith(place);
        const bool resultNamed = name.contains(QLatin1String("error")) || name.contains(QLatin1String("fail"))
            || (!placeCode
                && (name.endsWith(QLatin1String("status")) || name.endsWith(QLatin1String("code"))
                    || name.endsWith(QLatin1String("state")) || name.endsWith(QLatin1String("result"))));
        if (!resultNamed || it.value().isObject() || it.value().isArray())
            continue;
        bool figure = false;
        const int number = value.toInt(&figure);
        if (!saysNoError(it.value()) && !successWords().contains(value) && !underwayWords().contains(value)
            && value != QLatin1String("true") && !(figure && number >= 200 && number <= 299))
            errorNamed = true;
    }
    const bool ownVerdict = !verdictWord.isEmpty() || ownFlag;
    if (refused || ownWordsRefuse)
        answer.verdict = RecipientAnswer::Verdict::Refused;
    else if ((saysTaken || (!ownVerdict && !errorNamed)) && !anythingSaysOtherwise(entry))
        answer.verdict = RecipientAnswer::Verdict::Taken;
    answer.words = wordsOf(QJsonValue(entry),
        {QStringLiteral("error.message"), QStringLiteral("message"), QStringLiteral("error"),
            QStringLiteral("reason"), QStringLiteral("description")});
    if (answer.words.isEmpty()) {
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (foldedName(it.key()) == QLatin1String("status") && it.value().isString())
                answer.words = shown(it.value().toString());
        }
    }
    return answer;
}

// A name that says of what it holds that it failed ("undeliveredIds", "unsent_ids",
// "blockedIDs"): whatever its shape, it is never only an identifier or a description.
bool nameSaysFailure(const QString &name)
{
    static const QStringList parts{QStringLiteral("unsent"), QStringLiteral("notsent"),
        QStringLiteral("bounce"), QStringLiteral("drop"), QStringLiteral("skip"), QStringLiteral("miss"),
        QStringLiteral("lost"), QStringLiteral("refus"), QStringLiteral("suppress"), QStringLiteral("exclud"),
        QStringLiteral("warn"), QStringLiteral("bad"), QStringLiteral("wrong"), QStringLiteral("unknown")};
    for (const QString &part : refusalParts() + parts) {
        if (name.contains(part))
            return true;
    }
    return false;
}

// Whether every entry of `list` is an object naming a telephone number.
bool numberedList(const QJsonArray &list)
{
    if (list.isEmpty())
        return false;
    for (const QJsonValue &element : list) {
        bool numbered = false;
        if (element.isObject()) {
            const QJsonObject entry = element.toObject();
            for (auto it = entry.begin(); it != entry.end() && !numbered; ++it)
                numbered = recipientNumberNames().contains(foldedName(it.key()))
                    && !phoneDigits(it.value()).isEmpty();
        }
        if (!numbered)
            return false;
    }
    return true;
}

// Every list in a generic answer whose every entry is an object naming a telephone number,
// except one held under a name of failure or of a count ("failed", "sent"): such a list says
// by its name what befell its numbers, not by its entries, and is read as a count.
void numberedLists(const QJsonValue &value, QList<QJsonArray> *found, const QString &holder = {}, int depth = 0)
{
    if (depth > 16)
        return;
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        const QString name = foldedName(holder);
        CountKind kind = CountKind::None;
        readCount(name, QJsonValue(), &kind);
        if (numberedList(list)) {
            if (kind == CountKind::None && !nameSaysFailure(name))
                found->append(list);
            return;
        }
        for (const QJsonValue &element : list)
            numberedLists(element, found, QString(), depth + 1);
        return;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            numberedLists(it.value(), found, it.key(), depth + 1);
    }
}

// The list of a generic answer's recipients, each judged by its own entry; empty when there is
// none. `several` is set when more than one list could be it: which speaks for a number is then
// not known.
QJsonArray recipientList(const QJsonValue &value, bool *several = nullptr)
{
    QList<QJsonArray> found;
    numberedLists(value, &found);
    if (several)
        *several = found.size() > 1;
    return found.isEmpty() ? QJsonArray() : found.first();
}

// The generic reader's own inversion: a generic answer is taken only when it is a clear success
// with nothing in it that the reader does not understand. Each member must be one it knows by
// name (a verdict, an error, a count, a sentence, an identifier or a record of the message) and
// hold what that name may hold; anything else (an unknown member, a count it cannot read, a
// sentence in other words, a second document) leaves the answer not confirmed, named.

// An identifier by its own name: "id" after a word of its own (messageId, batch_id,
// wa-id, requestIDs), not a word that merely ends in those letters (valid, paid, void).
// Written all in small letters (messageid, networkid), the word before it must be one a
// message's identifiers are named by.
bool identifierKey(const QString &key, const QString &name)
{
    if (nameSaysFailure(name))
        return false;
    static const QRegularExpression identifier(
        QStringLiteral("(^|[_\\-. ]|[a-z0-9])(Id|ID|Ids|IDs|IDS)$|(^|[_\\-. ])(id|ids)$"));
    if (identifier.match(key).hasMatch())
        return true;
    static const QStringList stems{QStringLiteral("message"), QStringLiteral("msg"), QStringLiteral("sms"),
        QStringLiteral("network"), QStringLiteral("request"), QStringLiteral("batch"),
        QStringLiteral("bulk"), QStringLiteral("sender"), QStringLiteral("transaction"),
        QStringLiteral("conversation"), QStringLiteral("recipient"), QStringLiteral("campaign"),
        QStringLiteral("job"), QStringLiteral("client"), QStringLiteral("user"), QStringLiteral("account"),
        QStringLiteral("unique"), QStringLiteral("external"), QStringLiteral("wa")};
    QString stem = name;
    if (stem.endsWith(QLatin1String("ids")))
        stem.chop(3);
    else if (stem.endsWith(QLatin1String("id")))
        stem.chop(2);
    else
        return false;
    return stems.contains(stem);
}

// A value an identifier, a figure, a time or a short code may hold: one run with no space
// and no word of failure in it ("m-1", "KES", "2026-12-17T04:00:00Z",
// "GSM"); words ("insufficient balance") or a failure ("insufficient") are not.
bool identifierValue(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return true;
    static const QRegularExpression token(QStringLiteral("^\\S+$"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    // A time written with spaces ("2026-12-17 04:00:00") holds no letters.
    if (!token.match(value).hasMatch() && value.contains(letter))
        return false;
    const QString lower = value.toLower();
    if (failureWords().contains(lower))
        return false;
    for (const QString &part : refusalParts()) {
        if (lower.contains(part))
            return false;
    }
    return true;
}

// Members that only identify or describe the message (ids, costs, the numbers it went to,
// times): any scalar they hold says nothing of whether it was taken. A true or false says
// something of the message, so no member holding one is neutral.
bool neutralName(const QString &name, const QString &key, const QJsonValue &member)
{
    if (member.isBool())
        return false;
    static const QStringList names{QStringLiteral("id"), QStringLiteral("ids"), QStringLiteral("uuid"),
        QStringLiteral("sid"), QStringLiteral("ref"), QStringLiteral("reference"), QStringLiteral("cost"),
        QStringLiteral("totalcost"), QStringLiteral("price"), QStringLiteral("charge"),
        QStringLiteral("charged"), QStringLiteral("currency"), QStringLiteral("balance"),
        QStringLiteral("remainingbalance"), QStringLiteral("credit"), QStringLiteral("credits"),
        QStringLiteral("remainingcredit"), QStringLiteral("units"), QStringLiteral("parts"),
        QStringLiteral("numparts"), QStringLiteral("segments"), QStringLiteral("nummessages"),
        QStringLiteral("messagecount"), QStringLiteral("count"), QStringLiteral("total"),
        QStringLiteral("totalcount"), QStringLiteral("user"), QStringLiteral("username"),
        QStringLiteral("account"), QStringLiteral("from"), QStringLiteral("sender"),
        QStringLiteral("senderid"), QStringLiteral("recipients"), QStringLiteral("input"),
        QStringLiteral("network"), QStringLiteral("networkcode"), QStringLiteral("country"),
        QStringLiteral("countrycode"), QStringLiteral("operator"), QStringLiteral("carrier"),
        QStringLiteral("timestamp"), QStringLiteral("time"), QStringLiteral("date"),
        QStringLiteral("datetime"), QStringLiteral("created"), QStringLiteral("createdat"),
        QStringLiteral("sentat"), QStringLiteral("receipturl"), QStringLiteral("url"),
        QStringLiteral("custom"), QStringLiteral("encoding"), QStringLiteral("messagingproduct"),
        QStringLiteral("channel")};
    if (!names.contains(name) && !recipientNumberNames().contains(name) && !identifierKey(key, name))
        return false;
    // What such a member holds is a figure or an identifier, never words: "balance":
    // "insufficient" says why the message did not go.
    return member.isObject() || member.isArray() || member.isNull() || member.isDouble()
        || identifierValue(member.toString());
}

// Members that hold others: read through, each of theirs judged by its own name.
bool holderName(const QString &name)
{
    static const QStringList names{QStringLiteral("data"), QStringLiteral("result"),
        QStringLiteral("results"), QStringLiteral("response"), QStringLiteral("responses"),
        QStringLiteral("message"), QStringLiteral("messages"), QStringLiteral("recipients"),
        QStringLiteral("contacts"), QStringLiteral("summary"), QStringLiteral("meta"),
        QStringLiteral("details"), QStringLiteral("info"), QStringLiteral("payload"), QStringLiteral("sms"),
        QStringLiteral("records"), QStringLiteral("items"), QStringLiteral("entries"),
        QStringLiteral("batch"), QStringLiteral("report"), QStringLiteral("status")};
    return names.contains(name);
}

// Members that say in words what happened.
bool wordsName(const QString &name)
{
    static const QStringList names{QStringLiteral("message"), QStringLiteral("msg"),
        QStringLiteral("description"), QStringLiteral("detail"), QStringLiteral("details"),
        QStringLiteral("info"), QStringLiteral("text"), QStringLiteral("reason"),
        QStringLiteral("responsedescription"), QStringLiteral("statusdescription"),
        QStringLiteral("statusmessage"), QStringLiteral("statustext"), QStringLiteral("note"),
        QStringLiteral("title")};
    return names.contains(name);
}

// Members that hold the verdict.
bool verdictName(const QString &name)
{
    static const QStringList names{QStringLiteral("status"), QStringLiteral("state"),
        QStringLiteral("result"), QStringLiteral("response"), QStringLiteral("success"), QStringLiteral("ok"),
        QStringLiteral("type"), QStringLiteral("code"), QStringLiteral("statuscode"),
        QStringLiteral("responsecode"), QStringLiteral("deliverystatus"), QStringLiteral("sent"),
        QStringLiteral("accepted")};
    return names.contains(name);
}

// A verdict value of a clear success: a word of success or of a message on its way, true or
// 1, a 2xx echoed, or (for a code) a provider's own code of the message below 400.
bool verdictSaysSuccess(const QString &name, const QJsonValue &value)
{
    const QString word = folded(value);
    if (successWords().contains(word) || underwayWords().contains(word) || word == QLatin1String("true")
        || word == QLatin1String("1"))
        return true;
    bool numeric = false;
    const qint64 number = word.toLongLong(&numeric);
    if (numeric && number >= 200 && number <= 299)
        return true;
    // A message's own code ("code": 1701) says nothing against; an HTTP failure echoed does.
    return name == QLatin1String("code") && numeric && number >= 0 && !(number >= 400 && number <= 599);
}

// The words of a sentence the reader understands as a success, besides the success words.
const QStringList &sentenceWords()
{
    static const QStringList words{QStringLiteral("sms"), QStringLiteral("message"),
        QStringLiteral("messages"), QStringLiteral("successfully"), QStringLiteral("request"),
        QStringLiteral("processed"), QStringLiteral("has"), QStringLiteral("have"), QStringLiteral("been"),
        QStringLiteral("was"), QStringLiteral("were"), QStringLiteral("is"), QStringLiteral("are"),
        QStringLiteral("your"), QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("and"),
        QStringLiteral("for"), QStringLiteral("delivery"), QStringLiteral("thank"), QStringLiteral("you"),
        QStringLiteral("done"), QStringLiteral("completed"), QStringLiteral("id")};
    return words;
}

// A sentence with the counts the reader reads taken out, in lower case.
QString withoutReadCounts(const QString &text)
{
    return readWordCounts(text, nullptr);
}

// The first word of a sentence the reader does not understand as part of a success; empty
// when it understands every one. A figure outside the counts it reads is not understood.
QString wordNotUnderstood(const QString &sentence)
{
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}_]+"));
    for (const QString &word : withoutReadCounts(sentence).split(split, Qt::SkipEmptyParts)) {
        if (!successWords().contains(word) && !underwayWords().contains(word)
            && !sentenceWords().contains(word))
            return word;
    }
    return QString();
}

QString quotedMember(const QString &key, const QJsonValue &value)
{
    const QString shownValue = value.isString() ? QStringLiteral("\"%1\"").arg(shown(value.toString()))
        : value.isObject() || value.isArray()
        ? QString::fromUtf8(
            QJsonDocument(value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray()))
                .toJson(QJsonDocument::Compact))
              .left(80)
        : folded(value);
    return QStringLiteral("\u201C%1\u201D: %2").arg(key, shownValue);
}

// What in `value` the reader does not understand as part of a clear success, in a few words;
// empty when it understands all of it. `passedOver` is a per-recipient list judged entry by
// entry instead.
QString notUnderstood(
    const QJsonValue &value, const QJsonArray &passedOver = {}, int depth = 0, const QString &holder = {})
{
    if (depth > 32)
        return QStringLiteral("an answer nested too deep");
    if (value.isArray()) {
        if (!passedOver.isEmpty() && value.toArray() == passedOver)
            return QString();
        for (const QJsonValue &element : value.toArray()) {
            // A word in a list means what the member holding the list names it; a list with no
            // name of its own to read it by is not understood.
            const QString found = element.isObject() || element.isArray()
                ? notUnderstood(element, passedOver, depth + 1)
                : holder.isEmpty()
                ? QStringLiteral("a word in a list this program cannot read (%1)").arg(folded(element))
                : notUnderstood(QJsonObject{{holder, element}}, passedOver, depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }
    if (!value.isObject())
        return QString();
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = foldedName(it.key());
        const QJsonValue member = it.value();
        const bool nested = member.isObject() || member.isArray();
        if (member.isArray() && !passedOver.isEmpty() && member.toArray() == passedOver)
            continue;
        CountKind kind = CountKind::None;
        const qint64 count = readCount(name, member, &kind);
        if (kind != CountKind::None) {
            // Counts are read by countsIn; one it cannot read as a figure is not understood.
            if (!member.isNull() && count < 0)
                return QStringLiteral("a count this program cannot read (%1)")
                    .arg(quotedMember(it.key(), member));
            continue;
        }
        if (name.contains(QLatin1String("error")) || name.contains(QLatin1String("fail"))
            || name.contains(QLatin1String("invalid")) || name.contains(QLatin1String("reject"))
            || name.contains(QLatin1String("warning"))) {
            if (saysNoError(member) || successWords().contains(folded(member)))
                continue;
            return QStringLiteral("an error or a warning (%1)").arg(quotedMember(it.key(), member));
        }
        if (wordsName(name) && member.isString()) {
            const QString word = wordNotUnderstood(member.toString());
            if (word.isEmpty())
                continue;
            return QStringLiteral("words this program does not read as a success (%1)")
                .arg(quotedMember(it.key(), member));
        }
        if (verdictName(name) && !nested) {
            if (verdictSaysSuccess(name, member))
                continue;
            return QStringLiteral("a verdict this program does not know (%1)")
                .arg(quotedMember(it.key(), member));
        }
        if (!phoneDigits(QJsonValue(it.key())).isEmpty() && !nested) {
            // A map of numbers to their results.
            const QString word = folded(member);
            if (successWords().contains(word) || underwayWords().contains(word))
                continue;
            return QStringLiteral("a number's result this program does not know (%1)")
                .arg(quotedMember(it.key(), member));
        }
        if (neutralName(name, it.key(), member) || (nested && (holderName(name) || wordsName(name)))) {
            if (nested) {
                const QString found = notUnderstood(member, passedOver, depth + 1,
                    member.isArray() ? it.key() : QString());
                if (!found.isEmpty())
                    return found;
            }
            continue;
        }
        return QStringLiteral("a member this program does not know (%1)").arg(quotedMember(it.key(), member));
    }
    return QString();
}

// An XML answer as the JSON of its root element's content: each element with elements
// inside an object, each other one its text, a name given twice a list. False when it is not
// well-formed XML.
bool xmlAsJson(const QByteArray &text, QJsonObject *root)
{
    QXmlStreamReader xml(text);
    struct Level
    {
        QString name;
        QJsonObject members;
        QString text;
        bool hasChildren = false;
    };
    QList<Level> levels;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (rootSeen && levels.isEmpty())
                return false;
            rootSeen = true;
            if (!levels.isEmpty())
                levels.last().hasChildren = true;
            Level level;
            level.name = xml.name().toString();
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                level.members.insert(attribute.name().toString(), attribute.value().toString());
            levels.append(level);
            if (levels.size() > 32)
                return false;
        } else if (xml.isCharacters() && !levels.isEmpty()) {
            levels.last().text += xml.text();
        } else if (xml.isEndElement()) {
            Level done = levels.takeLast();
            // Words beside an element's elements or attributes belong to no name the reader
            // can judge them by: the answer is not one it reads.
            if ((done.hasChildren || !done.members.isEmpty()) && !done.text.trimmed().isEmpty())
                return false;
            const QJsonValue value = done.hasChildren || !done.members.isEmpty()
                ? QJsonValue(done.members)
                : QJsonValue(done.text.trimmed());
            if (levels.isEmpty()) {
                *root = value.isObject() ? value.toObject() : QJsonObject{{QStringLiteral("status"), value}};
            } else {
                QJsonObject &members = levels.last().members;
                const QJsonValue before = members.value(done.name);
                if (before.isUndefined()) {
                    members.insert(done.name, value);
                } else {
                    QJsonArray list = before.isArray() ? before.toArray() : QJsonArray{before};
                    list.append(value);
                    members.insert(done.name, list);
                }
            }
        }
    }
    return !xml.hasError() && rootSeen;
}

// A non-JSON answer of a generic endpoint ("OK: 1701", "OK: 1 sent, id 1701"): taken when its
// first word is a success and the reader understands every word after it: words of success,
// the counts it reads (some sent, none failed), and an id right after the first word or after
// "id". "OK: not sent" and "OK: sent 0 of 3" are not confirmed.
AnswerVerdict judgeText(const QByteArray &text)
{
    const QString words = QString::fromUtf8(text.left(4096));
    const auto unconfirmed = [&] {
        return notConfirmed(
            QStringLiteral("an answer that does not say the message was taken (\u201C%1\u201D)")
                .arg(shown(QString::fromUtf8(text.left(300)))));
    };
    if (text.size() > 4096)
        return unconfirmed();
    SaidCounts counts;
    countsInWords(words, &counts);
    if (counts.sent == 0 || counts.failed > 0)
        return unconfirmed();
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}_]+"));
    const QStringList tokens = withoutReadCounts(words).split(split, Qt::SkipEmptyParts);
    if (tokens.isEmpty() || !successWords().contains(tokens.first()))
        return unconfirmed();
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        static const QRegularExpression figure(QStringLiteral("\\d"));
        const bool id = token.contains(figure) && (i == 1 || tokens.at(i - 1) == QLatin1String("id"));
        if (!id
            && (token.contains(figure)
                || (!successWords().contains(token) && !underwayWords().contains(token)
                    && !sentenceWords().contains(token))))
            return unconfirmed();
    }
    AnswerVerdict verdict;
    verdict.verdict = AnswerVerdict::Verdict::Taken;
    verdict.words = shown(QString::fromUtf8(text.left(300)));
    return verdict;
}

AnswerVerdict judgeJson(const QJsonDocument &document, const QByteArray &text);

// An XML answer is read as the JSON of its root element, and only for a clear success: what
// the JSON reader would call a refusal is, in a form no provider here declares, not confirmed.
AnswerVerdict judgeXml(const QByteArray &text)
{
    QJsonObject root;
    if (!xmlAsJson(text.left(64 * 1024), &root)) {
        return notConfirmed(
            QStringLiteral("an answer that does not say the message was taken (\u201C%1\u201D)")
                .arg(shown(QString::fromUtf8(text.left(300)))));
    }
    AnswerVerdict verdict = judgeJson(QJsonDocument(root), text);
    if (verdict.verdict != AnswerVerdict::Verdict::Taken || verdict.recipientsListed) {
        return notConfirmed(
            QStringLiteral("an answer that does not say the message was taken (\u201C%1\u201D)")
                .arg(shown(QString::fromUtf8(text.left(300)))));
    }
    return verdict;
}

// The first name given twice in one object of a JSON text, as written; empty when none is.
// The JSON reader keeps only the last of them, so a refusal written first would go unread.
QString repeatedMember(const QByteArray &text)
{
    struct Level
    {
        bool object = false;
        bool expectName = false;
        QSet<QByteArray> names;
    };
    QList<Level> levels;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            Level level;
            level.object = c == '{';
            level.expectName = level.object;
            levels.append(level);
        } else if (c == '}' || c == ']') {
            if (!levels.isEmpty())
                levels.removeLast();
        } else if (c == ',') {
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectName = true;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < text.size() && text.at(i) != '"'; ++i) {
                if (text.at(i) == '\\')
                    ++i;
            }
            if (!levels.isEmpty() && levels.last().expectName) {
                levels.last().expectName = false;
                // The name as the JSON reader reads it, escapes undone.
                const QJsonDocument one = QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]");
                const QByteArray name = one.array().at(0).toString().toUtf8();
                if (levels.last().names.contains(name))
                    return QString::fromUtf8(name);
                levels.last().names.insert(name);
            }
        }
    }
    return QString();
}

AnswerVerdict judgeGeneric(int status, const QByteArray &text)
{
    if (text.isEmpty()) {
        if (status == 202 || status == 204) {
            AnswerVerdict verdict;
            verdict.verdict = AnswerVerdict::Verdict::Taken;
            return verdict;
        }
        return notConfirmed(QStringLiteral("an empty answer"));
    }
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::GarbageAtEnd && error.offset > 0) {
        // A second document, or anything after the first, is not the answer's one form: which
        // of them speaks for the message is not known.
        const QByteArray after = text.mid(error.offset).trimmed();
        const QJsonDocument first = QJsonDocument::fromJson(text.left(error.offset));
        if (!first.isNull()) {
            const bool second = after.startsWith('{') || after.startsWith('[');
            // A refusal followed by a notice of the gateway's own (PHP's "Notice: …") is still
            // the refusal: nothing after it can say the message was taken.
            if (!second) {
                const AnswerVerdict firstSays = judgeJson(first, text.left(error.offset));
                if (firstSays.verdict == AnswerVerdict::Verdict::Refused)
                    return firstSays;
            }
            return notConfirmed(
                QStringLiteral("%1 (\u201C%2\u201D)")
                    .arg(second ? QStringLiteral("an answer of two documents, the second after "
                                                 "the first")
                                : QStringLiteral("an answer with more after its document"),
                        shown(QString::fromUtf8(text.left(300)))));
        }
    }
    if (whole.isNull()) {
        if (text.startsWith('<'))
            return judgeXml(text);
        return judgeText(text);
    }
    const QString repeated = repeatedMember(text);
    if (!repeated.isEmpty()) {
        return notConfirmed(QStringLiteral("an answer that gives \u201C%1\u201D twice in one object (\u201C%2\u201D)")
                                .arg(shown(repeated), shown(QString::fromUtf8(text.left(300)))));
    }
    return judgeJson(whole, text);
}

AnswerVerdict judgeJson(const QJsonDocument &document, const QByteArray &text)
{
    const QJsonValue root
        = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QString words = wordsOf(root,
        {QStringLiteral("error.message"), QStringLiteral("message"), QStringLiteral("error"),
            QStringLiteral("description")});
    if (document.isObject() && saysRefusal(document.object())) {
        AnswerVerdict verdict;
        verdict.verdict = AnswerVerdict::Verdict::Refused;
        verdict.words = words;
        return verdict;
    }
    // A list of recipients, each with its number, is read entry by entry:
    // the request's success says nothing of a number its own entry refuses.
    bool severalLists = false;
    const QJsonArray recipients = recipientList(root, &severalLists);
    if (severalLists) {
        return notConfirmed(QStringLiteral("an answer with more than one list of numbers (\u201C%1\u201D)")
                                .arg(shown(QString::fromUtf8(text.left(300)))));
    }
    // An object that says success, or a list (one entry per message) of
    // which every entry does, or the recipients' list itself; nothing
    // anywhere else in it may say otherwise.
    bool success = document.isObject() && saysSuccess(withFoldedNames(document.object()));
    if (document.isArray() && !document.array().isEmpty()) {
        success = !recipients.isEmpty() && document.array() == recipients;
        if (!success) {
            success = true;
            for (const QJsonValue &entry : document.array())
                success = success && entry.isObject() && saysSuccess(withFoldedNames(entry.toObject()));
        }
    }
    if (success && !recipients.isEmpty() && !anythingSaysOtherwise(root, 0, recipients)) {
        const QString unknown = notUnderstood(root, recipients);
        if (!unknown.isEmpty()) {
            return notConfirmed(QStringLiteral("an answer that says success beside %1 (\u201C%2\u201D)")
                                    .arg(unknown, shown(QString::fromUtf8(text.left(300)))));
        }
        AnswerVerdict verdict;
        verdict.words = words;
        verdict.recipientsListed = true;
        int taken = 0;
        int refused = 0;
        for (const QJsonValue &element : recipients) {
            const QJsonObject entry = element.toObject();
            QString digits;
            for (auto it = entry.begin(); it != entry.end() && digits.isEmpty(); ++it) {
                if (recipientNumberNames().contains(foldedName(it.key())))
                    digits = phoneDigits(it.value());
            }
            RecipientAnswer answer = genericRecipient(entry, digits);
            if (answer.verdict == RecipientAnswer::Verdict::Taken) {
                // An entry is taken only when the reader understands all of it.
                const QString unknown = notUnderstood(QJsonValue(entry));
                if (!unknown.isEmpty()) {
                    answer.verdict = RecipientAnswer::Verdict::NotConfirmed;
                    answer.words = unknown;
                }
            }
            taken += answer.verdict == RecipientAnswer::Verdict::Taken ? 1 : 0;
            refused += answer.verdict == RecipientAnswer::Verdict::Refused ? 1 : 0;
            verdict.recipients.append(answer);
        }
        verdict.verdict = taken > 0                ? AnswerVerdict::Verdict::Taken
            : refused == verdict.recipients.size() ? AnswerVerdict::Verdict::Refused
                                                   : AnswerVerdict::Verdict::NotConfirmed;
        return verdict;
    }
    // Its words are read after its counts: "could not be sent" beside a
    // count of none sent is a refusal, beside no count not a confirmation.
    if (success && !anythingSaysOtherwise(root, 0, {}, false)) {
        // The request's success with its messages' own count: none sent is
        // not sent; some not sent, without saying which, is not confirmed.
        SaidCounts counts;
        countsIn(root, &counts, {});
        counts.settle();
        AnswerVerdict verdict;
        verdict.words = words;
        if (counts.sent == 0) {
            verdict.verdict = AnswerVerdict::Verdict::Refused;
            verdict.words = words.isEmpty()
                ? countsText(counts)
                : words + QStringLiteral(" (") + countsText(counts) + QLatin1Char(')');
            return verdict;
        }
        if (anythingSaysOtherwise(root)) {
            return notConfirmed(QStringLiteral("an answer that says success and, in its words, that the "
                                               "message did not go (\u201C%1\u201D)")
                                    .arg(shown(QString::fromUtf8(text.left(300)))));
        }
        if (counts.failed > 0) {
            return notConfirmed(
                QStringLiteral("an answer that says success but %1, without naming which (\u201C%2\u201D)")
                    .arg(countsText(counts), shown(QString::fromUtf8(text.left(300)))));
        }
        const QString unknown = notUnderstood(root);
        if (!unknown.isEmpty()) {
            return notConfirmed(QStringLiteral("an answer that says success beside %1 (\u201C%2\u201D)")
                                    .arg(unknown, shown(QString::fromUtf8(text.left(300)))));
        }
        verdict.verdict = AnswerVerdict::Verdict::Taken;
        return verdict;
    }
    return notConfirmed(QStringLiteral("an answer that does not say the message was taken (\u201C%1\u201D)")
                            .arg(shown(QString::fromUtf8(text.left(300)))));
}

AnswerForm form(const char *provider)
{
    AnswerForm entry;
    entry.provider = QString::fromUtf8(provider);
    return entry;
}

} // namespace

AnswerForm AnswerForm::generic()
{
    return AnswerForm();
}

AnswerForm AnswerForm::feedbackServer()
{
    AnswerForm entry = form("the online feedback server");
    entry.statusOnly = true;
    return entry;
}

AnswerForm AnswerForm::africasTalking()
{
    // 201 {"SMSMessageData":{"Message":"Sent to 1/1 Total Cost: KES 0.8000",
    //  "Recipients":[{"statusCode":101,"number":"+254711…","status":"Success",…}]}}
    // 100 Processed, 101 Sent, 102 Queued; 401 to 407, 409 (DoNotDisturbRejection) and 500 to
    // 502 refuse.
    AnswerForm entry = form("Africa's Talking");
    entry.wordsPaths = {QStringLiteral("SMSMessageData.Message")};
    entry.recipientsPath = QStringLiteral("SMSMessageData.Recipients");
    entry.recipientNumber = QStringLiteral("number");
    entry.recipientStatus = QStringLiteral("statusCode");
    entry.recipientTaken = {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102")};
    entry.recipientRefused = {QStringLiteral("401"), QStringLiteral("402"), QStringLiteral("403"),
        QStringLiteral("404"), QStringLiteral("405"), QStringLiteral("406"), QStringLiteral("407"),
        QStringLiteral("409"), QStringLiteral("500"), QStringLiteral("501"), QStringLiteral("502")};
    entry.recipientWords = QStringLiteral("status");
    return entry;
}

AnswerForm AnswerForm::termii()
{
    // {"code":"ok","message_id":"…","message":"Successfully Sent","balance":9,"user":"…"}
    AnswerForm entry = form("Termii");
    entry.statusPath = QStringLiteral("code");
    entry.taken = {QStringLiteral("ok")};
    entry.refused = {QStringLiteral("error"), QStringLiteral("failed"), QStringLiteral("fail")};
    entry.wordsPaths = {QStringLiteral("message")};
    return entry;
}

AnswerForm AnswerForm::msg91()
{
    // {"type":"success","message":"…"} or {"type":"error","message":"…"}
    AnswerForm entry = form("MSG91");
    entry.statusPath = QStringLiteral("type");
    entry.taken = {QStringLiteral("success")};
    entry.refused = {QStringLiteral("error")};
    entry.wordsPaths = {QStringLiteral("message")};
    return entry;
}

AnswerForm AnswerForm::twilio()
{
    // 201, a Message resource: {"sid":"SM…","status":"queued",…,"error_code":null}
    AnswerForm entry = form("Twilio");
    entry.statusPath = QStringLiteral("status");
    entry.taken = {QStringLiteral("accepted"), QStringLiteral("queued"), QStringLiteral("sending"),
        QStringLiteral("sent"), QStringLiteral("scheduled"), QStringLiteral("delivered")};
    entry.refused = {QStringLiteral("failed"), QStringLiteral("undelivered"), QStringLiteral("canceled")};
    entry.takenWhenPresent = QStringLiteral("sid");
    entry.wordsPaths = {QStringLiteral("error_message"), QStringLiteral("message")};
    return entry;
}

AnswerForm AnswerForm::metaCloud()
{
    // {"messaging_product":"whatsapp","contacts":[…],"messages":[{"id":"wamid…",
    //  "message_status":"accepted"}]}. A template message may be "held_for_quality_assessment"
    // or "paused" instead: not sent now, and perhaps later.
    AnswerForm entry = form("Meta");
    entry.takenWhenPresent = QStringLiteral("messages[0].id");
    entry.heldPath = QStringLiteral("messages[0].message_status");
    entry.heldUnless = {QStringLiteral("accepted")};
    entry.wordsPaths = {QStringLiteral("error.message")};
    return entry;
}

AnswerForm AnswerForm::infobip()
{
    // {"to":"…","messageId":"…","status":{"groupId":1,"groupName":"PENDING",…}},
    // or for a template (the preset's address) the same inside
    // {"messages":[…],"bulkId":"…"}. Group 0 is ACCEPTED.
    AnswerForm entry = form("Infobip");
    entry.statusPath = QStringLiteral("status.groupName|messages[0].status.groupName");
    entry.taken = {QStringLiteral("accepted"), QStringLiteral("pending"), QStringLiteral("delivered")};
    entry.refused = {QStringLiteral("rejected"), QStringLiteral("undeliverable"), QStringLiteral("expired")};
    entry.wordsPaths
        = {QStringLiteral("status.description"), QStringLiteral("messages[0].status.description"),
            QStringLiteral("requestError.serviceException.text")};
    return entry;
}

AnswerForm AnswerForm::aiService(const QString &service, const QString &replyPath)
{
    AnswerForm entry;
    entry.provider = service;
    entry.takenWhenPresent = replyPath;
    entry.wordsPaths = {QStringLiteral("error.message"), QStringLiteral("error")};
    return entry;
}

AnswerVerdict judgeAnswer(const AnswerForm &form, int status, const QByteArray &body)
{
    if (form.statusOnly) {
        AnswerVerdict verdict;
        verdict.verdict = status >= 200 && status <= 299 ? AnswerVerdict::Verdict::Taken
                                                         : AnswerVerdict::Verdict::Refused;
        return verdict;
    }
    const QByteArray text = withoutLead(body);
    if (form.isGeneric())
        return judgeGeneric(status, text);
    if (text.isEmpty())
        return notConfirmed(QStringLiteral("an empty answer"));
    const QJsonDocument document = leadingJson(text);
    if (document.isNull()) {
        return notConfirmed(QStringLiteral("an answer not in %1's form (\u201C%2\u201D)")
                                .arg(form.provider, shown(QString::fromUtf8(text.left(300)))));
    }
    const QJsonValue root
        = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    AnswerVerdict verdict;
    verdict.words = wordsOf(root, form.wordsPaths);
    const auto unknown = [&] {
        return notConfirmed(QStringLiteral("an answer not in %1's form (\u201C%2\u201D)")
                                .arg(form.provider, shown(QString::fromUtf8(text.left(300)))));
    };

    if (form.listsRecipients()) {
        const QJsonValue list = valueAt(root, form.recipientsPath);
        if (!list.isArray())
            return document.isObject() && saysRefusal(document.object())
                ? AnswerVerdict{AnswerVerdict::Verdict::Refused, verdict.words, false, {}}
                : unknown();
        verdict.recipientsListed = true;
        int taken = 0;
        int refused = 0;
        for (const QJsonValue &element : list.toArray()) {
            RecipientAnswer entry;
            // Its digits only, as outcomeFor matches them.
            for (const QChar c : folded(valueAt(element, form.recipientNumber))) {
                if (c.isDigit())
                    entry.number += c;
            }
            entry.words = shown(valueAt(element, form.recipientWords).toVariant().toString());
            const QString value = folded(valueAt(element, form.recipientStatus));
            if (form.recipientTaken.contains(value)) {
                entry.verdict = RecipientAnswer::Verdict::Taken;
                ++taken;
            } else if (form.recipientRefused.contains(value)) {
                entry.verdict = RecipientAnswer::Verdict::Refused;
                ++refused;
            }
            if (entry.words.isEmpty())
                entry.words = value;
            verdict.recipients.append(entry);
        }
        // The request stands when any of its recipients was taken; each
        // message is then read by its own entry.
        if (taken > 0)
            verdict.verdict = AnswerVerdict::Verdict::Taken;
        else if (refused == verdict.recipients.size())
            verdict.verdict = AnswerVerdict::Verdict::Refused;
        else
            verdict.verdict = AnswerVerdict::Verdict::NotConfirmed;
        return verdict;
    }

    bool saysTaken = false;
    bool saysRefused = false;
    bool hasVerdict = false;
    if (!form.statusPath.isEmpty()) {
        // Alternatives, the first present standing.
        QString value;
        for (const QString &path : form.statusPath.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QJsonValue at = valueAt(root, path);
            if (!at.isUndefined()) {
                value = folded(at);
                break;
            }
        }
        if (form.taken.contains(value)) {
            saysTaken = true;
            hasVerdict = true;
        } else if (form.refused.contains(value)) {
            saysRefused = true;
            hasVerdict = true;
        }
    }
    if (!form.takenWhenPresent.isEmpty()) {
        const bool there = present(valueAt(root, form.takenWhenPresent));
        saysTaken = there && (form.statusPath.isEmpty() || saysTaken);
        hasVerdict = hasVerdict || there;
    }
    if (saysTaken && !form.heldPath.isEmpty()) {
        const QJsonValue held = valueAt(root, form.heldPath);
        if (!held.isUndefined() && !form.heldUnless.contains(folded(held))) {
            return notConfirmed(
                QStringLiteral("an answer of %1 that holds the message (\u201C%2\u201D), not one "
                               "that says it was taken")
                    .arg(form.provider, shown(held.toVariant().toString())));
        }
    }
    if (saysRefused || (!saysTaken && document.isObject() && saysRefusal(document.object()))) {
        verdict.verdict = AnswerVerdict::Verdict::Refused;
        return verdict;
    }
    if (saysTaken) {
        verdict.verdict = AnswerVerdict::Verdict::Taken;
        return verdict;
    }
    Q_UNUSED(hasVerdict)
    return unknown();
}

QString answerWordsAt(const QByteArray &body, const QString &path)
{
    const QJsonDocument document = leadingJson(withoutLead(body));
    const QJsonValue root
        = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return wordsOf(root, {path});
}

namespace {

bool inflateWith(
    int windowBits, const QByteArray &encoded, qsizetype longest, QByteArray *decoded, bool *tooLong)
{
    *tooLong = false;
    decoded->clear();
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(encoded.constData()));
    stream.avail_in = uInt(encoded.size());
    char out[16384];
    int code = Z_OK;
    while (code == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof out;
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END)
            break;
        const qsizetype produced = qsizetype(sizeof out - stream.avail_out);
        if (decoded->size() + produced > longest) {
            *tooLong = true;
            inflateEnd(&stream);
            decoded->clear();
            return false;
        }
        decoded->append(out, produced);
        if (code == Z_OK && produced == 0 && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    if (code != Z_STREAM_END) {
        decoded->clear();
        return false;
    }
    return true;
}

} // namespace

bool inflateAnswer(const QByteArray &encoded, qsizetype longest, QByteArray *decoded, bool *tooLong)
{
    // 15 + 32: a gzip or a zlib header, told apart by the stream itself;
    // else a raw deflate stream, as many servers send "deflate" after all.
    if (inflateWith(15 + 32, encoded, longest, decoded, tooLong) || *tooLong)
        return !*tooLong;
    return inflateWith(-15, encoded, longest, decoded, tooLong);
}

bool sameSubscriber(const QString &a, const QString &b)
{
    QString left;
    QString right;
    for (const QChar c : a) {
        if (c.isDigit())
            left += c;
    }
    for (const QChar c : b) {
        if (c.isDigit())
            right += c;
    }
    if (left.isEmpty() || right.isEmpty())
        return false;
    if (left == right)
        return true;
    // A national number and its international form share the subscriber's
    // last nine digits.
    return left.size() >= 9 && right.size() >= 9 && left.right(9) == right.right(9);
}

} // namespace orvanta
