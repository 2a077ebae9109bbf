#pragma once

#include "core/database/DatabaseManager.h"
#include "core/database/RecordsStoredAt.h"

#include <QString>

#include <functional>

class QObject;

namespace orvanta {

class CommunicationGatewayManager;

// A message to a peer is never waited for on the window's thread: while a
// gateway keeps silent the window, and the portal it serves, would act
// inside the wait (a restore, a sandbox), and whatever the send recorded
// after it would land in another school. Every send that a page or a
// portal request makes as part of its work passes through here, after its
// own record is stored:
// - `send` runs on a thread of its own with a copy of the gateway service
//   (CommunicationGatewayManager::detachedForSend); each read and write of
//   the school it makes (notices, the activity log, the held-message check)
//   is done on the window's thread, and only while the school open at
//   start() is still the open one and no replacement is under way;
// - `done` runs on the window's thread once the send has ended, told
//   whether that school is still the open one (it writes its outcome into
//   the record only then), once no other action's steps run
//   (ActionSteps) and any replacement has settled, and not at all when
//   `context` is gone.
// What became of one SMS (or one alert) sent through GatewaySend: filled on
// the send's thread, read in its `done`.
struct SendOutcome
{
    bool accepted = false;
    // The request went out whole and no answer came: neither sent nor
    // failed, and never told as "No SMS".
    bool mayHaveBeenDelivered = false;
    QString error;

    // One SMS to `recipient`, held (not sent again) when its last send may
    // have been delivered.
    void sendSms(CommunicationGatewayManager &gateways, const QString &recipient, const QString &text);
    // An alert to the school's administrator (sendAdminAlert).
    void sendAdminAlert(CommunicationGatewayManager &gateways, const QString &category, const QString &text);
    // The digest to the administrator (sendDailyDigestText).
    void sendDigest(CommunicationGatewayManager &gateways, const QString &text);

    // "SMS sent", "SMS not confirmed — may have been delivered", or "SMS not
    // sent: <why>".
    QString words() const;
};

// What became of a send, written after the provider (or the service)
// answered: a mark on the record it was sent for, the send's outcome, what
// the service made. It is written as the account that asked for the send
// was judged when it asked (its record's own checked write came just
// before): the provider took or refused the request whatever another desk
// did to the account since, and a mark refused for it would leave the record
// saying "may have been delivered" of a message the provider took. Anything
// the account asks for afresh (a batch's next claim, a new send) is judged
// afresh on its stored row. The one scope every after-send write of a
// send's own `done` and `notBegun` opens; `sender` is the acting user read
// when the send was asked for.
// The record a send was asked for was stored just before it began; its mark
// is written only in a school that came through that point of its history
// (RecordsStoredAt): the same school restored from an older backup may hold
// another record at its id, with a send of its own out. There the mark is
// refused and the outcome is told, never written on the other record.
class SendOutcomeScope
{
public:
    explicit SendOutcomeScope(const UserAccount &sender);

    // Whether the record the send was for can stand in the open school (a
    // send told outside its `done`: yes). When false, the caller says what
    // became of the message with no record to mark.
    [[nodiscard]] bool recordsStand() const { return m_records.stand(); }

private:
    ActingUserScope m_scope;
    RecordsStoredAt m_records;
};

namespace GatewaySend {

// The school a send is for, known by its identity (kept in the school), not
// by the open generation: the same school opened again (a sandbox left, its
// own backup restored) is still the send's school, and what became of the
// send is written there; another school's backup, or a sandbox, is not.
struct School
{
    quint64 generation = 0;
    // DatabaseManager::schoolIdentity(); empty for a school without one,
    // which is then known by its generation alone.
    QString identity;
    bool sandbox = false;
    // Where its history stood when the send began (after its record).
    HistoryPoint history;

    // The school open now; on the window's thread.
    static School open();
};

// Where a send's school is now, on the window's thread: open (`Stands`);
// away for a while (a replacement under way, a sandbox open over it, no
// school open, the open school not yet ready for writes: its outcome waits
// for it); or gone for good (`Gone`: another school stands at its place).
enum class Standing { Stands, Away, Gone };
Standing standing(const School &school);

// `from`: the gateway service the send copies; null for the program's own.
// The send waits its turn while maxThreads() sends are on the wire. A
// `batch` (many messages, each waiting for its provider) takes at most all
// threads but one: a single message (a sickbay or gate-pass SMS) never waits
// behind batches for its turn. Once the program is ending nothing starts,
// and no `done` runs any more.
// `notBegun`: for a send the program's end dropped before it began, run on
// the window's thread when its school stands: it records the message as not
// sent (nothing of it left the computer).
// `guardianMessages`: how many messages to guardians the send carries (0:
// none, such as a feature request); a batch that learns its count as it
// goes tells it through messagesLeft. The quit says how many still wait.
void start(QObject *context, std::function<void(CommunicationGatewayManager &gateways)> send,
    std::function<void(bool sameSchool)> done, const CommunicationGatewayManager *from = nullptr,
    bool batch = false, std::function<void()> notBegun = {}, int guardianMessages = 1);

// Sends started and not yet done.
int running();
// How many threads send at most, and how many do now.
int maxThreads();
int threads();
// Whether the program is ending: a batch stops before its next message.
bool ending();

// On a send's thread: how many of its guardian messages it has still to
// send (a batch, before each message). Elsewhere it does nothing.
void messagesLeft(int left);
// The guardian messages of the sends queued or under way that have not
// gone yet; on any thread.
int guardianMessagesWaiting();

// Runs `work` on the window's thread for a send of `school`, waiting for it
// there. While the school is away (a replacement, a sandbox opened over it)
// it waits until the school stands again when `waitForSchool`, else it does
// not run; false, without running it, once another school stands in its
// place or the program is ending. On the window's thread it runs at once
// when the school stands, else not at all.
// `judgedAs`: the work writes what became of the send's requests, and acts
// as that account was judged when the send began (SendOutcomeScope), never
// re-judged on its stored row; else it acts for the send's user as the row
// stands now.
[[nodiscard]] bool onSchoolThread(const School &school, const std::function<void()> &work,
    bool waitForSchool = true, const UserAccount *judgedAs = nullptr);

// At the program's end, on the window's thread once its loop has ended:
// sends not yet begun are dropped (each one's `notBegun` runs); those on the wire get `waitMs` to end,
// their own reads and writes of the school run meanwhile (nothing else
// does); then every wait for a provider (HTTP or SMTP) is cut short, no
// new request goes, and for a short while more they write what became of
// the messages cut short (a request out whole may have been delivered);
// after that nothing more of theirs reaches the school, and their threads
// are joined. Called again when the application object goes, so no send
// thread outlives it.
void finishAtExit(int waitMs);

// Test hook: lets sends start again after finishAtExit.
void resumeForTests();

} // namespace GatewaySend

} // namespace orvanta
