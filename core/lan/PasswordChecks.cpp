#include "core/lan/PasswordChecks.h"

#include <QHostAddress>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

// Below the window's thread and every other of the program's, yet never
// starved: a check at the weakest share of a busy machine's cores still
// ends (the owner's own sign-in waits for it), where a thread of the idle
// class would wait for a core nobody else wants, which on a loaded machine
// may not come for minutes. Qt's lowest priority is that share elsewhere;
// on Linux it changes nothing for ordinary threads, so the thread's own
// nice value is raised to the most.
void lowerThisThread()
{
#ifdef Q_OS_LINUX
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
}

} // namespace

PasswordChecks::PasswordChecks(int inFlight, QObject *parent)
    : QObject(parent)
    , m_inFlight(inFlight > 0 ? inFlight : defaultInFlight())
{
    m_clock.start();
}

PasswordChecks::~PasswordChecks()
{
    m_ending = true;
}

int PasswordChecks::defaultInFlight()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

QString PasswordChecks::groupOf(const QString &clientAddress)
{
    const QHostAddress address(clientAddress);
    // An IPv4 peer reached over an IPv6 socket (::ffff:a.b.c.d) is that
    // IPv4 address: read as IPv6, every such peer would share one /64.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QStringLiteral("v4 ") + QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QStringLiteral("v4 ") + clientAddress;
    // The network's /64: its first eight bytes.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return QStringLiteral("v6 ")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.c), 8).toHex());
}

int PasswordChecks::unprovenDelayMs(const QString &group)
{
    auto found = m_unprovenFailures.find(group);
    if (found == m_unprovenFailures.end())
        return 0;
    const qint64 now = m_clock.elapsed();
    QList<qint64> &failures = found.value();
    failures.erase(std::remove_if(failures.begin(), failures.end(),
                       [now](qint64 at) { return now - at > kUnprovenWindowMs; }),
        failures.end());
    if (failures.isEmpty()) {
        m_unprovenFailures.erase(found);
        return 0;
    }
    return int(std::min<qint64>(qint64(failures.size()) * kUnprovenDelayStepMs, kUnprovenDelayMaxMs));
}

void PasswordChecks::unprovenFailed(const QString &group)
{
    // A crowd spread over many addresses cannot grow the table past a
    // bound: past it, what was kept starts again.
    if (m_unprovenFailures.size() >= kMaxGroupsKept && !m_unprovenFailures.contains(group))
        m_unprovenFailures.clear();
    QList<qint64> &failures = m_unprovenFailures[group];
    failures.append(m_clock.elapsed());
    // What the longest wait needs, no more: a crowd cannot grow the list.
    const int kept = kUnprovenDelayMaxMs / kUnprovenDelayStepMs + 1;
    if (failures.size() > kept)
        failures.erase(failures.begin(), failures.begin() + (failures.size() - kept));
}

namespace {

void lessOf(QHash<QString, int> &counts, const QString &key)
{
    const auto found = counts.find(key);
    if (found != counts.end() && --found.value() <= 0)
        counts.erase(found);
}

QString signedLine(const QString &group)
{
    return group + QStringLiteral(" signed");
}

} // namespace

void PasswordChecks::forget(const Job &job)
{
    --m_waiting;
    lessOf(m_waitingPerGroup, job.group);
    if (job.identity.isEmpty())
        lessOf(m_unsignedPerGroup, job.group);
    else
        lessOf(m_waitingPerIdentity, job.identity);
}

void PasswordChecks::dropUnwanted()
{
    for (auto line = m_queues.begin(); line != m_queues.end(); ++line) {
        QQueue<Job> &queue = line.value();
        for (qsizetype i = 0; i < queue.size();) {
            const Job &job = queue.at(i);
            if (!job.wanted || job.wanted()) {
                ++i;
                continue;
            }
            forget(job);
            queue.removeAt(i);
        }
    }
    // An emptied line is taken out of the turns at its next turn.
}

QString PasswordChecks::unsignedLineOf(const QString &group) const
{
    const auto found = m_queues.constFind(group);
    return found != m_queues.constEnd() && !found->isEmpty() ? group : QString();
}

QString PasswordChecks::lineGivingWay(const Try &attempt) const
{
    if (attempt.identity.isEmpty())
        return QString();
    if (m_waitingPerGroup.value(attempt.group) >= kMaxQueuedPerGroup)
        return unsignedLineOf(attempt.group);
    if (m_waiting < kMaxQueued)
        return QString();
    // All places are taken, this group's not all: the group whose crowd
    // holds the most gives one up.
    QString most;
    int held = 0;
    for (auto it = m_unsignedPerGroup.constBegin(); it != m_unsignedPerGroup.constEnd(); ++it) {
        if (it.value() > held) {
            held = it.value();
            most = it.key();
        }
    }
    return most.isEmpty() ? QString() : unsignedLineOf(most);
}

bool PasswordChecks::hasRoom(const Try &attempt)
{
    dropUnwanted();
    // One phone's proof holds a place or two, never the group's.
    if (!attempt.identity.isEmpty() && m_waitingPerIdentity.value(attempt.identity) >= kMaxQueuedPerIdentity)
        return false;
    if (m_waiting < kMaxQueued && m_waitingPerGroup.value(attempt.group) < kMaxQueuedPerGroup)
        return true;
    return !lineGivingWay(attempt).isEmpty();
}

bool PasswordChecks::submit(const Try &attempt, std::function<void()> check, std::function<void()> done,
    std::function<bool()> wanted, std::function<void()> turnedAway)
{
    if (!hasRoom(attempt))
        return false;
    // The newest try of the crowd gives its place up: it is told to ask
    // again, unchecked, and nothing of it runs.
    const QString givingWay = lineGivingWay(attempt);
    if (!givingWay.isEmpty()) {
        QQueue<Job> &queue = m_queues[givingWay];
        const Job away = queue.takeLast();
        forget(away);
        if (away.turnedAway)
            away.turnedAway();
    }
    // The tries with an identity wait in a line of their own, so that the
    // crowd's line never holds theirs.
    const QString line = attempt.identity.isEmpty() ? attempt.group : signedLine(attempt.group);
    QQueue<Job> &queue = m_queues[line];
    Job job;
    job.check = std::move(check);
    job.done = std::move(done);
    job.wanted = std::move(wanted);
    job.turnedAway = std::move(turnedAway);
    job.group = attempt.group;
    job.identity = attempt.identity;
    job.notBeforeMs = m_clock.elapsed() + (attempt.identity.isEmpty() ? unprovenDelayMs(attempt.group) : 0);
    queue.enqueue(std::move(job));
    ++m_waiting;
    ++m_waitingPerGroup[attempt.group];
    if (attempt.identity.isEmpty())
        ++m_unsignedPerGroup[attempt.group];
    else
        ++m_waitingPerIdentity[attempt.identity];
    if (!m_turns.contains(line))
        m_turns.append(line);
    startSome();
    return true;
}

void PasswordChecks::startSome()
{
    qint64 nextDue = std::numeric_limits<qint64>::max();
    const qint64 now = m_clock.elapsed();
    int looked = 0;
    while (m_running < m_inFlight && !m_turns.isEmpty() && looked < m_turns.size()) {
        const QString line = m_turns.takeFirst();
        QQueue<Job> &queue = m_queues[line];
        if (queue.isEmpty()) {
            m_queues.remove(line);
            continue;
        }
        if (queue.head().notBeforeMs > now) {
            // Not yet its turn: the line goes to the back, its wait kept.
            nextDue = std::min(nextDue, queue.head().notBeforeMs);
            m_turns.append(line);
            ++looked;
            continue;
        }
        looked = 0;
        Job job = queue.dequeue();
        forget(job);
        if (queue.isEmpty())
            m_queues.remove(line);
        else
            m_turns.append(line);
        // Its client went away while it waited: nobody hears the answer.
        if (job.wanted && !job.wanted())
            continue;
        // A check that starts while others run or wait is one of a crowd,
        // and runs below everything else; a lone one (an honest phone's
        // sign-in) runs as any other work, without waiting on a busy
        // machine's spare share.
        const bool crowd = m_running > 0 || m_waiting > 0;
        ++m_running;
        QThread *thread = QThread::create([check = std::move(job.check), crowd, before = m_beforeEachCheck] {
            if (crowd)
                lowerThisThread();
            if (before)
                before();
            check();
        });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        connect(thread, &QThread::finished, this, [this, done = std::move(job.done)] {
            --m_running;
            if (done)
                done();
            if (!m_ending)
                startSome();
        });
        thread->start(crowd ? QThread::LowestPriority : QThread::InheritPriority);
    }
    if (nextDue != std::numeric_limits<qint64>::max() && m_running < m_inFlight) {
        QTimer::singleShot(int(std::max<qint64>(1, nextDue - now)), this, [this] { startSome(); });
    }
}

} // namespace orvanta
