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
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimeZone>


#include <atomic>
#include <cmath>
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

// Seconds named by a Retry-After header: a count of seconds (a fraction rounded up) or an
// HTTP date in any of its three forms (RFC 1123, RFC 850, asctime); -1 when it is neither.
qint64 retryAfterSecondsOf(const QByteArray &value)
{
    const QByteArray text = value.simplified();
    if (text.isEmpty())
        return -1;
    bool numeric = false;
    const qint64 seconds = text.toLongLong(&numeric);
    if (numeric)
        return seconds >= 0 ? seconds : -1;
    const double fraction = text.toDouble(&numeric);
    if (numeric && std::isfinite(fraction)) {
        if (fraction < 0)
            return -1;
        // A wait past any clock is as long as the longest that can be held.
        return fraction >= 9.0e15 ? qint64(9.0e15) : qint64(std::ceil(fraction));
    }
    QString date = QString::fromLatin1(text);
    date.remove(QLatin1String(" GMT"));
    QDateTime when;
    for (const char *form : {"ddd, dd MMM yyyy HH:mm:ss", "ddd MMM d HH:mm:ss yyyy"}) {
        when = QLocale::c().toDateTime(date, QString::fromLatin1(form));
        if (when.isValid())
            break;
    }
    // RFC 850's day name is read apart: its two-figure year puts the date in another century
    // to the date reader, whose day of the week then differs from the one named.
    static const QRegularExpression rfc850(
        QStringLiteral("^[A-Za-z]+, (\\d{2}-[A-Za-z]{3}-\\d{2} \\d{2}:\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch older = rfc850.match(date);
    if (!when.isValid() && older.hasMatch())
        when = QLocale::c().toDateTime(older.captured(1), QStringLiteral("dd-MMM-yy HH:mm:ss"));
    if (!when.isValid())
        return -1;
    // RFC 850's two-figure year is read by the date reader in the 1900s.
    if (when.date().year() < 1950)
        when = when.addYears(100);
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

// What a proxy that stood between did, in words after its name; empty for
// an error that is not the proxy's.
QString proxyWordsFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("asks for a user name and password");
    case QAbstractSocket::ProxyConnectionRefusedError:
    // Qt's HTTP proxy client says a 403 to CONNECT this way ("Proxy denied
    // connection"); asked only while a proxy stands between.
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("refused the connection");
    case QAbstractSocket::ProxyConnectionClosedError:
        return QStringLiteral("closed the connection");
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QStringLiteral("did not answer in time");
    case QAbstractSocket::ProxyNotFoundError:
        return QStringLiteral("could not be found");
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral("could not reach the provider (it answered as a proxy does when the provider "
                              "cannot be reached, or not as a proxy at all)");
    default:
        return QString();
    }
}

// Whether an answer's body is gzip or deflate: said so by its header, or a
// gzip stream by its first bytes although the header says nothing.
bool answerIsCompressed(const QByteArray &contentEncoding, const QByteArray &body)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    return encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate" || body.startsWith("\x1F\x8B");
}

QString secondsText(int timeoutMs)
{
    return QString::number(timeoutMs / 1000.0);
}

// One proxy named by the environment ("http://user:pass@host:3128",
// "host:3128", "socks5://host:1080"). A proxy reached over TLS
// ("https://proxy:3128") is named with `problem` set: the socket cannot
// speak TLS to a proxy, and going straight past it would be a surprise.
GatewayProxy proxyFromEnvironment(const QByteArray &value, const QByteArray &from)
{
    GatewayProxy chosen;
    const QString text = QString::fromLocal8Bit(value).trimmed();
    if (text.isEmpty())
        return chosen;
    QUrl proxyUrl = QUrl::fromUserInput(text);
    if (!text.contains(QLatin1String("://")))
        proxyUrl = QUrl(QStringLiteral("http://") + text);
    const QString scheme = proxyUrl.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    const bool tlsProxy = scheme == QLatin1String("https");
    chosen.from = QString::fromLatin1(from);
    if (!proxyUrl.isValid() || proxyUrl.host().isEmpty()) {
        chosen.problem = QStringLiteral("The school's proxy setting %1=\"%2\" is not a proxy address "
                                        "(http://host:port); nothing was sent.")
                             .arg(chosen.from, shownValue(proxyUrl.toString(QUrl::RemoveUserInfo)));
        return chosen;
    }
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        type = QNetworkProxy::Socks5Proxy;
    } else if (scheme != QLatin1String("http") && !tlsProxy) {
        chosen.problem = QStringLiteral("The school's proxy %1 (from %2) is of a kind this program cannot "
                                        "use (%3://); set it as http://%1 or socks5://%1. Nothing was "
                                        "sent.")
                             .arg(proxyUrl.host() + QLatin1Char(':') + QString::number(proxyUrl.port(80)),
                                 chosen.from, scheme);
        return chosen;
    }
    const int port = proxyUrl.port(type == QNetworkProxy::Socks5Proxy ? 1080 : tlsProxy ? 443 : 80);
    chosen.where = proxyUrl.host() + QLatin1Char(':') + QString::number(port);
    if (tlsProxy) {
        chosen.problem = QStringLiteral("The school's proxy %1 (from %2) is reached over https, which this "
                                        "program cannot do; ask the school's IT for its http:// address "
                                        "(the request to the provider is encrypted through it all the "
                                        "same). Nothing was sent.")
                             .arg(chosen.where, chosen.from);
        return chosen;
    }
    chosen.proxy
        = QNetworkProxy(type, proxyUrl.host(), quint16(port), proxyUrl.userName(), proxyUrl.password());
    return chosen;
}

// Whether `no_proxy` names `host` (at `port`): a list of names, each
// matching the host and every name below it ("example.com" and
// ".example.com" both match "api.example.com"), an address range in CIDR
// form ("10.0.0.0/8", "fd00::/8") matching an address in it, any of them
// with ":port" matching only that port, or "*" for every host.
bool noProxyFor(const QString &host, int port)
{
    QByteArray list = qgetenv("no_proxy");
    if (list.trimmed().isEmpty())
        list = qgetenv("NO_PROXY");
    const QString name = QLatin1Char('.') + host.toLower();
    const QHostAddress address(host);
    // Windows writes its bypass list with ';' and wildcards ("10.*;*.school.local;<local>"):
    // it is read the same way.
    list.replace(';', ',');
    for (const QByteArray &raw : list.split(',')) {
        QString token = QString::fromLocal8Bit(raw).trimmed().toLower();
        if (token.isEmpty())
            continue;
        if (token == QLatin1String("*"))
            return true;
        if (token == QLatin1String("<local>")) {
            // Windows' word for names without a dot.
            if (!host.contains(QLatin1Char('.')) && address.isNull())
                return true;
            continue;
        }
        if (token.contains(QLatin1Char('*')) && token.indexOf(QLatin1Char('*')) > 0) {
            // A wildcard inside or at the end ("10.*", "192.168.*.*", "*.school.*").
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(token).replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
            if (pattern.match(host.toLower()).hasMatch())
                return true;
            continue;
        }
        // A port at the end: "host:8080", "[::1]:8080"; an IPv6 address
        // alone has more than one colon and no brackets.
        static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]+\\]|[^:]+):(\\d+)$"));
        const QRegularExpressionMatch portMatch = withPort.match(token);
        if (portMatch.hasMatch()) {
            if (portMatch.captured(2).toInt() != port)
                continue;
            token = portMatch.captured(1);
        }
        if (token.startsWith(QLatin1Char('[')) && token.endsWith(QLatin1Char(']')))
            token = token.mid(1, token.size() - 2);
        if (token.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(token);
            if (!address.isNull() && range.second >= 0 && address.isInSubnet(range))
                return true;
            continue;
        }
        if (!address.isNull() && QHostAddress(token) == address)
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

bool isThisComputerHost(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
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
    if (isThisComputerHost(url.host()))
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

GatewayProxy gatewayProxyChoice(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (noProxyFor(url.host(), url.port(tls ? 443 : 80)))
        return GatewayProxy();
    // This computer is reached straight: plain http is let through to it
    // only because its bytes never leave the machine, and a proxy would
    // carry them, key and all, across the network (and reach its own
    // loopback, not ours).
    if (isThisComputerHost(url.host()))
        return GatewayProxy();
    // HTTP_PROXY in capitals is not read: a CGI program's environment puts
    // a request's Proxy header there.
    QList<QByteArray> names;
    if (tls)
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
        return proxyFromEnvironment(value, name);
    }
    return GatewayProxy();
}

QString proxyRefusalWords(QAbstractSocket::SocketError error)
{
    return proxyWordsFor(error);
}

QNetworkProxy gatewayProxyFor(const QUrl &url)
{
    return gatewayProxyChoice(url).proxy;
}

QString notSentAgainText()
{
    return QStringLiteral("the request %1 and was not sent again.").arg(mayHaveBeenDeliveredText());
}

PostOutcome GatewayHttpResult::outcomeFor(const QString &number, QString *words) const
{
    if (words)
        *words = providerWords;
    if (!recipientsListed)
        return outcome;
    // The entry written with the same digits first: two numbers of two
    // countries may share their last nine digits, and only the national
    // form of a number is matched by those alone. Entries hold digits only
    // (judgeAnswer), so a list of thousands is matched without copies.
    QString digits;
    for (const QChar c : number) {
        if (c.isDigit())
            digits += c;
    }
    if (digits.isEmpty())
        return outcome == PostOutcome::Accepted ? PostOutcome::MaybeSent : outcome;
    const QStringView last = QStringView(digits).right(9);
    bool own = false;
    for (const RecipientAnswer &entry : recipients)
        own = own || entry.number == digits;
    // Every entry of the number is read: one listed twice with verdicts that differ (taken,
    // then refused) is not known to have been taken.
    const RecipientAnswer *first = nullptr;
    bool conflicting = false;
    for (const RecipientAnswer &entry : recipients) {
        if (own ? entry.number != digits
                : (digits.size() < 9 || entry.number.size() < 9
                    || QStringView(entry.number).right(9) != last))
            continue;
        if (!first)
            first = &entry;
        else
            conflicting = conflicting || entry.verdict != first->verdict;
    }
    if (first) {
        if (words && !first->words.isEmpty())
            *words = first->words;
        // A request refused or unconfirmed as a whole is that for each.
        if (outcome != PostOutcome::Accepted)
            return outcome;
        if (conflicting)
            return PostOutcome::MaybeSent;
        switch (first->verdict) {
        case RecipientAnswer::Verdict::Taken:
            return PostOutcome::Accepted;
        case RecipientAnswer::Verdict::Refused:
            return PostOutcome::NotSent;
        case RecipientAnswer::Verdict::NotConfirmed:
            return PostOutcome::MaybeSent;
        }
    }
    // The request went out and the provider listed others, not this one:
    // it may have been taken.
    return outcome == PostOutcome::Accepted ? PostOutcome::MaybeSent : outcome;
}

GatewayHttpResult postAndWait(const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body,
    const AnswerForm &form, int timeoutMs, const QList<QSslCertificate> &extraCaCertificates)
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

    // A proxy the school set is used or named, never gone around.
    const GatewayProxy proxy = gatewayProxyChoice(url);
    if (!proxy.problem.isEmpty()) {
        result.refused = proxy.problem;
        result.failure = proxy.problem;
        return result;
    }
    QSslSocket socket;
    socket.setProxy(proxy.proxy);
    QAbstractSocket::SocketError linkErrorCode = QAbstractSocket::UnknownSocketError;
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
            if (linkError.isEmpty()) {
                linkError = socket.errorString();
                linkErrorCode = error;
            }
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
    const QString notSentAgain = notSentAgainText();
    // A 502 or 504 that is not the provider's own answer (a web page, plain words or nothing) is
    // what a box in front of the provider says of its link to it: the request may have reached
    // the provider and been taken there. Not confirmed, and not sent again by itself.
    const auto boxInFront = [&]() -> bool {
        if (result.status != 502 && result.status != 504)
            return false;
        const QByteArray text = result.body.trimmed();
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(text, &error);
        if (!json.isNull())
            return false;
        const QString title = bodyIsWebPage(text) ? webPageTitle(text) : QString();
        const QString page = bodyIsWebPage(text)
            ? (title.isEmpty() ? QStringLiteral("a web page without a title")
                               : QStringLiteral("a web page titled \u201C%1\u201D").arg(title))
            : text.isEmpty()
            ? QStringLiteral("no words")
            : QStringLiteral("\u201C%1\u201D").arg(shownValue(QString::fromUtf8(text.left(200))));
        maybeSent(QStringLiteral("HTTP %1 from a server in front of the provider").arg(result.status),
            QStringLiteral("%1 answered HTTP %2 with %3: a server in front of the provider could not "
                           "get its answer, and the provider may have taken the message; %4")
                .arg(where, QString::number(result.status), page, notSentAgain));
        result.body.clear();
        return true;
    };
    // The provider's own refusal, whole or cut short (its status came
    // whole): nothing was taken. A redirect names where the provider moved,
    // a 429 when to try again.
    const auto refusal = [&] {
        result.outcome = PostOutcome::NotSent;
        result.status = answer.status();
        result.body = answer.body().left(64 * 1024);
        result.contentType = answer.contentType();
        // A refusal's words are read decoded too; one that does not decode
        // within the bound says nothing beyond its status.
        if (answerIsCompressed(answer.contentEncoding(), answer.body())) {
            QByteArray decoded;
            bool tooLong = false;
            result.body
                = inflateAnswer(answer.body(), 64 * 1024, &decoded, &tooLong) ? decoded : QByteArray();
        }
        if (wentOut && boxInFront())
            return result;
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
        } else if (result.status == 429 || result.status == 503) {
            result.retryAfterSeconds = retryAfterSecondsOf(answer.retryAfter());
            if (result.status == 429) {
                result.failure = QStringLiteral("%1 refused more requests for now (HTTP 429, too many "
                                                "requests); try again %2. This one was not sent.")
                                     .arg(where, retryAfterWords(result.retryAfterSeconds));
            } else if (result.asksToWait()) {
                result.failure = QStringLiteral("%1 is unavailable for now (HTTP 503, service unavailable); "
                                                "try again %2. This one was not sent.")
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
        if (result.status >= 200 && result.status <= 299 && form.statusOnly) {
            // A server whose declared form is its status: the answer came whole and says 2xx.
            result.outcome = PostOutcome::Accepted;
            return result;
        }
        if (result.status >= 200 && result.status <= 299) {
            // A provider may gzip its answer although the request asked for
            // no encoding: it is read decoded, within the bound of any answer.
            if (answerIsCompressed(answer.contentEncoding(), result.body)) {
                QByteArray decoded;
                bool tooLong = false;
                if (!inflateAnswer(result.body, HttpAnswerReader::kLongestBody, &decoded, &tooLong)) {
                    const QString reason = tooLong ? QStringLiteral("an answer too long")
                                                   : QStringLiteral("a malformed answer (a compressed body "
                                                                    "that does not decode)");
                    maybeSent(reason,
                        tooLong
                            ? QStringLiteral("%1 sent an answer too long once decoded (over %2 MiB), not "
                                             "the provider's answer; %3")
                                  .arg(where, QString::number(HttpAnswerReader::kLongestBody / (1024 * 1024)),
                                      notSentAgain)
                            : QStringLiteral("%1 sent a compressed answer that does not decode, not the "
                                             "provider's answer; %2")
                                  .arg(where, notSentAgain));
                    result.body.clear();
                    return result;
                }
                result.body = decoded;
            }
            if (bodyIsWebPage(result.body)) {
                const QString title = webPageTitle(result.body);
                const QString page = title.isEmpty()
                    ? QStringLiteral("a web page without a title")
                    : QStringLiteral("a web page titled \u201C%1\u201D").arg(title);
                maybeSent(page,
                    QStringLiteral("%1 answered with %2, not the provider's answer; %3")
                        .arg(where, page, notSentAgain));
                return result;
            }
            const AnswerVerdict verdict = judgeAnswer(form, result.status, result.body);
            result.providerWords = verdict.words;
            result.recipientsListed = verdict.recipientsListed;
            result.recipients = verdict.recipients;
            switch (verdict.verdict) {
            case AnswerVerdict::Verdict::Taken:
                result.outcome = PostOutcome::Accepted;
                break;
            case AnswerVerdict::Verdict::Refused:
                // The provider's own refusal, in its body: nothing was taken.
                result.outcome = PostOutcome::NotSent;
                break;
            case AnswerVerdict::Verdict::NotConfirmed: {
                const QString said = verdict.recipientsListed
                    ? QStringLiteral("an answer that confirms none of its recipients")
                    : verdict.words;
                result.providerWords.clear();
                maybeSent(said,
                    QStringLiteral("%1 answered with %2, not a confirmation that the message was taken; %3")
                        .arg(where, said, notSentAgain));
                break;
            }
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
            maybeSent(reason, QStringLiteral("%1; %2").arg(said, notSentAgain));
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
    } else if (const QString proxyWords = proxyWordsFor(linkErrorCode);
               !proxyWords.isEmpty() && proxy.proxy.type() != QNetworkProxy::NoProxy && !linkUp) {
        result.failure = QStringLiteral("The school's proxy %1 (from %2) %3; nothing was sent.")
                             .arg(proxy.where, proxy.from, proxyWords);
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
