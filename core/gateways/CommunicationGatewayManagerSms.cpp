// SMS dispatch through the configured provider.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/ParallelPosts.h"
#include "core/gateways/SecretRedaction.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QThread>

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

constexpr int kBatchSize = 100;
constexpr qsizetype kTermiiNumbersPerRequest = 100;

const QString kSent = QStringLiteral("SENT");
const QString kFailed = QStringLiteral("FAILED");
const QString kFailedTimeout = QStringLiteral("FAILED_TIMEOUT");

QString bodyText(const GatewayHttpResult &result)
{
    // A success of the request that sent no message is told in the words
    // its judgment read ("the answer counts 0 sent, 3 not sent").
    if (result.status >= 200 && result.status <= 299 && !result.providerWords.isEmpty())
        return result.providerWords;
    return QString::fromUtf8(result.body);
}

// The title of every SMS notice, by which a later send finds an earlier one.
constexpr char kSmsNoticeTitle[] = "SMS Notice";

// Why a request without the provider's own answer did not go through, in words.
QString smsFailure(const GatewayHttpResult &result)
{
    if (!result.refused.isEmpty())
        return result.refused;
    if (result.maybeSent())
        return QStringLiteral("SMS %1: %2").arg(mayHaveBeenDeliveredText(), result.failure);
    if (result.timedOut)
        return QStringLiteral("Network timeout communicating with SMS API: %1").arg(result.failure);
    return QStringLiteral("SMS API could not be reached: %1").arg(result.failure);
}

} // namespace

// The state of one bulk send, shared by the provider steps.
struct CommunicationGatewayManager::SmsDispatch
{
    GatewayConfig config;
    QString provider;
    QList<OutgoingMessage> messages;
    int total = 0;
    QString sentAt;
    // Where every request of the send goes, and how its answer is read.
    QUrl url;
    QList<GatewayHeader> headers;
    AnswerForm form;
    int accepted = 0;
    // Messages whose outcome is known (or that were not sent): the count
    // goOn is told.
    int done = 0;
    dispatch::AcceptedMessages acceptedMessages;
    // Sent now with no answer, or held because an earlier send was unconfirmed.
    dispatch::AcceptedMessages unconfirmedMessages;
    // Why each message not accepted was not.
    QList<SmtpNotSent> notSent;
    QString lastFailure;
    // The order (as they went) of the requests that got no answer at all and
    // went after the newest request that was answered: at two the gateway
    // is taken for silent and no new request goes. With several in flight
    // the answers come in any order; a request answered that went after a
    // silent one shows the gateway alive, and that one no longer counts.
    QList<qint64> unansweredSince;
    qint64 newestAnswered = -1;
    bool gaveUp = false;
    // Stopped before a request (goesOn answered false): the rest are not tried.
    bool stopped = false;
    // The provider answered 429: the rest of the run is not tried, and the
    // summary says when to try again.
    bool refusingForNow = false;
    QString error;
    bool errorSet = false;
    // The provider's words for each recipient its list refused
    // ("InsufficientBalance"), in order.
    QStringList recipientRefusals;

    void fail(const QString &text)
    {
        error = redactSecrets(text, dispatch::credentialsOf(config));
        errorSet = true;
    }
};

// One request of an SMS send: its messages (one text to one or more
// numbers) and what it says to the provider.
struct CommunicationGatewayManager::SmsRequest
{
    QList<OutgoingMessage> batch;
    QByteArray body;
    // Why it did not go through, in words, from its result.
    std::function<QString(const GatewayHttpResult &)> failure;
    // The activity log entry of an accepted request; null or empty: none.
    std::function<QString(const GatewayHttpResult &)> sentEntry;
    // Its rows, written "may have been delivered" before it went: a program
    // killed while it waits leaves them so, and no later send repeats its
    // messages.
    QList<qint64> marked;
    // Its place in the order the requests went.
    qint64 order = -1;
    // Another request of the send was on the wire while it was: a 429 to
    // it may mean "not side by side". One that was alone had its answer.
    bool sideBySide = false;
    // Refused for pace (429, or 503 naming a wait) at least once: its rows are written "may have
    // been delivered" again before it goes once more.
    bool again = false;
    // Refusals for pace it had while it went alone: each is waited out as the provider named,
    // a few times only.
    int refusedAlone = 0;
};

namespace {

constexpr int kUnansweredBeforeGivingUp = 2;
// A request refused for pace while it went alone is sent again after the wait the provider
// named at most this many times; refused once more, the send stops and says when to try again.
constexpr int kPaceWaitsAlone = 2;

} // namespace

// Every request of an SMS send goes here: several in flight at once, at
// most the provider's bound (lowered by the options), each judged by its own
// answer as it comes, in the order the answers come. The send's own thread
// marks each request's rows before it goes and settles them after (one
// request's outcome never runs inside another's); only the waits for the
// provider run on the lanes. A Stop, a school gone or a gateway given up
// start no new request; those in flight get their answers.
// A provider that refuses a request for pace (429, or 503 naming a wait) refused nothing of
// its message: the request goes back to the head of the queue and is sent once more, with its
// rows written "may have been delivered" again before it. Nothing new starts before the wait the
// provider named (within the options' longest), the bound drops to one for that wait, and it
// comes back one request at a time as answers come that are no refusal for pace. Refused while
// it went alone, a request is sent again after the named wait a few times only; refused with no
// wait named or one past the longest, the send stops and says when to try again.
void CommunicationGatewayManager::sendSmsRequests(SmsDispatch &run, QList<SmsRequest> &requests)
{
    int bound = smsRequestsInFlight(run.provider);
    if (m_options.smsRequestsInFlight > 0)
        bound = std::min(bound, m_options.smsRequestsInFlight);
    ParallelPosts posts(bound);
    bound = posts.lanes();
    std::deque<int> waiting;
    for (int index = 0; index < int(requests.size()); ++index)
        waiting.push_back(index);
    // The requests started and not yet judged.
    std::vector<int> onTheWire;
    // The bound while the provider's pace is kept: one after a refusal, back up by one per
    // answer that is no refusal for pace.
    int paced = bound;
    // Only an answer to a request started after the last refusal for pace raises it again: one
    // sent before says nothing of the pace the provider keeps now.
    qint64 pacedFrom = 0;
    // No request starts before this moment: the wait a provider named.
    QDeadlineTimer resumeAt(0);
    const qint64 longestWaitMs = qint64(std::max(0, m_options.longestPaceWaitSeconds)) * 1000;
    const int timeoutMs = m_options.httpTimeoutMs;
    const QList<QSslCertificate> certificates = m_options.extraCaCertificates;
    qint64 started = 0;
    while (!waiting.empty() || posts.inFlight() > 0) {
        // Two requests without an answer and none answered that went after
        // them: the gateway is taken for silent only once no request is in
        // flight, since one of those may still be answered and outdo them
        // (a connection reset comes back at once, an answer in seconds; one
        // at a time they would not have been "in a row").
        if (posts.inFlight() == 0 && run.unansweredSince.size() >= kUnansweredBeforeGivingUp)
            run.gaveUp = true;
        // The provider's wait, with nothing of ours on the wire: a Stop ends it.
        if (posts.inFlight() == 0 && !waiting.empty() && !resumeAt.hasExpired()) {
            while (!resumeAt.hasExpired() && goesOn(run.done))
                QThread::msleep(quint64(std::clamp<qint64>(resumeAt.remainingTime(), 1, 100)));
            resumeAt = QDeadlineTimer(0);
        }
        // While a request that got no answer is not outdone by a later one
        // answered, the gateway may be gone: those in flight tell, and with
        // none in flight one more goes alone, as one at a time would.
        while (!waiting.empty() && resumeAt.hasExpired()
            && posts.inFlight() < (run.unansweredSince.isEmpty() ? paced : 1)) {
            const int index = waiting.front();
            waiting.pop_front();
            SmsRequest &request = requests[index];
            if (skipSmsIfGivenUp(run, request)) {
                // The rest are not sent either: their rows in one write, so
                // a program that ends meanwhile still has them written.
                if (run.gaveUp || run.stopped) {
                    QList<SmsRequest *> rest;
                    for (const int later : waiting)
                        rest << &requests[later];
                    waiting.clear();
                    dropSmsRequests(run, rest);
                }
                continue;
            }
            request.order = started++;
            if (!onTheWire.empty()) {
                request.sideBySide = true;
                for (const int other : onTheWire)
                    requests[other].sideBySide = true;
            }
            onTheWire.push_back(index);
            posts.start(index,
                [url = run.url, headers = run.headers, form = run.form, body = request.body, timeoutMs,
                    certificates] { return postAndWait(url, headers, body, form, timeoutMs, certificates); });
        }
        if (posts.inFlight() == 0)
            continue;
        auto [index, result] = posts.next();
        onTheWire.erase(std::find(onTheWire.begin(), onTheWire.end(), index));
        SmsRequest &request = requests[index];
        if (result.asksToWait()) {
            // Clamped before it is multiplied: a wait past any clock must not turn negative.
            const qint64 waitMs
                = std::min<qint64>(result.retryAfterSeconds, std::numeric_limits<qint64>::max() / 1000)
                * 1000;
            const bool named = result.retryAfterSeconds >= 0 && waitMs <= longestWaitMs;
            // Side by side, a refusal may mean "not so many at once": the request goes again
            // (after the named wait, if any), alone. Alone, only a wait the provider named is
            // waited out, and only a few times.
            const bool sendAgain = request.sideBySide ? (named || !request.again)
                                                      : (named && request.refusedAlone < kPaceWaitsAlone);
            if (sendAgain) {
                // Refused for pace, nothing of it went: it waits to go again, on its way no more
                // (a Stop or the program's end now leaves it not sent).
                if (countOnTheirWay(request.marked, false))
                    m_tallyTold(m_tally);
                if (!request.sideBySide)
                    ++request.refusedAlone;
                request.again = true;
                request.sideBySide = false;
                paced = 1;
                pacedFrom = started;
                if (named && (resumeAt.hasExpired() || resumeAt.remainingTime() < waitMs))
                    resumeAt = QDeadlineTimer(waitMs);
                waiting.push_front(index);
                continue;
            }
        } else if (paced < bound && request.order >= pacedFrom) {
            ++paced;
        }
        settleSms(run, request, result);
        if (result.accepted() && request.sentEntry) {
            // The message is out of the school's hands: an entry the log refuses cannot undo it.
            const QString entry = request.sentEntry(result);
            if (!entry.isEmpty())
                audit(QStringLiteral("COMM_SMS_SENT"), entry);
        }
    }
}

// Logs what became of one request's messages and counts it: each message
// by its own entry when the provider's answer lists its recipients (an
// Africa's Talking answer may take one number and refuse the next).
void CommunicationGatewayManager::settleSms(
    SmsDispatch &run, SmsRequest &request, const GatewayHttpResult &result)
{
    const QList<OutgoingMessage> &batch = request.batch;
    run.done += int(batch.size());
    QList<OutgoingMessage> taken;
    QList<OutgoingMessage> unconfirmed;
    QStringList refusedWords;
    // Each message's status, in the batch's order.
    QStringList statuses;
    for (const OutgoingMessage &message : batch) {
        QString words;
        switch (result.outcomeFor(message.recipient, &words)) {
        case PostOutcome::Accepted:
            taken << message;
            statuses << kSent;
            break;
        case PostOutcome::MaybeSent:
            unconfirmed << message;
            statuses << QLatin1String(dispatch::kUnconfirmed);
            break;
        case PostOutcome::NotSent:
            refusedWords << words;
            statuses << kFailed;
            break;
        }
    }
    const bool unanswered = !result.accepted() && result.status == 0 && result.refused.isEmpty();
    if (unanswered) {
        if (request.order > run.newestAnswered)
            run.unansweredSince << request.order;
    } else {
        run.newestAnswered = std::max(run.newestAnswered, request.order);
        run.unansweredSince.removeIf([&run](qint64 order) { return order < run.newestAnswered; });
    }
    if (result.accepted()) {
        settleSmsNotices(run, batch, statuses, request.marked, Tried::Yes);
        run.accepted += int(taken.size());
        dispatch::markAccepted(run.acceptedMessages, taken);
        // Entries of the provider's own list that took none of these.
        if (!unconfirmed.isEmpty()) {
            dispatch::markAccepted(run.unconfirmedMessages, unconfirmed);
            for (qsizetype i = 0; i < unconfirmed.size(); ++i)
                run.notSent << SmtpNotSent::MayHaveBeenDelivered;
            run.lastFailure = QStringLiteral("the answer names no result of its own for %1; it %2.")
                                  .arg(unconfirmed.first().recipient, mayHaveBeenDeliveredText());
        }
        for (qsizetype i = 0; i < refusedWords.size(); ++i)
            run.notSent << SmtpNotSent::Refused;
        run.recipientRefusals << refusedWords;
        return;
    }
    if (result.maybeSent())
        dispatch::markAccepted(run.unconfirmedMessages, batch);
    const QString status = result.maybeSent() ? QLatin1String(dispatch::kUnconfirmed)
        : result.timedOut                     ? kFailedTimeout
                                              : kFailed;
    settleSmsNotices(run, batch, QStringList(batch.size(), status), request.marked, Tried::Yes);
    for (qsizetype i = 0; i < batch.size(); ++i)
        run.notSent << dispatch::notSentReason(result);
    if (result.recipientsListed && result.notSent())
        run.recipientRefusals << refusedWords;
    run.lastFailure = request.failure(result);
    run.refusingForNow = run.refusingForNow || result.asksToWait();
    if (result.asksToWait())
        m_lastPause = {true, result.retryAfterSeconds};
    // Silence is judged by sendSmsRequests once nothing is in flight.
    run.gaveUp = run.gaveUp || run.refusingForNow;
}

// The notices of one request's messages now say what became of each: the
// rows marked "may have been delivered" before it take their statuses.
void CommunicationGatewayManager::settleSmsNotices(SmsDispatch &run, const QList<OutgoingMessage> &batch,
    const QStringList &statuses, QList<qint64> &marked, Tried tried)
{
    QList<ParentNoticeRecord> notices;
    notices.reserve(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i)
        notices << smsNotices({batch.at(i)}, statuses.at(i), run.sentAt);
    settleNotices(std::exchange(marked, {}), notices, tried);
}

// A request after the batch gave up on the gateway is not tried; its
// messages are logged as failed all the same.
// A request after the batch was stopped (its Stop, or the school it was
// sent for gone) is not tried either.
// A request that goes has its messages' rows written "may have been
// delivered" first; one whose rows cannot be written does not go (a kill
// while it waited would leave nothing to hold it by).
bool CommunicationGatewayManager::skipSmsIfGivenUp(SmsDispatch &run, SmsRequest &request)
{
    const QList<OutgoingMessage> &batch = request.batch;
    if (!run.gaveUp && !run.stopped && !goesOn(run.done))
        run.stopped = true;
    if (!run.gaveUp && !run.stopped) {
        const QList<ParentNoticeRecord> marks
            = smsNotices(batch, QLatin1String(dispatch::kUnconfirmed), run.sentAt);
        switch (
            request.again ? markNoticesAgain(marks, request.marked) : markNotices(marks, &request.marked)) {
        case Marked::Yes:
            return false;
        case Marked::Elsewhere:
            // Another desk has it (the batch's ledger says how): not this send's to try.
            run.done += int(batch.size());
            for (qsizetype i = 0; i < batch.size(); ++i)
                run.notSent << SmtpNotSent::OtherDesk;
            return true;
        case Marked::Stopped:
            run.stopped = true;
            break;
        case Marked::Failed:
            // The rows could not be written (the failure is told with the
            // outcome): this request and the rest do not go, and their
            // rows, which the school refuses now, are not tried again.
            run.gaveUp = true;
            run.done += int(batch.size());
            for (qsizetype i = 0; i < batch.size(); ++i)
                run.notSent << SmtpNotSent::NotTried;
            return true;
        }
    }
    dropSmsRequests(run, {&request});
    return true;
}

// Requests not sent (the batch stopped or gave up before them): their rows
// say so ("FAILED"), those marked before a first try among them included.
void CommunicationGatewayManager::dropSmsRequests(SmsDispatch &run, const QList<SmsRequest *> &requests)
{
    QList<OutgoingMessage> unmarked;
    for (SmsRequest *request : requests) {
        if (request->marked.isEmpty())
            unmarked << request->batch;
        else
            settleSmsNotices(
                run, request->batch, QStringList(request->batch.size(), kFailed), request->marked, Tried::No);
        run.done += int(request->batch.size());
        for (qsizetype i = 0; i < request->batch.size(); ++i)
            run.notSent << (run.stopped ? SmtpNotSent::Stopped : SmtpNotSent::NotTried);
    }
    if (!unmarked.isEmpty())
        logSmsNotices(unmarked, kFailed, run.sentAt);
}

bool CommunicationGatewayManager::sendSms(const QString &recipient, const QString &message, QString *error)
{
    return sendSmsBulk(QStringList{recipient}, message, nullptr, error);
}

bool CommunicationGatewayManager::smsConfigured() const
{
    const GatewayConfig cfg = heldConfig();
    const bool keyOnlyProvider
        = cfg.smsProvider == QLatin1String("termii") || cfg.smsProvider == QLatin1String("msg91");
    return !cfg.smsApiKey.trimmed().isEmpty() && (!cfg.smsUsername.trimmed().isEmpty() || keyOnlyProvider);
}

bool CommunicationGatewayManager::sendSmsBulk(
    const QStringList &recipients, const QString &message, int *sentCount, QString *error)
{
    if (sentCount)
        *sentCount = 0;
    if (recipients.isEmpty() || message.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Recipient list or message content is empty."));
        return false;
    }
    return sendSmsBulk(dispatch::sameText(recipients, message), sentCount, error);
}

bool CommunicationGatewayManager::sendSmsBulk(const QList<OutgoingMessage> &messages, int *sentCount,
    QString *error, QList<bool> *delivered, QList<bool> *mayHaveBeenDelivered,
    UnconfirmedMessages unconfirmed)
{
    if (m_batchLedger) {
        return sendThroughLedger(MessageChannel::Sms, QString(), messages, sentCount, error, delivered,
            mayHaveBeenDelivered,
            [&](const QList<OutgoingMessage> &rest, int *sent, QString *failure, QList<bool> *taken,
                QList<bool> *mayHaveGone) {
                return sendSmsBulk(rest, sent, failure, taken, mayHaveGone, unconfirmed);
            });
    }
    if (sentCount)
        *sentCount = 0;
    if (delivered)
        *delivered = QList<bool>(messages.size(), false);
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered = QList<bool>(messages.size(), false);
    const NoticeFailureScope noticeFailures(m_noticeFailures);
    m_lastPause = ProviderPause();
    if (dispatch::lacksContent(messages)) {
        setError(error, QStringLiteral("Recipient list or message content is empty."));
        return false;
    }
    SmsDispatch run;
    run.config = heldConfig();
    run.messages = dispatch::cleanPhoneMessages(messages);
    if (run.messages.isEmpty()) {
        const QStringList unreadable = dispatch::unreadablePhones(messages);
        setError(error,
            QStringLiteral("Not sent: no phone number can be read in %1.")
                .arg(unreadable.isEmpty()
                        ? QStringLiteral("the recipient list")
                        : QStringLiteral("\"%1\"").arg(unreadable.join(QStringLiteral("\", \"")))));
        return false;
    }

    const GatewayConfig &cfg = run.config;
    if (!smsConfigured()) {
        for (const OutgoingMessage &unsent : std::as_const(run.messages)) {
            logSmsNotices({unsent}, QLatin1String(dispatch::kNotSentNoGateway), dispatch::timestamp());
            // The message went nowhere and its notice row says so; the entry cannot change that.
            audit(QStringLiteral("COMM_SMS_NOT_SENT"),
                dispatch::notSentNoGatewayText(
                    QStringLiteral("SMS"), unsent.recipient, QStringLiteral("SMS")));
        }
        setError(error,
            QStringLiteral("SMS gateway credentials are not configured. Go to %1 to configure your provider.")
                .arg(PageNames::pointer(PageTarget::MessagingGateways)));
        return reportNoticeFailures(false, error);
    }

    run.provider = cfg.smsProvider.trimmed().toLower();
    run.sentAt = dispatch::timestamp();
    run.total = int(run.messages.size());
    if (unconfirmed == UnconfirmedMessages::Hold) {
        QList<OutgoingMessage> held;
        if (!takeUnconfirmed(run.messages, QStringLiteral("SMS"), QLatin1String(kSmsNoticeTitle), &held)) {
            setError(error, schoolChangedText());
            return false;
        }
        if (!held.isEmpty()) {
            logSmsNotices(held, QLatin1String(dispatch::kHeldUnconfirmed), run.sentAt);
            dispatch::markAccepted(run.unconfirmedMessages, held);
            for (qsizetype i = 0; i < held.size(); ++i)
                run.notSent << SmtpNotSent::HeldMayHaveBeenDelivered;
            run.done = int(held.size());
            run.lastFailure
                = QStringLiteral("The SMS to %1 was not sent again: an earlier send of the same message %2.")
                      .arg(held.first().recipient, mayHaveBeenDeliveredText());
        }
    }
    bool ok = false;
    if (run.messages.isEmpty()) {
        // Every message was held.
    } else if (run.provider == QLatin1String("mspace") || run.provider == QLatin1String("custom_http")) {
        ok = dispatchSmsBatches(run);
    } else if (run.provider == QLatin1String("africastalking") || run.provider == QLatin1String("termii")
        || run.provider == QLatin1String("msg91")) {
        ok = dispatchSmsPerText(run);
    } else if (run.provider == QLatin1String("twilio")) {
        ok = dispatchSmsTwilio(run);
    } else {
        run.fail(QStringLiteral("Unsupported SMS provider '%1'.").arg(cfg.smsProvider));
    }
    countNotTried(run.notSent);
    if (!run.errorSet && !run.notSent.isEmpty()) {
        // Refused number by number in the provider's list: the user reads
        // how many went and the provider's own words for the rest.
        if (!run.recipientRefusals.isEmpty() && run.notSent.count(SmtpNotSent::Refused) == run.notSent.size()
            && run.recipientRefusals.size() == run.notSent.size())
            run.fail(QStringLiteral("%1 of %2 sent: %3")
                         .arg(QString::number(run.accepted), QString::number(run.total),
                             dispatch::wordsCounted(run.recipientRefusals)));
        else
            run.fail(dispatch::batchOutcomeText(
                run.accepted, run.total, run.notSent, run.lastFailure, run.refusingForNow));
    }
    if (sentCount)
        *sentCount = run.accepted;
    if (delivered)
        *delivered = dispatch::deliveredEach(messages, run.acceptedMessages, &phoneRecipients);
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered = dispatch::unconfirmedEach(
            messages, run.acceptedMessages, run.unconfirmedMessages, &phoneRecipients);
    if (run.errorSet)
        setError(error, run.error);
    return reportNoticeFailures(ok, error);
}

// MSpace and endpoints that take its request: batches of 100 numbers in list
// order, one request per batch (per text, when the batch's recipients have
// texts of their own). A request that fails leaves the next to go: each
// stands for its own messages.
bool CommunicationGatewayManager::dispatchSmsBatches(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    run.url = QUrl(smsEndpointFor(cfg));
    const QString senderId
        = cfg.smsSenderId.trimmed().isEmpty() ? QStringLiteral("Orvanta") : cfg.smsSenderId.trimmed();
    run.headers = {{"Content-Type", "application/json"}, {"apikey", cfg.smsApiKey.trimmed().toUtf8()},
        {"Accept", "application/json"}};
    run.form = AnswerForm::generic();

    QList<SmsRequest> requests;
    for (qsizetype start = 0; start < run.messages.size(); start += kBatchSize) {
        const QList<QList<OutgoingMessage>> batches
            = dispatch::groupByText(run.messages.mid(start, kBatchSize));
        for (const QList<OutgoingMessage> &batch : batches) {
            QJsonObject body;
            body.insert(QStringLiteral("username"), cfg.smsUsername.trimmed());
            body.insert(QStringLiteral("senderId"), senderId);
            body.insert(QStringLiteral("recipient"), dispatch::recipientsOf(batch).join(QLatin1Char(',')));
            body.insert(QStringLiteral("message"), batch.first().text);
            SmsRequest request;
            request.batch = batch;
            request.body = compactJson(body);
            request.failure = [](const GatewayHttpResult &result) {
                return result.notSent() && result.status != 0 && !result.failure.isEmpty() ? result.failure
                    : result.notSent() && result.status != 0 && result.refused.isEmpty()
                    ? QStringLiteral("SMS API HTTP %1 error: %2")
                          .arg(QString::number(result.status), bodyText(result))
                    : smsFailure(result);
            };
            request.sentEntry
                = [count = batch.size(), provider = run.provider](const GatewayHttpResult &result) {
                      return QStringLiteral("SMS dispatched to %1 recipients via %2 (HTTP %3)")
                          .arg(QString::number(count), provider, QString::number(result.status));
                  };
            requests << request;
        }
    }
    sendSmsRequests(run, requests);
    return run.notSent.isEmpty();
}

// Africa's Talking, Termii and MSG91: one request carries every number that
// shares a text. True when every request was accepted.
bool CommunicationGatewayManager::dispatchSmsPerText(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const bool africasTalking = run.provider == QLatin1String("africastalking");
    const bool termii = run.provider == QLatin1String("termii");
    run.url = QUrl(smsEndpointFor(cfg));
    const QString key = cfg.smsApiKey.trimmed();
    const QString senderId = cfg.smsSenderId.trimmed();
    if (africasTalking) {
        run.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"apiKey", key.toUtf8()},
            {"Accept", "application/json"}};
        run.form = AnswerForm::africasTalking();
    } else if (termii) {
        run.headers = {{"Content-Type", "application/json"}};
        run.form = AnswerForm::termii();
    } else {
        run.headers = {{"Content-Type", "application/json"}, {"authkey", key.toUtf8()}};
        run.form = AnswerForm::msg91();
    }

    QList<SmsRequest> requests;
    QList<QList<OutgoingMessage>> groups;
    for (const QList<OutgoingMessage> &sameText : dispatch::groupByText(run.messages)) {
        // Termii takes at most 100 numbers in one request's list, as it documents; a longer one
        // is refused whole.
        const qsizetype most = termii ? kTermiiNumbersPerRequest : sameText.size();
        for (qsizetype start = 0; start < sameText.size(); start += most)
            groups << sameText.mid(start, most);
    }
    for (const QList<OutgoingMessage> &group : std::as_const(groups)) {
        const QStringList numbers = dispatch::recipientsOf(group);
        const QString &text = group.first().text;
        QByteArray body;
        if (africasTalking) {
            QList<QPair<QString, QString>> pairs{{QStringLiteral("username"), cfg.smsUsername.trimmed()},
                {QStringLiteral("to"), numbers.join(QLatin1Char(','))}, {QStringLiteral("message"), text}};
            if (!senderId.isEmpty())
                pairs.append({QStringLiteral("from"), senderId});
            body = formBody(pairs);
        } else if (termii) {
            QJsonObject object;
            object.insert(QStringLiteral("to"), QJsonArray::fromStringList(numbers));
            object.insert(QStringLiteral("from"), senderId);
            object.insert(QStringLiteral("sms"), text);
            object.insert(QStringLiteral("type"), QStringLiteral("plain"));
            object.insert(QStringLiteral("channel"), QStringLiteral("generic"));
            object.insert(QStringLiteral("api_key"), key);
            body = compactJson(object);
        } else {
            QJsonObject object;
            object.insert(QStringLiteral("sender"), senderId);
            object.insert(QStringLiteral("mobiles"), numbers.join(QLatin1Char(',')));
            object.insert(QStringLiteral("message"), text);
            body = compactJson(object);
        }
        SmsRequest request;
        request.batch = group;
        request.body = body;
        request.failure = [africasTalking, provider = run.provider](const GatewayHttpResult &result) {
            return !result.notSent() || result.status == 0 || !result.refused.isEmpty() ? smsFailure(result)
                : !result.failure.isEmpty()                                             ? result.failure
                : africasTalking ? QStringLiteral("Africa's Talking API HTTP %1: %2")
                                       .arg(QString::number(result.status), bodyText(result))
                                 : QStringLiteral("%1 SMS HTTP %2: %3")
                                       .arg(provider, QString::number(result.status), bodyText(result));
        };
        if (africasTalking) {
            request.sentEntry = [count = group.size()](const GatewayHttpResult &) {
                return QStringLiteral("Africa's Talking SMS sent to %1 recipients").arg(count);
            };
        }
        requests << request;
    }
    sendSmsRequests(run, requests);
    return run.notSent.isEmpty();
}

// Twilio: one request per number, at its fixed address; the next number
// follows whatever the outcome. True when at least one was accepted.
bool CommunicationGatewayManager::dispatchSmsTwilio(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const QString account = cfg.smsUsername.trimmed();
    const QString token
        = cfg.smsApiSecret.trimmed().isEmpty() ? cfg.smsApiKey.trimmed() : cfg.smsApiSecret.trimmed();
    run.url = QUrl(smsEndpointFor(cfg));
    run.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
        {"Authorization", "Basic " + QStringLiteral("%1:%2").arg(account, token).toUtf8().toBase64()}};
    run.form = AnswerForm::twilio();

    QList<SmsRequest> requests;
    for (const OutgoingMessage &message : std::as_const(run.messages)) {
        SmsRequest request;
        request.batch = {message};
        request.body = formBody({{QStringLiteral("To"), message.recipient},
            {QStringLiteral("From"), cfg.smsSenderId.trimmed()}, {QStringLiteral("Body"), message.text}});
        request.failure = [cfg](const GatewayHttpResult &result) {
            return dispatch::providerRefusal(QStringLiteral("SMS"), result, cfg);
        };
        requests << request;
    }
    sendSmsRequests(run, requests);
    return run.accepted > 0;
}

QList<ParentNoticeRecord> CommunicationGatewayManager::smsNotices(
    const QList<OutgoingMessage> &messages, const QString &status, const QString &sentAt)
{
    QList<ParentNoticeRecord> notices;
    notices.reserve(messages.size());
    for (const OutgoingMessage &message : messages) {
        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("SMS_BROADCAST");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = message.recipient;
        notice.recipientContact = message.recipient;
        notice.studentAdmission = message.about;
        notice.title = QLatin1String(kSmsNoticeTitle);
        notice.messageText = message.text;
        notice.status = status;
        notice.sentAt = sentAt;
        notices.append(notice);
    }
    return notices;
}

void CommunicationGatewayManager::logSmsNotices(
    const QList<OutgoingMessage> &messages, const QString &status, const QString &sentAt)
{
    settleNotices({}, smsNotices(messages, status, sentAt), Tried::Yes);
}

CommunicationGatewayManager::Marked CommunicationGatewayManager::markNotices(
    const QList<ParentNoticeRecord> &notices, QList<qint64> *ids)
{
    ids->clear();
    // A request marked goes: its messages are on their way from here until their rows are settled.
    const auto going = [this, ids](Marked marked) {
        if (marked == Marked::Yes && countOnTheirWay(*ids, true))
            m_tallyTold(m_tally);
        return marked;
    };
    if (m_rowsFor && !notices.isEmpty())
        return going(markForBatch(*m_rowsFor, notices, ids, false));
    QString error;
    bool logged = false;
    // On the very opening only, as goesOn: a school reopened since (a
    // sandbox left) takes no new request of this send.
    if (!onSameOpening([&] {
            logged = DatabaseManager::instance().logParentNotices(stampedForBatch(notices), &error, ids);
        }))
        return Marked::Stopped;
    if (logged && ids->size() == notices.size())
        return going(Marked::Yes);
    ids->clear();
    for (qsizetype i = 0; i < notices.size(); ++i)
        m_noticeFailures << error;
    return Marked::Failed;
}

CommunicationGatewayManager::Marked CommunicationGatewayManager::markNoticesAgain(
    const QList<ParentNoticeRecord> &notices, const QList<qint64> &marked)
{
    // Sent again after the provider's pace: on its way once more.
    const auto going = [this, &marked](Marked result) {
        if (result == Marked::Yes && countOnTheirWay(marked, true))
            m_tallyTold(m_tally);
        return result;
    };
    if (m_rowsFor && !notices.isEmpty()) {
        QList<qint64> ids = marked;
        return going(markForBatch(*m_rowsFor, notices, &ids, true));
    }
    QString error;
    bool logged = false;
    if (!onSameOpening([&] {
            logged
                = DatabaseManager::instance().settleParentNotices(marked, stampedForBatch(notices), &error);
        }))
        return Marked::Stopped;
    if (logged)
        return going(Marked::Yes);
    for (qsizetype i = 0; i < notices.size(); ++i)
        m_noticeFailures << error;
    return Marked::Failed;
}

bool CommunicationGatewayManager::countOnTheirWay(const QList<qint64> &rows, bool going)
{
    if (!m_tallyTold)
        return false;
    for (const qint64 row : rows) {
        if (going)
            m_onTheirWay.insert(row);
        else
            m_onTheirWay.remove(row);
    }
    const int before = std::exchange(m_tally.onTheirWay, int(m_onTheirWay.size()));
    return m_tally.onTheirWay != before;
}

void CommunicationGatewayManager::settleNotices(
    const QList<qint64> &marked, const QList<ParentNoticeRecord> &notices, Tried tried)
{
    // The messages' fate stands; the missing rows are told beside it.
    QString error;
    bool logged = false;
    // What became of requests made while the account stood: written as the
    // account was judged when the send began, also when another desk
    // switched it off since (its later requests are refused at their own
    // claims); the rows would else say "may have been delivered" of messages
    // the provider took.
    if (!onSchoolAfterAnswer([&] {
            DatabaseManager &db = DatabaseManager::instance();
            if (!m_rowsFor || marked.isEmpty()) {
                logged = db.settleParentNotices(marked, stampedForBatch(notices), &error);
                return;
            }
            // The rows say now what became of the messages: the request's claims have done their
            // part and go in the same write (a desk killed after it leaves no claim behind).
            QList<BatchClaim> claims;
            MessageChannel channel = MessageChannel::Sms;
            for (const ParentNoticeRecord &notice : notices) {
                channel = notice.channel == QLatin1String("EMAIL") ? MessageChannel::Email
                    : notice.channel == QLatin1String("WHATSAPP")  ? MessageChannel::WhatsApp
                                                                   : MessageChannel::Sms;
                claims << BatchLedger::claimOf(
                    channel, {notice.recipientContact, notice.messageText, notice.studentAdmission});
            }
            TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
            logged = tx.started(&error) && db.settleParentNotices(marked, stampedForBatch(notices), &error);
            const bool released = logged
                && db.releaseBatchClaims(m_rowsFor->roadName(), m_rowsFor->period(),
                    BatchLedger::rowChannel(channel), m_rowsFor->desk(), claims, &error);
            if (logged && released && tx.commit(&error))
                return;
            // The rows before the claims: settled alone (the file may refuse that too: the rows
            // then still say "may have been delivered"), the claims kept to be let go with the
            // next release or at the batch's end.
            tx.rollback();
            logged = db.settleParentNotices(marked, stampedForBatch(notices), &error);
            m_rowsFor->keepUnreleased(channel, claims);
        }))
        error = schoolChangedNoticeText();
    if (!logged) {
        for (qsizetype i = 0; i < notices.size(); ++i)
            m_noticeFailures << error;
    }
    // Counted as each answer is settled: a row marked before its request
    // holds the provider's answer now; an unmarked row, or one of a request
    // not tried, is a message that went nowhere, counted only when it is
    // held as may-have-gone (a Stop leaves it among those not sent).
    if (!m_tallyTold)
        return;
    bool counted = countOnTheirWay(marked, false);
    for (const ParentNoticeRecord &notice : notices) {
        if (notice.status == kSent && !marked.isEmpty()) {
            ++m_tally.sent;
        } else if (notice.status == QLatin1String(dispatch::kUnconfirmed)
            || notice.status == QLatin1String(dispatch::kHeldUnconfirmed)) {
            ++m_tally.mayHaveGone;
        } else if (!marked.isEmpty() && tried == Tried::Yes) {
            ++m_tally.refused;
        } else {
            continue;
        }
        counted = true;
    }
    if (counted)
        m_tallyTold(m_tally);
}

bool CommunicationGatewayManager::reportNoticeFailures(bool ok, QString *error)
{
    if (m_noticeFailures.isEmpty())
        return ok;
    const QString note = QStringLiteral("The notice log could not record %1 message(s): %2")
                             .arg(QString::number(m_noticeFailures.size()), m_noticeFailures.first());
    m_noticeFailures.clear();
    if (error)
        *error = error->isEmpty() ? note : QStringLiteral("%1\n%2").arg(*error, note);
    return ok;
}

} // namespace orvanta
