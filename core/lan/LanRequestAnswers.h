#pragma once

#include "core/lan/LanRouter.h"

#include <QByteArray>
#include <QString>

namespace orvanta {
class TransactionGuard;
}

namespace orvanta::lan {

// Every posting that writes may carry a request id of the client's own
// ("client_request_id" in its body), the same on every retry of one
// posting. Its success answer is stored with what it stored, in the same
// transaction, under the caller, the id, the path and a digest of the
// request (query and body); a repeat of all four is answered with that
// answer and stores nothing, and the id sent again with another path or
// another body is refused (409), since the client has mixed up two
// postings. Stored answers are kept for a day.

// The longest id taken; a longer one is refused.
inline constexpr int kMaxClientRequestIdLength = 128;
// How long a stored answer is kept.
inline constexpr qint64 kRequestAnswerLifetimeSeconds = 24 * 60 * 60;

// The posting's id, trimmed (a whole number sent as one is its digits);
// empty when it carries none.
QString clientRequestId(const LanExchange &exchange);

// The digest that tells two postings under one id apart: of the path, the
// query and the body read as JSON (so the order of its members does not
// matter).
QByteArray requestDigest(const LanExchange &exchange);

// When the caller already posted this id: answers with the stored answer (or
// 409 when the id was used for another request) and returns true. An id
// that is too long, or neither text nor a whole number, is refused (400)
// and also returns true.
bool answeredBefore(LanExchange &exchange, const QString &requestId);

// Drops the answers past their day, unless the clock cannot be believed
// (ClockTrust): then none is old.
bool dropExpiredAnswers(QString *error);

// Stores the success answer under the caller and id; to run inside the
// transaction of the posting's own writes. An empty id stores nothing.
bool storeAnswer(
    const LanExchange &exchange, const QString &requestId, const QByteArray &answer, QString *error);

// Stores the answer for the posting's id (if it has one; an empty answer is
// not stored) in `tx` and commits it. On failure rolls back, answers 500 and returns false; on
// success the caller answers.
bool commitPosting(LanExchange &exchange, TransactionGuard &tx, const QByteArray &answer);

// A money posting refused by its store: a reference the ledger or wallet
// holds already is a conflict with what stands (409, the refusal naming its
// receipt, learner, date and amount), not a bad request the phone could
// mend by sending it again; any other refusal is 400, though the posting's
// reference stands (an amount that is no amount is the phone's to mend).
// The conflict is read from the store's own refusal of `reference`
// (referenceRecordedLead), given in the writing transaction.
void refuseMoneyPosting(LanExchange &exchange, const QString &reference, const QString &refusal);

} // namespace orvanta::lan
