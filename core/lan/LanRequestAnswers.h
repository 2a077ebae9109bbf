#pragma once

#include "core/lan/LanRouter.h"

#include <QByteArray>
#include <QString>

namespace orvanta::lan {

// A posting may carry a request id of the client's own ("client_request_id"
// in its body), the same on every retry of one posting. Its first success
// answer is stored with what it stored, in the same transaction; a repeat of
// the id by the same user is answered with that answer and stores nothing.

// The longest id taken; a longer one is refused.
inline constexpr int kMaxClientRequestIdLength = 128;

// The posting's id, trimmed; empty when it carries none.
QString clientRequestId(const LanExchange &exchange);

// When the caller already posted this id: answers with the stored answer and
// returns true. An id that is too long is refused (400) and also returns true.
bool answeredBefore(LanExchange &exchange, const QString &requestId);

// Stores the success answer under the caller and id; to run inside the
// transaction of the posting's own writes. An empty id stores nothing.
bool storeAnswer(
    const LanExchange &exchange, const QString &requestId, const QByteArray &answer, QString *error);

} // namespace orvanta::lan
