#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// The one object over the school's SQLite file. It holds every statement of
// the program; pages and services call it synchronously on the GUI thread.
class DatabaseManager
{
public:
    static DatabaseManager &instance();

    DatabaseManager(const DatabaseManager &) = delete;
    DatabaseManager &operator=(const DatabaseManager &) = delete;

    // Connection and schema.
    bool initialize(const QString &path = QString());
    void close();
    bool createSchema();
    bool isOpen() const;
    QString dbPath() const { return m_dbPath; }
    QString primaryDbPath() const { return m_primaryDbPath; }
    QString connectionName() const { return m_connectionName; }
    static QString defaultDatabasePath();

    // School settings.
    QString setting(const QString &key, const QString &defaultValue = QString()) const;
    bool setSetting(const QString &key, const QString &value);
    bool isModuleEnabled(const QString &moduleKey, bool defaultOn) const;
    void setModuleEnabled(const QString &moduleKey, bool on);
    QString campusName() const;
    void setCampusName(const QString &name);

    // Counts.
    bool hasUsers() const;
    int activeStudentCount() const;

    // The signed-in user of the desktop.
    UserAccount currentUser() const { return m_currentUser; }
    void setCurrentUser(const UserAccount &user) { m_currentUser = user; }
    // Whoever the database acts for right now: the user of the request being
    // served (see ActingUserScope), else the signed-in user. Audit entries and
    // every "recorded by" name come from here.
    UserAccount actingUser() const;

    // Hash-chained audit log. An append fails rather than start a second
    // chain in the middle of the log.
    bool logAudit(const QString &action, const QString &details);
    QList<AuditLogRecord> auditEntries(int limit) const;
    bool verifyAuditChain(int *verifiedCount = nullptr, int *brokenEntryId = nullptr) const;

    // Sign-in with lockout. authenticate() makes the account the signed-in
    // user of the desktop; verifyCredentials() applies the same checks and
    // lockout for a remote caller and leaves the desktop's user alone.
    bool authenticate(const QString &userName, const QString &password, UserAccount *out = nullptr,
                      QString *error = nullptr);
    bool verifyCredentials(const QString &userName, const QString &password, UserAccount *out = nullptr,
                           QString *error = nullptr);
    bool changePassword(const QString &userName, const QString &newPassword);

    // Consultant sandbox state.
    bool isSandboxActive() const;
    QString sandboxLabel() const { return m_sandboxLabel; }

    // Fee-lock policy.
    double feeLockThreshold() const;
    bool isFeeLockEnabled() const;

    // ---- Learners, classes, subjects, marks, attendance (learner store) ----

    // ---- Finance, staff, payroll, timetable, store (finance store) ----

    // ---- Library, welfare registers, devices, papers, passes (campus store) ----

private:
    friend class ActingUserScope;

    DatabaseManager();
    ~DatabaseManager() = default;

    QSqlDatabase db() const;
    void backfillStudentCurricula();
    bool checkCredentials(const QString &userName, const QString &password, bool signIn, UserAccount *out,
                          QString *error);

    QString m_dbPath;
    QString m_primaryDbPath;
    QString m_sandboxLabel;
    QString m_connectionName;
    UserAccount m_currentUser;
    const UserAccount *m_requestUser = nullptr;
};

// Makes the database act for another user (a LAN request's token user) for
// the lifetime of the scope, then restores whoever acted before.
class ActingUserScope
{
public:
    explicit ActingUserScope(const UserAccount &user);
    ~ActingUserScope();
    ActingUserScope(const ActingUserScope &) = delete;
    ActingUserScope &operator=(const ActingUserScope &) = delete;

private:
    UserAccount m_user;
    const UserAccount *m_previous;
};

// The text, trimmed when asked, never null: a null QString binds as SQL NULL,
// which the NOT NULL text columns refuse.
QString nonNullText(const QString &text, bool trim = false);

// Rows of a fixed table name on the given connection; 0 on any failure.
int countTableRows(const QSqlDatabase &db, const char *table);

// Size of a file in bytes; 0 when it does not exist.
qint64 fileSizeOf(const QString &path);

} // namespace orvanta
