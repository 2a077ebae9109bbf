// The staff registry and the sign-in accounts that go with it.
#include "core/database/DatabaseManager.h"

#include "core/database/DataModelReferences.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/IdentityHolders.h"
#include "core/database/NumberSeries.h"

#include "core/database/ColumnOrder.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/StandingRow.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orvanta {

namespace {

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

// Whether a login name is held by an account other than the member's own
// login, or stored as the login of another member.
bool loginNameTaken(const QSqlDatabase &db, const QString &name, int staffId, QString *error, bool *taken)
{
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM users WHERE username = :name AND "
                       "(staff_id <> :staff OR :staff <= 0)) "
                       "OR EXISTS (SELECT 1 FROM staff WHERE network_username = :name AND id <> :staff)"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":staff"), staffId);
    if (!execPrepared(q, error))
        return false;
    *taken = q.next() && q.value(0).toInt() != 0;
    return true;
}

// The member that holds a login name other than `staffId`: the member
// another member's login is stored as, or the member a sign-in account of
// that name belongs to. Empty when no other member holds it; an account of
// no member (the head's own, made before the registry) is not held.
bool loginNameHolder(
    const QSqlDatabase &db, const QString &name, int staffId, QString *error, QString *holder)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT full_name, staff_no FROM staff WHERE id <> :staff AND (network_username = :name COLLATE "
        "NOCASE "
        "OR id IN (SELECT staff_id FROM users WHERE username = :name COLLATE NOCASE AND staff_id > 0)) "
        // A name whose account is the member's own stays theirs, also where
        // an older file stored it for a second member.
        "AND NOT EXISTS (SELECT 1 FROM users WHERE username = :name COLLATE NOCASE AND staff_id = :staff "
        "AND :staff > 0) ORDER BY id LIMIT 1"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":staff"), staffId);
    if (!execPrepared(q, error))
        return false;
    holder->clear();
    if (q.next()) {
        const QString fullName = q.value(0).toString().trimmed();
        const QString number = q.value(1).toString().trimmed();
        *holder = number.isEmpty() ? fullName : QStringLiteral("%1 (%2)").arg(fullName, number);
        if (holder->isEmpty())
            *holder = QStringLiteral("another staff member");
    }
    return true;
}

// A login name derived from a member's name must not land on somebody
// else's account (the Principal "wanjiku" and the teacher Jane Wanjiku):
// the first free of name, name2, name3, ...
bool freeLoginName(const QSqlDatabase &db, const QString &base, int staffId, QString *name, QString *error)
{
    QString candidate = base;
    for (int n = 2;; ++n) {
        bool taken = false;
        if (!loginNameTaken(db, candidate, staffId, error, &taken))
            return false;
        if (!taken) {
            *name = candidate;
            return true;
        }
        candidate = base + QString::number(n);
    }
}

// Switches the logins the registry made for one member; accounts it did not
// make, or that have since been given a head role, are never touched. When
// `onlyUserName` is given, only the login of that name is switched. Each
// account switched gets its entry in the caller's transaction, like every
// other write of `users`. The head rule is RoleAccess's: a role text read
// any other way would leave some head accounts switchable and not others.
bool setStaffLoginsActive(DatabaseManager &manager, const QSqlDatabase &db, int staffId, bool active,
    const QString &onlyUserName, QString *error)
{
    QSqlQuery linked(db);
    linked.prepare(QStringLiteral("SELECT id, username, role FROM users WHERE staff_id = ? AND staff_id > 0 "
                                  "AND active <> ?%1")
                       .arg(onlyUserName.isEmpty() ? QString() : QStringLiteral(" AND username = ?")));
    linked.addBindValue(staffId);
    linked.addBindValue(active ? 1 : 0);
    if (!onlyUserName.isEmpty())
        linked.addBindValue(onlyUserName);
    QList<QPair<int, QString>> switched;
    if (!readRows(
            linked,
            [&] {
                if (!RoleAccess::isHeadRole(linked.value(2).toString()))
                    switched.append({linked.value(0).toInt(), linked.value(1).toString()});
            },
            error))
        return false;
    for (const auto &[id, userName] : std::as_const(switched)) {
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE users SET active = ? WHERE id = ?"));
        update.addBindValue(active ? 1 : 0);
        update.addBindValue(id);
        if (!execPrepared(update, error))
            return false;
        if (!manager.logAudit(active ? QStringLiteral("USER_ENABLED") : QStringLiteral("USER_DISABLED"),
                QStringLiteral("Sign-in account %1 switched %2 with its staff member")
                    .arg(userName, active ? QStringLiteral("on") : QStringLiteral("off")),
                error))
            return false;
    }
    return true;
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

QString DatabaseManager::nextStaffNumber() const
{
    return proposeSeriesNumber(db(), NumberSeries::StaffNumber);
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
    if (!readRows(q, [&] { result.append(staffFromRow(q)); }))
        return {};
    return result;
}

bool DatabaseManager::staffMembersAmong(
    const QSet<qint64> &ids, QList<StaffRecord> *members, bool *textOrder) const
{
    members->clear();
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery order(database);
    order.setForwardOnly(true);
    if (!order.exec(QStringLiteral(
            "SELECT NOT EXISTS (SELECT 1 FROM staff WHERE typeof(staff_no) NOT IN ('text', 'null'))"))
        || !order.next())
        return false;
    // And compared by their bytes: a column another program declared to
    // sort without case is ordered otherwise.
    *textOrder = order.value(0).toBool() && columnOrdersAsBytes(database, "staff", "staff_no");
    if (ids.isEmpty())
        return true;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, "
                             "qualification, tpad_score, basic_salary, status, COALESCE(assigned_class, ''), "
                             "COALESCE(network_username, ''), COALESCE(teaching_subjects, '') FROM staff "
                             "WHERE id IN (%1) ORDER BY staff_no ASC")
                  .arg(rowidPlaceholders(ids)));
    for (const qint64 id : ids)
        q.addBindValue(id);
    return readRows(q, [&] { members->append(staffFromRow(q)); });
}

QList<StaffRecord> DatabaseManager::staffWithNumber(const QString &staffOrTscNumber) const
{
    const QSqlDatabase database = db();
    const QString staffKey = identityKey(IdentityKind::StaffNumber, staffOrTscNumber);
    if (!database.isOpen() || staffKey.isEmpty())
        return {};
    const QString tscKey = identityKey(IdentityKind::TscNumber, staffOrTscNumber);
    const std::optional<QList<int>> byStaffNo = idsAtIdentityKey(database, kStaffNumbers, staffKey);
    const std::optional<QList<int>> byTsc
        = byStaffNo ? idsAtIdentityKey(database, kStaffTscNumbers, tscKey) : std::nullopt;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    const QString columns = QStringLiteral(
        "SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, "
        "qualification, tpad_score, "
        "basic_salary, status, COALESCE(assigned_class, ''), COALESCE(network_username, ''), "
        "COALESCE(teaching_subjects, '') FROM staff ");
    if (byStaffNo && byTsc) {
        q.prepare(columns + QStringLiteral("WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id ASC"));
        q.addBindValue(idsAsJson(*byStaffNo + *byTsc));
    } else {
        q.prepare(columns
            + QStringLiteral("WHERE identity_key('staff_number', staff_no) = ? "
                             "OR identity_key('tsc_number', tsc_number) = ? ORDER BY id ASC"));
        q.addBindValue(staffKey);
        q.addBindValue(tscKey);
    }
    QList<StaffRecord> found;
    if (!readRows(q, [&] { found.append(staffFromRow(q)); }))
        return {};
    return found;
}

StaffRecord DatabaseManager::staffByNumber(const QString &staffOrTscNumber) const
{
    // Two members at one number however spelt (twins an older file holds)
    // name nobody: a punch of one never clocks the other in.
    const QList<StaffRecord> found = staffWithNumber(staffOrTscNumber);
    return found.size() == 1 ? found.first() : StaffRecord();
}

bool DatabaseManager::saveStaffMember(
    const StaffRecord &entered, QString *error, int *newId, StaffLoginRecord *login, QString *staffNoGiven)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    // A staff row's assigned class is part of a teacher's marking scope: no
    // teacher may write one, his own included.
    if (teacherScopeFor(actingUser()).scoped) {
        setError(error, RoleAccess::accessRestrictedText(actingUser().role));
        return false;
    }
    const QSqlDatabase database = db();
    const bool update = entered.id > 0;
    QString status = entered.status;
    if (!update && status.isEmpty())
        status = QStringLiteral("Active");
    const bool inactive = isInactiveStaffStatus(status);
    // A new member's sign-in account is made with the school's first
    // password, hashed here, before the write lock is taken: held over the
    // hash, the lock would keep every other desk waiting a tenth of a second
    // a member, and three desks adding staff at once would time out.
    const QString firstPassword = update ? QString() : defaultTeacherPassword();
    const QString firstHash = firstPassword.isEmpty()
        ? QString()
        : SecurityUtils::hashPassword(firstPassword, QByteArray(), SecurityUtils::kPbkdf2Iterations);

    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // A new member's number left to the store is drawn in this write, which
    // holds the file's write lock: another desk's member cannot take it
    // meanwhile, and a number taken before is stepped over. The sign-in name
    // left to the store follows the number drawn, as the form proposes it.
    StaffRecord staff = entered;
    QString userName;
    if (!update && staff.staffNo.trimmed().isEmpty()) {
        staff.staffNo = drawSeriesNumber(database, NumberSeries::StaffNumber, error);
        if (staff.staffNo.isEmpty())
            return false;
        static const QRegularExpression running(QStringLiteral("(\\d+)$"));
        const QRegularExpressionMatch digits = running.match(staff.staffNo);
        if (staff.networkUsername.trimmed().isEmpty() && digits.hasMatch())
            userName = QStringLiteral("staff%1").arg(digits.captured(1).toLongLong());
    }
    if (userName.isEmpty())
        userName = staffLoginName(staff);

    // What stands is read in this transaction: a value given as it stands
    // (one the form's user left) is written back as it is, unchecked and
    // unrounded; the bounds are on what is changed.
    StandingRow<StaffRecord> standing;
    bool wasInactive = false;
    QString previousClass;
    if (update) {
        QSqlQuery before(database);
        before.prepare(QStringLiteral(
            "SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, qualification, "
            "tpad_score, basic_salary, status, COALESCE(assigned_class, ''), COALESCE(network_username, ''), "
            "COALESCE(teaching_subjects, '') FROM staff WHERE id = ?"));
        before.addBindValue(staff.id);
        if (!execPrepared(before, error))
            return false;
        if (!before.next()) {
            setError(error, recordGoneText(QStringLiteral("staff member"), staff.fullName));
            return false;
        }
        standing = StandingRow<StaffRecord>(staffFromRow(before), true);
        wasInactive = isInactiveStaffStatus(standing.row().status);
        previousClass = standing.row().assignedClass.trimmed();
    }
    if (!standing.textLength(
            &StaffRecord::fullName, staff, kMaxNameLength, error, QStringLiteral("The staff name")))
        return false;
    // One member to a staff number and to a TSC number however spelt; a
    // number kept as it stands is not checked again (twins an older file
    // holds stay editable).
    if (!update || !writtenAlike(standing.row().staffNo, staff.staffNo)) {
        if (!identityFree(database, kStaffNumbers, QStringLiteral("Staff number"), staff.staffNo,
                update ? staff.id : 0, error))
            return false;
    }
    if (!staff.tscNumber.trimmed().isEmpty()
        && (!update || !writtenAlike(standing.row().tscNumber, staff.tscNumber))) {
        if (!identityFree(database, kStaffTscNumbers, QStringLiteral("TSC number"), staff.tscNumber,
                update ? staff.id : 0, error))
            return false;
    }
    // A name the user typed is taken as it is, unless another member holds
    // it: two members on one name would share one sign-in, and the second
    // would have none of their own. One derived from the member's name
    // moves on to a free variant.
    if (!staff.networkUsername.trimmed().isEmpty()) {
        QString holder;
        if (!loginNameHolder(database, userName, update ? staff.id : 0, error, &holder))
            return false;
        if (!holder.isEmpty()) {
            setError(error,
                QStringLiteral("The portal username \u201c%1\u201d is already held by %2. Choose another "
                               "username for %3.")
                    .arg(userName, holder, staff.fullName.trimmed()));
            return false;
        }
    } else if (!userName.isEmpty()
        && !freeLoginName(database, userName, update ? staff.id : 0, &userName, error)) {
        return false;
    }

    double salary = 0.0;
    if (!standing.money(&StaffRecord::basicSalary, staff, AmountRule::NotNegative, &salary, error,
            QStringLiteral("The basic salary")))
        return false;
    const QString qualification = staff.qualification.trimmed();
    // The default takes the place of a qualification given empty; one that
    // stands empty and was left stays empty.
    const QString writtenQualification = nonNullText(standing.written(
        &StaffRecord::qualification, staff, orDefault(qualification, QStringLiteral("B.Ed"))));
    QSqlQuery q(database);
    if (update) {
        // Only what differs from what stands is written: a member left keeps
        // the column exactly as it lies in the file. The sign-in name is
        // the registry's own (derived when none is given) and always written.
        using Staff = StaffRecord;
        standing.set(QStringLiteral("staff_no"), &Staff::staffNo, staff, nonNullText(staff.staffNo, true));
        standing.set(QStringLiteral("full_name"), &Staff::fullName, staff, nonNullText(staff.fullName, true));
        standing.set(
            QStringLiteral("tsc_number"), &Staff::tscNumber, staff, nonNullText(staff.tscNumber, true));
        standing.set(QStringLiteral("role_department"), &Staff::roleDepartment, staff,
            nonNullText(staff.roleDepartment, true));
        standing.set(QStringLiteral("phone"), &Staff::phone, staff, nonNullText(staff.phone, true));
        standing.set(QStringLiteral("email"), &Staff::email, staff, nonNullText(staff.email, true));
        standing.set(QStringLiteral("qualification"), &Staff::qualification, staff, writtenQualification);
        standing.set(QStringLiteral("tpad_score"), &Staff::tpadScore, staff, staff.tpadScore);
        standing.set(QStringLiteral("basic_salary"), &Staff::basicSalary, staff, salary);
        standing.set(QStringLiteral("status"), &Staff::status, staff, nonNullText(status));
        standing.set(QStringLiteral("assigned_class"), &Staff::assignedClass, staff,
            nonNullText(staff.assignedClass, true));
        standing.set(QStringLiteral("teaching_subjects"), &Staff::teachingSubjects, staff,
            nonNullText(staff.teachingSubjects, true));
        if (userName != standing.row().networkUsername)
            standing.always(QStringLiteral("network_username"), nonNullText(userName));
        if (!standing.write(database, QStringLiteral("staff"), staff.id, error))
            return false;
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                           "email, qualification, tpad_score, basic_salary, status, assigned_class, "
                           "network_username, teaching_subjects) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(nonNullText(staff.staffNo, true));
        q.addBindValue(nonNullText(staff.fullName, true));
        q.addBindValue(nonNullText(staff.tscNumber, true));
        q.addBindValue(nonNullText(staff.roleDepartment, true));
        q.addBindValue(nonNullText(staff.phone, true));
        q.addBindValue(nonNullText(staff.email, true));
        q.addBindValue(writtenQualification);
        q.addBindValue(staff.tpadScore);
        q.addBindValue(salary);
        q.addBindValue(nonNullText(status));
        q.addBindValue(nonNullText(staff.assignedClass, true));
        q.addBindValue(nonNullText(userName));
        q.addBindValue(nonNullText(staff.teachingSubjects, true));
        if (!execPrepared(q, error))
            return false;
    }
    const int storedId = update ? staff.id : q.lastInsertId().toInt();

    // A member moved off a class stops being its class teacher: the stream
    // would otherwise keep the class in the member's marking scope.
    const QString assignedClass = staff.assignedClass.trimmed();
    if (update && assignedClass != previousClass) {
        QSqlQuery release(database);
        release.prepare(QStringLiteral(
            "UPDATE classes_and_streams SET class_teacher_id = 0, class_teacher_name = 'Unassigned' "
            "WHERE class_teacher_id = ? AND ? NOT IN (grade_level || ' (' || stream_name || ')', "
            "grade_level || ' ' || stream_name)"));
        release.addBindValue(storedId);
        release.addBindValue(assignedClass);
        if (!execPrepared(release, error))
            return false;
    }

    // A member who leaves (status Inactive) must not keep signing in, under
    // any name the registry gave them; one who comes back gets the current
    // login back. Other saves leave the accounts as the administrator set them.
    if (inactive) {
        if (!setStaffLoginsActive(*this, database, storedId, false, QString(), error))
            return false;
    } else if (update && wasInactive) {
        if (!setStaffLoginsActive(*this, database, storedId, true, userName, error))
            return false;
    }
    // The member's sign-in account is made with the member: a save whose
    // account (or its entry) could not be written is undone and reported.
    StaffRecord saved = staff;
    saved.id = storedId;
    saved.networkUsername = userName;
    saved.status = status;
    QString loginError;
    // The password is read again in the write: one changed since the hash
    // was made is hashed anew.
    const QString password = defaultTeacherPassword();
    if (!ensureTeacherLogin(
            saved, password, login, &loginError, password == firstPassword ? firstHash : QString())
        && !loginError.isEmpty()) {
        setError(error, loginError);
        return false;
    }
    if (!tx.commit(error))
        return false;
    if (newId)
        *newId = storedId;
    if (staffNoGiven)
        *staffNoGiven = nonNullText(staff.staffNo, true);
    return true;
}

bool DatabaseManager::saveStaffMemberEdit(
    const StaffRecord &staff, FormRead<StaffRecord> &asRead, QString *error, StaffLoginRecord *login)
{
    if (staff.id <= 0)
        return saveStaffMember(staff, error, nullptr, login);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, staff, asRead.read.fullName.trimmed(), "staff member",
        [&] { return recordWithId(staffMembers(), staff.id); },
        [&](ChangedSinceRead &check, StaffRecord &merged, const StaffRecord &stored) {
            // The class picker names a class "Grade 4 East" where the class page
            // stores "Grade 4 (East)": choosing the class that stands is no change.
            QString storedGrade;
            QString storedStream;
            splitAssignedClass(stored.assignedClass, &storedGrade, &storedStream);
            if (!storedStream.isEmpty()
                && merged.assignedClass.trimmed() == QStringLiteral("%1 %2").arg(storedGrade, storedStream))
                merged.assignedClass = stored.assignedClass;
            check.member(QStringLiteral("staff number"), &StaffRecord::staffNo, asRead, merged, stored);
            check.member(QStringLiteral("name"), &StaffRecord::fullName, asRead, merged, stored);
            check.member(QStringLiteral("TSC number"), &StaffRecord::tscNumber, asRead, merged, stored);
            check.member(QStringLiteral("role"), &StaffRecord::roleDepartment, asRead, merged, stored);
            check.member(QStringLiteral("phone"), &StaffRecord::phone, asRead, merged, stored);
            check.member(QStringLiteral("e-mail"), &StaffRecord::email, asRead, merged, stored);
            check.member(
                QStringLiteral("qualification"), &StaffRecord::qualification, asRead, merged, stored);
            check.member(QStringLiteral("appraisal score"), &StaffRecord::tpadScore, asRead, merged, stored);
            check.member(QStringLiteral("basic salary"), &StaffRecord::basicSalary, asRead, merged, stored);
            check.member(QStringLiteral("status"), &StaffRecord::status, asRead, merged, stored);
            check.member(QStringLiteral("class"), &StaffRecord::assignedClass, asRead, merged, stored);
            check.member(
                QStringLiteral("portal username"), &StaffRecord::networkUsername, asRead, merged, stored);
            check.member(QStringLiteral("subjects"), &StaffRecord::teachingSubjects, asRead, merged, stored);
        },
        [&](const StaffRecord &merged, QString *why) { return saveStaffMember(merged, why, nullptr, login); },
        error);
}

namespace {

// Inserts the registry's login of a member under `userName`, with the role
// the member's role field names (never a head role) and the given hash. It
// holds a password handed out to be replaced, so the account itself says
// that its owner must choose one at the next sign-in. The account's entry
// goes with it, in the caller's transaction.
bool insertStaffLogin(DatabaseManager &manager, const QSqlDatabase &database, const StaffRecord &staff,
    const QString &userName, const QString &role, const QString &hash, QString *error)
{
    const QString displayName = staff.assignedClass.isEmpty()
        ? staff.fullName
        : QStringLiteral("%1 (%2)").arg(staff.fullName, staff.assignedClass);
    QSqlQuery insert(database);
    insert.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                       "active, failed_attempts, locked_until, created_at, staff_id, must_change_password) "
                       "VALUES (?, ?, ?, 'pbkdf2_v1', ?, ?, 0, '', ?, ?, 1)"));
    insert.addBindValue(userName);
    insert.addBindValue(nonNullText(displayName));
    insert.addBindValue(role);
    insert.addBindValue(hash);
    // An account made for a member who has left starts switched off.
    const bool active = !isInactiveStaffStatus(staff.status);
    insert.addBindValue(active ? 1 : 0);
    insert.addBindValue(Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    // The link marks the login as the registry's own, the one it may switch
    // off and on with the member.
    insert.addBindValue(std::max(staff.id, 0));
    if (!execPrepared(insert, error))
        return false;
    return manager.logAudit(QStringLiteral("USER_CREATED"),
        QStringLiteral("Sign-in account %1 (%2) created for staff member %3%4")
            .arg(userName, role, staff.fullName.trimmed(),
                active ? QString() : QStringLiteral(", switched off")),
        error);
}

} // namespace

bool DatabaseManager::ensureTeacherLogin(const StaffRecord &staff, const QString &password,
    StaffLoginRecord *login, QString *error, const QString &passwordHash)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    const QString userName = staffLoginName(staff);
    if (userName.isEmpty() || password.isEmpty())
        return false;
    const QSqlDatabase database = db();
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT role, staff_id FROM users WHERE username = ?"));
        q.addBindValue(userName);
        if (execPrepared(q) && q.next()) {
            // Another member's account is never handed to this one as theirs.
            const int holderId = q.value(1).toInt();
            if (holderId > 0 && staff.id > 0 && holderId != staff.id) {
                QString holder;
                loginNameHolder(database, userName, staff.id, nullptr, &holder);
                setError(error,
                    QStringLiteral(
                        "The sign-in account \u201c%1\u201d belongs to %2; no account was made for %3.")
                        .arg(userName, holder.isEmpty() ? QStringLiteral("another staff member") : holder,
                            staff.fullName.trimmed()));
                return false;
            }
            if (login)
                *login = {userName, q.value(0).toString(), false};
            return true;
        }
    }
    // The member's own role when the role rules know it (a bursar signs in
    // as a Bursar), never a head role, otherwise a Teacher.
    const QString role = RoleAccess::staffLoginRole(staff.roleDepartment);
    const QString hash = !passwordHash.isEmpty()
        ? passwordHash
        : SecurityUtils::hashPassword(password, QByteArray(), SecurityUtils::kPbkdf2Iterations);
    if (hash.isEmpty()) {
        setError(error, QStringLiteral("The password of the new sign-in account could not be hashed."));
        return false;
    }
    TransactionGuard tx(database);
    if (!tx.started(error) || !insertStaffLogin(*this, database, staff, userName, role, hash, error)
        || !tx.commit(error))
        return false;
    if (login)
        *login = {userName, role, true};
    return true;
}

int DatabaseManager::ensureTeacherLogins(const QList<StaffRecord> &staff, const QString &password)
{
    if (!actingUserMay(RoleAccess::canManageStaff))
        return 0;
    const QSqlDatabase database = db();
    if (password.isEmpty() || !database.isOpen())
        return 0;
    QSet<QString> taken;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT username FROM users"));
        if (!readRows(q, [&] { taken.insert(q.value(0).toString()); }))
            return 0;
    }
    QList<QPair<StaffRecord, QString>> missing;
    for (const StaffRecord &member : staff) {
        const QString userName = staffLoginName(member);
        if (userName.isEmpty() || taken.contains(userName))
            continue;
        taken.insert(userName);
        missing.append({member, userName});
    }
    if (missing.isEmpty())
        return 0;
    // A password hash costs about a tenth of a second on purpose; a school's
    // first timetable makes the logins of a whole staff room at once, so they
    // share one. They all hold the school's first-sign-in password, which
    // every colleague knows and each must change at the first sign-in, so a
    // salt of their own would hide nothing.
    const QString hash
        = SecurityUtils::hashPassword(password, QByteArray(), SecurityUtils::kPbkdf2Iterations);
    if (hash.isEmpty())
        return 0;
    TransactionGuard tx(database);
    if (!tx.isActive())
        return 0;
    int made = 0;
    for (const auto &[member, userName] : std::as_const(missing)) {
        // A login that cannot be made (its name taken meanwhile) is left out
        // alone; the others are made with their entries or not at all.
        TransactionGuard one(database);
        if (!one.started(nullptr))
            return 0;
        if (insertStaffLogin(*this, database, member, userName,
                RoleAccess::staffLoginRole(member.roleDepartment), hash, nullptr)
            && one.commit())
            ++made;
    }
    return tx.commit() ? made : 0;
}

bool DatabaseManager::deleteStaffMember(int id, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("staff");
    request.id = id;
    request.auditAction = QStringLiteral("STAFF_DELETED");
    // A former member can no longer sign in with the logins made for them.
    request.alongside = [this, id](const QSqlDatabase &database, QStringList *wentWith, QString *why) {
        QSqlQuery before(database);
        before.prepare(QStringLiteral("SELECT username FROM users WHERE staff_id = ? AND staff_id > 0 "
                                      "AND active <> 0 ORDER BY username"));
        before.addBindValue(id);
        QStringList open;
        if (!execPrepared(before, why)
            || !readRows(
                before, [&] { open << before.value(0).toString(); }, why))
            return false;
        if (!setStaffLoginsActive(*this, database, id, false, QString(), why))
            return false;
        for (const QString &userName : std::as_const(open)) {
            QSqlQuery after(database);
            after.prepare(QStringLiteral("SELECT active FROM users WHERE username = ?"));
            after.addBindValue(userName);
            if (execPrepared(after) && after.next() && after.value(0).toInt() == 0)
                *wentWith << QStringLiteral("sign-in account %1 switched off").arg(userName);
        }
        return true;
    };
    return deleteRecord(request, error);
}

} // namespace orvanta
