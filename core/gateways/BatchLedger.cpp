#include "core/gateways/BatchLedger.h"

#include "core/gateways/GatewayConfig.h"

#include <QMutexLocker>

namespace orvanta {

namespace {

struct Roads
{
    QMutex mutex;
    QStringList seen;
    // By road and school: the messages the road's last batch there sent, when it did not end whole.
    QHash<QPair<QString, QString>, QSet<QString>> kept;
};

Roads &roadsKept()
{
    static Roads roads;
    return roads;
}

} // namespace

QString BatchLedger::keyOf(MessageChannel channel, const QString &subject, const OutgoingMessage &message)
{
    // The address as the gateways compare it: "0711 000 001" and "+254711000001" are one guardian.
    const QString address = channel == MessageChannel::Email ? message.recipient.trimmed().toLower()
                                                             : normalizePhoneNumber(message.recipient);
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4")
        .arg(QString::number(int(channel)), subject, address, message.text);
}

bool BatchLedger::sentBefore(MessageChannel channel, const QString &subject, const OutgoingMessage &message) const
{
    const QMutexLocker lock(&m_mutex);
    const QString key = keyOf(channel, subject, message);
    if (!m_sent.contains(key))
        return false;
    m_covered.insert(key);
    return true;
}

void BatchLedger::settle(MessageChannel channel, const QString &subject, const QList<OutgoingMessage> &messages,
    const QList<bool> &delivered, const QList<bool> &mayHaveBeenDelivered)
{
    const QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ++m_settled;
        const QString key = keyOf(channel, subject, messages.at(i));
        m_covered.insert(key);
        if (delivered.value(i)) {
            m_sent.insert(key);
            m_sentNow.insert(key);
        } else if (!mayHaveBeenDelivered.value(i))
            ++m_notSent;
    }
}

void BatchLedger::noteLeftOut(int count)
{
    const QMutexLocker lock(&m_mutex);
    m_leftOut += count;
}

int BatchLedger::leftOut() const
{
    const QMutexLocker lock(&m_mutex);
    return m_leftOut;
}

int BatchLedger::notSent() const
{
    const QMutexLocker lock(&m_mutex);
    return m_notSent;
}

int BatchLedger::settled() const
{
    const QMutexLocker lock(&m_mutex);
    return m_settled;
}

std::shared_ptr<BatchLedger> BatchLedger::begin(const QString &road, const QString &school)
{
    Roads &roads = roadsKept();
    const QMutexLocker lock(&roads.mutex);
    if (!roads.seen.contains(road))
        roads.seen << road;
    auto ledger = std::make_shared<BatchLedger>();
    ledger->m_sent = roads.kept.value({road, school});
    return ledger;
}

void BatchLedger::end(
    const QString &road, const QString &school, const std::shared_ptr<BatchLedger> &ledger, bool cut)
{
    if (!ledger)
        return;
    Roads &roads = roadsKept();
    const QMutexLocker lock(&roads.mutex);
    const QMutexLocker own(&ledger->m_mutex);
    // A batch that settled nothing and left nothing out (stopped before its first message)
    // says nothing of the one before it: what that one sent is kept.
    const bool whole = !cut && ledger->m_notSent == 0 && ledger->m_settled + ledger->m_leftOut > 0;
    const QPair<QString, QString> key{road, school};
    if (whole) {
        // Only what this batch covered is done with; the record of a stopped batch to another
        // class stays for its own "send again", whatever ended between.
        const auto kept = roads.kept.find(key);
        if (kept != roads.kept.end()) {
            kept->subtract(ledger->m_covered);
            if (kept->isEmpty())
                roads.kept.erase(kept);
        }
    } else {
        // Added to, never replaced: two batches of a road cut side by side keep both records.
        roads.kept[key].unite(ledger->m_sentNow);
    }
}

bool BatchLedger::isKept(const QString &road, const QString &school)
{
    Roads &roads = roadsKept();
    const QMutexLocker lock(&roads.mutex);
    return roads.kept.contains({road, school});
}

QString BatchLedger::road(const QString &name)
{
    Roads &roads = roadsKept();
    const QMutexLocker lock(&roads.mutex);
    if (!roads.seen.contains(name))
        roads.seen << name;
    return name;
}

QStringList BatchLedger::roads()
{
    Roads &roads = roadsKept();
    const QMutexLocker lock(&roads.mutex);
    return roads.seen;
}

} // namespace orvanta
