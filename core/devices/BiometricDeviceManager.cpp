// The punch rule and the demo terminal of the attendance-terminal service.
#include "core/devices/BiometricDeviceManager.h"

#include "core/database/DatabaseManager.h"
#include "core/database/PersonPresence.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/DemoAttendanceTerminal.h"
#include "core/devices/LearnerMatcher.h"
#include "core/devices/ZkProtocol.h"
#include "core/platform/Clock.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

namespace orvanta {

namespace {

const QTime kOnTimeUntil(8, 5, 59);
const QTime kLatenessFrom(8, 0, 0);
const QTime kDeparturesFrom(15, 0, 0);
constexpr qint64 kRepeatWindowSecs = 599;

// Trimmed, then defaulted: a text of blanks only takes the default.
QString orDefault(const QString &text, const char *fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

void setMatch(BiometricPunchLogRecord &record, const QString &type, int id, const QString &code,
    const QString &name, const char *strategy, int confidence)
{
    record.mappedPersonType = type;
    record.mappedPersonId = id;
    record.mappedCode = code;
    record.mappedName = name;
    record.matchStrategy = QString::fromLatin1(strategy);
    record.confidencePct = confidence;
}

// Two members at one staff or TSC number however spelt: nobody is clocked
// in, and both are named.
QString staffTwinsNote(const QString &id, const QList<StaffRecord> &staff)
{
    QStringList names;
    for (const StaffRecord &member : staff)
        names << QStringLiteral("%1 (%2)").arg(member.fullName, member.staffNo);
    return QStringLiteral("\"%1\" names %2 staff members whose numbers are one number however spelt: %3. "
                          "Nobody was clocked in; correct one of the numbers.")
        .arg(id, QString::number(staff.size()), names.join(QStringLiteral("; ")));
}

void setLearner(
    BiometricPunchLogRecord &record, const StudentRecord &learner, const char *strategy, int confidence)
{
    setMatch(record, QStringLiteral("STUDENT"), learner.id, learner.admissionNo, learner.fullName, strategy,
        confidence);
}

// The verify mode of a mark made by hand (the portal's "Mark Present").
constexpr char kManualMode[] = "MANUAL";

// "manual mark by Mary Otieno (motieno)": the user the mark is made for,
// the signed-in user or the user of the portal request.
QString manualMarkText()
{
    const UserAccount user = DatabaseManager::instance().actingUser();
    const QString name = user.fullName.trimmed();
    const QString login = user.username.trimmed();
    QString who
        = name.isEmpty() ? login : (login.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, login));
    if (who.isEmpty())
        who = QStringLiteral("an unnamed user");
    return QStringLiteral("manual mark by %1").arg(who);
}

bool isPresentOrLate(const QString &status)
{
    return status == QLatin1String("Present") || status == QLatin1String("Late");
}

// What a repeat punch tells the person who made it: the mark it kept and
// when a punch made it, in the school's time ("Already marked Late at
// 07:42."), or "today" for a mark made in the register.
QString alreadyMarkedNote(int learnerId, const QString &day, const QString &status)
{
    const QString at = DatabaseManager::instance().learnerMarkedByPunchAt(learnerId, day);
    return at.isEmpty() ? QStringLiteral("Already marked %1 today.").arg(status)
                        : QStringLiteral("Already marked %1 at %2.").arg(status, at);
}

QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

} // namespace

BiometricDeviceManager *BiometricDeviceManager::instance()
{
    static BiometricDeviceManager manager;
    return &manager;
}

BiometricDeviceManager::BiometricDeviceManager()
{
    qRegisterMetaType<BiometricPunchLogRecord>();
    // The manager itself lives until after main returns; the threads it
    // started must not.
    qAddPostRoutine([] { BiometricDeviceManager::instance()->endThreads(); });
}

BiometricDeviceManager::~BiometricDeviceManager() = default;

BiometricPunchLogRecord BiometricDeviceManager::processPunch(const QString &deviceName,
    const QString &deviceEndpoint, const QString &deviceUserId, const QString &verifyMode,
    const QDateTime &punchTime, bool *recorded)
{
    BiometricPunchLogRecord record;
    record.deviceName = orDefault(deviceName, "ZKTeco Biometric Gate");
    record.deviceEndpoint = orDefault(deviceEndpoint, "127.0.0.1:14370");
    record.deviceUserId = deviceUserId.trimmed();
    record.verifyMode = orDefault(verifyMode, "FINGERPRINT");
    record.punchTimestamp = punchTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // The enrolment, the attendance mark and the log row stand or fall
    // together. A punch whose writes were undone is reported as not
    // recorded, never with the decision it would have made.
    TransactionGuard tx(connection());
    const QMap<int, QDateTime> before = lastPunchByLearner;
    QString error;
    bool stored = false;
    if (!tx.isActive())
        error = QStringLiteral("Database not open.");
    else if (applyPunch(record, punchTime, firstYearDeciding(punchTime), &error))
        stored = tx.commit(&error);
    if (!stored) {
        tx.rollback();
        lastPunchByLearner = before;
        record.attendanceAction = QStringLiteral("NOT_RECORDED");
        record.notes = QStringLiteral("The punch was not recorded: %1")
                           .arg(error.isEmpty() ? QStringLiteral("the database refused the write.") : error);
    }
    if (recorded)
        *recorded = stored;
    emit punchProcessed(record);
    return record;
}

int BiometricDeviceManager::firstAcademicYear()
{
    // Reading the year scans the school's classes, marks and ledger; a gate
    // of learners punching one after another would pay for it every time.
    // It is kept while none of what it reads was written, here or at
    // another desk (a year corrected there holds at the next punch here).
    // A punch writes none of it.
    if (!m_firstYear)
        m_firstYear = std::make_unique<StoredCopy<int>>(DatabaseManager::instance().connectionName());
    heldFirstYear();
    return m_firstYear->get([] { return DatabaseManager::instance().firstAcademicYear(); });
}

const int *BiometricDeviceManager::heldFirstYear()
{
    if (!m_firstYear)
        return nullptr;
    // The year read names the current year's own, the desk's date's when the
    // school names none: a year read on 31 December would refuse no punch
    // of that day once the school, past midnight, has no record of it.
    const int latest
        = DatabaseManager::latestFirstAcademicYear(DatabaseManager::instance().currentAcademicYear());
    if (latest != m_firstYearLatest)
        m_firstYear->forget();
    m_firstYearLatest = latest;
    return m_firstYear->ifCurrent();
}

int BiometricDeviceManager::firstYearDeciding(const QDateTime &punchTime)
{
    // A gate's punches come while desks write marks and fees, here and at
    // other desks, and each such write makes the held year stale: reading it
    // again for every punch held the window 90 ms a punch on a school of
    // 5,000 learners. A punch from the first of January of the current
    // academic year on is refused by no first year, nor one of a year some
    // class, fee line or mark reaches back to; only the rest read it.
    DatabaseManager &db = DatabaseManager::instance();
    const int latest = DatabaseManager::latestFirstAcademicYear(db.currentAcademicYear());
    if (!punchTime.isValid() || punchTime.date() >= QDate(latest, 1, 1))
        return latest;
    const int year = punchTime.date().year();
    if (db.recordsNameAYearBy(year))
        return year;
    return firstAcademicYear();
}

BiometricPunchLogRecord BiometricDeviceManager::identifyPunch(const QString &deviceUserId)
{
    BiometricPunchLogRecord record;
    record.deviceUserId = deviceUserId.trimmed();
    record.mappedPersonType = QStringLiteral("UNKNOWN");
    // Identifying only reads: a PIN is enrolled by the user, never by a guess.
    identify(record);
    return record;
}

// Why a punch time cannot be true, or empty when it can: a terminal whose
// clock was never set (or was set wrong) must not write next year's register
// or a register from before the school kept one.
QString BiometricDeviceManager::punchTimeRefusal(const QDateTime &punchTime, int firstYear) const
{
    const QString stamp = punchTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!punchTime.isValid())
        return QStringLiteral("Punch time is not a valid date; not applied to attendance.");
    // Nobody punches at a time still to come: a stamp ahead of this
    // computer's clock (a drift of a few minutes aside) is a terminal clock
    // set ahead, or one put right after it stamped, and would mark learners
    // late or write a register of a day to come. Compared as the two clocks
    // read, since a terminal keeps no zone.
    const QDateTime deskNow = Clock::now();
    if (zkWallTimeOf(punchTime) > zkWallTimeOf(deskNow).addSecs(terminalClockSlackSeconds)) {
        return QStringLiteral("Punch time %1 is ahead of this computer's clock (%2) by more than %3 minutes; "
                              "not applied to attendance.")
            .arg(stamp, deskNow.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                QString::number(terminalClockSlackSeconds / 60));
    }
    if (punchTime.date() < QDate(firstYear, 1, 1)) {
        return QStringLiteral("Punch time %1 is before the school's first academic year (%2); not applied to "
                              "attendance.")
            .arg(stamp, QString::number(firstYear));
    }
    return {};
}

bool BiometricDeviceManager::applyPunch(
    BiometricPunchLogRecord &record, const QDateTime &punchTime, int firstYear, QString *error)
{
    record.id = 0;
    record.mappedPersonType = QStringLiteral("UNKNOWN");
    record.mappedPersonId = 0;
    record.mappedCode = QString("");
    record.mappedName = QString("");
    record.matchStrategy = QStringLiteral("UNMAPPED");
    record.confidencePct = 0;
    record.attendanceAction = QStringLiteral("UNMAPPED_PENDING");
    record.notes.clear();

    // A punch at an impossible time is logged as refused and goes no
    // further: nobody is identified, enrolled or marked by it.
    const QString refusal = punchTimeRefusal(punchTime, firstYear);
    if (!refusal.isEmpty()) {
        record.attendanceAction = QStringLiteral("TIME_REFUSED");
        record.notes = refusal;
        return DatabaseManager::instance().addBiometricPunchLog(record, error);
    }

    bool ok = true;
    identify(record);

    const QString clock = punchTime.time().toString(QStringLiteral("HH:mm"));
    // A person who left (or whose record is gone) is logged and named, and
    // marks nobody: never present, never clocked in.
    const bool learner = record.mappedPersonType == QLatin1String("STUDENT");
    const bool staff = record.mappedPersonType == QLatin1String("STAFF");
    const QString absent = (learner || staff) && record.mappedPersonId > 0
        ? DatabaseManager::instance().personAbsence(learner ? PersonKind::Learner : PersonKind::Staff,
            record.mappedPersonId, learner ? QStringLiteral("not marked") : QStringLiteral("not clocked in"))
        : QString();
    if (!absent.isEmpty()) {
        record.attendanceAction = QStringLiteral("NOT_PRESENT_HELD");
        record.notes = absent;
    } else if (learner && record.mappedPersonId > 0) {
        ok = applyLearnerAttendance(record, punchTime, error) && ok;
    } else if (staff && record.mappedPersonId > 0) {
        record.attendanceAction = QStringLiteral("STAFF_CLOCK_IN");
        record.notes
            = QStringLiteral("Staff attendance recorded at %1 via %2")
                  .arg(clock,
                      record.verifyMode == QLatin1String(kManualMode) ? manualMarkText() : record.verifyMode);
    } else {
        if (record.notes.isEmpty()) // else identify() named why nobody was taken
            record.notes
                = QStringLiteral("Unrecognized biometric ID '%1' \u2014 available for 1-click assignment.")
                      .arg(record.deviceUserId);
    }
    QString logError;
    if (!DatabaseManager::instance().addBiometricPunchLog(record, &logError)) {
        if (ok && error)
            *error = logError;
        ok = false;
    }
    return ok;
}

void BiometricDeviceManager::identify(BiometricPunchLogRecord &record)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString &id = record.deviceUserId;
    if (id.isEmpty())
        return;

    // A mark made by hand names the learner (or member of staff) by the
    // whole code the marker picked: nothing is guessed and nothing enrolled,
    // and the mark says it was made by hand, not by a reader.
    if (record.verifyMode == QLatin1String(kManualMode)) {
        const LearnerMatch match = findLearner(id);
        if (match.learner.id > 0) {
            setLearner(record, match.learner, "MANUAL_ENTRY", 100);
            return;
        }
        if (!match.problem.isEmpty()) {
            record.notes = match.problem;
            return;
        }
        const QList<StaffRecord> staff = db.staffWithNumber(id);
        if (staff.size() == 1)
            setMatch(record, QStringLiteral("STAFF"), staff.first().id, staff.first().staffNo,
                staff.first().fullName, "MANUAL_ENTRY", 100);
        else if (staff.size() > 1)
            record.notes = staffTwinsNote(id, staff);
        return;
    }

    const auto fromEnrollment
        = [&record](const TerminalEnrollmentRecord &e, const char *strategy, int confidence) {
              setMatch(record, e.personType, e.personId, e.personCode, e.personName, strategy, confidence);
          };
    QString twins;
    const TerminalEnrollmentRecord byPin = db.biometricEnrollmentByPin(id, &twins);
    if (byPin.id > 0) {
        fromEnrollment(byPin, "EXACT_ENROLLMENT", 100);
        return;
    }
    const TerminalEnrollmentRecord byCard
        = twins.isEmpty() ? db.biometricEnrollmentByCard(id, &twins) : TerminalEnrollmentRecord();
    if (byCard.id > 0) {
        fromEnrollment(byCard, "CARD_UID_MATCH", 99);
        return;
    }
    // Two enrolments at one PIN or card: the punch is held, naming both.
    if (!twins.isEmpty()) {
        record.notes = twins;
        return;
    }
    const LearnerMatch scanned = findLearner(id);
    if (scanned.learner.id > 0) {
        setLearner(record, scanned.learner, "QR_BARCODE_MATCH", 98);
        return;
    }
    // Two learners at one number: the punch is held, naming both, and
    // neither is marked nor guessed at further down.
    if (!scanned.problem.isEmpty()) {
        record.notes = scanned.problem;
        return;
    }
    const QList<StaffRecord> staff = db.staffWithNumber(id);
    if (staff.size() == 1) {
        setMatch(record, QStringLiteral("STAFF"), staff.first().id, staff.first().staffNo,
            staff.first().fullName, "STAFF_ID_MATCH", 98);
        return;
    }
    if (staff.size() > 1) {
        record.notes = staffTwinsNote(id, staff);
        return;
    }
    // A PIN names a learner only through an enrolment: a PIN nobody is
    // enrolled under is held, named, for the user to assign (a PIN guessed
    // from the learner's id or the tail of a number named two learners at
    // once and stored the wrong one for good).
    // A terminal user named after the learner: the whole name, and only when
    // no other learner carries it, never a part of a name.
    if (id.size() >= 4) {
        const QList<StudentRecord> named = db.studentsNamed(id, 2);
        if (named.size() == 1)
            setLearner(record, named.first(), "FUZZY_NAME_MATCH", 86);
    }
}

bool BiometricDeviceManager::applyLearnerAttendance(
    BiometricPunchLogRecord &record, const QDateTime &punchTime, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learnerId = record.mappedPersonId;
    const QString day = punchTime.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString clock = punchTime.time().toString(QStringLiteral("HH:mm"));
    const QTime timeOfDay = punchTime.time();

    AttendanceRecord mark;
    const bool hasMark = db.attendanceForDate(learnerId, day, &mark);
    const QString status = hasMark ? mark.status : QString();

    const auto last = lastPunchByLearner.constFind(learnerId);
    if (last != lastPunchByLearner.constEnd() && hasMark && isPresentOrLate(status)) {
        const qint64 secs = last.value().secsTo(punchTime);
        if (std::llabs(secs) <= kRepeatWindowSecs) {
            record.attendanceAction = QStringLiteral("DUPLICATE_IGNORED");
            record.notes = alreadyMarkedNote(learnerId, day, status);
            return true;
        }
    }
    lastPunchByLearner.insert(learnerId, punchTime);

    // How the mark came: the reader's mode, or who marked by hand.
    const bool manual = record.verifyMode == QLatin1String(kManualMode);
    const QString via = manual ? manualMarkText() : record.verifyMode;

    QString newStatus;
    QString remark;
    if (timeOfDay >= kDeparturesFrom && hasMark && isPresentOrLate(status)) {
        newStatus = status;
        remark = mark.remarks.contains(QLatin1String("Checked Out"))
            ? mark.remarks
            : QStringLiteral("%1 | Checked Out %2 (%3)").arg(mark.remarks, clock, via);
        record.attendanceAction = QStringLiteral("CHECKOUT_UPDATED");
        record.notes
            = QStringLiteral("Preserved morning '%1' status and logged departure at %2.").arg(status, clock);
        return db.upsertAttendance(learnerId, day, newStatus, remark, error);
    }
    if (timeOfDay <= kOnTimeUntil) {
        newStatus = QStringLiteral("Present");
        if (hasMark && (status == QLatin1String("Absent") || status == QLatin1String("Late"))) {
            remark = manual ? QStringLiteral("Corrected %1 -> Present at %2 (%3)").arg(status, clock, via)
                            : QStringLiteral("Auto-corrected %1 -> Present (Biometric %2 at %3 via %4)")
                                  .arg(status, record.verifyMode, clock, record.matchStrategy);
            record.attendanceAction = QStringLiteral("CORRECTED_ABSENT_TO_PRESENT");
        } else {
            remark = manual ? QStringLiteral("Arrived %1 (%2)").arg(clock, via)
                            : QStringLiteral("Arrived %1 (%2 - %3% match)")
                                  .arg(clock, record.verifyMode, QString::number(record.confidencePct));
            record.attendanceAction = QStringLiteral("MARKED_PRESENT");
        }
    } else {
        const int minutesLate = std::max(1, kLatenessFrom.secsTo(timeOfDay) / 60);
        const QString minutes = QString::number(minutesLate);
        if (hasMark && status == QLatin1String("Absent")) {
            newStatus = QStringLiteral("Late");
            remark = QStringLiteral("%1 Absent -> Late (Arrived %2, +%3m late via %4)")
                         .arg(manual ? QStringLiteral("Corrected") : QStringLiteral("Auto-corrected"), clock,
                             minutes, via);
            record.attendanceAction = QStringLiteral("CORRECTED_ABSENT_TO_LATE");
        } else if (hasMark && status == QLatin1String("Present")) {
            record.attendanceAction = QStringLiteral("DUPLICATE_IGNORED");
            record.notes = alreadyMarkedNote(learnerId, day, status);
            return true;
        } else {
            newStatus = QStringLiteral("Late");
            remark = QStringLiteral("Arrived %1 (+%2m late via %3)").arg(clock, minutes, via);
            record.attendanceAction = QStringLiteral("MARKED_LATE");
        }
    }
    record.notes = remark;
    return db.upsertAttendance(learnerId, day, newStatus, remark, error);
}

// ---- Demo terminal ----------------------------------------------------------

bool BiometricDeviceManager::startDemoTerminal(quint16 port)
{
    if (!demoTerminal)
        demoTerminal = std::make_unique<DemoAttendanceTerminal>();
    if (demoTerminal->lines().isEmpty()) {
        const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
        const char *const seeds[]
            = {"1001|FINGERPRINT|%1T07:42:10", "1002|FINGERPRINT|%1T07:48:25", "1008|FINGERPRINT|%1T07:54:00",
                "1009|FINGERPRINT|%1T08:19:30", "RFID-KE-9003|RFID_CARD|%1T07:51:12"};
        for (const char *seed : seeds)
            demoTerminal->appendLine(QString::fromLatin1(seed).arg(today));
    }
    if (demoTerminal->isListening())
        return true;
    return demoTerminal->listen(port);
}

void BiometricDeviceManager::stopDemoTerminal()
{
    if (demoTerminal)
        demoTerminal->close();
}

bool BiometricDeviceManager::isDemoTerminalRunning() const
{
    return demoTerminal && demoTerminal->isListening();
}

quint16 BiometricDeviceManager::demoTerminalPort() const
{
    return demoTerminal ? demoTerminal->port() : defaultDemoPort;
}

void BiometricDeviceManager::addDemoPunch(
    const QString &deviceUserId, const QString &verifyMode, const QDateTime &at)
{
    if (!demoTerminal)
        demoTerminal = std::make_unique<DemoAttendanceTerminal>();
    demoTerminal->appendLine(QStringLiteral("%1|%2|%3")
                                 .arg(deviceUserId.trimmed(), verifyMode.trimmed(),
                                     at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
}

void BiometricDeviceManager::setDemoTerminalClockOffset(qint64 seconds)
{
    if (!demoTerminal)
        demoTerminal = std::make_unique<DemoAttendanceTerminal>();
    demoTerminal->setClockOffset(seconds);
}

} // namespace orvanta
