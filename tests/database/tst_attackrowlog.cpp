// A view that reads again only the rows its row log names must end up
// showing what a whole read shows, whatever the writes between its
// refreshes were: a rollback, another connection, a table SQLite keeps
// without rowids, a row given another rowid, a table renamed, a school
// closed under the log.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace attackrowlog {

QSqlDatabase schoolDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

bool runOn(const QSqlDatabase &database, const QString &sql)
{
    QSqlQuery q(database);
    if (q.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

const QString kTable = QStringLiteral("shelf");

// The table as a whole read shows it, by id.
QHash<qint64, QString> wholeRead()
{
    QHash<qint64, QString> rows;
    QSqlQuery q(schoolDb());
    if (!q.exec(QStringLiteral("SELECT id, title FROM shelf")))
        return rows;
    while (q.next())
        rows.insert(q.value(0).toLongLong(), q.value(1).toString());
    return rows;
}

// A view of the table kept as the pages keep theirs: whole when the log
// cannot say, else the rows it names read again one by one.
struct View
{
    QHash<qint64, QString> rows = wholeRead();

    void refresh(TableActivity::RowLog &log)
    {
        const auto written = log.take();
        if (!written) {
            rows = wholeRead();
            return;
        }
        const TableActivity::RowLog::Rows named = written->value(kTable);
        for (const QSet<qint64> *ids : {&named.added, &named.changed}) {
            for (const qint64 id : *ids) {
                QSqlQuery q(schoolDb());
                q.prepare(QStringLiteral("SELECT title FROM shelf WHERE id = ?"));
                q.addBindValue(id);
                if (q.exec() && q.next())
                    rows.insert(id, q.value(0).toString());
                else
                    rows.remove(id);
            }
        }
    }
};

} // namespace attackrowlog

using namespace attackrowlog;

class TestAttackRowLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aViewReadingTheRowsNamedShowsWhatAWholeReadShows_data();
    void aViewReadingTheRowsNamedShowsWhatAWholeReadShows();
    void aLogOutlivingItsSchoolNamesNothing();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackRowLog::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestAttackRowLog::cleanup()
{
    QSqlDatabase::removeDatabase(QStringLiteral("sameProcess"));
    env.reset();
}

// Each step is a statement on the school's connection, "other: ..." on a
// second connection of this thread to the same file, or "refresh" (the
// view takes the log). The view refreshes once more at the end.
void TestAttackRowLog::aViewReadingTheRowsNamedShowsWhatAWholeReadShows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("steps");
    const QString rowid = QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT)");
    QTest::newRow("a savepoint rolled back after a refresh")
        << rowid
        << QStringList{"BEGIN", "SAVEPOINT s", "INSERT INTO shelf VALUES (3, 'Gone')",
               "UPDATE shelf SET title = 'Changed' WHERE id = 1", "DELETE FROM shelf WHERE id = 2", "refresh",
               "ROLLBACK TO s", "RELEASE s", "COMMIT"};
    QTest::newRow("a transaction rolled back after a refresh")
        << rowid
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Gone')",
               "UPDATE shelf SET title = 'Changed' WHERE id = 1", "refresh", "ROLLBACK"};
    QTest::newRow("a savepoint rolled back, its rowid used again")
        << rowid
        << QStringList{"BEGIN", "SAVEPOINT s", "INSERT INTO shelf (title) VALUES ('First')", "refresh",
               "ROLLBACK TO s", "INSERT INTO shelf (title) VALUES ('Second')", "RELEASE s", "COMMIT"};
    QTest::newRow("another connection of this thread, committed")
        << rowid
        << QStringList{
               "other: INSERT INTO shelf VALUES (3, 'Theirs')", "other: DELETE FROM shelf WHERE id = 1"};
    QTest::newRow("another connection's write open across a refresh")
        << rowid
        << QStringList{"other: BEGIN IMMEDIATE", "other: UPDATE shelf SET title = 'Theirs' WHERE id = 2",
               "refresh", "other: COMMIT"};
    QTest::newRow("a table kept without rowids")
        << QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT) WITHOUT ROWID")
        << QStringList{"INSERT INTO shelf VALUES (3, 'New')",
               "UPDATE shelf SET title = 'Changed' WHERE id = 1", "DELETE FROM shelf WHERE id = 2"};
    QTest::newRow("a REPLACE over a row kept without rowids")
        << QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT) WITHOUT ROWID")
        << QStringList{"INSERT OR REPLACE INTO shelf VALUES (1, 'Replaced')"};
    QTest::newRow("a REPLACE pushing out a row by another key")
        << QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT UNIQUE)")
        << QStringList{"INSERT OR REPLACE INTO shelf VALUES (5, 'One')"};
    QTest::newRow("a row given another rowid")
        << rowid << QStringList{"UPDATE shelf SET id = 7 WHERE id = 1"};
    QTest::newRow("a row given another rowid, then one added at the old")
        << rowid
        << QStringList{
               "UPDATE shelf SET id = 7 WHERE id = 1", "refresh", "INSERT INTO shelf VALUES (1, 'Another')"};
    QTest::newRow("the table renamed and another made at its name")
        << rowid
        << QStringList{"ALTER TABLE shelf RENAME TO shelf_old",
               "CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT)",
               "INSERT INTO shelf VALUES (9, 'New')"};
    QTest::newRow("another table renamed to its name")
        << rowid
        << QStringList{"CREATE TABLE spare (id INTEGER PRIMARY KEY, title TEXT)",
               "INSERT INTO spare VALUES (1, 'Spare')", "refresh", "DROP TABLE shelf",
               "ALTER TABLE spare RENAME TO shelf"};
}

void TestAttackRowLog::aViewReadingTheRowsNamedShowsWhatAWholeReadShows()
{
    QFETCH(QString, table);
    QFETCH(QStringList, steps);
    QVERIFY(runOn(schoolDb(), table));
    QVERIFY(runOn(schoolDb(), QStringLiteral("INSERT INTO shelf VALUES (1, 'One'), (2, 'Two')")));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sameProcess"));
    other.setDatabaseName(DatabaseManager::instance().dbPath());
    QVERIFY(other.open());
    {
        TableActivity::RowLog log(TableActivity::instance(), {kTable}, 100);
        View view;
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("refresh"))
                view.refresh(log);
            else if (step.startsWith(QLatin1String("other: ")))
                QVERIFY2(runOn(other, step.mid(7)), qPrintable(step));
            else
                QVERIFY2(runOn(schoolDb(), step), qPrintable(step));
        }
        view.refresh(log);
        QCOMPARE(view.rows, wholeRead());
    }
    other.close();
}

// A page's log made on one school, the school closed and another opened
// (a restore, a switch of file): the log names nothing of the first, and
// its end after the close harms nothing.
void TestAttackRowLog::aLogOutlivingItsSchoolNamesNothing()
{
    QVERIFY(runOn(schoolDb(), QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT)")));
    auto log = std::make_unique<TableActivity::RowLog>(TableActivity::instance(), QStringList{kTable}, 100);
    QVERIFY(runOn(schoolDb(), QStringLiteral("INSERT INTO shelf VALUES (1, 'One')")));
    const QString first = DatabaseManager::instance().dbPath();
    DatabaseManager::instance().close();
    QVERIFY(!log->take().has_value());
    env->freshDatabase(QStringLiteral("other.sqlite3"));
    QVERIFY(DatabaseManager::instance().dbPath() != first);
    QVERIFY(runOn(schoolDb(), QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT)")));
    QVERIFY(!log->take().has_value());
    // From here on it follows the school open now, the REPLACE's pushed out
    // row with it.
    QVERIFY(runOn(schoolDb(), QStringLiteral("INSERT INTO shelf VALUES (4, 'Four')")));
    QVERIFY(runOn(schoolDb(), QStringLiteral("INSERT OR REPLACE INTO shelf VALUES (4, 'Again')")));
    const auto named = log->take();
    QVERIFY(named.has_value());
    QVERIFY(named->value(kTable).changed.contains(4));
    DatabaseManager::instance().close();
    log.reset();
    QVERIFY(!TableActivity::instance().follows(nullptr));
}

QTEST_GUILESS_MAIN(TestAttackRowLog)
#include "tst_attackrowlog.moc"
