#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/database/TransactionGuard.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase activityDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

bool run(const QString &sql)
{
    QSqlQuery q(activityDb());
    if (q.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

const char kBook[]
    = "INSERT INTO library_books (isbn, title, author, category) VALUES ('%1', 'Book %1', 'A', 'B')";

bool writtenSince(const QString &table, TableActivity::Mark mark)
{
    return TableActivity::instance().writtenSince(QSet<QString>{table}, mark);
}

} // namespace

class TestTableActivity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyWriteMarksItsTableOnly_data();
    void everyWriteMarksItsTableOnly();
    void deleteOfEveryRowThroughAKeptStatementIsSeen();
    void wholeFileWriteMarksEveryTable();
    void readsAreRecordedWhileFollowed_data();
    void readsAreRecordedWhileFollowed();
    void reusedStoreStatementReadsItsTableAtEachUse();
    void keptFiguresReadTheirTablesNotTheMarks();
    void otherConnectionsCommitMarksEveryTable();
    void writeCaptureNamesTheTablesRowsWereWrittenTo_data();
    void writeCaptureNamesTheTablesRowsWereWrittenTo();
    void schemaChangeAndReopenMarkEveryTable();
    void rowsWrittenAreNamedOrTheTableIsReadWhole_data();
    void rowsWrittenAreNamedOrTheTableIsReadWhole();
    void aViewReadInsideAWriteThatIsUndoneReadsAgain_data();
    void aViewReadInsideAWriteThatIsUndoneReadsAgain();
    void aLogNamesWhoseRowsWereWritten_data();
    void aLogNamesWhoseRowsWereWritten();

private:
    std::unique_ptr<test::TestEnvironment> env;
    QSet<QString> reads;
};

void TestTableActivity::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    QVERIFY(run(QString::fromLatin1(kBook).arg(1)));
    QVERIFY(run(
        QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, "
                       "boarding_status, guardian_name, guardian_phone, guardian_email, created_at) VALUES "
                       "('A1', 'Learner', "
                       "'F', '2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', '2026-01-01')")));
}

void TestTableActivity::cleanup()
{
    TableActivity::instance().readInto(nullptr);
    reads.clear();
    env.reset();
}

// A page reloads when a table it shows is written, by whatever path: SQL of
// every kind, the store's own methods (the portal's and the device sync's
// writes go through them) and what triggers write in turn.
void TestTableActivity::everyWriteMarksItsTableOnly_data()
{
    QTest::addColumn<std::function<bool()>>("write");
    QTest::addColumn<QString>("table");
    QTest::newRow("insert") << std::function<bool()>([] { return run(QString::fromLatin1(kBook).arg(2)); })
                            << "library_books";
    QTest::newRow("update") << std::function<bool()>([] {
        return run(QStringLiteral("UPDATE library_books SET title = 'New' WHERE isbn = '1'"));
    }) << "library_books";
    QTest::newRow("delete") << std::function<bool()>([] {
        return run(QStringLiteral("DELETE FROM library_books WHERE isbn = '1'"));
    }) << "library_books";
    QTest::newRow("replace") << std::function<bool()>([] {
        return run(QStringLiteral("INSERT OR REPLACE INTO library_books (isbn, title, author, category) "
                                  "VALUES ('1', 'Again', 'A', 'B')"));
    }) << "library_books";
    QTest::newRow("setting") << std::function<bool()>([] {
        return DatabaseManager::instance().setSetting(
            QStringLiteral("school_motto"), QStringLiteral("Onward"));
    }) << "school_settings";
    QTest::newRow("window preference") << std::function<bool()>([] {
        return DatabaseManager::instance().setSetting(QStringLiteral("ui_theme"), QStringLiteral("dark"));
    }) << "ui_preferences";
    QTest::newRow("audit entry") << std::function<bool()>([] {
        return DatabaseManager::instance().logAudit(QStringLiteral("Test"), QStringLiteral("Entry"));
    }) << "audit_logs";
    QTest::newRow("written by a trigger") << std::function<bool()>([] {
        return run(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                  "VALUES (1, '2026-03-02', 'Present', '')"));
    }) << "table_write_marks";
}

void TestTableActivity::everyWriteMarksItsTableOnly()
{
    QFETCH(std::function<bool()>, write);
    QFETCH(QString, table);
    TableActivity &activity = TableActivity::instance();
    const TableActivity::Mark before = activity.now();
    QVERIFY(!writtenSince(table, before));
    QVERIFY(write());
    QVERIFY(writtenSince(table, before));
    // Nothing else counts as written: a page of other tables stays loaded.
    QVERIFY(!activity.writtenSince(
        QSet<QString>{QStringLiteral("staff"), QStringLiteral("classes_and_streams")}, before));
    const TableActivity::Mark after = activity.now();
    QVERIFY(!writtenSince(table, after));
}

// SQLite deletes every row of a table at once, without reporting the rows,
// unless told otherwise; a statement compiled earlier is not compiled again.
void TestTableActivity::deleteOfEveryRowThroughAKeptStatementIsSeen()
{
    QSqlQuery wipe(activityDb());
    QVERIFY(wipe.prepare(QStringLiteral("DELETE FROM library_books")));
    const TableActivity::Mark before = TableActivity::instance().now();
    QVERIFY(wipe.exec());
    QVERIFY(writtenSince(QStringLiteral("library_books"), before));
    QSqlQuery left(activityDb());
    QVERIFY(left.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && left.next());
    QCOMPARE(left.value(0).toInt(), 0);
}

// The wipe empties the whole school: inside its scope a delete of every row
// runs at once (row by row it took the large school's wipe from 0.6 s to
// 14 s), and every table counts as written once the scope ends.
void TestTableActivity::wholeFileWriteMarksEveryTable()
{
    TableActivity &activity = TableActivity::instance();
    const TableActivity::Mark before = activity.now();
    TableActivity::Mark during = 0;
    {
        TableActivity::WholeFileWrite wipe(activity);
        QVERIFY(run(QStringLiteral("DELETE FROM library_books")));
        during = activity.now();
    }
    for (const char *table : {"library_books", "students", "school_settings"}) {
        QVERIFY(writtenSince(QLatin1String(table), before));
        QVERIFY(writtenSince(QLatin1String(table), during));
    }
    QSqlQuery left(activityDb());
    QVERIFY(left.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && left.next());
    QCOMPARE(left.value(0).toInt(), 0);
}

void TestTableActivity::readsAreRecordedWhileFollowed_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("columns") << "SELECT title FROM library_books" << QStringList{"library_books"};
    QTest::newRow("rows counted only")
        << "SELECT COUNT(*) FROM library_books" << QStringList{"library_books"};
    QTest::newRow("join and subquery")
        << "SELECT s.full_name, (SELECT COUNT(*) FROM book_loans l WHERE l.student_id = s.id) FROM students s"
        << QStringList{"book_loans", "students"};
}

void TestTableActivity::readsAreRecordedWhileFollowed()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, tables);
    TableActivity::instance().readInto(&reads);
    QVERIFY(run(sql));
    QStringList read = reads.values();
    read.sort();
    QCOMPARE(read, tables);
    // Nobody follows: nothing is recorded.
    TableActivity::instance().readInto(nullptr);
    reads.clear();
    QVERIFY(run(QStringLiteral("SELECT full_name FROM staff")));
    QVERIFY(reads.isEmpty());
}

// The store keeps some statements compiled; a page that reads through one
// compiled for another page still reads its table.
void TestTableActivity::reusedStoreStatementReadsItsTableAtEachUse()
{
    DatabaseManager &db = DatabaseManager::instance();
    QSet<QString> first;
    TableActivity::instance().readInto(&first);
    db.setting(QStringLiteral("school_name"));
    TableActivity::instance().readInto(&reads);
    db.setting(QStringLiteral("school_motto"));
    QCOMPARE(reads, QSet<QString>{QStringLiteral("school_settings")});
    QCOMPARE(first, QSet<QString>{QStringLiteral("school_settings")});
}

// Figures kept under the tables' write marks are read from the marks, which
// every write to any marked table changes: a page showing them reloads for
// a write to the figures' own tables, read or kept, and for no other.
void TestTableActivity::keptFiguresReadTheirTablesNotTheMarks()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QSet<QString> figures{QStringLiteral("fee_transactions"), QStringLiteral("assessments")};
    for (const char *pass : {"read", "kept"}) {
        reads.clear();
        TableActivity::instance().readInto(&reads);
        (void)db.academicSummaryFigures();
        TableActivity::instance().readInto(nullptr);
        QVERIFY2(reads.contains(figures), pass);
        QVERIFY2(!reads.contains(QStringLiteral("table_write_marks")), pass);
    }
}

void TestTableActivity::writeCaptureNamesTheTablesRowsWereWrittenTo_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("changed"); // where a row that stood was updated or deleted
    QTest::newRow("insert") << QStringList{QString::fromLatin1(kBook).arg(2)} << QStringList{"library_books"}
                            << QStringList{};
    QTest::newRow("delete of every row") << QStringList{"DELETE FROM library_books"}
                                         << QStringList{"library_books"} << QStringList{"library_books"};
    // Compiled as a write, but no row written: nothing written.
    QTest::newRow("update of no row")
        << QStringList{"UPDATE students SET stream = 'West' WHERE id = -1"} << QStringList{} << QStringList{};
    QTest::newRow("read only") << QStringList{"SELECT COUNT(*) FROM students"} << QStringList{}
                               << QStringList{};
    // A write undone is a write the road tried all the same.
    QTest::newRow("rolled back") << QStringList{"BEGIN", "UPDATE library_books SET author = 'C'", "ROLLBACK"}
                                 << QStringList{"library_books"} << QStringList{"library_books"};
    QTest::newRow("a trigger's own write")
        << QStringList{"CREATE TEMP TRIGGER census_copy AFTER UPDATE ON library_books BEGIN INSERT INTO "
                       "school_settings (key, value) VALUES ('copied', NEW.author); END",
               "UPDATE library_books SET author = 'C'", "DROP TRIGGER census_copy"}
        << QStringList{"library_books", "school_settings"} << QStringList{"library_books"};
}

// What a road writes is told by the rows SQLite writes, whichever code path
// runs them; a scope inside another tells its own rows, and the outer one
// those as well.
void TestTableActivity::writeCaptureNamesTheTablesRowsWereWrittenTo()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, tables);
    QFETCH(QStringList, changed);
    QSet<QString> outer;
    QSet<QString> inner;
    QSet<QString> outerChanged;
    QSet<QString> innerChanged;
    {
        TableActivity::WriteCapture outerScope(TableActivity::instance(), &outer, &outerChanged);
        QVERIFY(run(QStringLiteral("UPDATE staff SET phone = '1' WHERE 0")));
        {
            TableActivity::WriteCapture innerScope(TableActivity::instance(), &inner, &innerChanged);
            for (const QString &statement : std::as_const(sql))
                QVERIFY(run(statement));
        }
        QVERIFY(run(QString::fromLatin1(kBook).arg(9)));
    }
    QStringList written = inner.values();
    written.sort();
    QVERIFY2(written == tables, qPrintable(written.join(QLatin1Char(','))));
    QCOMPARE(outer, inner + QSet<QString>{QStringLiteral("library_books")});
    QStringList rewritten = innerChanged.values();
    rewritten.sort();
    QVERIFY2(rewritten == changed, qPrintable(rewritten.join(QLatin1Char(','))));
    QCOMPARE(outerChanged, innerChanged);
    // Out of every scope: nothing more is told.
    QVERIFY(run(QStringLiteral("UPDATE students SET stream = 'North'")));
    QVERIFY(!outer.contains(QStringLiteral("students")));
}

void TestTableActivity::otherConnectionsCommitMarksEveryTable()
{
    const TableActivity::Mark before = TableActivity::instance().now();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(DatabaseManager::instance().dbPath());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(QString::fromLatin1(kBook).arg(3)));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QVERIFY(writtenSince(QStringLiteral("staff"), before));
    QVERIFY(!writtenSince(QStringLiteral("staff"), TableActivity::instance().now()));
}

void TestTableActivity::schemaChangeAndReopenMarkEveryTable()
{
    TableActivity &activity = TableActivity::instance();
    TableActivity::Mark before = activity.now();
    QVERIFY(run(QStringLiteral("CREATE TABLE scratch (x INTEGER)")));
    QVERIFY(writtenSince(QStringLiteral("staff"), before));
    // A drop goes through: the schema's own rows are deleted as usual.
    before = activity.now();
    QVERIFY(run(QStringLiteral("CREATE VIEW scratch_view AS SELECT x FROM scratch")));
    QVERIFY(run(QStringLiteral("DROP VIEW scratch_view")));
    QVERIFY(run(QStringLiteral("DROP TABLE scratch")));
    QVERIFY(writtenSince(QStringLiteral("staff"), before));
    QSqlQuery gone(activityDb());
    QVERIFY(gone.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'scratch%'"))
        && gone.next());
    QCOMPARE(gone.value(0).toInt(), 0);

    before = activity.now();
    const QString path = DatabaseManager::instance().dbPath();
    DatabaseManager::instance().close();
    QVERIFY(writtenSince(QStringLiteral("staff"), activity.now()));
    QVERIFY(DatabaseManager::instance().initialize(path));
    QVERIFY(writtenSince(QStringLiteral("staff"), before));
    before = activity.now();
    QVERIFY(run(QString::fromLatin1(kBook).arg(4)));
    QVERIFY(writtenSince(QStringLiteral("library_books"), before));
    QVERIFY(!writtenSince(QStringLiteral("staff"), before));
}

// A view of thousands of rows reads again only the rows written, when they
// are known; when they are not, it is told so and reads itself whole.
void TestTableActivity::rowsWrittenAreNamedOrTheTableIsReadWhole_data()
{
    QTest::addColumn<std::function<bool()>>("write");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QList<qint64>>("added");
    QTest::addColumn<QList<qint64>>("changed");
    const auto sql
        = [](const QString &statement) { return std::function<bool()>([=] { return run(statement); }); };
    QTest::newRow("nothing written") << std::function<bool()>([] { return true; }) << true << QList<qint64>{}
                                     << QList<qint64>{};
    QTest::newRow("a row inserted") << sql(QString::fromLatin1(kBook).arg(2)) << true << QList<qint64>{2}
                                    << QList<qint64>{};
    QTest::newRow("a row updated") << sql(
        QStringLiteral("UPDATE library_books SET title = 'New' WHERE id = 1"))
                                   << true << QList<qint64>{} << QList<qint64>{1};
    QTest::newRow("a row deleted") << sql(QStringLiteral("DELETE FROM library_books WHERE id = 1")) << true
                                   << QList<qint64>{} << QList<qint64>{1};
    // The row SQLite pushes out is told by no update hook: a view reading
    // again only the rows named would keep showing it.
    QTest::newRow("a REPLACE pushing a row out")
        << sql(QStringLiteral("INSERT OR REPLACE INTO library_books (isbn, title, author, category) "
                              "VALUES ('1', 'Again', 'A', 'B')"))
        << true << QList<qint64>{2} << QList<qint64>{1};
    QTest::newRow("an update that matches nothing")
        << sql(QStringLiteral("UPDATE library_books SET title = 'New' WHERE id = 99")) << true
        << QList<qint64>{} << QList<qint64>{};
    // A statement kept compiled writes again without being compiled again.
    QTest::newRow("a kept statement run twice") << std::function<bool()>([] {
        QSqlQuery q(activityDb());
        if (!q.prepare(QStringLiteral("INSERT INTO library_books (isbn, title, author, category) "
                                      "VALUES (?, 'T', 'A', 'B')")))
            return false;
        for (const char *isbn : {"k1", "k2"}) {
            q.addBindValue(QString::fromLatin1(isbn));
            if (!q.exec())
                return false;
        }
        return true;
    }) << true << QList<qint64>{2, 3} << QList<qint64>{};
    QTest::newRow("more rows than are kept") << std::function<bool()>([] {
        return run(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                           "INSERT INTO library_books (isbn, title, author, category) "
                           "SELECT 'm' || i, 'T', 'A', 'B' FROM n"));
    }) << false << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("another connection's commit") << std::function<bool()>([] {
        bool written = false;
        {
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(DatabaseManager::instance().dbPath());
            QSqlQuery q(other);
            written = other.open() && q.exec(QString::fromLatin1(kBook).arg(5));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        return written;
    }) << false << QList<qint64>{} << QList<qint64>{};
}

void TestTableActivity::rowsWrittenAreNamedOrTheTableIsReadWhole()
{
    QFETCH(std::function<bool()>, write);
    QFETCH(bool, known);
    QFETCH(QList<qint64>, added);
    QFETCH(QList<qint64>, changed);
    const QString books = QStringLiteral("library_books");
    TableActivity::RowLog log(TableActivity::instance(), {books, QStringLiteral("staff")}, 8);
    QVERIFY(write());
    const auto written = log.take();
    QCOMPARE(written.has_value(), known);
    if (known) {
        const TableActivity::RowLog::Rows rows = written->value(books);
        QCOMPARE(rows.added, QSet<qint64>(added.cbegin(), added.cend()));
        QCOMPARE(rows.changed, QSet<qint64>(changed.cbegin(), changed.cend()));
        QVERIFY(!written->contains(QStringLiteral("staff")));
    }
    // The log starts again from its take: nothing more is named.
    const auto after = log.take();
    QVERIFY(after.has_value() && after->isEmpty());
}

// A view loaded inside a transaction that wrote its table shows rows that
// may yet be undone: however the rollback comes (whole, to a savepoint, a
// kept statement run again, SQLite's own after a failing statement), the
// view reads again at its next look. A commit, or a rollback of a
// transaction that wrote nothing, leaves it loaded.
void TestTableActivity::aViewReadInsideAWriteThatIsUndoneReadsAgain_data()
{
    using Write = std::function<bool(TableActivity::Mark *)>;
    QTest::addColumn<Write>("write");
    QTest::addColumn<bool>("readAgain");
    QTest::addColumn<int>("books");
    const auto book = [](int n) { return run(QString::fromLatin1(kBook).arg(n)); };
    const auto loaded = [](TableActivity::Mark *read) {
        *read = TableActivity::instance().now();
        return true;
    };
    QTest::newRow("rolled back whole") << Write([=](TableActivity::Mark *read) {
        return run(QStringLiteral("BEGIN")) && book(2) && loaded(read) && run(QStringLiteral("ROLLBACK"));
    }) << true << 1;
    // Looked at before the transaction ends: the view is shown meanwhile.
    QTest::newRow("rolled back to a savepoint, the transaction going on") << Write(
        [=](TableActivity::Mark *read) {
            return run(QStringLiteral("BEGIN")) && run(QStringLiteral("SAVEPOINT s")) && book(2)
                && loaded(read) && run(QStringLiteral("ROLLBACK TO s"));
        }) << true << 1;
    QTest::newRow("a ROLLBACK TO compiled once, run again") << Write([=](TableActivity::Mark *read) {
        QSqlQuery undo(activityDb());
        return run(QStringLiteral("BEGIN")) && run(QStringLiteral("SAVEPOINT s"))
            && undo.prepare(QStringLiteral("ROLLBACK TO s")) && book(2) && undo.exec() && book(3)
            && loaded(read) && undo.exec();
    }) << true << 1;
    QTest::newRow("a ROLLBACK TO behind a comment") << Write([=](TableActivity::Mark *read) {
        return run(QStringLiteral("BEGIN")) && run(QStringLiteral("SAVEPOINT s")) && book(2) && loaded(read)
            && run(QStringLiteral("/* undo */ -- the book\n ROLLBACK TO s"));
    }) << true << 1;
    QTest::newRow("a guard left without its commit") << Write([=](TableActivity::Mark *read) {
        TransactionGuard guard(activityDb());
        return guard.isActive() && book(2) && loaded(read);
    }) << true << 1;
    QTest::newRow("a nested guard undone, the outer committed") << Write([=](TableActivity::Mark *read) {
        TransactionGuard outer(activityDb());
        {
            TransactionGuard inner(activityDb());
            if (!inner.isActive() || !book(2) || !loaded(read))
                return false;
        }
        return outer.commit();
    }) << true << 1;
    QTest::newRow("undone by SQLite for a failing statement") << Write([=](TableActivity::Mark *read) {
        // Compiled before the view loads: its compiling is no write after.
        QSqlQuery failing(activityDb());
        return failing.prepare(QStringLiteral("INSERT OR ROLLBACK INTO library_books (isbn, title, author, "
                                              "category) VALUES ('2', 'Twice', 'A', 'B')"))
            && run(QStringLiteral("BEGIN")) && book(2) && loaded(read) && !failing.exec();
    }) << true << 1;
    QTest::newRow("committed") << Write([=](TableActivity::Mark *read) {
        return run(QStringLiteral("BEGIN")) && book(2) && loaded(read) && run(QStringLiteral("COMMIT"));
    }) << false << 2;
    // The row log names the book written before: the rollback took back
    // nothing of its tables.
    QTest::newRow("written and committed, then another table's write undone") << Write(
        [=](TableActivity::Mark *read) {
            return book(2) && loaded(read) && run(QStringLiteral("BEGIN"))
                && run(QStringLiteral("INSERT INTO school_settings (key, value) VALUES ('motto', 'On')"))
                && run(QStringLiteral("ROLLBACK"));
        }) << false << 2;
    QTest::newRow("nothing written, rolled back") << Write([=](TableActivity::Mark *read) {
        return run(QStringLiteral("BEGIN")) && run(QStringLiteral("SELECT COUNT(*) FROM library_books"))
            && loaded(read) && run(QStringLiteral("ROLLBACK"));
    }) << false << 1;
}

void TestTableActivity::aViewReadInsideAWriteThatIsUndoneReadsAgain()
{
    QFETCH(std::function<bool(TableActivity::Mark *)>, write);
    QFETCH(bool, readAgain);
    QFETCH(int, books);
    // A view that reads again only the rows written is told the book the
    // rollback took back: read again, it is gone.
    TableActivity::RowLog log(TableActivity::instance(), {QStringLiteral("library_books")}, 8);
    TableActivity::Mark read = 0;
    QVERIFY(write(&read));
    QCOMPARE(writtenSince(QStringLiteral("library_books"), read), readAgain);
    QVERIFY(!writtenSince(QStringLiteral("staff"), read));
    // Every row but one wrote the book (the last, only read).
    const bool bookWritten = books == 2 || readAgain;
    const auto named = log.take();
    QVERIFY(named.has_value());
    QCOMPARE(named->value(QStringLiteral("library_books")).added.contains(2), bookWritten);
    // A transaction the row left open ends; the books are what stands.
    QSqlQuery(activityDb()).exec(QStringLiteral("ROLLBACK"));
    QSqlQuery standing(activityDb());
    QVERIFY(standing.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && standing.next());
    QCOMPARE(standing.value(0).toInt(), books);
}

// A ledger line names its learner: a view of balances reads again only the
// learners a write moved, also for a line changed or removed (whose it
// was) and for a line moved to another learner (both).
void TestTableActivity::aLogNamesWhoseRowsWereWritten_data()
{
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QList<qint64>>("owners");
    QTest::newRow("a line added") << QStringList{"INSERT INTO owned_lines (ref, owner) VALUES ('r3', 3)"}
                                  << true << QList<qint64>{3};
    QTest::newRow("an amount edited")
        << QStringList{"UPDATE owned_lines SET amount = 9 WHERE ref = 'r1'"} << true << QList<qint64>{1};
    QTest::newRow("a line moved to another")
        << QStringList{"UPDATE owned_lines SET owner = 7 WHERE ref = 'r1'"} << true << QList<qint64>{1, 7};
    QTest::newRow("a line removed") << QStringList{"DELETE FROM owned_lines WHERE ref = 'r2'"} << true
                                    << QList<qint64>{2};
    QTest::newRow("a line pushed out by a REPLACE")
        << QStringList{"INSERT OR REPLACE INTO owned_lines (ref, owner) VALUES ('r2', 5)"} << true
        << QList<qint64>{2, 5};
    QTest::newRow("a line given another rowid")
        << QStringList{"UPDATE owned_lines SET id = 40 WHERE ref = 'r1'"} << true << QList<qint64>{1};
    QTest::newRow("a line of nobody's")
        << QStringList{"INSERT INTO owned_lines (ref, owner) VALUES ('r3', NULL)"} << false
        << QList<qint64>{};
    QTest::newRow("a line whose owner is text")
        << QStringList{"UPDATE owned_lines SET owner = 'two' WHERE ref = 'r2'"} << false << QList<qint64>{};
    QTest::newRow("a line written by a trigger") << QStringList{
        "before:CREATE TEMP TRIGGER line_for_book AFTER INSERT ON library_books BEGIN INSERT INTO "
        "owned_lines (ref, owner) VALUES ('t' || new.id, 11); END",
        QString::fromLatin1(kBook).arg(
            9)} << true << QList<qint64>{11};
    // The columns in other places: the log reads whole once, then finds the
    // owner where it now stands.
    QTest::newRow("the table made again") << QStringList{"DROP TABLE owned_lines",
        "CREATE TABLE owned_lines (amount REAL, owner INTEGER, ref TEXT UNIQUE, id INTEGER PRIMARY KEY)",
        "take", "INSERT INTO owned_lines (ref, owner, amount) VALUES ('r4', 4, 1.0)"}
                                          << true << QList<qint64>{4};
}

void TestTableActivity::aLogNamesWhoseRowsWereWritten()
{
    QFETCH(QStringList, writes);
    QFETCH(bool, known);
    QFETCH(QList<qint64>, owners);
    const QString lines = QStringLiteral("owned_lines");
    QVERIFY(run(QStringLiteral(
        "CREATE TABLE owned_lines (id INTEGER PRIMARY KEY, ref TEXT UNIQUE, owner INTEGER, amount REAL)")));
    QVERIFY(run(QStringLiteral("INSERT INTO owned_lines (ref, owner) VALUES ('r1', 1), ('r2', 2)")));
    for (const QString &write : std::as_const(writes)) {
        if (write.startsWith(QLatin1String("before:")))
            QVERIFY(run(write.mid(7)));
    }
    TableActivity::RowLog log(TableActivity::instance(), {lines}, 8, {{lines, QStringLiteral("owner")}});
    for (const QString &write : std::as_const(writes)) {
        if (write.startsWith(QLatin1String("before:")))
            continue;
        if (write == QLatin1String("take"))
            QVERIFY(!log.take().has_value());
        else
            QVERIFY(run(write));
    }
    const auto written = log.take();
    QCOMPARE(written.has_value(), known);
    if (known)
        QCOMPARE(written->value(lines).owners, QSet<qint64>(owners.cbegin(), owners.cend()));
}

QTEST_GUILESS_MAIN(TestTableActivity)
#include "tst_tableactivity.moc"
