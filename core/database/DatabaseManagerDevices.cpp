// Device registry, attendance-terminal enrolments and the punch log.
#include "core/database/DataModelReferences.h"
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "core/database/SchoolDates.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"

#include "core/database/DataModelPlaces.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

const char kEnrollmentColumns[] = "id, person_type, person_id, person_code, person_name, device_user_id, "
                                  "card_uid, finger_index, template_hash, enrolled_at";

PeripheralDeviceRecord deviceFromRow(const QSqlQuery &q)
{
    PeripheralDeviceRecord device;
    device.id = q.value(0).toInt();
    device.deviceUid = q.value(1).toString();
    device.name = q.value(2).toString();
    device.category = q.value(3).toString();
    device.transport = q.value(4).toString();
    device.endpoint = q.value(5).toString();
    device.vendorProductId = q.value(6).toString();
    device.roleAssignment = q.value(7).toString();
    device.isDefault = q.value(8).toInt() != 0;
    device.status = q.value(9).toString();
    device.lastSeen = q.value(10).toString();
    return device;
}

TerminalEnrollmentRecord enrollmentFromRow(const QSqlQuery &q)
{
    TerminalEnrollmentRecord enrollment;
    enrollment.id = q.value(0).toInt();
    enrollment.personType = q.value(1).toString();
    enrollment.personId = q.value(2).toInt();
    enrollment.personCode = q.value(3).toString();
    enrollment.personName = q.value(4).toString();
    enrollment.deviceUserId = q.value(5).toString();
    enrollment.cardUid = q.value(6).toString();
    enrollment.fingerIndex = q.value(7).toInt();
    enrollment.templateHash = q.value(8).toString();
    enrollment.enrolledAt = q.value(9).toString();
    return enrollment;
}

// The one person `condition` finds (an older file may hold one person's
// enrolment twice); none when two different people answer to it, `twins`
// then naming them: a punch is then nobody's rather than the first one's.
TerminalEnrollmentRecord onlyEnrollment(const QSqlDatabase &database, const char *condition,
    const QVariantList &values, const QString &what, const QString &value, QString *twins)
{
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT %1 FROM biometric_enrollments WHERE %2 ORDER BY id ASC")
                  .arg(QLatin1String(kEnrollmentColumns), QLatin1String(condition)));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QList<TerminalEnrollmentRecord> found;
    if (!q.exec())
        return TerminalEnrollmentRecord();
    while (q.next()) {
        const TerminalEnrollmentRecord row = enrollmentFromRow(q);
        if (found.isEmpty() || row.personType != found.first().personType
            || row.personId != found.first().personId)
            found.append(row);
        if (found.size() > 1)
            break;
    }
    if (found.size() == 1)
        return found.first();
    if (found.size() > 1 && twins) {
        *twins
            = QStringLiteral("%1 \"%2\" is enrolled twice, however spelt: %3 (%4) as \"%5\" and %6 (%7) as "
                             "\"%8\". Nobody was taken; remove one of the enrolments.")
                  .arg(what, value, found.at(0).personName, found.at(0).personCode, found.at(0).deviceUserId,
                      found.at(1).personName, found.at(1).personCode, found.at(1).deviceUserId);
    }
    return TerminalEnrollmentRecord();
}

// The enrolments given, as a refusal names their holders.
QString enrollmentHolders(const QSqlDatabase &database, const QList<qint64> &ids)
{
    QStringList words;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT person_name, person_code, device_user_id FROM biometric_enrollments "
                             "WHERE id = ?"));
    for (qint64 id : ids) {
        q.addBindValue(id);
        if (execPrepared(q) && q.next())
            words << QStringLiteral("%1 (%2, PIN %3)")
                         .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        q.finish();
    }
    return words.join(QStringLiteral("; "));
}

BiometricPunchLogRecord punchFromRow(const QSqlQuery &q)
{
    BiometricPunchLogRecord punch;
    punch.id = q.value(0).toInt();
    punch.deviceName = q.value(1).toString();
    punch.deviceEndpoint = q.value(2).toString();
    punch.deviceUserId = q.value(3).toString();
    punch.verifyMode = q.value(4).toString();
    punch.punchTimestamp = q.value(5).toString();
    punch.mappedPersonType = q.value(6).toString();
    punch.mappedPersonId = q.value(7).toInt();
    punch.mappedCode = q.value(8).toString();
    punch.mappedName = q.value(9).toString();
    punch.matchStrategy = q.value(10).toString();
    punch.confidencePct = q.value(11).toInt();
    punch.attendanceAction = q.value(12).toString();
    punch.notes = q.value(13).toString();
    punch.terminalId = q.value(14).toString();
    return punch;
}

} // namespace

// ---- Devices --------------------------------------------------------------

QList<PeripheralDeviceRecord> DatabaseManager::hardwareDevices(const QString &category) const
{
    QList<PeripheralDeviceRecord> devices;
    const QString wanted = category.trimmed();
    const bool filtered = !wanted.isEmpty() && category != QLatin1String("ALL");
    QString sql
        = QStringLiteral("SELECT id, device_uid, name, category, transport, endpoint, vendor_product_id, "
                         "role_assignment, is_default, status, last_seen FROM hardware_devices");
    if (filtered)
        sql += QStringLiteral(" WHERE category = :c");
    sql += QStringLiteral(" ORDER BY is_default DESC, category ASC, name ASC");
    QSqlQuery q(db());
    q.prepare(sql);
    if (filtered)
        q.bindValue(QStringLiteral(":c"), wanted);
    if (!readRows(q, [&] { devices.append(deviceFromRow(q)); }))
        return {};
    return devices;
}

bool DatabaseManager::saveHardwareDevice(const PeripheralDeviceRecord &device, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageDevices, error))
        return false;
    // A rescan saves every device again; the role and default flag the user
    // chose are written only with the first insert, and an empty vendor id
    // never erases a known one.
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "INSERT INTO hardware_devices (device_uid, name, category, transport, endpoint, vendor_product_id, "
        "role_assignment, is_default, status, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(device_uid) DO UPDATE SET name = excluded.name, category = excluded.category, "
        "transport = excluded.transport, endpoint = excluded.endpoint, status = excluded.status, "
        "last_seen = excluded.last_seen, vendor_product_id = CASE WHEN excluded.vendor_product_id != '' "
        "THEN excluded.vendor_product_id ELSE hardware_devices.vendor_product_id END"));
    q.addBindValue(device.deviceUid);
    q.addBindValue(device.name);
    q.addBindValue(device.category);
    q.addBindValue(device.transport);
    q.addBindValue(device.endpoint);
    q.addBindValue(nonNullText(device.vendorProductId));
    q.addBindValue(orDefault(device.roleAssignment, QStringLiteral("GENERAL_OFFICE")));
    q.addBindValue(device.isDefault ? 1 : 0);
    q.addBindValue(orDefault(device.status, QStringLiteral("Online")));
    q.addBindValue(orDefault(device.lastSeen, Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    return execPrepared(q, error);
}

bool DatabaseManager::addHardwareDevice(const PeripheralDeviceRecord &device, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageDevices, error))
        return false;
    const QSqlDatabase database = db();
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    if (!tx.started(error))
        return false;
    QSqlQuery held(database);
    held.prepare(QStringLiteral("SELECT name, role_assignment FROM hardware_devices WHERE device_uid = ?"));
    held.addBindValue(device.deviceUid);
    if (!execPrepared(held, error))
        return false;
    if (held.next()) {
        setError(error,
            QStringLiteral("'%1' (%2) is registered at this address already. Nothing was saved; edit that "
                           "device instead.")
                .arg(held.value(0).toString(), held.value(1).toString()));
        return false;
    }
    held.finish();
    QSqlQuery q(database);
    q.prepare(QStringLiteral(
        "INSERT INTO hardware_devices (device_uid, name, category, transport, endpoint, vendor_product_id, "
        "role_assignment, is_default, status, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(device.deviceUid);
    q.addBindValue(device.name);
    q.addBindValue(device.category);
    q.addBindValue(device.transport);
    q.addBindValue(device.endpoint);
    q.addBindValue(nonNullText(device.vendorProductId));
    q.addBindValue(orDefault(device.roleAssignment, QStringLiteral("GENERAL_OFFICE")));
    q.addBindValue(device.isDefault ? 1 : 0);
    q.addBindValue(orDefault(device.status, QStringLiteral("Online")));
    q.addBindValue(orDefault(device.lastSeen, Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    return execPrepared(q, error) && tx.commit(error);
}

bool DatabaseManager::assignDeviceRole(
    const QString &deviceUid, const QString &role, bool makeDefault, const QStringList *asAsked)
{
    if (!actingUserMay(RoleAccess::canManageDevices))
        return false;
    // One transaction, and only for a registered device: clearing the other
    // defaults of the role for a device that is not there would leave the
    // role without any default.
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.isActive())
        return false;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT 1 FROM hardware_devices WHERE device_uid = ?"));
    q.addBindValue(deviceUid);
    if (!q.exec() || !q.next())
        return false;
    q.finish();
    if (makeDefault && asAsked) {
        // Read in the write's transaction: what it takes the default from is what stands.
        q.prepare(QStringLiteral("SELECT device_uid FROM hardware_devices WHERE role_assignment = ? AND "
                                 "is_default = 1 AND device_uid != ?"));
        q.addBindValue(role);
        q.addBindValue(deviceUid);
        if (!execPrepared(q))
            return false;
        bool untold = false;
        while (q.next())
            untold = untold || !asAsked->contains(q.value(0).toString());
        q.finish();
        if (untold)
            return false;
    }
    if (makeDefault) {
        q.prepare(QStringLiteral("UPDATE hardware_devices SET is_default = 0 WHERE role_assignment = ?"));
        q.addBindValue(role);
        if (!execPrepared(q))
            return false;
    }
    q.prepare(QStringLiteral(
        "UPDATE hardware_devices SET role_assignment = ?, is_default = ? WHERE device_uid = ?"));
    q.addBindValue(role);
    q.addBindValue(makeDefault ? 1 : 0);
    q.addBindValue(deviceUid);
    if (!execPrepared(q) || q.numRowsAffected() != 1)
        return false;
    return tx.commit();
}

// ---- Enrolments -----------------------------------------------------------

QList<TerminalEnrollmentRecord> DatabaseManager::biometricEnrollments(const QString &search) const
{
    QList<TerminalEnrollmentRecord> enrollments;
    const QString text = search.trimmed();
    QString sql
        = QStringLiteral("SELECT %1 FROM biometric_enrollments").arg(QLatin1String(kEnrollmentColumns));
    if (!text.isEmpty()) {
        sql += QStringLiteral(" WHERE person_name LIKE :s OR person_code LIKE :s OR device_user_id LIKE :s "
                              "OR card_uid LIKE :s");
    }
    sql += QStringLiteral(" ORDER BY person_code ASC");
    QSqlQuery q(db());
    q.prepare(sql);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":s"), QStringLiteral("%%1%").arg(text));
    if (!readRows(q, [&] { enrollments.append(enrollmentFromRow(q)); }))
        return {};
    return enrollments;
}

void DatabaseManager::keepEnrolledPinsCurrent() const
{
    (void)keepIdentityKeysCurrent(db(), kEnrolledPins);
}

TerminalEnrollmentRecord DatabaseManager::biometricEnrollmentByDeviceUserId(const QString &deviceUserId) const
{
    // The PIN decides who punched: compared in its key form (letters in any
    // case, separators dropped, every digit kept); two enrolments at one
    // PIN name nobody.
    const QString pin = identityKey(IdentityKind::DevicePin, deviceUserId);
    if (const std::optional<QList<int>> ids = idsAtIdentityKey(db(), kEnrolledPins, pin)) {
        return onlyEnrollment(db(), "id IN (SELECT value FROM json_each(?))", {idsAsJson(*ids)},
            QStringLiteral("Terminal PIN"), deviceUserId.trimmed(), nullptr);
    }
    return onlyEnrollment(db(), "identity_key('device_pin', device_user_id) = ?", {pin},
        QStringLiteral("Terminal PIN"), deviceUserId.trimmed(), nullptr);
}

TerminalEnrollmentRecord DatabaseManager::biometricEnrollmentByPin(const QString &value, QString *twins) const
{
    const QString pin = identityKey(IdentityKind::DevicePin, value);
    if (pin.isEmpty())
        return TerminalEnrollmentRecord();
    if (const std::optional<QList<int>> ids = idsAtIdentityKey(db(), kEnrolledPins, pin)) {
        return onlyEnrollment(db(),
            "id IN (SELECT value FROM json_each(?)) "
            "OR (template_hash <> '' AND template_hash = ? COLLATE NOCASE)",
            {idsAsJson(*ids), value.trimmed()}, QStringLiteral("Terminal PIN"), value.trimmed(), twins);
    }
    return onlyEnrollment(db(),
        "identity_key('device_pin', device_user_id) = ? "
        "OR (template_hash <> '' AND template_hash = ? COLLATE NOCASE)",
        {pin, value.trimmed()}, QStringLiteral("Terminal PIN"), value.trimmed(), twins);
}

TerminalEnrollmentRecord DatabaseManager::biometricEnrollmentByCard(
    const QString &cardUid, QString *twins) const
{
    const QString card = identityKey(IdentityKind::Card, cardUid);
    if (card.isEmpty())
        return TerminalEnrollmentRecord();
    // By the card's key (the stored card_key, indexed; a row an older
    // version wrote without one is keyed as it is read): a card read
    // "rf-00aa11" is the card enrolled as "RF-00AA11".
    const Place &cardPlace = *keyedPlace(QStringLiteral("biometric_enrollments"), QStringLiteral("card_key"));
    const QString key = placeKey(cardPlace, {cardUid});
    return onlyEnrollment(db(), "card_key = ? OR (card_key = '' AND identity_key('card', card_uid) = ?)",
        {key, card}, QStringLiteral("Card"), cardUid.trimmed(), twins);
}

bool DatabaseManager::saveBiometricEnrollment(const TerminalEnrollmentRecord &enrollment, QString *error)
{
    // A punch that names a learner by a PIN enrols the PIN as it is recorded
    // (a terminal's sync, which the register's roles run too): the right is
    // the punches'.
    if (!actingUserMay(RoleAccess::canRecordPunches, error))
        return false;
    // A PIN and a card are each one person's: saving them for their holder
    // updates the holder's enrolment; for anyone else it is refused naming
    // the holder, never moved. Read in the write, which holds the file's
    // lock from that read on.
    const QSqlDatabase database = db();
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    if (!tx.started(error)) {
        return false;
    }
    // A PIN is one PIN however spelt ("a8", "A8"): its holder's enrolment
    // under another spelling is the one updated, never a second beside it;
    // another person's is refused naming them.
    const QString personType = orDefault(enrollment.personType, QStringLiteral("STUDENT"));
    QString pin = enrollment.deviceUserId.trimmed();
    qint64 ownRow = 0;
    {
        bool read = true;
        const QList<IdentityHolder> holders = identityHolders(database, kEnrolledPins, pin, 0, &read);
        if (!read) {
            setError(error, QStringLiteral("The enrolled PINs could not be read; nothing was saved."));
            return false;
        }
        if (holders.size() > 1) {
            setError(error, identityTwinsText(QStringLiteral("Terminal PIN"), pin, holders));
            return false;
        }
        if (holders.size() == 1) {
            QSqlQuery held(database);
            held.prepare(
                QStringLiteral("SELECT person_type, person_id FROM biometric_enrollments WHERE id = ?"));
            held.addBindValue(holders.first().id);
            if (!execPrepared(held, error))
                return false;
            if (held.next()
                && (held.value(0).toString() != personType || held.value(1).toInt() != enrollment.personId)) {
                setError(error,
                    QStringLiteral("PIN %1 is enrolled for %2. Nothing was saved; choose another PIN, or "
                                   "remove that enrolment first.")
                        .arg(pin, enrollmentHolders(database, {qint64(holders.first().id)})));
                return false;
            }
            ownRow = holders.first().id;
            pin = holders.first().written;
        }
    }
    const Place &cardPlace = *keyedPlace(QStringLiteral("biometric_enrollments"), QStringLiteral("card_key"));
    const QString cardKey = placeKey(cardPlace, {enrollment.cardUid});
    if (!cardKey.isEmpty()) {
        QList<qint64> standing;
        if (!rowsAtPlace(database, cardPlace, cardKey, {}, &standing, error))
            return false;
        standing.removeAll(ownRow);
        if (!standing.isEmpty()) {
            setError(error,
                QStringLiteral("Card %1 is enrolled for %2. Nothing was saved; a card is one person's.")
                    .arg(enrollment.cardUid.trimmed(), enrollmentHolders(database, standing)));
            return false;
        }
    }
    if (!acceptMovedSchoolDate(database, "biometric_enrollments", "enrolled_at", ownRow,
            enrollment.enrolledAt, DateForm::DayOrTime, QStringLiteral("The enrolment time"), error))
        return false;
    QSqlQuery q(database);
    q.prepare(
        QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                       "device_user_id, card_uid, finger_index, template_hash, enrolled_at, card_key) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    if (ownRow > 0)
        q.prepare(QStringLiteral(
            "UPDATE biometric_enrollments SET person_type = ?, person_id = ?, person_code = ?, "
            "person_name = ?, device_user_id = ?, card_uid = ?, finger_index = ?, template_hash = ?, "
            "enrolled_at = ?, card_key = ? WHERE id = ?"));
    q.addBindValue(personType);
    q.addBindValue(enrollment.personId);
    // Trimmed but not defaulted: a text that was never filled in stays null
    // and is refused by its NOT NULL column.
    q.addBindValue(enrollment.personCode.trimmed());
    q.addBindValue(enrollment.personName.trimmed());
    q.addBindValue(pin);
    q.addBindValue(enrollment.cardUid.trimmed());
    q.addBindValue(enrollment.fingerIndex);
    q.addBindValue(orDefault(enrollment.templateHash, QStringLiteral("ZKFP10-SHA256-AUTO")));
    q.addBindValue(
        orDefault(enrollment.enrolledAt, Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
    q.addBindValue(storedPlaceKey(cardKey));
    if (ownRow > 0)
        q.addBindValue(ownRow);
    if (!execPrepared(q, error))
        return false;
    if (!logAudit(QStringLiteral("BIOMETRIC_ENROLL"),
            QStringLiteral("Bound %1 (%2) -> PIN %3 / RFID %4")
                .arg(enrollment.personName, enrollment.personCode, enrollment.deviceUserId,
                    enrollment.cardUid),
            error))
        return false;
    return tx.commit(error);
}

bool DatabaseManager::deleteBiometricEnrollment(int enrollmentId)
{
    if (!actingUserMay(RoleAccess::canManageDevices))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("biometric_enrollments");
    request.id = enrollmentId;
    request.auditAction = QStringLiteral("BIOMETRIC_ENROLLMENT_DELETED");
    return deleteRecord(request);
}

// ---- Punch log ------------------------------------------------------------

QList<BiometricPunchLogRecord> DatabaseManager::biometricPunchLogs(int limit) const
{
    QList<BiometricPunchLogRecord> punches;
    // Newest first by the time of the punch: a terminal sync writes the
    // punches it kept while offline after ones that came later.
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("SELECT id, device_name, device_endpoint, device_user_id, verify_mode, "
                       "punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, mapped_name, "
                       "match_strategy, confidence_pct, attendance_action, notes, terminal_id "
                       "FROM biometric_punch_logs ORDER BY punch_timestamp DESC, id DESC LIMIT ?"));
    q.addBindValue(limit);
    if (!readRows(q, [&] { punches.append(punchFromRow(q)); }))
        return {};
    return punches;
}

bool DatabaseManager::biometricPunchesLogged(
    const QString &from, const QString &to, QSet<QPair<QString, QString>> *logged, QString *error) const
{
    return biometricPunchesLoggedOn(db(), from, to, logged, error);
}

bool DatabaseManager::biometricPunchesLoggedOn(const QSqlDatabase &database, const QString &from,
    const QString &to, QSet<QPair<QString, QString>> *logged, QString *error)
{
    // One read by the time index for a whole downloaded log, rather than a
    // query for each of its thousands of punches.
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT device_user_id, punch_timestamp FROM biometric_punch_logs "
                             "WHERE punch_timestamp BETWEEN ? AND ?"));
    q.addBindValue(nonNullText(from));
    q.addBindValue(nonNullText(to));
    QString reason;
    if (readRows(
            q,
            [&] {
                logged->insert({q.value(0).toString(), q.value(1).toString()});
            },
            &reason))
        return true;
    setError(error, reason);
    return false;
}

QString DatabaseManager::learnerMarkedByPunchAt(int learnerId, const QString &day) const
{
    // Read by the index of learners' punches by time, over one day.
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT MAX(punch_timestamp) FROM biometric_punch_logs WHERE mapped_person_type = 'STUDENT' "
        "AND punch_timestamp BETWEEN ? AND ? AND mapped_person_id = ? AND attendance_action IN "
        "('MARKED_PRESENT', 'MARKED_LATE', 'CORRECTED_ABSENT_TO_PRESENT', 'CORRECTED_ABSENT_TO_LATE')"));
    q.addBindValue(QString(day + QStringLiteral(" 00:00:00")));
    q.addBindValue(QString(day + QStringLiteral(" 23:59:59")));
    q.addBindValue(learnerId);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return {};
    return q.value(0).toString().mid(11, 5);
}

int DatabaseManager::firstAcademicYear() const
{
    return firstAcademicYearOn(db(), currentAcademicYear());
}

int DatabaseManager::latestFirstAcademicYear(const QString &currentYear)
{
    const int year = currentYear.left(4).toInt();
    return year < 1900 ? Clock::today().year() : year;
}

int DatabaseManager::firstAcademicYearOn(const QSqlDatabase &database, const QString &currentYear)
{
    // The earliest year the school's own records name: the current year, and
    // any older one its classes, marks or fees carry.
    int first = latestFirstAcademicYear(currentYear);
    QSqlQuery q(database);
    if (q.exec(QStringLiteral(
            "SELECT MIN(y) FROM (SELECT MIN(CAST(academic_year AS INTEGER)) AS y FROM classes_and_streams "
            "WHERE CAST(academic_year AS INTEGER) >= 1900 UNION ALL "
            "SELECT MIN(CAST(academic_year AS INTEGER)) FROM assessments "
            "WHERE CAST(academic_year AS INTEGER) >= 1900 UNION ALL "
            "SELECT MIN(CAST(academic_year AS INTEGER)) FROM fee_transactions "
            "WHERE CAST(academic_year AS INTEGER) >= 1900)"))
        && q.next() && !q.value(0).isNull())
        first = std::min(first, q.value(0).toInt());
    return first;
}

bool DatabaseManager::recordsNameAYearBy(int year) const
{
    // One question per table, asked in turn (a CASE runs no branch past the
    // first true one), with the same test of a year as firstAcademicYearOn.
    QSqlQuery *q = reusedQuery(QStringLiteral(
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM classes_and_streams WHERE CAST(academic_year AS INTEGER) "
        "BETWEEN 1900 AND ?) THEN 1 WHEN EXISTS (SELECT 1 FROM fee_transactions WHERE "
        "CAST(academic_year AS INTEGER) BETWEEN 1900 AND ?) THEN 1 WHEN EXISTS (SELECT 1 FROM assessments "
        "WHERE CAST(academic_year AS INTEGER) BETWEEN 1900 AND ?) THEN 1 ELSE 0 END"));
    if (!q)
        return false;
    for (int i = 0; i < 3; ++i)
        q->addBindValue(year);
    const bool named = q->exec() && q->next() && q->value(0).toInt() == 1;
    q->finish();
    return named;
}

bool DatabaseManager::addBiometricPunchLog(const BiometricPunchLogRecord &punch, QString *error)
{
    if (!actingUserMay(RoleAccess::canRecordPunches, error))
        return false;
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, "
                       "verify_mode, punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, "
                       "mapped_name, match_strategy, confidence_pct, attendance_action, notes, "
                       "terminal_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(punch.deviceName);
    q.addBindValue(punch.deviceEndpoint);
    q.addBindValue(nonNullText(punch.deviceUserId));
    q.addBindValue(punch.verifyMode);
    q.addBindValue(punch.punchTimestamp);
    q.addBindValue(punch.mappedPersonType);
    q.addBindValue(punch.mappedPersonId);
    q.addBindValue(nonNullText(punch.mappedCode));
    q.addBindValue(nonNullText(punch.mappedName));
    q.addBindValue(punch.matchStrategy);
    q.addBindValue(punch.confidencePct);
    q.addBindValue(punch.attendanceAction);
    q.addBindValue(punch.notes);
    q.addBindValue(nonNullText(punch.terminalId));
    return execPrepared(q, error);
}

} // namespace orvanta
