#include "core/platform/Clock.h"

namespace orvanta {

namespace {
QDateTime &fixedNow()
{
    static QDateTime value;
    return value;
}
} // namespace

QDateTime Clock::now()
{
    const QDateTime &fixed = fixedNow();
    return fixed.isValid() ? fixed.toLocalTime() : QDateTime::currentDateTime();
}

QDateTime Clock::nowUtc()
{
    return now().toUTC();
}

QDateTime Clock::systemNowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

QDate Clock::today()
{
    return now().date();
}

QString Clock::todayIso()
{
    return today().toString(QStringLiteral("yyyy-MM-dd"));
}

void Clock::setFixed(const QDateTime &localNow)
{
    fixedNow() = localNow;
}

void Clock::reset()
{
    fixedNow() = QDateTime();
}

bool Clock::isFixed()
{
    return fixedNow().isValid();
}

} // namespace orvanta
