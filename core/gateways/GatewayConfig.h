#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// Where the school's messages go when nothing else is configured, and the
// placeholder mailboxes of a school that has not named its own.
namespace GatewayDefaults {
inline constexpr char kMspaceEmailApiUrl[] = "https://email.mspace.co.ke/email/api/send";
inline constexpr char kMspaceSmtpHost[] = "mail.mspace.co.ke";
inline constexpr char kMspaceSmsEndpoint[] = "https://api.mspace.co.ke/smsapi/v2/sendtext";
inline constexpr char kMspaceWhatsAppEndpoint[] = "https://api.mspace.co.ke/newSMS/WhatsAppAPI";
// The base of the WhatsApp Business Cloud API that the "meta_cloud" provider
// always talks to, whatever endpoint the form holds.
inline constexpr char kMetaGraphBaseUrl[] = "https://graph.facebook.com/v19.0/";
// The usual addresses of the other providers the settings page offers.
inline constexpr char kAfricasTalkingEndpoint[] = "https://api.africastalking.com/version1/messaging";
inline constexpr char kTermiiEndpoint[] = "https://api.ng.termii.com/api/sms/send";
inline constexpr char kMsg91Endpoint[] = "https://control.msg91.com/api/v5/flow/";
// Twilio's REST interface; a send appends the account and "Messages.json".
inline constexpr char kTwilioEndpoint[] = "https://api.twilio.com/2010-04-01/Accounts";
inline constexpr char kMetaGraphPreset[] = "https://graph.facebook.com/v19.0";
inline constexpr char kInfobipEndpoint[] = "https://api.infobip.com/whatsapp/1/message/template";
inline constexpr char kSenderEmail[] = "info@school.example";
inline constexpr char kSenderName[] = "School Administration";
// SMTP over TLS from the first byte; also the port of a configuration that
// names none.
inline constexpr int kImplicitTlsSmtpPort = 465;
} // namespace GatewayDefaults

// Every provider setting of the SMS, e-mail and WhatsApp gateways. Held in
// plain text; the five credentials are stored encrypted in the school
// settings (see CommunicationGatewayManager).
struct GatewayConfig
{
    QString emailProvider = QStringLiteral("mspace");
    // "json_api" (the provider's JSON e-mail interface) or "smtp".
    QString emailDeliveryMode = QStringLiteral("json_api");
    QString emailApiUrl = QLatin1String(GatewayDefaults::kMspaceEmailApiUrl);
    QString emailApiKey;
    QString smtpHost = QLatin1String(GatewayDefaults::kMspaceSmtpHost);
    int smtpPort = GatewayDefaults::kImplicitTlsSmtpPort;
    // STARTTLS on every port but the implicit-TLS one.
    bool smtpSsl = true;
    QString smtpUsername;
    QString smtpPassword;
    QString senderEmail = QLatin1String(GatewayDefaults::kSenderEmail);
    QString senderName = QLatin1String(GatewayDefaults::kSenderName);
    // Empty until the school gives one: replies then go to the sender.
    QString replyToEmail;
    QString smsProvider = QStringLiteral("mspace");
    QString smsEndpoint = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    QString smsApiKey;
    // The second credential of providers that take one besides the key.
    QString smsApiSecret;
    QString smsUsername;
    QString smsSenderId = QStringLiteral("Orvanta");
    QString whatsappProvider = QStringLiteral("mspace");
    QString whatsappEndpoint = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    QString whatsappApiKey;
    QString whatsappUsername;
    QString whatsappSenderPhone;
    QString whatsappPhoneNumberId;
    // The school's two-letter country, worked out when the configuration is
    // loaded; never stored.
    QString countryCode = QStringLiteral("KE");
};

// Whether a text holds a character that ends or breaks a line or header
// (C0 and C1 controls, DEL, the Unicode line and paragraph separators).
bool containsControlCharacter(const QString &text);

// Why a configuration cannot be stored, or empty when it can: a text setting
// with a control character (a key, user name, sender id or endpoint with a
// line break would add headers of its own to every request), an endpoint
// that would carry its key in clear (plain http to another computer), or an
// SMTP port outside 0 to 65535 (0 meaning the implicit-TLS port).
QString gatewayConfigProblem(const GatewayConfig &config);

// The numbers a phone field names, each as the gateway is given it: the
// field is read only through lan::guardianNumbers, the one reading that
// splits a guardian field holding two numbers ("0722 999 111 / 0755 123
// 456") into each of them. A number that states a country is that country
// and its national number (no trunk 0: "+254 (0) 711…" is 254711…); one
// written the local way (07…) stays as written, digits only. Empty when no
// number can be read (too short, no digits): nothing is sent there.
QStringList phoneRecipients(const QString &field);

// One recipient's number (phoneRecipients) when the text names exactly one
// number; empty when it names none or several: a field of two numbers is
// never joined into one made-up number.
QString normalizePhoneNumber(const QString &number);

} // namespace orvanta
