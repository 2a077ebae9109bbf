#pragma once

#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/SmtpClient.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// What the SMS, WhatsApp and e-mail dispatches share.
namespace orvanta::dispatch {

// The dispatch time of the notices: local time to the second, a "T"
// between date and time, no zone.
QString timestamp();

// The same text for every recipient.
QList<OutgoingMessage> sameText(const QStringList &recipients, const QString &text);

// True when the list is empty or one of its texts is blank.
bool lacksContent(const QList<OutgoingMessage> &messages);

// Telephone numbers as the gateways send them: each number a recipient
// field names (phoneRecipients: a guardian field of two numbers is two
// messages), fields that name none dropped, a number with the same text as an earlier one dropped, in the
// order of first appearance. The same number with another text stays: that
// is another message.
QList<OutgoingMessage> cleanPhoneMessages(const QList<OutgoingMessage> &messages);

// The recipient fields of `messages` that name no number anyone can be sent
// to, trimmed, each once (blank ones left out): what the user is told was
// not sent.
QStringList unreadablePhones(const QList<OutgoingMessage> &messages);

// E-mail addresses: trimmed, kept when not empty and holding "@", a repeat
// of an address with the same body dropped.
QList<OutgoingMessage> cleanEmailMessages(const QList<OutgoingMessage> &messages);

// Runs of messages that share one text, in the order of first appearance.
QList<QList<OutgoingMessage>> groupByText(const QList<OutgoingMessage> &messages);

QStringList recipientsOf(const QList<OutgoingMessage> &messages);

// The messages a provider accepted, kept by recipient and text as the
// dispatch sent them (after cleaning).
using AcceptedMessages = QSet<QPair<QString, QString>>;
void markAccepted(AcceptedMessages &accepted, const QList<OutgoingMessage> &messages);

// For each message of `input`, as the caller handed it over, whether it went
// out: every recipient the cleaning makes of it (`cleanRecipients`: the
// numbers of a guardian field), with its text, was accepted. A repeat of a
// message that went out went out; a field that names nobody did not.
QList<bool> deliveredEach(const QList<OutgoingMessage> &input, const AcceptedMessages &accepted,
    QStringList (*cleanRecipients)(const QString &));
QString cleanEmailAddress(const QString &address);
// For each message of `input`, whether it may have been delivered: not
// every recipient of it accepted, but each either accepted or sent with no
// answer (`unconfirmed`).
QList<bool> unconfirmedEach(const QList<OutgoingMessage> &input, const AcceptedMessages &accepted,
    const AcceptedMessages &unconfirmed, QStringList (*cleanRecipients)(const QString &));
// The address as a list of one, or none (deliveredEach).
QStringList cleanEmailAddresses(const QString &address);

// The five credentials of a configuration, which no error text or log may carry.
QStringList credentialsOf(const GatewayConfig &config);

// What a provider said when it refused a request, for the user to read: the
// message of a JSON error answer ("error.message", "message", "error",
// "description"), else the answer's text folded to one line and cut to 300
// characters; the time-out or refusal of the request itself when it had no
// answer. The credentials of `config` are masked.
QString providerRefusal(const QString &service, const GatewayHttpResult &result, const GatewayConfig &config);

// `url` with one query item added, keeping whatever query it already has.
QUrl withQueryItem(const QUrl &url, const QString &key, const QString &value);

// `base` with one more path segment, percent-encoded so that a value from
// the settings can never climb out of its place in the path. A segment of
// dots alone gives an invalid URL, which no request reaches.
QUrl withPathSegment(const QUrl &base, const QString &segment);

// A message that went nowhere because its channel has no gateway set up.
// Nothing keeps it to send later, so its notice row and its entry say that
// it was not sent, never that it was queued. `channel` names the message
// ("SMS", "WhatsApp", "Email"), `gateway` the gateway ("SMS", "WhatsApp",
// "email").
inline constexpr char kNotSentNoGateway[] = "NOT_SENT_NO_GATEWAY";

// The notice status of a message whose request went out whole with no
// answer of the provider's: it may have been delivered.
inline constexpr char kUnconfirmed[] = "UNCONFIRMED";
// The notice status of a message not sent again because an earlier send of
// the very same message may have delivered it.
inline constexpr char kHeldUnconfirmed[] = "NOT_SENT_MAY_HAVE_BEEN_DELIVERED";

// Why a request that was not accepted did not go out, in the reasons a
// batch's summary counts ("may have been delivered", "refused by the
// server", "time limit", "no connection or login").
SmtpNotSent notSentReason(const GatewayHttpResult &result);

// What became of a batch for the user, or empty when every message went
// out: the failure itself for a batch of one, else "8 of 10 sent; 1 may have
// been delivered (…); 1 not sent (refused by the server)", followed by the
// failure when none went out, or whenever `alwaysSayFailure` (a run stopped
// by a provider that asked to be left alone for now says when to try again).
// A provider's words for several recipients, each said once with its count
// when there are several kinds: "InsufficientBalance", or
// "InvalidPhoneNumber (2), InsufficientBalance (1)".
QString wordsCounted(const QStringList &words);

QString batchOutcomeText(int sent, int total, const QList<SmtpNotSent> &notSent, const QString &failure,
    bool alwaysSayFailure = false);

// Takes out of `messages` (cleaned) those whose latest notice on `channel`
// with `title` says that they may have been delivered (or were held for
// that): a later press never sends them again by itself.
QList<OutgoingMessage> takeUnconfirmed(
    QList<OutgoingMessage> &messages, const QString &channel, const QString &title);
QString notSentNoGatewayText(const QString &channel, const QString &recipient, const QString &gateway);

} // namespace orvanta::dispatch
