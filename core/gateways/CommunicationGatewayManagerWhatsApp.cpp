// WhatsApp dispatch: one request per number through the configured provider.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/gateways/GatewayDispatch.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QUrlQuery>

namespace orvanta {

namespace {

// The title of every WhatsApp notice, by which a later send finds an earlier one.
constexpr char kWhatsAppNoticeTitle[] = "WhatsApp Alert";

} // namespace

// Wraps the number in a list of one and passes null for sentCount, so the caller learns the
// outcome from the returned bool and the error text alone.
bool CommunicationGatewayManager::sendWhatsApp(
    const QString &recipient, const QString &message, QString *error)
{
    return sendWhatsAppBulk(QStringList{recipient}, message, nullptr, error);
}

// One text for many numbers. sameText turns the pair into the OutgoingMessage list that the main
// overload below takes, so the per-message rules live in one place.
bool CommunicationGatewayManager::sendWhatsAppBulk(
    const QStringList &recipients, const QString &message, int *sentCount, QString *error)
{
    if (recipients.isEmpty() || message.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Recipient list or WhatsApp message content is empty."));
        return false;
    }
    return sendWhatsAppBulk(dispatch::sameText(recipients, message), sentCount, error);
}

// Picks the request address by provider name. An empty result means that neither the settings nor
// a preset gave an address, and sendWhatsAppBulk refuses the run on it before any request or
// notice row.
QString CommunicationGatewayManager::whatsAppEndpointFor(const GatewayConfig &cfg) const
{
    const QString &provider = cfg.whatsappProvider;
    if (provider == QLatin1String("mspace")) {
        QUrl url(endpointFor(cfg.whatsappEndpoint, m_options.mspaceWhatsAppEndpoint));
        // The gateway's action travels in the query; a school's own query
        // (an action of its own included) is kept as it stands.
        if (!QUrlQuery(url).hasQueryItem(QStringLiteral("action")))
            url = dispatch::withQueryItem(url, QStringLiteral("action"), QStringLiteral("send"));
        return url.toString();
    }
    if (provider == QLatin1String("meta_cloud")) {
        // The Cloud API lives at one address, whatever the form holds.
        const QString phoneNumberId
            = cfg.whatsappPhoneNumberId.isEmpty() ? QStringLiteral("ME") : cfg.whatsappPhoneNumberId;
        // The sender is part of the path: a phone number id of 123 gives the Graph base address
        // followed by /123/messages, and an empty id puts ME in its place. The endpoint typed into
        // the settings is not read on this branch.
        return dispatch::withPathSegment(
            dispatch::withPathSegment(QUrl(m_options.metaGraphBaseUrl), phoneNumberId),
            QStringLiteral("messages"))
            .toString();
    }
    // A provider that is neither preset gets an empty default, so its address can come only from
    // the configured endpoint.
    const QString providerDefault = provider == QLatin1String("infobip") ? m_options.infobipWhatsAppEndpoint
        : provider == QLatin1String("twilio")                            ? m_options.twilioAccountsUrl
                                                                         : QString();
    return endpointFor(cfg.whatsappEndpoint, providerDefault);
}

// The main send, which the other overloads end in. It cleans the numbers, sets aside messages an
// earlier send may have delivered, then posts one request per message, with a notice row written
// before each request and settled after it. One accepted message is enough for a true outcome, so
// a caller that needs to know which messages went must read delivered and mayHaveBeenDelivered,
// both in the order of messages.
bool CommunicationGatewayManager::sendWhatsAppBulk(const QList<OutgoingMessage> &messages, int *sentCount,
    QString *error, QList<bool> *delivered, QList<bool> *mayHaveBeenDelivered,
    UnconfirmedMessages unconfirmed)
{
    // With a batch ledger set, the ledger drives the send and the lambda re-enters this same
    // method for the messages it passes on. The code below therefore runs only while m_batchLedger
    // is null, and sendThroughLedger must see to that before it calls the lambda, or the recursion
    // would not end.
    if (m_batchLedger) {
        return sendThroughLedger(MessageChannel::WhatsApp, QString(), messages, sentCount, error, delivered,
            mayHaveBeenDelivered,
            [&](const QList<OutgoingMessage> &rest, int *sent, QString *failure, QList<bool> *taken,
                QList<bool> *mayHaveGone) {
                return sendWhatsAppBulk(rest, sent, failure, taken, mayHaveGone, unconfirmed);
            });
    }
    // The outputs are reset before the first early return below, so a refused run reports zero
    // sent and a false for each message instead of leftovers from an earlier call.
    if (sentCount)
        *sentCount = 0;
    if (delivered)
        *delivered = QList<bool>(messages.size(), false);
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered = QList<bool>(messages.size(), false);
    if (dispatch::lacksContent(messages)) {
        setError(error, QStringLiteral("Recipient list or WhatsApp message content is empty."));
        return false;
    }
    // Must live to the end of the method: it spans the notice writes below as well as the
    // reportNoticeFailures calls in the return statements.
    const NoticeFailureScope noticeFailures(m_noticeFailures);
    // Cleared so that a wait asked for in an earlier run is not read as this run's.
    m_lastPause = ProviderPause();
    QList<OutgoingMessage> cleaned = dispatch::cleanPhoneMessages(messages);
    if (cleaned.isEmpty()) {
        const QStringList unreadable = dispatch::unreadablePhones(messages);
        // Names the entries that could not be read, each in its own quotes: abc and n/a come out
        // as "abc", "n/a".
        setError(error,
            QStringLiteral("WhatsApp not sent: no phone number can be read in %1.")
                .arg(unreadable.isEmpty()
                        ? QStringLiteral("the recipient list")
                        : QStringLiteral("\"%1\"").arg(unreadable.join(QStringLiteral("\", \"")))));
        return false;
    }
    // One copy of the settings serves the whole run, so the key, address, headers and body form
    // stay consistent from the first message to the last.
    const GatewayConfig cfg = heldConfig();

    // A key of blanks counts as present: the provider's answer then decides.
    if (cfg.whatsappApiKey.isEmpty()) {
        // A missing key still leaves a notice row and an audit entry per message, so the notice
        // log shows what did not go out.
        for (const OutgoingMessage &unsent : cleaned) {
            logWhatsAppNotices(unsent, QLatin1String(dispatch::kNotSentNoGateway), dispatch::timestamp());
            // The message went nowhere and its notice row says so; the entry cannot change that.
            audit(QStringLiteral("COMM_WHATSAPP_NOT_SENT"),
                dispatch::notSentNoGatewayText(
                    QStringLiteral("WhatsApp"), unsent.recipient, QStringLiteral("WhatsApp")));
        }
        setError(error,
            QStringLiteral("WhatsApp credentials not configured yet. Configure credentials under %1.")
                .arg(PageNames::pointer(PageTarget::MessagingGateways)));
        return reportNoticeFailures(false, error);
    }

    const QString &provider = cfg.whatsappProvider;
    const bool mspace = provider == QLatin1String("mspace");
    const bool metaCloud = provider == QLatin1String("meta_cloud");
    // Each preset's answer is read as that provider writes it; MSpace's
    // gateway and an endpoint of the school's own by the generic rule.
    const AnswerForm answerForm = metaCloud    ? AnswerForm::metaCloud()
        : provider == QLatin1String("twilio")  ? AnswerForm::twilio()
        : provider == QLatin1String("infobip") ? AnswerForm::infobip()
                                               : AnswerForm::generic();
    // Trimmed after the emptiness test above, so stray blanks around a pasted key do not reach the
    // header.
    const QByteArray key = cfg.whatsappApiKey.trimmed().toUtf8();
    const QString endpoint = whatsAppEndpointFor(cfg);
    if (endpoint.isEmpty()) {
        setError(error, QStringLiteral("Unsupported WhatsApp provider configuration."));
        return false;
    }
    const QUrl url(endpoint);
    // The Content-Type chosen here has to match the body built in the loop: form fields for
    // mspace, JSON for the others.
    QList<GatewayHeader> headers;
    if (mspace) {
        headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Api-Key", key},
            {"X-Username", cfg.whatsappUsername.trimmed().toUtf8()}, {"Accept", "application/json"}};
    } else {
        headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
    }

    const QString sentAt = dispatch::timestamp();
    // Taken before takeUnconfirmed is handed the list, so held messages still count in the outcome
    // text.
    const int total = int(cleaned.size());
    int accepted = 0;
    QList<SmtpNotSent> notSent;
    QString lastFailure;
    dispatch::AcceptedMessages unconfirmedMessages;
    dispatch::AcceptedMessages acceptedMessages;
    if (unconfirmed == UnconfirmedMessages::Hold) {
        QList<OutgoingMessage> held;
        // A false here ends the run before any request is made, with the school-changed text as
        // the error.
        if (!takeUnconfirmed(
                cleaned, QStringLiteral("WHATSAPP"), QLatin1String(kWhatsAppNoticeTitle), &held)) {
            setError(error, schoolChangedText());
            return false;
        }
        // A held message is not posted again. It counts as not sent, yet is also put in
        // unconfirmedMessages, so the caller sees it flagged in mayHaveBeenDelivered.
        for (const OutgoingMessage &message : held) {
            logWhatsAppNotices(message, QLatin1String(dispatch::kHeldUnconfirmed), sentAt);
            notSent << SmtpNotSent::HeldMayHaveBeenDelivered;
            dispatch::markAccepted(unconfirmedMessages, {message});
            lastFailure
                = QStringLiteral("The WhatsApp message to %1 was not sent again: an earlier send of the "
                                 "same message %2.")
                      .arg(message.recipient, mayHaveBeenDeliveredText());
        }
    }
    int unansweredInARow = 0;
    // A provider that answered 429 is asked nothing more in this run.
    bool refusingForNow = false;
    bool stopped = false;
    // The notice log refused a row: nothing more goes (see markNotices).
    bool unrecorded = false;
    int done = 0;
    for (const OutgoingMessage &message : std::as_const(cleaned)) {
        // The guard adds one on each way out of the loop body, the continue statements included.
        // goesOn is thus told how many messages are already dealt with: 0 for the first, 2 for the
        // third.
        const auto counted = qScopeGuard([&done] { ++done; });
        if (unrecorded) {
            notSent << SmtpNotSent::NotTried;
            continue;
        }
        // Two requests in a row with no answer at all: the rest are not tried.
        if (unansweredInARow >= 2 || refusingForNow) {
            logWhatsAppNotices(message, QStringLiteral("FAILED"), sentAt);
            notSent << SmtpNotSent::NotTried;
            continue;
        }
        // Once stopped is true, goesOn is not asked again, and the remaining messages are logged
        // as FAILED and counted as Stopped.
        stopped = stopped || !goesOn(done);
        QList<qint64> marked;
        if (!stopped) {
            // The row is written as unconfirmed before the request goes out. If the program dies
            // between the two, the log still says the message may have gone, where no row at all
            // would invite a second send.
            const Marked mark = markNotices(
                {whatsAppNotice(message, QLatin1String(dispatch::kUnconfirmed), sentAt)}, &marked);
            if (mark == Marked::Elsewhere) {
                // Another desk has it (the batch's ledger says how): not this send's to try.
                notSent << SmtpNotSent::OtherDesk;
                continue;
            }
            // A stop reported while marking falls through to the stopped branch below, so this
            // message is not posted either.
            stopped = mark == Marked::Stopped;
            if (mark == Marked::Failed) {
                unrecorded = true;
                notSent << SmtpNotSent::NotTried;
                continue;
            }
        }
        if (stopped) {
            logWhatsAppNotices(message, QStringLiteral("FAILED"), sentAt);
            notSent << SmtpNotSent::Stopped;
            continue;
        }
        QByteArray body;
        if (mspace) {
            body = formBody(
                {{QStringLiteral("to"), message.recipient}, {QStringLiteral("message"), message.text}});
        } else if (metaCloud) {
            QJsonObject object;
            object.insert(QStringLiteral("messaging_product"), QStringLiteral("whatsapp"));
            object.insert(QStringLiteral("to"), message.recipient);
            object.insert(QStringLiteral("type"), QStringLiteral("text"));
            // The Cloud API takes the text as an object with a body field, not as a plain string.
            object.insert(QStringLiteral("text"), QJsonObject{{QStringLiteral("body"), message.text}});
            body = compactJson(object);
        } else {
            QJsonObject object;
            object.insert(QStringLiteral("to"), message.recipient);
            // The sender number travels in this body form; for meta_cloud the sender is the id in
            // the address instead.
            object.insert(QStringLiteral("from"), cfg.whatsappSenderPhone);
            object.insert(QStringLiteral("message"), message.text);
            body = compactJson(object);
        }
        const GatewayHttpResult result = post(url, headers, body, answerForm);
        // Settles the row marked before the request. A result that is neither accepted nor surely
        // refused keeps the unconfirmed status, which is what lets a later send hold the message
        // back.
        settleNotices(marked,
            {whatsAppNotice(message,
                result.accepted()        ? QStringLiteral("SENT")
                    : result.maybeSent() ? QLatin1String(dispatch::kUnconfirmed)
                                         : QStringLiteral("FAILED"),
                sentAt)},
            Tried::Yes);
        // Counts requests that got no HTTP status and no refusal text; any other outcome sets it
        // back to zero. Silence on messages 1 and 2 gives 2, and message 3 is not tried; silence,
        // a 400, then silence gives 1, 0, 1, and the run goes on.
        unansweredInARow
            = !result.accepted() && result.status == 0 && result.refused.isEmpty() ? unansweredInARow + 1 : 0;
        if (!result.accepted()) {
            // A message that may have gone lands in both lists: in notSent for the outcome text
            // and in unconfirmedMessages for the caller's flags.
            if (result.maybeSent())
                dispatch::markAccepted(unconfirmedMessages, {message});
            notSent << dispatch::notSentReason(result);
            lastFailure = dispatch::providerRefusal(QStringLiteral("WhatsApp"), result, cfg);
            refusingForNow = result.asksToWait();
            if (refusingForNow)
                m_lastPause = {true, result.retryAfterSeconds};
            continue;
        }
        ++accepted;
        // Kept as a record of the message, not an index, because positions in cleaned need not
        // match those in the caller's list; deliveredEach matches the two afterwards.
        dispatch::markAccepted(acceptedMessages, {message});
        if (mspace) {
            // The message is out of the school's hands: an entry the log refuses cannot undo it.
            audit(QStringLiteral("COMM_WHATSAPP_SENT"),
                QStringLiteral("MSpace WhatsApp sent to %1").arg(message.recipient));
        }
    }
    if (sentCount)
        *sentCount = accepted;
    if (delivered)
        *delivered = dispatch::deliveredEach(messages, acceptedMessages, &phoneRecipients);
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered
            = dispatch::unconfirmedEach(messages, acceptedMessages, unconfirmedMessages, &phoneRecipients);
    countNotTried(notSent);
    // The error is filled even when part of the run succeeded: with 3 of 5 accepted, the text
    // covers the other 2 while accepted > 0 still holds.
    if (!notSent.isEmpty())
        setError(error, dispatch::batchOutcomeText(accepted, total, notSent, lastFailure, refusingForNow));
    return reportNoticeFailures(accepted > 0, error);
}

// Builds the row for marking, settling and plain logging alike, so the three agree. The channel
// and title must stay the same as the values given to takeUnconfirmed, or a later send would not
// find its earlier rows.
ParentNoticeRecord CommunicationGatewayManager::whatsAppNotice(
    const OutgoingMessage &message, const QString &status, const QString &sentAt)
{
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("WHATSAPP_MESSAGE");
    notice.channel = QStringLiteral("WHATSAPP");
    // An OutgoingMessage is used here for its number alone, so the number stands in for the name
    // too.
    notice.recipientName = message.recipient;
    notice.recipientContact = message.recipient;
    notice.studentAdmission = message.about;
    notice.title = QLatin1String(kWhatsAppNoticeTitle);
    notice.messageText = message.text;
    notice.status = status;
    notice.sentAt = sentAt;
    return notice;
}

void CommunicationGatewayManager::logWhatsAppNotices(
    const OutgoingMessage &message, const QString &status, const QString &sentAt)
{
    // The empty list means there is no earlier marked row to settle, as this serves messages that
    // were not posted.
    settleNotices({}, {whatsAppNotice(message, status, sentAt)}, Tried::Yes);
}

} // namespace orvanta
