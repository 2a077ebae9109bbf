// A value another record holds already (most often one another desk saved
// while a form was open) is refused in words that name the field, whatever
// statement of the store meets it; the driver's own text stays behind it.
#include "core/database/SqlUtil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace orvanta;

class TestTakenValues : public QObject
{
    Q_OBJECT

private slots:
    void aTakenValueIsNamedInWords_data();
    void aTakenValueIsNamedInWords();
};

void TestTakenValues::aTakenValueIsNamedInWords_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("named");
    QTest::newRow("one column") << QStringLiteral("CREATE TABLE clubs (club_name TEXT UNIQUE)")
                                << QStringLiteral("INSERT INTO clubs (club_name) VALUES ('Debate')")
                                << QStringLiteral("this club name");
    QTest::newRow("three columns") << QStringLiteral("CREATE TABLE streams (curriculum_id TEXT, grade_level TEXT, "
                                                     "stream_name TEXT, UNIQUE(curriculum_id, grade_level, "
                                                     "stream_name))")
                                   << QStringLiteral("INSERT INTO streams VALUES ('cbc', 'Grade 4', 'East')")
                                   << QStringLiteral("this curriculum, grade and stream");
    // Another refusal of the driver is passed on as it is.
    QTest::newRow("not a taken value") << QStringLiteral("CREATE TABLE notes (body TEXT CHECK (length(body) > 3))")
                                       << QStringLiteral("INSERT INTO notes VALUES ('ab')")
                                       << QStringLiteral("CHECK constraint failed");
}

void TestTakenValues::aTakenValueIsNamedInWords()
{
    QFETCH(QString, table);
    QFETCH(QString, insert);
    QFETCH(QString, named);
    const QString name = QStringLiteral("takenValues");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(table));
        QVERIFY(q.exec(insert) || insert.contains(QLatin1String("notes")));
        q.prepare(insert);
        QString error;
        QVERIFY(!execPrepared(q, &error));
        QVERIFY2(error.contains(named), qPrintable(error));
        if (named.startsWith(QLatin1String("this ")))
            QVERIFY2(error.contains(QLatin1String("UNIQUE constraint failed")), qPrintable(error));
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_MAIN(TestTakenValues)
#include "tst_takenvalues.moc"
