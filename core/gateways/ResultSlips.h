#pragma once

#include "core/gateways/UnconfirmedSends.h"

#include <QList>
#include <QString>
#include <functional>

namespace orvanta {

class CommunicationGatewayManager;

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
    // Asked for; honoured only for a role that may read fee figures.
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
    // Left out: a provider took them in the earlier batch that did not end whole (this one is
    // its "send again"); neither sent nor logged again.
    int leftOut = 0;
    // Those slips, to send again only if the user asks for exactly these.
    UnconfirmedSends unconfirmed;
    QString lastNote; // the last error text a gateway gave
    bool stopped = false;
    // The provider refused more requests for now (HTTP 429): the slip it
    // refused and the rest were not sent; try again after this many
    // seconds (-1: it did not say).
    bool providerPaused = false;
    qint64 retryAfterSeconds = -1;
    // The school the slips were built from was closed or replaced while
    // they went out: the rest were not sent, nothing was written elsewhere.
    bool schoolChanged = false;
    // The learners whose slips did not go (stopped, refused for now, or the
    // school gone), in order: they stay to be sent.
    QList<int> notSent;
};

namespace resultslips {

// The slip text of one learner: "<school> <term> Results: <name> (<adm>) Mean
// <m>% (<band>) Pos <p>/<n>. <subjects>", with the fee balance when asked for
// and the acting user may read fee figures.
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

// Sends each slip, in order, through the channel's gateway of `gateways`,
// and logs every slip a provider accepted as an EXAM_RESULT_SLIP notice.
// `progress` (when given) hears after each slip how many are done and may
// stop the rest by returning false. A provider's 429 stops the rest too.
// With a detached copy of the gateways (a send off the window's thread)
// every read and write of the school passes through `gateways.onSchool`,
// and the rest stop once that school is gone.
ResultSlipDispatch send(CommunicationGatewayManager &gateways, const QList<ResultSlipRow> &slips,
    ResultSlipChannel channel, const QString &term,
    const std::function<bool(int done, int total)> &progress = {});

// Why a slip's notice was not written when its school went away.
QString schoolChangedText();

// Logs an EXAM_RESULT_SLIP notice for each slip among `slips` whose message
// is among `accepted` (sent again at the user's request). Empty when every
// row was written, else why one was not.
QString logSentAgain(const QList<ResultSlipRow> &slips, ResultSlipChannel channel, const QString &term,
    const QList<MessageGroup> &accepted);

MessageChannel messageChannel(ResultSlipChannel channel);

} // namespace resultslips

} // namespace orvanta
