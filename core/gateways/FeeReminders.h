#pragma once

#include "core/gateways/OutgoingMessage.h"
#include "core/gateways/UnconfirmedSends.h"
#include "core/records/Records.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace orvanta {

class CommunicationGatewayManager;

// What the bursar sets before reminders go out.
struct FeeReminderOptions
{
    QDate dueDate;
    QString paymentChannels; // as typed; trimmed where it is used
    QString schoolName;
};

// What became of one broadcast of fee reminders.
struct FeeReminderOutcome
{
    int learners = 0;        // learners owing more than 0.01, one reminder each
    int smsRecipients = 0;   // messages handed to the SMS gateway
    int emailRecipients = 0; // messages handed to the e-mail gateway
    int smsSent = 0;         // accepted by a provider
    int emailSent = 0;
    // Left out: a provider took them in the earlier broadcast that did not end whole (its
    // "send again"); no notice is written for them again.
    int smsLeftOut = 0;
    int emailLeftOut = 0;
    // The gateway's failure text; empty when nothing failed or when no
    // guardian was reached on that channel (it was not used).
    QString smsStatus;
    QString emailStatus;
    // Why the reminders' notice rows could not be written; empty when they were.
    QString noticeStatus;
    // The school the reminders were written for was closed or replaced
    // while they went out: the rest were not sent, and nothing was written
    // into the school that stands now.
    bool schoolChanged = false;
    // The messages that may have been delivered (their request went out
    // whole and no answer came, now or at an earlier press): never sent
    // again unless the bursar asks for exactly these.
    UnconfirmedSends unconfirmed;
};

namespace FeeReminders {

// The personal reminder of one learner, as the guardian reads it by SMS.
QString reminderText(const StudentRecord &learner, const FeeReminderOptions &options);
// The HTML e-mail carrying that reminder; every value is escaped.
QString reminderEmailBody(const StudentRecord &learner, const FeeReminderOptions &options);

// The reminders of one broadcast with every text written out: each
// learner owing more than 0.01, that learner's SMS text and e-mail body, and
// the notice to log. Made by prepare() on the window's thread, where the
// school's settings (the currency symbol among them) are read; a send
// thread only hands the texts on and never reads the settings itself.
class FeeReminderBatch
{
public:
    int learners() const { return int(m_reminded.size()); }

private:
    friend FeeReminderBatch prepare(const QList<StudentRecord> &, const FeeReminderOptions &);
    friend FeeReminderOutcome send(
        CommunicationGatewayManager &, const FeeReminderBatch &, const std::function<bool(int, int)> &);

    struct Reminded
    {
        StudentRecord learner;
        // The text the guardian reads by SMS, and the notice's text.
        QString text;
        // The learner's place in the SMS and e-mail lists; -1: none.
        qsizetype smsPlace = -1;
        qsizetype mailPlace = -1;
    };
    QList<Reminded> m_reminded;
    QList<OutgoingMessage> m_sms;
    QList<OutgoingMessage> m_mail;
};

// Writes the reminders of `learners`, on the window's thread.
FeeReminderBatch prepare(const QList<StudentRecord> &learners, const FeeReminderOptions &options);

// Sends each guardian of a reminded learner that learner's own reminder, as
// `batch` holds it, by SMS and by e-mail (one batch each, a personal text
// per recipient), and only then logs one FEE_REMINDER notice per learner
// whose text is the text sent and whose status is that guardian's own
// outcome: "SENT" when every message to the guardian (SMS, e-mail) was
// accepted, "PARTIAL" when one of two was, "FAILED" when none was,
// "UNCONFIRMED" when none failed but an e-mail may have been delivered (it
// went out whole and the link dropped before the server answered),
// "NO_CONTACT" when the guardian has neither phone nor e-mail. A channel no
// guardian has is not used.
// `progress` is told how many of the messages are done before each SMS
// request (several go at once, each judged by its own answer) and before
// each e-mail; answering false stops the sending there (nothing
// more goes out, and nothing is logged when nothing went out at all). It
// runs on a thread of its own with a detached copy of the gateways: every
// read and write of the school passes through `gateways.onSchool`, and
// stops the rest when that school is gone.
FeeReminderOutcome send(CommunicationGatewayManager &gateways, const FeeReminderBatch &batch,
    const std::function<bool(int done, int total)> &progress = {});

// The subject of every reminder e-mail.
QString reminderSubject();

} // namespace FeeReminders

} // namespace orvanta
