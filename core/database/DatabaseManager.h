#pragma once

#include "core/records/Records.h"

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

    // The signed-in user.
    UserAccount currentUser() const { return m_currentUser; }
    void setCurrentUser(const UserAccount &user) { m_currentUser = user; }

    // Consultant sandbox state.
    bool isSandboxActive() const;
    QString sandboxLabel() const { return m_sandboxLabel; }

    // Fee-lock policy.
    double feeLockThreshold() const;
    bool isFeeLockEnabled() const;

private:
    DatabaseManager();
    ~DatabaseManager() = default;

    QSqlDatabase db() const;
    void backfillStudentCurricula();

    QString m_dbPath;
    QString m_primaryDbPath;
    QString m_sandboxLabel;
    QString m_connectionName;
    UserAccount m_currentUser;
};

// The text, trimmed when asked, never null: a null QString binds as SQL NULL,
// which the NOT NULL text columns refuse.
QString nonNullText(const QString &text, bool trim = false);

// Rows of a fixed table name on the given connection; 0 on any failure.
int countTableRows(const QSqlDatabase &db, const char *table);

// Size of a file in bytes; 0 when it does not exist.
qint64 fileSizeOf(const QString &path);

} // namespace orvanta
