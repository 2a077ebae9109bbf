/*
 * Builds the fixed surroundings the fuzz targets run in and gives them their shared checks.
 * initSchool runs initProcess first, since the database lies in the temporary folder and is seeded
 * under the fixed clock and time zone. Both are guarded, so a repeated call changes nothing.
 * RolledBackInput and rowCount use the same named connection, so a count taken while an input's
 * transaction is open includes the rows it has written. A failed step of set-up or a broken
 * property aborts the process.
 */
#include "fuzz/FuzzSupport.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvanta::fuzz {

namespace {

// Removed when the process ends normally (a fuzzer's last run, a replay).
QTemporaryDir &folder()
{
    // Made on the first call and shared by all later ones, so each path built from it lies under
    // the same folder.
    static QTemporaryDir dir;
    return dir;
}
bool g_initialised = false;

// Looks the connection up by name at each call instead of keeping a handle, so the database must
// have been opened first.
QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// For set-up steps only; require() below is for the properties of an input, and the two messages
// tell a broken environment from a finding.
void must(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
        std::abort();
    }
}

// Only the four arguments differ between the seeded learners; the remaining fields are the same
// for all of them.
StudentRecord learner(const char *admission, const char *name, const char *upi, const char *grade)
{
    StudentRecord s;
    s.admissionNo = QString::fromLatin1(admission);
    s.fullName = QString::fromLatin1(name);
    s.nemisUpi = QString::fromLatin1(upi);
    s.gender = QStringLiteral("Female");
    s.gradeLevel = QString::fromLatin1(grade);
    s.stream = QStringLiteral("East");
    s.boardingStatus = QStringLiteral("Day");
    s.status = QStringLiteral("Active");
    s.admissionDate = QStringLiteral("2026-01-05");
    return s;
}

} // namespace

void initProcess()
{
    if (g_initialised)
        return;
    // Set before the work is done, which is sound because a failed must() aborts: no caller comes
    // back to a half-made set-up.
    g_initialised = true;
    // The application object and the arguments it keeps live as long as the
    // process.
    static int argc = 1;
    // A writable array, since QCoreApplication takes char ** and a string literal is const. It
    // also takes argc by reference, hence the static variables.
    static char name[] = "orvanta-fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    must(folder().isValid(), "temporary folder");
    for (const char *sub : {"data", "config", "home"})
        QDir().mkpath(folder().filePath(QLatin1String(sub)));
    // The variables are set before the database or any key is touched, so that paths derived from
    // them fall inside the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder().filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder().filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(folder().filePath(QStringLiteral("home"))));
    qputenv("TZ", "Africa/Nairobi");
    // Makes the C library take up the TZ value set on the line above.
    tzset();
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Built from a date and time without a zone, so it is local time: 09:05 in Nairobi, which is
    // 06:05 UTC. It therefore has to follow the change of TZ.
    Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(9, 5)));
    SecurityUtils::resetWorkstationKeyCacheForTests();
}

void initSchool()
{
    initProcess();
    DatabaseManager &db = DatabaseManager::instance();
    // An open database counts as already seeded; seeding again would insert the account with id 1
    // a second time.
    if (db.isOpen())
        return;
    must(db.initialize(folder().filePath(QStringLiteral("school/school.sqlite3"))), "database");
    CurriculumCatalog::instance().resetForTests();
    LocalizationManager::instance()->resetForTests();

    UserAccount principal;
    principal.id = 1;
    principal.username = QStringLiteral("principal");
    principal.fullName = QStringLiteral("Dr. Ruth Mwangi");
    principal.role = QStringLiteral("Principal");
    principal.active = true;
    // The store judges rights by the acting account's stored row: the
    // principal the inputs are replayed as is an account of the school.
    {
        // Written in plain SQL, with the id, username and role of the principal object above; keep
        // the two in step. The block ends the query before the seeding goes on.
        QSqlQuery stored(connection());
        must(stored.exec(QStringLiteral(
                 "INSERT INTO users (id, username, full_name, role, password_salt, password_hash, active, "
                 "created_at) VALUES (1, 'principal', 'Dr. Ruth Mwangi', 'Principal', 's', 'h', 1, "
                 "'2026-01-05T08:00:00')")),
            "account");
    }
    // Comes before the settings and records below, which are stored in this account's name.
    db.setCurrentUser(principal);

    must(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Junior Academy")), "setting");
    must(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")), "setting");
    must(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")), "setting");

    // The rows differ on purpose-relevant points: one has no UPI, one a short admission number,
    // one a hyphenated name, and the grades run from 4 to 9.
    const StudentRecord learners[] = {
        learner("ADM-2026-001", "Achieng Otieno", "NEM-2026-011", "Grade 7 (JSS)"),
        learner("ADM-2026-002", "Brian Kamau", "NEM-2026-012", "Grade 8 (JSS)"),
        learner("ADM-2026-003", "Wanjiru Mwangi-Njoroge", "", "Grade 4"),
        learner("ADM-12", "Hassan Ali", "UPI-778812", "Grade 9 (JSS)"),
    };
    for (const StudentRecord &s : learners)
        must(db.saveStudent(s), "learner");

    QSqlQuery q(connection());
    // The id is looked up by admission number, not assumed. next() must succeed as well as exec(),
    // since it moves to the row that value(0) reads below.
    must(q.exec(QStringLiteral("SELECT id FROM students WHERE admission_no = 'ADM-2026-001'")) && q.next(),
        "learner id");
    FeeTransactionRecord payment;
    payment.receiptNo = QStringLiteral("RCT-2026-00017");
    payment.studentId = q.value(0).toInt();
    payment.txType = QStringLiteral("PAYMENT");
    payment.votehead = QStringLiteral("Tuition");
    payment.paymentMethod = QStringLiteral("M-Pesa Paybill");
    payment.referenceCode = QStringLiteral("QBC7XY12ZA");
    payment.amount = 12500.0;
    payment.term = QStringLiteral("Term 1");
    payment.academicYear = QStringLiteral("2026");
    payment.txDate = QStringLiteral("2026-03-02");
    must(db.recordFeeTransaction(payment), "fee payment");

    LibraryBookRecord book;
    book.isbn = QStringLiteral("978-9966-25-123-4");
    book.title = QStringLiteral("Blossoms of the Savannah");
    book.author = QStringLiteral("H. R. Ole Kulet");
    book.category = QStringLiteral("Literature");
    // Both counts are equal, so the book starts with no copy on loan.
    book.totalCopies = 3;
    book.availableCopies = 3;
    must(db.saveLibraryBook(book), "library book");
}

QString textOf(const uint8_t *data, size_t size)
{
    // The size is passed along, so a zero byte does not end the text. Bytes that are not valid
    // UTF-8 become replacement characters, so any input yields a string.
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

int rowCount(const char *table)
{
    QSqlQuery q(connection());
    // The table name is joined into the statement because SQL cannot bind an identifier to a
    // placeholder; pass fixed names only.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) || !q.next())
        return -1;
    return q.value(0).toInt();
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    // Ends the process by a signal, which stops a replay just as it stops the fuzzer.
    std::abort();
}

RolledBackInput::RolledBackInput()
    : m_guard(connection())
{
    // Without an active transaction an input's rows would stay and change what the next input
    // meets, so the run stops here instead.
    must(m_guard.isActive(), "transaction of the input");
}

} // namespace orvanta::fuzz
