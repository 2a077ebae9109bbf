// The check of the whole content of each school that opens: what it finds is
// kept with the file it is about, and acted on when that file is the open
// one, or as soon as it is again.
#include "app/SchoolFileCheck.h"
#include "core/database/DatabaseManager.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestSchoolContentChecks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findingIsKeptWithItsFileUntilItOpens_data();
    void findingIsKeptWithItsFileUntilItOpens();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestSchoolContentChecks::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestSchoolContentChecks::cleanup()
{
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestSchoolContentChecks::findingIsKeptWithItsFileUntilItOpens_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("otherSchoolOpenedMeanwhile");
    QTest::newRow("damage found while its school is open") << true << false;
    QTest::newRow("damage found while another school is open") << true << true;
    QTest::newRow("sound school, another opened meanwhile") << false << true;
}

void TestSchoolContentChecks::findingIsKeptWithItsFileUntilItOpens()
{
    QFETCH(bool, damaged);
    QFETCH(bool, otherSchoolOpenedMeanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    const QString other = m_env->freshDatabase(QStringLiteral("other.sqlite3"));
    const QString school = m_env->freshDatabase(QStringLiteral("school.sqlite3"));
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
    db.close();
    // A value changed inside a table: every page reads, only the content
    // check finds it.
    if (damaged)
        QVERIFY(test::changeIndexedValue(school, 250));
    QVERIFY(db.initialize(school));

    QObject context;
    QStringList found;
    SchoolContentChecks checks(&context, [&found](const QString &problem) { found.append(problem); });
    checks.checkOpenSchool();
    if (otherSchoolOpenedMeanwhile)
        QVERIFY(db.initialize(other));
    const auto schoolChecked = [&] { return found.size() >= (otherSchoolOpenedMeanwhile ? 2 : 1); };
    QTRY_VERIFY_WITH_TIMEOUT(schoolChecked(), 20000);
    QCOMPARE(found.count(QString()), damaged ? found.size() - 1 : found.size());

    if (otherSchoolOpenedMeanwhile) {
        // The other school is not the one found damaged.
        QVERIFY(db.isOpen());
        QCOMPARE(db.dbPath(), other);
        QVERIFY(db.waitUntilWritable());
        // The school found damaged opens again: the finding holds.
        QVERIFY(db.initialize(school));
    }
    QCOMPARE(db.isOpen(), !damaged);
    if (damaged) {
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        QVERIFY2(db.openError().contains(QStringLiteral("Nothing more is written to it.")),
            qPrintable(db.openError()));
    }
}

QTEST_MAIN(TestSchoolContentChecks)
#include "tst_schoolcontentchecks.moc"
