#include "core/lan/MachineNames.h"

#include "core/lan/PortalAddress.h"

#include <QFile>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace orvanta {

namespace {

// An address as the machine's addresses are kept: its text without a scope.
QString addressKey(const QHostAddress &address)
{
    QHostAddress plain = address;
    plain.setScopeId(QString());
    bool isIpv4 = false;
    const quint32 ipv4 = plain.toIPv4Address(&isIpv4);
    return (isIpv4 ? QHostAddress(ipv4) : plain).toString().toLower();
}

// Letters, digits, hyphens and underscores in labels of at most 63, at most
// 253 in all: what a DNS name written in "Host" may hold (a browser writes
// an international name in its ASCII form).
bool isDnsName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (const QChar c : label) {
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                || c == QLatin1Char('_');
            if (!allowed)
                return false;
        }
    }
    return true;
}

// Suffixes that no name of the internet has: names under them are answered
// by the local network's own DNS (a home or school router), never by a
// stranger's.
const QStringList kLocalSuffixes{QStringLiteral("lan"), QStringLiteral("home"), QStringLiteral("localdomain"),
    QStringLiteral("local"), QStringLiteral("internal"), QStringLiteral("intranet"),
    QStringLiteral("private"), QStringLiteral("corp"), QStringLiteral("home.arpa")};

// The threads names are looked up on. Never deleted: a thread may sit in
// the system's resolver for as long as a router's DNS hangs, and the
// program's end must not wait for it.
QThreadPool *lookupThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(MachineNames::kMaxLookupsUnderWay);
        return threads;
    }();
    return pool;
}

bool isUnder(const QString &host, const QString &domain)
{
    return !domain.isEmpty() && host.size() > domain.size() && host.endsWith(domain)
        && host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}

} // namespace

MachineNames::MachineNames(QObject *parent)
    : QObject(parent)
    , m_domainSource(&MachineNames::systemDomains)
    , m_lookup(lookupOnOwnThreads(&MachineNames::resolveName))
{
    m_clock.start();
}

void MachineNames::setDomainSource(DomainSource source)
{
    m_domainSource = std::move(source);
    m_ownNamesAge.invalidate();
    m_known.clear();
}

void MachineNames::setLookup(Lookup lookup)
{
    m_lookup = std::move(lookup);
    m_known.clear();
}

MachineNames::Lookup MachineNames::lookupOnOwnThreads(Resolve resolve)
{
    return [resolve = std::move(resolve)](
               const QString &name, QObject *context, std::function<void(const QHostInfo &)> done) {
        // The thread hands its answer over through a promise, and a watcher
        // that is the context's child delivers it: once the context is gone
        // the answer goes nowhere, however late it comes.
        auto promise = std::make_shared<QPromise<QHostInfo>>();
        auto *watcher = new QFutureWatcher<QHostInfo>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            const QFuture<QHostInfo> future = watcher->future();
            if (future.resultCount() > 0)
                done(future.result());
        });
        promise->start();
        watcher->setFuture(promise->future());
        const bool started = lookupThreads()->tryStart([promise, resolve, name] {
            promise->addResult(resolve(name));
            promise->finish();
        });
        if (!started) {
            QHostInfo none;
            none.setHostName(name);
            none.setError(QHostInfo::UnknownError);
            none.setErrorString(QStringLiteral("Every lookup thread is busy."));
            promise->addResult(none);
            promise->finish();
        }
    };
}

bool MachineNames::waitForLookupThreads(int ms)
{
    return lookupThreads()->waitForDone(ms);
}

QHostInfo MachineNames::resolveName(const QString &name)
{
    QHostInfo found;
    found.setHostName(name);
    // Every family and every address: a name is this machine's only when
    // all of them are, so none may be left out (as AI_ADDRCONFIG would).
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int result = getaddrinfo(name.toLatin1().constData(), nullptr, &hints, &list);
    if (result != 0) {
        // Only a DNS that says the name has no address answers; a time-out
        // or any other failure is no answer.
        const bool notFound = result == EAI_NONAME
#ifdef EAI_NODATA
            || result == EAI_NODATA
#endif
            ;
        found.setError(notFound ? QHostInfo::HostNotFound : QHostInfo::UnknownError);
        found.setErrorString(QString::fromLocal8Bit(gai_strerror(result)));
        return found;
    }
    QList<QHostAddress> addresses;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    freeaddrinfo(list);
    found.setAddresses(addresses);
    if (addresses.isEmpty())
        found.setError(QHostInfo::HostNotFound);
    return found;
}

QString MachineNames::hostOfAuthority(const QString &authority)
{
    QString text = authority.trimmed().toLower();
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QString();
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return QString();
        port = rest.mid(1);
        text = text.mid(1, close - 1);
        if (QHostAddress(text).protocol() != QAbstractSocket::IPv6Protocol)
            return QString();
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            port = text.mid(colon + 1);
            text.truncate(colon);
        }
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!isDnsName(text))
            return QString();
    }
    for (const QChar c : std::as_const(port)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    return text;
}

QStringList MachineNames::domainsOfResolverConfiguration(const QByteArray &text)
{
    QStringList domains;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || (words.at(0) != "search" && words.at(0) != "domain"))
            continue;
        for (qsizetype i = 1; i < words.size(); ++i) {
            // A comment ends the line.
            if (words.at(i).startsWith('#') || words.at(i).startsWith(';'))
                break;
            QString domain = QString::fromUtf8(words.at(i)).toLower();
            while (domain.endsWith(QLatin1Char('.')))
                domain.chop(1);
            if (isDnsName(domain) && !domains.contains(domain))
                domains.append(domain);
        }
    }
    return domains;
}

QStringList MachineNames::systemDomains()
{
    QStringList domains;
#ifdef Q_OS_LINUX
    QFile configuration(QStringLiteral("/etc/resolv.conf"));
    // A few kilobytes at most; more is no resolver configuration.
    if (configuration.open(QIODevice::ReadOnly))
        domains = domainsOfResolverConfiguration(configuration.read(64 * 1024));
#endif
    QString own = QHostInfo::localDomainName().toLower();
    while (own.endsWith(QLatin1Char('.')))
        own.chop(1);
    if (isDnsName(own) && !domains.contains(own))
        domains.prepend(own);
    return domains;
}

void MachineNames::refreshOwnNames()
{
    m_ownNamesAge.start();
    m_ownNames.clear();
    m_ownNames.insert(QStringLiteral("localhost"));
    m_domains.clear();
    if (m_domainSource) {
        const QStringList domains = m_domainSource();
        for (QString domain : domains) {
            domain = domain.trimmed().toLower();
            while (domain.endsWith(QLatin1Char('.')))
                domain.chop(1);
            if (isDnsName(domain) && !m_domains.contains(domain))
                m_domains.append(domain);
        }
    }
    // The host name, and its first label when it is given whole, under each
    // of the machine's domains and each suffix kept for local networks: a
    // router names the machines of its network so ("schoolpc.lan",
    // "schoolpc.home.arpa"), and these need no lookup, so that a crowd
    // holding every lookup never shuts out a phone that uses one of them.
    QString name = QHostInfo::localHostName().toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    QStringList hostNames;
    if (isDnsName(name))
        hostNames.append(name);
    const QString firstLabel = name.section(QLatin1Char('.'), 0, 0);
    if (firstLabel != name && isDnsName(firstLabel))
        hostNames.append(firstLabel);
    for (const QString &host : std::as_const(hostNames)) {
        m_ownNames.insert(host);
        for (const QString &domain : std::as_const(m_domains))
            m_ownNames.insert(host + QLatin1Char('.') + domain);
        for (const QString &suffix : kLocalSuffixes)
            m_ownNames.insert(host + QLatin1Char('.') + suffix);
    }
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &own : addresses)
        m_ownNames.insert(addressKey(own));
    m_ownNames.insert(addressKey(QHostAddress(localIpv4Address())));
}

bool MachineNames::isOwnAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    if (!m_ownNamesAge.isValid()
        || (!m_ownNames.contains(addressKey(address)) && m_ownNamesAge.elapsed() >= 2000))
        refreshOwnNames();
    return m_ownNames.contains(addressKey(address));
}

bool MachineNames::isLocalName(const QString &host) const
{
    if (!host.contains(QLatin1Char('.')))
        return true;
    for (const QString &domain : std::as_const(m_domains)) {
        if (isUnder(host, domain))
            return true;
    }
    for (const QString &suffix : kLocalSuffixes) {
        if (isUnder(host, suffix))
            return true;
    }
    return false;
}

MachineNames::Verdict MachineNames::verdict(const QString &authority)
{
    const QString host = hostOfAuthority(authority);
    if (host.isEmpty())
        return Verdict::NotOurs;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return Verdict::Ours;
    const QString key = address.isNull() ? host : addressKey(address);
    if (!m_ownNamesAge.isValid())
        refreshOwnNames();
    if (m_ownNames.contains(key))
        return Verdict::Ours;
    // Addresses come and go with the network (and the portal's address with
    // them), and so do the domains a router hands out: an unknown one is
    // looked for again, at most every two seconds.
    if (m_ownNamesAge.elapsed() >= 2000) {
        refreshOwnNames();
        if (m_ownNames.contains(key))
            return Verdict::Ours;
    }
    if (!address.isNull() || !isLocalName(host))
        return Verdict::NotOurs;
    const auto known = m_known.constFind(host);
    if (known == m_known.cend())
        return Verdict::Unknown;
    if (known->until > m_clock.elapsed())
        return known->ours ? Verdict::Ours : Verdict::NotOurs;
    if (!known->ours)
        return Verdict::Unknown;
    lookUpAgain(host);
    return Verdict::Ours;
}

void MachineNames::lookUpAgain(const QString &host)
{
    auto known = m_known.find(host);
    const qint64 now = m_clock.elapsed();
    // One lookup at a time, and not again at once after a router that
    // failed to answer.
    if (!m_lookup || m_underWay.contains(host) || m_underWay.size() >= kMaxLookupsUnderWay
        || (known->lookedUpAt >= 0 && now - known->lookedUpAt < kLookUpAgainAfterMs))
        return;
    known->lookedUpAt = now;
    m_underWay.insert(host, QString());
    m_lookedUpAgain.insert(host);
    m_lookup(host, this, [this, host](const QHostInfo &found) { finishLookup(host, found); });
}

bool MachineNames::lookUp(const QString &authority, const QString &client, std::function<void(bool)> done)
{
    if (verdict(authority) != Verdict::Unknown || !m_lookup)
        return false;
    const QString host = hostOfAuthority(authority);
    // A slot is held while its client waits, one per client address: a
    // phone sending made-up names keeps nobody else waiting, and names found
    // before are answered above without one.
    const bool underWay = m_underWay.contains(host);
    // A browser sends several requests of a page at once: those for a name
    // already being looked up wait beside the first, a few at most; a
    // client never starts a second lookup while it waits.
    const int held = m_waitingClients.value(client);
    if (held >= (underWay ? kMaxRequestsPerClient : 1)
        || (held == 0 && m_waitingClients.size() >= kMaxWaiting))
        return false;
    if (!underWay) {
        // A lookup may go on long after its client was answered (a router
        // whose DNS hangs): a client starts no other until its own ends, and
        // names never found this machine's leave some lookups to the names
        // that were.
        const qsizetype newNames = m_underWay.size() - m_lookedUpAgain.size();
        if (m_underWay.size() >= kMaxLookupsUnderWay
            || newNames >= kMaxLookupsUnderWay - kLookupsKeptForOwnNames)
            return false;
        for (auto it = m_underWay.cbegin(); it != m_underWay.cend(); ++it) {
            if (it.value() == client)
                return false;
        }
    }
    const Waiter waiter{std::move(done), std::make_shared<bool>(false), client};
    ++m_waitingClients[client];
    m_pending[host].append(waiter);
    // The client is answered at the latest after the wait, found or not.
    QTimer::singleShot(m_lookupWaitMs, this, [this, host, waiter] {
        if (*waiter.called)
            return;
        auto pending = m_pending.find(host);
        if (pending != m_pending.end()) {
            pending->removeIf([&](const Waiter &kept) { return kept.called == waiter.called; });
            if (pending->isEmpty())
                m_pending.erase(pending);
        }
        answer(waiter, false);
    });
    if (underWay)
        return true;
    m_underWay.insert(host, client);
    m_lookup(host, this, [this, host](const QHostInfo &found) { finishLookup(host, found); });
    return true;
}

void MachineNames::answer(const Waiter &waiter, bool ours)
{
    if (*waiter.called)
        return;
    *waiter.called = true;
    auto held = m_waitingClients.find(waiter.client);
    if (held != m_waitingClients.end() && --held.value() <= 0)
        m_waitingClients.erase(held);
    waiter.done(ours);
}

void MachineNames::finishLookup(const QString &host, const QHostInfo &found)
{
    m_underWay.remove(host);
    m_lookedUpAgain.remove(host);
    // A router that timed out or failed said nothing of the name, and
    // neither did one that found no address for it (the system's resolver
    // reports a router's failure on one question of two as a name not
    // found): it stays unknown, so its clients are told to try again (and a
    // later request looks it up anew) rather than refused for half a minute
    // as another machine's. No address leads to no other machine.
    const bool answered = found.error() == QHostInfo::NoError && !found.addresses().isEmpty();
    // Every address the name has must be this machine's: a name that also
    // leads elsewhere may be answered by another machine, which then reads
    // what a page of this one sends.
    const QList<QHostAddress> addresses = found.addresses();
    bool ours = answered && !addresses.isEmpty();
    for (const QHostAddress &address : addresses)
        ours = ours && isOwnAddress(address);
    if (answered)
        remember(host, ours);
    const QList<Waiter> waiters = m_pending.take(host);
    for (const Waiter &waiter : waiters)
        answer(waiter, ours);
}

void MachineNames::remember(const QString &host, bool ours)
{
    const qint64 now = m_clock.elapsed();
    if (!m_known.contains(host) && m_known.size() >= kMaxKnownNames) {
        // Made-up names must not push out the names phones use, nor the
        // names that were this machine's (served while they are looked up
        // again): names found another's go first, then the names of this
        // machine least recently found.
        m_known.removeIf([](const QHash<QString, Known>::iterator it) { return !it->ours; });
        if (m_known.size() >= kMaxKnownNames) {
            auto oldest = m_known.begin();
            for (auto it = m_known.begin(); it != m_known.end(); ++it) {
                if (it->until < oldest->until && !m_underWay.contains(it.key()))
                    oldest = it;
            }
            m_known.erase(oldest);
        }
    }
    m_known.insert(host, Known{ours, now + (ours ? m_oursForMs : kNotOursForMs)});
}

} // namespace orvanta
