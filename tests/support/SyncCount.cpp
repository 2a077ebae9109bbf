/*
 * Puts a layer between SQLite and its default file system that passes calls on and counts sync
 * requests by file name. A file opened through it holds the real file behind its own head, so a
 * sync meets the counter first and the real file next. The counts and the on/off flag are shared
 * by the whole process, so only one SyncCount should live at a time: a second clears the first
 * one's counts, and whichever ends first stops the counting for both. The last function uses this
 * to measure a single restore.
 */
#include "support/SyncCount.h"

#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace orvanta::test {

namespace {

// Set once, before the layer is first registered, and not changed after, so the forwarding
// functions read it without a lock.
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_shim;
sqlite3_io_methods g_methods;
std::atomic_bool g_counting{false};
std::mutex g_mutex;
QHash<QString, int> g_syncs;

// The shim's file: its own head, then the real file's storage.
struct File
{
    // Must stay the first member: SQLite holds only a sqlite3_file pointer, which the functions
    // below cast back to File.
    sqlite3_file base;
    // Borrowed, not copied: SQLite keeps the string valid until the file is closed. Null for a
    // temporary file without a name.
    const char *name;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real;
}

int shimClose(sqlite3_file *f)
{
    sqlite3_file *real = realOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int shimRead(sqlite3_file *f, void *to, int n, sqlite3_int64 at)
{
    return realOf(f)->pMethods->xRead(realOf(f), to, n, at);
}
int shimWrite(sqlite3_file *f, const void *from, int n, sqlite3_int64 at)
{
    return realOf(f)->pMethods->xWrite(realOf(f), from, n, at);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file *f, int flags)
{
    const char *name = reinterpret_cast<File *>(f)->name;
    // Counted before it is tried, so a sync that fails counts too; a file without a name is synced
    // uncounted. The lock ends with this block, so a slow disk does not hold up other threads.
    if (g_counting && name) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        ++g_syncs[QFile::decodeName(name)];
    }
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file *f, int *out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file *f, int op, void *arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file *f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file *f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file *f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file *f, int remove)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), remove);
}
int shimFetch(sqlite3_file *f, sqlite3_int64 at, int n, void **out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), at, n, out);
}
int shimUnfetch(sqlite3_file *f, sqlite3_int64 at, void *p)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), at, p);
}

int shimOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    File *own = reinterpret_cast<File *>(file);
    own->name = name;
    // The real file's storage begins right after File: with 8-byte pointers File takes 24 bytes,
    // so it starts at byte 24 of SQLite's block.
    own->real = reinterpret_cast<sqlite3_file *>(own + 1);
    // Cleared first, so an open that fails before setting the methods reads as not opened below,
    // whatever the storage held.
    own->real->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, own->real, flags, outFlags);
    // SQLite calls xClose only on a file whose methods are set.
    own->base.pMethods = own->real->pMethods ? &g_methods : nullptr;
    return rc;
}

// The rest of the file system's calls go to the real one as they are.
int shimDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}
int shimAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *name)
{
    return g_real->xDlOpen(g_real, name);
}
void shimDlError(sqlite3_vfs *, int n, char *out)
{
    g_real->xDlError(g_real, n, out);
}
void (*shimDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}
void shimDlClose(sqlite3_vfs *, void *handle)
{
    g_real->xDlClose(g_real, handle);
}
int shimRandomness(sqlite3_vfs *, int n, char *out)
{
    return g_real->xRandomness(g_real, n, out);
}
int shimSleep(sqlite3_vfs *, int micro)
{
    return g_real->xSleep(g_real, micro);
}
int shimCurrentTime(sqlite3_vfs *, double *out)
{
    return g_real->xCurrentTime(g_real, out);
}
int shimGetLastError(sqlite3_vfs *, int n, char *out)
{
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

void makeShimOnce()
{
    static std::once_flag made;
    std::call_once(made, [] {
        // Must run before the layer becomes the default: later this lookup would return the layer
        // itself, and its calls would forward to themselves without end.
        g_real = sqlite3_vfs_find(nullptr);
        // Version 3 tells SQLite that the shared memory functions, which WAL mode uses, and the
        // fetch pair are present.
        g_methods = sqlite3_io_methods{3, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize,
            shimLock, shimUnlock, shimCheckReservedLock, shimFileControl, shimSectorSize,
            shimDeviceCharacteristics, shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch,
            shimUnfetch};
        std::memset(&g_shim, 0, sizeof g_shim);
        // Version 2 covers xCurrentTimeInt64; version 3 would promise the system call functions,
        // which stay null here.
        g_shim.iVersion = 2;
        // SQLite allocates this many bytes per open file: File, then the real file behind it.
        g_shim.szOsFile = int(sizeof(File)) + g_real->szOsFile;
        g_shim.mxPathname = g_real->mxPathname;
        g_shim.zName = "orvanta-sync-count";
        g_shim.xOpen = shimOpen;
        g_shim.xDelete = shimDelete;
        g_shim.xAccess = shimAccess;
        g_shim.xFullPathname = shimFullPathname;
        g_shim.xDlOpen = shimDlOpen;
        g_shim.xDlError = shimDlError;
        g_shim.xDlSym = shimDlSym;
        g_shim.xDlClose = shimDlClose;
        g_shim.xRandomness = shimRandomness;
        g_shim.xSleep = shimSleep;
        g_shim.xCurrentTime = shimCurrentTime;
        g_shim.xGetLastError = shimGetLastError;
        g_shim.xCurrentTimeInt64 = shimCurrentTimeInt64;
    });
}

} // namespace

SyncCount::SyncCount()
{
    makeShimOnce();
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_syncs.clear();
    }
    g_counting = true;
    // Comes last, so the counts are empty and counting is on before a file can open through the
    // layer. Registering it again for a later count only makes it the default again.
    sqlite3_vfs_register(&g_shim, 1);
}

SyncCount::~SyncCount()
{
    g_counting = false;
    // The real one is the default again; connections made meanwhile keep
    // the shim, which passes their calls on.
    sqlite3_vfs_register(g_real, 1);
}

QHash<QString, int> SyncCount::syncs() const
{
    // The caller gets a copy made under the lock, so later syncs do not change it.
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_syncs;
}

std::optional<QHash<QString, int>> syncsOfARestore(const QString &backup, const QString &password, QString *why)
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QString error;
    if (!db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"))
        || insertLearner(QStringLiteral("ADM-1")) <= 0) {
        *why = QStringLiteral("the school could not be written");
        return std::nullopt;
    }
    if (!db.createEncryptedBackup(backup, password, &error)) {
        *why = QStringLiteral("the backup failed: ") + error;
        return std::nullopt;
    }
    // Written after the backup, so the restore has something to undo: without it, a restore that
    // changed nothing would pass the check at the end.
    if (insertLearner(QStringLiteral("ADM-2")) <= 0) {
        *why = QStringLiteral("the second learner could not be written");
        return std::nullopt;
    }
    QHash<QString, int> syncs;
    {
        // Lives for this block only, so the backup's syncs are left out and an early return still
        // puts the real file system back as default.
        const SyncCount count;
        if (!db.restoreEncryptedBackup(backup, password, &error)) {
            *why = QStringLiteral("the restore failed: ") + error;
            return std::nullopt;
        }
        syncs = count.syncs();
    }
    // Gives "ADM-1" after a full restore and a list such as "ADM-1,ADM-2" if the second learner is
    // still there.
    const QString learners
        = scalarOf(QStringLiteral("SELECT group_concat(admission_no) FROM students")).toString();
    if (learners != QLatin1String("ADM-1")) {
        *why = QStringLiteral("the school restored holds ") + learners;
        return std::nullopt;
    }
    return syncs;
}

} // namespace orvanta::test
