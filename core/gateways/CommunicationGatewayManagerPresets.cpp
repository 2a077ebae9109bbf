/*
 * Builds the provider presets for email, SMS and WhatsApp, and holds the limit on how many SMS
 * requests may be in flight per provider. Each list is built afresh on every call from fixed texts
 * and GatewayDefaults endpoints. For SMS and WhatsApp the country code decides which entries are
 * flagged as recommended, while the entries, their order and their texts stay the same. SMS
 * presets take their limit from the same lookup that bulk sending uses, so the preset and the
 * sender cannot disagree.
 */
#include "core/gateways/CommunicationGatewayManager.h"

#include "core/gateways/GatewayCountries.h"

#include <QUrl>

namespace orvanta {

namespace {

// Hosts and sites of the providers the settings page offers.
constexpr char kMspaceEmailSite[] = "https://email.mspace.co.ke/";
constexpr char kMspaceSite[] = "https://www.mspace.co.ke/";
constexpr char kMspaceSmsSite[] = "https://www.mspace.co.ke/bulk-sms";
// The SMTP hosts are bare names with no scheme or port. The presets pass them on as the default
// endpoint, and where a port matters to the user it appears only in the description (":587").
constexpr char kGmailSmtpHost[] = "smtp.gmail.com";
constexpr char kOffice365SmtpHost[] = "smtp.office365.com";
constexpr char kSendGridSmtpHost[] = "smtp.sendgrid.net";
// This host belongs to one AWS region, us-east-1. SES gives each region its own SMTP host name.
constexpr char kSesSmtpHost[] = "email-smtp.us-east-1.amazonaws.com";
using GatewayDefaults::kAfricasTalkingEndpoint;
using GatewayDefaults::kInfobipEndpoint;
using GatewayDefaults::kMetaGraphPreset;
using GatewayDefaults::kMsg91Endpoint;
using GatewayDefaults::kTermiiEndpoint;
using GatewayDefaults::kTwilioEndpoint;

// The star that opens the descriptions of recommended providers.
const QString kStar = QString(QChar(0x2B50)) + QLatin1Char(' ');

// Fills the fields common to all channels. It leaves mostRequestsInFlight at the struct's own
// default, so email and WhatsApp entries keep that default and only smsPreset sets it.
ProviderPreset preset(const char *id, const QString &displayName, const char *channel, const char *regions,
    bool recommended, const QString &description, const QString &endpoint, const QString &website)
{
    ProviderPreset entry;
    // The id is the key other code compares against. sendSmsBulk picks its dispatch routine by
    // these exact lower-case SMS ids, so renaming one here alone would end in "Unsupported SMS
    // provider".
    entry.id = QLatin1String(id);
    entry.displayName = displayName;
    entry.channel = QLatin1String(channel);
    entry.regions = QLatin1String(regions);
    entry.recommended = recommended;
    entry.description = description;
    entry.defaultEndpoint = endpoint;
    entry.website = website;
    return entry;
}

// How many requests of one SMS send each provider takes at once. Each of
// these bulk-SMS interfaces serves an account's requests side by side, and
// answers one that comes too fast with 429 (a batch then drops to one at a
// time and sends that one once more, alone). Eight keeps a thousand
// reminders to a gateway that answers in two seconds near four minutes
// (1000 / 8 x 2 s) instead of half an hour, without a burst that a
// per-account rate limit would refuse. An endpoint of the school's own
// (its relay, a reseller) is unknown: four, a load any web server takes.
struct SmsBound
{
    // Must be written in lower case without spaces, since smsRequestsInFlight trims and lowers its
    // argument but not this side of the comparison.
    const char *provider;
    // A ceiling, not a target: sendSmsRequests lowers it to the configured option when that is
    // smaller, and drops to one request at a time after a refusal for pace.
    int inFlight;
};
// A provider without a row here is still sent to, but at the unknown-endpoint limit of four.
constexpr SmsBound kSmsBounds[] = {
    {"mspace", 8},
    {"africastalking", 8},
    {"termii", 8},
    {"twilio", 8},
    {"msg91", 8},
};
// Applies to every id missing from the table, such as "custom_http", which sendSmsBulk accepts
// though the table has no row for it.
constexpr int kUnknownSmsEndpointInFlight = 4;

// Fixes the channel to "SMS" and adds the in-flight limit, so an SMS entry built through preset()
// directly would lack that limit.
ProviderPreset smsPreset(const char *id, const QString &displayName, const char *regions, bool recommended,
    const QString &description, const QString &endpoint, const QString &website)
{
    ProviderPreset entry
        = preset(id, displayName, "SMS", regions, recommended, description, endpoint, website);
    // Looked up by id rather than passed in, so changing a row of kSmsBounds changes the preset
    // and the sending together.
    entry.mostRequestsInFlight = CommunicationGatewayManager::smsRequestsInFlight(entry.id);
    return entry;
}

// Drops scheme, port and path so that a description can name just the host. It needs a full URL: a
// bare name such as kGmailSmtpHost parses as a path and gives an empty string.
QString hostOf(const char *url)
{
    return QUrl(QLatin1String(url)).host();
}

} // namespace

// Takes no country, as the email recommendation is the same everywhere: only "mspace" is flagged.
QList<ProviderPreset> CommunicationGatewayManager::emailProviderPresets() const
{
    // The full API URL becomes the default endpoint, while the description shows only its host
    // through hostOf.
    const QString mspaceApi = QLatin1String(GatewayDefaults::kMspaceEmailApiUrl);
    // Used in the description alone; the relay is not the preset's endpoint.
    const QString relay = QLatin1String(GatewayDefaults::kMspaceSmtpHost);
    const char *email = "EMAIL";
    // The default endpoint differs in kind by entry: a URL for "mspace", a host name for the four
    // hosted SMTP entries, and an empty string for "custom_smtp", whose server only the school
    // knows.
    return {
        preset("mspace", QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)"), email, "ALL",
            true,
            kStar + QStringLiteral("Recommended Partner: Official MSpace High-Deliverability Email API (")
                + hostOf(GatewayDefaults::kMspaceEmailApiUrl) + QStringLiteral(") & SMTP Relay (") + relay
                + QStringLiteral(":465) with SSL/TLS, SPF/DKIM whitelisting, and 99.9% inbox placement."),
            mspaceApi, QLatin1String(kMspaceEmailSite)),
        preset("gmail", QStringLiteral("Google Workspace / Gmail SMTP"), email, "ALL", false,
            QStringLiteral("Send via Google Workspace domain (") + QLatin1String(kGmailSmtpHost)
                + QStringLiteral(":587) using an App Password."),
            QLatin1String(kGmailSmtpHost), QStringLiteral("https://workspace.google.com")),
        preset("office365", QStringLiteral("Microsoft 365 / Outlook SMTP"), email, "ALL", false,
            QStringLiteral("Send via Microsoft 365 Exchange Online (") + QLatin1String(kOffice365SmtpHost)
                + QStringLiteral(":587) with STARTTLS."),
            QLatin1String(kOffice365SmtpHost), QStringLiteral("https://www.microsoft.com/microsoft-365")),
        preset("sendgrid", QStringLiteral("Twilio SendGrid API"), email, "ALL", false,
            QStringLiteral("Transactional email API with real-time delivery telemetry."),
            QLatin1String(kSendGridSmtpHost), QStringLiteral("https://sendgrid.com")),
        preset("ses", QStringLiteral("Amazon Simple Email Service (AWS SES)"), email, "ALL", false,
            QStringLiteral("Cloud email infrastructure for mass broadcast newsletters."),
            QLatin1String(kSesSmtpHost), QStringLiteral("https://aws.amazon.com/ses")),
        preset("custom_smtp", QStringLiteral("Custom School Mail Server (Self-Hosted / cPanel)"), email,
            "ALL", false,
            QStringLiteral("Connect directly to any local Postfix, Exim, or cPanel school mail server."),
            QString(), QString()),
    };
}

// An empty code means "detect it". A country that none of the tests below match gets the same five
// entries with none flagged.
QList<ProviderPreset> CommunicationGatewayManager::smsProviderPresets(const QString &countryCode) const
{
    // A code passed in is upper-cased, so "ng" flags Termii just as "NG" does. A detected code is
    // used as it comes, so the comparisons below rely on detectCountryCode returning capitals.
    const QString country = countryCode.isEmpty() ? detectCountryCode() : countryCode.toUpper();
    // One string serves both the description and the default endpoint, so the address shown is the
    // address used.
    const QString mspace = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    // Matched as whole codes against the country, with no expansion of a region into its members.
    const QStringList twilioCountries{
        QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("CA"), QStringLiteral("EU")};
    // The star and the "Recommended for" wording are fixed text and appear for every country. Only
    // the recommended flag follows the country, so code that needs the real recommendation must
    // read the flag.
    return {
        smsPreset("mspace", QStringLiteral("MSpace Bulk SMS API v2 (Direct Telco Interconnect)"), "KE",
            isMspaceHomeCountry(country),
            kStar
                + QStringLiteral(
                    "Recommended for Kenya & East Africa: Direct telco route (Safaricom, Airtel, "
                    "Telkom) via ")
                + mspace + QStringLiteral(" with custom Alphanumeric Sender ID and 99.9% delivery rate."),
            mspace, QLatin1String(kMspaceSmsSite)),
        smsPreset("africastalking", QStringLiteral("Africa's Talking SMS API"), "KE", false,
            QStringLiteral("Developer SMS gateway across Kenya, Uganda, Tanzania, Nigeria, and Rwanda."),
            QLatin1String(kAfricasTalkingEndpoint), QStringLiteral("https://africastalking.com")),
        smsPreset("termii", QStringLiteral("Termii Telecom API (Nigeria & West Africa)"), "NG",
            country == QLatin1String("NG") || country == QLatin1String("GH"),
            kStar
                + QStringLiteral(
                    "Recommended for Nigeria & West Africa: DND-compliant SMS delivery across MTN, "
                    "Airtel, Glo, and 9mobile."),
            QLatin1String(kTermiiEndpoint), QStringLiteral("https://termii.com")),
        smsPreset("twilio", QStringLiteral("Twilio Programmable Messaging (Global Standard)"), "ALL",
            twilioCountries.contains(country),
            QStringLiteral(
                "Global carrier reach across 180+ countries with A2P 10DLC and Alphanumeric Sender ID "
                "support."),
            QLatin1String(kTwilioEndpoint), QStringLiteral("https://www.twilio.com")),
        smsPreset("msg91", QStringLiteral("MSG91 Bulk SMS Gateway (India & DLT Compliant)"), "IN",
            country == QLatin1String("IN"),
            kStar
                + QStringLiteral(
                    "Recommended for India: Full TRAI DLT compliance with template registration and "
                    "transactional routes."),
            QLatin1String(kMsg91Endpoint), QStringLiteral("https://msg91.com")),
    };
}

// Gives the provider's own ceiling before any option is applied. For "twilio" it returns 8:
// sendSmsRequests then uses 3 if the option says 3, but stays at 8 if the option says 20 or is
// zero.
int CommunicationGatewayManager::smsRequestsInFlight(const QString &provider)
{
    // Makes the lookup tolerant of stored settings: " Twilio " becomes "twilio" and finds its row.
    const QString id = provider.trimmed().toLower();
    for (const SmsBound &bound : kSmsBounds) {
        if (id == QLatin1String(bound.provider))
            return bound.inFlight;
    }
    // An empty or unknown provider also ends here, so the result is never zero and a send can
    // always start a request.
    return kUnknownSmsEndpointInFlight;
}

// Flags exactly one entry for any country: "mspace" in its home countries, "meta_cloud" everywhere
// else.
QList<ProviderPreset> CommunicationGatewayManager::whatsAppProviderPresets(const QString &countryCode) const
{
    const QString country = countryCode.isEmpty() ? detectCountryCode() : countryCode.toUpper();
    // Held once because two entries use it with opposite sense. Testing the country separately for
    // each could leave both flagged, or neither.
    const bool mspaceHome = isMspaceHomeCountry(country);
    const QString mspace = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    const char *whatsapp = "WHATSAPP";
    // Built with preset() rather than smsPreset(), so "twilio" here does not take the SMS limit of
    // eight although it shares the id and endpoint constant with the SMS entry. The channel tells
    // the two apart.
    return {
        preset("mspace", QStringLiteral("MSpace WhatsApp Business Gateway (Recommended)"), whatsapp, "KE",
            mspaceHome,
            kStar + QStringLiteral("Recommended for Kenya & East Africa: Native WhatsApp Business API (")
                + mspace + QStringLiteral(") with instant text and parent notice template broadcasts."),
            mspace, QLatin1String(kMspaceSite)),
        preset("meta_cloud", QStringLiteral("Meta / WhatsApp Business Cloud API (Official Global)"), whatsapp,
            "ALL", !mspaceHome,
            QStringLiteral(
                "Direct Meta Cloud API hosting with verified green badge support and broadcast templates."),
            QLatin1String(kMetaGraphPreset), QStringLiteral("https://business.whatsapp.com")),
        preset("twilio", QStringLiteral("Twilio WhatsApp API"), whatsapp, "ALL", false,
            QStringLiteral("Unified API sending WhatsApp notifications through Twilio infrastructure."),
            QLatin1String(kTwilioEndpoint), QStringLiteral("https://www.twilio.com/whatsapp")),
        preset("infobip", QStringLiteral("Infobip WhatsApp Business API"), whatsapp, "ALL", false,
            QStringLiteral("High-volume omnichannel enterprise WhatsApp messaging."),
            QLatin1String(kInfobipEndpoint), QStringLiteral("https://www.infobip.com")),
    };
}

} // namespace orvanta
