#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// The countries that MSpace serves directly, for SMS and WhatsApp alike.
inline bool isMspaceHomeCountry(const QString &upperCaseCountry)
{
    static const QStringList countries{
        QStringLiteral("KE"), QStringLiteral("TZ"), QStringLiteral("UG"), QStringLiteral("RW")};
    return countries.contains(upperCaseCountry);
}

} // namespace orvanta
