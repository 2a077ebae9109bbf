// A view read inside a transaction that is then undone, in whatever way the
// undoing comes (a busy or failing commit, a full file or disk, a trigger's
// RAISE(ROLLBACK), a savepoint's ROLLBACK TO written in a form SQLite
// accepts, a change of the table's columns), must be told to read again
// whenever what it showed differs from what a view made fresh shows.
#include "core/database/TableActivity.h"

#include <QtTest>

#include <sqlite3.h>

#include <cstring>

using namespace orvanta;

namespace attackrollbackmarks {

// What a view of the table shows: its columns and every row, or that the
// table is not there.
QString shown(sqlite3 *handle)
{
    // The statement is prepared anew on each call, so the column list follows the table as it
    // stands at that moment. A failed prepare leaves the pointer null, which is why that path
    // returns with nothing to finalize.
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT * FROM shelf ORDER BY rowid", -1, &statement, nullptr)
        != SQLITE_OK)
        return QStringLiteral("no table");
    QStringList rows;
    // The column names go in as the first line, so a rename alone changes the text:
    // "id,title|1,One|2,Two" against "id,name|1,One|2,Two".
    QStringList columns;
    for (int c = 0; c < sqlite3_column_count(statement); ++c)
        columns << QString::fromUtf8(sqlite3_column_name(statement, c));
    rows << columns.join(QLatin1Char(','));
    // A result other than a row ends the loop, so the text holds the rows delivered up to then.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
        rows << values.join(QLatin1Char(','));
    }
    // A statement left open would keep sqlite3_close from closing the connection at the end of the
    // test.
    sqlite3_finalize(statement);
    return rows.join(QLatin1Char('|'));
}

// Both answers matter to the caller: a plain step needs true, a "fails: " step needs false. One
// string may hold several statements; they run in order up to the first that fails.
bool exec(sqlite3 *handle, const QString &sql)
{
    char *error = nullptr;
    const bool ran = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ran)
        qWarning("%s: %s", qPrintable(sql), error ? error : "");
    // SQLite allocates the message, so SQLite's own free must release it; on success the pointer
    // is still null and the call does nothing.
    sqlite3_free(error);
    return ran;
}

// A file system that fills up on demand: while `diskFull` is set, no write
// to a write-ahead log reaches the disk, as on a school's full disk at the
// moment of a commit.
bool diskFull = false;

// SQLite allocates one of these per open file, by the size given in szOsFile, and hands it back as
// a plain sqlite3_file pointer.
struct ShimFile
{
    // Must stay the first member: the casts between sqlite3_file and ShimFile rest on both having
    // the same address.
    sqlite3_file base;
    // The system's own file object, allocated in shimOpen and freed in shimClose, or in shimOpen
    // itself when the open fails.
    sqlite3_file *real;
    // Settled once, at the open, from SQLite's flags; only files marked here are refused writes
    // while the disk is "full".
    bool log;
};

// A null name asks for the default file system. The shim is registered as a non-default one, so
// this lookup cannot come back with the shim and send its calls round in a circle.
sqlite3_vfs *realVfs()
{
    static sqlite3_vfs *found = sqlite3_vfs_find(nullptr);
    return found;
}

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real;
}

// The real file is closed only when its open gave it methods, and its memory is freed whatever the
// close returns. The ShimFile around it belongs to SQLite and is not freed here.
int shimClose(sqlite3_file *file)
{
    const int rc = real(file)->pMethods ? real(file)->pMethods->xClose(real(file)) : SQLITE_OK;
    sqlite3_free(real(file));
    return rc;
}

// The refusal comes before the real write, so nothing of the frame lands in the log. Writes to the
// database file and to a rollback journal still pass.
int shimWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    if (diskFull && reinterpret_cast<ShimFile *>(file)->log)
        return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

// Each open file keeps the pointer returned here, so the table is static and outlives them all.
// The lambdas capture nothing, which is what lets them stand as C function pointers.
const sqlite3_io_methods *shimMethods()
{
    static sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        // Version 3 tells SQLite that the shared memory calls and the fetch calls below are filled
        // in; without the shared memory calls a WAL database could not be shared with the second
        // connection.
        m.iVersion = 3;
        m.xClose = shimClose;
        m.xRead = [](sqlite3_file *f, void *d, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), d, n, o);
        };
        m.xWrite = shimWrite;
        m.xTruncate
            = [](sqlite3_file *f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
        m.xSync = [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m.xFileSize
            = [](sqlite3_file *f, sqlite3_int64 *s) { return real(f)->pMethods->xFileSize(real(f), s); };
        m.xLock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        m.xUnlock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        m.xCheckReservedLock
            = [](sqlite3_file *f, int *r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
        m.xFileControl = [](sqlite3_file *f, int op, void *a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        m.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics
            = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        // The shared memory calls go straight to the real file, so the followed connection and the
        // second one, which does not use the shim, meet in the same WAL index and see each other's
        // locks.
        m.xShmMap = [](sqlite3_file *f, int region, int size, int extend, void volatile **p) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
        };
        m.xShmLock = [](sqlite3_file *f, int o, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), o, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
        m.xShmUnmap = [](sqlite3_file *f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
        m.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
            return real(f)->pMethods->xFetch(real(f), o, n, p);
        };
        m.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) {
            return real(f)->pMethods->xUnfetch(real(f), o, p);
        };
        return m;
    }();
    return &methods;
}

// The real open is given its own VFS object and not the shim's, whose szOsFile and pAppData
// differ. The name is passed on as the same pointer, since a VFS may read URI parameters stored
// behind it.
int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(file);
    // SQLite calls xClose after an open only if the methods are set, so they stay null until the
    // real file is open; each failing return leaves them so.
    shim->base.pMethods = nullptr;
    shim->log = (flags & SQLITE_OPEN_WAL) != 0;
    shim->real = static_cast<sqlite3_file *>(sqlite3_malloc(realVfs()->szOsFile));
    if (!shim->real)
        return SQLITE_NOMEM;
    // Zeroed so that the real file's methods read as null until its open sets them.
    std::memset(shim->real, 0, realVfs()->szOsFile);
    const int rc = realVfs()->xOpen(realVfs(), name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // With the shim's methods still null, shimClose will not run for this file, so its memory
        // must go here.
        sqlite3_free(shim->real);
        return rc;
    }
    shim->base.pMethods = shimMethods();
    return SQLITE_OK;
}

// The system's own file system with the shim's open in front.
const char *fillingVfs()
{
    // A copy of the system's VFS keeps its calls for deleting files, checking access, full paths
    // and the rest. It is static because SQLite keeps the address once it is registered.
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs v = *realVfs();
        v.zName = "filling";
        // SQLite reserves this many bytes per file; the real VFS's own size would not describe a
        // ShimFile.
        v.szOsFile = static_cast<int>(sizeof(ShimFile));
        v.xOpen = shimOpen;
        v.pAppData = nullptr;
        return v;
    }();
    // The static makes the registration happen once, however many rows run. The 0 leaves the
    // default VFS as it was, so a plain sqlite3_open goes round the shim.
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    Q_UNUSED(registered);
    return vfs.zName;
}

} // namespace attackrollbackmarks

using namespace attackrollbackmarks;

class TestAttackRollbackMarks : public QObject
{
    Q_OBJECT

private slots:
    void aViewReadBeforeAnUndoIsToldToReadAgain_data();
    void aViewReadBeforeAnUndoIsToldToReadAgain();
};

// Steps: "sql" on the followed connection, "fails: sql" there expecting a
// failure, "other: sql" on a second connection to the file, "read" (the view
// loads: what it shows and the mark). After the last step the view must read
// again when what it shows is no longer what stands.
void TestAttackRollbackMarks::aViewReadBeforeAnUndoIsToldToReadAgain_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QStringList>("steps");
    // The row's own claim on whether the view's text and the fresh text end up different; the test
    // checks it too, so steps that lose their effect fail instead of passing idly.
    QTest::addColumn<bool>("differs");
    const QString wal = QStringLiteral("WAL");
    // This needs the rollback journal: there a commit waits for readers to let go, while in WAL a
    // reader does not block it. The busy COMMIT leaves the transaction open, and the later
    // ROLLBACK takes row 3 away.
    QTest::newRow("a commit busy behind a reader, then rolled back")
        << QStringLiteral("DELETE")
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Gone')", "read", "other: BEGIN",
               "other: SELECT COUNT(*) FROM shelf", "fails: COMMIT", "other: COMMIT", "ROLLBACK"}
        << true;
    // The same busy commit, but the transaction outlives the failure and the second COMMIT keeps
    // row 3, so the view already shows what stands.
    QTest::newRow("a commit busy, then retried and kept")
        << QStringLiteral("DELETE")
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Kept')", "read", "other: BEGIN",
               "other: SELECT COUNT(*) FROM shelf", "fails: COMMIT", "other: COMMIT", "COMMIT"}
        << false;
    // The view holds "id,title,note|1,One,x|2,Two,x"; after the rollback a fresh read gives
    // "id,title|1,One|2,Two".
    QTest::newRow("a column added, read, rolled back")
        << wal
        << QStringList{"BEGIN", "ALTER TABLE shelf ADD COLUMN note TEXT DEFAULT 'x'", "read", "ROLLBACK"}
        << true;
    QTest::newRow("a column renamed, read, rolled back to a savepoint")
        << wal
        << QStringList{"BEGIN", "SAVEPOINT s", "ALTER TABLE shelf RENAME COLUMN title TO name", "read",
               "ROLLBACK TO s", "COMMIT"}
        << true;
    QTest::newRow("the table made again, read, rolled back")
        << wal
        << QStringList{"BEGIN", "DROP TABLE shelf", "CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT)",
               "INSERT INTO shelf VALUES (7, 'New')", "read", "ROLLBACK"}
        << true;
    // SQLite takes a form feed for white space, so this runs as a ROLLBACK TO although its text
    // does not begin with the word.
    QTest::newRow("a form feed before ROLLBACK TO")
        << wal
        << QStringList{"BEGIN", "SAVEPOINT s", "INSERT INTO shelf VALUES (3, 'Gone')", "read",
               "\fROLLBACK TO s", "COMMIT"}
        << true;
    QTest::newRow("an empty statement before ROLLBACK TO")
        << wal
        << QStringList{"BEGIN", "SAVEPOINT s", "INSERT INTO shelf VALUES (3, 'Gone')", "read",
               ";ROLLBACK TO s", "COMMIT"}
        << true;
    // Each comment counts as a blank, the keywords are in small letters, and the optional word
    // SAVEPOINT is left out.
    QTest::newRow("a comment without its end of line before ROLLBACK TO")
        << wal
        << QStringList{"BEGIN", "SAVEPOINT s", "INSERT INTO shelf VALUES (3, 'Gone')", "read",
               "/**/rollback/**/to s", "COMMIT"}
        << true;
    // Going back to a also drops b, so the insert and the update are both undone:
    // "1,Changed|2,Two|3,Gone" becomes "1,One|2,Two".
    QTest::newRow("the outer savepoint rolled back from inside a nested one")
        << wal
        << QStringList{"SAVEPOINT a", "INSERT INTO shelf VALUES (3, 'Gone')", "SAVEPOINT b",
               "UPDATE shelf SET title = 'Changed' WHERE id = 1", "read", "ROLLBACK TO a", "RELEASE a"}
        << true;
    // A savepoint opened outside a transaction starts one, and releasing it commits, so row 3
    // stays.
    QTest::newRow("the outermost savepoint released: committed")
        << wal << QStringList{"SAVEPOINT a", "INSERT INTO shelf VALUES (3, 'Kept')", "read", "RELEASE a"}
        << false;
    // The trigger is made before BEGIN and so survives. The failing DELETE ends the whole
    // transaction, and row 2 goes back from 'Changed' to 'Two' with no ROLLBACK ever written.
    QTest::newRow("a trigger's RAISE(ROLLBACK)")
        << wal
        << QStringList{"CREATE TRIGGER refuse BEFORE DELETE ON shelf BEGIN SELECT RAISE(ROLLBACK, 'no'); END",
               "BEGIN", "UPDATE shelf SET title = 'Changed' WHERE id = 2", "read",
               "fails: DELETE FROM shelf WHERE id = 1"}
        << true;
    // Id 1 is taken, and OR ROLLBACK answers the conflict by undoing the whole transaction, row 3
    // included.
    QTest::newRow("a statement failing with ON CONFLICT ROLLBACK")
        << wal
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Gone')", "read",
               "fails: INSERT OR ROLLBACK INTO shelf VALUES (1, 'Twice')"}
        << true;
    // A title of 100000 characters needs far more than the three pages allowed, and here the
    // failure takes the open transaction with it.
    QTest::newRow("the file full: the transaction ended")
        << wal
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Gone')", "read", "PRAGMA max_page_count = 3",
               "fails: INSERT INTO shelf VALUES (4, printf('%.100000c', 'x'))"}
        << true;
    QTest::newRow("the disk full at the commit")
        << wal
        << QStringList{"BEGIN", "INSERT INTO shelf VALUES (3, 'Gone')", "read", "disk full", "fails: COMMIT"}
        << true;
    // Releasing the outermost savepoint is a commit, so it writes to the log and meets the same
    // full disk.
    QTest::newRow("the disk full at the commit, a savepoint open")
        << wal
        << QStringList{"SAVEPOINT a", "UPDATE shelf SET title = 'Changed' WHERE id = 1", "read", "disk full",
               "fails: RELEASE a"}
        << true;
    QTest::newRow("another connection's transaction rolled back")
        << wal
        << QStringList{"read", "other: BEGIN", "other: INSERT INTO shelf VALUES (3, 'Theirs')",
               "other: ROLLBACK"}
        << false;
}

void TestAttackRollbackMarks::aViewReadBeforeAnUndoIsToldToReadAgain()
{
    QFETCH(QString, journal);
    QFETCH(QStringList, steps);
    QFETCH(bool, differs);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = folder.filePath(QStringLiteral("school.sqlite3")).toUtf8();
    sqlite3 *handle = nullptr;
    sqlite3 *other = nullptr;
    // Only this connection goes through the shim; the second, opened below with sqlite3_open, uses
    // the system's file system and never feels the full disk.
    QCOMPARE(
        sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, fillingVfs()),
        SQLITE_OK);
    QVERIFY(exec(handle, QStringLiteral("PRAGMA journal_mode = %1").arg(journal)));
    QVERIFY(exec(handle,
        QStringLiteral("CREATE TABLE shelf (id INTEGER PRIMARY KEY, title TEXT);"
                       "INSERT INTO shelf VALUES (1, 'One'), (2, 'Two')")));
    QCOMPARE(sqlite3_open(path.constData(), &other), SQLITE_OK);
    // Watching starts after the table and its two rows are in place, so the steps are the first
    // writes it can follow.
    TableActivity marks;
    marks.watch(handle);
    QString view;
    TableActivity::Mark read = 0;
    for (const QString &step : std::as_const(steps)) {
        if (step == QLatin1String("disk full")) {
            diskFull = true;
        } else if (step == QLatin1String("read")) {
            // The mark is taken before the load: a write falling between the two would then count
            // as later than the mark, and cost a needless read at worst instead of a missed one.
            read = marks.now();
            view = shown(handle);
        } else if (step.startsWith(QLatin1String("other: "))) {
            // Both prefixes are seven characters long, so mid(7) leaves the bare SQL: "other:
            // COMMIT" becomes "COMMIT".
            QVERIFY2(exec(other, step.mid(7)), qPrintable(step));
        } else if (step.startsWith(QLatin1String("fails: "))) {
            QVERIFY2(!exec(handle, step.mid(7)), qPrintable(step));
        } else {
            QVERIFY2(exec(handle, step), qPrintable(step));
        }
    }
    // The flag is shared by the whole process, so it is put down before the fresh read, the
    // closing and the next row.
    diskFull = false;
    const QString fresh = shown(handle);
    QCOMPARE(view != fresh, differs);
    // The demand runs one way: a view that is out of date must be told, while rows where nothing
    // differs ask nothing of the marks.
    if (differs)
        QVERIFY2(marks.writtenSince({QStringLiteral("shelf")}, read), qPrintable(view + " / " + fresh));
    // The connection is let go while its handle is still open; after sqlite3_close the pointer
    // would name nothing.
    marks.forget(handle);
    sqlite3_close(other);
    sqlite3_close(handle);
}

QTEST_GUILESS_MAIN(TestAttackRollbackMarks)
#include "tst_attackrollbackmarks.moc"
