// First-run school registration: the school's profile, its curricula with
// their classes and subjects, and the administrator account, written as one
// transaction, optionally over an emptied database.
#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/SchoolFiles.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/database/TransactionGuard.h"
#include "core/database/WriteMarks.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace orvanta {

namespace {

constexpr int kAdminPasswordIterations = SecurityUtils::kPbkdf2Iterations;

// The operational tables a wipe empties, children before their parents (no
// foreign key removes a row with its record: each refuses). The settings,
// the audit log, clubs and school assets keep their rows.
const char *const kWipeTables[] = {
    "cbc_projects",
    "club_memberships",
    "pocket_money_ledger",
    "certificate_collections",
    "discipline_records",
    "sickbay_visits",
    "transport_allocations",
    "transport_routes",
    "dorm_allocations",
    "dormitories",
    "assessments",
    "attendance",
    "fee_transactions",
    "fee_invoices",
    "fee_structures",
    "gate_passes",
    "book_loans",
    "library_books",
    "students",
    "teacher_duties",
    "relief_assignments",
    "timetable_entries",
    "biometric_punch_logs",
    "biometric_enrollments",
    "hardware_devices",
    "inventory_transactions",
    "inventory_items",
    "school_expenses",
    "parent_notices",
    "batch_claims",
    "exam_papers",
    "classes_and_streams",
    "school_subjects",
    "staff_payslips",
    "staff",
    // The portal's stored answers speak for postings of the wiped records.
    "lan_request_answers",
    // The phones that signed in to the wiped accounts and learners.
    "lan_device_tokens",
    // The one-time codes and failed sign-ins of the wiped accounts and learners.
    "lan_enrolment_codes",
    "lan_sign_in_failures",
    "users",
};

// Trimmed, without blanks and repeats, in the given order; "kenyan_cbc"
// when nothing is left.
QStringList cleanCurriculumList(const QStringList &ids)
{
    QStringList cleaned;
    for (const QString &id : ids) {
        const QString text = id.trimmed();
        if (!text.isEmpty() && !cleaned.contains(text))
            cleaned.append(text);
    }
    if (cleaned.isEmpty())
        cleaned.append(QStringLiteral("kenyan_cbc"));
    return cleaned;
}

// A table or column name as the schema reports it, checked before it goes
// into a statement: letters, digits and underscores only.
// The zone a school registered now keeps, where the registration tells its
// country: the county line naming one ("Nairobi, Kenya"), else the country
// every chosen curriculum of one country is of (a curriculum taught
// worldwide tells none). Invalid when nothing tells it.
QTimeZone registrationZone(const QString &county, const QStringList &curricula)
{
    if (const QTimeZone named = Clock::zoneForCountry(county); named.isValid())
        return named;
    static const QRegularExpression worldwide(
        QStringLiteral("global|international|world"), QRegularExpression::CaseInsensitiveOption);
    QTimeZone found;
    for (const QString &id : curricula) {
        const QString region = CurriculumCatalog::instance().curriculum(id).region;
        if (region.contains(worldwide))
            continue;
        // "Kenya / East Africa": the country is the first part.
        const QTimeZone zone = Clock::zoneForCountry(region.section(QLatin1Char('/'), 0, 0));
        if (!zone.isValid())
            continue;
        if (found.isValid() && found != zone)
            return {};
        found = zone;
    }
    return found;
}

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

// Switches the connection's foreign keys off for a wipe and on again when it
// goes out of scope. Emptying a table row by row so that each row's foreign
// keys can be checked costs seconds per million rows; without the checks
// SQLite drops a whole table at once. SQLite ignores the switch inside an
// open transaction, so a wipe that runs inside a caller's transaction keeps
// the checks (and is slower).
class ForeignKeysOffForWipe
{
public:
    explicit ForeignKeysOffForWipe(const QSqlDatabase &db)
        : m_db(db)
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        m_off = q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next() && q.value(0).toInt() == 0;
    }
    ~ForeignKeysOffForWipe()
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    ForeignKeysOffForWipe(const ForeignKeysOffForWipe &) = delete;
    ForeignKeysOffForWipe &operator=(const ForeignKeysOffForWipe &) = delete;

    bool isOff() const { return m_off; }

private:
    QSqlDatabase m_db;
    bool m_off = false;
};

// None of the old school may stay readable in the file. Outside a caller's
// transaction the wipe frees its pages as they are and the file is
// compacted after the commit (compactAfterWipe), which drops them: writing
// zeros over every page of a large school as it is freed, through the log
// and back into the file, took four times as long as the rest of the wipe.
// Inside a caller's transaction no compaction can follow, so every row
// deleted and every page freed is written over as it goes (secure_delete).
// A statement still reading on the connection (a query not yet finished)
// would refuse the compaction as well. The connection's own setting comes
// back when the scope ends.
class OldRowsClearedForWipe
{
public:
    explicit OldRowsClearedForWipe(const QSqlDatabase &db)
        : m_db(db)
        , m_overwrites(TransactionGuard::depth(db.connectionName()) > 0 || statementsInProgress(db))
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA secure_delete")) || !q.next())
            return;
        m_previous = q.value(0).toInt();
        q.finish();
        const int wanted = m_overwrites ? 1 : 0;
        m_ready = q.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(wanted))
            && q.exec(QStringLiteral("PRAGMA secure_delete")) && q.next() && q.value(0).toInt() == wanted;
    }
    ~OldRowsClearedForWipe()
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(m_previous));
    }
    OldRowsClearedForWipe(const OldRowsClearedForWipe &) = delete;
    OldRowsClearedForWipe &operator=(const OldRowsClearedForWipe &) = delete;

    bool isReady() const { return m_ready; }
    // Whether the file must be compacted once the wipe is committed.
    bool needsCompaction() const { return !m_overwrites; }

private:
    static bool statementsInProgress(const QSqlDatabase &db)
    {
        sqlite3 *handle = sqliteHandleOf(db);
        // Unknown: the rows are written over, which needs no compaction.
        if (!handle)
            return true;
        for (sqlite3_stmt *statement = sqlite3_next_stmt(handle, nullptr); statement;
             statement = sqlite3_next_stmt(handle, statement)) {
            if (sqlite3_stmt_busy(statement))
                return true;
        }
        return false;
    }

    QSqlDatabase m_db;
    bool m_overwrites = false;
    int m_previous = 1;
    bool m_ready = false;
};

// What writing over the old school takes on its disk: every page in use
// passes through the write-ahead log (with its frame header) before it is
// written back into the file; 0 when the file's size cannot be read.
qint64 roomToOverwrite(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    qint64 values[3] = {0, 0, 0};
    const char *const pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        if (!q.exec(QLatin1String(pragmas[i])) || !q.next())
            return 0;
        values[i] = q.value(0).toLongLong();
    }
    constexpr qint64 kFrameHeader = 24;
    constexpr qint64 kMargin = 1024 * 1024;
    return std::max<qint64>(values[0] - values[1], 0) * (values[2] + kFrameHeader) + kMargin;
}

QString noRoomToClear(qint64 available, qint64 needed)
{
    const QLocale c = QLocale::c();
    return QStringLiteral(
        "The old records could not be cleared: the disk that holds the school has %1 free, and "
        "writing over them needs about %2. Free %3 or more on that disk and try again; nothing "
        "was changed.")
        .arg(c.formattedDataSize(std::max<qint64>(available, 0), 1, QLocale::DataSizeTraditionalFormat),
            c.formattedDataSize(needed, 1, QLocale::DataSizeTraditionalFormat),
            c.formattedDataSize(
                std::max<qint64>(needed - available, 0), 1, QLocale::DataSizeTraditionalFormat));
}

// Writes zeros over every free page of the file: a table of zero-filled
// values takes them all (a few pages more than they hold, so none is left
// out) and is dropped again. Used when the compaction fails after a wipe
// that left the old rows in free pages.
bool writeOverFreePages(const QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    qint64 freePages = 0;
    qint64 pageSize = 0;
    if (!q.exec(QStringLiteral("PRAGMA freelist_count")) || !q.next()) {
        setError(error, q.lastError().text());
        return false;
    }
    freePages = q.value(0).toLongLong();
    if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next()) {
        setError(error, q.lastError().text());
        return false;
    }
    pageSize = q.value(0).toLongLong();
    q.finish();
    if (freePages == 0)
        return true;
    if (!q.exec(QStringLiteral("PRAGMA secure_delete = ON"))) {
        setError(error, q.lastError().text());
        return false;
    }
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("No transaction could be started."));
        return false;
    }
    if (!q.exec(QStringLiteral("CREATE TABLE wipe_fill (zeros BLOB)"))) {
        setError(error, q.lastError().text());
        return false;
    }
    constexpr qint64 kChunk = 64 * 1024 * 1024;
    q.prepare(QStringLiteral("INSERT INTO wipe_fill (zeros) VALUES (zeroblob(?))"));
    for (qint64 left = freePages * pageSize; left > 0; left -= kChunk) {
        q.addBindValue(std::min(left, kChunk));
        if (!execPrepared(q, error))
            return false;
    }
    if (!q.exec(QStringLiteral("DROP TABLE wipe_fill"))) {
        setError(error, q.lastError().text());
        return false;
    }
    return tx.commit(error);
}

// After a wipe without foreign-key checks, does what ON DELETE would have
// done: rows that still refer to an emptied table are deleted (CASCADE) or
// lose the reference (SET NULL), round after round for chains. A reference
// with any other rule would have refused the wipe, and refuses it here.
bool applyDeleteRules(const QSqlDatabase &db, QString *error)
{
    for (int round = 0; round < 16; ++round) {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
            *error = check.lastError().text();
            return false;
        }
        struct Dangling
        {
            QString table;
            QVariant rowid;
            int foreignKey;
        };
        QList<Dangling> dangling;
        if (!forEachRow(
                check,
                [&] {
                    dangling.append({check.value(0).toString(), check.value(1), check.value(3).toInt()});
                },
                error))
            return false;
        check.finish();
        if (dangling.isEmpty())
            return true;

        for (const Dangling &row : std::as_const(dangling)) {
            if (!isPlainIdentifier(row.table) || row.rowid.isNull()) {
                *error = QStringLiteral("%1 still refers to emptied records.").arg(row.table);
                return false;
            }
            QSqlQuery keys(db);
            QStringList columns;
            QString rule;
            if (keys.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(row.table))
                && !forEachRow(
                    keys,
                    [&] {
                        if (keys.value(0).toInt() == row.foreignKey) {
                            columns << keys.value(3).toString();
                            rule = keys.value(6).toString().toUpper();
                        }
                    },
                    error))
                return false;
            QSqlQuery fix(db);
            if (rule == QLatin1String("CASCADE")) {
                fix.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(row.table));
            } else if (rule == QLatin1String("SET NULL") && !columns.isEmpty()
                && std::all_of(columns.cbegin(), columns.cend(), isPlainIdentifier)) {
                fix.prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE rowid = ?")
                                .arg(row.table, columns.join(QStringLiteral(" = NULL, "))));
            } else {
                *error = QStringLiteral("%1 still refers to emptied records.").arg(row.table);
                return false;
            }
            fix.addBindValue(row.rowid);
            if (!execPrepared(fix, error))
                return false;
        }
    }
    *error = QStringLiteral("The emptied records are still referred to.");
    return false;
}
} // namespace

// Gives back the room the wipe freed, dropping the pages that still hold
// the old rows, and empties the write-ahead log. A compaction that fails
// (for want of room) writes zeros over those pages instead. The wipe's mark
// goes only once one of the two has done it, so that a program ended
// before then clears them at the school's next open.
void DatabaseManager::clearWipedRows()
{
    const QSqlDatabase database = db();
    QSqlQuery q(database);
    bool cleared = q.exec(QStringLiteral("VACUUM"));
    if (!cleared) {
        const QString reason = q.lastError().text();
        q.finish();
        QString problem;
        cleared = writeOverFreePages(database, &problem);
        if (!cleared) {
            qWarning("The old records could not be cleared after the wipe: %s; %s", qPrintable(reason),
                qPrintable(problem));
        }
    }
    if (cleared)
        setSetting(QLatin1String(kWipedRowsToClearKey), QString());
    checkpointWholeLog();
}

bool DatabaseManager::registerSchool(const QString &schoolName, const QString &campusName,
    const QString &curriculumId, const QString &principalName, const QString &adminUserName,
    const QString &adminPassword, const QString &phone, const QString &email, const QString &motto,
    const QString &address, const QString &county, bool wipeExistingData, QString *error)
{
    const QString id = curriculumId.trimmed();
    return registerSchool(schoolName, campusName,
        QStringList{id.isEmpty() ? QStringLiteral("kenyan_cbc") : id}, principalName, adminUserName,
        adminPassword, phone, email, motto, address, county, wipeExistingData, error);
}

bool DatabaseManager::registerSchool(const QString &schoolName, const QString &campusName,
    const QStringList &curriculumIds, const QString &principalName, const QString &adminUserName,
    const QString &adminPassword, const QString &phone, const QString &email, const QString &motto,
    const QString &address, const QString &county, bool wipeExistingData, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QStringList curricula = cleanCurriculumList(curriculumIds);

    // Once a school has accounts, registering it again (with or without
    // emptying it) is for its signed-in Principal alone; a database whose
    // accounts cannot be counted is treated as having some.
    bool hasAccounts = true;
    {
        QSqlQuery q(database);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM users")) && q.next())
            hasAccounts = q.value(0).toInt() > 0;
    }
    const UserAccount asker = actingUser();
    if (hasAccounts) {
        const bool principalAsked = asker.id > 0 && asker.active && RoleAccess::isPrincipalRole(asker.role);
        if (!principalAsked) {
            setError(error, QStringLiteral("Only a signed-in Principal can register the school again."));
            return false;
        }
    }
    // A wipe empties the accounts too, the asker's own row with them: its
    // steps act as the Principal judged here, as a restore does, never as
    // an account whose row the wipe removed (which would act switched off).
    std::optional<ActingUserScope> judgedAsker;
    if (hasAccounts && wipeExistingData)
        judgedAsker.emplace(asker, ActingUserScope::Judged{});

    const QString userName
        = adminUserName.trimmed().isEmpty() ? QStringLiteral("admin") : adminUserName.trimmed();
    // Without the wipe the accounts stay, and the form's account may only be
    // the Principal's own or a new one: a registration never resets the
    // password of, or promotes, somebody else's account.
    // An empty password keeps the one the account has: only for the
    // Principal's own account, when the profile is updated without the wipe.
    const bool keepPassword = adminPassword.isEmpty();
    if (keepPassword && (!hasAccounts || wipeExistingData)) {
        setError(error, QStringLiteral("The administrator account needs a password."));
        return false;
    }
    if (hasAccounts && !wipeExistingData) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT id FROM users WHERE username = ?"));
        q.addBindValue(userName);
        if (!execPrepared(q, error))
            return false;
        const bool found = q.next();
        if (keepPassword && (!found || q.value(0).toInt() != asker.id)) {
            setError(error, QStringLiteral("A new administrator account needs a password."));
            return false;
        }
        if (found && q.value(0).toInt() != asker.id) {
            setError(error,
                QStringLiteral("The user name %1 belongs to another account; choose your own or a new "
                               "one.")
                    .arg(userName));
            return false;
        }
    }

    // An update of the profile in the middle of a year keeps the school's
    // year (and the classes of the curricula it runs); a new (or emptied)
    // school starts in the current one.
    const bool profileUpdate
        = !wipeExistingData && setting(QStringLiteral("school_registered")) == QLatin1String("1");
    QString year = QString::number(Clock::today().year());
    if (profileUpdate) {
        const QString stored = setting(QStringLiteral("academic_year")).trimmed();
        if (!stored.isEmpty())
            year = stored;
    }

    // The key derivation runs before anything is written: it is the slow
    // step, and an empty hash must never reach the account.
    const QByteArray salt = SecurityUtils::randomBytes(16);
    const QString hash = keepPassword ? QString()
        : salt.size() == 16 ? SecurityUtils::hashPassword(adminPassword, salt, kAdminPasswordIterations)
                            : QString();
    if (!keepPassword && hash.isEmpty()) {
        setError(error, QStringLiteral("The administrator password could not be hashed."));
        return false;
    }

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    bool catalogueChanged = false;
    // Declared before the transaction so that the checks come back on only
    // after it has ended.
    std::optional<ForeignKeysOffForWipe> uncheckedWipe;
    std::optional<OldRowsClearedForWipe> cleared;
    // Every page reloads after the wipe in any case; its deletes of every
    // row run at once rather than row by row for the write marks.
    std::optional<TableActivity::WholeFileWrite> wholeSchool;
    qint64 roomNeeded = 0;
    if (wipeExistingData) {
        // A wipe the disk has no room for would stop half way: it is
        // refused before it starts, with what it needs.
        roomNeeded = roomToOverwrite(database);
        const qint64 available = bytesFreeBeside(m_dbPath);
        if (available >= 0 && available < roomNeeded) {
            setError(error, noRoomToClear(available, roomNeeded));
            return false;
        }
        uncheckedWipe.emplace(database);
        cleared.emplace(database);
        if (!cleared->isReady()) {
            setError(error,
                QStringLiteral("The old records could not be cleared: the database would not "
                               "write over deleted rows; nothing was changed."));
            return false;
        }
        wholeSchool.emplace(TableActivity::instance());
    }
    TransactionGuard tx(database);
    // Undoes the whole registration. The catalogue announced the new
    // curricula while they were being provisioned; it is reloaded from the
    // settings as they are again, and listeners hear of it.
    const auto fail = [&](const QString &text) {
        setError(error, text);
        tx.rollback();
        if (catalogueChanged)
            catalog.loadAgainAfterUndo();
        return false;
    };
    if (!tx.isActive())
        return fail(QStringLiteral("Could not start a database transaction."));

    if (wipeExistingData) {
        for (const char *table : kWipeTables) {
            QString driverText;
            if (!emptyTableKeepingItsMark(database, QLatin1String(table), &driverText)) {
                if (driverText.contains(QLatin1String("disk is full")))
                    return fail(noRoomToClear(bytesFreeBeside(m_dbPath), roomNeeded));
                return fail(QStringLiteral("Could not empty %1: %2").arg(QLatin1String(table), driverText));
            }
        }
        QString driverText;
        if (uncheckedWipe->isOff() && !applyDeleteRules(database, &driverText))
            return fail(QStringLiteral("Could not empty the records: %1").arg(driverText));
        if (!setSetting(QStringLiteral("nemis_code"), QStringLiteral("")))
            return fail(QStringLiteral("Could not save the school setting nemis_code."));
    }

    const QString campus = campusName.trimmed();
    const std::pair<const char *, QString> settings[] = {
        {"school_name", schoolName.trimmed()},
        {"campus_name", campus.isEmpty() ? QStringLiteral("Main Campus") : campus},
        {"school_motto", motto.trimmed()},
        {"school_address", address.trimmed()},
        {"county", county.trimmed()},
        {"school_phone", phone.trimmed()},
        {"school_email", email.trimmed()},
        {"principal_name", principalName.trimmed()},
        {"curriculum_type", curricula.first()},
        {"curriculum_types", curricula.join(QLatin1Char(','))},
        {"school_registered", QStringLiteral("1")},
        {"setup_completed", QStringLiteral("1")},
        {"academic_year", year},
    };
    for (const auto &[key, value] : settings) {
        if (!setSetting(QLatin1String(key), value))
            return fail(QStringLiteral("Could not save the school setting %1.").arg(QLatin1String(key)));
    }
    // A new school keeps its country's zone; one whose country the
    // registration does not tell keeps the desk's, kept at its open. An
    // update of the profile keeps the zone the school chose.
    if (!profileUpdate) {
        if (const QTimeZone zone = registrationZone(county, curricula);
            zone.isValid() && !setSetting(QLatin1String(kSchoolTimeZoneKey), QString::fromUtf8(zone.id())))
            return fail(QStringLiteral("Could not save the school's time zone."));
    }

    // A refused class or subject does not stop the registration: the school
    // can add it later, and provisioning fills the gap when run again. A
    // profile update gets the classes of the curricula it newly chose only:
    // those the school ran keep the classes it left them.
    const QStringList runningBefore = catalog.activeCurriculumIds();
    catalogueChanged = true;
    catalog.setActiveCurricula(curricula);
    QStringList provisioned;
    for (const QString &id : catalog.activeCurriculumIds()) {
        if (!profileUpdate || !runningBefore.contains(id))
            provisioned << id;
    }
    if (!provisioned.isEmpty())
        catalog.provisionChosenCurricula(provisioned);

    const QString fullName = principalName.trimmed().isEmpty() ? QStringLiteral("School Administrator")
                                                               : principalName.trimmed();
    QSqlQuery upsert(database);
    if (keepPassword) {
        upsert.prepare(QStringLiteral("UPDATE users SET full_name = ?, role = 'Principal' WHERE id = ?"));
        upsert.addBindValue(fullName);
        upsert.addBindValue(asker.id);
    } else {
        upsert.prepare(QStringLiteral(
            "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
            "failed_attempts, "
            "locked_until, created_at) VALUES (?, ?, 'Principal', 'pbkdf2_v1', ?, 1, 0, '', ?) "
            "ON CONFLICT(username) DO UPDATE SET full_name = excluded.full_name, role = 'Principal', "
            "password_salt = 'pbkdf2_v1', password_hash = excluded.password_hash, active = 1, "
            "failed_attempts = 0, locked_until = '', must_change_password = 0"));
        upsert.addBindValue(userName);
        upsert.addBindValue(fullName);
        upsert.addBindValue(hash);
        upsert.addBindValue(Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    QString driverText;
    if (!execPrepared(upsert, &driverText))
        return fail(QStringLiteral("Could not save the administrator account: %1").arg(driverText));
    if (keepPassword && upsert.numRowsAffected() != 1)
        return fail(QStringLiteral("The Principal's account could not be found."));

    QSqlQuery read(database);
    read.prepare(QStringLiteral("SELECT id FROM users WHERE username = ?"));
    read.addBindValue(userName);
    if (!execPrepared(read) || !read.next() || read.value(0).toInt() <= 0)
        return fail(QStringLiteral("The administrator account could not be read back."));
    UserAccount account;
    account.id = read.value(0).toInt();
    account.username = userName;
    account.fullName = fullName;
    account.role = QStringLiteral("Principal");
    account.active = true;
    read.finish();

    {
        // The entry is written before the account is signed in, so that it
        // rolls back with everything else. Its actor is the Principal who
        // acted; a first registration has nobody but the new administrator.
        const ActingUserScope acting(hasAccounts ? asker : account, ActingUserScope::Judged{});
        if (!logAudit(QStringLiteral("SCHOOL_REGISTERED"),
                QStringLiteral("Registered '%1' under curriculum [%2] by %3")
                    .arg(schoolName.trimmed(), curricula.join(QStringLiteral(", ")), userName)))
            return fail(QStringLiteral("The registration could not be written to the audit log."));
    }

    // The old rows still lie in free pages until the compaction after the
    // commit: the mark commits with the wipe, so a program ended before the
    // compaction clears them at the next open.
    if (cleared && cleared->needsCompaction()
        && !setSetting(QLatin1String(kWipedRowsToClearKey), QStringLiteral("1")))
        return fail(QStringLiteral("The wipe could not be marked for clearing."));
    if (!tx.commit(&driverText))
        return fail(QStringLiteral("Could not save the registration: %1").arg(driverText));
    if (cleared && cleared->needsCompaction())
        clearWipedRows();
    adoptSchoolZone();
    m_currentUser = account;
    return true;
}

qint64 bytesFreeBeside(const QString &path)
{
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    return volume.isValid() ? volume.bytesAvailable() : -1;
}

} // namespace orvanta
