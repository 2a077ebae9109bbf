/*
 * Stores feature requests through DatabaseManager and checks the saved row, then makes the store
 * fail in three ways and checks that the database's own error text reaches the caller. Each test
 * and data row gets a fresh database from init(). The table does not exist at first: the first
 * recorded request brings it into being, and the failure cases are built around that moment.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

FeatureRequestRecord busTracking()
{
    FeatureRequestRecord r;
    r.title = QStringLiteral("Bus tracking SMS");
    r.category = QStringLiteral("General Feature Suggestion");
    r.priority = QStringLiteral("Normal / Helpful Enhancement");
    r.description = QStringLiteral("Tell parents when the bus leaves.");
    r.contactName = QStringLiteral("Grace Wanjiku");
    r.curriculum = QStringLiteral("Kenyan CBC");
    // Differs from the clock time the row would otherwise get, and is read back unchanged: the
    // store keeps the caller's time.
    r.createdAt = QStringLiteral("2026-03-14T10:05:09");
    return r; // e-mail and telephone left null, as an empty form gives them
}

} // namespace

class TestFeatureRequests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keepsEachRequestInItsOwnTable();
    void failureGivesTheDatabaseText_data();
    void failureGivesTheDatabaseText();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestFeatureRequests::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
}

void TestFeatureRequests::cleanup()
{
    env.reset();
}

void TestFeatureRequests::keepsEachRequestInItsOwnTable()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Guards the starting point: if a fresh database already had the table, the test would no
    // longer show that recording creates it.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'feature_requests'"))
                 .toInt(),
        0);
    QString error;
    QVERIFY2(db.recordFeatureRequest(busTracking(), &error), qPrintable(error));
    // The same request again is a second row, not a duplicate to refuse.
    QVERIFY2(db.recordFeatureRequest(busTracking(), &error), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM feature_requests")).toInt(), 2);
    QSqlQuery q(testConnection());
    // busTracking() sets no status, yet the row reads SUBMITTED. The null e-mail and telephone
    // read back as empty text.
    QVERIFY(q.exec(
        QStringLiteral("SELECT title, category, priority, description, contact_name, contact_email, "
                       "contact_phone, curriculum, status, created_at FROM feature_requests WHERE id = 1")));
    QVERIFY(q.next());
    QStringList row;
    for (int c = 0; c < 10; ++c)
        row << q.value(c).toString();
    QCOMPARE(row,
        QStringList({"Bus tracking SMS", "General Feature Suggestion", "Normal / Helpful Enhancement",
            "Tell parents when the bus leaves.", "Grace Wanjiku", "", "", "Kenyan CBC", "SUBMITTED",
            "2026-03-14T10:05:09"}));
}

// An empty sabotage text stands for closing the database; any other text is run as SQL. The reason
// is a fragment expected somewhere in the error.
void TestFeatureRequests::failureGivesTheDatabaseText_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("name taken by a view") << "CREATE VIEW feature_requests AS SELECT 1 AS id"
                                          << "feature_requests";
    QTest::newRow("insert refused") << "CREATE TRIGGER no_feedback BEFORE INSERT ON feature_requests BEGIN "
                                       "SELECT RAISE(ABORT, 'no feedback'); "
                                       "END"
                                    << "no feedback";
    QTest::newRow("database closed") << ""
                                     << "Database not open.";
}

void TestFeatureRequests::failureGivesTheDatabaseText()
{
    QFETCH(QString, sabotage);
    QFETCH(QString, reason);
    DatabaseManager &db = DatabaseManager::instance();
    // A trigger needs its table, so one request is recorded to create it. The row is then deleted
    // so that the final count can be compared with 0.
    if (sabotage.startsWith(QLatin1String("CREATE TRIGGER"))) {
        QVERIFY(db.recordFeatureRequest(busTracking()));
        execOrFail(QStringLiteral("DELETE FROM feature_requests"));
    }
    if (sabotage.isEmpty())
        db.close();
    else
        execOrFail(sabotage);
    QString error;
    QVERIFY(!db.recordFeatureRequest(busTracking(), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Only the trigger case can be counted. A closed database answers no query, and the view
    // yields one row of its own.
    if (!sabotage.isEmpty() && !sabotage.startsWith(QLatin1String("CREATE VIEW")))
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM feature_requests")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestFeatureRequests)
#include "tst_featurerequests.moc"
