#pragma once

#include "core/gateways/UnconfirmedSends.h"
#include "core/records/AcademicRecords.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvanta {

// What the batches of one road to guardians (fee reminders, result slips) took, guardian by
// guardian. The record is the school's own: every message a batch sends has its notice row
// (written "may have been delivered" before its request, settled with the answer), and a batch's
// rows carry its road and period (the term it belongs to) and stay open until a batch of that road
// and period ends whole. The next batch of the road in the same period, the user's "send again",
// leaves out every message an open row says the provider took (SENT), on that channel, to that
// address by its guardian's key (keyOf) and about that learner (a guardian of two learners has two
// messages), whatever the text says now (a due date moved at midnight):
// so a restart, or the batch's objects gone, never sends one twice, and another school's file has
// none of these rows. A new period is a new round: everyone is sent. A message that may have gone
// is none of this ledger's business: the gateways hold it by their own rule and the summary offers
// it by name.
class BatchLedger
{
public:
    // The road's registered name and the period its messages belong to.
    BatchLedger(QString road, QString period);
    const QString &roadName() const { return m_road; }
    const QString &period() const { return m_period; }

    // Whether the provider took `message` in an earlier batch of this road and period that did
    // not end whole (as `remember` last read the school's rows), or earlier in this one.
    [[nodiscard]] bool sentBefore(MessageChannel channel, const OutgoingMessage &message) const;
    // Whether an earlier batch of this road and period sent `message` with no answer (its open
    // row still says it may have gone, and none says it was taken): held, named in the summary's
    // offer, never sent again unless chosen. Never for the sends again the user chose.
    [[nodiscard]] bool heldBefore(MessageChannel channel, const OutgoingMessage &message) const;
    // The sends again of what the user chose from an offer (beginChosen): none is held, and
    // another desk's claim on one of them is taken over.
    bool sendsWhatWasChosenOnly() const;
    // The school's open rows of this road, period and channel (contact, learner, status, id),
    // oldest first, written since the last read of the channel (readTo), read on the window's
    // thread right before a send. A row is written once: what the rows read before said stands
    // beside the new ones. A row changed since it was read (settled, closed) is kept as read:
    // "may have gone" stays held and "taken" stays taken, the safe side of each.
    void remember(MessageChannel channel, const QList<ParentNoticeRecord> &rows);
    // The newest row id of the channel read so far (0: none read yet).
    qint64 readTo(MessageChannel channel) const;
    void setReadTo(MessageChannel channel, qint64 id);
    // This batch's own name on its claims (batch_claims): another batch, on this desk or
    // another, has another.
    const QString &desk() const { return m_desk; }
    // The claim `message` is sent under.
    static BatchClaim claimOf(MessageChannel channel, const OutgoingMessage &message);
    // Messages another desk had claimed when this batch came to them: held and offered by name,
    // and the batch does not end whole while there was one (its rows stay open for a send again).
    void noteClaimedElsewhere(int count);
    // What the write before a message's own request found another desk had done with it since
    // this batch's look before its requests: it went (a row says the provider took it), it was
    // requested with no answer (its row may have been delivered), or another desk is sending it
    // now (its live claim, `claim`). The request did not go; the send reports the message so.
    enum class Found { Went, RequestedNoAnswer, BeingSent };
    void noteFound(
        MessageChannel channel, const OutgoingMessage &message, Found found, const BatchClaim &claim = {});
    // What noteFound said of `message`, with the claim it named; false when nothing.
    bool found(MessageChannel channel, const OutgoingMessage &message, Found *found,
        BatchClaim *claim = nullptr) const;
    // What a send made of its messages (in its order); the ledger keeps those taken, also while
    // (or when) their rows could not be written.
    void settle(MessageChannel channel, const QList<OutgoingMessage> &messages, const QList<bool> &delivered,
        const QList<bool> &mayHaveBeenDelivered);
    // Messages of this batch never tried (stopped, a gateway given up on, a provider's pause, a
    // record that could not be read or claimed): the batch did not run to its end.
    void noteNotTried(int count);
    int notTried() const;
    // Messages left out of this batch because they went before.
    void noteLeftOut(int count);
    int leftOut() const;
    // Messages of this batch that a send settled as neither taken nor possibly gone (refused,
    // no gateway, or never tried).
    int notSent() const;
    // Messages of this batch that a send settled.
    int settled() const;

    // The ledger a new batch of `road` sends through for `period` in the open school.
    [[nodiscard]] static std::shared_ptr<BatchLedger> begin(const QString &road, const QString &period);
    // The ledger the sends again chosen from a batch's offer go through. Whether a chosen message
    // went meanwhile (another desk's batch sent it, and may have ended whole and closed its rows)
    // is read from every row of the road written since the road's latest batch began, open or
    // closed. Their rows stay open only while the road's batch is `unfinished`: after one that
    // ended whole they are the road's rows, closed, and the next batch is a new round.
    [[nodiscard]] static std::shared_ptr<BatchLedger> beginChosen(
        const QString &road, const QString &period, bool unfinished);
    // Whether the rows written through this ledger stay open for the road's next batch.
    bool keepsRowsOpen() const { return m_keepsRowsOpen; }
    // After the batch, on the window's thread while its school is the open one: a batch that ran
    // to its end (not `cut`: not stopped, its school still open, every message tried: sent,
    // refused, or may have gone) closes the open rows of the guardians it covered, and only those,
    // so another class's stopped batch keeps its own. What the provider refused was never sent and
    // goes again with the next batch whatever the rows say; it never keeps the rows open. A cut
    // batch leaves its rows open for the next, which leaves out what this one had taken.
    // Whatever it was, a batch ending in its school lets go of the claims a release after a send
    // could not remove (the file was locked then): each of their messages has its row by now.
    static void end(const std::shared_ptr<BatchLedger> &ledger, bool cut, bool sameSchool);
    // This batch's claims a release could not remove, to be let go with the next release or at
    // the end (takeUnreleased hands them over and forgets them).
    void keepUnreleased(MessageChannel channel, const QList<BatchClaim> &claims);
    [[nodiscard]] QList<BatchClaim> takeUnreleased(MessageChannel channel);
    // Whether the road has open rows for `period` in the open school (a batch that did not end whole).
    static bool isKept(const QString &road, const QString &period);
    // Names a road to guardians, as its batches' title, and registers it: every page that
    // sends batches names its road so, once, at the program's start.
    static QString road(const QString &name);
    // Every road registered (or that has begun a batch), in the order they were.
    static QStringList roads();
    // The channel as the notice rows name it ("SMS", "WHATSAPP", "EMAIL").
    static QString rowChannel(MessageChannel channel);
    // The address as one guardian's key: an e-mail address as typed, any case; a phone by its national
    // number, so "0711 000 001" and "+254 711 000 001" are one guardian.
    static QString keyOf(MessageChannel channel, const QString &address);

private:
    const QString m_road;
    const QString m_period;
    const QString m_desk;
    bool m_keepsRowsOpen = true;
    mutable QMutex m_mutex;
    // What the school's open rows said at the last read: taken, and may have gone.
    QSet<QString> m_stored;
    QSet<QString> m_held;
    // Each guardian's latest row read, and the newest id read, by channel.
    QHash<QString, QString> m_lastStatus;
    QHash<QString, qint64> m_readTo;
    int m_claimedElsewhere = 0;
    QHash<QString, QPair<Found, BatchClaim>> m_found;
    QHash<QString, QList<BatchClaim>> m_unreleased;
    bool m_chosen = false;
    // What this batch took: known before (or without) its row.
    QSet<QString> m_sentNow;
    // Every guardian this batch covered (sent, refused or left out): a batch that ends whole
    // closes these rows of its road, and only these.
    mutable QSet<QString> m_covered;
    int m_leftOut = 0;
    int m_notSent = 0;
    int m_notTried = 0;
    int m_settled = 0;
};

} // namespace orvanta
