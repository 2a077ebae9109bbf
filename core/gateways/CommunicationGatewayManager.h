#pragma once

#include "core/gateways/GatewayConfig.h"
#include "core/gateways/ProviderPreset.h"
#include "core/gateways/SmtpClient.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QUrl;

namespace orvanta {

// The addresses and waits that the gateways use besides the configuration.
// The program keeps the defaults; tests point everything at peers of their own.
struct GatewayNetworkOptions
{
    SmtpTimeouts smtpTimeouts;
    int smtpImplicitTlsPort = GatewayDefaults::kImplicitTlsSmtpPort;
    // Each connection attempt of a connectivity test.
    int connectivityTimeoutMs = 8000;
    // Each HTTP request to a gateway.
    int httpTimeoutMs = 10000;
    // Trusted besides the system's roots; only tests set them.
    QList<QSslCertificate> extraCaCertificates;
    QString metaGraphBaseUrl = QLatin1String(GatewayDefaults::kMetaGraphBaseUrl);
    // The SMS endpoint of a configuration whose own is empty.
    QString defaultSmsEndpoint = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
};

// The process-wide service through which the program reaches parents, staff
// and the administrator by SMS, e-mail and WhatsApp. It holds the gateway
// configuration (read from the school settings once, at creation, and
// written back whenever it is replaced), offers the provider catalogues and
// tests whether a configuration reaches its providers.
class CommunicationGatewayManager : public QObject
{
    Q_OBJECT

public:
    // Receives the outcome of a connectivity test: success and the text to show.
    using TestResultCallback = std::function<void(bool success, const QString &message)>;

    static CommunicationGatewayManager &instance();

    // Reads the configuration from the school settings of the open database.
    explicit CommunicationGatewayManager(const GatewayNetworkOptions &options = GatewayNetworkOptions());
    ~CommunicationGatewayManager() override;

    GatewayConfig config() const { return m_config; }
    // Replaces the held configuration and stores it: all 24 settings in one
    // transaction, the five credentials encrypted. On failure nothing
    // changes, neither the table nor the held record, and `error` says why.
    bool setConfig(const GatewayConfig &config, QString *error = nullptr);

    QString detectCountryCode() const;
    // An empty country means the detected one.
    QString defaultSmsProvider(const QString &countryCode = QString()) const;
    QString defaultWhatsAppProvider(const QString &countryCode = QString()) const;

    // The provider catalogues, built anew at each call; an empty country
    // means the detected one.
    QList<ProviderPreset> emailProviderPresets() const;
    QList<ProviderPreset> smsProviderPresets(const QString &countryCode = QString()) const;
    QList<ProviderPreset> whatsAppProviderPresets(const QString &countryCode = QString()) const;

    // Connectivity tests: check, without sending a message, that a
    // configuration (the held one when `config` is null) reaches its
    // provider. Each calls `callback` exactly once before it returns and
    // changes nothing. They block while they wait.
    void testEmailGateway(const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr) const;
    void testSmsGateway(const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr) const;
    void testWhatsAppGateway(const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr) const;

    // What the sending operations use.
    const GatewayNetworkOptions &networkOptions() const { return m_options; }
    SmtpClient smtpClient() const;
    QNetworkAccessManager &networkAccessManager() { return m_network; }

    // Test hook: takes new options and reads the configuration again from
    // the database that is open now.
    void resetForTests(const GatewayNetworkOptions &options = GatewayNetworkOptions());

private:
    void loadConfig();
    bool saveConfig(const GatewayConfig &config, QString *error);
    // Opens a TLS (or plain TCP) connection and closes it again.
    bool probeConnection(const QString &host, int port, bool tls, QString *errorText) const;
    // The same for an HTTP endpoint: TLS for "https" (port 443 unless the URL
    // names one), plain TCP otherwise (port 80); `failure` says what failed.
    bool probeHttpEndpoint(const QUrl &url, QString *failure) const;

    QNetworkAccessManager m_network;
    GatewayConfig m_config;
    GatewayNetworkOptions m_options;
};

} // namespace orvanta
