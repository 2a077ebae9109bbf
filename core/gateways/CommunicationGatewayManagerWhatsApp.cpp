// WhatsApp dispatch: one request per number through the configured provider.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/gateways/GatewayDispatch.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace orvanta {

bool CommunicationGatewayManager::sendWhatsApp(
    const QString &recipient, const QString &message, QString *error)
{
    return sendWhatsAppBulk(QStringList{recipient}, message, nullptr, error);
}

bool CommunicationGatewayManager::sendWhatsAppBulk(
    const QStringList &recipients, const QString &message, int *sentCount, QString *error)
{
    if (recipients.isEmpty() || message.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Recipient list or WhatsApp message content is empty."));
        return false;
    }
    return sendWhatsAppBulk(dispatch::sameText(recipients, message), sentCount, error);
}

bool CommunicationGatewayManager::sendWhatsAppBulk(
    const QList<OutgoingMessage> &messages, int *sentCount, QString *error)
{
    if (dispatch::lacksContent(messages)) {
        setError(error, QStringLiteral("Recipient list or WhatsApp message content is empty."));
        return false;
    }
    const NoticeFailureScope noticeFailures(m_noticeFailures);
    const QList<OutgoingMessage> cleaned = dispatch::cleanPhoneMessages(messages);
    if (cleaned.isEmpty()) {
        setError(error, QStringLiteral("No valid phone numbers found for WhatsApp dispatch."));
        return false;
    }
    const GatewayConfig cfg = m_config;
    DatabaseManager &db = DatabaseManager::instance();

    // A key of blanks counts as present: the provider's answer then decides.
    if (cfg.whatsappApiKey.isEmpty()) {
        for (const OutgoingMessage &unsent : cleaned) {
            logWhatsAppNotices(unsent, QLatin1String(dispatch::kNotSentNoGateway), dispatch::timestamp());
            // The message went nowhere and its notice row says so; the entry cannot change that.
            (void)db.logAudit(QStringLiteral("COMM_WHATSAPP_NOT_SENT"),
                dispatch::notSentNoGatewayText(
                    QStringLiteral("WhatsApp"), unsent.recipient, QStringLiteral("WhatsApp")));
        }
        if (sentCount)
            *sentCount = 0;
        setError(error,
            QStringLiteral("WhatsApp credentials not configured yet. Configure credentials under %1.")
                .arg(PageNames::pointer(PageTarget::MessagingGateways)));
        return reportNoticeFailures(false, error);
    }

    const QString &provider = cfg.whatsappProvider;
    const bool mspace = provider == QLatin1String("mspace");
    const bool metaCloud = provider == QLatin1String("meta_cloud");
    const QByteArray key = cfg.whatsappApiKey.trimmed().toUtf8();
    QUrl url;
    QList<GatewayHeader> headers;
    if (mspace) {
        url = QUrl(endpointFor(cfg.whatsappEndpoint, m_options.mspaceWhatsAppEndpoint));
        // The gateway's action travels in the query; a school's own query
        // (an action of its own included) is kept as it stands.
        if (!QUrlQuery(url).hasQueryItem(QStringLiteral("action")))
            url = dispatch::withQueryItem(url, QStringLiteral("action"), QStringLiteral("send"));
        headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Api-Key", key},
            {"X-Username", cfg.whatsappUsername.trimmed().toUtf8()}, {"Accept", "application/json"}};
    } else if (metaCloud) {
        // The Cloud API lives at one address, whatever the form holds.
        const QString phoneNumberId
            = cfg.whatsappPhoneNumberId.isEmpty() ? QStringLiteral("ME") : cfg.whatsappPhoneNumberId;
        url = dispatch::withPathSegment(
            dispatch::withPathSegment(QUrl(m_options.metaGraphBaseUrl), phoneNumberId),
            QStringLiteral("messages"));
        headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
    } else {
        const QString providerDefault = provider == QLatin1String("infobip")
            ? m_options.infobipWhatsAppEndpoint
            : provider == QLatin1String("twilio") ? m_options.twilioAccountsUrl
                                                  : QString();
        const QString endpoint = endpointFor(cfg.whatsappEndpoint, providerDefault);
        if (endpoint.isEmpty()) {
            setError(error, QStringLiteral("Unsupported WhatsApp provider configuration."));
            return false;
        }
        url = QUrl(endpoint);
        headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
    }

    const QString sentAt = dispatch::timestamp();
    int accepted = 0;
    QString lastRefusal;
    for (const OutgoingMessage &message : cleaned) {
        QByteArray body;
        if (mspace) {
            body = formBody(
                {{QStringLiteral("to"), message.recipient}, {QStringLiteral("message"), message.text}});
        } else if (metaCloud) {
            QJsonObject object;
            object.insert(QStringLiteral("messaging_product"), QStringLiteral("whatsapp"));
            object.insert(QStringLiteral("to"), message.recipient);
            object.insert(QStringLiteral("type"), QStringLiteral("text"));
            object.insert(QStringLiteral("text"), QJsonObject{{QStringLiteral("body"), message.text}});
            body = compactJson(object);
        } else {
            QJsonObject object;
            object.insert(QStringLiteral("to"), message.recipient);
            object.insert(QStringLiteral("from"), cfg.whatsappSenderPhone);
            object.insert(QStringLiteral("message"), message.text);
            body = compactJson(object);
        }
        const GatewayHttpResult result = post(url, headers, body);
        const bool ok = result.accepted();
        logWhatsAppNotices(message, ok ? QStringLiteral("SENT") : QStringLiteral("FAILED"), sentAt);
        if (!ok) {
            lastRefusal = dispatch::providerRefusal(QStringLiteral("WhatsApp"), result, cfg);
            continue;
        }
        ++accepted;
        if (mspace) {
            // The message is out of the school's hands: an entry the log refuses cannot undo it.
            (void)db.logAudit(QStringLiteral("COMM_WHATSAPP_SENT"),
                QStringLiteral("MSpace WhatsApp sent to %1").arg(message.recipient));
        }
    }
    if (sentCount)
        *sentCount = accepted;
    if (accepted == 0)
        setError(error, lastRefusal);
    return reportNoticeFailures(accepted > 0, error);
}

void CommunicationGatewayManager::logWhatsAppNotices(
    const OutgoingMessage &message, const QString &status, const QString &sentAt)
{
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("WHATSAPP_MESSAGE");
    notice.channel = QStringLiteral("WHATSAPP");
    notice.recipientName = message.recipient;
    notice.recipientContact = message.recipient;
    notice.title = QStringLiteral("WhatsApp Alert");
    notice.messageText = message.text;
    notice.status = status;
    notice.sentAt = sentAt;
    // The message's fate stands; the missing row is told beside it.
    QString error;
    if (!DatabaseManager::instance().logParentNotice(notice, &error))
        m_noticeFailures << error;
}

} // namespace orvanta
