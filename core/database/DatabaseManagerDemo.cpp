// The demonstration school of the sample-report and screenshot modes: a
// complete sample school written into a fresh database in one transaction,
// then its boarding, transport, sickbay and discipline samples through the
// ordinary writers.
#include "core/curriculum/CbcRubric.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/DatabaseManagerDemoRows.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/security/SecurityUtils.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace orvanta {

namespace {

namespace demoRows = demoschool;

// The stored place key of a demo row, as the table's writer would store it.
QString demoPlaceKey(const char *table, const char *keyColumn, const QStringList &texts)
{
    // A table and column pair without a registered place gives a null pointer, and the key text is
    // then empty. storedPlaceKey turns that into the value stored for a row without a key, the
    // same call the invoices of step 8 make directly.
    const Place *place = keyedPlace(QLatin1String(table), QLatin1String(keyColumn));
    return storedPlaceKey(place ? placeKey(*place, texts) : QString());
}

// The demo rows are plain char text. Decoding them as UTF-8 in one place keeps names with accents
// or special signs intact, whatever the platform's local encoding is.
QString demoText(const char *text)
{
    return QString::fromUtf8(text);
}

// The quotes in the format make T a literal letter, so a time comes out as 2026-11-05T08:15:00,
// without a zone or fractions. Callers take it once before their loop, which gives the rows of a
// step one shared timestamp.
QString demoIsoNow()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// Every failure names the part of the school that could not be written, so
// the message says more than the driver's text alone.
bool demoFail(QString *error, const QString &step, const QString &reason)
{
    // Both texts go in through a single arg call, which fills the two places in one pass. Chained
    // calls would search the inserted step text again and could replace a "%2" that happened to
    // stand in it.
    setError(
        error, QStringLiteral("The demonstration school could not be written (%1): %2").arg(step, reason));
    // The result is false in every case, so a caller can report a failure and leave with a single
    // return statement.
    return false;
}

// Runs one statement with its values bound in order; the new row's id goes
// to `newId` when asked for.
bool demoExec(const QSqlDatabase &database, const QString &sql, const QVariantList &values,
    const QString &step, QString *error, int *newId = nullptr)
{
    // The query runs on the connection handed in. It has to be the one that carries the open
    // transaction, or the row would survive a rollback.
    QSqlQuery q(database);
    // SQLite compiles the statement here, so a missing table or a misspelt column shows up at this
    // point, before any value is bound.
    if (!q.prepare(sql))
        return demoFail(error, step, q.lastError().text());
    // Binding goes by position: the list must follow the order of the question marks. Columns
    // filled by a literal in the SQL, such as a fixed status, take no place in the list.
    for (const QVariant &value : values)
        q.addBindValue(value);
    QString reason;
    if (!execPrepared(q, &reason))
        return demoFail(error, step, reason);
    // The id is read only after the insert has succeeded. After an INSERT OR IGNORE that skipped
    // its row, SQLite still reports the id of an earlier insert, so callers ask for `newId` only
    // with a plain INSERT and look the id up by its text otherwise.
    if (newId)
        *newId = q.lastInsertId().toInt();
    return true;
}

// The rows of one of the program's tables (a constant name of the caller's),
// where a failed count is a failure rather than an empty table.
bool demoTableCount(const QSqlDatabase &database, const char *table, int *count, QString *error)
{
    // A table name cannot be bound as a value and is therefore written into the SQL itself. This
    // is why it must be a constant of the program and not text that a user entered.
    QSqlQuery q(database);
    QString reason;
    if (!execStatement(q, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)), &reason))
        return demoFail(error, QLatin1String(table), reason);
    // COUNT(*) gives one row even for an empty table, so having no row means the read failed.
    // `count` keeps its old value then, and callers must look at the result before using it.
    if (!q.next())
        return demoFail(error, QLatin1String(table), QStringLiteral("the row count could not be read"));
    *count = q.value(0).toInt();
    return true;
}

// The id of the row whose text column holds `value` (a constant table and
// column of the caller's); 0 when none does.
bool demoIdOf(const QSqlDatabase &database, const char *table, const char *column, const QString &value,
    int *id, QString *error)
{
    // Two answers have to be told apart: false means the lookup itself failed, while true with an
    // id of 0 means no row holds the value. Callers test both. If several rows match, the first
    // one returned is taken.
    QSqlQuery q(database);
    q.prepare(
        QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(column)));
    q.addBindValue(value);
    QString reason;
    if (!execPrepared(q, &reason))
        return demoFail(error, QLatin1String(table), reason);
    *id = q.next() ? q.value(0).toInt() : 0;
    return true;
}

// A fresh random salt text and the password's hash under it.
bool demoPasswordHash(const QString &password, QString *salt, QString *hash, QString *error)
{
    *salt = QUuid::createUuid().toString(QUuid::WithoutBraces);
    *hash = makePasswordHash(password, *salt);
    // An empty hash is the sign of failure here. Stopping on it keeps an account with no usable
    // password hash out of the users table.
    if (hash->isEmpty())
        return demoFail(error, QStringLiteral("accounts"), QStringLiteral("a password could not be hashed"));
    return true;
}

// The bare titled name, to which callers add their own ending: ", M.Ed" in the school profile, "
// (Principal)" for the account and the gate passes, nothing for the voucher approver. Building
// them all from this keeps the principal's name the same everywhere.
QString demoPrincipalWithTitle()
{
    return QStringLiteral("Dr. ") + demoText(demoRows::kPrincipal);
}

// Staff numbers count from 1 as in the demo rows, so 4 reads kStaff[3]. There is no range check:
// 0, which a stream uses for "no class teacher", must be sorted out by the caller first.
QString demoStaffName(int staffNumber)
{
    return demoText(demoRows::kStaff[staffNumber - 1].fullName);
}

} // namespace

// ---- The sample helpers ---------------------------------------------------

bool DatabaseManager::seedDemoStoreAndExpenses(const QSqlDatabase &database, QString *error)
{
    // The two tables are looked at one by one: a store with items still
    // gets the vouchers when none exists, and the reverse.
    int items = 0;
    // The table is counted although seedDemoData has already looked for a fresh database, because
    // the store is not among the six tables checked there.
    if (!demoTableCount(database, "inventory_items", &items, error))
        return false;
    if (items == 0) {
        // A failure in the middle of the list returns at once and leaves the earlier rows in
        // place. Taking them back is the work of the transaction that seedDemoData holds open
        // around this call.
        for (const demoRows::StoreItemRow &item : demoRows::kStoreItems) {
            // Ten columns but eight bound values: the location and the restocking date are
            // literals at the end of the SQL. A new bound column must be placed in the same order
            // in both lists.
            if (!demoExec(database,
                    QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category, unit, "
                                   "quantity_in_stock, min_reorder_level, unit_cost, supplier, location, "
                                   "last_restocked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Main School Store', "
                                   "'2026-11-01')"),
                    {demoText(item.code), demoText(item.name), demoText(item.category), demoText(item.unit),
                        item.inStock, item.reorderLevel, item.unitCost, demoText(item.supplier)},
                    QStringLiteral("store items"), error)) {
                return false;
            }
        }
    }

    int vouchers = 0;
    if (!demoTableCount(database, "school_expenses", &vouchers, error))
        return false;
    if (vouchers == 0) {
        // The approver is built once, as it is the same for each voucher of the loop.
        const QString approver = demoPrincipalWithTitle();
        for (const demoRows::VoucherRow &voucher : demoRows::kVouchers) {
            // The date, the status and the notes are literals here, so the status and notes fields
            // that a voucher row also has are not read. The supplementary vouchers in
            // seedDemoSupplements do take both from their rows.
            if (!demoExec(database,
                    QStringLiteral("INSERT INTO school_expenses (voucher_no, expense_date, category, amount, "
                                   "payee, payment_mode, ref_code, approved_by, status, notes) "
                                   "VALUES (?, '2026-11-05', ?, ?, ?, ?, ?, ?, 'Disbursed', "
                                   "'Term 3 Institutional Operations')"),
                    {demoText(voucher.voucherNo), demoText(voucher.category), voucher.amount,
                        demoText(voucher.payee), demoText(voucher.paymentMode), demoText(voucher.refCode),
                        approver},
                    QStringLiteral("expense vouchers"), error)) {
                return false;
            }
        }
    }
    return true;
}

bool DatabaseManager::seedDemoClassStreams(const QSqlDatabase &database, QString *error)
{
    int streams = 0;
    if (!demoTableCount(database, "classes_and_streams", &streams, error))
        return false;
    // One existing stream is enough to leave the whole table as it is, and this counts as success.
    // The set is written whole or not at all, never merged into existing streams.
    if (streams > 0)
        return true;
    const QString now = demoIsoNow();
    for (const demoRows::StreamRow &stream : demoRows::kStreams) {
        // The class teacher is the demonstration staff member as stored,
        // found by staff number rather than by an id assumed from an empty table.
        int teacherId = 0;
        // A stream whose class teacher number is 0 keeps this text together with teacher id 0.
        QString teacherName = QStringLiteral("Unassigned");
        // The teacher number is turned into a staff number first and then into a stored id: 2
        // reads kStaff[1], and its staffNo is looked up in the staff table. The staff of step 4
        // must therefore be written before the streams.
        if (stream.classTeacher > 0) {
            const QString staffNo = demoText(demoRows::kStaff[stream.classTeacher - 1].staffNo);
            if (!demoIdOf(database, "staff", "staff_no", staffNo, &teacherId, error))
                return false;
            // The lookup worked but found nobody. Going on would store id 0 beside a real
            // teacher's name, so the seed stops and names the staff number.
            if (teacherId == 0) {
                return demoFail(error, QStringLiteral("class streams"),
                    QStringLiteral("staff member %1 is missing").arg(staffNo));
            }
            teacherName = demoStaffName(stream.classTeacher);
        }
        // OR IGNORE passes over a row that breaks a uniqueness rule of the table without reporting
        // an error, so the first of two clashing streams stays.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT OR IGNORE INTO classes_and_streams (grade_level, stream_name, "
                    "class_teacher_id, class_teacher_name, room, capacity, academic_year, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, '2026', ?)"),
                {demoText(stream.gradeLevel), demoText(stream.stream), teacherId, teacherName,
                    demoText(stream.room), stream.capacity, now},
                QStringLiteral("class streams"), error)) {
            return false;
        }
    }
    return true;
}

bool DatabaseManager::seedDemoGatePasses(const QSqlDatabase &database, QString *error)
{
    int passes = 0;
    if (!demoTableCount(database, "gate_passes", &passes, error))
        return false;
    // As with the streams, any existing pass means that nothing is added and the call still
    // succeeds.
    if (passes > 0)
        return true;
    const QString now = demoIsoNow();
    const QString principal = demoPrincipalWithTitle() + QStringLiteral(" (Principal)");
    for (const demoRows::GatePassRow &pass : demoRows::kGatePasses) {
        // The learner number counts from 1, so 3 reads kLearners[2]. The pass copies the learner's
        // name, grade and stream from this row, and only the id comes from the database.
        const demoRows::LearnerRow &learner = demoRows::kLearners[pass.learner - 1];
        const QString admissionNo = demoText(learner.admissionNo);
        int studentId = 0;
        if (!demoIdOf(database, "students", "admission_no", admissionNo, &studentId, error))
            return false;
        // The learners of step 6 have to be stored before the passes. Without this stop a pass
        // would point to student 0, which is no learner.
        if (studentId == 0) {
            return demoFail(error, QStringLiteral("gate passes"),
                QStringLiteral("learner %1 is missing").arg(admissionNo));
        }
        // This is the usual case. The switch below replaces the authoriser for learner 3 only,
        // while each of its branches sets who goes along.
        QString authorisedBy = principal;
        QString accompaniedBy;
        // The companions are chosen by learner number and are not part of the pass rows. A pass
        // added for any learner other than 1 and 3 therefore gets the guardian text of the default
        // branch, which may not fit that learner.
        switch (pass.learner) {
        case 1:
            accompaniedBy = QStringLiteral("School Matron - ") + demoText(demoRows::kSchoolMatron);
            break;
        case 3:
            // Staff numbers 4 and 5 read kStaff[3] and kStaff[4]. Reordering the staff rows would
            // put other names behind the two titles written here.
            authorisedBy = demoStaffName(4) + QStringLiteral(" (Deputy)");
            accompaniedBy = demoStaffName(5) + QStringLiteral(" (Activities Master)");
            break;
        default:
            accompaniedBy = QStringLiteral("Guardian A06 (Father)");
            break;
        }
        // Sixteen columns take fifteen bound values, because sms_sent is the literal 1 between the
        // phone and the creation time; no message is sent from here. The phone is rebuilt from the
        // learner number, so 3 gives 0700-100-003, the same text step 6 stores as the guardian's
        // phone. Change the two together.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                    "stream, pass_type, reason, authorized_by, accompanied_by, departure_time, "
                    "expected_return_time, actual_return_time, status, guardian_phone, sms_sent, "
                    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                {studentId, admissionNo, demoText(learner.fullName), demoText(learner.gradeLevel),
                    demoText(learner.stream), demoText(pass.passType), demoText(pass.reason), authorisedBy,
                    accompaniedBy, demoText(pass.departure), demoText(pass.expectedReturn),
                    demoText(pass.actualReturn), demoText(pass.status),
                    QStringLiteral("0700-100-%1").arg(pass.learner, 3, 10, QLatin1Char('0')), now},
                QStringLiteral("gate passes"), error)) {
            return false;
        }
    }
    return true;
}

// ---- The demonstration school ---------------------------------------------

bool DatabaseManager::seedDemoData(QString *error, bool *seeded)
{
    // The flag is cleared before any early return, so the caller can tell three results apart:
    // true with the flag set means the school was written, true without it means the database was
    // not fresh and was left alone, and false means a failure described in `error`.
    if (seeded)
        *seeded = false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;

    // Only a fresh database: the sample rows refer to each other and carry
    // fixed passwords, so they must never mix with a school's own records.
    {
        // The query lives in a block of its own, so it is closed before the transaction begins and
        // no read stays open across the commit or rollback.
        QSqlQuery q(database);
        QString reason;
        if (!execStatement(q,
                QStringLiteral(
                    "SELECT (SELECT COUNT(*) FROM users), (SELECT COUNT(*) FROM students), "
                    "(SELECT COUNT(*) FROM staff), (SELECT COUNT(*) FROM fee_structures), "
                    "(SELECT COUNT(*) FROM fee_transactions), (SELECT COUNT(*) FROM fee_invoices)"),
                &reason)
            || !q.next()) {
            // The reason is empty when the statement ran but gave no row, and a text of our own
            // stands in for it.
            return demoFail(error, QStringLiteral("checking the database"),
                reason.isEmpty() ? QStringLiteral("the row counts could not be read") : reason);
        }
        // The 6 is the number of subselects in the statement above. A table added there needs this
        // limit raised as well, or its count would never be looked at.
        for (int column = 0; column < 6; ++column) {
            // A single row in any of the six tables ends the call. This is a success without
            // seeding, not an error, and `seeded` stays false.
            if (q.value(column).toLongLong() != 0)
                return true;
        }
    }
    // A school can be registered before it has entered a single learner or fee. The counts alone
    // would take its database for a fresh one, and step 1 would then write over its profile.
    if (setting(QStringLiteral("school_registered")) == QLatin1String("1"))
        return true;

    // Step 3 of seedDemoSchool replaces m_currentUser, which lives in memory where a database
    // rollback cannot reach it. The copy has to be taken before the seeding starts so that it can
    // be put back by hand.
    const UserAccount signedInBefore = m_currentUser;
    TransactionGuard tx(database);
    // Without a running transaction each insert would be committed by itself, and a later failure
    // would leave half a school behind. So nothing is written unless the transaction has really
    // begun.
    if (!tx.isActive())
        return demoFail(error, QStringLiteral("starting"), tx.failure());
    // The order matters: the supplements read the learners and the term settings that
    // seedDemoSchool writes, and the commit is tried only when both have succeeded. A failed
    // commit takes the same way out as a failed step.
    if (!seedDemoSchool(error) || !seedDemoSupplements(error) || !tx.commit(error)) {
        tx.rollback();
        // Nothing of the school stands, so neither does its principal's sign-in.
        m_currentUser = signedInBefore;
        return false;
    }
    // The flag is set only after the commit, so it never reports a school that was rolled back.
    // From here on m_currentUser remains the demonstration principal of step 3.
    if (seeded)
        *seeded = true;
    return true;
}

bool DatabaseManager::seedDemoSchool(QString *error)
{
    // The steps below open no transaction of their own and return at the first failure, so they
    // rely on the caller to roll back. They must keep their order: the ids gathered for staff in
    // step 4 and learners in step 6 are used by many of the later ones.
    const QSqlDatabase database = db();

    // 1. School profile.
    const QList<QPair<QString, QString>> profile = {
        {QStringLiteral("school_name"), demoText(demoRows::kSchoolName)},
        {QStringLiteral("school_motto"), QStringLiteral("Excellence, Integrity & Competency")},
        {QStringLiteral("nemis_code"), QStringLiteral("KE-SCH-40912")},
        {QStringLiteral("county"), QStringLiteral("Nairobi County")},
        {QStringLiteral("school_phone"), demoText(demoRows::kSchoolPhone)},
        {QStringLiteral("school_email"), demoText(demoRows::kSchoolEmail)},
        {QStringLiteral("school_address"), demoText(demoRows::kSchoolAddress)},
        {QStringLiteral("academic_year"), QStringLiteral("2026")},
        {QStringLiteral("current_term"), QStringLiteral("Term 3")},
        {QStringLiteral("principal_name"), demoPrincipalWithTitle() + QStringLiteral(", M.Ed")},
        {QStringLiteral("cloud_sync_url"), demoText(demoRows::kCloudSyncUrl)},
    };
    QString reason;
    // seedDemoSupplements reads the term and the academic year back from these settings for the
    // transport billing, so they should agree with the 'Term 3' and '2026' that the steps below
    // write as literals.
    if (!setSettings(profile, &reason))
        return demoFail(error, QStringLiteral("school profile"), reason);

    // 2. Accounts.
    const QString now = demoIsoNow();
    // The names run parallel to kAccounts: entry i belongs to account i. Entry 0 must stay the
    // principal, because step 3 builds the signed-in user from the first account's id and from
    // this first name.
    const QString accountNames[4] = {
        demoPrincipalWithTitle() + QStringLiteral(" (Principal)"),
        demoText(demoRows::kBursar) + QStringLiteral(" (Senior Bursar)"),
        demoStaffName(1) + QStringLiteral(" (CBC Coordinator)"),
        demoText(demoRows::kSecretary) + QStringLiteral(" (Admissions)"),
    };
    int adminId = 0;
    for (int i = 0; i < 4; ++i) {
        const demoRows::AccountRow &account = demoRows::kAccounts[i];
        QString salt;
        QString hash;
        if (!demoPasswordHash(demoText(account.password), &salt, &hash, error))
            return false;
        int id = 0;
        // The id is asked for on each round, but only that of the first account is kept, for the
        // signed-in user of step 3. The `active` column is the literal 1 in the SQL.
        if (!demoExec(database,
                QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "active, created_at, must_change_password) VALUES (?, ?, ?, ?, ?, 1, ?, ?)"),
                {demoText(account.username), accountNames[i], demoText(account.role), salt, hash, now,
                    // The demo teacher holds the staff first sign-in password,
                    // which its user replaces at the first sign-in.
                    demoText(account.password) == demoText(demoRows::kTeacherPassword) ? 1 : 0},
                QStringLiteral("accounts"), error, &id)) {
            return false;
        }
        if (i == 0)
            adminId = id;
    }

    // 3. The principal is the signed-in user from here on, so the audit
    // entries below carry "admin".
    UserAccount admin;
    // The user is put together by hand without going through a sign-in. The user name and the role
    // are literals, so they have to agree with the first row of kAccounts.
    admin.id = adminId;
    admin.username = QStringLiteral("admin");
    admin.fullName = accountNames[0];
    admin.role = QStringLiteral("Principal");
    admin.active = true;
    // This takes effect in memory at once, long before the commit. A failure in any later step
    // therefore needs the restoring that seedDemoData does after its rollback.
    m_currentUser = admin;

    // 4. Staff, each teacher with a login of its own.
    const QString domain = demoText(demoRows::kEmailDomain);
    // Entry i holds the stored id of kStaff[i]. The duty roster and the timetable take their
    // teachers from the first five entries.
    int staffIds[6] = {};
    for (int i = 0; i < 6; ++i) {
        const demoRows::StaffRow &member = demoRows::kStaff[i];
        const QString staffNo = demoText(member.staffNo);
        // The phone ends in a two-digit counter, so the first member gets 0700-000-201 and the
        // sixth 0700-000-206. The mail address is the staff number in lower case, an @ sign and
        // the shared domain.
        if (!demoExec(database,
                QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                               "email, qualification, tpad_score, basic_salary, status, assigned_class, "
                               "network_username) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'Active', ?, ?)"),
                {staffNo, demoText(member.fullName), demoText(member.tscNumber), demoText(member.department),
                    QStringLiteral("0700-000-2%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                    QString(staffNo.toLower() + QLatin1Char('@') + domain), demoText(member.qualification),
                    member.tpadScore, member.basicSalary, demoText(member.assignedClass),
                    demoText(member.login)},
                QStringLiteral("staff"), error, &staffIds[i])) {
            return false;
        }
        // The staff row above is still written for this person and its id is kept. Only the second
        // login is left out, which would also have carried the teacher role and password.
        if (qstrcmp(member.login, "bursar") == 0)
            continue; // the bursar's account of step 2 is this person's
        QString salt;
        QString hash;
        // The teachers share one first password, but each call makes a new salt, so their stored
        // hashes differ. The insert below uses OR IGNORE: a login that clashes with an existing
        // row under a uniqueness rule is passed over, and the earlier account stays.
        if (!demoPasswordHash(demoText(demoRows::kTeacherPassword), &salt, &hash, error))
            return false;
        // Linked to the member like the logins the staff registry makes, so
        // a member who leaves stops signing in with it.
        if (!demoExec(database,
                QStringLiteral("INSERT OR IGNORE INTO users (username, full_name, role, password_salt, "
                               "password_hash, active, created_at, staff_id, must_change_password) "
                               "VALUES (?, ?, 'Teacher', ?, ?, 1, ?, ?, 1)"),
                {demoText(member.login),
                    QStringLiteral("%1 (%2)").arg(demoText(member.fullName), demoText(member.assignedClass)),
                    salt, hash, now, staffIds[i]},
                QStringLiteral("teacher logins"), error)) {
            return false;
        }
    }

    // 5. Duty roster.
    for (int i = 0; i < 5; ++i) {
        // Duty area i goes to staff member i, so the first five members get one each and the sixth
        // gets none. The two lists are matched by position alone.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days, "
                    "occurrence_report, status) VALUES (?, 'Current Week (Term 3)', ?, "
                    "'Monday - Friday', 'All learners punctual; school meals inspected and approved.', "
                    "'Active')"),
                {staffIds[i], demoText(demoRows::kDutyAreas[i])}, QStringLiteral("duty roster"), error)) {
            return false;
        }
    }

    // 6. Learners.
    int learnerIds[10] = {};
    // From here on n is the learner number, counted from 1 as in the demo rows, and learnerIds[n -
    // 1] is the stored id. Later steps depend on this shift: project.learner 4 reads
    // learnerIds[3].
    for (int n = 1; n <= 10; ++n) {
        const demoRows::LearnerRow &learner = demoRows::kLearners[n - 1];
        const QString admissionNo = demoText(learner.admissionNo);
        // The guardian's phone is made from the learner number, so learner 7 gets 0700-100-007,
        // and the mail address from the admission number. The QString(...) around the joined text
        // makes it a plain string even where Qt's string builder gives `+` another type, which the
        // list of variants would not accept.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                    "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                    "status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'Active', ?)"),
                {admissionNo, demoText(learner.fullName), demoText(learner.gender), demoText(learner.dob),
                    demoText(learner.nemisUpi), demoText(learner.gradeLevel), demoText(learner.stream),
                    demoText(demoRows::pathwayText(learner.pathway)), demoText(learner.boardingStatus),
                    demoText(learner.guardianName),
                    QStringLiteral("0700-100-%1").arg(n, 3, 10, QLatin1Char('0')),
                    QString(QStringLiteral("guardian.") + admissionNo.toLower() + QLatin1Char('@') + domain),
                    now},
                QStringLiteral("learners"), error, &learnerIds[n - 1])) {
            return false;
        }
    }

    // 7. Fee structures.
    for (const demoRows::FeeStructureRow &item : demoRows::kFeeStructures) {
        // The key is built from the same four values as the columns: grade, term, year and
        // votehead. If the term or the year literal in the SQL changes, the texts given to
        // demoPlaceKey must change too, or the key would describe another place than the row.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO fee_structures (grade_level, term, academic_year, votehead, amount, "
                    "place_key) VALUES (?, 'Term 3', '2026', ?, ?, ?)"),
                {demoText(item.gradeLevel), demoText(item.votehead), item.amount,
                    demoPlaceKey("fee_structures", "place_key",
                        {demoText(item.gradeLevel), QStringLiteral("Term 3"), QStringLiteral("2026"),
                            demoText(item.votehead)})},
                QStringLiteral("fee structures"), error)) {
            return false;
        }
    }
    // The date is taken once and shared by the fees, marks, attendance, loans, projects, assets
    // and pocket money, so they agree even if the seed runs across midnight.
    const QString today = Clock::todayIso();

    // 8. Invoices and payments.
    const QString bursar = demoText(demoRows::kBursar);
    // Each learner gets two rows, one invoice and one payment, which makes twenty in all.
    for (int n = 1; n <= 10; ++n) {
        const demoRows::LearnerRow &learner = demoRows::kLearners[n - 1];
        // Four digits with leading zeros: learner 7 gives 0007 and so the numbers INV-2026-0007
        // and RCT-2026-0007.
        const QString number = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        // Invoice and payment share this one statement and differ only in the bound values, so
        // both lists must keep the same order of ten values.
        const QString sql = QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by, reference_key) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 'Term 3', '2026', ?, ?, ?)");
        // Learner 7 gets REF-DEMO-1007. The text is held in a variable because it is stored as the
        // reference and also used to build reference_key, and the two must match.
        const QString paymentReference = QStringLiteral("REF-DEMO-%1").arg(n + 1000);
        // The invoice passes an empty key although it has a reference code such as BILL-T3-007.
        // Only the payment builds a key from its reference. The second insert runs only if the
        // first succeeded, and each reports under its own step name.
        if (!demoExec(database, sql,
                {QString(QStringLiteral("INV-2026-") + number), learnerIds[n - 1], QStringLiteral("INVOICE"),
                    QStringLiteral("Term 3 Consolidated Fees"), QStringLiteral("Invoice"),
                    QStringLiteral("BILL-T3-%1").arg(n, 3, 10, QLatin1Char('0')), learner.invoice, today,
                    QStringLiteral("System Billing"), storedPlaceKey(QString())},
                QStringLiteral("fee invoices"), error)
            || !demoExec(database, sql,
                {QString(QStringLiteral("RCT-2026-") + number), learnerIds[n - 1], QStringLiteral("PAYMENT"),
                    QStringLiteral("Term 3 Fee Payment"), demoText(learner.paymentMethod), paymentReference,
                    learner.payment, today, bursar,
                    demoPlaceKey("fee_transactions", "reference_key", {paymentReference})},
                QStringLiteral("fee payments"), error)) {
            return false;
        }
    }

    // 9. End-term marks, graded on the CBC rubric.
    for (int n = 1; n <= 10; ++n) {
        // Score s belongs to subject s of kMarkSubjects, so the order of the subjects and of each
        // learner's nine scores must stay the same. Ten learners with nine subjects make ninety
        // rows.
        for (int s = 0; s < 9; ++s) {
            const double score = demoRows::kLearners[n - 1].scores[s];
            // Level, points and remark are worked out from the score and not kept in the demo
            // rows, so a changed score brings its grading along.
            const CbcRubricResult rubric = cbcRubricForScore(score);
            // The key is made of subject, term, year and exam type but not of the learner, so the
            // ten learners' rows for one subject carry the same key. It can tell rows apart only
            // together with student_id.
            if (!demoExec(database,
                    QStringLiteral(
                        "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, "
                        "score, rubric_level, points, competency_summary, teacher_remarks, "
                        "assessed_at, place_key) VALUES (?, ?, 'Term 3', '2026', 'End-Term Assessment', ?, "
                        "?, ?, ?, ?, ?, ?)"),
                    {learnerIds[n - 1], demoText(demoRows::kMarkSubjects[s]), score, rubric.code,
                        rubric.points, demoText(demoRows::kCompetencySummary), rubric.descriptor, today,
                        demoPlaceKey("assessments", "place_key",
                            {demoText(demoRows::kMarkSubjects[s]), QStringLiteral("Term 3"),
                                QStringLiteral("2026"), QStringLiteral("End-Term Assessment")})},
                    QStringLiteral("marks"), error)) {
                return false;
            }
        }
    }

    // 10. Today's attendance.
    for (int n = 1; n <= 10; ++n) {
        // Learner 8 is the one late arrival, so the register shows both kinds of entry. The status
        // and the remark are chosen by the same flag and cannot disagree.
        const bool late = n == 8;
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, ?, ?)"),
                {learnerIds[n - 1], today, late ? QStringLiteral("Late") : QStringLiteral("Present"),
                    late ? QStringLiteral("Arrived 08:15 AM")
                         : QStringLiteral("On time - Biometric Check-in")},
                QStringLiteral("attendance"), error)) {
            return false;
        }
    }

    // 11. The Grade 8 timetable.
    const char *const days[5] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
    const char *const slotLabels[5]
        = {"08:00 - 08:40", "08:40 - 09:20", "09:20 - 10:00", "10:30 - 11:10", "11:10 - 11:50"};
    // The subject is (2 * d + s) % 9, which moves the start by two each day: Monday takes subjects
    // 0 to 4, Tuesday 2 to 6, and Thursday 6, 7, 8, 0, 1. The teacher is (d + s) % 5, so each of
    // the first five staff members teaches once a day. For Thursday's last slot, d = 3 and s = 4
    // give subject 1 and staffIds[2].
    for (int d = 0; d < 5; ++d) {
        for (int s = 0; s < 5; ++s) {
            if (!demoExec(database,
                    QStringLiteral(
                        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                        "teacher_id, room) VALUES ('Grade 8 (JSS)', ?, ?, ?, ?, 'JSS Block B-02')"),
                    {demoText(days[d]), demoText(slotLabels[s]),
                        demoText(demoRows::kMarkSubjects[(2 * d + s) % 9]), staffIds[(d + s) % 5]},
                    QStringLiteral("timetable"), error)) {
                return false;
            }
        }
    }

    // 12. Library and loans.
    int bookIds[5] = {};
    // The stored ids are kept because the loans below refer to a book by its id and not by its
    // ISBN.
    for (int i = 0; i < 5; ++i) {
        const demoRows::BookRow &book = demoRows::kBooks[i];
        if (!demoExec(database,
                QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                               "available_copies) VALUES (?, ?, ?, ?, ?, ?)"),
                {demoText(book.isbn), demoText(book.title), demoText(book.author), demoText(book.category),
                    book.totalCopies, book.totalCopies - 1},
                QStringLiteral("library books"), error, &bookIds[i])) {
            return false;
        }
    }
    // The days are added to a date and not to its text, so the end of a month is handled: fourteen
    // days from 2026-11-20 give 2026-12-04.
    const QString dueDate = Clock::today().addDays(14).toString(Qt::ISODate);
    // Book m goes to learner m + 1, so the first three learners have one loan each.
    for (int m = 0; m < 3; ++m) {
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, return_date, "
                    "status) VALUES (?, ?, ?, ?, '', 'Borrowed')"),
                {bookIds[m], learnerIds[m], today, dueDate}, QStringLiteral("book loans"), error)) {
            return false;
        }
    }

    // 13. Fingerprint and card enrolments of learners 1 to 8.
    for (int n = 1; n <= 8; ++n) {
        const demoRows::LearnerRow &learner = demoRows::kLearners[n - 1];
        // The texts are composed from the learner number and are not readings from a device:
        // learner 3 gets user id 1003, card RFID-KE-9003 and template ZKFP10-SHA256-0003. The card
        // text is written out twice, for card_uid and for card_key, and both must change together.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT OR IGNORE INTO biometric_enrollments (person_type, person_id, person_code, "
                    "person_name, device_user_id, card_uid, finger_index, template_hash, enrolled_at, "
                    "card_key) VALUES ('STUDENT', ?, ?, ?, ?, ?, 6, ?, ?, ?)"),
                {learnerIds[n - 1], demoText(learner.admissionNo), demoText(learner.fullName),
                    QString::number(n + 1000), QStringLiteral("RFID-KE-%1").arg(n + 9000),
                    QStringLiteral("ZKFP10-SHA256-%1").arg(n, 4, 10, QLatin1Char('0')), now,
                    demoPlaceKey(
                        "biometric_enrollments", "card_key", {QStringLiteral("RFID-KE-%1").arg(n + 9000)})},
                QStringLiteral("biometric enrolments"), error)) {
            return false;
        }
    }

    // 14. Store, vouchers, class streams, the subject catalogue, gate passes.
    int subjectsBefore = 0;
    // The class streams look up the staff of step 4. The subjects are counted last in this chain,
    // before the catalogue is seeded, because the check below needs to know whether it started out
    // empty.
    if (!seedDemoStoreAndExpenses(database, error) || !seedDemoClassStreams(database, error)
        || !demoTableCount(database, "school_subjects", &subjectsBefore, error)) {
        return false;
    }
    seedDefaultSubjects(database);
    // The catalogue seeding reports nothing itself; an empty catalogue must
    // come out with all seventeen subjects.
    if (subjectsBefore == 0) {
        // Only a catalogue that was empty has a known size afterwards. One that already held
        // subjects may rightly have any number of them, so it is not checked.
        int subjectsAfter = 0;
        if (!demoTableCount(database, "school_subjects", &subjectsAfter, error))
            return false;
        if (subjectsAfter != 17) {
            return demoFail(error, QStringLiteral("subject catalogue"),
                QStringLiteral("%1 of 17 subjects were written").arg(subjectsAfter));
        }
    }
    // The passes look up their learners by admission number, so they can run only after step 6.
    if (!seedDemoGatePasses(database, error))
        return false;

    // 15. CBC projects, in the calendar year.
    const QString calendarYear = QString::number(Clock::today().year());
    // The year follows the clock here and for the club memberships of step 16, unlike the fixed
    // '2026' of the fees and marks, while the term stays 'Term 3'.
    for (const demoRows::ProjectRow &project : demoRows::kProjects) {
        // The highest score is the literal 20.0, so the scores in kProjects are out of 20. Their
        // rubric level comes from the row and is not worked out as in step 9, so a changed score
        // needs its level checked by hand.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT INTO cbc_projects (student_id, subject, project_title, strand_substrand, "
                    "evidence_type, term, academic_year, score, max_score, rubric_level, "
                    "facilitator_remarks, assessed_at) VALUES (?, ?, ?, ?, ?, 'Term 3', ?, ?, 20.0, ?, ?, "
                    "?)"),
                {learnerIds[project.learner - 1], demoText(project.subject), demoText(project.title),
                    demoText(project.strand), demoText(project.evidence), calendarYear, project.score,
                    demoText(project.rubricLevel), demoText(project.remarks), today},
                QStringLiteral("CBC projects"), error)) {
            return false;
        }
    }

    // 16. Clubs and one member each. A club of the same name kept from before
    // stays as it is and gets the member.
    for (int i = 0; i < 4; ++i) {
        const demoRows::ClubRow &club = demoRows::kClubs[i];
        const QString name = demoText(club.name);
        // The id is not taken from this insert, since a skipped row would leave the id of some
        // earlier one. The lookup by name below finds the club in both cases, newly written or
        // already there.
        if (!demoExec(database,
                QStringLiteral("INSERT OR IGNORE INTO cocurricular_clubs (club_name, category, patron_name, "
                               "meeting_day) VALUES (?, ?, ?, ?)"),
                {name, demoText(club.category),
                    QString(demoText(club.patronTitle) + QLatin1Char(' ') + demoText(club.patron)),
                    demoText(club.meetingDay)},
                QStringLiteral("clubs"), error)) {
            return false;
        }
        int clubId = 0;
        if (!demoIdOf(database, "cocurricular_clubs", "club_name", name, &clubId, error))
            return false;
        // OR IGNORE can also skip a row for a broken rule other than a club of the same name. The
        // club is then missing without any error so far, and this check reports it.
        if (clubId == 0)
            return demoFail(error, QStringLiteral("clubs"), QStringLiteral("club %1 is missing").arg(name));
        // Club i gets learner i + 1, so the first four learners have one club each, and the first
        // of them is the captain.
        if (!demoExec(database,
                QStringLiteral("INSERT OR IGNORE INTO club_memberships (club_id, student_id, role_in_club, "
                               "achievement, term, academic_year) VALUES (?, ?, ?, ?, 'Term 3', ?)"),
                {clubId, learnerIds[i], i == 0 ? QStringLiteral("Club Captain") : QStringLiteral("Member"),
                    i == 0 ? QStringLiteral("Regional Finalist") : QStringLiteral("Active"), calendarYear},
                QStringLiteral("club memberships"), error)) {
            return false;
        }
    }

    // 17. School assets.
    for (const demoRows::AssetRow &asset : demoRows::kAssets) {
        // An asset that clashes with an existing one under a uniqueness rule is skipped without an
        // error, and the existing entry keeps its values. The acquisition date is the day of
        // seeding for each asset.
        if (!demoExec(database,
                QStringLiteral(
                    "INSERT OR IGNORE INTO school_assets (asset_tag, asset_name, category, "
                    "serial_or_reg_no, location, acquisition_date, purchase_value, condition_status, "
                    "custodian, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '')"),
                {demoText(asset.tag), demoText(asset.name), demoText(asset.category), demoText(asset.serial),
                    demoText(asset.location), today, asset.value, demoText(asset.condition),
                    demoText(asset.custodian)},
                QStringLiteral("school assets"), error)) {
            return false;
        }
    }

    // 18. A pocket-money deposit.
    if (!demoExec(database,
            QStringLiteral(
                "INSERT OR IGNORE INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                "payment_mode, ref_code, description, tx_date, recorded_by, ref_key) VALUES ('PKT-SEED-001', "
                "?, 'DEPOSIT', 2500.0, 'M-Pesa', 'UJK9912AB', 'Termly Pocket Money Deposit', ?, 'Bursar', "
                "?)"),
            {learnerIds[0], today,
                demoPlaceKey("pocket_money_ledger", "ref_key", {QStringLiteral("UJK9912AB")})},
            QStringLiteral("pocket money"), error)) {
        return false;
    }

    // The schema of this build already has the staff column that older
    // builds added here, so no migration runs inside the seed.

    // 20. Audit.
    if (!logAudit(QStringLiteral("SYSTEM_INIT"), QStringLiteral("School database initialized cleanly."))) {
        // logAudit tells only whether it worked, so the reason is a fixed text. As the last step,
        // the entry is tried only once the whole school has been written.
        return demoFail(
            error, QStringLiteral("audit"), QStringLiteral("the audit entry could not be written"));
    }
    return true;
}

// ---- The supplementary registers ------------------------------------------

bool DatabaseManager::seedDemoSupplements(QString *error)
{
    // From here the rows go through the class's own writers and not through raw SQL. Each group
    // looks at its own table and fills it only when it is empty, so the groups are independent of
    // each other apart from the learner list they share.
    const QSqlDatabase database = db();
    const QDate todayDate = Clock::today();
    const QString today = todayDate.toString(Qt::ISODate);
    // Both are read back from the profile of step 1, with a fallback for a missing setting. They
    // are used only for the transport billing.
    const QString term = setting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    const QString year = setting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    // Learner n below means the n-th entry of this list, in the order `students` returns it, and
    // not row n of kLearners.
    const QList<StudentRecord> learners = students(QString(), QString(), QStringLiteral("Active"));
    // The list is read without a length check here, and an index past its end is a programming
    // error in Qt. Each group below must therefore test the size of the list before it asks for a
    // learner.
    const auto learnerId = [&learners](int n) { return learners.at(n - 1).id; };
    QString reason;
    // `reason` is captured by reference, so the text is read when the lambda is called and not
    // when it is made. A writer can fill it, and the next line reports it.
    const auto failed = [error, &reason](const QString &step) { return demoFail(error, step, reason); };

    // Expense vouchers and the store stay as the school's own samples left
    // them; these sets fill only what is still empty.
    int count = 0;
    if (!demoTableCount(database, "school_expenses", &count, error))
        return false;
    // Step 14 of seedDemoSchool has run by now, so in a full seed the vouchers, and likewise the
    // store items below, are normally there already and these sets are passed over.
    if (count == 0) {
        for (const demoRows::VoucherRow &row : demoRows::kSupplementVouchers) {
            // A new record is made on each round, so a field that is not set keeps its default and
            // nothing carries over from the voucher before.
            SchoolExpenseRecord voucher;
            voucher.voucherNo = demoText(row.voucherNo);
            voucher.expenseDate = today;
            voucher.category = demoText(row.category);
            voucher.amount = row.amount;
            voucher.payee = demoText(row.payee);
            voucher.paymentMode = demoText(row.paymentMode);
            voucher.refCode = demoText(row.refCode);
            voucher.approvedBy = demoPrincipalWithTitle();
            voucher.status = demoText(row.status);
            voucher.notes = demoText(row.notes);
            if (!recordExpense(voucher, &reason))
                return failed(QStringLiteral("expense vouchers"));
        }
    }

    if (!demoTableCount(database, "inventory_items", &count, error))
        return false;
    if (count == 0) {
        for (const demoRows::StoreItemRow &row : demoRows::kSupplementStoreItems) {
            InventoryItemRecord item;
            item.itemCode = demoText(row.code);
            item.itemName = demoText(row.name);
            item.category = demoText(row.category);
            item.unit = demoText(row.unit);
            item.quantityInStock = row.inStock;
            item.minReorderLevel = row.reorderLevel;
            item.unitCost = row.unitCost;
            item.supplier = demoText(row.supplier);
            item.location = demoText(row.location);
            item.lastRestocked = today;
            if (!saveInventoryItem(item, &reason))
                return failed(QStringLiteral("store items"));
        }
        // The list is read back because the stock movement needs the item's stored id, which the
        // records saved above do not supply here. The code is compared by the identity rule for
        // item codes and not by plain equality. If no item matches, no movement is written and the
        // seed goes on.
        for (const InventoryItemRecord &item : inventoryItems()) {
            if (!sameIdentity(IdentityKind::ItemCode, item.itemCode, QStringLiteral("STR-2026-001")))
                continue;
            InventoryTxRecord issue;
            issue.itemId = item.id;
            issue.itemCode = item.itemCode;
            issue.itemName = item.itemName;
            issue.txType = QStringLiteral("OUT_ISSUED");
            // The quantity is a positive number. That the goods leave the store is said by the
            // OUT_ISSUED type and not by a minus sign.
            issue.quantity = 3;
            issue.recipientName = QStringLiteral("Chef %1 (Dining Hall)").arg(demoText(demoRows::kCook));
            issue.recipientRole = QStringLiteral("Kitchen Cateress");
            issue.txDate = today;
            issue.notes = QStringLiteral("Weekly githeri ration issue");
            if (!recordStockMovement(issue, &reason))
                return failed(QStringLiteral("store issue"));
        }
    }

    // Boarding houses and their beds.
    if (!demoTableCount(database, "dormitories", &count, error))
        return false;
    if (count == 0) {
        for (const demoRows::HouseRow &row : demoRows::kHouses) {
            DormitoryRecord house;
            house.houseName = demoText(row.name);
            house.gender = demoText(row.gender);
            house.bedCapacity = row.capacity;
            house.matronPatron = demoText(row.keeperTitle) + QLatin1Char(' ') + demoText(row.keeper);
            house.housePoints = row.points;
            house.notes = demoText(row.notes);
            if (!saveDormitory(house, &reason))
                return failed(QStringLiteral("boarding houses"));
        }
        // 0 means the house was not found. The two ids are picked out by name from the list read
        // back, so the order in which `dormitories` returns the houses does not matter.
        int mountKenya = 0;
        int kilimanjaro = 0;
        const QList<DormitoryRecord> houses = dormitories();
        for (const DormitoryRecord &house : houses) {
            if (house.houseName == demoText(demoRows::kHouses[0].name))
                mountKenya = house.id;
            else if (house.houseName == demoText(demoRows::kHouses[1].name))
                kilimanjaro = house.id;
        }
        // Four learners are enough to enter, which covers learners 1, 3 and 4. If a house or the
        // learners are missing, the beds are left out and this is not a failure.
        if (houses.size() >= 2 && mountKenya > 0 && kilimanjaro > 0 && learners.size() >= 4) {
            struct Bed
            {
                int learner;
                int house;
                const char *cubicle;
                const char *bed;
            };
            // Learners 1 and 3 get beds in the first house and learners 4 and 6 in the second. The
            // highest number, 6, is above the four that the condition asks for, so the loop has to
            // test each bed again.
            const Bed beds[4] = {{1, mountKenya, "Cube A", "MK-01"}, {3, mountKenya, "Cube A", "MK-02"},
                {4, kilimanjaro, "Cube B", "KJ-04"}, {6, kilimanjaro, "Cube B", "KJ-05"}};
            for (const Bed &bed : beds) {
                // Four or five learners have no sixth one to give a bed.
                if (bed.learner > learners.size())
                    continue;
                if (!assignDormBed(
                        learnerId(bed.learner), bed.house, demoText(bed.cubicle), demoText(bed.bed), &reason))
                    return failed(QStringLiteral("dormitory beds"));
            }
        }
    }

    // Bus routes, their riders and the first route's term billing.
    if (!demoTableCount(database, "transport_routes", &count, error))
        return false;
    if (count == 0) {
        for (const demoRows::RouteRow &row : demoRows::kRoutes) {
            TransportRouteRecord route;
            route.routeName = demoText(row.name);
            route.vehicleReg = demoText(row.vehicle);
            route.driverName = demoText(row.driver);
            route.driverPhone = demoText(row.driverPhone);
            route.pickupZones = demoText(row.zones);
            route.termFee = row.termFee;
            // The expiry dates are counted from the seeding day, so they keep the same distance
            // from it whenever the school is made. Months are added first and days after: one
            // month from 31 January stops at the last day of February, and five days more lead
            // into March. The other order could give another date.
            route.insuranceExpiry
                = todayDate.addMonths(row.insuranceMonths).addDays(row.insuranceDays).toString(Qt::ISODate);
            route.inspectionExpiry = todayDate.addMonths(row.inspectionMonths).toString(Qt::ISODate);
            if (!saveTransportRoute(route, &reason))
                return failed(QStringLiteral("bus routes"));
        }
        int firstRoute = 0;
        int secondRoute = 0;
        const QList<TransportRouteRecord> routes = transportRoutes();
        for (const TransportRouteRecord &route : routes) {
            if (route.routeName == demoText(demoRows::kRoutes[0].name))
                firstRoute = route.id;
            else if (route.routeName == demoText(demoRows::kRoutes[1].name))
                secondRoute = route.id;
        }
        // The highest learner number used below is 5, hence the limit. Both routes must also have
        // been found by name, since an id of 0 would give a rider no route.
        if (routes.size() >= 2 && firstRoute > 0 && secondRoute > 0 && learners.size() >= 5) {
            // Learner 2 rides on the first route and learner 5 on the second. The second
            // assignment is not tried if the first fails, so `reason` still holds the text of the
            // one that went wrong.
            if (!assignTransportRider(learnerId(2), firstRoute, QStringLiteral("Both Ways"),
                    QStringLiteral("Membley Gate B"), &reason)
                || !assignTransportRider(learnerId(5), secondRoute, QStringLiteral("Both Ways"),
                    QStringLiteral("Galleria Mall"), &reason)) {
                return failed(QStringLiteral("bus riders"));
            }
            // A billing that leaves its rider unbilled reports it in the text.
            reason.clear();
            // The first route has exactly one rider, so the billing must report 1. A reason text
            // counts as a failure even beside the right number. The second route is not billed.
            if (billTransportRoute(firstRoute, term, year, &reason) != 1 || !reason.isEmpty()) {
                // A wrong count may come without any text, and the message would then end in
                // nothing, so a reason is filled in here.
                if (reason.isEmpty())
                    reason = QStringLiteral("the rider was not billed");
                return failed(QStringLiteral("transport billing"));
            }
        }
    }

    // One sickbay visit.
    if (!demoTableCount(database, "sickbay_visits", &count, error))
        return false;
    // With fewer than two learners, or with visits already recorded, this group is left out and
    // the seed carries on.
    if (count == 0 && learners.size() >= 2) {
        SickbayVisitRecord visit;
        visit.studentId = learnerId(1);
        visit.symptoms = QStringLiteral("Mild headache and fatigue after athletics");
        visit.diagnosis = QStringLiteral("Dehydration / mild exhaustion");
        visit.treatmentGiven = QStringLiteral("ORS solution, 2h sickbay rest & Paracetamol");
        visit.parentNotified = true;
        visit.referredHospital = false;
        visit.recordedBy = QStringLiteral("Nurse ") + demoText(demoRows::kNurse);
        visit.status = QStringLiteral("Treated & Returned to Class");
        if (!recordSickbayVisit(visit, &reason))
            return failed(QStringLiteral("sickbay"));
    }

    // One discipline case.
    if (!demoTableCount(database, "discipline_records", &count, error))
        return false;
    // The case belongs to learner 4, so the list must have at least four entries before
    // learnerId(4) is read.
    if (count == 0 && learners.size() >= 4) {
        DisciplineCaseRecord disciplineCase;
        disciplineCase.studentId = learnerId(4);
        disciplineCase.category = QStringLiteral("Routine Punctuality");
        disciplineCase.severity = QStringLiteral("Minor");
        disciplineCase.description = QStringLiteral("Late arrival for morning prep session");
        disciplineCase.actionTaken = QStringLiteral("Guidance & counseling session completed");
        disciplineCase.parentSummoned = false;
        disciplineCase.status = QStringLiteral("Resolved");
        disciplineCase.recordedBy = QStringLiteral("Deputy Principal");
        if (!recordDisciplineCase(disciplineCase, &reason))
            return failed(QStringLiteral("discipline"));
    }
    // Reaching this point is a success even if each group was skipped because its table already
    // had rows.
    return true;
}

} // namespace orvanta
