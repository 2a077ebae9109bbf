/*
 * Checks that the audit log is a hash chain: an entry stores the hash of the entry before it, and
 * its own hash covers that value together with its time, actor, action and details. The tests
 * write entries through DatabaseManager or an AuditAppender, then either read them back newest
 * first or change the table with raw SQL, and finally walk the chain with verifyAuditChain. A new
 * environment, an empty database and a fixed clock are set up before every test and data row, so
 * ids and timestamps are predictable. Raw SQL uses the manager's own connection by name, except
 * where a second connection is the point of the case.
 */
#include "core/database/AuditChain.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase auditDb()
{
    // Looking the connection up by name gives a handle to the one the manager already uses, so raw
    // statements see its uncommitted changes as well.
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Runs SQL behind the audit code's back, which is how the tests forge or damage rows. QFAIL
// returns from this helper only, so the calling test carries on after a failed statement, already
// marked as failed.
void auditExec(const QString &sql)
{
    QSqlQuery q(auditDb());
    if (!q.exec(sql))
        QFAIL(qPrintable(q.lastError().text()));
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one. A slot ending in
// _data is not a test: it fills the table for its namesake, which then runs once per row, again
// with a new database each time.
class TestAuditLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        env->freshDatabase();
        // The time is part of the hashed text, so it has to stand still for a digest to be worked
        // out by hand. It shows up in created_at as 2026-05-04 10:15:30.
        Clock::setFixed(QDateTime(QDate(2026, 5, 4), QTime(10, 15, 30)));
    }
    void cleanup() { env.reset(); }

    void firstEntryChainsFromGenesis();
    void chainVerifiesAndListsNewestFirst();
    void valuesAreHashedUnchanged();
    void actorFollowsSignedInAndActingUser();
    void tamperingIsFound_data();
    void tamperingIsFound();
    void rowsBeforeTheChain();
    void appendFailsWithoutDatabase();
    void textSqliteChangesBrokeTheChain_data();
    void textSqliteChangesBrokeTheChain();
    void chainWrittenBeforeStillVerifies();
    void appenderChainsOntoTheNewestEntry_data();
    void appenderChainsOntoTheNewestEntry();

private:
    // Owned through a pointer so that cleanup can destroy the environment between tests, while the
    // test object itself lives for the whole run.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAuditLog::firstEntryChainsFromGenesis()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Starting at -1 proves that the call writes both results, since an empty log must report 0
    // entries and 0 as the broken id.
    int count = -1, broken = -1;
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(count, 0);
    QCOMPARE(broken, 0);

    QVERIFY(
        db.logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("Authenticated user admin (Principal)")));
    const QList<AuditLogRecord> entries = db.auditEntries(10);
    QCOMPARE(entries.size(), 1);
    const AuditLogRecord &e = entries.first();
    QCOMPARE(e.prevHash, QStringLiteral("GENESIS"));
    QCOMPARE(e.actor, QStringLiteral("system"));
    QCOMPARE(e.createdAt, QStringLiteral("2026-05-04 10:15:30"));
    // The digest input, written out by hand.
    const QByteArray input
        = "GENESIS|2026-05-04 10:15:30|system|USER_LOGIN|Authenticated user admin (Principal)";
    // Pins the stored format: SHA-256 over the UTF-8 fields joined by '|', written as lower-case
    // hex. A change to the field order, the separator or the time format would make existing logs
    // fail verification, and this comparison would catch it.
    QCOMPARE(e.entryHash,
        QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()));
}

void TestAuditLog::chainVerifiesAndListsNewestFirst()
{
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(db.logAudit(QStringLiteral("STEP"), QStringLiteral("entry %1").arg(i)));
    const QList<AuditLogRecord> all = db.auditEntries(100);
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.first().details, QStringLiteral("entry 5"));
    // The list is newest first, so the predecessor of entry i sits at i + 1. The oldest entry has
    // no neighbour to compare with, hence the bound.
    for (int i = 0; i + 1 < all.size(); ++i)
        QCOMPARE(all[i].prevHash, all[i + 1].entryHash);
    // A limit below one is raised to one: 0 and -3 both return a single entry.
    QCOMPARE(db.auditEntries(0).size(), 1);
    QCOMPARE(db.auditEntries(-3).size(), 1);
    QCOMPARE(db.auditEntries(2).size(), 2);

    int count = 0, broken = -1;
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(count, 5);
    QCOMPARE(broken, 0);
    // Deleting the newest rows leaves a chain that still holds.
    auditExec(QStringLiteral("DELETE FROM audit_logs WHERE id >= 4"));
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(count, 3);
}

// Details may contain the separator and text that looks like QString::arg placeholders. If the
// hashed text were built by chained arg() calls, the %1 and %2 inside the details could be filled
// in by later values, and the hash would no longer match the stored row.
void TestAuditLog::valuesAreHashedUnchanged()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.logAudit(QStringLiteral("NOTE"), QStringLiteral("a|b %1 %2 50%")));
    QVERIFY(db.logAudit(QStringLiteral("NOTE"), QStringLiteral("plain")));
    // With two entries listed newest first, last() is the one written first.
    QCOMPARE(db.auditEntries(2).last().details, QStringLiteral("a|b %1 %2 50%"));
    QVERIFY(db.verifyAuditChain());
}

// An ActingUserScope changes the name recorded as actor for as long as it lives, but leaves
// currentUser() alone. When the block ends, entries go back to the signed-in account.
void TestAuditLog::actorFollowsSignedInAndActingUser()
{
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount clerk;
    clerk.id = 4;
    clerk.username = QStringLiteral("clerk");
    orvanta::test::signInAccount(clerk);
    QVERIFY(db.logAudit(QStringLiteral("A"), QStringLiteral("by clerk")));
    {
        UserAccount remote;
        remote.username = QStringLiteral("teacher.remote");
        const ActingUserScope scope(remote);
        QCOMPARE(db.currentUser().username, QStringLiteral("clerk"));
        QVERIFY(db.logAudit(QStringLiteral("B"), QStringLiteral("during a request")));
    }
    QVERIFY(db.logAudit(QStringLiteral("C"), QStringLiteral("after the request")));
    const QList<AuditLogRecord> entries = db.auditEntries(3);
    QCOMPARE(entries[2].actor, QStringLiteral("clerk"));
    QCOMPARE(entries[1].actor, QStringLiteral("teacher.remote"));
    QCOMPARE(entries[0].actor, QStringLiteral("clerk"));
}

// Each row gives the damage, the id at which verification must stop and the number of chained
// entries looked at by then. That count includes the failing entry: with id 3 edited, 1 and 2
// hold, 3 fails, and the count is 3.
void TestAuditLog::tamperingIsFound_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<int>("brokenId");
    QTest::addColumn<int>("count");
    QTest::newRow("edited details") << QStringLiteral("UPDATE audit_logs SET details = 'x' WHERE id = 3") << 3
                                    << 3;
    QTest::newRow("edited actor") << QStringLiteral("UPDATE audit_logs SET actor = 'x' WHERE id = 2") << 2
                                  << 2;
    QTest::newRow("edited time") << QStringLiteral("UPDATE audit_logs SET created_at = 'x' WHERE id = 4") << 4
                                 << 4;
    QTest::newRow("edited action") << QStringLiteral("UPDATE audit_logs SET action = 'x' WHERE id = 1") << 1
                                   << 1;
    // Rows 1, 2, 4 and 5 remain. Entry 4 still carries the hash of the deleted entry 3, so the
    // break is reported at id 4, the third row examined.
    QTest::newRow("deleted in the middle") << QStringLiteral("DELETE FROM audit_logs WHERE id = 3") << 4 << 3;
    // A marker and not SQL, because the exchange takes several statements. Afterwards id 2 holds
    // the old entry 3, whose previous hash is not that of entry 1, so the walk stops there.
    QTest::newRow("reordered") << QStringLiteral("swap") << 2 << 2;
    // Digests are compared exactly, without folding case or trimming blanks. The last entry is
    // used here and in the next row, so no successor's link can give the change away.
    QTest::newRow("upper-case digest") << QStringLiteral(
        "UPDATE audit_logs SET entry_hash = upper(entry_hash) "
        "WHERE id = 5") << 5 << 5;
    QTest::newRow("blank around digest") << QStringLiteral(
        "UPDATE audit_logs SET entry_hash = entry_hash || ' ' "
        "WHERE id = 5") << 5 << 5;
    // This row has no hashes and comes after the chain has begun, which counts as a break. It is
    // not a chained entry, so the count stays at 5 while the broken id is 10.
    QTest::newRow("unchained row slipped in") << QStringLiteral(
        "INSERT INTO audit_logs (id, actor, action, details, created_at) VALUES (10, 'x', 'x', 'x', 'x')")
                                              << 10 << 5;
}

void TestAuditLog::tamperingIsFound()
{
    QFETCH(QString, tamper);
    QFETCH(int, brokenId);
    QFETCH(int, count);
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(db.logAudit(QStringLiteral("STEP"), QStringLiteral("entry %1").arg(i)));
    // Both rows first move to 102 and 103, out of the way, so that no two rows need the same id at
    // any moment.
    if (tamper == QLatin1String("swap")) {
        // Rows 2 and 3 trade places.
        auditExec(QStringLiteral("UPDATE audit_logs SET id = id + 100 WHERE id IN (2, 3)"));
        auditExec(QStringLiteral("UPDATE audit_logs SET id = 3 WHERE id = 102"));
        auditExec(QStringLiteral("UPDATE audit_logs SET id = 2 WHERE id = 103"));
    } else {
        auditExec(tamper);
    }
    int verified = -1, broken = -1;
    QCOMPARE(db.verifyAuditChain(&verified, &broken), false);
    QCOMPARE(broken, brokenId);
    QCOMPARE(verified, count);
}

// Rows without hashes are accepted as long as they come before the first chained entry. They are
// left out of the count, and the first chained entry starts from GENESIS even though the table is
// not empty.
void TestAuditLog::rowsBeforeTheChain()
{
    DatabaseManager &db = DatabaseManager::instance();
    auditExec(QStringLiteral("INSERT INTO audit_logs (actor, action, details, created_at) VALUES "
                             "('system', 'OLD', 'one', 'x'), ('system', 'OLD', 'two', 'x')"));
    QVERIFY(db.logAudit(QStringLiteral("NEW"), QStringLiteral("first chained")));
    QVERIFY(db.logAudit(QStringLiteral("NEW"), QStringLiteral("second chained")));
    QCOMPARE(db.auditEntries(2).last().prevHash, QStringLiteral("GENESIS"));
    int count = 0, broken = -1;
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(count, 2);
}

void TestAuditLog::appendFailsWithoutDatabase()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    QCOMPARE(db.logAudit(QStringLiteral("X"), QStringLiteral("y")), false);
    QVERIFY(db.auditEntries(5).isEmpty());
    int count = -1, broken = -1;
    QCOMPARE(db.verifyAuditChain(&count, &broken), false);
    // On failure both results are set to 0, the same broken id that an intact chain gives. Only
    // the return value tells the two apart.
    QCOMPARE(count, 0);
    QCOMPARE(broken, 0);
}

// Pairs the text handed in with the text expected back from the database. A lone surrogate or a
// noncharacter becomes one U+FFFD, valid pairs stay as they are, and decomposed letters are
// composed.
void TestAuditLog::textSqliteChangesBrokeTheChain_data()
{
    QTest::addColumn<QString>("payee");
    QTest::addColumn<QString>("stored");
    const QString fffd(QChar(QChar::ReplacementCharacter));
    const auto text = [](std::initializer_list<char16_t> units) {
        QString s;
        for (char16_t u : units)
            s += QChar(u);
        return s;
    };
    QTest::newRow("lone high surrogate") << QStringLiteral("Supplier ") + text({0xD800})
            + QStringLiteral(" Ltd") << QStringLiteral("Supplier ") + fffd + QStringLiteral(" Ltd");
    QTest::newRow("lone low surrogate at the end")
        << QStringLiteral("Chalk ") + text({0xDFFF}) << QStringLiteral("Chalk ") + fffd;
    // Low before high is not a pair, so the two units are replaced separately and give two U+FFFD.
    QTest::newRow("reversed pair") << QStringLiteral("Pens ") + text({0xDE00, 0xD83D})
                                   << QStringLiteral("Pens ") + fffd + fffd;
    QTest::newRow("U+FFFF") << QStringLiteral("cough ") + text({0xFFFF}) << QStringLiteral("cough ") + fffd;
    QTest::newRow("U+FFFE") << text({0xFFFE}) + QStringLiteral("Mart") << fffd + QStringLiteral("Mart");
    QTest::newRow("U+FDD0") << QStringLiteral("Mart") + text({0xFDD0}) << QStringLiteral("Mart") + fffd;
    // D83F DFFF is a well-formed pair for a single code point, U+1FFFF, so it gives one
    // replacement and not two.
    QTest::newRow("plane-one noncharacter U+1FFFF")
        << QStringLiteral("Mart") + text({0xD83F, 0xDFFF}) << QStringLiteral("Mart") + fffd;
    QTest::newRow("valid emoji untouched") << QStringLiteral("Caf\u00e9 ") + text({0xD83D, 0xDE00})
                                           << QStringLiteral("Caf\u00e9 ") + text({0xD83D, 0xDE00});
    // e followed by U+0308 becomes U+00EB, and u followed by U+0303 becomes U+0169.
    QTest::newRow("decomposed name composed")
        << QStringLiteral("Zoe\u0308 Wanjiru\u0303") << QStringLiteral("Zo\u00eb Wanjir\u0169");
}

// The hash has to cover the text as it will be read back. If it were taken over the raw input and
// the stored text differed, an untouched entry would fail verification.
void TestAuditLog::textSqliteChangesBrokeTheChain()
{
    QFETCH(QString, payee);
    QFETCH(QString, stored);
    DatabaseManager &db = DatabaseManager::instance();
    SchoolExpenseRecord voucher;
    voucher.amount = 150.0;
    voucher.payee = payee;
    voucher.notes = payee;
    QString error;
    QVERIFY2(db.recordExpense(voucher, &error), qPrintable(error));
    QVERIFY(db.logAudit(QStringLiteral("NOTE"), payee));
    const QList<SchoolExpenseRecord> expenses = db.schoolExpenses();
    QCOMPARE(expenses.size(), 1);
    QCOMPARE(expenses.first().payee, stored);
    QCOMPARE(expenses.first().notes, stored);
    QCOMPARE(db.auditEntries(1).first().details, stored);
    int count = 0, broken = -1;
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(broken, 0);
    // The explicit logAudit call adds one entry, so recordExpense must have written at least one
    // of its own.
    QVERIFY(count >= 2);
}

void TestAuditLog::chainWrittenBeforeStillVerifies()
{
    // An entry as earlier versions wrote it: decomposed text hashed as it
    // stood. It is read back as stored, so its hash must still hold.
    const QString details = QStringLiteral("Learner Zoe\u0308 admitted \u2014 fee 1,000");
    const QByteArray input
        = QByteArray("GENESIS|2026-05-01 08:00:00|admin|LEARNER_ADDED|") + details.toUtf8();
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
    // Inserted directly because logAudit would compose the text first. Verification must hash what
    // it reads without normalising it: composing the name here would change the bytes and break a
    // valid entry.
    QSqlQuery q(auditDb());
    q.prepare(
        QStringLiteral("INSERT INTO audit_logs (actor, action, details, created_at, prev_hash, entry_hash) "
                       "VALUES ('admin', 'LEARNER_ADDED', ?, '2026-05-01 08:00:00', 'GENESIS', ?)"));
    q.addBindValue(details);
    q.addBindValue(hash);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.logAudit(QStringLiteral("NEW"), QStringLiteral("Zoe\u0308")));
    int count = 0, broken = -1;
    QVERIFY(db.verifyAuditChain(&count, &broken));
    QCOMPARE(count, 2);
    QCOMPARE(db.auditEntries(2).last().details, details);
}

// An appender carries the hash of the entry it wrote last to its next one,
// and must chain onto whatever entry is the newest when that is not its
// own: one written meanwhile on its connection or on another, or one that
// took the id of its own entry after a rollback undid that.
void TestAuditLog::appenderChainsOntoTheNewestEntry_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("entries");
    QTest::newRow("nothing: its own entries one after another") << "" << 3;
    QTest::newRow("another appender on the same connection") << "same connection" << 4;
    QTest::newRow("another connection to the school") << "other connection" << 4;
    QTest::newRow("its savepoint rolled back, the id given to another entry") << "savepoint" << 3;
    QTest::newRow("its transaction rolled back, the id given to another entry") << "transaction" << 3;
    // Another program on the school file removes the appender's newest entry
    // and puts its own in that id's place: the newest id is the one the
    // appender wrote, the entry is not.
    QTest::newRow("another program put its entry under the appender's id") << "replaced" << 3;
}

// One appender, own, stays alive through the whole test while the newest entry changes underneath
// it. The expected count is what survives: FIRST, OTHER, SECOND and THIRD make 4, or 3 where FIRST
// was rolled back or deleted.
void TestAuditLog::appenderChainsOntoTheNewestEntry()
{
    QFETCH(QString, between);
    QFETCH(int, entries);
    DatabaseManager &db = DatabaseManager::instance();
    AuditAppender own(auditDb(), QStringLiteral("importer"));
    // Only the savepoint case opens this outer guard, so that the inner one nests inside a
    // transaction. In the transaction case the inner guard stands alone.
    std::optional<TransactionGuard> outer;
    if (between == QLatin1String("savepoint"))
        outer.emplace(auditDb());
    {
        // The inner block ends this guard before another appender writes, so OTHER is not part of
        // the work that was undone.
        std::optional<TransactionGuard> undone;
        if (between == QLatin1String("savepoint") || between == QLatin1String("transaction"))
            undone.emplace(auditDb());
        QVERIFY(own.append(QStringLiteral("FIRST"), QStringLiteral("the appender's first entry")));
        if (undone)
            undone->rollback();
    }
    if (between == QLatin1String("other connection") || between == QLatin1String("replaced")) {
        const QString name = QStringLiteral("tst_auditlog_other");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(auditDb().databaseName());
            QVERIFY(other.open());
            QSqlQuery edit(other);
            QVERIFY(edit.exec(QStringLiteral("SELECT MAX(id) FROM audit_logs")) && edit.next());
            const qint64 ownId = edit.value(0).toLongLong();
            if (between == QLatin1String("replaced"))
                QVERIFY(edit.exec(QStringLiteral("DELETE FROM audit_logs WHERE id = %1").arg(ownId)));
            QVERIFY(AuditAppender(other, QStringLiteral("other"))
                        .append(QStringLiteral("OTHER"), QStringLiteral("written on another connection")));
            // Setting the id outright means the case does not depend on which id SQLite hands out
            // after the delete. The id is not part of the hashed text, so OTHER still verifies
            // under its new number.
            if (between == QLatin1String("replaced"))
                QVERIFY(
                    edit.exec(QStringLiteral("UPDATE audit_logs SET id = %1 WHERE id = (SELECT MAX(id) FROM "
                                             "audit_logs)")
                                  .arg(ownId)));
            edit.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    } else if (!between.isEmpty()) {
        QVERIFY(AuditAppender(auditDb(), QStringLiteral("other"))
                    .append(QStringLiteral("OTHER"), QStringLiteral("written by another appender")));
    }
    // This is the append under test. Reusing the hash remembered from FIRST would break the chain
    // wherever OTHER is now the newest entry, even when both had the same id. THIRD then checks
    // that the remembered hash has moved on to SECOND.
    QVERIFY(own.append(QStringLiteral("SECOND"), QStringLiteral("the appender's second entry")));
    QVERIFY(own.append(QStringLiteral("THIRD"), QStringLiteral("the appender's third entry")));
    if (outer)
        QVERIFY(outer->commit());

    int verified = 0;
    int broken = -1;
    QVERIFY2(db.verifyAuditChain(&verified, &broken), qPrintable(QStringLiteral("broken at %1").arg(broken)));
    QCOMPARE(verified, entries);
    QCOMPARE(broken, 0);
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAuditLog)
#include "tst_auditlog.moc"
