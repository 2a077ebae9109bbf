#include "support/TestSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <ctime>

namespace orvanta::test {

namespace {
int g_databaseCounter = 0;
} // namespace

QDateTime defaultTestNow()
{
    return QDateTime(QDate(2026, 3, 14), QTime(9, 5, 0));
}

bool runningUnderCi()
{
    const QByteArray value = qgetenv("CI").trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "false";
}

TestEnvironment::TestEnvironment(const QDateTime &now)
{
    QVERIFY2(m_dir.isValid(), "temporary folder");
    QDir().mkpath(path(QStringLiteral("data")));
    QDir().mkpath(path(QStringLiteral("config")));
    QDir().mkpath(path(QStringLiteral("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    qputenv("TZ", "Africa/Nairobi");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // After TZ: the moment is a Nairobi local time.
    Clock::setFixed(QDateTime(now.date(), now.time()));
    // The key cached for the process belongs to the previous folder's key file.
    SecurityUtils::resetWorkstationKeyCacheForTests();
}

TestEnvironment::~TestEnvironment()
{
    DatabaseManager::instance().close();
    DatabaseManager::instance().setCurrentUser(UserAccount());
    Clock::reset();
    SecurityUtils::resetWorkstationKeyCacheForTests();
}

QString TestEnvironment::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString TestEnvironment::freshDatabase(const QString &name)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    db.setCurrentUser(UserAccount());
    // A new folder per call, so a test can ask for several fresh databases.
    const QString file = path(QStringLiteral("db%1/").arg(++g_databaseCounter) + name);
    if (!db.initialize(file))
        qWarning("could not open the test database at %s", qPrintable(file));
    return file;
}

UserAccount storeAccount(const UserAccount &account)
{
    UserAccount user = account;
    DatabaseManager &db = DatabaseManager::instance();
    // The store judges rights by the account's stored row, as it stands in
    // the file: the account is stored as it is held (the row of its name
    // when one stands, else the row of its id).
    if (db.isOpen() && user.id > 0) {
        const QSqlDatabase database = QSqlDatabase::database(db.connectionName());
        QSqlQuery named(database);
        named.prepare(QStringLiteral("SELECT id FROM users WHERE username = ?"));
        named.addBindValue(user.username);
        if (named.exec() && named.next()) {
            user.id = named.value(0).toInt();
        } else {
            // The id held is another account's (a portal's account stored
            // since): this one takes a new id, never that account's row.
            QSqlQuery taken(database);
            taken.prepare(QStringLiteral("SELECT 1 FROM users WHERE id = ?"));
            taken.addBindValue(user.id);
            if (taken.exec() && taken.next()) {
                taken.finish();
                QSqlQuery highest(database);
                if (highest.exec(QStringLiteral("SELECT MAX(id) + 1 FROM users")) && highest.next())
                    user.id = highest.value(0).toInt();
            }
        }
        named.finish();
        QSqlQuery q(database);
        q.prepare(QStringLiteral(
            "INSERT INTO users (id, username, full_name, role, password_salt, password_hash, active, "
            "created_at) "
            "VALUES (?, ?, ?, ?, 's', 'h', ?, '2026-01-05T08:00:00') ON CONFLICT(id) DO UPDATE SET "
            "username = excluded.username, full_name = excluded.full_name, role = excluded.role, "
            "active = excluded.active"));
        q.addBindValue(user.id);
        q.addBindValue(user.username);
        // A sign-in with no name shown stores an empty one (never NULL).
        q.addBindValue(user.fullName.isNull() ? QStringLiteral("") : user.fullName);
        q.addBindValue(user.role);
        q.addBindValue(user.active ? 1 : 0);
        if (!q.exec())
            qWarning("could not store the account: %s", qPrintable(q.lastError().text()));
    }
    return user;
}

UserAccount signInAccount(const UserAccount &account)
{
    const UserAccount user = storeAccount(account);
    DatabaseManager::instance().setCurrentUser(user);
    return user;
}

UserAccount signInAs(const QString &role, const QString &fullName, int id, const QString &userName)
{
    UserAccount user;
    user.id = id;
    user.username = userName;
    user.fullName = fullName;
    user.role = role;
    return signInAccount(user);
}

SchoolSetup::SchoolSetup()
    : m_scope(std::make_unique<SystemActorScope>())
{ }

SchoolSetup::~SchoolSetup() = default;

} // namespace orvanta::test
