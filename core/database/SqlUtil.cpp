#include "core/database/SqlUtil.h"

#include "core/database/ColumnOrder.h"

#include "core/database/SchoolFiles.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/SqlIdentityKey.h"
#include "core/database/SqlSearch.h"
#include "core/platform/SqliteFileNames.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QVariant>
#include <QtGlobal>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvanta {

namespace {
ReadFailureHandler &sqlReadFailureHandler()
{
    static ReadFailureHandler handler;
    return handler;
}

// The store's columns in the words the forms use for them. A refusal names
// a field only through this table: a column it does not know ("curriculum_id",
// an expression index's "index 'name'") is not put before the user as if it
// were a field, and tst_attackcensus finds every column of every unique rule
// of a real school and fails one missing here.
const QHash<QString, QString> &storeFieldWords()
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("username"), QStringLiteral("user name")},
        {QStringLiteral("admission_no"), QStringLiteral("admission number")},
        {QStringLiteral("receipt_no"), QStringLiteral("receipt number")},
        // The stored keys of places (DataModelPlaces), in the words of what
        // they are the key of.
        {QStringLiteral("reference_key"), QStringLiteral("payment reference")},
        {QStringLiteral("ref_key"), QStringLiteral("payment reference")},
        {QStringLiteral("card_key"), QStringLiteral("card")},
        {QStringLiteral("place_key"), QStringLiteral("place (the same record)")},
        {QStringLiteral("bed_key"), QStringLiteral("bed")},
        {QStringLiteral("dormitory_id"), QStringLiteral("house")},
        {QStringLiteral("student_id"), QStringLiteral("learner")},
        {QStringLiteral("att_date"), QStringLiteral("date")},
        {QStringLiteral("staff_no"), QStringLiteral("staff number")},
        {QStringLiteral("staff_id"), QStringLiteral("staff member")},
        {QStringLiteral("grade_level"), QStringLiteral("grade")},
        {QStringLiteral("day_of_week"), QStringLiteral("day")},
        {QStringLiteral("slot_label"), QStringLiteral("time slot")},
        {QStringLiteral("isbn"), QStringLiteral("ISBN")},
        {QStringLiteral("code"), QStringLiteral("code")},
        {QStringLiteral("paper_code"), QStringLiteral("paper code")},
        {QStringLiteral("device_uid"), QStringLiteral("device identifier")},
        {QStringLiteral("device_user_id"), QStringLiteral("device user number")},
        {QStringLiteral("invoice_no"), QStringLiteral("invoice number")},
        {QStringLiteral("voucher_no"), QStringLiteral("voucher number")},
        {QStringLiteral("item_code"), QStringLiteral("item code")},
        {QStringLiteral("pay_period"), QStringLiteral("pay period")},
        {QStringLiteral("house_name"), QStringLiteral("house name")},
        {QStringLiteral("route_name"), QStringLiteral("route name")},
        {QStringLiteral("club_name"), QStringLiteral("club name")},
        {QStringLiteral("club_id"), QStringLiteral("club")},
        {QStringLiteral("term"), QStringLiteral("term")},
        {QStringLiteral("academic_year"), QStringLiteral("academic year")},
        {QStringLiteral("asset_tag"), QStringLiteral("asset tag")},
        {QStringLiteral("curriculum_id"), QStringLiteral("curriculum")},
        {QStringLiteral("stream_name"), QStringLiteral("stream")},
        // A one-time sign-in code is one per account or learner it is for.
        {QStringLiteral("target"), QStringLiteral("account or learner")},
    };
    return words;
}

// "UNIQUE constraint failed: school_subjects.code" names a column no user
// has seen: every refusal of a value another record holds (most often one
// taken by another desk while the form was open) says the field in words,
// and keeps the driver's text behind it for whoever reads the log.
QString takenValueText(const QString &driver)
{
    static const QLatin1String marker("UNIQUE constraint failed:");
    const qsizetype at = driver.indexOf(marker);
    if (at < 0)
        return driver;
    // "t.a, t.b", perhaps followed by the driver's own words ("Unable to
    // fetch row") after the last column; or "index 'name'" for a rule over
    // an expression, which names no field.
    const QString columns = driver.mid(at + marker.size()).trimmed();
    QStringList fields;
    bool allKnown = true;
    for (const QString &named : columns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The column follows the last dot (a table's name may hold spaces);
        // the driver's own words follow the column.
        const qsizetype dot = named.lastIndexOf(QLatin1Char('.'));
        const QString words = dot < 0
            ? QString()
            : storeFieldWords().value(named.mid(dot + 1).trimmed().section(QLatin1Char(' '), 0, 0));
        if (words.isEmpty())
            allKnown = false;
        else
            fields << words;
    }
    if (fields.isEmpty() || !allKnown)
        return QStringLiteral(
            "Another record already has one of these values (it may have been saved by another "
            "desk while this form was open). Nothing was saved. [%1]")
            .arg(driver);
    const QString field = fields.size() == 1
        ? fields.first()
        : QStringLiteral("%1 and %2")
              .arg(fields.mid(0, fields.size() - 1).join(QStringLiteral(", ")), fields.last());
    return QStringLiteral(
        "Another record already has this %1 (it may have been saved by another desk while this "
        "form was open). Nothing was saved. [%2]")
        .arg(field, driver);
}

// "FOREIGN KEY constraint failed" is what a save meets when the record it
// points at (most often a learner) was removed by another desk after the
// form's own check: said in words, the driver's text kept behind it.
// "NOT NULL constraint failed: students.full_name" names a column as the
// store knows it: the field is said through the same words table as a value
// taken, and a column the table does not know is said as what it is to the
// user, never by its internal name.
QString emptyValueText(const QString &driver)
{
    static const QLatin1String marker("NOT NULL constraint failed:");
    const qsizetype at = driver.indexOf(marker);
    if (at < 0)
        return QString();
    const QString named = driver.mid(at + marker.size()).trimmed();
    const qsizetype dot = named.lastIndexOf(QLatin1Char('.'));
    const QString words = dot < 0
        ? QString()
        : storeFieldWords().value(named.mid(dot + 1).trimmed().section(QLatin1Char(' '), 0, 0));
    return QStringLiteral("%1 was left empty; the record cannot be saved without it. Nothing was saved. [%2]")
        .arg(words.isEmpty() ? QStringLiteral("A value this record needs") : QStringLiteral("The ") + words,
            driver);
}

QString storeRefusalText(const QString &driver)
{
    const QString empty = emptyValueText(driver);
    if (!empty.isEmpty())
        return empty;
    if (driver.contains(QLatin1String("FOREIGN KEY constraint failed")))
        return QStringLiteral(
            "A record this points at (a learner, class or other entry) was removed, most likely "
            "by another desk while this form was open. Nothing was saved. [%1]")
            .arg(driver);
    return takenValueText(driver);
}

QString driverText(const QSqlQuery &query)
{
    const QSqlError err = query.lastError();
    QString text = storeRefusalText(err.text().trimmed());
    if (text.isEmpty())
        text = QStringLiteral("The database statement failed.");
    // "database or disk is full" says neither which: the school's disk or
    // the temporary folder a large write spills to.
    if (err.nativeErrorCode() == QString::number(SQLITE_FULL) && query.driver()) {
        const QVariant handle = query.driver()->handle();
        sqlite3 *connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
            ? *static_cast<sqlite3 *const *>(handle.constData())
            : nullptr;
        const char *file = connection ? sqlite3_db_filename(connection, "main") : nullptr;
        text += noRoomHint(file ? QString::fromUtf8(file) : QString());
    }
    return text;
}
} // namespace

QString storeFieldInWords(const QString &column)
{
    return storeFieldWords().value(column);
}

namespace {
// Whether the calling thread's phone read (readForPhone) was broken off.
bool phoneReadBrokenOff();
} // namespace

bool finishedAllRows(const QSqlQuery &query, QString *error)
{
    if (!query.lastError().isValid())
        return true;
    const QString reason = driverText(query);
    if (error) {
        *error = reason;
        return false;
    }
    // Broken off on purpose (the school is being replaced, or the phone
    // hung up): nobody is told the school could not be read.
    if (phoneReadBrokenOff())
        return false;
    const QString message = incompleteReadMessage(reason);
    qWarning("%s", qUtf8Printable(message));
    // A copy, so a handler that replaces itself does not run on a dead object.
    const ReadFailureHandler handler = sqlReadFailureHandler();
    if (!handler)
        return false;
    // A reader on a worker (a portal answer, a count) tells the window's
    // thread, which owns what the handler shows.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [handler, message] { handler(message); }, Qt::QueuedConnection);
    else
        handler(message);
    return false;
}

QString incompleteReadMessage(const QString &reason)
{
    return QStringLiteral("The school database could not be read completely: %1").arg(reason);
}

void setReadFailureHandler(ReadFailureHandler handler)
{
    sqlReadFailureHandler() = std::move(handler);
}

namespace {
bool isNoncharacter(char32_t code)
{
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}
} // namespace

QString storedText(const QString &text)
{
    // Below U+0300 there is nothing to replace and nothing to compose: the
    // common case costs one scan.
    const auto simple = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    if (simple)
        return text;
    QString valid;
    valid.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            code = QChar::ReplacementCharacter;
        }
        if (isNoncharacter(code))
            code = QChar::ReplacementCharacter;
        if (QChar::requiresSurrogates(code)) {
            valid += QChar(QChar::highSurrogate(code));
            valid += QChar(QChar::lowSurrogate(code));
        } else {
            valid += QChar(char16_t(code));
        }
    }
    return valid.normalized(QString::NormalizationForm_C);
}

bool acceptTextLength(const QString &text, int maxLength, const QString &what, QString *error)
{
    if (text.size() <= maxLength)
        return true;
    setError(error, QStringLiteral("%1 is too long: at most %2 characters.").arg(what).arg(maxLength));
    return false;
}

void cleanBoundTexts(QSqlQuery &query)
{
    const QVariantList values = query.boundValues();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        if (value.typeId() != QMetaType::QString || value.isNull())
            continue;
        const QString text = value.toString();
        const QString stored = storedText(text);
        // Same text keeps the same data, so nothing is copied for clean text.
        if (stored.size() != text.size() || stored != text)
            query.bindValue(i, stored);
    }
}

bool execPrepared(QSqlQuery &query, QString *error)
{
    cleanBoundTexts(query);
    if (query.exec())
        return true;
    setError(error, driverText(query));
    return false;
}

bool execStatement(QSqlQuery &query, const QString &sql, QString *error)
{
    if (query.exec(sql))
        return true;
    setError(error, driverText(query));
    return false;
}

bool ensureOpen(const QSqlDatabase &database, QString *error)
{
    if (database.isOpen())
        return true;
    setError(error, QStringLiteral("Database not open."));
    return false;
}

QString containsPattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

TextSearchClause::TextSearchClause(const QString &typed, QStringList columns)
    : m_columns(std::move(columns))
{
    const QString text = typed.trimmed();
    if (!text.isEmpty())
        m_pattern = containsPattern(text);
}

QString TextSearchClause::sql() const
{
    if (isEmpty())
        return QString();
    QString clause = QStringLiteral(" AND (");
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            clause += QStringLiteral(" OR ");
        clause += m_columns.at(i) + QStringLiteral(" LIKE ? ESCAPE '\\'");
    }
    return clause + QLatin1Char(')');
}

void TextSearchClause::bind(QSqlQuery &query) const
{
    if (isEmpty())
        return;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        query.addBindValue(m_pattern);
}

QString bindPlaceholders(qsizetype count)
{
    QString marks;
    marks.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return marks;
}

sqlite3 *sqliteHandleOf(const QSqlDatabase &database)
{
    if (!database.isOpen())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool columnOrdersAsBytes(const QSqlDatabase &database, const char *table, const char *column)
{
    sqlite3 *handle = sqliteHandleOf(database);
    const char *collation = nullptr;
    if (!handle
        || sqlite3_table_column_metadata(
               handle, "main", table, column, nullptr, &collation, nullptr, nullptr, nullptr)
            != SQLITE_OK)
        return false;
    return collation && sqlite3_stricmp(collation, "BINARY") == 0;
}

bool readOnOwnConnection(
    const QString &path, const QString &purpose, const std::function<void(const QSqlDatabase &)> &read)
{
    static std::atomic_int serial{0};
    const QString name = QStringLiteral("orvanta_%1_%2").arg(purpose).arg(++serial);
    bool opened = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        opened = database.open();
        if (opened) {
            useSearchRuleForLike(sqliteHandleOf(database));
            useIdentityKeys(sqliteHandleOf(database));
            read(database);
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

namespace {

// The phones' reads under way, and a count of the times they were all
// broken off: a read started before the latest break is broken.
struct PhoneReads
{
    std::mutex lock;
    std::condition_variable ended;
    int reading = 0;
    std::atomic<quint64> breaks{0};
};

PhoneReads &phoneReads()
{
    static PhoneReads reads;
    return reads;
}

struct PhoneReadWatch
{
    quint64 breaksAtStart = 0;
    std::shared_ptr<const std::atomic_bool> gone;
    bool broken = false;
};

thread_local const PhoneReadWatch *t_phoneRead = nullptr;

bool phoneReadBrokenOff()
{
    return t_phoneRead && t_phoneRead->broken;
}

// SQLite asks every few hundred steps of a statement whether to go on.
int phoneReadGoesOn(void *context)
{
    auto *watch = static_cast<PhoneReadWatch *>(context);
    if (phoneReads().breaks.load() != watch->breaksAtStart || (watch->gone && watch->gone->load()))
        watch->broken = true;
    return watch->broken ? 1 : 0;
}

// Every statement compiled is asked too: a read of many short statements
// (a list read row by row) would never run long enough for the question
// above, and would hold the school through a replacement.
int phoneReadMayCompile(void *context, int, const char *, const char *, const char *, const char *)
{
    return phoneReadGoesOn(context) ? SQLITE_DENY : SQLITE_OK;
}

} // namespace

bool readForPhone(const QString &path, const QString &identity, const QString &purpose,
    const std::shared_ptr<const std::atomic_bool> &gone,
    const std::function<void(const QSqlDatabase &)> &read, bool *broken)
{
    PhoneReads &reads = phoneReads();
    PhoneReadWatch watch;
    watch.gone = gone;
    {
        const std::lock_guard<std::mutex> counted(reads.lock);
        ++reads.reading;
        watch.breaksAtStart = reads.breaks.load();
    }
    // Counted before the replacement is asked about: a replacement that
    // begins after this either is seen here or breaks this read off.
    const auto uncount = qScopeGuard([&reads] {
        const std::lock_guard<std::mutex> counted(reads.lock);
        --reads.reading;
        reads.ended.notify_all();
    });
    if (SchoolReplacement::inProgress() || (gone && gone->load()))
        return false;
    bool sameFile = false;
    const bool opened = readOnOwnConnection(path, purpose, [&](const QSqlDatabase &database) {
        // Asked once the file is open: the connection holds the file it
        // found, and that must be the desk's.
        sameFile = !identity.isEmpty() && SqliteFileNames::identityOf(path) == identity;
        if (!sameFile)
            return;
        sqlite3 *handle = sqliteHandleOf(database);
        if (handle) {
            sqlite3_progress_handler(handle, 200, phoneReadGoesOn, &watch);
            sqlite3_set_authorizer(handle, phoneReadMayCompile, &watch);
        }
        const PhoneReadWatch *outer = std::exchange(t_phoneRead, &watch);
        read(database);
        t_phoneRead = outer;
        if (handle) {
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
            sqlite3_set_authorizer(handle, nullptr, nullptr);
        }
        // A replacement that began while the read ran, between two of its
        // statements or after its last, may have left it half the school
        // that went: it counts as broken off.
        (void)phoneReadGoesOn(&watch);
    });
    if (broken)
        *broken = watch.broken;
    return opened && sameFile;
}

bool breakOffPhoneReads(int waitMs)
{
    PhoneReads &reads = phoneReads();
    std::unique_lock<std::mutex> counted(reads.lock);
    ++reads.breaks;
    return reads.ended.wait_for(
        counted, std::chrono::milliseconds(std::max(0, waitMs)), [&reads] { return reads.reading == 0; });
}

} // namespace orvanta
