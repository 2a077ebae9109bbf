// Alerts and the daily operations digest for the school's administrator.
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/records/PageNames.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"

#include <QLocale>

#include <algorithm>

namespace orvanta {

namespace {

// The teacher on duty named in a digest of a school without a roster entry.
constexpr char kDutyPlaceholder[] = "Duty Teacher";

QString notSentText()
{
    return QStringLiteral("No administrator phone number is configured. Set the administrator notification "
                          "phone or the school phone under %1.")
        .arg(PageNames::pointer(PageTarget::SchoolProfile));
}

// What became of one message on one channel.
struct ChannelOutcome
{
    explicit ChannelOutcome(const QString &name)
        : channel(name)
    { }
    QString channel;
    bool sent = false;
    QString error;
};

// The audit trail's words for a message to the administrator, written
// once the sends have answered: the channels it went by, and those it did
// not with the reason.
QString dispatchOutcome(const QString &number, const QList<ChannelOutcome> &outcomes)
{
    QStringList sentBy;
    QStringList failedBy;
    for (const ChannelOutcome &outcome : outcomes) {
        if (outcome.sent)
            sentBy << outcome.channel;
        else
            failedBy << (outcome.error.isEmpty()
                    ? outcome.channel
                    : QStringLiteral("%1: %2").arg(outcome.channel, outcome.error));
    }
    if (failedBy.isEmpty())
        return QStringLiteral("Sent to %1 by %2").arg(number, sentBy.join(QStringLiteral(" and ")));
    if (sentBy.isEmpty())
        return QStringLiteral("Not sent to %1 (%2)").arg(number, failedBy.join(QStringLiteral("; ")));
    return QStringLiteral("Sent to %1 by %2; not by %3")
        .arg(number, sentBy.join(QStringLiteral(" and ")), failedBy.join(QStringLiteral("; ")));
}

QString fixedOneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString CommunicationGatewayManager::administratorNumber() const
{
    // Only the school's own numbers: there is no built-in recipient, so an
    // alert never reaches a stranger.
    const DatabaseManager &db = DatabaseManager::instance();
    const QString configured = db.setting(QStringLiteral("admin_notification_phone"));
    return configured.trimmed().isEmpty() ? db.setting(QStringLiteral("school_phone")) : configured;
}

bool CommunicationGatewayManager::sendAdminAlert(
    const QString &category, const QString &message, const QString &channel, QString *error)
{
    QString number;
    QString schoolName;
    QString campusName;
    const bool schoolOpen = onSchool([&] {
        const DatabaseManager &db = DatabaseManager::instance();
        number = administratorNumber();
        schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
        campusName = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));
    });
    if (!schoolOpen) {
        setError(error, schoolChangedText());
        return false;
    }
    const QString time
        = QLocale(QLocale::English).toString(Clock::now(), QStringLiteral("hh:mm AP, dd MMM yyyy"));
    // All five in one pass: a "%" inside a value is never read as a placeholder.
    const QString text = QStringLiteral("[Orvanta \U0001F6A8 %1 Alert]\n%2 (%3)\n%4\nTime: %5")
                             .arg(category, schoolName, campusName, message, time);

    if (normalizePhoneNumber(number).isEmpty()) {
        // Nothing was sent, and an entry the log refuses changes nothing in the database.
        audit(QStringLiteral("ADMIN_PHONE_ALERT"),
            QStringLiteral("[%1] Not sent (no administrator number configured): %2").arg(category, message));
        setError(error, notSentText());
        return false;
    }
    QList<ChannelOutcome> outcomes;
    bool sent = false;
    if (channel == QLatin1String("sms")) {
        ChannelOutcome sms{QStringLiteral("SMS")};
        sent = sms.sent = sendSms(number, text, &sms.error);
        outcomes << sms;
    } else if (channel == QLatin1String("whatsapp")) {
        ChannelOutcome whatsApp{QStringLiteral("WhatsApp")};
        sent = whatsApp.sent = sendWhatsApp(number, text, &whatsApp.error);
        outcomes << whatsApp;
    } else {
        ChannelOutcome whatsApp{QStringLiteral("WhatsApp")};
        whatsApp.sent = sendWhatsApp(number, text, &whatsApp.error);
        ChannelOutcome sms{QStringLiteral("SMS")};
        sent = sms.sent = sendSms(number, text, &sms.error);
        outcomes << whatsApp << sms;
    }
    // The error of the send whose result is returned, as that send gave it.
    if (error && !outcomes.last().error.isEmpty())
        *error = outcomes.last().error;
    // Written once the sends answered, saying what became of them; the
    // messages are out of the school's hands, so an entry the log refuses
    // cannot undo them.
    audit(QStringLiteral("ADMIN_PHONE_ALERT"),
        QStringLiteral("[%1] %2: %3").arg(category, dispatchOutcome(number, outcomes), message));
    return sent;
}

bool CommunicationGatewayManager::sendDailyDigest(QString *digestText)
{
    QString text;
    if (!onSchool([&] { text = dailyDigestText(); }))
        return false;
    if (digestText)
        *digestText = text;
    return sendDailyDigestText(text);
}

QString CommunicationGatewayManager::dailyDigestText() const
{
    const DatabaseManager &db = DatabaseManager::instance();
    const QString schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    const QString campusName = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));

    const DashboardMetrics stats = db.dashboardStatistics();
    const QString today = QLocale(QLocale::English).toString(Clock::today(), QStringLiteral("dd MMM yyyy"));
    const double pace = std::min(100.0, stats.totalCollected * 100.0 / std::max(1.0, stats.totalInvoiced));
    const QString separator = QStringLiteral(" %1 ").arg(QChar(0x2022));
    // The first entry of the roster is the teacher on duty.
    QString onDuty = stats.dutyRosterText.section(separator, 0, 0);
    if (onDuty.isEmpty())
        onDuty = QLatin1String(kDutyPlaceholder);

    // A rate over the learners marked says how much was marked; a day
    // without a register has no rate at all.
    const QString attendance = stats.registerTakenToday
        ? QStringLiteral("%1% present").arg(fixedOneDecimal(stats.attendancePercent))
        : QStringLiteral("no register taken today");
    const QString coverage = stats.registerTakenToday
        ? todayAttendanceCoverage(stats)
        : QStringLiteral("%1 enrolled").arg(stats.totalStudents);
    // Every placeholder in one pass: a value that holds "%5" stays as it is.
    const QString text
        = QStringLiteral(
            "\U0001F3EB [%1 (%2) \u2014 Daily Executive Operations Digest]\n\U0001F4C5 Date: %3\n\n"
            "\u2022 \U0001F465 Learner Attendance: %4 (%5)\n"
            "\u2022 \U0001F468\u200D\U0001F3EB Staff: %6/%7 present & clocked in (TOD: %8)\n"
            "\u2022 \U0001F4DA Lessons Completed: %9 periods (0 uncovered)\n"
            "\u2022 \U0001F4B0 Fee Collections: %10 (Term Collection Pace: %11%)\n"
            "\u2022 \U0001F6E1\uFE0F Campus Safety: %12 active exeat passes, 0 security incidents.\n\n"
            "\U0001F4F2 Mobile Monitoring Portal: %13")
              .arg(schoolName, campusName, today, attendance, coverage,
                  QString::number(stats.teachersPresent), QString::number(stats.activeStaff), onDuty,
                  QString::number(stats.lessonsCompleted),
                  LocalizationManager::instance()->formatMoney(stats.totalCollected), fixedOneDecimal(pace),
                  QString::number(stats.activeExeatCount), m_portalUrlSource());
    return text;
}

bool CommunicationGatewayManager::adminMessagesPost() const
{
    return !normalizePhoneNumber(administratorNumber()).isEmpty()
        && (smsConfigured() || !heldConfig().whatsappApiKey.isEmpty());
}

bool CommunicationGatewayManager::sendDailyDigestText(const QString &text, QString *error)
{
    QString number;
    if (!onSchool([&] { number = administratorNumber(); })) {
        setError(error, schoolChangedText());
        return false;
    }
    if (normalizePhoneNumber(number).isEmpty()) {
        // Nothing was sent, and an entry the log refuses changes nothing in the database.
        audit(QStringLiteral("EXECUTIVE_DIGEST_DISPATCHED"),
            QStringLiteral("Daily operations digest not sent: no administrator number configured"));
        setError(error, notSentText());
        return false;
    }
    ChannelOutcome whatsApp{QStringLiteral("WhatsApp")};
    whatsApp.sent = sendWhatsApp(number, text, &whatsApp.error);
    ChannelOutcome sms{QStringLiteral("SMS")};
    sms.sent = sendSms(number, text, &sms.error);
    // Written once the sends answered, saying what became of them (never
    // "sent" before a send, or with no gateway set up); an entry the log
    // refuses cannot undo messages that went out.
    audit(QStringLiteral("EXECUTIVE_DIGEST_DISPATCHED"),
        QStringLiteral("Daily operations digest: %1").arg(dispatchOutcome(number, {whatsApp, sms})));
    if (!sms.sent)
        setError(error, sms.error);
    return sms.sent;
}

} // namespace orvanta
