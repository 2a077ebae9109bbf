/*
 * Prepares message lists for sending, then turns what came back into per-message outcomes and
 * readable failure text. The pair of recipient and text ties the steps together: cleaning drops
 * repeats of it, markAccepted records it, deliveredEach and unconfirmedEach look it up, and
 * takeUnconfirmed compares it with earlier notices. A text altered between cleaning and marking
 * would therefore no longer match its input message. The caller holds the sets and lists between
 * calls; nothing is remembered here.
 */
#include "core/gateways/GatewayDispatch.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/SecretRedaction.h"
#include "core/platform/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QRegularExpression>

#include <QSet>
#include <QUrlQuery>
#include <algorithm>

namespace orvanta::dispatch {

namespace {

using MessageKey = QPair<QString, QString>;

} // namespace

QString timestamp()
{
    // The T is quoted so that it is copied literally. The result has no zone and no fraction of a
    // second, so notices stamped within one second read the same.
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QList<OutgoingMessage> sameText(const QStringList &recipients, const QString &text)
{
    QList<OutgoingMessage> messages;
    messages.reserve(recipients.size());
    for (const QString &recipient : recipients)
        messages.append({recipient, text, QString()});
    return messages;
}

// One blank text condemns the whole list, and an empty list counts as lacking content too.
bool lacksContent(const QList<OutgoingMessage> &messages)
{
    if (messages.isEmpty())
        return true;
    for (const OutgoingMessage &message : messages) {
        if (message.text.trimmed().isEmpty())
            return true;
    }
    return false;
}

// One input message can become several, or none: "0722 999 111 / 0755 123 456" yields two messages
// with the same text, and an unreadable field yields nothing. The result therefore does not line
// up with the input by place; deliveredEach maps outcomes back. A number repeated with the same
// text is kept once, with the first one's `about`, while siblings with different texts at one
// number each keep theirs.
QList<OutgoingMessage> cleanPhoneMessages(const QList<OutgoingMessage> &messages)
{
    QList<OutgoingMessage> cleaned;
    QSet<MessageKey> seen;
    for (const OutgoingMessage &message : messages) {
        for (const QString &number : phoneRecipients(message.recipient)) {
            if (seen.contains({number, message.text}))
                continue;
            seen.insert({number, message.text});
            cleaned.append({number, message.text, message.about});
        }
    }
    return cleaned;
}

// Reports the fields that cleanPhoneMessages drops without a word. Blank fields are left out,
// since nothing was written there to correct.
QStringList unreadablePhones(const QList<OutgoingMessage> &messages)
{
    QStringList unreadable;
    for (const OutgoingMessage &message : messages) {
        const QString written = message.recipient.trimmed();
        if (!written.isEmpty() && phoneRecipients(written).isEmpty() && !unreadable.contains(written))
            unreadable.append(written);
    }
    return unreadable;
}

QString cleanEmailAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    return trimmed.contains(QLatin1Char('@')) ? trimmed : QString();
}

// Addresses are compared exactly, so two spellings that differ in letter case count as two
// recipients.
QList<OutgoingMessage> cleanEmailMessages(const QList<OutgoingMessage> &messages)
{
    QList<OutgoingMessage> cleaned;
    QSet<MessageKey> seen;
    for (const OutgoingMessage &message : messages) {
        const QString address = cleanEmailAddress(message.recipient);
        if (address.isEmpty() || seen.contains({address, message.text}))
            continue;
        seen.insert({address, message.text});
        cleaned.append({address, message.text, message.about});
    }
    return cleaned;
}

// Groups stand in the order their texts first appear, and messages keep their order within a
// group: texts A, B, A give {A, A} and {B}.
QList<QList<OutgoingMessage>> groupByText(const QList<OutgoingMessage> &messages)
{
    QList<QList<OutgoingMessage>> groups;
    QHash<QString, qsizetype> indexOfText;
    for (const OutgoingMessage &message : messages) {
        auto it = indexOfText.constFind(message.text);
        if (it == indexOfText.constEnd()) {
            // The size is read before the append, so it is the index of the group added next.
            it = indexOfText.insert(message.text, groups.size());
            groups.append(QList<OutgoingMessage>());
        }
        groups[*it].append(message);
    }
    return groups;
}

QStringList recipientsOf(const QList<OutgoingMessage> &messages)
{
    QStringList recipients;
    recipients.reserve(messages.size());
    for (const OutgoingMessage &message : messages)
        recipients.append(message.recipient);
    return recipients;
}

// Recipients must be in their cleaned form here, because the lookups clean the input field before
// they search.
void markAccepted(AcceptedMessages &accepted, const QList<OutgoingMessage> &messages)
{
    for (const OutgoingMessage &message : messages)
        accepted.insert({message.recipient, message.text});
}

// The answer has one entry per input message, in input order, so callers can read it by place. A
// field naming two numbers counts as delivered only when both were accepted, and a field that
// cleans to nothing is false.
QList<bool> deliveredEach(const QList<OutgoingMessage> &input, const AcceptedMessages &accepted,
    QStringList (*cleanRecipients)(const QString &))
{
    QList<bool> delivered;
    delivered.reserve(input.size());
    for (const OutgoingMessage &message : input) {
        const QStringList recipients = cleanRecipients(message.recipient);
        bool all = !recipients.isEmpty();
        for (const QString &recipient : recipients)
            all = all && accepted.contains({recipient, message.text});
        delivered << all;
    }
    return delivered;
}

// True when no recipient of the message failed outright and at least one is still unanswered. With
// two numbers, accepted plus unanswered gives true, refused plus unanswered gives false, and
// accepted twice gives false because deliveredEach already reports it.
QList<bool> unconfirmedEach(const QList<OutgoingMessage> &input, const AcceptedMessages &accepted,
    const AcceptedMessages &unconfirmed, QStringList (*cleanRecipients)(const QString &))
{
    QList<bool> maybe;
    maybe.reserve(input.size());
    for (const OutgoingMessage &message : input) {
        const QStringList recipients = cleanRecipients(message.recipient);
        bool all = !recipients.isEmpty();
        bool anyUnanswered = false;
        for (const QString &recipient : recipients) {
            const bool answered = accepted.contains({recipient, message.text});
            const bool unanswered = unconfirmed.contains({recipient, message.text});
            all = all && (answered || unanswered);
            // An acceptance outweighs an unanswered request for the same pair.
            anyUnanswered = anyUnanswered || (unanswered && !answered);
        }
        maybe << (all && anyUnanswered);
    }
    return maybe;
}

// Wraps the single address in a list so that it fits the `cleanRecipients` parameter of
// deliveredEach and unconfirmedEach.
QStringList cleanEmailAddresses(const QString &address)
{
    const QString clean = cleanEmailAddress(address);
    return clean.isEmpty() ? QStringList() : QStringList{clean};
}

// providerRefusal hands this list to redactSecrets, so a credential added to GatewayConfig must be
// listed here as well to be covered.
QStringList credentialsOf(const GatewayConfig &config)
{
    return {config.emailApiKey, config.smtpPassword, config.smsApiKey, config.smsApiSecret,
        config.whatsappApiKey};
}

QString notSentNoGatewayText(const QString &channel, const QString &recipient, const QString &gateway)
{
    return QStringLiteral("%1 to %2 not sent: no %3 gateway is set up").arg(channel, recipient, gateway);
}

// The order of the tests decides the reason: a request that may have gone through is reported as
// such before any status or timeout is looked at, so it is not mistaken for a plain failure.
SmtpNotSent notSentReason(const GatewayHttpResult &result)
{
    if (result.accepted())
        return SmtpNotSent::No;
    if (result.maybeSent())
        return SmtpNotSent::MayHaveBeenDelivered;
    if (!result.refused.isEmpty())
        return SmtpNotSent::Unsendable;
    if (result.status != 0)
        return SmtpNotSent::Refused;
    return result.timedOut ? SmtpNotSent::TimeLimit : SmtpNotSent::NoSession;
}

// Blank words count as "refused". A single kind is returned without a number; "busy", "", "busy"
// gives "busy (2), refused (1)". An empty list gives an empty text.
QString wordsCounted(const QStringList &words)
{
    QStringList kinds;
    for (const QString &word : words) {
        const QString said = word.trimmed().isEmpty() ? QStringLiteral("refused") : word.trimmed();
        if (!kinds.contains(said))
            kinds << said;
    }
    if (kinds.size() == 1)
        return kinds.first();
    QStringList counted;
    for (const QString &kind : std::as_const(kinds)) {
        const qsizetype count = std::count_if(words.begin(), words.end(), [&](const QString &word) {
            return (word.trimmed().isEmpty() ? QStringLiteral("refused") : word.trimmed()) == kind;
        });
        counted << QStringLiteral("%1 (%2)").arg(kind).arg(count);
    }
    return counted.join(QStringLiteral(", "));
}

QString batchOutcomeText(
    int sent, int total, const QList<SmtpNotSent> &notSent, const QString &failure, bool alwaysSayFailure)
{
    if (notSent.isEmpty())
        return QString();
    // For a lone message the failure itself says more than a count would.
    if (total == 1 && !failure.isEmpty())
        return failure;
    QString text = emailSendSummary(sent, notSent);
    if ((sent == 0 || alwaysSayFailure) && !failure.isEmpty())
        text += QStringLiteral(": ") + failure;
    return text;
}

// Splits the list in two: `messages` keeps what may go out now, and the messages matching an
// unconfirmed notice of this channel and title are returned. Both halves keep their order.
QList<OutgoingMessage> takeUnconfirmed(
    QList<OutgoingMessage> &messages, const QString &channel, const QString &title)
{
    QList<OutgoingMessage> held;
    QList<OutgoingMessage> rest;
    const QSet<QPair<QString, QString>> unconfirmed = DatabaseManager::instance().noticesLastIn(
        channel, title, {QLatin1String(kUnconfirmed), QLatin1String(kHeldUnconfirmed)});
    for (const OutgoingMessage &message : std::as_const(messages)) {
        if (unconfirmed.contains({message.recipient, message.text}))
            held << message;
        else
            rest << message;
    }
    messages = rest;
    return held;
}

QString providerRefusal(const QString &service, const GatewayHttpResult &result, const GatewayConfig &config)
{
    QString text;
    if (!result.refused.isEmpty()) {
        text = result.refused;
    } else if (result.maybeSent()) {
        text = QStringLiteral("The %1 message %2: %3")
                   .arg(service, mayHaveBeenDeliveredText(), result.failure);
    } else if (result.timedOut) {
        text = QStringLiteral("Network timeout communicating with the %1 API: %2")
                   .arg(service, result.failure);
    } else if (result.status == 0) {
        text = QStringLiteral("%1 API could not be reached: %2").arg(service, result.failure);
    } else if (!result.failure.isEmpty()) {
        // A redirect names the new address, a 429 when to try again.
        text = result.failure;
    } else {
        // A body that is not JSON parses to an empty object, so each lookup finds nothing and the
        // raw body is used in the end. `error` may be an object with its own message or a plain
        // string; the string is tried after the top-level message.
        QString said;
        const QJsonObject answer = QJsonDocument::fromJson(result.body).object();
        const QJsonValue error = answer.value(QLatin1String("error"));
        if (error.isObject())
            said = error.toObject().value(QLatin1String("message")).toString();
        if (said.isEmpty())
            said = answer.value(QLatin1String("message")).toString();
        if (said.isEmpty() && error.isString())
            said = error.toString();
        if (said.isEmpty())
            said = answer.value(QLatin1String("description")).toString();
        if (said.isEmpty())
            said = QString::fromUtf8(result.body);
        said = said.simplified();
        constexpr qsizetype kLongest = 300;
        if (said.size() > kLongest)
            said = said.left(kLongest) + QStringLiteral("...");
        text = said.isEmpty() ? QStringLiteral("%1 API refused the message (HTTP %2).")
                                    .arg(service, QString::number(result.status))
                              : QStringLiteral("%1 API refused the message (HTTP %2): %3")
                                    .arg(service, QString::number(result.status), said);
    }
    return redactSecrets(text, credentialsOf(config));
}

// The item is added after those already in the query; an existing item with the same key is not
// replaced.
QUrl withQueryItem(const QUrl &url, const QString &key, const QString &value)
{
    QUrl result = url;
    QUrlQuery query(url);
    query.addQueryItem(key, value);
    result.setQuery(query);
    return result;
}

QUrl withPathSegment(const QUrl &base, const QString &segment)
{
    // "." and ".." stay dot segments however they are written; no account
    // or number id is made of dots alone.
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
    // The empty QUrl is the refusal, so callers must check for it before sending.
    if (dotsOnly.match(segment).hasMatch())
        return QUrl();
    QUrl result = base;
    // The path is read and set back in encoded form so that escapes survive: a segment "a/b" is
    // added as "a%2Fb" and stays one segment.
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    result.setPath(path, QUrl::TolerantMode);
    return result;
}

} // namespace orvanta::dispatch
