#include "core/gateways/FeeReminders.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayDispatch.h"

namespace orvanta {

namespace {

bool owes(const StudentRecord &learner)
{
    return learner.feeBalance > 0.01;
}

// How a batch fared as a whole.
enum class BatchFate { Whole, Part, None };

BatchFate fateOf(int sent, int handed)
{
    if (handed > 0 && sent >= handed)
        return BatchFate::Whole;
    return sent > 0 ? BatchFate::Part : BatchFate::None;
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

FeeReminderOutcome send(CommunicationGatewayManager &gateways, const QList<StudentRecord> &learners,
    const FeeReminderOptions &options, const std::function<bool(int done, int total)> &progress)
{
    FeeReminderOutcome outcome;
    QList<OutgoingMessage> sms;
    QList<OutgoingMessage> mail;
    QList<const StudentRecord *> reminded;
    for (const StudentRecord &learner : learners) {
        if (!owes(learner))
            continue;
        reminded << &learner;
        const QString phone = learner.guardianPhone.trimmed();
        const QString email = learner.guardianEmail.trimmed();
        if (!phone.isEmpty())
            sms.append({phone, reminderText(learner, options)});
        if (!email.isEmpty())
            mail.append({email, reminderEmailBody(learner, options)});
    }
    outcome.learners = int(reminded.size());
    outcome.smsRecipients = int(sms.size());
    outcome.emailRecipients = int(mail.size());

    const int total = int(sms.size() + mail.size());
    if (progress && !progress(0, total)) {
        outcome.smsStatus = QStringLiteral("Sending was stopped before any reminder went out.");
        return outcome;
    }
    // An empty list is handed over too: the gateway's own text says so.
    if (!gateways.sendSmsBulk(sms, &outcome.smsSent, &outcome.smsStatus) && outcome.smsStatus.isEmpty())
        outcome.smsStatus = QStringLiteral("SMS gateway reported a failure.");
    SmtpClient::Progress mailProgress;
    if (progress) {
        const int smsCount = int(sms.size());
        mailProgress
            = [&progress, smsCount, total](int done, int) { return progress(smsCount + done, total); };
    }
    if (!gateways.sendEmailBulk(mail, QStringLiteral("Official Term Fee Payment Reminder"),
            &outcome.emailSent, &outcome.emailStatus, mailProgress)
        && outcome.emailStatus.isEmpty())
        outcome.emailStatus = QStringLiteral("E-mail gateway reported a failure.");

    const BatchFate smsFate = fateOf(outcome.smsSent, outcome.smsRecipients);
    const BatchFate mailFate = fateOf(outcome.emailSent, outcome.emailRecipients);
    const QString sentAt = dispatch::timestamp();
    QList<ParentNoticeRecord> notices;
    notices.reserve(reminded.size());
    for (const StudentRecord *learner : std::as_const(reminded)) {
        const bool bySms = !learner->guardianPhone.trimmed().isEmpty();
        const bool byMail = !learner->guardianEmail.trimmed().isEmpty();
        QList<BatchFate> fates;
        if (bySms)
            fates << smsFate;
        if (byMail)
            fates << mailFate;
        QString status = QStringLiteral("NO_CONTACT");
        if (fates.contains(BatchFate::Whole))
            status = QStringLiteral("SENT");
        else if (fates.contains(BatchFate::Part))
            status = QStringLiteral("PARTIAL");
        else if (!fates.isEmpty())
            status = QStringLiteral("FAILED");

        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS_AND_EMAIL");
        notice.recipientName = learner->guardianName;
        notice.recipientContact
            = QStringLiteral("%1 / %2").arg(learner->guardianPhone, learner->guardianEmail);
        notice.studentAdmission = learner->admissionNo;
        notice.title = QStringLiteral("Fee Balance Reminder");
        notice.messageText = reminderText(*learner, options);
        notice.status = status;
        notice.sentAt = sentAt;
        notices.append(notice);
    }
    DatabaseManager::instance().logParentNotices(notices);
    return outcome;
}

} // namespace FeeReminders

} // namespace orvanta
