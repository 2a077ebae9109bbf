// The staff registry and the Teacher logins that go with it.
#include "core/database/DatabaseManager.h"

#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

// What a new Teacher login signs in with until its owner changes it. The
// school may set its own through "default_teacher_password".
const QString kBuiltInTeacherPassword = QStringLiteral("pintolu904");

StaffRecord staffFromRow(const QSqlQuery &q)
{
    StaffRecord r;
    r.id = q.value(0).toInt();
    r.staffNo = q.value(1).toString();
    r.fullName = q.value(2).toString();
    r.tscNumber = q.value(3).toString();
    r.roleDepartment = q.value(4).toString();
    r.phone = q.value(5).toString();
    r.email = q.value(6).toString();
    r.qualification = q.value(7).toString();
    r.tpadScore = q.value(8).toDouble();
    r.basicSalary = q.value(9).toDouble();
    r.status = q.value(10).toString();
    r.assignedClass = q.value(11).toString();
    r.networkUsername = q.value(12).toString();
    r.teachingSubjects = q.value(13).toString();
    return r;
}

// Sets the sign-in account of `userName` active or inactive, unless another
// member who is not inactive shares that user name (their account must keep
// working). `exceptStaffId` is the member being changed.
bool setStaffLoginActive(
    const QSqlDatabase &db, const QString &userName, int exceptStaffId, bool active, QString *error)
{
    if (userName.isEmpty())
        return true;
    if (!active) {
        QSqlQuery others(db);
        others.prepare(QStringLiteral("SELECT status FROM staff WHERE network_username = ? AND id <> ?"));
        others.addBindValue(userName);
        others.addBindValue(exceptStaffId);
        if (!execPrepared(others, error))
            return false;
        while (others.next()) {
            if (!isInactiveStaffStatus(others.value(0).toString()))
                return true;
        }
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE users SET active = ? WHERE username = ?"));
    update.addBindValue(active ? 1 : 0);
    update.addBindValue(userName);
    return execPrepared(update, error);
}

} // namespace

QString DatabaseManager::staffLoginName(const StaffRecord &staff)
{
    const QString own = staff.networkUsername.trimmed().toLower();
    if (!own.isEmpty())
        return own;
    const QStringList words = staff.fullName.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty())
        return words.last().toLower();
    return staff.staffNo.toLower();
}

QString DatabaseManager::defaultTeacherPassword() const
{
    // An "enc:v1:" value is opened with the workstation key; a plain one
    // comes back as it is. An empty or unreadable value never becomes an
    // empty password.
    const QString value = SecurityUtils::decryptSettingValue(
        setting(QStringLiteral("default_teacher_password"), kBuiltInTeacherPassword));
    return value.isEmpty() ? kBuiltInTeacherPassword : value;
}

QList<StaffRecord> DatabaseManager::staffMembers(const QString &filter) const
{
    QList<StaffRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const QString text = filter.trimmed();
    QString sql
        = QStringLiteral("SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, "
                         "qualification, tpad_score, basic_salary, status, COALESCE(assigned_class, ''), "
                         "COALESCE(network_username, ''), COALESCE(teaching_subjects, '') FROM staff");
    if (!text.isEmpty()) {
        sql += QStringLiteral(
            " WHERE full_name LIKE :f OR staff_no LIKE :f OR tsc_number LIKE :f "
            "OR role_department LIKE :f OR assigned_class LIKE :f OR teaching_subjects LIKE :f");
    }
    sql += QStringLiteral(" ORDER BY staff_no ASC");
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":f"), QString(QLatin1Char('%') + text + QLatin1Char('%')));
    if (!q.exec())
        return result;
    while (q.next())
        result.append(staffFromRow(q));
    return result;
}

StaffRecord DatabaseManager::staffByNumber(const QString &staffOrTscNumber) const
{
    const QSqlDatabase database = db();
    const QString value = staffOrTscNumber.trimmed();
    if (!database.isOpen() || value.isEmpty())
        return StaffRecord();
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, tpad_score, "
                       "basic_salary, status, COALESCE(assigned_class, ''), COALESCE(network_username, ''), "
                       "COALESCE(teaching_subjects, '') FROM staff WHERE staff_no = ? COLLATE NOCASE "
                       "OR tsc_number = ? COLLATE NOCASE ORDER BY staff_no ASC LIMIT 1"));
    q.addBindValue(value);
    q.addBindValue(value);
    if (!q.exec() || !q.next())
        return StaffRecord();
    return staffFromRow(q);
}

bool DatabaseManager::saveStaffMember(const StaffRecord &staff, QString *error, int *newId)
{
    const QSqlDatabase database = db();
    const QString userName = staffLoginName(staff);
    const bool update = staff.id > 0;
    QString status = staff.status;
    if (!update && status.isEmpty())
        status = QStringLiteral("Active");
    const bool inactive = isInactiveStaffStatus(status);

    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, database.lastError().text());
        return false;
    }

    bool wasInactive = false;
    QString storedUserName;
    if (update) {
        QSqlQuery before(database);
        before.prepare(
            QStringLiteral("SELECT status, COALESCE(network_username, '') FROM staff WHERE id = ?"));
        before.addBindValue(staff.id);
        if (!execPrepared(before, error))
            return false;
        if (!before.next()) {
            setError(error, QStringLiteral("No staff member has the id %1.").arg(staff.id));
            return false;
        }
        wasInactive = isInactiveStaffStatus(before.value(0).toString());
        storedUserName = before.value(1).toString();
    }

    QSqlQuery q(database);
    if (update) {
        q.prepare(QStringLiteral("UPDATE staff SET staff_no=?, full_name=?, tsc_number=?, role_department=?, "
                                 "phone=?, email=?, qualification=?, tpad_score=?, basic_salary=?, status=?, "
                                 "assigned_class=?, network_username=?, teaching_subjects=? WHERE id=?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                           "email, qualification, tpad_score, basic_salary, status, assigned_class, "
                           "network_username, teaching_subjects) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    }
    const QString qualification = staff.qualification.trimmed();
    q.addBindValue(nonNullText(staff.staffNo, true));
    q.addBindValue(nonNullText(staff.fullName, true));
    q.addBindValue(nonNullText(staff.tscNumber, true));
    q.addBindValue(nonNullText(staff.roleDepartment, true));
    q.addBindValue(nonNullText(staff.phone, true));
    q.addBindValue(nonNullText(staff.email, true));
    q.addBindValue(qualification.isEmpty() ? QStringLiteral("B.Ed") : qualification);
    q.addBindValue(staff.tpadScore);
    q.addBindValue(staff.basicSalary);
    q.addBindValue(nonNullText(status));
    q.addBindValue(nonNullText(staff.assignedClass, true));
    q.addBindValue(nonNullText(userName));
    q.addBindValue(nonNullText(staff.teachingSubjects, true));
    if (update)
        q.addBindValue(staff.id);
    if (!execPrepared(q, error))
        return false;
    const int storedId = update ? staff.id : q.lastInsertId().toInt();

    // A member who leaves (status Inactive) must not keep signing in; one who
    // comes back gets the account back. Other saves leave the account as the
    // administrator set it.
    if (inactive || (update && wasInactive)) {
        if (!setStaffLoginActive(database, userName, storedId, !inactive, error))
            return false;
    }
    // Leaving under a new user name must not leave the old account open.
    if (inactive && update && !storedUserName.isEmpty() && storedUserName != userName) {
        if (!setStaffLoginActive(database, storedUserName, storedId, false, error))
            return false;
    }
    if (!tx.commit(error))
        return false;
    if (newId)
        *newId = storedId;

    StaffRecord saved = staff;
    saved.id = storedId;
    saved.networkUsername = userName;
    saved.status = status;
    ensureTeacherLogin(saved, defaultTeacherPassword());
    return true;
}

bool DatabaseManager::ensureTeacherLogin(const StaffRecord &staff, const QString &password)
{
    const QString userName = staffLoginName(staff);
    if (userName.isEmpty() || password.isEmpty())
        return false;
    const QSqlDatabase database = db();
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT id FROM users WHERE username = ?"));
        q.addBindValue(userName);
        if (q.exec() && q.next())
            return true;
    }
    const QString hash = SecurityUtils::hashPassword(password, QByteArray(), 210000);
    if (hash.isEmpty())
        return false;
    const QString displayName = staff.assignedClass.isEmpty()
        ? staff.fullName
        : QStringLiteral("%1 (%2)").arg(staff.fullName, staff.assignedClass);
    QSqlQuery insert(database);
    insert.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                       "active, failed_attempts, locked_until, created_at) "
                       "VALUES (?, ?, 'Teacher', 'pbkdf2_v1', ?, ?, 0, '', ?)"));
    insert.addBindValue(userName);
    insert.addBindValue(nonNullText(displayName));
    insert.addBindValue(hash);
    // An account made for a member who has left starts switched off.
    insert.addBindValue(isInactiveStaffStatus(staff.status) ? 0 : 1);
    insert.addBindValue(Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    return insert.exec();
}

bool DatabaseManager::deleteStaffMember(int id, QString *error)
{
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, database.lastError().text());
        return false;
    }
    QString userName;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT COALESCE(network_username, '') FROM staff WHERE id = ?"));
        q.addBindValue(id);
        if (!execPrepared(q, error))
            return false;
        if (q.next())
            userName = q.value(0).toString();
    }
    QSqlQuery del(database);
    del.prepare(QStringLiteral("DELETE FROM staff WHERE id = ?"));
    del.addBindValue(id);
    if (!execPrepared(del, error))
        return false;
    // A former member can no longer sign in.
    if (!setStaffLoginActive(database, userName, id, false, error))
        return false;
    return tx.commit(error);
}

} // namespace orvanta
