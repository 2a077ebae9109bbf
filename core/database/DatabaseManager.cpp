#include "core/database/DatabaseManager.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace orvanta {

namespace {
const char kUpsertSettingSql[] = "INSERT INTO school_settings (key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
} // namespace

DatabaseManager &DatabaseManager::instance()
{
    static DatabaseManager manager;
    return manager;
}

DatabaseManager::DatabaseManager()
    : m_connectionName(QStringLiteral("orvanta_main_conn"))
{ }

QSqlDatabase DatabaseManager::db() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, true);
}

bool DatabaseManager::isOpen() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return false;
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

QString DatabaseManager::defaultDatabasePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share/Orvanta");
    return folder + QStringLiteral("/orvanta_standalone.sqlite3");
}

bool DatabaseManager::initialize(const QString &path)
{
    if (QSqlDatabase::contains(m_connectionName)) {
        bool keep = false;
        {
            const QSqlDatabase existing = QSqlDatabase::database(m_connectionName, false);
            keep = existing.isOpen() && (path.isEmpty() || path == m_dbPath);
        }
        if (keep)
            return true;
        close();
    }

    m_dbPath = path.isEmpty() ? defaultDatabasePath() : path;
    QDir().mkpath(QFileInfo(m_dbPath).absolutePath());

    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        database.setDatabaseName(m_dbPath);
        if (!database.open()) {
            database = QSqlDatabase();
            close();
            return false;
        }
        QSqlQuery pragma(database);
        pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        pragma.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        pragma.exec(QStringLiteral("PRAGMA cache_size = -16384;"));
    }

    if (!createSchema()) {
        // A half-made schema must not pass for a usable database: drop the
        // connection so the next initialize opens the file and tries again.
        close();
        return false;
    }

    const QString startYear = QString::number(Clock::today().year());
    const std::pair<QString, QString> startupSettings[] = {
        {QStringLiteral("academic_year"), startYear},
        {QStringLiteral("current_term"), QStringLiteral("Term 1")},
        {QStringLiteral("campus_name"), QStringLiteral("Main Campus")},
        {QStringLiteral("school_registered"), QStringLiteral("0")},
    };
    for (const auto &[key, value] : startupSettings) {
        if (setting(key).isEmpty())
            setSetting(key, value);
    }
    return true;
}

void DatabaseManager::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase existing = QSqlDatabase::database(m_connectionName, false);
        if (existing.isOpen())
            existing.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString DatabaseManager::currentAcademicYear() const
{
    return setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
}

QString DatabaseManager::currentTerm() const
{
    return setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
}

QString DatabaseManager::setting(const QString &key, const QString &defaultValue) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return defaultValue;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return defaultValue;
    return q.value(0).toString();
}

bool DatabaseManager::setSetting(const QString &key, const QString &value)
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    q.prepare(QLatin1String(kUpsertSettingSql));
    q.addBindValue(key);
    // A value never set (a null text) is stored as an empty one: binding it
    // as SQL NULL would make the write fail on the NOT NULL column, and
    // callers that clear a setting with QString() expect it cleared.
    q.addBindValue(nonNullText(value));
    return q.exec();
}

bool DatabaseManager::setSettings(const QList<QPair<QString, QString>> &values, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, database.lastError().text());
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QLatin1String(kUpsertSettingSql));
    for (const auto &[key, value] : values) {
        q.addBindValue(key);
        q.addBindValue(nonNullText(value));
        if (!execPrepared(q, error))
            return false;
    }
    return tx.commit(error);
}

bool DatabaseManager::isModuleEnabled(const QString &moduleKey, bool defaultOn) const
{
    const QString value = setting(
        QStringLiteral("mod_%1").arg(moduleKey), defaultOn ? QStringLiteral("1") : QStringLiteral("0"));
    return value == QLatin1String("1");
}

void DatabaseManager::setModuleEnabled(const QString &moduleKey, bool on)
{
    setSetting(QStringLiteral("mod_%1").arg(moduleKey), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString DatabaseManager::campusName() const
{
    return setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));
}

void DatabaseManager::setCampusName(const QString &name)
{
    setSetting(QStringLiteral("campus_name"), name);
}

bool DatabaseManager::hasUsers() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM users")) || !q.next())
        return false;
    return q.value(0).toInt() > 0;
}

int DatabaseManager::activeStudentCount() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return 0;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM students WHERE status = 'Active'")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool DatabaseManager::isSandboxActive() const
{
    return !m_primaryDbPath.isEmpty() && m_primaryDbPath != m_dbPath;
}

double DatabaseManager::feeLockThreshold() const
{
    bool ok = false;
    const double value
        = setting(QStringLiteral("fee_lock_threshold"), QStringLiteral("5000.0")).trimmed().toDouble(&ok);
    return ok ? value : 5000.0;
}

bool DatabaseManager::isFeeLockEnabled() const
{
    return setting(QStringLiteral("fee_lock_enabled"), QStringLiteral("1")) == QLatin1String("1");
}

QString nonNullText(const QString &text, bool trim)
{
    QString result = trim ? text.trimmed() : text;
    if (result.isNull())
        return QStringLiteral("");
    return result;
}

int countTableRows(const QSqlDatabase &db, const char *table)
{
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) || !q.next())
        return 0;
    return q.value(0).toInt();
}

qint64 fileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace orvanta
