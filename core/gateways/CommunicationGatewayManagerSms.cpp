// SMS dispatch through the configured provider.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/SecretRedaction.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvanta {

namespace {

constexpr int kBatchSize = 100;

const QString kSent = QStringLiteral("SENT");
const QString kFailed = QStringLiteral("FAILED");
const QString kFailedTimeout = QStringLiteral("FAILED_TIMEOUT");

QString bodyText(const GatewayHttpResult &result)
{
    return QString::fromUtf8(result.body);
}

} // namespace

// The state of one bulk send, shared by the provider steps.
struct CommunicationGatewayManager::SmsDispatch
{
    GatewayConfig config;
    QString provider;
    QList<OutgoingMessage> messages;
    QString sentAt;
    int accepted = 0;
    dispatch::AcceptedMessages acceptedMessages;
    QString error;
    bool errorSet = false;

    void accept(const QList<OutgoingMessage> &batch)
    {
        accepted += int(batch.size());
        dispatch::markAccepted(acceptedMessages, batch);
    }

    void fail(const QString &text)
    {
        error = redactSecrets(text, dispatch::credentialsOf(config));
        errorSet = true;
    }
};

bool CommunicationGatewayManager::sendSms(const QString &recipient, const QString &message, QString *error)
{
    return sendSmsBulk(QStringList{recipient}, message, nullptr, error);
}

bool CommunicationGatewayManager::smsConfigured() const
{
    const GatewayConfig &cfg = m_config;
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

bool CommunicationGatewayManager::sendSmsBulk(
    const QList<OutgoingMessage> &messages, int *sentCount, QString *error, QList<bool> *delivered)
{
    if (sentCount)
        *sentCount = 0;
    if (delivered)
        *delivered = QList<bool>(messages.size(), false);
    const NoticeFailureScope noticeFailures(m_noticeFailures);
    if (dispatch::lacksContent(messages)) {
        setError(error, QStringLiteral("Recipient list or message content is empty."));
        return false;
    }
    SmsDispatch run;
    run.config = m_config;
    run.messages = dispatch::cleanPhoneMessages(messages);
    if (run.messages.isEmpty()) {
        setError(error, QStringLiteral("No valid phone numbers found in recipient list."));
        return false;
    }

    const GatewayConfig &cfg = run.config;
    if (!smsConfigured()) {
        DatabaseManager &db = DatabaseManager::instance();
        for (const OutgoingMessage &unsent : std::as_const(run.messages)) {
            logSmsNotices({unsent}, QLatin1String(dispatch::kNotSentNoGateway), dispatch::timestamp());
            // The message went nowhere and its notice row says so; the entry cannot change that.
            (void)db.logAudit(QStringLiteral("COMM_SMS_NOT_SENT"),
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
    bool ok = false;
    if (run.provider == QLatin1String("mspace") || run.provider == QLatin1String("custom_http")) {
        ok = dispatchSmsBatches(run);
    } else if (run.provider == QLatin1String("africastalking") || run.provider == QLatin1String("termii")
        || run.provider == QLatin1String("msg91")) {
        ok = dispatchSmsPerText(run);
    } else if (run.provider == QLatin1String("twilio")) {
        ok = dispatchSmsTwilio(run);
    } else {
        run.fail(QStringLiteral("Unsupported SMS provider '%1'.").arg(cfg.smsProvider));
    }
    if (sentCount)
        *sentCount = run.accepted;
    if (delivered)
        *delivered = dispatch::deliveredEach(messages, run.acceptedMessages, &normalizePhoneNumber);
    if (run.errorSet)
        setError(error, run.error);
    return reportNoticeFailures(ok, error);
}

// MSpace and endpoints that take its request: batches of 100 numbers in list
// order, one request per batch (per text, when the batch's recipients have
// texts of their own). The first request that is not accepted stops the
// dispatch; what was accepted before stays sent and counted.
bool CommunicationGatewayManager::dispatchSmsBatches(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const QUrl url(smsEndpointFor(cfg));
    const QString senderId
        = cfg.smsSenderId.trimmed().isEmpty() ? QStringLiteral("Orvanta") : cfg.smsSenderId.trimmed();
    const QList<GatewayHeader> headers{{"Content-Type", "application/json"},
        {"apikey", cfg.smsApiKey.trimmed().toUtf8()}, {"Accept", "application/json"}};

    for (qsizetype start = 0; start < run.messages.size(); start += kBatchSize) {
        const QList<QList<OutgoingMessage>> requests
            = dispatch::groupByText(run.messages.mid(start, kBatchSize));
        for (const QList<OutgoingMessage> &batch : requests) {
            QJsonObject body;
            body.insert(QStringLiteral("username"), cfg.smsUsername.trimmed());
            body.insert(QStringLiteral("senderId"), senderId);
            body.insert(QStringLiteral("recipient"), dispatch::recipientsOf(batch).join(QLatin1Char(',')));
            body.insert(QStringLiteral("message"), batch.first().text);
            const GatewayHttpResult result = post(url, headers, compactJson(body));
            if (result.timedOut) {
                logSmsNotices(batch, kFailedTimeout, run.sentAt);
                run.fail(QStringLiteral("Network timeout communicating with SMS API."));
                return false;
            }
            if (!result.accepted()) {
                logSmsNotices(batch, kFailed, run.sentAt);
                run.fail(!result.refused.isEmpty()
                        ? result.refused
                        : QStringLiteral("SMS API HTTP %1 error: %2")
                              .arg(QString::number(result.status), bodyText(result)));
                return false;
            }
            run.accept(batch);
            logSmsNotices(batch, kSent, run.sentAt);
            // The message is out of the school's hands: an entry the log refuses cannot undo it.
            (void)DatabaseManager::instance().logAudit(QStringLiteral("COMM_SMS_SENT"),
                QStringLiteral("SMS dispatched to %1 recipients via %2 (HTTP %3)")
                    .arg(QString::number(batch.size()), run.provider, QString::number(result.status)));
        }
    }
    return true;
}

// Africa's Talking, Termii and MSG91: one request carries every number that
// shares a text. True when every request was accepted.
bool CommunicationGatewayManager::dispatchSmsPerText(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const bool africasTalking = run.provider == QLatin1String("africastalking");
    const bool termii = run.provider == QLatin1String("termii");
    const QUrl url(smsEndpointFor(cfg));
    const QString key = cfg.smsApiKey.trimmed();
    const QString senderId = cfg.smsSenderId.trimmed();

    bool allAccepted = true;
    const QList<QList<OutgoingMessage>> requests = dispatch::groupByText(run.messages);
    for (const QList<OutgoingMessage> &group : requests) {
        const QStringList numbers = dispatch::recipientsOf(group);
        const QString &text = group.first().text;
        QList<GatewayHeader> headers;
        QByteArray body;
        if (africasTalking) {
            QList<QPair<QString, QString>> pairs{{QStringLiteral("username"), cfg.smsUsername.trimmed()},
                {QStringLiteral("to"), numbers.join(QLatin1Char(','))}, {QStringLiteral("message"), text}};
            if (!senderId.isEmpty())
                pairs.append({QStringLiteral("from"), senderId});
            body = formBody(pairs);
            headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"apiKey", key.toUtf8()},
                {"Accept", "application/json"}};
        } else if (termii) {
            QJsonObject object;
            object.insert(QStringLiteral("to"), QJsonArray::fromStringList(numbers));
            object.insert(QStringLiteral("from"), senderId);
            object.insert(QStringLiteral("sms"), text);
            object.insert(QStringLiteral("type"), QStringLiteral("plain"));
            object.insert(QStringLiteral("channel"), QStringLiteral("generic"));
            object.insert(QStringLiteral("api_key"), key);
            body = compactJson(object);
            headers = {{"Content-Type", "application/json"}};
        } else {
            QJsonObject object;
            object.insert(QStringLiteral("sender"), senderId);
            object.insert(QStringLiteral("mobiles"), numbers.join(QLatin1Char(',')));
            object.insert(QStringLiteral("message"), text);
            body = compactJson(object);
            headers = {{"Content-Type", "application/json"}, {"authkey", key.toUtf8()}};
        }

        const GatewayHttpResult result = post(url, headers, body);
        if (!result.accepted()) {
            logSmsNotices(group, kFailed, run.sentAt);
            run.fail(!result.refused.isEmpty() ? result.refused
                    : africasTalking
                    ? QStringLiteral("Africa's Talking API HTTP %1: %2")
                          .arg(QString::number(result.status), bodyText(result))
                    : QStringLiteral("%1 SMS HTTP %2: %3")
                          .arg(run.provider, QString::number(result.status), bodyText(result)));
            allAccepted = false;
            continue;
        }
        run.accept(group);
        logSmsNotices(group, kSent, run.sentAt);
        if (africasTalking) {
            // The message is out of the school's hands: an entry the log refuses cannot undo it.
            (void)DatabaseManager::instance().logAudit(QStringLiteral("COMM_SMS_SENT"),
                QStringLiteral("Africa's Talking SMS sent to %1 recipients").arg(group.size()));
        }
    }
    return allAccepted;
}

// Twilio: one request per number, at its fixed address; the next number
// follows whatever the outcome. True when at least one was accepted.
bool CommunicationGatewayManager::dispatchSmsTwilio(SmsDispatch &run)
{
    const GatewayConfig &cfg = run.config;
    const QString account = cfg.smsUsername.trimmed();
    const QString token
        = cfg.smsApiSecret.trimmed().isEmpty() ? cfg.smsApiKey.trimmed() : cfg.smsApiSecret.trimmed();
    const QUrl url(smsEndpointFor(cfg));
    const QList<GatewayHeader> headers{{"Content-Type", "application/x-www-form-urlencoded"},
        {"Authorization", "Basic " + QStringLiteral("%1:%2").arg(account, token).toUtf8().toBase64()}};

    for (const OutgoingMessage &message : std::as_const(run.messages)) {
        const QByteArray body = formBody({{QStringLiteral("To"), message.recipient},
            {QStringLiteral("From"), cfg.smsSenderId.trimmed()}, {QStringLiteral("Body"), message.text}});
        const bool accepted = post(url, headers, body).accepted();
        logSmsNotices({message}, accepted ? kSent : kFailed, run.sentAt);
        if (accepted)
            run.accept({message});
    }
    return run.accepted > 0;
}

void CommunicationGatewayManager::logSmsNotices(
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
        notice.title = QStringLiteral("SMS Notice");
        notice.messageText = message.text;
        notice.status = status;
        notice.sentAt = sentAt;
        notices.append(notice);
    }
    // The messages' fate stands; the missing rows are told beside it.
    QString error;
    if (!DatabaseManager::instance().logParentNotices(notices, &error)) {
        for (qsizetype i = 0; i < notices.size(); ++i)
            m_noticeFailures << error;
    }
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
