// An attack on the recorder of what a road writes (TableActivity's
// WriteCapture) through the roads around the school's own connection: a
// second connection of this program to the same file, opened before the
// recording or during it, writing each way a row can be written; a
// connection to a copy of the school, which writes no school; and the
// school's own connection once the recording is over.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

bool captureRoadRun(const QSqlDatabase &database, const QString &sql)
{
    QSqlQuery q(database);
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

QStringList captureRoadNames(const QSet<QString> &tables)
{
    QStringList names(tables.cbegin(), tables.cend());
    names.removeAll(QStringLiteral("table_write_marks"));
    names.sort();
    return names;
}

} // namespace

class TestAttackCaptureRoads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aSecondConnectionsRowsAreTheRoads_data();
    void aSecondConnectionsRowsAreTheRoads();
    void aReplaceOnTheSchoolsConnectionIsAnEditOnlyWhileRecorded();

private:
    QSqlDatabase schoolConnection() const
    {
        return QSqlDatabase::database(DatabaseManager::instance().connectionName());
    }
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackCaptureRoads::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    const QSqlDatabase school = schoolConnection();
    QVERIFY(
        captureRoadRun(school, QStringLiteral("CREATE TABLE road_kept (key TEXT PRIMARY KEY, value TEXT)")));
    QVERIFY(captureRoadRun(school, QStringLiteral("INSERT INTO road_kept VALUES ('motto', 'Excel')")));
}

void TestAttackCaptureRoads::cleanup()
{
    m_env.reset();
}

void TestAttackCaptureRoads::aSecondConnectionsRowsAreTheRoads_data()
{
    QTest::addColumn<QString>("file");      // "school" or "copy": the file the second connection opens
    QTest::addColumn<bool>("openedDuring"); // opened after the recording began
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("changed");
    const QStringList kept{QStringLiteral("road_kept")};
    const QString school = QStringLiteral("school");
    const QString update = QStringLiteral("UPDATE road_kept SET value = 'Serve' WHERE key = 'motto'");
    QTest::newRow("an edit, opened before") << school << false << update << kept << kept;
    QTest::newRow("an edit, opened during") << school << true << update << kept << kept;
    QTest::newRow("an add") << school << false
                            << QStringLiteral("INSERT INTO road_kept VALUES ('anthem', 'x')") << kept
                            << QStringList{};
    QTest::newRow("a REPLACE over a row that stood")
        << school << true << QStringLiteral("INSERT OR REPLACE INTO road_kept VALUES ('motto', 'Serve')")
        << kept << kept;
    // Done at once by SQLite, unseen row by row, unless it is told each row.
    QTest::newRow("a delete of every row")
        << school << false << QStringLiteral("DELETE FROM road_kept") << kept << kept;
    // A copy of the school (a backup being made, a file checked before a
    // restore) is no road's write to the school.
    QTest::newRow("a copy of the school")
        << QStringLiteral("copy") << false << update << QStringList{} << QStringList{};
}

// A road that wrote through a connection of its own was recorded as writing
// nothing: the recorder sat on the school's connection alone.
void TestAttackCaptureRoads::aSecondConnectionsRowsAreTheRoads()
{
    QFETCH(QString, file);
    QFETCH(bool, openedDuring);
    QFETCH(QString, sql);
    QFETCH(QStringList, written);
    QFETCH(QStringList, changed);
    QString path = DatabaseManager::instance().dbPath();
    if (file == QLatin1String("copy")) {
        const QString copy = m_env->path(QStringLiteral("copy-of-school.db"));
        QVERIFY(captureRoadRun(
            schoolConnection(), QStringLiteral("VACUUM INTO '%1'").arg(QString(copy).replace('\'', "''"))));
        path = copy;
    }
    const QString name = QStringLiteral("attack_capture_road");
    QSet<QString> wrote;
    QSet<QString> edited;
    {
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        second.setDatabaseName(path);
        if (!openedDuring)
            QVERIFY(second.open());
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &wrote, &edited);
            if (openedDuring)
                QVERIFY(second.open());
            QVERIFY(captureRoadRun(second, sql));
        }
        second.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(captureRoadNames(wrote), written);
    QCOMPARE(captureRoadNames(edited), changed);
}

// The row a REPLACE deletes is told to the recorder of edits while it
// records, and again at a second recording after one of tables alone.
void TestAttackCaptureRoads::aReplaceOnTheSchoolsConnectionIsAnEditOnlyWhileRecorded()
{
    const QSqlDatabase school = schoolConnection();
    const QString replace = QStringLiteral("INSERT OR REPLACE INTO road_kept VALUES ('motto', '%1')");
    for (const QString &value : {QStringLiteral("Serve"), QStringLiteral("Lead")}) {
        QSet<QString> wrote;
        QSet<QString> edited;
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &wrote, &edited);
            QVERIFY(captureRoadRun(school, replace.arg(value)));
        }
        QCOMPARE(captureRoadNames(edited), QStringList{QStringLiteral("road_kept")});
        QSet<QString> adds;
        {
            // A recording of tables alone names the table, as before.
            TableActivity::WriteCapture capture(TableActivity::instance(), &adds);
            QVERIFY(captureRoadRun(
                school, QStringLiteral("INSERT INTO road_kept VALUES ('k%1', 'x')").arg(value)));
        }
        QCOMPARE(captureRoadNames(adds), QStringList{QStringLiteral("road_kept")});
    }
}

QTEST_MAIN(TestAttackCaptureRoads)
#include "tst_attackcaptureroads.moc"
