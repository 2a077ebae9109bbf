// An attack on the recorder that tells a road's edits from its adds
// (TableActivity::WriteCapture's `changed`): a row that stood replaced by a
// REPLACE, an upsert, a trigger's write, a delete of every row, and a write
// through another connection of this process.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

bool run(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

QStringList sorted(const QSet<QString> &tables)
{
    QStringList names(tables.cbegin(), tables.cend());
    names.removeAll(QStringLiteral("table_write_marks"));
    names.sort();
    return names;
}

} // namespace

class TestAttackChangeCapture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aRowThatStoodChangedIsNamedHoweverWritten_data();
    void aRowThatStoodChangedIsNamedHoweverWritten();
    void aWriteThroughAnotherConnectionOfThisProcess();
    void noStatementReplacesARowUnseen();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackChangeCapture::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(run(QStringLiteral("CREATE TABLE attack_kept (key TEXT PRIMARY KEY, value TEXT)")));
    QVERIFY(run(QStringLiteral("CREATE TABLE attack_tally (id INTEGER PRIMARY KEY, seen INTEGER)")));
    QVERIFY(run(QStringLiteral("INSERT INTO attack_kept (key, value) VALUES ('motto', 'Excel')")));
    QVERIFY(run(QStringLiteral("INSERT INTO attack_tally (id, seen) VALUES (1, 0)")));
}

void TestAttackChangeCapture::cleanup()
{
    m_env.reset();
}

void TestAttackChangeCapture::aRowThatStoodChangedIsNamedHoweverWritten_data()
{
    QTest::addColumn<QStringList>("sql"); // run in order, the last under the capture
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("changed");
    const QString kept = QStringLiteral("attack_kept");
    const QString tally = QStringLiteral("attack_tally");
    QTest::newRow("an add") << QStringList{QStringLiteral("INSERT INTO attack_kept VALUES ('anthem', 'x')")}
                            << QStringList{kept} << QStringList{};
    QTest::newRow("an upsert over a row that stood") << QStringList{QStringLiteral(
        "INSERT INTO attack_kept VALUES ('motto', 'Serve') ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value")} << QStringList{kept} << QStringList{kept};
    // The update hook is not called for the row a REPLACE deletes: it was
    // recorded as an add until the recorder was told rows before SQLite
    // writes them.
    QTest::newRow("a REPLACE over a row that stood")
        << QStringList{QStringLiteral("INSERT OR REPLACE INTO attack_kept VALUES ('motto', 'Serve')")}
        << QStringList{kept} << QStringList{kept};
    QTest::newRow("a trigger's edit of another table")
        << QStringList{QStringLiteral("CREATE TRIGGER attack_count AFTER INSERT ON attack_kept BEGIN UPDATE "
                                      "attack_tally SET seen = seen + 1 WHERE id = 1; END"),
               QStringLiteral("INSERT INTO attack_kept VALUES ('anthem', 'x')")}
        << QStringList{kept, tally} << QStringList{tally};
    QTest::newRow("a delete of every row")
        << QStringList{QStringLiteral("DELETE FROM attack_kept")} << QStringList{kept} << QStringList{kept};
}

void TestAttackChangeCapture::aRowThatStoodChangedIsNamedHoweverWritten()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, written);
    QFETCH(QStringList, changed);
    for (qsizetype i = 0; i + 1 < sql.size(); ++i)
        QVERIFY(run(sql.at(i)));
    QSet<QString> wrote;
    QSet<QString> edited;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &wrote, &edited);
        QVERIFY(run(sql.last()));
    }
    QCOMPARE(sorted(edited), changed);
    QCOMPARE(sorted(wrote), written);
}

// A road of the window that wrote through a connection of its own to the
// school file was recorded as writing nothing: the hook sat on the window's
// connection only, and a commit seen through the file's data version cannot
// be told from another desk's. Every connection of the program to the same
// file is followed now (tst_attackcaptureroads for its other shapes).
void TestAttackChangeCapture::aWriteThroughAnotherConnectionOfThisProcess()
{
    const QString name = QStringLiteral("attack_second_connection");
    QSet<QString> wrote;
    QSet<QString> edited;
    {
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        second.setDatabaseName(DatabaseManager::instance().dbPath());
        QVERIFY(second.open());
        TableActivity::WriteCapture capture(TableActivity::instance(), &wrote, &edited);
        QSqlQuery q(second);
        QVERIFY2(q.exec(QStringLiteral("UPDATE attack_kept SET value = 'Serve' WHERE key = 'motto'")),
            qPrintable(q.lastError().text()));
        q.finish();
        second.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(sorted(edited), QStringList{QStringLiteral("attack_kept")});
}

// The census tells an edit from an add by the rows SQLite says were
// updated or deleted; a REPLACE deletes the row that stood, which only the
// recorder of edits is told of (the update hook is not). So no statement of
// the program replaces a row that way: an upsert says what it changes.
void TestAttackChangeCapture::noStatementReplacesARowUnseen()
{
    static const QRegularExpression replace(
        QStringLiteral(R"(\b(?:INSERT\s+OR\s+REPLACE|REPLACE\s+INTO|ON\s+CONFLICT\s+REPLACE)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    for (const QString &root : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator files(sources.filePath(root), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // The mark written into a copy of the school, a file no road
                // of the window writes, goes by SQLite's own handle.
                if (lines.at(i).contains(replace) && !lines.at(i).contains(QLatin1String("restored_copy")))
                    found << QStringLiteral("%1:%2").arg(path).arg(i + 1);
            }
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestAttackChangeCapture)
#include "tst_attackchangecapture.moc"
