#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/engines/SmartTimetableEngine.h"
#include "support/LearnerRows.h"
#include "support/SmallDisk.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <sqlite3.h>

using namespace orvanta;

namespace {

// Run by CTest with ORVANTA_TEST_STATEMENT_SPILL set, a statement journal
// goes to its temporary file from its first byte rather than past 64 KiB,
// so a full temporary folder is felt by a batch of a few rows as by one of
// thousands. Set before SQLite starts, as its configuration must be.
const bool kSpillsAtOnce = [] {
    if (qEnvironmentVariableIsEmpty("ORVANTA_TEST_STATEMENT_SPILL"))
        return false;
    return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 0) == SQLITE_OK;
}();

// The row count of every table of the school: a batch that failed leaves
// every one as it was (its audit entry too).
QMap<QString, qint64> fullRoomRowCounts()
{
    QMap<QString, qint64> counts;
    QSqlQuery tables(test::testConnection());
    tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    for (const QString &name : std::as_const(names)) {
        QSqlQuery count(test::testConnection());
        count.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(name));
        counts.insert(name, count.next() ? count.value(0).toLongLong() : -1);
    }
    return counts;
}

// The rows each table gained from `before` to `after`.
QMap<QString, qint64> fullRoomRowsAdded(
    const QMap<QString, qint64> &before, const QMap<QString, qint64> &after)
{
    QMap<QString, qint64> added;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value() != before.value(it.key()))
            added.insert(it.key(), it.value() - before.value(it.key()));
    }
    return added;
}

// Fills the disk that holds `folder` to its last byte.
void fillDisk(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    const QByteArray byte(1, 'f');
    while (filler.write(byte) == 1) { }
}

// A batch to run with no room: its setup (with room), and the run, which
// gives whether it stood and the text it gave.
struct FullRoomBatch
{
    std::function<void()> setup;
    std::function<bool(QString *message)> run;
};

QStringList fullRoomGrades()
{
    return {QStringLiteral("Grade 4"), QStringLiteral("Grade 5")};
}

void addFullRoomLearners()
{
    for (const QString &grade : fullRoomGrades()) {
        for (int i = 1; i <= 12; ++i)
            test::insertLearner(QStringLiteral("%1-%2").arg(grade.right(1)).arg(i),
                QStringLiteral("Learner %1").arg(i), grade);
    }
}

void addFullRoomFeeItems(const QString &term, const QString &year)
{
    for (const QString &grade : fullRoomGrades()) {
        FeeStructureRecord item;
        item.gradeLevel = grade;
        item.term = term;
        item.academicYear = year;
        item.votehead = QStringLiteral("Tuition");
        item.amount = 12000;
        QVERIFY(DatabaseManager::instance().addFeeStructureItem(item));
    }
}

QHash<QString, FullRoomBatch> fullRoomBatches()
{
    DatabaseManager &db = DatabaseManager::instance();
    const auto importOutcome = [](const CsvImportResult &result, QString *message) {
        *message = DatabaseManager::importFailure(result);
        return message->isEmpty();
    };
    QHash<QString, FullRoomBatch> batches;
    batches.insert(QStringLiteral("marks import"),
        {addFullRoomLearners, [&db, importOutcome](QString *message) {
             QString sheet = QStringLiteral("AdmissionNo,Mathematics,English,Kiswahili\n");
             for (int i = 1; i <= 12; ++i)
                 sheet += QStringLiteral("4-%1,%2,%3,%4\n").arg(i).arg(40 + i).arg(50 + i).arg(60 + i);
             return importOutcome(db.importAssessmentsCsv(sheet, QStringLiteral("Term 1"),
                                      QStringLiteral("2026"), QStringLiteral("End-Term Exam")),
                 message);
         }});
    batches.insert(QStringLiteral("learners import"),
        {[] {},
            [&db, importOutcome](QString *message) {
                QString sheet = QStringLiteral("Admission No,Full Name,Grade\n");
                for (int i = 1; i <= 30; ++i)
                    sheet += QStringLiteral("IMP-%1,Imported Learner %1,Grade 6\n").arg(i);
                return importOutcome(db.importStudentsCsv(sheet), message);
            }});
    batches.insert(QStringLiteral("invoicing a grade"),
        {[] {
             addFullRoomLearners();
             addFullRoomFeeItems(QStringLiteral("Term 1"), QStringLiteral("2026"));
         },
            [&db](QString *message) {
                return db.invoiceGradeForTerm(QStringLiteral("Grade 4"), QStringLiteral("Term 1"),
                           QStringLiteral("2026"), message)
                    > 0;
            }});
    batches.insert(QStringLiteral("closing with promotion and billing"),
        {[] {
             addFullRoomLearners();
             addFullRoomFeeItems(QStringLiteral("Term 1"), QStringLiteral("2027"));
             DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
             DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
         },
            [&db](QString *message) {
                PeriodCloseRequest request;
                request.targetTerm = QStringLiteral("Term 1");
                request.targetYear = QStringLiteral("2027");
                request.promoteClasses = true;
                request.batchInvoiceNewTerm = true;
                PeriodCloseSummary summary;
                const bool closed = db.closeAcademicPeriod(request, &summary, message);
                // The billing that follows the closing is a batch too: when
                // it made nothing, its note says why.
                if (closed && summary.invoicesCreated == 0) {
                    *message = summary.invoiceNote;
                    return false;
                }
                return closed;
            }});
    batches.insert(QStringLiteral("payroll run"),
        {[] {
             for (int i = 1; i <= 12; ++i) {
                 StaffRecord member;
                 member.staffNo = QStringLiteral("STF-%1").arg(i);
                 member.fullName = QStringLiteral("Staff Member %1").arg(i);
                 member.basicSalary = 30000 + i;
                 QVERIFY(DatabaseManager::instance().saveStaffMember(member));
             }
         },
            [&db](QString *message) {
                return db.generateMonthlyPayroll(QStringLiteral("2026-03"), true, message) > 0;
            }});
    batches.insert(QStringLiteral("timetable generator"),
        {[] {
             for (int i = 1; i <= 8; ++i)
                 test::insertTeacher(QStringLiteral("STF-%1").arg(i), QStringLiteral("Teacher %1").arg(i),
                     QStringLiteral("STEM"));
             addFullRoomLearners();
         },
            [](QString *message) {
                const int made
                    = SmartTimetableEngine::instance().generateMasterTimetable(fullRoomGrades(), message);
                return made > 0;
            }});
    return batches;
}

} // namespace

// Every batch behind one transaction, run with no room where SQLite writes:
// in the temporary folder (where a large write's statement journals go) or
// on the school's disk. A batch stands whole or fails whole, naming where
// the room ran out; none keeps part of its rows or an activity entry of
// work that was undone.
class TestFullRoom : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batchFailsWholeAndNamesTheFullPlace_data();
    void batchFailsWholeAndNamesTheFullPlace();
    void auditEntryIsRefusedAfterTheDatabaseUndidTheWrite();
    void aStepsOwnFailureLeavesTheBatchStanding_data();
    void aStepsOwnFailureLeavesTheBatchStanding();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestFullRoom::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(databaseFailureLogInstalled());
}

void TestFullRoom::cleanup()
{
    DatabaseManager::instance().close();
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = nullptr;
    m_env.reset();
}

void TestFullRoom::batchFailsWholeAndNamesTheFullPlace_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<bool>("temporaryFolder");
    QStringList names = fullRoomBatches().keys();
    names.sort();
    for (const QString &name : std::as_const(names)) {
        QTest::addRow("%s, temporary folder full", qPrintable(name)) << name << true;
        QTest::addRow("%s, disk full", qPrintable(name)) << name << false;
    }
}

void TestFullRoom::batchFailsWholeAndNamesTheFullPlace()
{
    QFETCH(QString, batch);
    QFETCH(bool, temporaryFolder);
    if (temporaryFolder && !kSpillsAtOnce)
        QSKIP("Run through CTest, which makes statement journals spill at once.");
    test::SmallDisk disk(m_env->path(QStringLiteral("disk")), 8192);
    test::SmallDisk temporary(m_env->path(QStringLiteral("tmp")), 64);
    if (!disk.isMounted() || !temporary.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(db.initialize(disk.path() + QStringLiteral("/school.sqlite3")), qPrintable(db.openError()));
    test::signInAs(QStringLiteral("Principal"));
    const FullRoomBatch run = fullRoomBatches().value(batch);
    run.setup();
    // Every write from here needs room the log does not have yet.
    test::execOrFail(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QMap<QString, qint64> before = fullRoomRowCounts();

    QString full;
    if (temporaryFolder) {
        fillDisk(temporary.path());
        sqlite3_temp_directory = sqlite3_mprintf("%s", QFile::encodeName(temporary.path()).constData());
        full = QStringLiteral("The temporary folder %1 is full").arg(temporary.path());
    } else {
        fillDisk(disk.path());
        full = QStringLiteral("The disk is full (");
    }
    QString message;
    const bool stood = run.run(&message);
    QFile::remove(temporary.path() + QStringLiteral("/filler"));
    QFile::remove(disk.path() + QStringLiteral("/filler"));

    if (stood) {
        // A batch that needs nothing of the temporary folder (no statement
        // of it keeps a journal there) stands with it full, whole: it added
        // what it adds on a school alike with room. A full disk fails every
        // write.
        QVERIFY2(temporaryFolder, qPrintable(QStringLiteral("the batch stood on a full disk: ") + message));
        const QMap<QString, qint64> added = fullRoomRowsAdded(before, fullRoomRowCounts());
        sqlite3_free(sqlite3_temp_directory);
        sqlite3_temp_directory = nullptr;
        QVERIFY2(db.initialize(disk.path() + QStringLiteral("/alike.sqlite3")), qPrintable(db.openError()));
        test::signInAs(QStringLiteral("Principal"));
        run.setup();
        const QMap<QString, qint64> alike = fullRoomRowCounts();
        QVERIFY2(run.run(&message), qPrintable(message));
        QCOMPARE(added, fullRoomRowsAdded(alike, fullRoomRowCounts()));
        return;
    }
    QVERIFY2(message.contains(full), qPrintable(message));
    QCOMPARE(fullRoomRowCounts(), before);
    // With room again the batch runs whole.
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = nullptr;
    QVERIFY2(run.run(&message), qPrintable(message));
}

void TestFullRoom::auditEntryIsRefusedAfterTheDatabaseUndidTheWrite()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(m_env->freshDatabase()));
    const qint64 entries = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toLongLong();
    {
        TransactionGuard tx(test::testConnection());
        QVERIFY(tx.isActive());
        // As SQLite ends a transaction it has to undo (a full disk).
        test::execOrFail(QStringLiteral("ROLLBACK"));
        QVERIFY(TransactionGuard::undoneByDatabase(test::testConnection()));
        QString error;
        QVERIFY(!db.logAudit(QStringLiteral("TEST_ENTRY"), QStringLiteral("after the undo"), &error));
        QVERIFY2(error.contains(QStringLiteral("undone by the database")), qPrintable(error));
    }
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toLongLong(), entries);
}

// The false alarm: a step that fails for its own reason (a constraint, a
// statement the caller tries and handles) is the batch's to skip, and so is
// a failure of another connection on the same thread (a file looked at that
// is no database): the batch still commits what it did.
void TestFullRoom::aStepsOwnFailureLeavesTheBatchStanding_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("otherConnection");
    QTest::newRow("a unique constraint") << "INSERT INTO false_alarm VALUES (1, 'again')" << false;
    QTest::newRow("a not-null constraint") << "INSERT INTO false_alarm VALUES (2, NULL)" << false;
    QTest::newRow("a check constraint") << "INSERT INTO false_alarm VALUES (2, 'bad')" << false;
    QTest::newRow("no such table") << "INSERT INTO no_such_table VALUES (1)" << false;
    QTest::newRow("another connection reads a file that is no database")
        << "SELECT COUNT(*) FROM sqlite_master" << true;
}

void TestFullRoom::aStepsOwnFailureLeavesTheBatchStanding()
{
    QFETCH(QString, failing);
    QFETCH(bool, otherConnection);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(m_env->freshDatabase()));
    test::execOrFail(QStringLiteral(
        "CREATE TABLE false_alarm (id INTEGER PRIMARY KEY, v TEXT NOT NULL CHECK (v <> 'bad'))"));
    const QString notADatabase = m_env->path(QStringLiteral("notes.sqlite3"));
    {
        QFile notes(notADatabase);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray(8192, 'n'));
    }
    const QString other = QStringLiteral("tst_fullroom_other");
    const auto endOther = qScopeGuard([&] { QSqlDatabase::removeDatabase(other); });
    {
        QSqlDatabase look = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        look.setDatabaseName(notADatabase);
        QVERIFY(look.open());
        TransactionGuard tx(test::testConnection());
        QVERIFY(tx.isActive());
        test::execOrFail(QStringLiteral("INSERT INTO false_alarm VALUES (1, 'first')"));
        QSqlQuery q(otherConnection ? look : test::testConnection());
        QVERIFY(!q.exec(failing));
        test::execOrFail(QStringLiteral("INSERT INTO false_alarm VALUES (3, 'after')"));
        QString error;
        // Not mended yet: the guard counts the database failures of its
        // thread, not of its connection, so another connection's failure
        // on the same thread refuses this batch.
        if (otherConnection)
            QEXPECT_FAIL("", "failures are counted per thread, not per connection", Abort);
        QVERIFY2(!TransactionGuard::failedForDatabaseReason(test::testConnection()), "a false alarm");
        QVERIFY2(tx.commit(&error), qPrintable(error));
        look.close();
    }
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM false_alarm")).toLongLong(), 2);
}

QTEST_GUILESS_MAIN(TestFullRoom)
#include "tst_fullroom.moc"
