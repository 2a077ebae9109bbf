#include "core/gateways/CommunicationGatewayManager.h"

#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/SecretRedaction.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace orvanta {

namespace {

// An endpoint must be a URL with a host; one written without a scheme has none.
bool parseEndpoint(const QString &text, QUrl *url)
{
    *url = QUrl(text, QUrl::TolerantMode);
    return url->isValid() && !url->host().isEmpty();
}

bool isHttps(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

// Every outcome reaches the caller without a credential in it.
void answer(const CommunicationGatewayManager::TestResultCallback &callback, const GatewayConfig &config,
    bool ok, const QString &message)
{
    callback(ok, redactSecrets(message, dispatch::credentialsOf(config)));
}

} // namespace

bool CommunicationGatewayManager::probeConnection(
    const QString &host, int port, bool tls, QString *errorText) const
{
    QSslSocket socket;
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!m_options.extraCaCertificates.isEmpty())
            configuration.addCaCertificates(m_options.extraCaCertificates);
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        socket.connectToHost(host, quint16(port));
    }
    const bool ok = tls ? socket.waitForEncrypted(m_options.connectivityTimeoutMs)
                        : socket.waitForConnected(m_options.connectivityTimeoutMs);
    if (!ok) {
        *errorText = socket.errorString();
        socket.abort();
        return false;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    return true;
}

bool CommunicationGatewayManager::probeHttpEndpoint(const QUrl &url, QString *failure) const
{
    const bool tls = isHttps(url);
    const int port = url.port(tls ? 443 : 80);
    QString error;
    if (probeConnection(url.host(), port, tls, &error))
        return true;
    *failure = (tls ? QStringLiteral("TLS connection failed to %1:%2 (%3).")
                    : QStringLiteral("TCP connection failed to %1:%2 (%3)."))
                   .arg(url.host(), QString::number(port), error);
    return false;
}

void CommunicationGatewayManager::testEmailGateway(
    const QString &testTarget, const TestResultCallback &callback, const GatewayConfig *config) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : m_config;

    if (cfg.emailDeliveryMode == QLatin1String("smtp")) {
        if (cfg.smtpHost.trimmed().isEmpty() || cfg.smtpUsername.trimmed().isEmpty()
            || cfg.smtpPassword.isEmpty()) {
            answer(callback, cfg, false,
                QStringLiteral("Please provide SMTP Host, Username, and Password before testing."));
            return;
        }
        QString message;
        const bool ok = smtpClient().sendViaSmtp(cfg, {}, QString(), QString(), true, nullptr, &message);
        answer(callback, cfg, ok, message);
        return;
    }

    if (cfg.emailApiKey.trimmed().isEmpty() || cfg.emailApiUrl.trimmed().isEmpty()) {
        answer(callback, cfg, false,
            QStringLiteral("Please enter your Email API Endpoint and API Key before testing."));
        return;
    }
    QUrl url;
    if (!parseEndpoint(cfg.emailApiUrl.trimmed(), &url)) {
        answer(
            callback, cfg, false, QStringLiteral("Invalid Email API endpoint URL: %1").arg(cfg.emailApiUrl));
        return;
    }
    const bool tls = isHttps(url);
    QString failure;
    if (!probeHttpEndpoint(url, &failure)) {
        answer(callback, cfg, false, failure);
        return;
    }
    // A plain link is never reported as TLS.
    answer(callback, cfg, true,
        tls ? QStringLiteral("Live TLS handshake verified to %1 (Provider: %2, Sender: %3, Test Target: %4).")
                  .arg(cfg.emailApiUrl, cfg.emailProvider, cfg.senderEmail, testTarget)
            : QStringLiteral("E-mail endpoint answered over plain HTTP at %1.").arg(cfg.emailApiUrl));
}

void CommunicationGatewayManager::testSmsGateway(
    const QString &testTarget, const TestResultCallback &callback, const GatewayConfig *config) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : m_config;

    if (cfg.smsApiKey.trimmed().isEmpty()) {
        answer(callback, cfg, false, QStringLiteral("Please enter your SMS API Key before testing."));
        return;
    }
    // The address the sends use, so that the test checks what they reach.
    const QString endpoint = smsEndpointFor(cfg);
    QUrl url;
    if (!parseEndpoint(endpoint, &url)) {
        answer(callback, cfg, false, QStringLiteral("Invalid SMS endpoint URL."));
        return;
    }
    const bool tls = isHttps(url);
    // A user name and password inside the URL are not for the screen.
    const QString shown = url.toString(QUrl::RemovePassword);
    QString failure;
    if (!probeHttpEndpoint(url, &failure)) {
        answer(callback, cfg, false, failure + QStringLiteral(" SMS address tested: %1").arg(shown));
        return;
    }
    answer(callback, cfg, true,
        (tls ? QStringLiteral(
             "Live HTTPS gateway reachable at %1 (Provider: %2, Sender ID: %3, Normalized Phone: %4).")
             : QStringLiteral("SMS gateway answered over plain HTTP at %1 (Provider: %2, Sender ID: %3, "
                              "Normalized Phone: %4)."))
            .arg(shown, cfg.smsProvider, cfg.smsSenderId, normalizePhoneNumber(testTarget)));
}

void CommunicationGatewayManager::testWhatsAppGateway(
    const QString &testTarget, const TestResultCallback &callback, const GatewayConfig *config) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : m_config;

    if (cfg.whatsappApiKey.trimmed().isEmpty()) {
        answer(callback, cfg, false,
            QStringLiteral("Please enter your WhatsApp API Key / Bearer Token before testing."));
        return;
    }
    // The Cloud API lives at one address, whatever the form holds.
    const QString endpoint = cfg.whatsappProvider == QLatin1String("meta_cloud")
        ? m_options.metaGraphBaseUrl
        : cfg.whatsappEndpoint.trimmed();
    QUrl url;
    if (!parseEndpoint(endpoint, &url)) {
        answer(callback, cfg, false, QStringLiteral("Invalid WhatsApp endpoint URL."));
        return;
    }
    QString error;
    if (!probeConnection(url.host(), url.port(443), true, &error)) {
        answer(
            callback, cfg, false, QStringLiteral("TLS connection failed to %1 (%2).").arg(url.host(), error));
        return;
    }
    answer(callback, cfg, true,
        QStringLiteral("Live WhatsApp TLS endpoint reachable (%1, Phone: %2).")
            .arg(url.host(), normalizePhoneNumber(testTarget)));
}

} // namespace orvanta
