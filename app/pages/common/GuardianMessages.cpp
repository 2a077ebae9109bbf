#include "app/pages/common/GuardianMessages.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/ui/Prompt.h"

#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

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
        });
}

SentAgain tellAndOfferAgain(QWidget *parent, CommunicationGatewayManager &gateways,
    const QString &summaryTitle, const QString &summaryText, const UnconfirmedSends &unconfirmed,
    const SendAgainWords &words)
{
    Prompt::information(parent, summaryTitle, summaryText);
    SentAgain all;
    UnconfirmedSends offered = unconfirmed;
    while (!offered.isEmpty() && userAsksToSendAgain(parent, offered, words, false)) {
        const SentAgain round = sendAgain(gateways, offered);
        addUp(all, round);
        QStringList counts;
        for (const auto &channel : round.perChannel) {
            counts << QStringLiteral("%1 of %2 %3")
                          .arg(QString::number(channel.second.first), QString::number(channel.second.second),
                              channelName(channel.first));
        }
        QString text = QStringLiteral("Sent again: %1 message(s) accepted by the gateway.")
                           .arg(counts.join(QStringLiteral(", ")));
        for (const QString &failure : round.failures)
            text += QLatin1Char('\n') + failure;
        Prompt::information(parent, QStringLiteral("%1 Sent Again").arg(words.title), text);
        offered = round.stillUnconfirmed;
    }
    return all;
}

} // namespace GuardianMessages

} // namespace orvanta
