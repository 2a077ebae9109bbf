// E-mail dispatch: the MSpace JSON interface, the SMTP client, or nothing
// (notices that say so) when neither is configured.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/ProviderAnswer.h"
#include "core/gateways/SecretRedaction.h"

#include <QJsonObject>

namespace orvanta {

namespace {

// A refusal of the e-mail interface in the provider's own words, when it gave any ("Sender
// domain not verified"), beside the advice for the usual cause.
QString emailApiRefusal(const GatewayHttpResult &result, const GatewayConfig &config)
{
    if (!result.refused.isEmpty())
        return result.refused;
    QString said = result.providerWords;
    for (const char *path : {"error.message", "message", "error", "description", "detail"}) {
        if (!said.trimmed().isEmpty())
            break;
        said = answerWordsAt(result.body, QLatin1String(path));
    }
    said = said.simplified();
    if (said.isEmpty())
        return QStringLiteral("Email API rejected delivery. Verify your API Key and endpoint.");
    const QString status = result.status >= 200 && result.status <= 299
        ? QString()
        : QStringLiteral(" (HTTP %1)").arg(result.status);
    return redactSecrets(
        QStringLiteral("Email API rejected delivery%1: %2. Verify your API Key and endpoint.")
            .arg(status, said),
        dispatch::credentialsOf(config));
}

// The sender address of a JSON e-mail whose configuration names none.
constexpr char kNoReplyAddress[] = "no-reply@orvanta.local";

} // namespace

struct CommunicationGatewayManager::EmailDispatch
{
    GatewayConfig config;
    QList<OutgoingMessage> messages;
    QString subject;
    QString sentAt;
    int accepted = 0;
    dispatch::AcceptedMessages acceptedMessages;
    // Messages that went out whole and whose answer was lost, and those held
    // because an earlier send of theirs was unconfirmed.
    dispatch::AcceptedMessages unconfirmedMessages;
    QList<SmtpNotSent> held;
    QString heldFailure;
    // The messages handed over, after cleaning; the held ones included.
    int total = 0;
    QString *error = nullptr;
    SmtpClient::Progress progress;
};

bool CommunicationGatewayManager::sendEmail(
    const QString &recipient, const QString &subject, const QString &body, QString *error)
{
    return sendEmailBulk(QStringList{recipient}, subject, body, nullptr, error);
}

bool CommunicationGatewayManager::sendEmailBulk(const QStringList &recipients, const QString &subject,
    const QString &body, int *sentCount, QString *error)
{
    QList<OutgoingMessage> messages = dispatch::sameText(recipients, body);
    return sendEmailBulk(messages, subject, sentCount, error);
}

bool CommunicationGatewayManager::sendEmailBulk(const QList<OutgoingMessage> &messages,
    const QString &subject, int *sentCount, QString *error, const SmtpClient::Progress &progress,
    QList<bool> *delivered, QList<bool> *mayHaveBeenDelivered, UnconfirmedMessages unconfirmed)
{
    if (m_batchLedger) {
        return sendThroughLedger(MessageChannel::Email, subject, messages, sentCount, error, delivered,
            mayHaveBeenDelivered,
            [&](const QList<OutgoingMessage> &rest, int *sent, QString *failure, QList<bool> *taken,
                QList<bool> *mayHaveGone) {
                return sendEmailBulk(rest, subject, sent, failure, progress, taken, mayHaveGone, unconfirmed);
            });
    }
    if (sentCount)
        *sentCount = 0;
    if (delivered)
        *delivered = QList<bool>(messages.size(), false);
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered = QList<bool>(messages.size(), false);
    const NoticeFailureScope noticeFailures(m_noticeFailures);
    // An empty body is allowed; the subject is what an e-mail cannot go without.
    if (messages.isEmpty() || subject.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Recipient list or subject is empty."));
        return false;
    }
    EmailDispatch run;
    run.config = heldConfig();
    run.subject = subject;
    run.error = error;
    run.progress = progress;
    run.messages = dispatch::cleanEmailMessages(messages);
    if (run.messages.isEmpty()) {
        setError(error, QStringLiteral("No valid email addresses provided."));
        return false;
    }

    const GatewayConfig &cfg = run.config;
    const bool keyPresent = !cfg.emailApiKey.trimmed().isEmpty();
    const bool smtpReady = !cfg.smtpHost.trimmed().isEmpty() && !cfg.smtpUsername.trimmed().isEmpty()
        && !cfg.smtpPassword.trimmed().isEmpty();
    const bool jsonRoute = cfg.emailProvider == QLatin1String("mspace") && keyPresent
        && cfg.emailDeliveryMode == QLatin1String("json_api");
    run.sentAt = dispatch::timestamp();
    run.total = int(run.messages.size());
    if ((jsonRoute || keyPresent || smtpReady) && unconfirmed == UnconfirmedMessages::Hold) {
        QList<OutgoingMessage> held;
        if (!takeUnconfirmed(run.messages, QStringLiteral("EMAIL"), subject, &held)) {
            setError(error, schoolChangedText());
            return false;
        }
        for (const OutgoingMessage &message : held) {
            logEmailNotices(message, subject, QLatin1String(dispatch::kHeldUnconfirmed), run.sentAt);
            dispatch::markAccepted(run.unconfirmedMessages, {message});
            run.held << SmtpNotSent::HeldMayHaveBeenDelivered;
            run.heldFailure
                = QStringLiteral("The e-mail to %1 was not sent again: an earlier send of the same "
                                 "message %2.")
                      .arg(message.recipient, mayHaveBeenDeliveredText());
        }
    }

    bool ok = false;
    if (run.messages.isEmpty()) {
        // Every message was held.
        setError(error, dispatch::batchOutcomeText(0, run.total, run.held, run.heldFailure));
    } else if (jsonRoute) {
        ok = sendEmailJson(run);
    } else if (keyPresent || smtpReady) {
        // Also with only a key for another provider: the SMTP settings as
        // they stand decide, and the key itself goes nowhere.
        ok = sendEmailSmtp(run);
    } else {
        for (const OutgoingMessage &unsent : std::as_const(run.messages)) {
            logEmailNotices(unsent, subject, QLatin1String(dispatch::kNotSentNoGateway), run.sentAt);
            // The message went nowhere and its notice row says so; the entry cannot change that.
            audit(QStringLiteral("COMM_EMAIL_NOT_SENT"),
                dispatch::notSentNoGatewayText(
                    QStringLiteral("Email"), unsent.recipient, QStringLiteral("email")));
        }
        setError(error,
            QStringLiteral("Email credentials are not configured. Configure Email API Key or SMTP settings "
                           "under %1.")
                .arg(PageNames::pointer(PageTarget::MessagingGateways)));
    }
    if (sentCount)
        *sentCount = run.accepted;
    if (delivered)
        *delivered = dispatch::deliveredEach(messages, run.acceptedMessages, &dispatch::cleanEmailAddresses);
    if (mayHaveBeenDelivered) {
        *mayHaveBeenDelivered
            = dispatch::deliveredEach(messages, run.unconfirmedMessages, &dispatch::cleanEmailAddresses);
    }
    return reportNoticeFailures(ok, error);
}

bool CommunicationGatewayManager::sendEmailJson(EmailDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const QUrl url(endpointFor(cfg.emailApiUrl, m_options.mspaceEmailApiUrl));
    const QList<GatewayHeader> headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};

    bool stopped = false;
    // A provider that answered 429 is asked nothing more in this run: the
    // rest would run into the same refusal.
    bool refusingForNow = false;
    QList<SmtpNotSent> notSent = run.held;
    QString lastFailure = run.heldFailure;
    // The notice log refused a row: nothing more goes (see markNotices).
    bool unrecorded = false;
    for (qsizetype index = 0; index < run.messages.size(); ++index) {
        const OutgoingMessage &message = run.messages.at(index);
        if (unrecorded) {
            notSent << SmtpNotSent::NotTried;
            continue;
        }
        if (refusingForNow) {
            logEmailNotices(message, run.subject, QStringLiteral("FAILED"), run.sentAt);
            notSent << SmtpNotSent::NotTried;
            continue;
        }
        if (!stopped
            && ((run.progress && !run.progress(int(index), int(run.messages.size()))) || !goesOn(int(index))))
            stopped = true;
        QList<qint64> marked;
        if (!stopped) {
            const Marked mark = markNotices(
                {emailNotice(message, run.subject, QLatin1String(dispatch::kUnconfirmed), run.sentAt)},
                &marked);
            if (mark == Marked::Elsewhere) {
                // Another desk has it (the batch's ledger says how): not this send's to try.
                notSent << SmtpNotSent::OtherDesk;
                continue;
            }
            stopped = mark == Marked::Stopped;
            if (mark == Marked::Failed) {
                unrecorded = true;
                notSent << SmtpNotSent::NotTried;
                continue;
            }
        }
        if (stopped) {
            logEmailNotices(message, run.subject, QStringLiteral("FAILED"), run.sentAt);
            notSent << SmtpNotSent::Stopped;
            continue;
        }
        // The key travels in the body only.
        QJsonObject body;
        body.insert(QStringLiteral("apiKey"), cfg.emailApiKey.trimmed());
        body.insert(QStringLiteral("to"), message.recipient);
        body.insert(QStringLiteral("subject"), run.subject);
        body.insert(QStringLiteral("body"), message.text);
        body.insert(QStringLiteral("fromName"),
            cfg.senderName.isEmpty() ? QLatin1String(GatewayDefaults::kSenderName) : cfg.senderName);
        body.insert(QStringLiteral("fromEmail"),
            cfg.senderEmail.isEmpty() ? QLatin1String(kNoReplyAddress) : cfg.senderEmail);
        body.insert(
            QStringLiteral("replyTo"), cfg.replyToEmail.isEmpty() ? cfg.senderEmail : cfg.replyToEmail);
        body.insert(QStringLiteral("campaignName"), QStringLiteral("Orvanta_Notice"));
        // MSpace's e-mail interface, or an endpoint of the school's own:
        // taken only for a clear success.
        const GatewayHttpResult result = post(url, headers, compactJson(body), AnswerForm::generic());
        settleNotices(marked,
            {emailNotice(message, run.subject,
                result.accepted()        ? QStringLiteral("SENT")
                    : result.maybeSent() ? QLatin1String(dispatch::kUnconfirmed)
                                         : QStringLiteral("FAILED"),
                run.sentAt)},
            Tried::Yes);
        if (!result.accepted()) {
            if (result.maybeSent())
                dispatch::markAccepted(run.unconfirmedMessages, {message});
            notSent << dispatch::notSentReason(result);
            lastFailure = result.maybeSent()
                ? QStringLiteral("The e-mail to %1 %2: %3")
                      .arg(message.recipient, mayHaveBeenDeliveredText(), result.failure)
                : !result.failure.isEmpty() ? result.failure
                // A key or an address the provider refused; a server in
                // trouble (5xx) is told in its own words, not as a wrong key.
                : result.status >= 500 ? dispatch::providerRefusal(QStringLiteral("Email"), result, cfg)
                : result.status != 0 || !result.refused.isEmpty()
                ? emailApiRefusal(result, cfg)
                : QStringLiteral("Email API could not be reached: %1").arg(result.failure);
            refusingForNow = result.asksToWait();
            if (refusingForNow)
                m_lastPause = {true, result.retryAfterSeconds};
            continue;
        }
        ++run.accepted;
        dispatch::markAccepted(run.acceptedMessages, {message});
        // The message is out of the school's hands: an entry the log refuses cannot undo it.
        audit(QStringLiteral("COMM_EMAIL_SENT"),
            QStringLiteral("Email sent to %1 (Subject: %2)").arg(message.recipient, run.subject));
    }
    countNotTried(notSent);
    // A text the caller already holds is left as it stands.
    if (run.error && run.error->isEmpty())
        reportBatch(run, notSent, (run.accepted == 0 && !stopped) || refusingForNow ? lastFailure : QString(),
            refusingForNow);
    return run.accepted > 0;
}

void CommunicationGatewayManager::reportBatch(
    EmailDispatch &run, const QList<SmtpNotSent> &notSent, const QString &failure, bool alwaysSayFailure)
{
    // A batch that did not go out whole says how much went out and why the
    // rest did not, so no caller reports a part as the whole; a single
    // message's failure speaks for itself.
    if (notSent.isEmpty() || !run.error)
        return;
    *run.error = dispatch::batchOutcomeText(run.accepted, run.total, notSent, failure, alwaysSayFailure);
}

// The SMTP client's sessions; each address is logged with its own outcome,
// so an address the server refused is never logged as sent.
bool CommunicationGatewayManager::sendEmailSmtp(EmailDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    int delivered = 0;
    QString clientError;
    QList<SmtpRecipientOutcome> outcomes;
    // Each message's row is written "may have been delivered" before its
    // turn in the session: a program killed while the server holds it
    // leaves the row so, and no later send repeats it. A message whose row
    // the log refuses, and the rest, are not sent; nor once the school is
    // no longer the very opening the send began on.
    QList<QList<qint64>> marked(run.messages.size());
    bool unrecorded = false;
    // Messages another desk has (markNotices said so): the session passes them by.
    QSet<int> otherDesks;
    const SmtpClient::Progress markFirst = [&](int done, int total) {
        if (run.progress && !run.progress(done, total))
            return false;
        if (done < 0 || done >= marked.size() || !goesOn(done))
            return false;
        const OutgoingMessage &message = run.messages.at(done);
        const Marked mark = markNotices(
            {emailNotice(message, run.subject, QLatin1String(dispatch::kUnconfirmed), run.sentAt)},
            &marked[done]);
        unrecorded = unrecorded || mark == Marked::Failed;
        if (mark == Marked::Elsewhere)
            otherDesks.insert(done);
        return mark == Marked::Yes || mark == Marked::Elsewhere;
    };
    const bool ok = smtpClient().sendMessages(cfg, run.messages, run.subject, &delivered, &clientError,
        &outcomes, markFirst, [&otherDesks](int index) { return otherDesks.contains(index); });
    for (qsizetype i = 0; i < run.messages.size(); ++i) {
        // A session that failed before the recipients leaves no outcome at all.
        const bool sent = i < outcomes.size() && outcomes.at(i).delivered;
        const bool unconfirmed
            = i < outcomes.size() && outcomes.at(i).notSent == SmtpNotSent::MayHaveBeenDelivered;
        // Another desk's: no row of this send's.
        if (i < outcomes.size() && outcomes.at(i).notSent == SmtpNotSent::OtherDesk)
            continue;
        if (sent)
            dispatch::markAccepted(run.acceptedMessages, {run.messages.at(i)});
        if (unconfirmed)
            dispatch::markAccepted(run.unconfirmedMessages, {run.messages.at(i)});
        // A message stopped because the log refused its row gets none now.
        if (unrecorded && marked.at(i).isEmpty() && !sent && !unconfirmed)
            continue;
        settleNotices(marked.at(i),
            {emailNotice(run.messages.at(i), run.subject,
                sent              ? QStringLiteral("SENT")
                    : unconfirmed ? QStringLiteral("UNCONFIRMED")
                                  : QStringLiteral("FAILED"),
                run.sentAt)},
            Tried::Yes);
    }
    run.accepted = delivered;
    QList<SmtpNotSent> notSent = run.held;
    for (qsizetype i = 0; i < run.messages.size(); ++i) {
        const SmtpNotSent why = i < outcomes.size() ? outcomes.at(i).notSent : SmtpNotSent::NoSession;
        if (i >= outcomes.size() || !outcomes.at(i).delivered)
            notSent << (why == SmtpNotSent::No ? SmtpNotSent::NoSession : why);
    }
    countNotTried(notSent);

    if (ok) {
        // The message is out of the school's hands: an entry the log refuses cannot undo it.
        audit(QStringLiteral("COMM_EMAIL_SMTP"),
            QStringLiteral("Sent %1 email(s) via %2:%3")
                .arg(QString::number(delivered), cfg.smtpHost, QString::number(cfg.smtpPort)));
        reportBatch(run, notSent, QString());
        return true;
    }
    setError(run.error, clientError);
    reportBatch(run, notSent, clientError);
    // The delivery failed outside the database; the entry cannot change that.
    audit(QStringLiteral("COMM_EMAIL_FAILED"),
        QStringLiteral("SMTP delivery failed via %1: %2").arg(cfg.smtpHost, clientError));
    return false;
}

ParentNoticeRecord CommunicationGatewayManager::emailNotice(
    const OutgoingMessage &message, const QString &subject, const QString &status, const QString &sentAt)
{
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("EMAIL_NOTIFICATION");
    notice.channel = QStringLiteral("EMAIL");
    notice.recipientName = message.recipient;
    notice.recipientContact = message.recipient;
    notice.studentAdmission = message.about;
    notice.title = subject;
    notice.messageText = message.text;
    notice.status = status;
    notice.sentAt = sentAt;
    return notice;
}

void CommunicationGatewayManager::logEmailNotices(
    const OutgoingMessage &message, const QString &subject, const QString &status, const QString &sentAt)
{
    settleNotices({}, {emailNotice(message, subject, status, sentAt)}, Tried::Yes);
}

} // namespace orvanta
