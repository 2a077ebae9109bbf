#pragma once

#include "core/records/UserAccount.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace orvanta {
class SystemActorScope;
}

namespace orvanta::test {

// How many times slower the sanitizer build runs the same work: a bound on
// the processor time or the answer time of a piece of work is multiplied by
// it, so that such a check judges the work, not the instrumentation.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 4;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

// The moment every test environment starts at, unless the test names its own:
// a school day in the middle of a term.
QDateTime defaultTestNow();

// A test's own world: a temporary application-data folder (XDG_DATA_HOME,
// XDG_CONFIG_HOME and HOME point into it), Nairobi time, US-English number
// formatting, a clock pinned to `now` before any database opens (a database
// seeds its academic year from the clock, so no result depends on the day
// the suite runs), and no workstation key cached from another test's folder.
class TestEnvironment
{
public:
    explicit TestEnvironment(const QDateTime &now = defaultTestNow());
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const;

    // Closes whatever the database manager holds and opens a new, empty
    // database file under the temporary folder. Returns its path.
    QString freshDatabase(const QString &name = QStringLiteral("school.sqlite3"));

private:
    QTemporaryDir m_dir;
};

// Stores `account`'s row as it is held (the store judges the rights of an
// account acting, signed in or through a request, by its stored row): the
// account as stored, whose id is the row's of its name where one stands.
UserAccount storeAccount(const UserAccount &account);

// Makes `account` the signed-in user, its row stored (storeAccount).
UserAccount signInAccount(const UserAccount &account);

// Makes a user with this role the signed-in user (id 0 and an empty role:
// nobody signed in).
UserAccount signInAs(const QString &role, const QString &fullName = QStringLiteral("Grace Wanjiku"),
    int id = 7, const QString &userName = QStringLiteral("grace"));

// While it stands, the school is configured as its setup configures it
// (its gateways, currency, language and curricula): the program's own work
// before anyone signs in, judged as nobody, whoever the test signed in. A
// fixture's configuration goes through it; a test of who may configure the
// school calls the writers as the signed-in role instead. The signed-in
// account acts again when it ends.
class SchoolSetup
{
public:
    SchoolSetup();
    ~SchoolSetup();
    SchoolSetup(const SchoolSetup &) = delete;
    SchoolSetup &operator=(const SchoolSetup &) = delete;

private:
    std::unique_ptr<SystemActorScope> m_scope;
};

// True when the suite runs under continuous integration (the CI variable is
// set to anything but "", "0" or "false"): there a missing outside tool is a
// broken machine, not a developer's choice.
bool runningUnderCi();

} // namespace orvanta::test

// Skips the rest of a test when an outside tool (a decoder, a PDF rasteriser)
// is missing on a developer's machine; under CI the test fails instead.
#define ORVANTA_REQUIRE_AVAILABLE(available, message)                                                        \
    do {                                                                                                     \
        if (!(available)) {                                                                                  \
            if (orvanta::test::runningUnderCi())                                                             \
                QFAIL(qPrintable(message));                                                                  \
            QSKIP(qPrintable(message));                                                                      \
        }                                                                                                    \
    } while (false)
