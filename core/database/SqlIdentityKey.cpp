#include "core/database/SqlIdentityKey.h"

#include "core/records/IdentityKey.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sqlite3.h>

namespace orvanta {

namespace {

constexpr qsizetype kKeptKeys = 20000;

void identityKeyFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return; // NULL in, NULL out: a missing value names nobody
    const auto *kindText = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    IdentityKind kind = IdentityKind::AdmissionNumber;
    if (!kindText || !identityKindNamed(QString::fromUtf8(kindText, sqlite3_value_bytes(argv[0])), &kind)) {
        sqlite3_result_error(context, "identity_key: no such kind of identity", -1);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const QByteArray written(text ? text : "", sqlite3_value_bytes(argv[1]));
    // A lookup compares every row's key: the keys of the texts a school
    // holds are kept, per thread, so a scan after the first costs a hash
    // look-up a row rather than a normalisation. Bounded: emptied when full.
    thread_local QHash<QByteArray, QByteArray> known[64];
    QHash<QByteArray, QByteArray> &keys = known[int(kind) % 64];
    auto found = keys.constFind(written);
    if (found == keys.constEnd()) {
        if (keys.size() >= kKeptKeys)
            keys.clear();
        found = keys.insert(written, identityKey(kind, QString::fromUtf8(written)).toUtf8());
    }
    sqlite3_result_text(context, found->constData(), int(found->size()), SQLITE_TRANSIENT);
}

} // namespace

bool useIdentityKeys(sqlite3 *connection)
{
    if (!connection)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function(
               connection, "identity_key", 2, flags, nullptr, identityKeyFunction, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace orvanta
