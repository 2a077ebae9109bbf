#pragma once

#include <QString>

namespace orvanta {

// One message for one recipient: a telephone number or an e-mail address,
// and the text (the HTML body, for e-mail) meant for that recipient alone.
struct OutgoingMessage
{
    QString recipient;
    QString text;
};

} // namespace orvanta
