#pragma once

#include "core/gateways/UnconfirmedSends.h"

#include <QString>

class QWidget;

namespace orvanta {

class CommunicationGatewayManager;

// What the messages of an offer are called: "Reminders" and "reminder",
// "Guardian SMS" and "SMS alert".
struct SendAgainWords
{
    QString title;
    QString noun;
};

// What became of one alert to a guardian.
struct GuardianAlertOutcome
{
    bool sent = false;
    // Its answer was lost and the user chose not to send it again.
    bool mayHaveBeenDelivered = false;
    // Why it was not sent, for a message that surely was not; empty when it
    // was, or when the user already read that it may have been delivered.
    QString failure;
};

// Every send to guardians ends here, so none leaves the user without the
// offer: a message whose request went out whole and got no answer is never
// sent again by itself, and only here may the user send exactly those again,
// told that a guardian may then receive one twice.
namespace GuardianMessages {

// Shows a send's summary and, when some of its messages may have been
// delivered, offers to send exactly those again. Declined, nothing more is
// sent; accepted, each goes once more and the outcome is told, and those
// whose answer was lost once more are offered again. Returns what the
// sends again did, all together.
[[nodiscard]] SentAgain tellAndOfferAgain(QWidget *parent, CommunicationGatewayManager &gateways,
    const QString &summaryTitle, const QString &summaryText, const UnconfirmedSends &unconfirmed,
    const SendAgainWords &words);

// Sends one alert (an e-mail one with the words' title as its subject).
// When its answer is lost the user reads that it may have been delivered
// and is asked whether to send it again.
[[nodiscard]] GuardianAlertOutcome sendAlert(QWidget *parent, CommunicationGatewayManager &gateways,
    MessageChannel channel, const OutgoingMessage &message, const SendAgainWords &words);

} // namespace GuardianMessages

} // namespace orvanta
