#pragma once

#include "core/gateways/OutgoingMessage.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace orvanta {

class CommunicationGatewayManager;

enum class MessageChannel { Sms, WhatsApp, Email };

// Messages of one channel (and, for e-mail, one subject).
struct MessageGroup
{
    MessageChannel channel = MessageChannel::Sms;
    QString subject;
    QList<OutgoingMessage> messages;
};

// The messages of a send that may have been delivered: the request of each
// went out whole and no answer came, now or at an earlier send (then it was
// held). No send repeats them by itself; sendAgain repeats exactly these, for
// a user who asked for it knowing that a guardian may read a message twice.
class UnconfirmedSends
{
public:
    // Adds the messages of `messages` whose place `mayHaveBeenDelivered` marks.
    void addMarked(MessageChannel channel, const QList<OutgoingMessage> &messages,
        const QList<bool> &mayHaveBeenDelivered, const QString &subject = QString());
    void add(
        MessageChannel channel, const QList<OutgoingMessage> &messages, const QString &subject = QString());

    int count() const;
    bool isEmpty() const { return count() == 0; }
    // How many of the messages go by `channel`.
    int count(MessageChannel channel) const;
    const QList<MessageGroup> &groups() const { return m_groups; }

private:
    QList<MessageGroup> m_groups;
};

// What sending exactly the unconfirmed messages again did.
struct SentAgain
{
    int total = 0;
    int accepted = 0;
    // Per channel, as many as went by it and were accepted.
    QList<QPair<MessageChannel, QPair<int, int>>> perChannel;
    // The messages a provider accepted this time.
    QList<MessageGroup> acceptedGroups;
    // What each channel's gateway said when something did not go through:
    // "Gateway status (SMS): …".
    QStringList failures;
    // Those whose answer was lost once more.
    UnconfirmedSends stillUnconfirmed;
};

// Sends every message of `unconfirmed` once more, past the rule that holds
// them; the gateways log each one's outcome.
SentAgain sendAgain(CommunicationGatewayManager &gateways, const UnconfirmedSends &unconfirmed);

// "SMS", "WhatsApp" or "e-mail".
QString channelName(MessageChannel channel);

} // namespace orvanta
