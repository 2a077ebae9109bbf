#include "core/documents/DocumentPainting.h"

#include "core/database/DatabaseManager.h"

#include <QLocale>

namespace orvanta {

QString DocumentPainting::setting(const char *key, const QString &fallback)
{
    return DatabaseManager::instance().setting(QLatin1String(key), fallback);
}

QString DocumentPainting::englishDate(const QDate &date, const QString &format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, format);
}

QString DocumentPainting::englishDateTime(const QDateTime &moment, const QString &format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(moment, format);
}

} // namespace orvanta
