#pragma once

#include "core/gateways/UnconfirmedSends.h"

#include <QList>
#include <QString>
#include <functional>

namespace orvanta {

// One learner's result slip: who it goes to and the text, built from the
// class results of a term.
struct ResultSlipRow
{
    int studentId = 0;
    QString learnerName;
    QString admissionNo;
    QString guardianPhone; // trimmed; the address the slip goes to
    QString message;
    bool selected = false; // whether the row's send box starts ticked
    // Whether the slip may be sent at all: a phone, and no fee lock that
    // holds for the signed-in user.
    bool sendable = false;
    bool skippedForFees = false;
    bool hasMarks = false;
    double meanScore = 0.0;
    int position = 0;
};

struct ResultSlipOptions
{
    QString gradeLevel;
    QString stream; // empty or "All Streams": the whole grade
    QString term;
    QString academicYear;
    QString schoolName;
    QString currencyCode = QStringLiteral("KES");
    bool includeFeeBalance = true;
    bool skipFeeLocked = true;
};

enum class ResultSlipChannel { Sms, WhatsApp };

struct ResultSlipDispatch
{
    int sent = 0;
    int failed = 0;
    // Counted apart from both: the request went out whole and no answer
    // came (or an earlier send of the same slip was so); not sent again.
    int mayHaveBeenDelivered = 0;
    // Those slips, to send again only if the user asks for exactly these.
    UnconfirmedSends unconfirmed;
    QString lastNote; // the last error text a gateway gave
    bool stopped = false;
};

namespace resultslips {

// The slip text of one learner: "<school> <term> Results: <name> (<adm>) Mean
// <m>% (<band>) Pos <p>/<n>. <subjects>", with the fee balance when given.
QString message(const QString &schoolName, const QString &term, const QString &fullName,
    const QString &admissionNo, double mean, const QString &meanBand, int position, int count,
    const QStringList &subjectEntries, double feeBalance, bool includeFeeBalance,
    const QString &currencyCode);

// The slips of a grade (and stream) for the term and year, best mean first,
// as the signed-in user may send them: a teacher only to the learners of
// the teacher's own class; a fee-locked learner's slip is skipped while
// "skip" is asked for, and always unless the user may see the learner's
// results despite the lock.
QList<ResultSlipRow> build(const ResultSlipOptions &options);

// The grades whose slips the signed-in user may send: the given ones, or
// for a teacher only the teacher's own class grade.
QStringList gradesForUser(const QStringList &grades);

// Sends each slip, in order, through the channel's gateway, and logs every
// slip a provider accepted as an EXAM_RESULT_SLIP notice. `progress` (when
// given) hears after each slip how many are done and may stop the rest by
// returning false.
ResultSlipDispatch send(const QList<ResultSlipRow> &slips, ResultSlipChannel channel, const QString &term,
    const std::function<bool(int done, int total)> &progress = {});

// Logs an EXAM_RESULT_SLIP notice for each slip among `slips` whose message
// is among `accepted` (sent again at the user's request). Empty when every
// row was written, else why one was not.
QString logSentAgain(const QList<ResultSlipRow> &slips, ResultSlipChannel channel, const QString &term,
    const QList<MessageGroup> &accepted);

MessageChannel messageChannel(ResultSlipChannel channel);

} // namespace resultslips

} // namespace orvanta
