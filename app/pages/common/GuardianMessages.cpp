#include "app/pages/common/GuardianMessages.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/BatchLedger.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/records/RoleAccess.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace orvanta {

namespace {

// The one question of every offer.
bool userAsksToSendAgain(
    QWidget *parent, const UnconfirmedSends &unconfirmed, const SendAgainWords &words, bool single)
{
    QString question;
    if (single) {
        const MessageGroup &group = unconfirmed.groups().constFirst();
        question
            = QStringLiteral("The %1 to %2 %3, so it was not sent again. Send it again? The guardian may "
                             "then receive it twice.")
                  .arg(words.noun, group.messages.constFirst().recipient, mayHaveBeenDeliveredText());
    } else {
        // Named, so the user chooses knowing which guardians may have one already.
        QStringList named;
        for (const MessageGroup &group : unconfirmed.groups()) {
            for (const OutgoingMessage &message : group.messages)
                named << message.recipient;
        }
        constexpr qsizetype kNamed = 12;
        QString names = QStringList(named.mid(0, kNamed)).join(QStringLiteral(", "));
        if (named.size() > kNamed)
            names += QStringLiteral(" and %1 more").arg(QString::number(named.size() - kNamed));
        question
            = QStringLiteral("%1 %2 message(s) %3, so they were not sent again: %4. Send exactly those "
                             "%1 again? A guardian may then receive the %2 twice.")
                  .arg(QString::number(unconfirmed.count()), words.noun, mayHaveBeenDeliveredText(), names);
    }
    return Prompt::question(parent, QStringLiteral("%1 Not Confirmed").arg(words.title), question,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void addUp(SentAgain &all, const SentAgain &round)
{
    all.total += round.total;
    all.accepted += round.accepted;
    all.acceptedGroups += round.acceptedGroups;
    all.failures += round.failures;
    all.stillUnconfirmed = round.stillUnconfirmed;
}

// A batch's progress window: Stop, Escape and the title bar's close ask the
// batch to stop and leave the window standing, saying "stopping after this
// message", until the batch ends and takes it down.
class BatchProgressWindow : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;

    // Stays above the window that owns it: a click on the main window under
    // a modal owner (Fee Notices) raises that owner, which would otherwise
    // cover the only Stop it holds.
    void keepAbove(QWidget *owner)
    {
        m_owner = owner ? owner->window() : nullptr;
        if (m_owner)
            m_owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_owner && isVisible()
            && (event->type() == QEvent::WindowActivate || event->type() == QEvent::ZOrderChange
                || event->type() == QEvent::Show)) {
            raise();
        }
        return QProgressDialog::eventFilter(watched, event);
    }
    void reject() override { emit canceled(); }
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        emit canceled();
    }

private:
    QPointer<QWidget> m_owner;
};

} // namespace

namespace GuardianMessages {

QString BatchUnderWay::counts() const
{
    // What the answers said, as in the summary the batch ends with, and the
    // messages on their way while some are; one not yet sent is in none.
    const QString way
        = onTheirWay > 0 ? QStringLiteral(", %1 on their way").arg(QString::number(onTheirWay)) : QString();
    return QStringLiteral("%1 sent, %2 refused, %3 may have gone%4, of %5")
        .arg(QString::number(sent), QString::number(refused), QString::number(mayHaveGone), way,
            QString::number(total));
}

int BatchUnderWay::notSentYet() const
{
    return std::max(0, total - sent - refused - mayHaveGone - onTheirWay);
}

QString BatchUnderWay::words() const
{
    QString text = total > 0 ? QStringLiteral("%1: %2").arg(title, counts())
                             : QStringLiteral("%1: starting").arg(title);
    if (ended)
        text += stoppedByUser ? QStringLiteral("; stopped.") : QStringLiteral("; ended.");
    else if (stopping && onTheirWay > 1)
        text += QStringLiteral("; stopping once those on their way are answered.");
    else if (stopping)
        text += QStringLiteral("; stopping after this message.");
    else
        text += QStringLiteral("\u2026");
    return text;
}

void BatchCountsNow::moved(int done, int total)
{
    const QMutexLocker lock(&m_mutex);
    m_moved = true;
    m_done = done;
    m_total = total;
}

void BatchCountsNow::tallied(const CommunicationGatewayManager::SentTally &tally)
{
    const QMutexLocker lock(&m_mutex);
    m_tallied = true;
    m_tally = tally;
}

void BatchCountsNow::into(BatchUnderWay &batch) const
{
    const QMutexLocker lock(&m_mutex);
    if (m_moved) {
        batch.done = m_done;
        batch.total = m_total;
    }
    if (m_tallied) {
        batch.sent = m_tally.sent;
        batch.refused = m_tally.refused;
        batch.mayHaveGone = m_tally.mayHaveGone;
        batch.onTheirWay = m_tally.onTheirWay;
    }
}

BatchesUnderWay &BatchesUnderWay::instance()
{
    static BatchesUnderWay batches;
    return batches;
}

quint64 BatchesUnderWay::add(
    const QString &title, std::function<void()> stop, std::shared_ptr<const BatchCountsNow> now)
{
    BatchUnderWay batch;
    batch.id = m_next++;
    batch.title = title;
    batch.startedBy = DatabaseManager::instance().actingUser().username;
    batch.school = GatewaySend::School::open();
    m_batches.append(batch);
    m_stops.append({batch.id, std::move(stop)});
    if (now)
        m_countsNow.append({batch.id, std::move(now)});
    emit changed();
    return batch.id;
}

QList<BatchUnderWay> BatchesUnderWay::batchesCountedNow() const
{
    QList<BatchUnderWay> counted = m_batches;
    for (BatchUnderWay &batch : counted) {
        for (const auto &entry : m_countsNow) {
            if (entry.first == batch.id)
                entry.second->into(batch);
        }
    }
    return counted;
}

void BatchesUnderWay::moved(quint64 id, int done, int total)
{
    for (BatchUnderWay &batch : m_batches) {
        if (batch.id == id && (batch.done != done || batch.total != total)) {
            batch.done = done;
            batch.total = total;
            emit changed();
        }
    }
}

void BatchesUnderWay::tallied(quint64 id, const CommunicationGatewayManager::SentTally &tally)
{
    for (BatchUnderWay &batch : m_batches) {
        if (batch.id == id
            && (batch.sent != tally.sent || batch.refused != tally.refused
                || batch.mayHaveGone != tally.mayHaveGone || batch.onTheirWay != tally.onTheirWay)) {
            batch.sent = tally.sent;
            batch.refused = tally.refused;
            batch.mayHaveGone = tally.mayHaveGone;
            batch.onTheirWay = tally.onTheirWay;
            emit changed();
        }
    }
}

void BatchesUnderWay::markStopping(quint64 id)
{
    for (BatchUnderWay &batch : m_batches) {
        if (batch.id == id && !batch.stopping) {
            batch.stopping = true;
            emit changed();
        }
    }
}

void BatchesUnderWay::markEnded(quint64 id)
{
    for (BatchUnderWay &batch : m_batches) {
        if (batch.id == id && !batch.ended) {
            batch.ended = true;
            batch.stoppedByUser = batch.stopping;
            // Nothing is left to stop: the line's Stop is done with.
            batch.stopping = true;
            emit changed();
        }
    }
}

void BatchesUnderWay::stop(quint64 id)
{
    // Copied out: the stop may tell the registry, which changes the list.
    std::function<void()> stopIt;
    for (const auto &entry : std::as_const(m_stops)) {
        if (entry.first == id)
            stopIt = entry.second;
    }
    if (stopIt)
        stopIt();
}

void BatchesUnderWay::remove(quint64 id)
{
    const auto before = m_batches.size();
    m_batches.removeIf([id](const BatchUnderWay &batch) { return batch.id == id; });
    m_stops.removeIf([id](const QPair<quint64, std::function<void()>> &entry) { return entry.first == id; });
    m_countsNow.removeIf([id](const QPair<quint64, std::shared_ptr<const BatchCountsNow>> &entry) {
        return entry.first == id;
    });
    if (m_batches.size() != before)
        emit changed();
}

BatchSight batchSightOf(const BatchUnderWay &batch, const UserAccount &user)
{
    if (user.username.isEmpty())
        return BatchSight::Counts;
    if (RoleAccess::isHeadRole(user.role))
        return BatchSight::CountsAndStop;
    if (!batch.startedBy.isEmpty() && batch.startedBy == user.username)
        return BatchSight::CountsAndStop;
    return BatchSight::None;
}

namespace {

// Whether the sender of a batch, or a head role, is at the desk: signed in,
// with no sign-in dialog open over the window.
bool senderAtTheDesk(const UserAccount &sender)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("orvanta::LoginDialog"))
            return false;
    }
    const UserAccount user = DatabaseManager::instance().currentUser();
    if (user.username == sender.username)
        return true;
    return !user.username.isEmpty() && RoleAccess::isHeadRole(user.role);
}

} // namespace

void whenSenderIsAtTheDesk(const UserAccount &sender, std::function<void()> tell)
{
    if (senderAtTheDesk(sender)) {
        tell();
        return;
    }
    QTimer::singleShot(250, qApp,
        [sender, tell = std::move(tell)]() mutable { whenSenderIsAtTheDesk(sender, std::move(tell)); });
}

bool askBeforeCuttingBatches(QWidget *parent, const QString &action, const QString &consequence)
{
    // A batch that ended has nothing left to cut: only its summary waits.
    QList<BatchUnderWay> batches = BatchesUnderWay::instance().batchesCountedNow();
    batches.removeIf([](const BatchUnderWay &batch) { return batch.ended; });
    if (batches.isEmpty())
        return true;
    // Another user's batch is not this user's to cut, nor to read the
    // counts of: the action waits for the sender or a head. Nor is it cut
    // while nobody is signed in (a school opened in place signed the user
    // out): stopping is nobody's then, whatever the line shows.
    const UserAccount user = DatabaseManager::instance().currentUser();
    const bool othersBatch
        = std::any_of(batches.cbegin(), batches.cend(), [&user](const BatchUnderWay &batch) {
              return batchSightOf(batch, user) != BatchSight::CountsAndStop;
          });
    if (othersBatch) {
        Prompt::information(parent, QStringLiteral("Messages Still Going Out"),
            QStringLiteral("Messages to guardians that another user started are still going out. Only that "
                           "user or a head may cut them short: ask them to stop the messages, or wait until "
                           "they end, then %1.")
                .arg(action));
        return false;
    }
    // Each batch with what the cut does to it: those on their way get their
    // answers (a request is never cut off half sent), the rest do not go.
    QStringList lines;
    int onTheirWay = 0;
    for (const BatchUnderWay &batch : batches) {
        onTheirWay += batch.onTheirWay;
        QString line = QStringLiteral("\u2022 %1: starting").arg(batch.title);
        if (batch.total > 0) {
            BatchUnderWay answered = batch;
            answered.onTheirWay = 0;
            const QString way = batch.onTheirWay == 0 ? QStringLiteral("none is on its way")
                : batch.onTheirWay == 1               ? QStringLiteral("the one on its way gets its answer")
                                        : QStringLiteral("the %1 on their way get their answers")
                                              .arg(QString::number(batch.onTheirWay));
            line = QStringLiteral("\u2022 %1: %2; %3, the other %4 are not sent")
                       .arg(batch.title, answered.counts(), way, QString::number(batch.notSentYet()));
        }
        if (batch.stopping)
            line += QStringLiteral(" (stopping)");
        lines << line;
    }
    const QString way = onTheirWay == 0 ? QStringLiteral("no message is on its way and")
        : onTheirWay == 1               ? QStringLiteral("the message on its way gets its answer and")
                                        : QStringLiteral("the %1 messages on their way get their answers and")
                                .arg(QString::number(onTheirWay));
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Messages Still Going Out");
    request.text = QStringLiteral("Messages to guardians are still going out:\n%1\n\nIf you %2 now, %3 the "
                                  "rest are not sent; %4\n\n%5 anyway?")
                       .arg(lines.join(QLatin1Char('\n')), action, way, consequence,
                           action.left(1).toUpper() + action.mid(1));
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    if (Prompt::ask(request) != QMessageBox::Yes)
        return false;
    // What the question promised holds from this moment: the message on
    // its way gets its answer and none after it goes, while further
    // questions (a restore's password) are still open.
    for (const BatchUnderWay &batch : BatchesUnderWay::instance().batches())
        BatchesUnderWay::instance().stop(batch.id);
    return true;
}

QString cutLine(const BatchUnderWay &batch, const QString &how)
{
    // Those still on their way have no answer the batch heard: their rows
    // say "may have been delivered", and so does the line, never "not sent".
    BatchUnderWay counted = batch;
    counted.mayHaveGone += std::exchange(counted.onTheirWay, 0);
    QString line = QStringLiteral("%1: %2 at %3").arg(batch.title, how, counted.counts());
    if (batch.onTheirWay > 0) {
        line += batch.onTheirWay == 1 ? QStringLiteral(" (1 of them on its way, with no answer yet)")
                                      : QStringLiteral(" (%1 of them on their way, with no answer yet)")
                                            .arg(QString::number(batch.onTheirWay));
    }
    return line + QStringLiteral("; the other %1 were not sent.").arg(QString::number(counted.notSentYet()));
}

void logBatchesCutByQuitting()
{
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return;
    for (const BatchUnderWay &batch : BatchesUnderWay::instance().batchesCountedNow()) {
        // Into the school it sent for only (a sandbox left before, another school put in its place).
        if (GatewaySend::standing(batch.school) != GatewaySend::Standing::Stands)
            continue;
        (void)db.logAudit(QStringLiteral("GUARDIAN_BATCH_CUT"),
            cutLine(batch,
                batch.ended ? QStringLiteral("ended (its summary was not told before the program ended)")
                            : QStringLiteral("cut short by quitting the program")));
    }
}

namespace {

// A batch `stopped` (its Stop, a restore's question) or `cut` short of its
// end otherwise (a gateway the school changed, a sender switched off, its
// school closed and opened again: a message it never tried) leaves its cut
// in the activity log of its school, in the sender's name; one that ran to
// its end leaves its summary.
void logIfCutShort(quint64 id, const UserAccount &sender, bool sameSchool, bool stopped, bool cut)
{
    if (!sameSchool || !(stopped || cut))
        return;
    for (const BatchUnderWay &batch : BatchesUnderWay::instance().batchesCountedNow()) {
        if (batch.id != id || batch.total == 0)
            continue;
        const ActingUserScope actingFor(sender);
        (void)DatabaseManager::instance().logAudit(QStringLiteral("GUARDIAN_BATCH_CUT"),
            cutLine(batch, stopped ? QStringLiteral("stopped") : QStringLiteral("ended short")));
    }
}

} // namespace

void sendAfterwards(QWidget *page, const QString &what,
    std::function<void(CommunicationGatewayManager &gateways, SendOutcome &outcome)> send,
    std::function<void(const SendOutcome &outcome)> record)
{
    const QPointer<QWidget> owner(page);
    const auto tell = [owner](const QString &text) {
        if (!owner)
            return;
        if (auto *window = qobject_cast<QMainWindow *>(owner->window()))
            window->statusBar()->showMessage(text, 20000);
    };
    tell(QStringLiteral("%1: sending\u2026").arg(what));
    auto outcome = std::make_shared<SendOutcome>();
    // The outcome is recorded in the name of whoever sent, also when
    // another user has signed in by the time the gateway answers.
    const UserAccount sender = DatabaseManager::instance().actingUser();
    // No context: the outcome belongs to the record, which outlives the
    // page; `tell` and `record` look for the page themselves.
    GatewaySend::start(
        nullptr,
        [outcome, send = std::move(send)](
            CommunicationGatewayManager &gateways) { send(gateways, *outcome); },
        [outcome, what, tell, sender, record = std::move(record)](bool sameSchool) {
            // With no record of its own to write on (another school put in
            // place, the school restored from a copy older than the record),
            // the outcome is told and says so.
            QString unmarked;
            if (record && !sameSchool)
                unmarked = QStringLiteral(" (the school it was for was closed or replaced: not recorded)");
            if (sameSchool && record) {
                const SendOutcomeScope actingFor(sender);
                if (actingFor.recordsStand())
                    record(*outcome);
                else
                    unmarked = QStringLiteral(" (the school was restored from a copy older than its record: "
                                              "not recorded)");
            }
            tell(QStringLiteral("%1: %2%3").arg(what, outcome->words(), unmarked));
        },
        nullptr, false,
        // Dropped at the program's end before its request: nothing of it
        // left the computer, and its record says "not sent", never "may
        // have been delivered".
        [record] {
            if (!record)
                return;
            SendOutcome notSent;
            notSent.error = QStringLiteral("the program ended before it went out");
            record(notSent);
        });
}

void sendBatch(QWidget *owner, const CommunicationGatewayManager *from, const BatchWords &words,
    std::function<void(CommunicationGatewayManager &gateways, const BatchProgress &progress)> send,
    std::function<void(bool sameSchool, bool ownerGone)> finished)
{
    // Shared by the window and the batch's thread: the stop asked for, and
    // the progress window while it stands.
    struct State
    {
        std::atomic_bool stopping{false};
        QPointer<QProgressDialog> window;
        quint64 id = 0;
        QString label;
        int done = 0;
        int total = 0;
        CommunicationGatewayManager::SentTally tally;
        // The same counts, kept by the batch's own thread as it tells them.
        std::shared_ptr<BatchCountsNow> now = std::make_shared<BatchCountsNow>();
    };
    auto state = std::make_shared<State>();
    state->label = words.label;
    if (state->label.endsWith(QLatin1String("...")))
        state->label.chop(3);
    auto *progress = new BatchProgressWindow(words.label, QStringLiteral("Stop"), 0, 1, owner);
    progress->setObjectName(words.objectName);
    progress->setWindowTitle(words.title);
    // Never modal: a modal progress window spins a loop of its own at each
    // step, where the window and the portal act meanwhile.
    progress->setWindowModality(Qt::NonModal);
    progress->keepAbove(owner);
    progress->setMinimumDuration(800);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    // Wide enough for its title and its longest line ("… stopping after
    // this message."), never the narrow box whose title was cut.
    const QFontMetrics metrics(progress->font());
    progress->setMinimumWidth(std::max({420, metrics.horizontalAdvance(words.title) + 180,
        metrics.horizontalAdvance(state->label
            + QStringLiteral(
                "\u2026 50 sent, 50 refused, 50 may have gone, of 50; stopping after this message."))
            + 60}));
    state->window = progress;
    const auto showText = [state] {
        if (!state->window)
            return;
        BatchUnderWay counted;
        counted.total = state->total;
        counted.sent = state->tally.sent;
        counted.refused = state->tally.refused;
        counted.mayHaveGone = state->tally.mayHaveGone;
        counted.onTheirWay = state->tally.onTheirWay;
        QString text = state->total > 0 ? QStringLiteral("%1\u2026 %2").arg(state->label, counted.counts())
                                        : state->label + QStringLiteral("\u2026");
        if (state->stopping) {
            text += counted.onTheirWay > 1
                ? QStringLiteral("; stopping once those on their way are answered.")
                : QStringLiteral("; stopping after this message.");
        }
        state->window->setLabelText(text);
        // The bar follows the answers as the counts do: the progress told
        // before each request lags the answers of a request carrying many
        // messages (84 % read with 49 of 50 settled).
        if (state->total > 0) {
            const int settled = counted.sent + counted.refused + counted.mayHaveGone;
            state->window->setMaximum(state->total);
            state->window->setValue(std::min(state->total, std::max(state->done, settled)));
        }
    };
    // QProgressDialog hides itself on "canceled" through a connection it
    // made with the old string syntax, which only the same syntax undoes;
    // left, Stop took the window away and "stopping" was never seen.
    QObject::disconnect(progress, SIGNAL(canceled()), progress, SLOT(cancel()));
    // Stop is told at once: the message on the wire still gets its answer
    // (it is never cut off half sent), and none after it goes. The window
    // and the main window's line say so until the batch ends.
    const auto stop = [state, showText] {
        if (state->stopping.exchange(true))
            return;
        BatchesUnderWay::instance().markStopping(state->id);
        showText();
        if (state->window) {
            if (auto *stopButton = state->window->findChild<QPushButton *>())
                stopButton->setEnabled(false);
        }
    };
    QObject::connect(progress, &QProgressDialog::canceled, progress, stop);
    state->id = BatchesUnderWay::instance().add(words.title, stop, state->now);
    const BatchProgress told = [state, showText](int done, int total) {
        // What the quit counts as still waiting.
        GatewaySend::messagesLeft(total - done);
        state->now->moved(done, total);
        QMetaObject::invokeMethod(
            qApp,
            [state, showText, done, total] {
                state->done = done;
                state->total = total;
                BatchesUnderWay::instance().moved(state->id, done, total);
                if (!state->window)
                    return;
                state->window->setMaximum(std::max(1, total));
                state->window->setValue(done);
                showText();
            },
            Qt::QueuedConnection);
        return !state->stopping && !GatewaySend::ending();
    };
    const QPointer<QWidget> ownerStill(owner);
    const bool hadOwner = owner != nullptr;
    // The outcome (its entry in the activity log, a summary told without
    // its window) is the sender's, also when another user has signed in by
    // the time the batch ends.
    const UserAccount sender = DatabaseManager::instance().actingUser();
    // No context: the outcome is told also when the owner was closed.
    // Each answer moves the counts at once, also those that come after the
    // last request went (which no progress before a request would show).
    const CommunicationGatewayManager::TallyTold tallied
        = [state, showText](const CommunicationGatewayManager::SentTally &tally) {
              state->now->tallied(tally);
              QMetaObject::invokeMethod(
                  qApp,
                  [state, showText, tally] {
                      state->tally = tally;
                      BatchesUnderWay::instance().tallied(state->id, tally);
                      showText();
                  },
                  Qt::QueuedConnection);
          };
    // Every batch of a road sends through the road's ledger: what its last batch in this school
    // sent, when that one did not end whole, is left out ("send again" after a stop reaches only
    // those not reached), and what this one sends is kept for the next until one ends whole.
    std::shared_ptr<BatchLedger> ledger = BatchLedger::begin(words.title, words.period);
    GatewaySend::start(
        nullptr,
        [told, tallied, ledger, send = std::move(send)](CommunicationGatewayManager &gateways) {
            gateways.setTallyTold(tallied);
            gateways.setBatchLedger(ledger);
            const auto noLongerTold = qScopeGuard([&gateways] {
                gateways.setTallyTold({});
                gateways.setBatchLedger({});
            });
            send(gateways, told);
        },
        [state, ownerStill, hadOwner, sender, ledger, finished = std::move(finished)](bool sameSchool) {
            // Into the school it sent for only: one gone meanwhile keeps its rows open.
            BatchLedger::end(ledger, state->stopping || !sameSchool || GatewaySend::ending(), sameSchool);
            logIfCutShort(state->id, sender, sameSchool, state->stopping, ledger->notTried() > 0);
            BatchesUnderWay::instance().markEnded(state->id);
            if (state->window)
                delete state->window.data();
            // The summary and its offer are the sender's: they wait for the
            // sender (or a head) at the desk, never open over the next
            // person's sign-in.
            whenSenderIsAtTheDesk(sender, [state, ownerStill, hadOwner, sender, finished, sameSchool] {
                const ActingUserScope actingFor(sender);
                // The line stays while the summary is told; it goes with it,
                // also when telling it throws.
                const auto told = qScopeGuard([state] { BatchesUnderWay::instance().remove(state->id); });
                finished(sameSchool, hadOwner && !ownerStill);
            });
        },
        from, true);
}

QString batchPeriod(const QString &term, const QString &year)
{
    return QStringLiteral("%1 %2").arg(term.trimmed(), year.trimmed());
}

void tellWithoutOwner(const QString &title, const QString &text, bool sameSchool)
{
    const QString line
        = QStringLiteral("%1: %2").arg(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget)) {
            window->statusBar()->showMessage(line, 60000);
            break;
        }
    }
    // The summary reached no box: the activity log keeps it.
    if (sameSchool)
        (void)DatabaseManager::instance().logAudit(QStringLiteral("GUARDIAN_BATCH_OUTCOME"), line);
}

QWidget *windowForClosedOwner(const QString &title, const QString &text, bool sameSchool)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString sender = db.actingUser().username;
    QWidget *shown = nullptr;
    if (!sender.isEmpty() && db.currentUser().username == sender) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(widget) && widget->isVisible()) {
                shown = widget;
                break;
            }
        }
    }
    if (!shown) {
        tellWithoutOwner(title, text, sameSchool);
        return nullptr;
    }
    if (sameSchool) {
        const QString line
            = QStringLiteral("%1: %2").arg(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        (void)db.logAudit(QStringLiteral("GUARDIAN_BATCH_OUTCOME"), line);
    }
    return shown;
}

namespace {

// One offer and, when taken, one round of sends again off the window's
// thread; the next offer follows its outcome. Ends, telling `finished`,
// when nothing is left to offer, the user declines, the window asked is
// gone, or the school the messages belong to is no longer the open one.
struct Offer
{
    QPointer<QWidget> parent;
    bool hadParent = false;
    const CommunicationGatewayManager *from = nullptr;
    SendAgainWords words;
    SentAgain all;
    UnconfirmedSends offered;
    std::function<void(const SentAgain &all, bool sameSchool)> finished;
    // Each round's outcome is logged in the name of the user who sent.
    UserAccount sender;
};

void offerRound(const std::shared_ptr<Offer> &offer)
{
    if (offer->offered.isEmpty() || (offer->hadParent && !offer->parent)
        || !userAsksToSendAgain(offer->parent, offer->offered, offer->words, false)) {
        if (offer->finished)
            offer->finished(offer->all, true);
        return;
    }
    auto round = std::make_shared<SentAgain>();
    const UnconfirmedSends offered = offer->offered;
    // A round sends again as many messages as the broadcast left
    // unconfirmed (dozens with a silent gateway): it is followed in the
    // window's line like the broadcast, with its count and its Stop, and
    // quitting or a restore asks about it, until its summary is told.
    struct RoundState
    {
        std::atomic_bool stopping{false};
        quint64 id = 0;
        std::shared_ptr<BatchCountsNow> now = std::make_shared<BatchCountsNow>();
    };
    auto state = std::make_shared<RoundState>();
    const int total = offered.count();
    state->id = BatchesUnderWay::instance().add(
        QStringLiteral("%1 Sent Again").arg(offer->words.title),
        [state] {
            if (!state->stopping.exchange(true))
                BatchesUnderWay::instance().markStopping(state->id);
        },
        state->now);
    state->now->moved(0, total);
    BatchesUnderWay::instance().moved(state->id, 0, total);
    // Sent again through the road's ledger: while the road's last batch is kept as unfinished,
    // those taken now join what it sent, and its "send again" leaves them out too.
    const QString road = offer->words.road;
    const QString period = offer->words.period;
    // Every round of a road goes through a ledger: a message another desk has sent since it was
    // offered is left out, and another desk's claim on one is taken over in the write that sends.
    const bool unfinished = !road.isEmpty() && BatchLedger::isKept(road, period);
    const std::shared_ptr<BatchLedger> ledger
        = road.isEmpty() ? nullptr : BatchLedger::beginChosen(road, period, unfinished);
    GatewaySend::start(
        nullptr,
        [round, offered, state, total, ledger](CommunicationGatewayManager &gateways) {
            gateways.setBatchLedger(ledger);
            // Asked before each request (a message of its own), told how
            // many are done: the count moves on, and Stop holds back the rest.
            gateways.setGoOn([state, total](int settled) {
                const int done = std::min(settled, total);
                state->now->moved(done, total);
                QMetaObject::invokeMethod(
                    qApp, [state, done, total] { BatchesUnderWay::instance().moved(state->id, done, total); },
                    Qt::QueuedConnection);
                return !state->stopping;
            });
            gateways.setTallyTold([state](const CommunicationGatewayManager::SentTally &tally) {
                state->now->tallied(tally);
                QMetaObject::invokeMethod(
                    qApp, [state, tally] { BatchesUnderWay::instance().tallied(state->id, tally); },
                    Qt::QueuedConnection);
            });
            const auto noLongerAsked = qScopeGuard([&gateways] {
                gateways.setGoOn({});
                gateways.setTallyTold({});
                gateways.setBatchLedger({});
            });
            *round = sendAgain(gateways, offered);
        },
        [offer, round, state, ledger](bool sameSchool) {
            // The rows these wrote stay open: the batch they belong to is unfinished whatever
            // these did (cut); the claims taken over that a release left go now.
            BatchLedger::end(ledger, true, sameSchool);
            logIfCutShort(
                state->id, offer->sender, sameSchool, state->stopping, ledger && ledger->notTried() > 0);
            BatchesUnderWay::instance().markEnded(state->id);
            // The line stays while the round's summary is told.
            const auto told = qScopeGuard([state] { BatchesUnderWay::instance().remove(state->id); });
            const ActingUserScope actingFor(offer->sender);
            addUp(offer->all, *round);
            QStringList counts;
            for (const auto &channel : round->perChannel) {
                counts << QStringLiteral("%1 of %2 %3")
                              .arg(QString::number(channel.second.first),
                                  QString::number(channel.second.second), channelName(channel.first));
            }
            QString text = QStringLiteral("Sent again: %1 message(s) accepted by the gateway.")
                               .arg(counts.join(QStringLiteral(", ")));
            for (const QString &failure : round->failures)
                text += QLatin1Char('\n') + failure;
            const QString title = QStringLiteral("%1 Sent Again").arg(offer->words.title);
            if (offer->hadParent && !offer->parent)
                tellWithoutOwner(title, text, sameSchool);
            else
                Prompt::information(offer->parent, title, text);
            if (!sameSchool) {
                if (offer->finished)
                    offer->finished(offer->all, false);
                return;
            }
            offer->offered = round->stillUnconfirmed;
            offerRound(offer);
        },
        offer->from);
}

} // namespace

void tellAndOfferAgain(QWidget *parent, const CommunicationGatewayManager *from, const QString &summaryTitle,
    const QString &summaryText, const UnconfirmedSends &unconfirmed, const SendAgainWords &words,
    std::function<void(const SentAgain &all, bool sameSchool)> finished)
{
    // The summary counts what the offer after it counts: messages held
    // from an earlier send are among those offered, so they are named here.
    QString text = summaryText;
    if (!unconfirmed.isEmpty()) {
        text += QStringLiteral("\n\nIn all, %1 %2 message(s) %3 (counting any held from an earlier send) and "
                               "were not sent again.")
                    .arg(QString::number(unconfirmed.count()), words.noun, mayHaveBeenDeliveredText());
    }
    Prompt::information(parent, summaryTitle, text);
    auto offer = std::make_shared<Offer>();
    offer->parent = parent;
    offer->hadParent = parent != nullptr;
    offer->from = from;
    offer->words = words;
    offer->offered = unconfirmed;
    offer->finished = std::move(finished);
    offer->sender = DatabaseManager::instance().actingUser();
    offerRound(offer);
}

} // namespace GuardianMessages

} // namespace orvanta
