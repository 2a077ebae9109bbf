#include "app/pages/common/GuardianMessages.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <atomic>
#include <memory>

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
        question = QStringLiteral("%1 %2 message(s) %3, so they were not sent again. Send exactly those %1 "
                                  "again? A guardian may then receive the %2 twice.")
                       .arg(QString::number(unconfirmed.count()), words.noun, mayHaveBeenDeliveredText());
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

} // namespace

namespace GuardianMessages {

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
            if (sameSchool && record) {
                const ActingUserScope actingFor(sender);
                record(*outcome);
            }
            tell(QStringLiteral("%1: %2").arg(what, outcome->words()));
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
    };
    auto state = std::make_shared<State>();
    auto *progress = new QProgressDialog(words.label, QStringLiteral("Stop"), 0, 1, owner);
    progress->setObjectName(words.objectName);
    progress->setWindowTitle(words.title);
    // Never modal: a modal progress window spins a loop of its own at each
    // step, where the window and the portal act meanwhile.
    progress->setWindowModality(Qt::NonModal);
    progress->setMinimumDuration(800);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    state->window = progress;
    // Stop is told at once: the message on the wire still gets its answer
    // (it is never cut off half sent), and none after it goes.
    QObject::disconnect(progress, &QProgressDialog::canceled, progress, &QProgressDialog::cancel);
    QObject::connect(progress, &QProgressDialog::canceled, progress, [state, label = words.label] {
        state->stopping = true;
        if (!state->window)
            return;
        QString stoppingLabel = label;
        if (stoppingLabel.endsWith(QLatin1String("...")))
            stoppingLabel.chop(3);
        state->window->setLabelText(
            QStringLiteral("%1\u2026 stopping after this message.").arg(stoppingLabel));
        if (auto *stop = state->window->findChild<QPushButton *>())
            stop->setEnabled(false);
    });
    const BatchProgress told = [state](int done, int total) {
        // What the quit counts as still waiting.
        GatewaySend::messagesLeft(total - done);
        QMetaObject::invokeMethod(
            qApp,
            [state, done, total] {
                if (!state->window)
                    return;
                state->window->setMaximum(std::max(1, total));
                state->window->setValue(done);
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
    GatewaySend::start(
        nullptr,
        [told, send = std::move(send)](CommunicationGatewayManager &gateways) { send(gateways, told); },
        [state, ownerStill, hadOwner, sender, finished = std::move(finished)](bool sameSchool) {
            if (state->window)
                delete state->window.data();
            const ActingUserScope actingFor(sender);
            finished(sameSchool, hadOwner && !ownerStill);
        },
        from, true);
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
    GatewaySend::start(
        nullptr,
        [round, offered](CommunicationGatewayManager &gateways) { *round = sendAgain(gateways, offered); },
        [offer, round](bool sameSchool) {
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
    Prompt::information(parent, summaryTitle, summaryText);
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
