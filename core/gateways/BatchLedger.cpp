#include "core/gateways/BatchLedger.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/GatewayDispatch.h"
#include "core/lan/LanServerInternal.h"
#include "core/records/IdentityKey.h"

#include <QHash>
#include <QUuid>

#include <QMutexLocker>

#include <algorithm>

namespace orvanta {

namespace {

struct Roads
{
    QMutex mutex;
    QStringList seen;
    // The newest notice row when each road's latest batch of a period began (road, period).
    QHash<QString, qint64> begunAfter;
};

Roads &roadsSeen()
{
    static Roads roads;
    return roads;
}

// One message of a batch: its channel, its address as the gateways compare it, and the learner it
// is about (two learners' reminders to one guardian are two messages, the second not had by
// sending the first).
QString messageKey(MessageChannel channel, const QString &address, const QString &about)
{
    return BatchLedger::rowChannel(channel) + QLatin1Char('\x1f') + BatchLedger::keyOf(channel, address)
        + QLatin1Char('\x1f') + identityKey(IdentityKind::AdmissionNumber, about);
}

QString messageKey(MessageChannel channel, const OutgoingMessage &message)
{
    return messageKey(channel, message.recipient, message.about);
}

} // namespace

BatchLedger::BatchLedger(QString road, QString period)
    : m_road(std::move(road))
    , m_period(std::move(period))
    , m_desk(QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

bool BatchLedger::sendsWhatWasChosenOnly() const
{
    const QMutexLocker lock(&m_mutex);
    return m_chosen;
}

qint64 BatchLedger::readTo(MessageChannel channel) const
{
    const QMutexLocker lock(&m_mutex);
    return m_readTo.value(rowChannel(channel), 0);
}

void BatchLedger::setReadTo(MessageChannel channel, qint64 id)
{
    const QMutexLocker lock(&m_mutex);
    qint64 &readTo = m_readTo[rowChannel(channel)];
    readTo = std::max(readTo, id);
}

BatchClaim BatchLedger::claimOf(MessageChannel channel, const OutgoingMessage &message)
{
    BatchClaim claim;
    claim.key = keyOf(channel, message.recipient);
    // The learner a message is about, in the admission number's key form:
    // "ADM-100" and "adm 100" are one learner's message.
    claim.about = identityKey(IdentityKind::AdmissionNumber, message.about);
    return claim;
}

void BatchLedger::noteClaimedElsewhere(int count)
{
    const QMutexLocker lock(&m_mutex);
    m_claimedElsewhere += count;
}

void BatchLedger::noteFound(
    MessageChannel channel, const OutgoingMessage &message, Found found, const BatchClaim &claim)
{
    const QMutexLocker lock(&m_mutex);
    m_found.insert(messageKey(channel, message), qMakePair(found, claim));
}

bool BatchLedger::found(
    MessageChannel channel, const OutgoingMessage &message, Found *found, BatchClaim *claim) const
{
    const QMutexLocker lock(&m_mutex);
    const auto at = m_found.constFind(messageKey(channel, message));
    if (at == m_found.cend())
        return false;
    *found = at->first;
    if (claim)
        *claim = at->second;
    return true;
}

QString BatchLedger::rowChannel(MessageChannel channel)
{
    switch (channel) {
    case MessageChannel::Sms:
        return QStringLiteral("SMS");
    case MessageChannel::WhatsApp:
        return QStringLiteral("WHATSAPP");
    case MessageChannel::Email:
        return QStringLiteral("EMAIL");
    }
    return QStringLiteral("SMS");
}

QString BatchLedger::keyOf(MessageChannel channel, const QString &address)
{
    if (channel == MessageChannel::Email)
        return address.trimmed().toLower();
    // The national number, as the school's records match a guardian's phone: "0711 000 001" and
    // "+254 711 000 001" are one guardian. Too short to be a phone: its digits as written.
    const QString national = lan::guardianPhoneKey(address);
    return national.isEmpty() ? normalizePhoneNumber(address) : national;
}

bool BatchLedger::sentBefore(MessageChannel channel, const OutgoingMessage &message) const
{
    const QMutexLocker lock(&m_mutex);
    const QString key = messageKey(channel, message);
    if (!m_stored.contains(key) && !m_sentNow.contains(key))
        return false;
    m_covered.insert(key);
    return true;
}

bool BatchLedger::heldBefore(MessageChannel channel, const OutgoingMessage &message) const
{
    const QMutexLocker lock(&m_mutex);
    if (m_chosen)
        return false;
    const QString key = messageKey(channel, message);
    if (!m_held.contains(key) || m_sentNow.contains(key))
        return false;
    m_covered.insert(key);
    return true;
}

void BatchLedger::remember(MessageChannel channel, const QList<ParentNoticeRecord> &rows)
{
    const QMutexLocker lock(&m_mutex);
    // Oldest first, after those read before: a guardian's latest row says whether a message may
    // have gone; any row that says taken, taken.
    QSet<QString> touched;
    for (const ParentNoticeRecord &row : rows) {
        const QString key = messageKey(channel, row.recipientContact, row.studentAdmission);
        if (row.status == QLatin1String("SENT"))
            m_stored.insert(key);
        m_lastStatus.insert(key, row.status);
        touched.insert(key);
    }
    for (const QString &key : std::as_const(touched)) {
        const QString last = m_lastStatus.value(key);
        if (!m_stored.contains(key)
            && (last == QLatin1String(dispatch::kUnconfirmed)
                || last == QLatin1String(dispatch::kHeldUnconfirmed)))
            m_held.insert(key);
        else
            m_held.remove(key);
    }
}

void BatchLedger::settle(MessageChannel channel, const QList<OutgoingMessage> &messages,
    const QList<bool> &delivered, const QList<bool> &mayHaveBeenDelivered)
{
    const QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ++m_settled;
        const QString key = messageKey(channel, messages.at(i));
        m_covered.insert(key);
        if (delivered.value(i))
            m_sentNow.insert(key);
        else if (!mayHaveBeenDelivered.value(i))
            ++m_notSent;
    }
}

void BatchLedger::noteNotTried(int count)
{
    const QMutexLocker lock(&m_mutex);
    m_notTried += std::max(0, count);
}

int BatchLedger::notTried() const
{
    const QMutexLocker lock(&m_mutex);
    return m_notTried;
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

std::shared_ptr<BatchLedger> BatchLedger::begin(const QString &road, const QString &period)
{
    {
        Roads &roads = roadsSeen();
        const QMutexLocker lock(&roads.mutex);
        if (!roads.seen.contains(road))
            roads.seen << road;
    }
    const qint64 newest = DatabaseManager::instance().newestNoticeId();
    {
        Roads &roads = roadsSeen();
        const QMutexLocker lock(&roads.mutex);
        roads.begunAfter.insert(road + QLatin1Char('\x1f') + period, newest);
    }
    return std::make_shared<BatchLedger>(road, period);
}

std::shared_ptr<BatchLedger> BatchLedger::beginChosen(
    const QString &road, const QString &period, bool unfinished)
{
    qint64 since = 0;
    {
        Roads &roads = roadsSeen();
        const QMutexLocker lock(&roads.mutex);
        if (!roads.seen.contains(road))
            roads.seen << road;
        since = roads.begunAfter.value(road + QLatin1Char('\x1f') + period, 0);
    }
    auto ledger = std::make_shared<BatchLedger>(road, period);
    ledger->m_chosen = true;
    ledger->m_keepsRowsOpen = unfinished;
    // A first read (from 0) takes the open rows only; this one every row written since the
    // batch began (-1: the school had none then).
    for (const MessageChannel channel :
        {MessageChannel::Sms, MessageChannel::WhatsApp, MessageChannel::Email})
        ledger->m_readTo.insert(rowChannel(channel), since > 0 ? since : -1);
    return ledger;
}

void BatchLedger::keepUnreleased(MessageChannel channel, const QList<BatchClaim> &claims)
{
    const QMutexLocker lock(&m_mutex);
    m_unreleased[rowChannel(channel)] += claims;
}

QList<BatchClaim> BatchLedger::takeUnreleased(MessageChannel channel)
{
    const QMutexLocker lock(&m_mutex);
    return m_unreleased.take(rowChannel(channel));
}

void BatchLedger::end(const std::shared_ptr<BatchLedger> &ledger, bool cut, bool sameSchool)
{
    if (!ledger)
        return;
    if (sameSchool) {
        for (const MessageChannel channel :
            {MessageChannel::Sms, MessageChannel::WhatsApp, MessageChannel::Email}) {
            const QList<BatchClaim> left = ledger->takeUnreleased(channel);
            if (!DatabaseManager::instance().releaseBatchClaims(
                    ledger->m_road, ledger->m_period, rowChannel(channel), ledger->m_desk, left))
                ledger->keepUnreleased(channel, left);
        }
    }
    QSet<QString> covered;
    {
        const QMutexLocker own(&ledger->m_mutex);
        // A batch that settled nothing and left nothing out (stopped before its first message)
        // says nothing of the one before it: its rows stay open.
        // One another desk had claimed is not this batch's to finish.
        // A message the provider refused (or that had no gateway) was tried and never sent: it
        // goes again with the next batch anyway, so it never keeps the rows open; only one never
        // tried does (a stop, a gateway given up on, a provider's pause).
        const bool whole = !cut && ledger->m_notTried == 0 && ledger->m_claimedElsewhere == 0
            && ledger->m_settled + ledger->m_leftOut > 0;
        if (!whole)
            return;
        covered = ledger->m_covered;
    }
    // Only the rows of the guardians this batch covered are done with; a stopped batch to another
    // class keeps its own for its "send again". A close that fails leaves them open: the safe side.
    (void)DatabaseManager::instance().closeBatchRows(ledger->m_road, ledger->m_period,
        [&covered](const QString &channel, const QString &contact, const QString &about) {
            const MessageChannel known = channel == QLatin1String("EMAIL") ? MessageChannel::Email
                : channel == QLatin1String("WHATSAPP")                     ? MessageChannel::WhatsApp
                                                                           : MessageChannel::Sms;
            return covered.contains(messageKey(known, contact, about));
        });
}

bool BatchLedger::isKept(const QString &road, const QString &period)
{
    return DatabaseManager::instance().hasOpenBatchRows(road, period);
}

QString BatchLedger::road(const QString &name)
{
    Roads &roads = roadsSeen();
    const QMutexLocker lock(&roads.mutex);
    if (!roads.seen.contains(name))
        roads.seen << name;
    return name;
}

QStringList BatchLedger::roads()
{
    Roads &roads = roadsSeen();
    const QMutexLocker lock(&roads.mutex);
    return roads.seen;
}

} // namespace orvanta
