#include "core/gateways/CommunicationGatewayManager.h"

#include "core/gateways/GatewayDispatch.h"
#include "core/gateways/SecretRedaction.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/ActionSteps.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace orvanta {

namespace {

// A gateway test writes nothing: its answer is shown whatever stands.
const ActionSteps::Member kGatewayTestAnswer(
    "gateways.testAnswer", ActionSteps::Member::HeldFor::WhatStandsThen, "A gateway test's answer");

} // namespace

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

// Opens a TLS (or plain TCP) connection and closes it again, on the
// calling thread (a worker's: it blocks while it waits).
bool probeConnection(const GatewayNetworkOptions &options, const QString &host, int port, bool tls,
    QString *errorText, const std::optional<QNetworkProxy> &proxy = std::nullopt,
    QAbstractSocket::SocketError *errorCode = nullptr)
{
    QSslSocket socket;
    if (proxy)
        socket.setProxy(*proxy);
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!options.extraCaCertificates.isEmpty())
            configuration.addCaCertificates(options.extraCaCertificates);
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        socket.connectToHost(host, quint16(port));
    }
    const bool ok = tls ? socket.waitForEncrypted(options.connectivityTimeoutMs)
                        : socket.waitForConnected(options.connectivityTimeoutMs);
    if (!ok) {
        *errorText = socket.errorString();
        if (errorCode)
            *errorCode = socket.error();
        socket.abort();
        return false;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    return true;
}

// The same for an HTTP endpoint: TLS for "https" (port 443 unless the URL
// names one), plain TCP otherwise (port 80), the sends' own proxy between;
// `failure` says what failed.
bool probeHttpEndpoint(const GatewayNetworkOptions &options, const QUrl &url, QString *failure)
{
    // An address no send would use is not reported as reachable.
    if (const QString problem = keyEndpointProblem(url); !problem.isEmpty()) {
        *failure = problem;
        return false;
    }
    const bool tls = isHttps(url);
    const int port = url.port(tls ? 443 : 80);
    QString error;
    // Through the proxy the sends take, so that the test proves their way: a proxy setting the
    // sends refuse fails the test with the same words.
    const GatewayProxy proxy = gatewayProxyChoice(url);
    if (!proxy.problem.isEmpty()) {
        *failure = proxy.problem;
        return false;
    }
    QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
    if (probeConnection(options, url.host(), port, tls, &error, proxy.proxy, &code))
        return true;
    if (const QString words = proxyRefusalWords(code);
        !words.isEmpty() && proxy.proxy.type() != QNetworkProxy::NoProxy) {
        *failure = QStringLiteral("The school's proxy %1 (from %2) %3; %4:%5 was not reached.")
                       .arg(proxy.where, proxy.from, words, url.host(), QString::number(port));
        return false;
    }
    *failure = (tls ? QStringLiteral("TLS connection failed to %1:%2 (%3).")
                    : QStringLiteral("TCP connection failed to %1:%2 (%3)."))
                   .arg(url.host(), QString::number(port), error);
    return false;
}

// What a test found out on its worker thread.
struct ProbeOutcome
{
    bool ok = false;
    QString text;
};

// Runs `work` on a thread of its own and answers `callback` on this (the
// window's) thread once it has ended, or as "cancelled" as soon as
// `cancelled` says so (asked every 50 ms; the worker then ends on its own
// within its time limits). Nothing waits meanwhile: the window and the
// portal go on in the window's own event loop. The callback runs once, and
// not at all once `context` (when given) is gone.
void reportProbe(QObject *context, const CommunicationGatewayManager::TestResultCallback &callback,
    const GatewayConfig &config, std::function<ProbeOutcome()> work, const std::function<bool()> &cancelled)
{
    struct Shared
    {
        ProbeOutcome outcome;
        std::atomic<bool> done{false};
        // Read and written on the window's thread only.
        bool answered = false;
    };
    auto shared = std::make_shared<Shared>();
    QThread *thread = QThread::create([shared, work = std::move(work)] {
        shared->outcome = work();
        shared->done = true;
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    auto *poll = new QTimer();
    poll->setInterval(50);
    const QPointer<QObject> owner(context);
    const bool hadContext = context != nullptr;
    const auto finish = [shared, poll, owner, hadContext, callback, config] {
        if (shared->answered)
            return;
        shared->answered = true;
        poll->stop();
        poll->deleteLater();
        // Told after another action's steps, never inside them.
        ActionSteps::whenIdle(
            kGatewayTestAnswer, owner.data(), [shared, owner, hadContext, callback, config] {
                if (hadContext && !owner)
                    return;
                if (!shared->done) {
                    answer(callback, config, false,
                        QStringLiteral("The test was cancelled before the gateway answered."));
                    return;
                }
                answer(callback, config, shared->outcome.ok, shared->outcome.text);
            });
    };
    QObject::connect(thread, &QThread::finished, poll, finish);
    QObject::connect(poll, &QTimer::timeout, poll, [shared, cancelled, finish, owner, hadContext] {
        if (shared->done || (cancelled && cancelled()) || (hadContext && !owner))
            finish();
    });
    thread->start();
    poll->start();
}

} // namespace

void CommunicationGatewayManager::testEmailGateway(QObject *context, const QString &testTarget,
    const TestResultCallback &callback, const GatewayConfig *config,
    const std::function<bool()> &cancelled) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : heldConfig();

    if (cfg.emailDeliveryMode == QLatin1String("smtp")) {
        if (cfg.smtpHost.trimmed().isEmpty() || cfg.smtpUsername.trimmed().isEmpty()
            || cfg.smtpPassword.isEmpty()) {
            answer(callback, cfg, false,
                QStringLiteral("Please provide SMTP Host, Username, and Password before testing."));
            return;
        }
        const SmtpClient client = smtpClient();
        reportProbe(
            context, callback, cfg,
            [client, cfg] {
                ProbeOutcome outcome;
                outcome.ok = client.sendViaSmtp(cfg, {}, QString(), QString(), true, nullptr, &outcome.text);
                return outcome;
            },
            cancelled);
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
    const GatewayNetworkOptions options = m_options;
    reportProbe(
        context, callback, cfg,
        [options, url, cfg, testTarget] {
            ProbeOutcome outcome;
            outcome.ok = probeHttpEndpoint(options, url, &outcome.text);
            if (!outcome.ok)
                return outcome;
            // It proves a connection (and for https a TLS handshake), never
            // that a request was answered; a plain link is never reported as TLS.
            outcome.text = isHttps(url)
                ? QStringLiteral(
                    "Live TLS handshake verified to %1 (Provider: %2, Sender: %3, Test Target: %4).")
                      .arg(cfg.emailApiUrl, cfg.emailProvider, cfg.senderEmail, testTarget)
                : QStringLiteral("E-mail endpoint accepted a connection over plain HTTP at %1 (no request "
                                 "was sent).")
                      .arg(cfg.emailApiUrl);
            return outcome;
        },
        cancelled);
}

void CommunicationGatewayManager::testSmsGateway(QObject *context, const QString &testTarget,
    const TestResultCallback &callback, const GatewayConfig *config,
    const std::function<bool()> &cancelled) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : heldConfig();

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
    // A user name and password inside the URL are not for the screen.
    const QString shown = url.toString(QUrl::RemovePassword);
    const GatewayNetworkOptions options = m_options;
    reportProbe(
        context, callback, cfg,
        [options, url, shown, cfg, testTarget] {
            ProbeOutcome outcome;
            QString failure;
            outcome.ok = probeHttpEndpoint(options, url, &failure);
            outcome.text = !outcome.ok
                ? failure + QStringLiteral(" SMS address tested: %1").arg(shown)
                : (isHttps(url)
                        ? QStringLiteral("Live HTTPS gateway reachable at %1 (Provider: %2, Sender ID: %3, "
                                         "Normalized Phone: %4).")
                        : QStringLiteral(
                            "SMS gateway accepted a connection over plain HTTP at %1 (no request "
                            "was sent; Provider: %2, Sender ID: %3, Normalized Phone: %4)."))
                      .arg(shown, cfg.smsProvider, cfg.smsSenderId, normalizePhoneNumber(testTarget));
            return outcome;
        },
        cancelled);
}

void CommunicationGatewayManager::testWhatsAppGateway(QObject *context, const QString &testTarget,
    const TestResultCallback &callback, const GatewayConfig *config,
    const std::function<bool()> &cancelled) const
{
    if (!callback)
        return;
    const GatewayConfig cfg = config ? *config : heldConfig();

    if (cfg.whatsappApiKey.trimmed().isEmpty()) {
        answer(callback, cfg, false,
            QStringLiteral("Please enter your WhatsApp API Key / Bearer Token before testing."));
        return;
    }
    // The address the sends use, so that the test checks what they reach.
    const QString endpoint = whatsAppEndpointFor(cfg);
    QUrl url;
    if (!parseEndpoint(endpoint, &url)) {
        answer(callback, cfg, false, QStringLiteral("Invalid WhatsApp endpoint URL."));
        return;
    }
    const QString shown = url.toString(QUrl::RemovePassword);
    const GatewayNetworkOptions options = m_options;
    reportProbe(
        context, callback, cfg,
        [options, url, shown, testTarget] {
            ProbeOutcome outcome;
            QString failure;
            outcome.ok = probeHttpEndpoint(options, url, &failure);
            outcome.text = !outcome.ok ? failure + QStringLiteral(" WhatsApp address tested: %1").arg(shown)
                : isHttps(url)
                ? QStringLiteral("Live WhatsApp TLS endpoint reachable at %1 (Phone: %2).")
                      .arg(shown, normalizePhoneNumber(testTarget))
                : QStringLiteral(
                    "WhatsApp gateway accepted a connection over plain HTTP at %1 (no request was "
                    "sent; Phone: %2).")
                      .arg(shown, normalizePhoneNumber(testTarget));
            return outcome;
        },
        cancelled);
}

} // namespace orvanta
