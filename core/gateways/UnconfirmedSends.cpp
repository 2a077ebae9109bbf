/*
 * Collects messages whose delivery is uncertain into groups by channel and subject, and sends
 * those groups again on request. Additions end in one merge step, so a channel and subject pair
 * has a single group. The resend makes one bulk gateway call per group, then uses the per-message
 * flags, matched by index, to sort out what was accepted and what is uncertain once more. It
 * leaves the collection it was given unchanged and returns the remainder as a new one.
 */
#include "core/gateways/UnconfirmedSends.h"

#include "core/gateways/CommunicationGatewayManager.h"

namespace orvanta {

void UnconfirmedSends::addMarked(MessageChannel channel, const QList<OutgoingMessage> &messages,
    const QList<bool> &mayHaveBeenDelivered, const QString &subject)
{
    QList<OutgoingMessage> marked;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // QList::value gives false past the end, so a flag list shorter than the messages leaves
        // the rest unmarked.
        if (mayHaveBeenDelivered.value(i))
            marked << messages.at(i);
    }
    add(channel, marked, subject);
}

void UnconfirmedSends::add(
    MessageChannel channel, const QList<OutgoingMessage> &messages, const QString &subject)
{
    // Without this, a call that marks nothing would store an empty group, and sendAgain would call
    // a gateway for it.
    if (messages.isEmpty())
        return;
    for (MessageGroup &group : m_groups) {
        // The subject is part of the key because sendEmailBulk takes one subject for its whole
        // batch. Messages are appended without a duplicate check.
        if (group.channel == channel && group.subject == subject) {
            group.messages += messages;
            return;
        }
    }
    m_groups.append({channel, subject, messages});
}

int UnconfirmedSends::count() const
{
    int total = 0;
    for (const MessageGroup &group : m_groups)
        total += int(group.messages.size());
    return total;
}

int UnconfirmedSends::count(MessageChannel channel) const
{
    int total = 0;
    for (const MessageGroup &group : m_groups) {
        if (group.channel == channel)
            total += int(group.messages.size());
    }
    return total;
}

QString channelName(MessageChannel channel)
{
    switch (channel) {
    case MessageChannel::Sms:
        return QStringLiteral("SMS");
    case MessageChannel::WhatsApp:
        return QStringLiteral("WhatsApp");
    case MessageChannel::Email:
        return QStringLiteral("e-mail");
    }
    return QString();
}

SentAgain sendAgain(CommunicationGatewayManager &gateways, const UnconfirmedSends &unconfirmed)
{
    SentAgain outcome;
    for (const MessageGroup &group : unconfirmed.groups()) {
        int sent = 0;
        QString error;
        QList<bool> delivered;
        QList<bool> mayHaveBeenDelivered;
        bool ok = false;
        switch (group.channel) {
        case MessageChannel::Sms:
            ok = gateways.sendSmsBulk(group.messages, &sent, &error, &delivered, &mayHaveBeenDelivered,
                UnconfirmedMessages::SendAgain);
            break;
        case MessageChannel::WhatsApp:
            ok = gateways.sendWhatsAppBulk(group.messages, &sent, &error, &delivered, &mayHaveBeenDelivered,
                UnconfirmedMessages::SendAgain);
            break;
        case MessageChannel::Email:
            ok = gateways.sendEmailBulk(group.messages, group.subject, &sent, &error, {}, &delivered,
                &mayHaveBeenDelivered, UnconfirmedMessages::SendAgain);
            break;
        }
        const int total = int(group.messages.size());
        outcome.total += total;
        outcome.accepted += sent;
        bool merged = false;
        // E-mail can have several groups, one per subject: 3 of 5 under one and 4 of 4 under
        // another become a single entry, 7 of 9.
        for (auto &channel : outcome.perChannel) {
            if (channel.first == group.channel) {
                channel.second.first += sent;
                channel.second.second += total;
                merged = true;
            }
        }
        if (!merged)
            outcome.perChannel.append({group.channel, {sent, total}});
        MessageGroup accepted{group.channel, group.subject, {}};
        for (qsizetype i = 0; i < group.messages.size(); ++i) {
            if (delivered.value(i))
                accepted.messages << group.messages.at(i);
        }
        if (!accepted.messages.isEmpty())
            outcome.acceptedGroups << accepted;
        outcome.stillUnconfirmed.addMarked(
            group.channel, group.messages, mayHaveBeenDelivered, group.subject);
        // An error text is reported even when the call succeeded; a false result without text
        // counts only if fewer were sent than asked.
        if (!error.isEmpty() || (!ok && sent < total)) {
            // The two-argument arg() fills both places in one pass, so a "%1" inside the gateway's
            // error text stays as it is.
            outcome.failures << QStringLiteral("Gateway status (%1): %2")
                                    .arg(channelName(group.channel),
                                        error.isEmpty() ? QStringLiteral("the gateway reported a failure.")
                                                        : error);
        }
    }
    return outcome;
}

} // namespace orvanta
