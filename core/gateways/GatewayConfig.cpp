#include "core/gateways/GatewayConfig.h"

#include "core/gateways/GatewayHttp.h"
#include "core/gateways/SmtpClient.h"
#include "core/lan/LanServerInternal.h"

namespace orvanta {

bool containsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

QString gatewayConfigProblem(const GatewayConfig &config)
{
    const struct
    {
        const char *label;
        QString GatewayConfig::*text;
    } fields[] = {
        {"e-mail provider", &GatewayConfig::emailProvider},
        {"e-mail delivery mode", &GatewayConfig::emailDeliveryMode},
        {"e-mail API URL", &GatewayConfig::emailApiUrl},
        {"e-mail API key", &GatewayConfig::emailApiKey},
        {"SMTP host", &GatewayConfig::smtpHost},
        {"SMTP user name", &GatewayConfig::smtpUsername},
        {"SMTP password", &GatewayConfig::smtpPassword},
        {"sender e-mail", &GatewayConfig::senderEmail},
        {"sender name", &GatewayConfig::senderName},
        {"reply-to e-mail", &GatewayConfig::replyToEmail},
        {"SMS provider", &GatewayConfig::smsProvider},
        {"SMS endpoint", &GatewayConfig::smsEndpoint},
        {"SMS API key", &GatewayConfig::smsApiKey},
        {"SMS API secret", &GatewayConfig::smsApiSecret},
        {"SMS user name", &GatewayConfig::smsUsername},
        {"SMS sender ID", &GatewayConfig::smsSenderId},
        {"WhatsApp provider", &GatewayConfig::whatsappProvider},
        {"WhatsApp endpoint", &GatewayConfig::whatsappEndpoint},
        {"WhatsApp API key", &GatewayConfig::whatsappApiKey},
        {"WhatsApp user name", &GatewayConfig::whatsappUsername},
        {"WhatsApp sender phone", &GatewayConfig::whatsappSenderPhone},
        {"WhatsApp phone number ID", &GatewayConfig::whatsappPhoneNumberId},
    };
    for (const auto &field : fields) {
        if (containsControlCharacter(config.*field.text)) {
            return QStringLiteral("The %1 contains a line break or another control character; remove it and "
                                  "save again.")
                .arg(QLatin1String(field.label));
        }
    }
    // Every endpoint carries a key: https, or plain http to this computer only.
    const struct
    {
        const char *label;
        QString GatewayConfig::*text;
    } endpoints[] = {
        {"e-mail API URL", &GatewayConfig::emailApiUrl},
        {"SMS endpoint", &GatewayConfig::smsEndpoint},
        {"WhatsApp endpoint", &GatewayConfig::whatsappEndpoint},
    };
    for (const auto &endpoint : endpoints) {
        const QString problem = endpointSettingProblem(config.*endpoint.text);
        if (!problem.isEmpty())
            return QStringLiteral("The %1 cannot be used: %2").arg(QLatin1String(endpoint.label), problem);
    }
    // Stored as typed, a larger number would reach the socket cut to 16 bits:
    // another port than the one shown.
    if (config.smtpPort < 0 || config.smtpPort > 65535)
        return QStringLiteral("The SMTP port must be a number from 1 to 65535.");
    return smtpLoginProblem(config);
}

QStringList phoneRecipients(const QString &field)
{
    QStringList numbers;
    const QList<lan::GuardianNumber> read = lan::guardianNumbers(field);
    for (const lan::GuardianNumber &number : read) {
        if (!number.dialled.isEmpty() && !numbers.contains(number.dialled))
            numbers.append(number.dialled);
    }
    // A field of one number too short to be a guardian's (a short code, a
    // test line) goes as its digits, as it always did: the provider judges
    // it. Only a field that reads as one number is passed on this way.
    if (numbers.isEmpty() && read.size() == 1) {
        const QString digits = digitsOnly(identityPlainText(field));
        if (!digits.isEmpty())
            numbers.append(digits);
    }
    return numbers;
}

QString normalizePhoneNumber(const QString &number)
{
    const QStringList numbers = phoneRecipients(number);
    return numbers.size() == 1 ? numbers.constFirst() : QString();
}

} // namespace orvanta
