#include "core/gateways/FeeReminders.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayDispatch.h"

#include <QScopeGuard>

namespace orvanta {

namespace {

bool owes(const StudentRecord &learner)
{
    return learner.feeBalance > 0.01;
}

// What became of one message to a guardian.
enum class MessageFate { Delivered, MayHaveBeenDelivered, Failed };

// A guardian's own outcome, from the messages sent to that guardian alone:
// a batch that went out in part says nothing about any one of its messages.
// A message that may have been delivered (its answer was lost after it went
// out) is neither: with none accepted, or none failed, it makes the outcome
// UNCONFIRMED. PARTIAL says that something was accepted and something not.
QString statusOf(const QList<MessageFate> &fates)
{
    if (fates.isEmpty())
        return QStringLiteral("NO_CONTACT");
    const qsizetype delivered = fates.count(MessageFate::Delivered);
    const qsizetype failed = fates.count(MessageFate::Failed);
    if (delivered == fates.size())
        return QStringLiteral("SENT");
    if (failed == 0 || (delivered == 0 && failed < fates.size()))
        return QStringLiteral("UNCONFIRMED");
    return delivered > 0 ? QStringLiteral("PARTIAL") : QStringLiteral("FAILED");
}

MessageFate fateOf(const QList<bool> &delivered, const QList<bool> &mayHaveBeenDelivered, qsizetype place)
{
    if (delivered.value(place))
        return MessageFate::Delivered;
    return mayHaveBeenDelivered.value(place) ? MessageFate::MayHaveBeenDelivered : MessageFate::Failed;
}

} // namespace

namespace FeeReminders {

QString reminderText(const StudentRecord &learner, const FeeReminderOptions &options)
{
    const QString channels = options.paymentChannels.trimmed();
    const QString via = channels.isEmpty() ? QString() : QStringLiteral(" via %1").arg(channels);
    return QStringLiteral(
        "Dear Parent, %1 (Adm: %2) has an outstanding fee balance of %3 at %4. Please clear by %5%6.")
        .arg(learner.fullName, learner.admissionNo,
            LocalizationManager::instance()->formatMoney(learner.feeBalance), options.schoolName,
            options.dueDate.toString(Qt::ISODate), via);
}

QString reminderEmailBody(const StudentRecord &learner, const FeeReminderOptions &options)
{
    return QStringLiteral("<h2>Official Institutional Fee Reminder</h2><p>%1</p><p>Regards,<br><b>%2</b></p>")
        .arg(reminderText(learner, options).toHtmlEscaped(), options.schoolName.toHtmlEscaped());
}

FeeReminderBatch prepare(const QList<StudentRecord> &learners, const FeeReminderOptions &options)
{
    FeeReminderBatch batch;
    for (const StudentRecord &learner : learners) {
        if (!owes(learner))
            continue;
        FeeReminderBatch::Reminded reminded{learner, reminderText(learner, options), -1, -1};
        const QString phone = learner.guardianPhone.trimmed();
        const QString email = learner.guardianEmail.trimmed();
        if (!phone.isEmpty()) {
            reminded.smsPlace = batch.m_sms.size();
            batch.m_sms.append({phone, reminded.text, learner.admissionNo});
        }
        if (!email.isEmpty()) {
            reminded.mailPlace = batch.m_mail.size();
            batch.m_mail.append({email, reminderEmailBody(learner, options), learner.admissionNo});
        }
        batch.m_reminded.append(reminded);
    }
    return batch;
}

FeeReminderOutcome send(CommunicationGatewayManager &gateways, const FeeReminderBatch &batch,
    const std::function<bool(int done, int total)> &progress)
{
    FeeReminderOutcome outcome;
    const QList<OutgoingMessage> &sms = batch.m_sms;
    const QList<OutgoingMessage> &mail = batch.m_mail;
    outcome.learners = batch.learners();
    outcome.smsRecipients = int(sms.size());
    outcome.emailRecipients = int(mail.size());

    const int total = int(sms.size() + mail.size());
    if (progress && !progress(0, total)) {
        const QString stopped = QStringLiteral("Sending was stopped before any reminder went out.");
        if (!sms.isEmpty())
            outcome.smsStatus = stopped;
        if (!mail.isEmpty())
            outcome.emailStatus = stopped;
        return outcome;
    }
    // Those the earlier broadcast that did not end whole sent are left out by the gateways
    // (the batch's ledger); known here before the send, which adds to the ledger what it sends.
    const QList<bool> smsLeftOut = gateways.leftOutOfBatch(MessageChannel::Sms, sms);
    const QList<bool> mailLeftOut = gateways.leftOutOfBatch(MessageChannel::Email, mail);
    outcome.smsLeftOut = int(smsLeftOut.count(true));
    outcome.emailLeftOut = int(mailLeftOut.count(true));
    // A channel no guardian can be reached on is not used, so it has no
    // status of its own to report.
    QList<bool> smsDelivered(sms.size(), false);
    QList<bool> smsMayHaveBeenDelivered(sms.size(), false);
    QList<bool> mailDelivered(mail.size(), false);
    QList<bool> mailMayHaveBeenDelivered(mail.size(), false);
    {
        // Asked before each request of the SMS batch (a personal text goes
        // in a request of its own, several in flight at once), told how many
        // are done: Stop, or the school gone, holds back the rest of them too.
        gateways.setGoOn([&](int done) { return !progress || progress(done, total); });
        const auto noLongerAsked = qScopeGuard([&gateways] { gateways.setGoOn({}); });
        if (!sms.isEmpty()
            && !gateways.sendSmsBulk(
                sms, &outcome.smsSent, &outcome.smsStatus, &smsDelivered, &smsMayHaveBeenDelivered)
            && outcome.smsStatus.isEmpty())
            outcome.smsStatus = QStringLiteral("SMS gateway reported a failure.");
    }
    // Each e-mail goes only while the school the reminders were written for
    // is still the open one (a copy of the gateways sending off the
    // window's thread may outlive it), and only until the bursar stops.
    const int smsCount = int(sms.size());
    const SmtpClient::Progress mailProgress = [&](int done, int) {
        if (!gateways.onSchool([] {})) {
            outcome.schoolChanged = true;
            return false;
        }
        return !progress || progress(smsCount + done, total);
    };
    if (!mail.isEmpty()
        && !gateways.sendEmailBulk(mail, reminderSubject(), &outcome.emailSent, &outcome.emailStatus,
            mailProgress, &mailDelivered, &mailMayHaveBeenDelivered)
        && outcome.emailStatus.isEmpty())
        outcome.emailStatus = QStringLiteral("E-mail gateway reported a failure.");

    outcome.unconfirmed.addMarked(MessageChannel::Sms, sms, smsMayHaveBeenDelivered);
    outcome.unconfirmed.addMarked(MessageChannel::Email, mail, mailMayHaveBeenDelivered, reminderSubject());

    const QString sentAt = dispatch::timestamp();
    QList<ParentNoticeRecord> notices;
    notices.reserve(batch.m_reminded.size());
    for (const FeeReminderBatch::Reminded &reminded : batch.m_reminded) {
        const StudentRecord *learner = &reminded.learner;
        // Every message of this guardian went in the earlier broadcast, whose notice says so.
        if ((reminded.smsPlace >= 0 || reminded.mailPlace >= 0)
            && (reminded.smsPlace < 0 || smsLeftOut.value(reminded.smsPlace))
            && (reminded.mailPlace < 0 || mailLeftOut.value(reminded.mailPlace)))
            continue;
        QList<MessageFate> fates;
        if (reminded.smsPlace >= 0)
            fates << fateOf(smsDelivered, smsMayHaveBeenDelivered, reminded.smsPlace);
        if (reminded.mailPlace >= 0)
            fates << fateOf(mailDelivered, mailMayHaveBeenDelivered, reminded.mailPlace);
        const QString status = statusOf(fates);

        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS_AND_EMAIL");
        notice.recipientName = learner->guardianName;
        notice.recipientContact
            = QStringLiteral("%1 / %2").arg(learner->guardianPhone, learner->guardianEmail);
        notice.studentAdmission = learner->admissionNo;
        notice.title = QStringLiteral("Fee Balance Reminder");
        notice.messageText = reminded.text;
        notice.status = status;
        notice.sentAt = sentAt;
        notices.append(notice);
    }
    QString noticeError;
    bool logged = false;
    if (!gateways.onSchool(
            [&] { logged = DatabaseManager::instance().logParentNotices(notices, &noticeError); })) {
        outcome.schoolChanged = true;
        noticeError = QStringLiteral("the school they were sent for was closed or replaced meanwhile");
    }
    if (!logged) {
        outcome.noticeStatus = QStringLiteral("The notice log could not record the %1 reminder(s): %2")
                                   .arg(QString::number(notices.size()), noticeError);
    }
    return outcome;
}

QString reminderSubject()
{
    return QStringLiteral("Official Term Fee Payment Reminder");
}

} // namespace FeeReminders

} // namespace orvanta
