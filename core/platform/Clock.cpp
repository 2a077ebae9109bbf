#include "core/platform/Clock.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

#include <mutex>

namespace orvanta {

namespace {
QDateTime &fixedNow()
{
    static QDateTime value;
    return value;
}

// How far the pinned wall clock was stepped apart from the steady time.
qint64 &pinnedSteps()
{
    static qint64 value = 0;
    return value;
}

// The school's zone is read from every thread that asks the time (the
// portal's among them) and set by the window's thread at an open.
std::mutex &zoneMutex()
{
    static std::mutex mutex;
    return mutex;
}

QTimeZone &storedSchoolZone()
{
    static QTimeZone zone;
    return zone;
}

// The offsets a zone keeps over a year from `from`: a zone that keeps the
// same time today may not in the other half of the year.
QList<int> offsetsOverAYear(const QTimeZone &zone, const QDateTime &from)
{
    QList<int> offsets;
    for (int month = 0; month < 12; month += 3)
        offsets.append(zone.offsetFromUtc(from.addMonths(month)));
    return offsets;
}

QString zoneName(const QTimeZone &zone, const QDateTime &at)
{
    const int offset = zone.offsetFromUtc(at);
    const int minutes = qAbs(offset) / 60;
    QString shown = QStringLiteral("UTC%1%2")
                        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                        .arg(minutes / 60, 2, 10, QLatin1Char('0'));
    if (minutes % 60)
        shown += QStringLiteral(":%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(zone.id()), shown);
}

// A territory named by a part of `text` ("Nairobi, Kenya", "Kenya / East
// Africa"), by its whole English name (a two-letter part is no country: "CA"
// is California as often as Canada); AnyTerritory when none or more than one
// is named.
QLocale::Territory territoryNamedIn(const QString &text)
{
    const QString folded = text.simplified().toLower();
    if (folded.isEmpty())
        return QLocale::AnyTerritory;
    static const QRegularExpression separators(QStringLiteral("[,/&;()]+"));
    QLocale::Territory found = QLocale::AnyTerritory;
    for (const QString &part : folded.split(separators, Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        for (int t = QLocale::AnyTerritory + 1; t <= QLocale::LastTerritory; ++t) {
            const auto territory = QLocale::Territory(t);
            const QString known = QLocale::territoryToString(territory).toLower();
            if (known.isEmpty() || known != name)
                continue;
            if (found != QLocale::AnyTerritory && found != territory)
                return QLocale::AnyTerritory;
            found = territory;
        }
    }
    return found;
}

} // namespace

QTimeZone Clock::deskZone()
{
    return QTimeZone::systemTimeZone();
}

QTimeZone Clock::schoolZone()
{
    {
        const std::lock_guard<std::mutex> lock(zoneMutex());
        if (storedSchoolZone().isValid())
            return storedSchoolZone();
    }
    return deskZone();
}

void Clock::setSchoolZone(const QTimeZone &zone)
{
    const std::lock_guard<std::mutex> lock(zoneMutex());
    storedSchoolZone() = zone;
}

QDateTime Clock::now()
{
    const QDateTime &fixed = fixedNow();
    const QDateTime moment = fixed.isValid() ? fixed : QDateTime::currentDateTimeUtc();
    return moment.toTimeZone(schoolZone());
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

qint64 Clock::steadyMs()
{
    const QDateTime &fixed = fixedNow();
    if (fixed.isValid())
        return fixed.toMSecsSinceEpoch() - pinnedSteps();
    // From the wall time at the first ask, so that a test's pinned moments
    // and the running ones read alike.
    static const qint64 origin = QDateTime::currentMSecsSinceEpoch();
    static const QElapsedTimer since = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin + since.elapsed();
}

void Clock::setFixed(const QDateTime &localNow)
{
    fixedNow() = localNow.toUTC();
}

void Clock::stepPinnedWall(qint64 seconds)
{
    if (!fixedNow().isValid())
        return;
    fixedNow() = fixedNow().addSecs(seconds);
    pinnedSteps() += seconds * 1000;
}

void Clock::reset()
{
    fixedNow() = QDateTime();
    pinnedSteps() = 0;
}

bool Clock::isFixed()
{
    return fixedNow().isValid();
}

QDateTime Clock::atSchool(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, schoolZone());
}

QDateTime Clock::atSchool(const QDateTime &moment)
{
    return moment.isValid() ? moment.toTimeZone(schoolZone()) : QDateTime();
}

namespace {
QDateTime asSchoolWallTime(const QDateTime &parsed)
{
    if (!parsed.isValid())
        return {};
    // A text without an offset was read as the desk's wall time: it is the
    // school's.
    if (parsed.timeSpec() == Qt::LocalTime)
        return Clock::atSchool(parsed.date(), parsed.time());
    return parsed;
}
} // namespace

QDateTime Clock::readSchoolTime(const QString &text, Qt::DateFormat format)
{
    // The stamps the program writes put a space between the date and the
    // time, as the older ones without an offset did.
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    return asSchoolWallTime(QDateTime::fromString(iso, format));
}

QDateTime Clock::readSchoolTime(const QString &text, const QString &format)
{
    return asSchoolWallTime(QDateTime::fromString(text, format));
}

QString Clock::stampWithOffset(const QDateTime &moment)
{
    const QDateTime shown = atSchool(moment);
    const int offset = shown.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QTimeZone Clock::zoneForCountry(const QString &country)
{
    const QLocale::Territory territory = territoryNamedIn(country);
    if (territory == QLocale::AnyTerritory)
        return {};
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds(territory);
    if (ids.size() == 1)
        return QTimeZone(ids.first());
    const QTimeZone desk = deskZone();
    if (ids.contains(desk.id()))
        return desk;
    return {};
}

QString Clock::zoneDifferenceText()
{
    const QTimeZone desk = deskZone();
    const QTimeZone school = schoolZone();
    if (desk.id() == school.id())
        return {};
    const QDateTime at = nowUtc();
    if (offsetsOverAYear(desk, at) == offsetsOverAYear(school, at))
        return {};
    return QStringLiteral(
        "This computer's time zone is %1, but the school keeps %2. Today's date, registers, "
        "payments and lateness follow the school's zone, so the times the program shows "
        "differ from this computer's own clock. If the school is not in %3, correct its "
        "time zone in Settings; otherwise set this computer's time zone to the school's.")
        .arg(zoneName(desk, at), zoneName(school, at), QString::fromUtf8(school.id()));
}

} // namespace orvanta
