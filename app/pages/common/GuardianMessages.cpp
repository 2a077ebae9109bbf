#include "app/pages/common/GuardianMessages.h"

#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/ui/Prompt.h"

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

GuardianAlertOutcome sendAlert(QWidget *parent, CommunicationGatewayManager &gateways, MessageChannel channel,
    const OutgoingMessage &message, const SendAgainWords &words)
{
    GuardianAlertOutcome outcome;
    QString error;
    QList<bool> mayHaveBeenDelivered;
    const QList<OutgoingMessage> one{message};
    switch (channel) {
    case MessageChannel::Sms:
        outcome.sent = gateways.sendSmsBulk(one, nullptr, &error, nullptr, &mayHaveBeenDelivered);
        break;
    case MessageChannel::WhatsApp:
        outcome.sent = gateways.sendWhatsAppBulk(one, nullptr, &error, nullptr, &mayHaveBeenDelivered);
        break;
    case MessageChannel::Email:
        outcome.sent
            = gateways.sendEmailBulk(one, words.title, nullptr, &error, {}, nullptr, &mayHaveBeenDelivered);
        break;
    }
    UnconfirmedSends offered;
    if (!outcome.sent)
        offered.addMarked(channel, one, mayHaveBeenDelivered, words.title);
    while (!offered.isEmpty()) {
        if (!userAsksToSendAgain(parent, offered, words, true)) {
            outcome.mayHaveBeenDelivered = true;
            return outcome;
        }
        const SentAgain round = sendAgain(gateways, offered);
        outcome.sent = round.accepted > 0;
        error = round.failures.join(QLatin1Char('\n'));
        offered = round.stillUnconfirmed;
    }
    if (!outcome.sent)
        outcome.failure = error.isEmpty() ? QStringLiteral("The gateway did not accept the message.") : error;
    return outcome;
}

} // namespace GuardianMessages

} // namespace orvanta
