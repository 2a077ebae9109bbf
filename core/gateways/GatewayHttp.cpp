#include "core/gateways/GatewayHttp.h"

#include "core/gateways/GatewayConfig.h"
#include "core/gateways/HttpAnswerReader.h"
#include "core/platform/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <optional>

namespace orvanta {

namespace {

// A 2xx answer whose body is a web page came from something in between (a
// proxy's error page, a captive portal), not from the provider, whose
// interfaces answer JSON or text. The body decides, not the label: PHP
// labels every answer text/html, JSON included.
bool bodyIsWebPage(const QByteArray &body)
{
    QByteArray start = body.left(1024);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    start = start.trimmed().toLower();
    if (!start.startsWith('<'))
        return false;
    // An XML answer of a provider's is no page unless it is XHTML.
    return start.startsWith("<!doctype html") || start.contains("<html") || start.startsWith("<head")
        || start.startsWith("<body");
}

// The page's own title, for the user to recognise it ("502 Bad Gateway").
QString webPageTitle(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(8192));
    const qsizetype tag = text.indexOf(QLatin1String("<title"), 0, Qt::CaseInsensitive);
    if (tag < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('>'), tag);
    const qsizetype close = text.indexOf(QLatin1String("</title"), tag, Qt::CaseInsensitive);
    if (open < 0 || close <= open)
        return QString();
    QString title = text.mid(open + 1, close - open - 1).simplified();
    title.replace(QLatin1String("&amp;"), QLatin1String("&"));
    title.replace(QLatin1String("&lt;"), QLatin1String("<"));
    title.replace(QLatin1String("&gt;"), QLatin1String(">"));
    title.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return title.left(120);
}

// What a 2xx JSON answer says of itself when it is a refusal: providers that
// answer every request 200 put the verdict in the body ("status": "error",
// "success": false, MSG91's "type": "error", an "error" member). Only the
// top level is read: per-recipient states are the provider's own detail.
bool jsonSaysError(const QJsonDocument &document)
{
    if (!document.isObject())
        return false;
    const QJsonObject answer = document.object();
    const auto word
        = [&](const char *key) { return answer.value(QLatin1String(key)).toString().trimmed().toLower(); };
    static const QStringList failedWords{QStringLiteral("error"), QStringLiteral("failed"),
        QStringLiteral("failure"), QStringLiteral("fail"), QStringLiteral("rejected")};
    if (failedWords.contains(word("status")) || word("type") == QLatin1String("error"))
        return true;
    // PHP gateways write their flags as text as often as not: "false" and
    // "0" say no as plainly as false does.
    for (const char *flag : {"success", "ok"}) {
        const QJsonValue value = answer.value(QLatin1String(flag));
        if (value.isBool() && !value.toBool())
            return true;
        if (value.isDouble() && value.toDouble() == 0.0)
            return true;
        if (value.isString()) {
            const QString text = value.toString().trimmed().toLower();
            if (text == QLatin1String("false") || text == QLatin1String("0"))
                return true;
        }
    }
    const QJsonValue error = answer.value(QLatin1String("error"));
    if ((error.isString() && !error.toString().trimmed().isEmpty())
        || (error.isObject() && !error.toObject().isEmpty()) || (error.isBool() && error.toBool()))
        return true;
    const QJsonValue errors = answer.value(QLatin1String("errors"));
    return errors.isArray() && !errors.toArray().isEmpty();
}

// The JSON a body begins with. A PHP gateway's answer often carries a
// warning or a stray page after its JSON ("{...}<br /><b>Notice</b>"): the
// JSON it begins with is still the provider's verdict, and a refusal
// followed by such text is no acceptance.
QJsonDocument leadingJson(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::GarbageAtEnd && error.offset > 0)
        document = QJsonDocument::fromJson(body.left(error.offset));
    return document;
}

// Seconds named by a Retry-After header: a count of seconds or an HTTP date;
// -1 when it is neither.
qint64 retryAfterSecondsOf(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool numeric = false;
    const qint64 seconds = text.toLongLong(&numeric);
    if (numeric)
        return seconds >= 0 ? seconds : -1;
    QDateTime when = QLocale::c().toDateTime(
        QString::fromLatin1(text).remove(QLatin1String(" GMT")), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!when.isValid())
        return -1;
    when.setTimeZone(QTimeZone::utc());
    return qMax<qint64>(0, Clock::nowUtc().secsTo(when));
}

// "in 30 seconds", "in 5 minutes", "later".
QString retryAfterWords(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("later");
    if (seconds < 120)
        return seconds == 1 ? QStringLiteral("in 1 second") : QStringLiteral("in %1 seconds").arg(seconds);
    // Rounded up without adding first: a provider may name the largest count.
    const qint64 minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
    if (minutes < 120)
        return QStringLiteral("in %1 minutes").arg(minutes);
    return QStringLiteral("in %1 hours").arg((minutes + 59) / 60);
}

// A value from the peer shown to the user: no control characters, cut short.
QString shownValue(const QString &value)
{
    QString text = value.left(300);
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return text.trimmed() + (value.size() > 300 ? QStringLiteral("…") : QString());
}

QString secondsText(int timeoutMs)
{
    return QString::number(timeoutMs / 1000.0);
}

// One proxy named by the environment ("http://user:pass@host:3128",
// "host:3128", "socks5://host:1080").
std::optional<QNetworkProxy> proxyFromEnvironment(const QByteArray &value)
{
    const QString text = QString::fromLocal8Bit(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl proxyUrl = QUrl::fromUserInput(text);
    if (!text.contains(QLatin1String("://")))
        proxyUrl = QUrl(QStringLiteral("http://") + text);
    const QString scheme = proxyUrl.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http"))
        return std::nullopt;
    if (!proxyUrl.isValid() || proxyUrl.host().isEmpty())
        return std::nullopt;
    return QNetworkProxy(type, proxyUrl.host(),
        quint16(proxyUrl.port(type == QNetworkProxy::Socks5Proxy ? 1080 : 80)), proxyUrl.userName(),
        proxyUrl.password());
}

// Whether `no_proxy` names `host`: a list of names, each matching the host
// and every name below it ("example.com" and ".example.com" both match
// "api.example.com"), or "*" for every host.
bool noProxyFor(const QString &host)
{
    QByteArray list = qgetenv("no_proxy");
    if (list.trimmed().isEmpty())
        list = qgetenv("NO_PROXY");
    const QString name = QLatin1Char('.') + host.toLower();
    for (const QByteArray &raw : list.split(',')) {
        QString token = QString::fromLocal8Bit(raw).trimmed().toLower();
        if (token.isEmpty())
            continue;
        if (token == QLatin1String("*"))
            return true;
        if (token.startsWith(QLatin1Char('*')))
            token.remove(0, 1);
        if (token.endsWith(QLatin1Char('.')))
            token.chop(1);
        if (!token.startsWith(QLatin1Char('.')))
            token.prepend(QLatin1Char('.'));
        if (name.endsWith(token))
            return true;
    }
    return false;
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

bool hasHeader(const QList<GatewayHeader> &headers, const QByteArray &name)
{
    for (const GatewayHeader &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// How long one blocking wait of the socket lasts at most before the thread
// looks whether it is asked to end.
constexpr int kWaitSliceMs = 50;

std::atomic_bool g_windowThreadPostsAssert{true};

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

QString windowThreadRefusal()
{
    return QStringLiteral("a provider is never waited for on the window's thread");
}

void setWindowThreadPostsAssertForTests(bool asserts)
{
    g_windowThreadPostsAssert = asserts;
}

QString mayHaveBeenDeliveredText()
{
    return QStringLiteral("may have been delivered");
}

QString keyEndpointProblem(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The address \"%1\" is not a web address (https://…); nothing is sent there.")
            .arg(shownValue(url.toString(QUrl::RemoveUserInfo)));
    if (scheme == QLatin1String("https"))
        return QString();
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return QString();
    return QStringLiteral("The address \"%1\" uses plain http, so its key would cross the network "
                          "unencrypted; use its https address (plain http only to this computer). "
                          "Nothing is sent there.")
        .arg(shownValue(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

QString endpointSettingProblem(const QString &typed)
{
    const QString text = typed.trimmed();
    return text.isEmpty() ? QString() : keyEndpointProblem(QUrl(text));
}

QNetworkProxy gatewayProxyFor(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (noProxyFor(url.host()))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // This computer is reached straight: plain http is let through to it
    // only because its bytes never leave the machine, and a proxy would
    // carry them, key and all, across the network (and reach its own
    // loopback, not ours).
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // HTTP_PROXY in capitals is not read: a CGI program's environment puts
    // a request's Proxy header there.
    QList<QByteArray> names;
    if (scheme == QLatin1String("https"))
        names << "https_proxy"
              << "HTTPS_PROXY";
    else
        names << "http_proxy";
    names << "all_proxy"
          << "ALL_PROXY"
          << "http_proxy";
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray value = qgetenv(name.constData());
        if (value.trimmed().isEmpty())
            continue;
        if (const std::optional<QNetworkProxy> proxy = proxyFromEnvironment(value))
            return *proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

GatewayHttpResult postAndWait(const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body,
    int timeoutMs, const QList<QSslCertificate> &extraCaCertificates)
{
    GatewayHttpResult result;
    // The window's thread never waits for a provider: every event of the
    // window and the portal would either stand still for the whole wait or,
    // in a nested loop, act inside it (a restore, a sign-in) while the send
    // still meant to record its outcome in the school it began on.
    if (onWindowThread()) {
        Q_ASSERT_X(!g_windowThreadPostsAssert, "postAndWait",
            "a provider is never waited for on the window's thread");
        result.refused = windowThreadRefusal();
        result.failure = result.refused;
        return result;
    }
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool plain = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (containsControlCharacter(url.toString()) || !url.isValid() || url.host().isEmpty()
        || !(tls || plain)) {
        result.refused = QStringLiteral("The gateway address is not a valid address (it may hold a line "
                                        "break); nothing was sent.");
        result.failure = result.refused;
        return result;
    }
    // Every request here carries a key or a school's words: never in clear
    // across a network.
    if (const QString problem = keyEndpointProblem(url); !problem.isEmpty()) {
        result.refused = problem;
        result.failure = problem;
        return result;
    }
    for (const GatewayHeader &header : headers) {
        if (containsControlCharacter(QString::fromUtf8(header.first))
            || containsControlCharacter(QString::fromUtf8(header.second))) {
            result.refused = QStringLiteral("The %1 header of the request holds a line break or another "
                                            "control character (check the gateway's key, user name and "
                                            "sender ID); nothing was sent.")
                                 .arg(QString::fromLatin1(header.first));
            result.failure = result.refused;
            return result;
        }
    }

    const int port = url.port(tls ? 443 : 80);
    const QString host = url.host(QUrl::FullyEncoded);
    // One request per connection, closed after its answer: a connection
    // kept for later could only be reused by a request sent again.
    QByteArray request = "POST " + requestTarget(url) + " HTTP/1.1\r\n";
    if (!hasHeader(headers, "Host")) {
        const QByteArray hostHeader
            = (host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1());
        request += "Host: " + hostHeader + (url.port() >= 0 ? ':' + QByteArray::number(port) : QByteArray())
            + "\r\n";
    }
    for (const GatewayHeader &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;

    QSslSocket socket;
    socket.setProxy(gatewayProxyFor(url));
    HttpAnswerReader answer;
    qint64 written = 0;
    bool wentOut = false;
    bool linkEnded = false;
    QString linkError;
    // The socket's signals come inside its own blocking waits below, on this
    // thread: nothing else of the thread runs meanwhile.
    QObject receiver;
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, &receiver, [&](qint64 count) {
        written += count;
        if (written >= request.size())
            wentOut = true;
    });
    QObject::connect(&socket, &QIODevice::readyRead, &receiver, [&] { answer.feed(socket.readAll()); });
    const auto linkGone = [&] {
        // The last bytes of an answer may come with the close.
        answer.feed(socket.readAll());
        answer.closed();
        linkEnded = true;
    };
    QObject::connect(&socket, &QAbstractSocket::disconnected, &receiver, linkGone);
    QObject::connect(
        &socket, &QAbstractSocket::errorOccurred, &receiver, [&](QAbstractSocket::SocketError error) {
            // A slice of the wait ran out: the link still stands.
            if (error == QAbstractSocket::SocketTimeoutError)
                return;
            if (linkError.isEmpty())
                linkError = socket.errorString();
            linkGone();
        });
    // Up: connected, and for https the handshake done; only then is anything written.
    bool linkUp = false;
    const auto send = [&] {
        linkUp = true;
        socket.write(request);
    };
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!extraCaCertificates.isEmpty())
            configuration.addCaCertificates(extraCaCertificates);
        socket.setSslConfiguration(configuration);
        QObject::connect(&socket, &QSslSocket::encrypted, &receiver, send);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &receiver, send);
        socket.connectToHost(host, quint16(port));
    }
    // A blocking wait on this thread, in short slices: between them a
    // thread asked to end (the program quitting) stops waiting.
    const QDeadlineTimer deadline(timeoutMs);
    QThread *const thread = QThread::currentThread();
    while (answer.state() == HttpAnswerReader::State::Reading && !linkEnded && !deadline.hasExpired()
        && !thread->isInterruptionRequested()) {
        const int slice = int(qBound(qint64(0), deadline.remainingTime(), qint64(kWaitSliceMs)));
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            // Ended without a signal of its own: the link is gone.
            linkGone();
        } else if (!linkUp) {
            (void)(tls ? socket.waitForEncrypted(slice) : socket.waitForConnected(slice));
        } else if (!wentOut && (socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0)) {
            // An answer that comes early is read here too.
            (void)socket.waitForBytesWritten(slice);
        } else {
            (void)socket.waitForReadyRead(slice);
        }
    }
    socket.disconnect(&receiver);
    socket.abort();
    const bool timedOut = answer.state() == HttpAnswerReader::State::Reading && !linkEnded;
    // A body the server left without framing on a link it kept open ends
    // where the wait did: it is judged as it came.
    if (timedOut)
        answer.waitEnded();

    const QString where = QStringLiteral("%1:%2").arg(url.host(), QString::number(port));
    const auto maybeSent = [&](const QString &reason, const QString &sentence) {
        result.outcome = PostOutcome::MaybeSent;
        result.reason = reason;
        result.failure = sentence;
    };
    const QString notSentAgain = QStringLiteral("it may have been delivered and was not sent again.");
    // The provider's own refusal, whole or cut short (its status came
    // whole): nothing was taken. A redirect names where the provider moved,
    // a 429 when to try again.
    const auto refusal = [&] {
        result.outcome = PostOutcome::NotSent;
        result.status = answer.status();
        result.body = answer.body().left(64 * 1024);
        result.contentType = answer.contentType();
        if (result.redirected()) {
            const QByteArray location = answer.location().trimmed();
            if (!location.isEmpty())
                result.location = shownValue(url.resolved(QUrl(QString::fromUtf8(location))).toString());
            result.failure = result.location.isEmpty()
                ? QStringLiteral("%1 answered that the provider moved (HTTP %2) without naming where; "
                                 "ask the provider for its new address and change it in the settings. "
                                 "Nothing was sent.")
                      .arg(where, QString::number(result.status))
                : QStringLiteral("The provider moved to %1 (HTTP %2); change the address in the settings "
                                 "to that one if it is the provider's own. Nothing was sent (a request is "
                                 "never sent on to another address by itself).")
                      .arg(result.location, QString::number(result.status));
        } else if (result.tooManyRequests() || result.status == 503) {
            result.retryAfterSeconds = retryAfterSecondsOf(answer.retryAfter());
            if (result.tooManyRequests()) {
                result.failure = QStringLiteral("%1 refused more requests for now (HTTP 429, too many "
                                                "requests); try again %2. This one was not sent.")
                                     .arg(where, retryAfterWords(result.retryAfterSeconds));
            }
        }
        return result;
    };
    const bool refused = answer.headRead() && (answer.status() < 200 || answer.status() > 299);
    const HttpAnswerReader::State state = answer.state();
    if (state == HttpAnswerReader::State::Whole) {
        result.status = answer.status();
        result.body = answer.body();
        result.contentType = answer.contentType();
        if (result.status >= 200 && result.status <= 299) {
            if (bodyIsWebPage(result.body)) {
                const QString title = webPageTitle(result.body);
                const QString page = title.isEmpty()
                    ? QStringLiteral("a web page without a title")
                    : QStringLiteral("a web page titled \u201C%1\u201D").arg(title);
                maybeSent(page,
                    QStringLiteral("%1 answered with %2, not the provider's answer; the request %3")
                        .arg(where, page, notSentAgain));
            } else if (jsonSaysError(leadingJson(result.body))) {
                // The provider's own refusal, in its body: nothing was taken.
                result.outcome = PostOutcome::NotSent;
            } else {
                result.outcome = PostOutcome::Accepted;
            }
            return result;
        }
        return refusal();
    }
    if (state == HttpAnswerReader::State::Malformed || state == HttpAnswerReader::State::TooLong) {
        const bool tooLong = state == HttpAnswerReader::State::TooLong;
        // A refusal is a refusal however long its page: the status decides.
        if (tooLong && refused)
            return refusal();
        const QString reason = tooLong ? QStringLiteral("an answer too long")
                                       : QStringLiteral("a malformed answer (%1)").arg(answer.malformation());
        const QString said = tooLong
            ? QStringLiteral("%1 sent an answer too long (over %2 MiB), not the provider's answer")
                  .arg(where, QString::number(HttpAnswerReader::kLongestBody / (1024 * 1024)))
            : QStringLiteral("%1 sent a malformed answer (%2), not the provider's answer")
                  .arg(where, answer.malformation());
        if (wentOut) {
            maybeSent(reason, QStringLiteral("%1; the request %2").arg(said, notSentAgain));
        } else {
            result.outcome = PostOutcome::NotSent;
            result.failure
                = QStringLiteral("%1 before the request went out whole; it was not sent.").arg(said);
        }
        return result;
    }
    if (refused)
        return refusal();
    result.timedOut = timedOut;
    if (wentOut) {
        if (timedOut) {
            maybeSent(QStringLiteral("no answer within %1 s").arg(secondsText(timeoutMs)),
                answer.anyByte()
                    ? QStringLiteral("The request went out whole to %1, but its answer had not come whole "
                                     "within %2 seconds; %3")
                          .arg(where, secondsText(timeoutMs), notSentAgain)
                    : QStringLiteral("The request went out whole to %1, but no answer came within %2 "
                                     "seconds; %3")
                          .arg(where, secondsText(timeoutMs), notSentAgain));
        } else {
            maybeSent(QStringLiteral("the link dropped"),
                answer.anyByte()
                    ? QStringLiteral("The request went out whole to %1, but the link dropped in the middle "
                                     "of the server's answer; %2")
                          .arg(where, notSentAgain)
                    : QStringLiteral("The request went out whole to %1, but the link dropped before the "
                                     "server answered; %2")
                          .arg(where, notSentAgain));
        }
        return result;
    }
    result.outcome = PostOutcome::NotSent;
    if (timedOut) {
        result.failure = linkUp
            ? QStringLiteral("The request to %1 could not be written whole within %2 seconds; it was not "
                             "sent.")
                  .arg(where, secondsText(timeoutMs))
            : QStringLiteral("No connection to %1 within %2 seconds; nothing was sent.")
                  .arg(where, secondsText(timeoutMs));
    } else {
        const QString why = linkError.isEmpty() ? QStringLiteral("closed") : linkError;
        result.failure = linkUp ? QStringLiteral("The link to %1 dropped before the request went out whole "
                                                 "(%2); it was not sent.")
                                      .arg(where, why)
            : tls ? QStringLiteral("TLS connection failed to %1 (%2); nothing was sent.").arg(where, why)
                  : QStringLiteral("Could not connect to %1 (%2); nothing was sent.").arg(where, why);
    }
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

QString retryAfterText(qint64 seconds)
{
    return retryAfterWords(seconds);
}

} // namespace orvanta
