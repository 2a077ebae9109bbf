// Result slips to guardians: built from the class results, sent one by one
// through the gateways, and logged.
#include "core/gateways/ResultSlips.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"

#include <QStringList>

namespace orvanta::resultslips {

namespace {

// Subject entries of a slip: "MATH:78EE", in subject-name order, at most six.
QStringList subjectEntries(const ClassResultRow &row)
{
    QStringList entries;
    for (auto it = row.subjectScores.constBegin(); it != row.subjectScores.constEnd() && entries.size() < 6;
         ++it) {
        entries.append(QStringLiteral("%1:%2%3").arg(it.key().left(4).toUpper(),
            QString::number(it.value(), 'f', 0), row.subjectBands.value(it.key())));
    }
    return entries;
}

// A teacher sends slips only to the learners whose whole results the
// teacher keeps: those of the teacher's own class.
bool inOwnClass(const StudentRecord &learner, const TeacherScope &scope)
{
    if (!scope.scoped)
        return true;
    if (scope.classGrade.isEmpty() || scope.classGrade.compare(learner.gradeLevel, Qt::CaseInsensitive) != 0)
        return false;
    return scope.classStream.isEmpty() || scope.classStream.compare(learner.stream, Qt::CaseInsensitive) == 0;
}

// Logs that the slip was sent; empty when the row was written, else why
// not. Through `gateways`: a copy sending off the window's thread writes
// only into the school it was made on.
QString logSlipNotice(const CommunicationGatewayManager &gateways, const ResultSlipRow &slip, bool whatsApp,
    const QString &term)
{
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("EXAM_RESULT_SLIP");
    notice.channel = whatsApp ? QStringLiteral("WHATSAPP") : QStringLiteral("SMS");
    notice.recipientName = slip.learnerName;
    notice.recipientContact = slip.guardianPhone;
    notice.studentAdmission = slip.admissionNo;
    notice.title = QStringLiteral("%1 Exam Result Slip").arg(term);
    notice.messageText = slip.message;
    notice.status = QStringLiteral("SENT");
    QString noticeError;
    bool logged = false;
    if (!gateways.onSchool(
            [&] { logged = DatabaseManager::instance().logParentNotice(notice, &noticeError); }))
        noticeError = schoolChangedText();
    if (logged)
        return QString();
    return QStringLiteral("The slip to %1 was sent, but the notice log could not record it: %2")
        .arg(slip.guardianPhone, noticeError);
}

} // namespace

QString schoolChangedText()
{
    return QStringLiteral("the school the slips were sent for was closed or replaced meanwhile");
}

MessageChannel messageChannel(ResultSlipChannel channel)
{
    return channel == ResultSlipChannel::WhatsApp ? MessageChannel::WhatsApp : MessageChannel::Sms;
}

QString logSentAgain(const QList<ResultSlipRow> &slips, ResultSlipChannel channel, const QString &term,
    const QList<MessageGroup> &accepted)
{
    QString problem;
    for (const MessageGroup &group : accepted) {
        if (group.channel != messageChannel(channel))
            continue;
        for (const OutgoingMessage &message : group.messages) {
            for (const ResultSlipRow &slip : slips) {
                if (slip.guardianPhone != message.recipient || slip.message != message.text)
                    continue;
                const QString error = logSlipNotice(CommunicationGatewayManager::instance(), slip,
                    channel == ResultSlipChannel::WhatsApp, term);
                if (!error.isEmpty())
                    problem = error;
                break;
            }
        }
    }
    return problem;
}

QString message(const QString &schoolName, const QString &term, const QString &fullName,
    const QString &admissionNo, double mean, const QString &meanBand, int position, int count,
    const QStringList &entries, double feeBalance, bool includeFeeBalance, const QString &currencyCode)
{
    QString text
        = QStringLiteral("%1 %2 Results: %3 (%4) Mean %5% (%6) Pos %7/%8. %9")
              .arg(schoolName.left(18), term, fullName, admissionNo, QString::number(mean, 'f', 1), meanBand,
                  QString::number(position), QString::number(count), entries.join(QLatin1Char(' ')));
    // The balance is a fee figure: it goes into a slip only for a role of the
    // fee desk, whatever the caller asked, since a teacher sends slips too.
    if (includeFeeBalance && feeBalance > 0.01 && DatabaseManager::instance().actingUserSeesFeeFigures()) {
        text += QStringLiteral(" | Fee Bal: %1 ").arg(currencyCode)
            + QStringLiteral("%L1").arg(feeBalance, 0, 'f', 0);
    }
    return text;
}

QStringList gradesForUser(const QStringList &grades)
{
    DatabaseManager &db = DatabaseManager::instance();
    const TeacherScope scope = db.teacherScopeFor(db.currentUser());
    if (!scope.scoped)
        return grades;
    QStringList own;
    for (const QString &grade : grades) {
        if (!scope.classGrade.isEmpty() && grade.compare(scope.classGrade, Qt::CaseInsensitive) == 0)
            own.append(grade);
    }
    if (own.isEmpty() && !scope.classGrade.isEmpty())
        own.append(scope.classGrade);
    return own;
}

QList<ResultSlipRow> build(const ResultSlipOptions &options)
{
    DatabaseManager &db = DatabaseManager::instance();
    const TeacherScope scope = db.teacherScopeFor(db.currentUser());
    const QString stream = options.stream == QLatin1String("All Streams") ? QString() : options.stream;
    const ClassResultSet results = db.classResults(
        options.gradeLevel, stream, options.term, options.academicYear, QString(), QString());

    QList<ResultSlipRow> slips;
    // The number after the slash is the size of the set the positions were
    // counted in (the grade, or the stream chosen), not of the rows a
    // teacher's scope keeps: "Pos 4/3" would tell a parent an impossible place.
    const int count = results.learnerCount;
    for (int i = 0; i < int(results.rows.size()); ++i) {
        const ClassResultRow &row = results.rows.at(i);
        const StudentRecord &learner = row.student;
        if (!inOwnClass(learner, scope))
            continue;
        ResultSlipRow slip;
        slip.studentId = learner.id;
        slip.learnerName = learner.fullName;
        slip.admissionNo = learner.admissionNo;
        slip.guardianPhone = learner.guardianPhone.trimmed();
        slip.position = row.streamPosition >= 1 ? row.streamPosition : i + 1;
        slip.meanScore = row.meanScore;
        slip.hasMarks = !row.subjectScores.isEmpty();
        // The lock as the list computed it (own flag or balance rule); a
        // locked learner's results reach only a user who may see them.
        const bool locked = learner.feeLocked;
        slip.skippedForFees = locked && (options.skipFeeLocked || !db.canViewResults(learner.id));
        slip.message = message(options.schoolName, options.term, learner.fullName, learner.admissionNo,
            row.meanScore, row.meanBand, slip.position, count, subjectEntries(row), learner.feeBalance,
            options.includeFeeBalance, options.currencyCode);
        slip.sendable = !slip.guardianPhone.isEmpty() && !slip.skippedForFees;
        slip.selected = slip.sendable && slip.hasMarks;
        slips.append(slip);
    }
    return slips;
}

ResultSlipDispatch send(CommunicationGatewayManager &gateway, const QList<ResultSlipRow> &slips,
    ResultSlipChannel channel, const QString &term, const std::function<bool(int done, int total)> &progress)
{
    ResultSlipDispatch outcome;
    const bool whatsApp = channel == ResultSlipChannel::WhatsApp;
    const int total = int(slips.size());
    for (int i = 0; i < total; ++i) {
        const ResultSlipRow &slip = slips.at(i);
        // No slip goes once the school it was built from is gone.
        if (!gateway.onSchool([] {})) {
            outcome.schoolChanged = true;
            outcome.stopped = true;
            for (int j = i; j < total; ++j)
                outcome.notSent << slips.at(j).studentId;
            break;
        }
        QString error;
        QList<bool> mayHaveBeenDelivered;
        const QList<OutgoingMessage> one{{slip.guardianPhone, slip.message, slip.admissionNo}};
        // Taken in the earlier batch that did not end whole: the guardian has it (the gateways
        // would leave it out all the same).
        if (slip.sendable && gateway.leftOutOfBatch(messageChannel(channel), one).constFirst()) {
            ++outcome.leftOut;
            if (progress && !progress(i + 1, total) && i + 1 < total) {
                outcome.stopped = true;
                for (int j = i + 1; j < total; ++j)
                    outcome.notSent << slips.at(j).studentId;
                break;
            }
            continue;
        }
        // A slip the rules hold back is never sent, whatever a caller ticked.
        // A guardian field of two numbers is a slip to each (the gateway
        // splits it): the slip is sent when every number took it.
        QList<bool> delivered;
        const bool sent = slip.sendable
            && (whatsApp ? gateway.sendWhatsAppBulk(one, nullptr, &error, &delivered, &mayHaveBeenDelivered)
                         : gateway.sendSmsBulk(one, nullptr, &error, &delivered, &mayHaveBeenDelivered))
            && delivered.value(0);
        const CommunicationGatewayManager::ProviderPause pause = gateway.lastProviderPause();
        if (!sent && slip.sendable && pause.asked) {
            // The provider asks to be left alone for now: this slip and the
            // rest are not sent and stay to be sent later.
            outcome.providerPaused = true;
            outcome.retryAfterSeconds = pause.retryAfterSeconds;
            outcome.lastNote = error;
            for (int j = i; j < total; ++j)
                outcome.notSent << slips.at(j).studentId;
            // The rest were never handed over: the batch did not run to its end.
            gateway.leaveBatchUnfinished(total - i - 1);
            break;
        }
        if (!sent && mayHaveBeenDelivered.value(0)) {
            ++outcome.mayHaveBeenDelivered;
            outcome.unconfirmed.add(messageChannel(channel), one);
            outcome.lastNote = error;
        } else if (sent) {
            ++outcome.sent;
            // The slip went out; a row that could not say so is told.
            const QString noticeError = logSlipNotice(gateway, slip, whatsApp, term);
            if (!noticeError.isEmpty())
                outcome.lastNote = noticeError;
        } else {
            ++outcome.failed;
            if (!slip.sendable)
                outcome.lastNote = QStringLiteral("Slip held back for %1.").arg(slip.admissionNo);
            else if (!error.isEmpty())
                outcome.lastNote = error;
            else // some providers refuse without a reason; the user still learns which slip failed
                outcome.lastNote
                    = QStringLiteral("The gateway did not accept the slip to %1.").arg(slip.guardianPhone);
        }
        if (progress && !progress(i + 1, total) && i + 1 < total) {
            outcome.stopped = true;
            for (int j = i + 1; j < total; ++j)
                outcome.notSent << slips.at(j).studentId;
            break;
        }
    }
    return outcome;
}

} // namespace orvanta::resultslips
