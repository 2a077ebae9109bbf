#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orvanta::test {

// A test's own world: a temporary application-data folder (XDG_DATA_HOME,
// XDG_CONFIG_HOME and HOME point into it), Nairobi time, US-English number
// formatting, a clock that runs free until a test pins it, and no workstation
// key cached from another test's folder.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const;

    // Closes whatever the database manager holds and opens a new, empty
    // database file under the temporary folder. Returns its path.
    QString freshDatabase(const QString &name = QStringLiteral("school.sqlite3"));

private:
    QTemporaryDir m_dir;
};

} // namespace orvanta::test
