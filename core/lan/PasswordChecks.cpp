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

int PasswordChecks::madeUpDelayMs(const QString &group)
{
    auto found = m_madeUpFailures.find(group);
    if (found == m_madeUpFailures.end())
        return 0;
    const qint64 now = m_clock.elapsed();
    QList<qint64> &failures = found.value();
    failures.erase(std::remove_if(failures.begin(), failures.end(),
                       [now](qint64 at) { return now - at > kMadeUpWindowMs; }),
        failures.end());
    if (failures.isEmpty()) {
        m_madeUpFailures.erase(found);
        return 0;
    }
    return int(std::min<qint64>(qint64(failures.size()) * kMadeUpDelayStepMs, kMadeUpDelayMaxMs));
}

void PasswordChecks::madeUpFailed(const QString &group)
{
    // A crowd spread over many addresses cannot grow the table past a
    // bound: past it, what was kept starts again.
    if (m_madeUpFailures.size() >= kMaxGroupsKept && !m_madeUpFailures.contains(group))
        m_madeUpFailures.clear();
    QList<qint64> &failures = m_madeUpFailures[group];
    failures.append(m_clock.elapsed());
    // What the longest wait needs, no more: a crowd cannot grow the list.
    const int kept = kMadeUpDelayMaxMs / kMadeUpDelayStepMs + 1;
    if (failures.size() > kept)
        failures.erase(failures.begin(), failures.begin() + (failures.size() - kept));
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
            --m_waiting;
            if (--m_waitingPerGroup[job.group] <= 0)
                m_waitingPerGroup.remove(job.group);
            queue.removeAt(i);
        }
    }
    // An emptied line is taken out of the turns at its next turn.
}

bool PasswordChecks::submit(const QString &group, bool madeUp, std::function<void()> check,
    std::function<void()> done, std::function<bool()> wanted)
{
    if (!hasRoom(group))
        return false;
    // A network's made-up names wait in a line of their own, so that their
    // wait never holds a try at a real account from the same network.
    const QString line = madeUp ? group + QStringLiteral(" made-up") : group;
    QQueue<Job> &queue = m_queues[line];
    Job job;
    job.check = std::move(check);
    job.done = std::move(done);
    job.wanted = std::move(wanted);
    job.group = group;
    job.notBeforeMs = m_clock.elapsed() + (madeUp ? madeUpDelayMs(group) : 0);
    queue.enqueue(std::move(job));
    ++m_waiting;
    ++m_waitingPerGroup[group];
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
        --m_waiting;
        const QString owner = job.group;
        if (--m_waitingPerGroup[owner] <= 0)
            m_waitingPerGroup.remove(owner);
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
        QThread *thread = QThread::create([check = std::move(job.check), crowd] {
            if (crowd)
                lowerThisThread();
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
