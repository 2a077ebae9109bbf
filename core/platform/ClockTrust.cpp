#include "core/platform/ClockTrust.h"

#include "core/platform/Clock.h"

#include <QFileInfo>

namespace orvanta {

ClockTrust &ClockTrust::instance()
{
    static ClockTrust trust;
    return trust;
}

QDateTime ClockTrust::settleOpen(const QString &school, const QDateTime &storedLatest, bool madeNow)
{
    // The caller vouches for the latest time seen as a believed one.
    return settleOpen(school, storedLatest, storedLatest, madeNow).latest;
}

ClockTrust::Settled ClockTrust::settleOpen(
    const QString &school, const QDateTime &storedLatest, const QDateTime &storedBelieved, bool madeNow)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const QDateTime now = Clock::nowUtc();
    // What this run saw of the same school (a restore brings back a file that
    // saw less) counts as well; another school's times do not.
    const QString key = QFileInfo(school).absoluteFilePath();
    if (key != m_school) {
        m_school = key;
        m_latest = QDateTime();
        m_believed = QDateTime();
    }
    QDateTime latest = m_latest;
    if (storedLatest.isValid() && (!latest.isValid() || storedLatest.toUTC() > latest))
        latest = storedLatest.toUTC();
    // A believed time is never kept past the latest time seen (an open moves
    // both, the latest first): one the file holds past it, or without one,
    // was written by another program, and taking it would tell every right
    // desk it stands behind, and refuse the phones, until its clock came to
    // that time.
    QDateTime believed = m_believed;
    if (storedBelieved.isValid() && latest.isValid()) {
        const QDateTime kept = qMin(storedBelieved.toUTC(), latest);
        if (!believed.isValid() || kept > believed)
            believed = kept;
    }
    // A school made now holds nothing older than now. One that has never
    // kept a time (made by an earlier release) cannot tell a wrong clock
    // from a right one at this open: nothing goes by age until the next.
    if (!latest.isValid()) {
        m_trustedAtOpen = madeNow;
        latest = now;
    } else {
        m_trustedAtOpen = now >= latest.addSecs(-kBehindSeconds) && now <= latest.addSecs(kFarAheadSeconds);
        // A clock behind leaves the time as it was; one far ahead moves it on
        // a step only, so a jump is believed, if ever, after many starts.
        if (now > latest)
            latest = qMin(now, latest.addSecs(kFarAheadSeconds));
    }
    // Only a clock believed at this open says what time the school has
    // reached; one far ahead (or behind) moves nothing a clock is judged by.
    if (m_trustedAtOpen && (!believed.isValid() || now > believed))
        believed = now;
    m_latest = latest;
    m_believed = believed;
    m_openedAt = now;
    m_sinceOpen.start();
    return {latest, believed};
}

bool ClockTrust::mayJudgeAge() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_trustedAtOpen || !m_sinceOpen.isValid())
        return false;
    // The clock since the school opened went as the steady time went, give
    // or take a correction; a suspended computer's clock runs on meanwhile.
    const QDateTime expected = m_openedAt.addMSecs(m_sinceOpen.elapsed());
    const QDateTime now = Clock::nowUtc();
    return now >= expected.addSecs(-kBehindSeconds) && now <= expected.addSecs(kFarAheadSeconds);
}

QDateTime ClockTrust::stampForCopy(const QString &school, const QDateTime &newestOfItsKind) const
{
    QDateTime stamp = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_school == QFileInfo(school).absoluteFilePath() && m_latest.isValid() && m_latest > stamp)
            stamp = Clock::atSchool(m_latest);
    }
    // The same second as the newest: the count after the name orders them.
    if (newestOfItsKind.isValid() && newestOfItsKind > stamp)
        stamp = Clock::atSchool(newestOfItsKind);
    const QTime time = stamp.time();
    return Clock::atSchool(stamp.date(), QTime(time.hour(), time.minute(), time.second()));
}

ClockTrust::Behind ClockTrust::behind() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_believed.isValid() || m_school.isEmpty())
        return {};
    const QDateTime now = Clock::now();
    // Only a clock behind: one far ahead is as often a school opened again
    // after the holidays, which the next starts believe.
    if (now.toUTC() >= m_believed.addSecs(-kBehindSeconds))
        return {};
    return {now, Clock::atSchool(m_believed)};
}

ClockTrust::Doubt ClockTrust::doubt() const
{
    if (const Behind back = behind(); back.isBehind())
        return {Doubt::Kind::Behind, back.clock, back.latestSeen};
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_believed.isValid() || m_school.isEmpty())
        return {};
    const QDateTime now = Clock::now();
    if (now.toUTC() <= m_believed.addSecs(kFarAheadSeconds))
        return {};
    return {Doubt::Kind::FarAhead, now, Clock::atSchool(m_believed)};
}

QString ClockTrust::doubtText() const
{
    const Behind doubt = behind();
    if (!doubt.isBehind())
        return {};
    const QDateTime &now = doubt.clock;
    const QString format = QStringLiteral("ddd d MMM yyyy, HH:mm");
    return QStringLiteral("This computer's clock reads %1, but this school was already open at %2. "
                          "Receipts, registers, marks and the activity log written now would carry a "
                          "date that has passed. Set the computer's date and time before recording "
                          "payments, attendance or marks.")
        .arg(now.toString(format), doubt.latestSeen.toString(format));
}

void ClockTrust::forget()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_school.clear();
    m_latest = QDateTime();
    m_believed = QDateTime();
    m_trustedAtOpen = false;
    m_openedAt = QDateTime();
    m_sinceOpen.invalidate();
}

} // namespace orvanta
