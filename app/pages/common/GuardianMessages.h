#pragma once

#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/gateways/UnconfirmedSends.h"
#include "core/records/UserAccount.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace orvanta {

// What the messages of an offer are called: "Reminders" and "reminder",
// "Guardian SMS" and "SMS alert".
struct SendAgainWords
{
    QString title;
    QString noun;
    // The batch road the messages belong to (BatchLedger::road), when a batch sent them: what
    // the sends again take is kept with what the road's unfinished batch sent.
    QString road;
    // The period the road's messages belong to (its term and year), as the batch named it.
    QString period;
};

// Every send to guardians ends here, so none leaves the user without the
// offer: a message whose request went out whole and got no answer is never
// sent again by itself, and only here may the user send exactly those again,
// told that a guardian may then receive one twice.
namespace GuardianMessages {

// Shows a send's summary and, when some of its messages may have been
// delivered, offers to send exactly those again. Declined, nothing more is
// sent; accepted, each goes once more off the window's thread (a copy of
// `from`, null: the program's own gateways) and the outcome is told, and
// those whose answer was lost once more are offered again. `finished`
// then hears what the sends again did, all together, and whether the
// school they were sent for is still the open one (the caller writes into
// it only then). A `parent` closed meanwhile is offered nothing more.
void tellAndOfferAgain(QWidget *parent, const CommunicationGatewayManager *from, const QString &summaryTitle,
    const QString &summaryText, const UnconfirmedSends &unconfirmed, const SendAgainWords &words,
    std::function<void(const SentAgain &all, bool sameSchool)> finished = {});

// Every message a page sends as part of its work (a visit's SMS, a pass's
// SMS, an alert to the head) goes here, after the page's own result (the
// stored visit, the receipt) is in the user's hands. `send` runs off the
// window's thread (GatewaySend); the window's status line says "<what>:
// sending…" and then the outcome ("SMS sent", "SMS not confirmed — may have
// been delivered", "SMS not sent: …"); `record`, when given, writes the
// outcome into the page's record, on the window's thread, only while the
// school the send began on is still the open one: a page taken down
// meanwhile (rebuilt by a sign-in) leaves the record it stored to be told
// all the same; `record` checks its own page before touching it.
void sendAfterwards(QWidget *page, const QString &what,
    std::function<void(CommunicationGatewayManager &gateways, SendOutcome &outcome)> send,
    std::function<void(const SendOutcome &outcome)> record = {});

// What a batch's progress window says: its title, its text, and the
// object name tests find it by.
struct BatchWords
{
    QString title;
    QString label;
    QString objectName;
    // The period the batch's messages belong to: its term and year (batchPeriod), or, for a road
    // with no term, the batch's own subject. A "send again" in the same period skips whom the
    // school's rows say the road reached; a new period sends everyone.
    QString period = {};
};

// The period of a road's messages for `term` of `year`.
QString batchPeriod(const QString &term, const QString &year);

// Told from a batch's own thread how many of its messages are done; shows
// it in the progress window (by a queued call, never waiting for the
// window) and answers false once "Stop" was pressed or the program is
// ending: the batch sends nothing after that.
using BatchProgress = std::function<bool(int done, int total)>;

// A batch of messages to guardians (fee reminders, result slips). `send`
// runs off the window's thread through GatewaySend with a detached copy of
// `from` (null: the program's own gateways), so every read and write of
// the school it makes is done on the window's thread and only while the
// school it began on is open. A progress window that blocks nothing (no
// nested loop) shows how far it is, its "Stop" stopping before the next
// message. `finished` runs on the window's thread when the batch ends, once
// any replacement has settled, told whether the school it began on is
// still the open one and whether `owner` was closed meanwhile (then the
// outcome is told through tellWithoutOwner, never on a widget that is gone).
void sendBatch(QWidget *owner, const CommunicationGatewayManager *from, const BatchWords &words,
    std::function<void(CommunicationGatewayManager &gateways, const BatchProgress &progress)> send,
    std::function<void(bool sameSchool, bool ownerGone)> finished);

// A batch under way, as the main window's batch line shows it.
struct BatchUnderWay
{
    quint64 id = 0;
    QString title;     // "Fee Reminders"
    QString startedBy; // the user name of who started it
    // The school it sends for: its cut is written there only.
    GatewaySend::School school;
    int done = 0;  // messages done so far (answered, or not sent)
    int total = 0; // messages of the batch; 0 until the batch has counted them
    // What the answers said so far, as the summary counts them.
    int sent = 0;        // taken by the provider
    int refused = 0;     // refused or failed
    int mayHaveGone = 0; // sent with no answer, or held as such
    // Requested and not answered yet: a Stop or a quit lets each get its
    // answer, so none of them is counted as not sent.
    int onTheirWay = 0;
    bool stopping = false;
    // Every message went or was held: the line stays while the summary
    // waits to be told, and says the batch is over (nothing to stop).
    bool ended = false;
    bool stoppedByUser = false; // ended by its Stop (or a quit's)
    // "Fee Reminders: 3 sent, 1 refused, 0 may have gone, of 50"
    // (+ "; stopping after this message.", or "; ended.")
    QString words() const;
    // "3 sent, 1 refused, 0 may have gone, of 50", with ", 4 on their way"
    // before "of" while some are.
    QString counts() const;
    // Those of `total` neither answered nor on their way: once the batch is
    // stopped or cut, they are not sent.
    int notSentYet() const;
};

// A batch's counts as its own thread tells them, on any thread: read where
// the queued words of the thread are no longer delivered (the program's end,
// once the sends' threads are joined), so what the last answers said is in
// the record of the cut.
class BatchCountsNow
{
public:
    void moved(int done, int total);
    void tallied(const CommunicationGatewayManager::SentTally &tally);
    // `batch` with the counts as told last.
    void into(BatchUnderWay &batch) const;

private:
    mutable QMutex m_mutex;
    bool m_moved = false;
    bool m_tallied = false;
    int m_done = 0;
    int m_total = 0;
    CommunicationGatewayManager::SentTally m_tally;
};

// Every batch under way, from its start until its summary has been told (on
// the window's thread). The main window shows them in a line of its own,
// whichever page or dialog is open, each with its Stop; a question before
// quitting or replacing the school names them.
class BatchesUnderWay : public QObject
{
    Q_OBJECT

public:
    static BatchesUnderWay &instance();
    QList<BatchUnderWay> batches() const { return m_batches; }
    bool isEmpty() const { return m_batches.isEmpty(); }
    // Asks a batch to stop before its next message; the one on the wire
    // still gets its answer. Unknown ids are ignored.
    void stop(quint64 id);

    // Every batch with the counts its own thread told last (BatchCountsNow).
    QList<BatchUnderWay> batchesCountedNow() const;

    // Used by sendBatch. `now`: the counts the batch's thread keeps itself.
    quint64 add(
        const QString &title, std::function<void()> stop, std::shared_ptr<const BatchCountsNow> now = {});
    void moved(quint64 id, int done, int total);
    void tallied(quint64 id, const CommunicationGatewayManager::SentTally &tally);
    void markStopping(quint64 id);
    // The batch sends no more: its Stop is done with, its words say so.
    void markEnded(quint64 id);
    void remove(quint64 id);

signals:
    void changed();

private:
    QList<BatchUnderWay> m_batches;
    QList<QPair<quint64, std::function<void()>>> m_stops;
    QList<QPair<quint64, std::shared_ptr<const BatchCountsNow>>> m_countsNow;
    quint64 m_next = 1;
};

// What the window shows of a batch under way to whoever is at it: one rule
// for the batch line, its Stop, the quit question and the batch's own
// boxes. Signed in: the batch is seen and stopped by the user who started
// it, or by a head role, whose right it is to stop any batch of the school;
// a Teacher signed in after the Principal's fee reminders began neither
// reads nor stops them. Nobody signed in (the window signed out): the
// counts only, so a walk-up sees the window is still sending, and no Stop,
// which is nobody's to press. A batch whose starter is not known is a head
// role's alone to stop.
enum class BatchSight { None, Counts, CountsAndStop };
[[nodiscard]] BatchSight batchSightOf(const BatchUnderWay &batch, const UserAccount &user);

// Runs `tell` (a batch's summary, its offer to send again) once the user
// who sent the batch, or a head role, is signed in at the desk and no
// sign-in is open: keys typed for the next person's sign-in never answer
// it, and nobody else is asked to send in the sender's name. Until then
// the batch's line stays, and `tell` waits.
void whenSenderIsAtTheDesk(const UserAccount &sender, std::function<void()> tell);

// Before an action that cuts every batch under way (quitting, a school put
// in place of the open one): when one runs, asks whether to go on, naming
// each batch, how far it is and what becomes of the rest (`consequence`),
// with No as the default. True when no batch runs or the user said Yes;
// Yes stops every batch at once (none sends another message). A batch the
// user may not stop (another user's, for one who is not a head) is not
// the user's to cut: the action is refused, naming no counts.
[[nodiscard]] bool askBeforeCuttingBatches(
    QWidget *parent, const QString &action, const QString &consequence);

// The outcome of a batch whose window was closed while it ran: in the main
// window's status line and, while the school it was sent for is open, in
// the activity log, so nothing of it is lost.
void tellWithoutOwner(const QString &title, const QString &text, bool sameSchool);

// A batch's summary whose dialog was closed while it ran: kept in the
// activity log (while the school it was sent for is open), and the main
// window to tell it on, whole in a box and followed by the offer to send
// again, when one stands and the user signed in is the one who sent.
// Null when none does (nobody or another user signed in: the summary is not
// theirs): it is then told in the status line, as tellWithoutOwner does.
[[nodiscard]] QWidget *windowForClosedOwner(const QString &title, const QString &text, bool sameSchool);

// Every batch still under way as the program really ends after the user
// agreed to quit, in the activity log of the school it sent for when that is
// the open one, with the counts its thread told last: called once the sends'
// threads are joined (GatewaySend::finishAtExit), those on their way at the
// question have had their answers or are held as may have gone (the batch's
// own thread is stopped before it can tell its outcome). Yes to
// askBeforeCuttingBatches has stopped each already.
void logBatchesCutByQuitting();

// The activity log's line of a batch cut short, `how` ("cut short by
// quitting the program", "stopped"): sent + refused + may have gone (those
// still on their way among them) + not sent = its total.
QString cutLine(const BatchUnderWay &batch, const QString &how);

} // namespace GuardianMessages

} // namespace orvanta
