#include "core/gateways/GatewayHttp.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/GatewayConfig.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace orvanta {

GatewayHttpResult postAndWait(QNetworkAccessManager &network, const QUrl &url,
    const QList<GatewayHeader> &headers, const QByteArray &body, int timeoutMs,
    const QList<QSslCertificate> &extraCaCertificates)
{
    GatewayHttpResult refusedResult;
    if (containsControlCharacter(url.toString()) || !url.isValid()) {
        refusedResult.refused
            = QStringLiteral("The gateway address is not a valid address (it may hold a line "
                             "break); nothing was sent.");
        return refusedResult;
    }
    for (const GatewayHeader &header : headers) {
        if (containsControlCharacter(QString::fromUtf8(header.first))
            || containsControlCharacter(QString::fromUtf8(header.second))) {
            refusedResult.refused
                = QStringLiteral("The %1 header of the request holds a line break or another "
                                 "control character (check the gateway's key, user name and "
                                 "sender ID); nothing was sent.")
                      .arg(QString::fromLatin1(header.first));
            return refusedResult;
        }
    }
    QNetworkRequest request(url);
    for (const GatewayHeader &header : headers)
        request.setRawHeader(header.first, header.second);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = network.post(request, body);
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        const ActingUserSuspension suspension;
        loop.exec();
    }

    GatewayHttpResult result;
    if (reply->isRunning()) {
        result.timedOut = true;
        reply->abort();
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
    }
    reply->deleteLater();
    return result;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray formBody(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray body;
    for (const auto &pair : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(pair.first) + '=' + QUrl::toPercentEncoding(pair.second);
    }
    return body;
}

} // namespace orvanta
