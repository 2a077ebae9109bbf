#pragma once

#include <QString>

namespace orvanta {

// One message for one recipient: a telephone number or an e-mail address,
// and the text (the HTML body, for e-mail) meant for that recipient alone.
struct OutgoingMessage
{
    QString recipient;
    QString text;
    // Whom the message is about (a learner's admission number), when a batch to guardians sends
    // it: two learners' messages to one guardian are two messages, and a batch's record keeps
    // them apart (its notice row names the learner).
    QString about = {};
};

} // namespace orvanta
