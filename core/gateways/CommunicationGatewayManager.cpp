#include "core/gateways/CommunicationGatewayManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/BatchClaimMoment.h"
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SchoolSeal.h"
#include "core/database/TransactionGuard.h"
#include "core/gateways/GatewayCountries.h"
#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"

#include <QPair>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QUrl>

namespace orvanta {

namespace {

// The digest names the portal where the LAN server listens.
QString lanPortalUrl()
{
    return SchoolLanServer::instance()->portalUrl();
}

enum class FieldKind { Text, Credential, Port, Flag };

struct StoredField
{
    const char *key;
    FieldKind kind;
    QString GatewayConfig::*text; // null for the port and the flag
    // How a refused save names the setting.
    const char *label;
};

// The 24 stored settings in the order they are written.
const StoredField kStoredFields[] = {
    {"email_provider", FieldKind::Text, &GatewayConfig::emailProvider, "e-mail provider"},
    {"email_delivery_mode", FieldKind::Text, &GatewayConfig::emailDeliveryMode, "e-mail delivery"},
    {"email_api_url", FieldKind::Text, &GatewayConfig::emailApiUrl, "e-mail API address"},
    {"email_api_key", FieldKind::Credential, &GatewayConfig::emailApiKey, "e-mail API key"},
    {"smtp_host", FieldKind::Text, &GatewayConfig::smtpHost, "SMTP host"},
    {"smtp_port", FieldKind::Port, nullptr, "SMTP port"},
    {"smtp_ssl", FieldKind::Flag, nullptr, "SMTP SSL/TLS"},
    {"smtp_username", FieldKind::Text, &GatewayConfig::smtpUsername, "SMTP user name"},
    {"smtp_password", FieldKind::Credential, &GatewayConfig::smtpPassword, "SMTP password"},
    {"sender_email", FieldKind::Text, &GatewayConfig::senderEmail, "sender e-mail"},
    {"sender_name", FieldKind::Text, &GatewayConfig::senderName, "sender name"},
    {"reply_to_email", FieldKind::Text, &GatewayConfig::replyToEmail, "reply-to address"},
    {"sms_provider", FieldKind::Text, &GatewayConfig::smsProvider, "SMS provider"},
    {"sms_endpoint", FieldKind::Text, &GatewayConfig::smsEndpoint, "SMS address"},
    {"sms_api_key", FieldKind::Credential, &GatewayConfig::smsApiKey, "SMS API key"},
    {"sms_api_secret", FieldKind::Credential, &GatewayConfig::smsApiSecret, "SMS API secret"},
    {"sms_username", FieldKind::Text, &GatewayConfig::smsUsername, "SMS user name"},
    {"sms_sender_id", FieldKind::Text, &GatewayConfig::smsSenderId, "SMS sender ID"},
    {"whatsapp_provider", FieldKind::Text, &GatewayConfig::whatsappProvider, "WhatsApp provider"},
    {"whatsapp_endpoint", FieldKind::Text, &GatewayConfig::whatsappEndpoint, "WhatsApp address"},
    {"whatsapp_api_key", FieldKind::Credential, &GatewayConfig::whatsappApiKey, "WhatsApp API key"},
    {"whatsapp_username", FieldKind::Text, &GatewayConfig::whatsappUsername, "WhatsApp user name"},
    {"whatsapp_sender_phone", FieldKind::Text, &GatewayConfig::whatsappSenderPhone, "WhatsApp sender phone"},
    {"whatsapp_phone_number_id", FieldKind::Text, &GatewayConfig::whatsappPhoneNumberId,
        "WhatsApp phone number ID"},
};

// Whether two configurations store the same gateways: every field the
// school file keeps for them alike.
bool sameStoredFields(const GatewayConfig &a, const GatewayConfig &b)
{
    for (const StoredField &field : kStoredFields) {
        if (field.kind == FieldKind::Port       ? a.smtpPort != b.smtpPort
                : field.kind == FieldKind::Flag ? a.smtpSsl != b.smtpSsl
                                                : a.*field.text != b.*field.text)
            return false;
    }
    return true;
}

// The country of a school, from its curriculum, county or telephone number;
// the first rule with any test that holds decides.
struct CountryRule
{
    const char *country;
    const char *curriculumId; // null: the curriculum decides nothing here
    const char *countyWord;
    const char *phonePrefix;
};

const CountryRule kCountryRules[] = {
    {"KE", "kenyan_cbc", "KENYA", "+254"},
    {"NG", "waec_west_africa", "NIGERIA", "+234"},
    {"GH", nullptr, "GHANA", "+233"},
    {"GB", "british_cambridge", "KINGDOM", "+44"},
    {"US", "american_k12", "UNITED STATES", "+1"},
    {"IN", "indian_cbse", "INDIA", "+91"},
    {"FR", "french_bac", "FRANCE", "+33"},
};

} // namespace

CommunicationGatewayManager &CommunicationGatewayManager::instance()
{
    static CommunicationGatewayManager manager;
    return manager;
}

CommunicationGatewayManager::CommunicationGatewayManager(const GatewayNetworkOptions &options)
    : m_options(options)
    , m_portalUrlSource(lanPortalUrl)
{
    loadConfig();
    // The gateways' settings are the open school's.
    connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed, this,
        [this](OpenSchoolChange change) {
            if (change != OpenSchoolChange::Closed)
                reloadConfig();
        });
}

CommunicationGatewayManager::CommunicationGatewayManager(
    const CommunicationGatewayManager &from, Detached detached)
    : m_snapshot(from.heldConfig())
    , m_options(from.m_options)
    , m_portalUrlSource(from.m_portalUrlSource)
    , m_detached(detached)
{
    // No reload when a school opens: the copy sends for the school it was
    // made on, and writes nothing once another stands.
}

CommunicationGatewayManager::~CommunicationGatewayManager() = default;

std::unique_ptr<CommunicationGatewayManager> CommunicationGatewayManager::detachedForSend() const
{
    return std::unique_ptr<CommunicationGatewayManager>(new CommunicationGatewayManager(*this,
        m_detached ? *m_detached
                   : Detached{GatewaySend::School::open(), DatabaseManager::instance().actingUser()}));
}

bool CommunicationGatewayManager::onSchool(const std::function<void()> &work) const
{
    if (!m_detached) {
        work();
        return true;
    }
    return GatewaySend::onSchoolThread(m_detached->school, work);
}

bool CommunicationGatewayManager::onSchoolAfterAnswer(const std::function<void()> &work) const
{
    if (!m_detached) {
        work();
        return true;
    }
    return GatewaySend::onSchoolThread(m_detached->school, work, true, &m_detached->sender);
}

bool CommunicationGatewayManager::goesOn(int done) const
{
    if (m_goOn && !m_goOn(done))
        return false;
    // A copy sending off the window's thread sends nothing more once the
    // school it was made on is no longer the open one.
    // Nor once the program is ending: the last writes of what became of
    // the messages on the wire still run then, but no new request goes.
    // Only the same opening of the school takes a new request: once it was
    // reopened (a sandbox left, its own backup restored) the user acts on
    // another state of it, and the rest are not sent; what the send writes
    // of the messages already out (and of those it skips) still reaches the
    // school by its identity, whenever it stands again.
    // Nor once the gateways the school stores are no longer those the copy
    // was made with (another desk moved an address, removed a key, changed a
    // sender): the rest never go through a gateway the school took away.
    bool sameGateways = true;
    if (!onSameOpening([this, &sameGateways] {
            if (!m_detached)
                return;
            // Read again only when the file changed since the last look
            // (used on the school's thread only, as every stored copy is).
            if (!m_stored) {
                m_stored = std::make_unique<StoredCopy<GatewayConfig>>(
                    DatabaseManager::instance().connectionName());
            }
            sameGateways = sameStoredFields(m_stored->get([this] { return storedConfig(); }), m_snapshot);
        }))
        return false;
    return sameGateways;
}

bool CommunicationGatewayManager::onSameOpening(const std::function<void()> &work) const
{
    if (!m_detached) {
        work();
        return true;
    }
    GatewaySend::School sameOpening = m_detached->school;
    sameOpening.identity.clear();
    return !GatewaySend::ending() && GatewaySend::onSchoolThread(sameOpening, work, false);
}

void CommunicationGatewayManager::audit(const QString &action, const QString &details) const
{
    // The messages are out of the school's hands (or surely not): an entry
    // the log refuses, or a school that went away, cannot change that.
    (void)onSchoolAfterAnswer([&] { (void)DatabaseManager::instance().logAudit(action, details); });
}

bool CommunicationGatewayManager::takeUnconfirmed(QList<OutgoingMessage> &messages, const QString &channel,
    const QString &title, QList<OutgoingMessage> *held) const
{
    QList<OutgoingMessage> rest = messages;
    QList<OutgoingMessage> taken;
    if (!onSchool([&] { taken = dispatch::takeUnconfirmed(rest, channel, title); }))
        return false;
    messages = rest;
    *held = taken;
    return true;
}

QString CommunicationGatewayManager::schoolChangedText()
{
    return QStringLiteral("The school it was written for was closed or replaced before the message went "
                          "out; it was not sent.");
}

QString CommunicationGatewayManager::schoolChangedNoticeText()
{
    return QStringLiteral("the school it was sent for was closed or replaced before its notice was written");
}

void CommunicationGatewayManager::resetForTests(const GatewayNetworkOptions &options)
{
    m_options = options;
    m_portalUrlSource = lanPortalUrl;
    reloadConfig();
}

void CommunicationGatewayManager::reloadConfig()
{
    loadConfig();
}

void CommunicationGatewayManager::setPortalUrlSource(std::function<QString()> source)
{
    m_portalUrlSource = source ? std::move(source) : std::function<QString()>(lanPortalUrl);
}

bool CommunicationGatewayManager::isBuiltInAddress(const QString &endpoint) const
{
    const auto normalised = [](const QString &text) {
        return QUrl(text.trimmed()).adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    };
    const QUrl url = normalised(endpoint);
    const QStringList builtIn{QLatin1String(GatewayDefaults::kMspaceEmailApiUrl),
        QLatin1String(GatewayDefaults::kMspaceSmsEndpoint),
        QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint),
        QLatin1String(GatewayDefaults::kMetaGraphBaseUrl),
        QLatin1String(GatewayDefaults::kAfricasTalkingEndpoint),
        QLatin1String(GatewayDefaults::kTermiiEndpoint), QLatin1String(GatewayDefaults::kMsg91Endpoint),
        QLatin1String(GatewayDefaults::kTwilioEndpoint), QLatin1String(GatewayDefaults::kMetaGraphPreset),
        QLatin1String(GatewayDefaults::kInfobipEndpoint), m_options.mspaceEmailApiUrl,
        m_options.defaultSmsEndpoint, m_options.mspaceWhatsAppEndpoint, m_options.metaGraphBaseUrl,
        m_options.africasTalkingSmsEndpoint, m_options.termiiSmsEndpoint, m_options.msg91SmsEndpoint,
        m_options.twilioAccountsUrl, m_options.infobipWhatsAppEndpoint};
    for (const QString &address : builtIn) {
        if (normalised(address) == url)
            return true;
    }
    return false;
}

QString CommunicationGatewayManager::endpointFor(
    const QString &configured, const QString &providerDefault) const
{
    // The configuration's default endpoint is MSpace's; a school that picks
    // another provider without touching the field means that provider.
    const QString own = configured.trimmed();
    if (own.isEmpty() || isBuiltInAddress(own))
        return providerDefault;
    return own;
}

QString CommunicationGatewayManager::smsEndpointFor(const GatewayConfig &config) const
{
    const QString provider = config.smsProvider.trimmed().toLower();
    if (provider == QLatin1String("twilio")) {
        // Twilio lives at one address per account, whatever the field holds.
        return dispatch::withPathSegment(
            dispatch::withPathSegment(QUrl(m_options.twilioAccountsUrl), config.smsUsername.trimmed()),
            QStringLiteral("Messages.json"))
            .toString();
    }
    const QString providerDefault = provider == QLatin1String("africastalking")
        ? m_options.africasTalkingSmsEndpoint
        : provider == QLatin1String("termii") ? m_options.termiiSmsEndpoint
        : provider == QLatin1String("msg91")  ? m_options.msg91SmsEndpoint
                                              : m_options.defaultSmsEndpoint;
    return endpointFor(config.smsEndpoint, providerDefault);
}

GatewayHttpResult CommunicationGatewayManager::post(
    const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body, const AnswerForm &form)
{
    return postAndWait(url, headers, body, form, m_options.httpTimeoutMs, m_options.extraCaCertificates);
}

SmtpClient CommunicationGatewayManager::smtpClient() const
{
    return SmtpClient(m_options.smtpTimeouts, m_options.smtpImplicitTlsPort, m_options.extraCaCertificates);
}

void CommunicationGatewayManager::loadConfig()
{
    if (m_stored)
        m_stored->forget();
}

const GatewayConfig &CommunicationGatewayManager::heldConfig() const
{
    if (m_detached)
        return m_snapshot;
    if (!m_stored)
        m_stored = std::make_unique<StoredCopy<GatewayConfig>>(DatabaseManager::instance().connectionName());
    return m_stored->get([this] { return storedConfig(); });
}

GatewayConfig CommunicationGatewayManager::storedConfig() const
{
    const DatabaseManager &db = DatabaseManager::instance();
    const GatewayConfig defaults;
    GatewayConfig config;
    // The school's own mailbox and name stand in until the gateway form is saved.
    const QString senderEmailDefault
        = db.setting(QStringLiteral("school_email"), QLatin1String(GatewayDefaults::kSenderEmail));
    const QString senderNameDefault
        = db.setting(QStringLiteral("school_name"), QLatin1String(GatewayDefaults::kSenderName));

    for (const StoredField &field : kStoredFields) {
        const QString key = QLatin1String(field.key);
        switch (field.kind) {
        case FieldKind::Port: {
            bool numeric = false;
            const int port = db.setting(key, QString::number(defaults.smtpPort)).toInt(&numeric);
            config.smtpPort = numeric && port >= 1 ? port : GatewayDefaults::kImplicitTlsSmtpPort;
            break;
        }
        case FieldKind::Flag:
            config.smtpSsl = db.setting(key, QStringLiteral("1")) == QLatin1String("1");
            break;
        case FieldKind::Credential:
            // Sealed with the school's key, or by an older desk with its
            // workstation's: a value this desk cannot read (another
            // workstation's, the school's key missing) loads as no
            // credential, and is never written over with that (saveConfig).
            config.*field.text = SchoolSeal::open(db.setting(key), key).value;
            break;
        case FieldKind::Text: {
            QString fallback = defaults.*field.text;
            if (field.text == &GatewayConfig::senderEmail)
                fallback = senderEmailDefault;
            else if (field.text == &GatewayConfig::senderName)
                fallback = senderNameDefault;
            config.*field.text = db.setting(key, fallback);
            break;
        }
        }
    }
    config.countryCode = detectCountryCode();
    if (config.smsProvider.isEmpty())
        config.smsProvider = defaultSmsProvider(config.countryCode);
    return config;
}

GatewayConfig CommunicationGatewayManager::asShown(const GatewayConfig &config) const
{
    GatewayConfig shown = config;
    // The address the sends will use: an empty field or another provider's
    // built-in address stands for the chosen provider's own.
    shown.smsEndpoint = smsEndpointFor(config);
    if (shown.whatsappEndpoint.isEmpty())
        shown.whatsappEndpoint = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    return shown;
}

bool CommunicationGatewayManager::saveConfig(
    const GatewayConfig &config, QString *error, const QStringList &leftAsStored)
{
    DatabaseManager &db = DatabaseManager::instance();
    // The gateways are the settings page's, whoever calls.
    if (!db.actingUserMaySetSetting(QStringLiteral("sms_api_key"), error))
        return false;
    // What stands is read and written in one transaction (an outermost one
    // holds the file's write lock from its start): a credential another
    // desk stores meanwhile is judged as it stands at the write.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    if (!tx.started(error))
        return false;
    QList<QPair<QString, QString>> rows;
    for (const StoredField &field : kStoredFields) {
        const QString key = QLatin1String(field.key);
        QString value;
        if (field.kind == FieldKind::Credential) {
            const SchoolSeal::Opened standing = SchoolSeal::open(db.setting(key), key);
            const QString wanted = leftAsStored.contains(key) ? standing.value : config.*field.text;
            // A value this desk cannot read is left as it stands unless the
            // user typed another: what this desk read of it is nothing, and
            // writing that would take the key from every desk.
            if (!standing.readable && (leftAsStored.contains(key) || wanted.isEmpty()))
                continue;
            // Left as it stands when already sealed with the school's key;
            // an older desk's seal, or an older program's clear text,
            // readable here, is sealed again with it.
            const bool olderForm = standing.wantsResealing() || standing.form == SchoolSeal::Form::Clear;
            if (leftAsStored.contains(key) && !olderForm)
                continue;
            // A credential that cannot be sealed is never stored in clear.
            QString sealError;
            if (!SchoolSeal::seal(wanted, key, &value, &sealError)) {
                if (error)
                    *error = QStringLiteral("Could not encrypt the gateway credentials: %1").arg(sealError);
                return false;
            }
        } else if (leftAsStored.contains(key)) {
            continue;
        } else if (field.kind == FieldKind::Port) {
            value = QString::number(config.smtpPort);
        } else if (field.kind == FieldKind::Flag) {
            value = config.smtpSsl ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            value = config.*field.text;
        }
        rows.append({key, value});
    }
    return db.setSettings(rows, error) && tx.commit(error);
}

bool CommunicationGatewayManager::setConfig(const GatewayConfig &config, QString *error)
{
    const QString problem = gatewayConfigProblem(config);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    if (!saveConfig(config, error))
        return false;
    loadConfig();
    return true;
}

bool CommunicationGatewayManager::setConfigEdit(
    const GatewayConfig &read, const GatewayConfig &entered, const LearnSetting &learn, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Compared and written in one transaction: nothing comes between.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    if (!tx.started(error))
        return false;
    const GatewayConfig stored = asShown(storedConfig());
    GatewayConfig merged = entered;
    ChangedSinceRead check(QStringLiteral("the messaging gateways"));
    QList<const StoredField *> refused;
    // Credentials the user left alone are not written again: one stored on
    // another computer reads back empty here, and writing back what this
    // form holds would wipe it for every desk.
    QStringList untouched;
    for (const StoredField &field : kStoredFields) {
        const QString label = QLatin1String(field.label);
        bool clash = false;
        switch (field.kind) {
        case FieldKind::Port:
            clash = check.field(label, read.smtpPort, merged.smtpPort, stored.smtpPort);
            break;
        case FieldKind::Flag: {
            int ssl = merged.smtpSsl ? 1 : 0;
            clash = check.field(label, read.smtpSsl ? 1 : 0, ssl, stored.smtpSsl ? 1 : 0);
            merged.smtpSsl = ssl == 1;
            break;
        }
        case FieldKind::Credential: {
            // A refusal names a key or password without showing it: each
            // value is compared by what it is and named by whose it is.
            const QString &asRead = read.*field.text;
            const QString &now = stored.*field.text;
            const auto named = [&](const QString &value) {
                if (value.trimmed() == asRead.trimmed())
                    return QStringLiteral("as read");
                if (value.trimmed() == now.trimmed())
                    return QStringLiteral("another value (not shown)");
                return QStringLiteral("a value of yours (not shown)");
            };
            QString typed = named(merged.*field.text);
            clash = check.field(label, named(asRead), typed, named(now));
            if (!clash && typed == named(now))
                merged.*field.text = now;
            if (!clash && typed == QLatin1String("as read"))
                untouched.append(QLatin1String(field.key));
            break;
        }
        case FieldKind::Text:
            clash = check.field(label, read.*field.text, merged.*field.text, stored.*field.text);
            break;
        }
        if (clash)
            refused.append(&field);
    }
    if (!check.holds(error)) {
        for (const StoredField *field : std::as_const(refused)) {
            if (!learn)
                break;
            const QString key = QLatin1String(field->key);
            if (field->kind == FieldKind::Port)
                learn(key, QString::number(stored.smtpPort));
            else if (field->kind == FieldKind::Flag)
                learn(key, stored.smtpSsl ? QStringLiteral("1") : QStringLiteral("0"));
            else
                learn(key, stored.*field->text);
        }
        return false;
    }
    const QString problem = gatewayConfigProblem(merged);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    if (!saveConfig(merged, error, untouched) || !tx.commit(error))
        return false;
    loadConfig();
    return true;
}

QString CommunicationGatewayManager::detectCountryCode() const
{
    const DatabaseManager &db = DatabaseManager::instance();
    const QString curriculumId = CurriculumCatalog::instance().currentCurriculumId();
    const QString county = db.setting(QStringLiteral("county")).toUpper();
    const QString phone = db.setting(QStringLiteral("school_phone"));
    for (const CountryRule &rule : kCountryRules) {
        if ((rule.curriculumId && curriculumId == QLatin1String(rule.curriculumId))
            || county.contains(QLatin1String(rule.countyWord))
            || phone.startsWith(QLatin1String(rule.phonePrefix)))
            return QLatin1String(rule.country);
    }
    return QStringLiteral("KE");
}

QString CommunicationGatewayManager::defaultSmsProvider(const QString &countryCode) const
{
    const QString country = countryCode.isEmpty() ? detectCountryCode() : countryCode.toUpper();
    if (country == QLatin1String("NG") || country == QLatin1String("GH"))
        return QStringLiteral("termii");
    if (country == QLatin1String("IN"))
        return QStringLiteral("msg91");
    static const QStringList twilio{
        QStringLiteral("US"), QStringLiteral("CA"), QStringLiteral("GB"), QStringLiteral("EU")};
    if (twilio.contains(country))
        return QStringLiteral("twilio");
    return QStringLiteral("mspace");
}

QString CommunicationGatewayManager::defaultWhatsAppProvider(const QString &countryCode) const
{
    const QString country = countryCode.isEmpty() ? detectCountryCode() : countryCode.toUpper();
    return isMspaceHomeCountry(country) ? QStringLiteral("mspace") : QStringLiteral("meta_cloud");
}

bool CommunicationGatewayManager::readBatchRecord(const BatchLedger &ledger, MessageChannel channel) const
{
    QList<ParentNoticeRecord> rows;
    bool read = false;
    if (!onSchool([&] {
            rows = DatabaseManager::instance().openBatchNotices(ledger.roadName(), ledger.period(),
                BatchLedger::rowChannel(channel), &read, ledger.readTo(channel));
        }))
        return false;
    if (read) {
        auto &kept = const_cast<BatchLedger &>(ledger);
        kept.remember(channel, rows);
        if (!rows.isEmpty())
            kept.setReadTo(channel, rows.constLast().id);
    }
    return read;
}

bool CommunicationGatewayManager::claimBatchSend(BatchLedger &ledger, MessageChannel channel,
    const QList<OutgoingMessage> &messages, QList<BatchClaim> *mine, QList<BatchClaim> *others,
    QString *why) const
{
    mine->clear();
    others->clear();
    bool claimed = false;
    QList<BatchClaim> wanted;
    // A look only: each message is claimed in the write just before its own request
    // (markForBatch), so a desk ended at any step holds only what it requested.
    DatabaseManager::ClaimWrite how;
    how.lookOnly = true;
    if (!onSchool([&] {
            qint64 readTo = ledger.readTo(channel);
            claimed = DatabaseManager::instance().claimBatchMessages(
                ledger.roadName(), ledger.period(), BatchLedger::rowChannel(channel), &readTo, ledger.desk(),
                ledger.sendsWhatWasChosenOnly(),
                [&](const QList<ParentNoticeRecord> &rows, QList<BatchClaim> *spent) {
                    ledger.remember(channel, rows);
                    wanted.clear();
                    // One held is looked up too: another desk's claim on it says it is on its way
                    // now (not an earlier send's), and this batch's own is let go after the send.
                    // One the rows say went needs no claim: any left on it is spent.
                    for (const OutgoingMessage &message : messages) {
                        (ledger.sentBefore(channel, message) ? *spent : wanted)
                            << BatchLedger::claimOf(channel, message);
                    }
                    return wanted;
                },
                [channel](const QString &written) { return BatchLedger::keyOf(channel, written); }, others,
                why, &how);
            if (claimed)
                ledger.setReadTo(channel, readTo);
        }))
        return false;
    if (!claimed) {
        others->clear();
        return false;
    }
    // A look writes no claim: `mine` stays empty.
    return true;
}

QList<bool> CommunicationGatewayManager::leftOutOfBatch(
    MessageChannel channel, const QList<OutgoingMessage> &messages) const
{
    QList<bool> leftOut(messages.size(), false);
    if (!m_batchLedger || messages.isEmpty() || !readBatchRecord(*m_batchLedger, channel))
        return leftOut;
    for (qsizetype i = 0; i < messages.size(); ++i)
        leftOut[i] = m_batchLedger->sentBefore(channel, messages.at(i));
    return leftOut;
}

CommunicationGatewayManager::Marked CommunicationGatewayManager::markForBatch(
    BatchLedger &ledger, const QList<ParentNoticeRecord> &notices, QList<qint64> *ids, bool again)
{
    const QString rowChannel = notices.constFirst().channel;
    const MessageChannel channel = rowChannel == QLatin1String("EMAIL") ? MessageChannel::Email
        : rowChannel == QLatin1String("WHATSAPP")                       ? MessageChannel::WhatsApp
                                                                        : MessageChannel::Sms;
    QList<OutgoingMessage> messages;
    for (const ParentNoticeRecord &notice : notices)
        messages << OutgoingMessage{notice.recipientContact, notice.messageText, notice.studentAdmission};
    const QList<ParentNoticeRecord> stamped = stampedForBatch(notices);
    QList<BatchClaim> others;
    QString why;
    bool claimed = false;
    bool logged = false;
    bool foundElsewhere = false;
    const QList<qint64> marked = again ? *ids : QList<qint64>();
    DatabaseManager::ClaimWrite how;
    how.allOrNothing = true;
    how.within = [&](QString *error) {
        DatabaseManager &db = DatabaseManager::instance();
        logged = again ? db.settleParentNotices(marked, stamped, error)
                       : db.logParentNotices(stamped, error, ids);
        return logged;
    };
    // On the very opening only, as goesOn: a school reopened since (a sandbox left) takes no new
    // request of this send.
    if (!onSameOpening([&] {
            qint64 readTo = ledger.readTo(channel);
            claimed = DatabaseManager::instance().claimBatchMessages(
                ledger.roadName(), ledger.period(), BatchLedger::rowChannel(channel), &readTo, ledger.desk(),
                ledger.sendsWhatWasChosenOnly(),
                [&](const QList<ParentNoticeRecord> &rows, QList<BatchClaim> *) {
                    ledger.remember(channel, rows);
                    foundElsewhere = false;
                    QList<BatchClaim> wanted;
                    for (const OutgoingMessage &message : std::as_const(messages)) {
                        // Sent again for the provider's pace: only the claim is looked for, this
                        // batch's own rows say "may have been delivered" of it.
                        if (ledger.sentBefore(channel, message)) {
                            ledger.noteFound(channel, message, BatchLedger::Found::Went);
                            foundElsewhere = true;
                        } else if (!again && ledger.heldBefore(channel, message)) {
                            ledger.noteFound(channel, message, BatchLedger::Found::RequestedNoAnswer);
                            foundElsewhere = true;
                        }
                        wanted << BatchLedger::claimOf(channel, message);
                    }
                    if (foundElsewhere)
                        wanted.clear();
                    return wanted;
                },
                [channel](const QString &written) { return BatchLedger::keyOf(channel, written); }, &others,
                &why, &how);
            if (claimed)
                ledger.setReadTo(channel, readTo);
        }))
        return Marked::Stopped;
    if (claimed && (foundElsewhere || !others.isEmpty())) {
        for (const BatchClaim &other : std::as_const(others)) {
            for (const OutgoingMessage &message : std::as_const(messages)) {
                const BatchClaim own = BatchLedger::claimOf(channel, message);
                if (own.key == other.key && own.about == other.about)
                    ledger.noteFound(channel, message, BatchLedger::Found::BeingSent, other);
            }
        }
        return Marked::Elsewhere;
    }
    if (claimed && logged && (again || ids->size() == notices.size()))
        return Marked::Yes;
    if (!again)
        ids->clear();
    const QString error
        = why.isEmpty() ? QStringLiteral("the batch's claim of the message could not be written") : why;
    for (qsizetype i = 0; i < notices.size(); ++i)
        m_noticeFailures << error;
    return Marked::Failed;
}

void CommunicationGatewayManager::leaveBatchUnfinished(int count)
{
    if (m_batchLedger && count > 0)
        m_batchLedger->noteNotTried(count);
}

void CommunicationGatewayManager::countNotTried(const QList<SmtpNotSent> &notSent)
{
    m_notTried += int(notSent.count(SmtpNotSent::NotTried) + notSent.count(SmtpNotSent::Stopped));
}

QList<ParentNoticeRecord> CommunicationGatewayManager::stampedForBatch(
    QList<ParentNoticeRecord> notices) const
{
    if (!m_rowsFor)
        return notices;
    for (ParentNoticeRecord &notice : notices) {
        notice.batchRoad = m_rowsFor->roadName();
        notice.batchPeriod = m_rowsFor->period();
        notice.batchOpen = m_rowsFor->keepsRowsOpen();
    }
    return notices;
}

bool CommunicationGatewayManager::sendThroughLedger(MessageChannel channel, const QString &subject,
    const QList<OutgoingMessage> &messages, int *sentCount, QString *error, QList<bool> *delivered,
    QList<bool> *mayHaveBeenDelivered, const LedgeredSend &send)
{
    // Set aside while the send runs: the bulk send it calls goes its own way, once; its rows
    // carry the ledger's road and period.
    const std::shared_ptr<BatchLedger> ledger = std::exchange(m_batchLedger, {});
    m_rowsFor = ledger;
    const auto restored = qScopeGuard([this, &ledger] {
        m_batchLedger = ledger;
        m_rowsFor.reset();
    });
    if (sentCount)
        *sentCount = 0;
    // Who already has one is read from the school's own rows right before the requests, and
    // the rest claimed in the same write: a record that cannot be read or claimed sends nothing
    // (none is told twice on a guess).
    QList<BatchClaim> claimed;
    QList<BatchClaim> othersClaims;
    QString why;
    if (!claimBatchSend(*ledger, channel, messages, &claimed, &othersClaims, &why)) {
        if (delivered)
            *delivered = QList<bool>(messages.size(), false);
        if (mayHaveBeenDelivered)
            *mayHaveBeenDelivered = QList<bool>(messages.size(), false);
        if (error)
            *error = QStringLiteral("Nothing was sent: the record of whom this batch's earlier sends reached "
                                    "could not be read (the school was closed or replaced, or its file "
                                    "refused the read)")
                + (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1").arg(why));
        ledger->settle(
            channel, messages, QList<bool>(messages.size(), false), QList<bool>(messages.size(), false));
        ledger->noteNotTried(int(messages.size()));
        return false;
    }
    QList<OutgoingMessage> rest;
    QList<qsizetype> places;
    QList<OutgoingMessage> held;
    QList<qsizetype> heldPlaces;
    // What each held message's words say of it (the offer names each by its state).
    QStringList heldWords;
    QList<qsizetype> elsewherePlaces;
    QStringList elsewhereWords;
    int leftOut = 0;
    const QDateTime now = Clock::now();
    // Another desk's claim on a message, as the look before the requests read it.
    const auto claimOn = [&othersClaims, channel](const OutgoingMessage &message) -> const BatchClaim * {
        const BatchClaim own = BatchLedger::claimOf(channel, message);
        for (const BatchClaim &other : std::as_const(othersClaims)) {
            if (other.key == own.key && other.about == own.about)
                return &other;
        }
        return nullptr;
    };
    const bool chosen = ledger->sendsWhatWasChosenOnly();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OutgoingMessage &message = messages.at(i);
        const BatchClaim *other = chosen ? nullptr : claimOn(message);
        const bool live = other && DatabaseManager::batchClaimIsLive(other->claimedAt, now);
        if (ledger->sentBefore(channel, message)) {
            ++leftOut;
        } else if (live) {
            // Another desk has it on the wire now (or was ended within a request's time): neither
            // sent nor dropped here; held, and named with the moment it began.
            elsewherePlaces << i;
            elsewhereWords << beingSentText(channel, message.recipient, other->claimedAt);
        } else if (ledger->heldBefore(channel, message)) {
            // Requested before with no answer, whatever its text says now: held for the offer.
            held << message;
            heldPlaces << i;
            heldWords << (other ? endedDeskText(channel, message.recipient, other->claimedAt)
                                : noAnswerText(channel, message.recipient));
        } else {
            // Never requested (a claim a desk left long ago with no row is none): free to send.
            rest << message;
            places << i;
        }
    }
    ledger->noteLeftOut(leftOut);
    ledger->noteClaimedElsewhere(int(elsewherePlaces.size()));
    QList<bool> restDelivered;
    QList<bool> restMayHaveGone;
    int restSent = 0;
    const int notTriedBefore = m_notTried;
    m_lastPause = ProviderPause();
    // Nothing left to send is a send that did all it had to, unless one was held.
    bool ok = rest.isEmpty() ? held.isEmpty() && elsewherePlaces.isEmpty()
                             : send(rest, &restSent, error, &restDelivered, &restMayHaveGone);
    // A provider that asked to be left alone for now refused nothing for good: the message it
    // answered so was cut off like those after it, and the batch did not run to its end.
    ledger->noteNotTried(m_notTried - notTriedBefore + (m_lastPause.asked ? 1 : 0));
    // Each request's claims went with its rows' settling; those a release could not remove then
    // (another program held the file's lock) are tried again now and at the batch's end, not left
    // to hold their guardians from every later batch.
    const QList<BatchClaim> toRelease = ledger->takeUnreleased(channel);
    bool released = false;
    (void)onSchool([&] {
        released = DatabaseManager::instance().releaseBatchClaims(ledger->roadName(), ledger->period(),
            BatchLedger::rowChannel(channel), ledger->desk(), toRelease);
    });
    if (!released)
        ledger->keepUnreleased(channel, toRelease);
    // What the write before a request found another desk had done with its message meanwhile.
    restDelivered.resize(rest.size());
    restMayHaveGone.resize(rest.size());
    int wentMeanwhile = 0;
    int sendingMeanwhile = 0;
    for (qsizetype k = 0; k < rest.size(); ++k) {
        BatchLedger::Found found = BatchLedger::Found::Went;
        BatchClaim claim;
        if (!ledger->found(channel, rest.at(k), &found, &claim))
            continue;
        restDelivered[k] = found == BatchLedger::Found::Went;
        restMayHaveGone[k] = found != BatchLedger::Found::Went;
        if (found == BatchLedger::Found::Went) {
            ++wentMeanwhile;
        } else if (found == BatchLedger::Found::BeingSent) {
            ++sendingMeanwhile;
            elsewhereWords << beingSentText(channel, rest.at(k).recipient, claim.claimedAt);
        } else {
            heldWords << QStringLiteral(
                "The %1 to %2 was not sent: another desk requested it meanwhile and no "
                "answer has come, so it %3.")
                             .arg(channelName(channel), rest.at(k).recipient, mayHaveBeenDeliveredText());
        }
    }
    ledger->noteLeftOut(wentMeanwhile);
    ledger->noteClaimedElsewhere(sendingMeanwhile);
    if (sentCount)
        *sentCount = restSent;
    // A message left out went before: the guardian has it.
    QList<bool> each(messages.size(), true);
    QList<bool> mayEach(messages.size(), false);
    for (qsizetype k = 0; k < places.size(); ++k) {
        each[places.at(k)] = restDelivered.value(k);
        mayEach[places.at(k)] = restMayHaveGone.value(k);
    }
    for (const qsizetype place : std::as_const(heldPlaces) + std::as_const(elsewherePlaces)) {
        each[place] = false;
        mayEach[place] = true;
    }
    // Each held message is named by its state, the send's own outcome first.
    const auto tell = [&error](const QStringList &words) {
        if (words.isEmpty() || !error)
            return;
        QString said = words.constFirst();
        if (words.size() > 1)
            said += QStringLiteral(" (%1 such)").arg(QString::number(words.size()));
        *error = error->isEmpty() ? said : QStringLiteral("%1\n%2").arg(*error, said);
    };
    tell(heldWords);
    tell(elsewhereWords);
    if (!held.isEmpty()) {
        // Each held message has its row, as the gateways' own hold writes one.
        const QString heldAt = dispatch::timestamp();
        const QString status = QLatin1String(dispatch::kHeldUnconfirmed);
        if (channel == MessageChannel::Sms)
            logSmsNotices(held, status, heldAt);
        for (const OutgoingMessage &message : std::as_const(held)) {
            if (channel == MessageChannel::WhatsApp)
                logWhatsAppNotices(message, status, heldAt);
            else if (channel == MessageChannel::Email)
                logEmailNotices(message, subject, status, heldAt);
        }
    }
    ledger->settle(channel, held, QList<bool>(held.size(), false), QList<bool>(held.size(), true));
    if (delivered)
        *delivered = each;
    if (mayHaveBeenDelivered)
        *mayHaveBeenDelivered = mayEach;
    ledger->settle(channel, rest, restDelivered, restMayHaveGone);
    return ok;
}

QString CommunicationGatewayManager::beingSentText(
    MessageChannel channel, const QString &recipient, const QString &claimedAt)
{
    const QDateTime at = Clock::atSchool(batchClaimMoment(claimedAt));
    return QStringLiteral("The %1 to %2 was not sent from here: another desk is sending it now (%3).")
        .arg(channelName(channel), recipient,
            at.isValid() ? QStringLiteral("started %1").arg(at.toString(QStringLiteral("HH:mm")))
                         : QStringLiteral("its start not recorded in a form this desk reads"));
}

QString CommunicationGatewayManager::endedDeskText(
    MessageChannel channel, const QString &recipient, const QString &claimedAt)
{
    const QDateTime at = Clock::atSchool(batchClaimMoment(claimedAt));
    return QStringLiteral(
        "The %1 to %2 was not sent again: a desk that ended requested it (%3) and no answer "
        "came, so it %4.")
        .arg(channelName(channel), recipient,
            at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                         : QStringLiteral("at a time not recorded"),
            mayHaveBeenDeliveredText());
}

QString CommunicationGatewayManager::noAnswerText(MessageChannel channel, const QString &recipient)
{
    return QStringLiteral(
        "The %1 to %2 was not sent again: an earlier request of it got no answer, so it %3.")
        .arg(channelName(channel), recipient, mayHaveBeenDeliveredText());
}

} // namespace orvanta
