#pragma once

#include "core/gateways/GatewaySend.h"
#include "core/gateways/UnconfirmedSends.h"

#include <QString>

#include <functional>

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

} // namespace GuardianMessages

} // namespace orvanta
