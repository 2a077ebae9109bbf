#pragma once

#include "core/gateways/UnconfirmedSends.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvanta {

// What the batches of one road to guardians (fee reminders, result slips) sent, message by
// message (its channel, address, subject and text). A batch that did not end whole (a Stop, a
// provider that asked to wait longer than a send waits, a refusal, the school gone) leaves
// what it sent with its road; the next batch of that road in the same school, the user's "send
// again", leaves those messages out, so no guardian who has one is sent it twice; a batch of
// the road to another class or target meanwhile leaves that record as it stands. A message
// that may have gone is none of this ledger's business: the gateways hold it by their own rule
// and the summary offers it by name.
class BatchLedger
{
public:
    // Whether a provider took `message` in an earlier batch of this road that did not end
    // whole, or earlier in this one: it is left out of the send.
    [[nodiscard]] bool sentBefore(
        MessageChannel channel, const QString &subject, const OutgoingMessage &message) const;
    // What a send made of its messages (in its order); the ledger keeps those taken.
    void settle(MessageChannel channel, const QString &subject, const QList<OutgoingMessage> &messages,
        const QList<bool> &delivered, const QList<bool> &mayHaveBeenDelivered);
    // Messages left out of this batch because they went before.
    void noteLeftOut(int count);
    int leftOut() const;
    // Messages of this batch that a send settled as neither taken nor possibly gone.
    int notSent() const;
    // Messages of this batch that a send settled.
    int settled() const;

    // The ledger a new batch of `road` sends through in the school `school` (its identity):
    // what the road's last batch there sent, when that batch did not end whole; else empty.
    [[nodiscard]] static std::shared_ptr<BatchLedger> begin(const QString &road, const QString &school);
    // After the batch: kept for the road's next batch when it did not end whole (`cut`: it was
    // stopped, or its school went; or a message was not sent), else forgotten.
    static void end(
        const QString &road, const QString &school, const std::shared_ptr<BatchLedger> &ledger, bool cut);
    // Whether the road's last batch in `school` did not end whole (what it sent is kept).
    static bool isKept(const QString &road, const QString &school);
    // Names a road to guardians, as its batches' title, and registers it: every page that
    // sends batches names its road so, once, at the program's start.
    static QString road(const QString &name);
    // Every road registered (or that has begun a batch), in the order they were.
    static QStringList roads();

private:
    static QString keyOf(MessageChannel channel, const QString &subject, const OutgoingMessage &message);

    mutable QMutex m_mutex;
    // What earlier batches of the road sent, and what this one took.
    QSet<QString> m_sent;
    // What this batch took: a batch cut short adds it to its road's record.
    QSet<QString> m_sentNow;
    // Every message this batch covered (sent, refused or left out): a batch that ends whole
    // clears these from its road's record, and only these, so another class's or target's
    // stopped batch keeps its own.
    mutable QSet<QString> m_covered;
    int m_leftOut = 0;
    int m_notSent = 0;
    int m_settled = 0;
};

} // namespace orvanta
