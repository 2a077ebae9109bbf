#include "core/gateways/GatewayConfig.h"

namespace orvanta {

QString normalizePhoneNumber(const QString &number)
{
    QString kept;
    kept.reserve(number.size());
    for (const QChar c : number) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            kept.append(c);
    }
    // Only the one leading plus goes; one further on is the caller's to see.
    if (kept.startsWith(QLatin1Char('+')))
        kept.remove(0, 1);
    return kept;
}

} // namespace orvanta
