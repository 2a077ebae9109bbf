#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// Which names and addresses a client may use for this machine in "Host":
// its addresses, "localhost", its host name alone, with each of the
// machine's DNS domains (the ones its router hands out by DHCP and its
// search domains) and with each suffix kept for local networks (".local",
// ".lan", ".home.arpa", ...), all known without a lookup, and a name of the local network that resolves to
// one of its addresses. A name of the internet is never looked up, so a page
// whose name an attacker made point at this machine (a rebound name) is
// never taken for one of its names, however its DNS answers.
class MachineNames : public QObject
{
public:
    // The machine's DNS domains, lower case, without a final dot.
    using DomainSource = std::function<QStringList()>;
    // Looks a name up and calls `done` with what was found, on the thread of
    // `context`, unless `context` is gone first. Addresses are the DNS's
    // answer; no address, "host not found" or any other error decides
    // nothing about the name (a resolver reports a router that failed one
    // question as a name not found).
    using Lookup = std::function<void(
        const QString &name, QObject *context, std::function<void(const QHostInfo &)> done)>;
    // Asks a resolver about a name and waits for what it says (any thread).
    using Resolve = std::function<QHostInfo(const QString &name)>;

    explicit MachineNames(QObject *parent = nullptr);

    // Seams for tests: the machine's domains, and how a name is looked up
    // (no test ever asks the network).
    void setDomainSource(DomainSource source);
    void setLookup(Lookup lookup);
    // The lookup the machine's names are found by: `resolve` on threads of
    // their own, kMaxLookupsUnderWay of them, so that a lookup within that
    // bound starts at once, whatever else waits on a router whose DNS hangs
    // (Qt's lookups share a few threads with the rest of the program, and
    // queue behind the ones in them), and the rest of the program never
    // waits behind names a client made up. Past the bound a lookup gets no
    // answer at once.
    static Lookup lookupOnOwnThreads(Resolve resolve);
    // What the system's resolver says of a name, every address it has.
    static QHostInfo resolveName(const QString &name);
    // For tests: waits until no lookup thread is at work, at most `ms`.
    static bool waitForLookupThreads(int ms);
    // How long a client waits on a lookup (kLookupWaitMs unless a test says).
    void setLookupWait(int ms) { m_lookupWaitMs = ms; }
    // How long a name found this machine's is taken as such before it is
    // looked up again (kOursForMs unless a test says).
    void setOursFor(qint64 ms) { m_oursForMs = ms; }

    enum class Verdict {
        Ours,
        NotOurs,
        Unknown, // a name of the local network not looked up yet
    };
    // What is known now of the host of an authority ("host", "host:port",
    // "[v6]:port"), without waiting. A name found this machine's stays so
    // once its time is up, while it is looked up again: a phone working
    // under it is not shut out by a router slow to answer, nor by a crowd
    // holding the lookups of names it made up. Only an answer that leads
    // elsewhere ends it.
    Verdict verdict(const QString &authority);

    // Looks up the host of `authority` for a client address and calls `done`
    // once, with whether it is one of this machine's names: when the lookup
    // answers or after kLookupWaitMs, whichever comes first (a late answer is
    // still kept for the client's next request). The client holds a waiting
    // slot until it is answered, one per client address and kMaxWaiting in
    // all; the requests a browser sends at once for a name already being
    // looked up wait in that one slot, kMaxRequestsPerClient at most; a
    // name's lookup is started once, and a client address (a whole address:
    // every phone of an IPv6 network shares its /64) starts no other while
    // one it started is under way. False, and `done` is never called, when
    // the name is no local one or already known, or when no slot or lookup
    // is free (kLookupsKeptForOwnNames are never free for it): the name
    // stays Unknown, and the client is told to try again rather than
    // refused.
    bool lookUp(const QString &authority, const QString &client, std::function<void(bool ours)> done);

    // The host of "host", "host:port", "[v6]" or "[v6]:port", in lower case
    // and without a final dot; empty when it is none of these.
    static QString hostOfAuthority(const QString &authority);
    // The domains named by the "domain" and "search" lines of a resolver
    // configuration (/etc/resolv.conf), in order, each once.
    static QStringList domainsOfResolverConfiguration(const QByteArray &text);
    // The machine's domains as the system has them now.
    static QStringList systemDomains();

    // A phone waits this long for a slow router's answer before it is told
    // to try again; the lookup goes on and its answer is kept.
    static constexpr int kLookupWaitMs = 5000;
    static constexpr int kMaxWaiting = 32;
    static constexpr int kMaxRequestsPerClient = 8;
    static constexpr int kMaxLookupsUnderWay = 64;
    // Of those, the ones names never found this machine's may not take: the
    // new lookups of names that were this machine's always find a thread,
    // whatever names a crowd makes up.
    static constexpr int kLookupsKeptForOwnNames = 16;
    static constexpr int kMaxKnownNames = 128;
    static constexpr qint64 kOursForMs = 10 * 60 * 1000;
    static constexpr qint64 kNotOursForMs = 30 * 1000;
    // How soon a name that was this machine's is looked up again after a
    // lookup that did not answer.
    static constexpr qint64 kLookUpAgainAfterMs = 5000;

private:
    void refreshOwnNames();
    bool isOwnAddress(const QHostAddress &address);
    // A name whose answer comes from the local network's own DNS: one label,
    // or under one of the machine's domains or a suffix kept for local
    // networks.
    bool isLocalName(const QString &host) const;
    void remember(const QString &host, bool ours);
    void finishLookup(const QString &host, const QHostInfo &found);
    // Looks a name that was this machine's up again, with no client waiting.
    void lookUpAgain(const QString &host);

    struct Known
    {
        bool ours = false;
        qint64 until = 0;       // on m_clock
        qint64 lookedUpAt = -1; // when it was last looked up again, on m_clock
    };
    struct Waiter
    {
        std::function<void(bool)> done;
        std::shared_ptr<bool> called;
        QString client;
    };
    // Answers a waiter once and gives its slot back.
    void answer(const Waiter &waiter, bool ours);

    DomainSource m_domainSource;
    Lookup m_lookup;
    QSet<QString> m_ownNames; // names and addresses, lower case
    QStringList m_domains;
    QElapsedTimer m_ownNamesAge;
    QElapsedTimer m_clock;
    QHash<QString, Known> m_known;
    QHash<QString, QList<Waiter>> m_pending; // name -> those waiting on its lookup
    QHash<QString, QString> m_underWay;      // name under lookup -> the client it was started for
    QSet<QString> m_lookedUpAgain;           // those of them that were this machine's names
    QHash<QString, int> m_waitingClients;    // clients holding a slot, and their waiting requests
    int m_lookupWaitMs = kLookupWaitMs;
    qint64 m_oursForMs = kOursForMs;
};

} // namespace orvanta
