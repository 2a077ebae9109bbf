#include "core/database/CsvUtil.h"

namespace orvanta {

QString csvFormulaSafe(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.at(0);
    bool risky = first == QLatin1Char('=') || first == QLatin1Char('@');
    if (!risky && (first == QLatin1Char('+') || first == QLatin1Char('-')))
        risky = text.size() > 1 && (text.at(1) < QLatin1Char('0') || text.at(1) > QLatin1Char('9'));
    return risky ? QLatin1Char('\'') + text : text;
}

QString csvQuote(const QString &text)
{
    QString quoted = csvFormulaSafe(text);
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace orvanta
