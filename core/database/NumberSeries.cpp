#include "core/database/NumberSeries.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace orvanta {

namespace {

struct SeriesForm
{
    const char *prefix;
    bool dated;         // carries the academic year
    const char *table;  // where its numbers are stored
    const char *column; // the stored number
    bool itemKey;       // compared in the item code's key form
    int width = 4;      // the running part's least digits
    // The people's series: the name their numbers are kept under in
    // `issued_numbers`; null for a series numbered by its table's sequence.
    const char *issued = nullptr;
};

SeriesForm formOf(NumberSeries series)
{
    switch (series) {
    case NumberSeries::Receipt:
        return {"RCT", true, "fee_transactions", "receipt_no", false};
    case NumberSeries::Invoice:
        return {"INV", true, "fee_transactions", "receipt_no", false};
    case NumberSeries::CreditNote:
        return {"CRN", true, "fee_transactions", "receipt_no", false};
    case NumberSeries::Voucher:
        return {"VCH", true, "school_expenses", "voucher_no", false};
    case NumberSeries::ItemCode:
        return {"STK", false, "inventory_items", "item_code", true};
    case NumberSeries::AssetTag:
        return {"BOM", false, "school_assets", "asset_tag", false, 6};
    case NumberSeries::WalletReceipt:
        return {"PKT", true, "pocket_money_ledger", "receipt_no", false};
    case NumberSeries::ExamPaper:
        return {"EXAM", true, "exam_papers", "paper_code", false};
    case NumberSeries::Admission:
        return {"ADM", true, "students", "admission_no", false, 3, "admission"};
    case NumberSeries::StaffNumber:
        return {"STF", false, "staff", "staff_no", false, 3, "staff"};
    }
    return {"RCT", true, "fee_transactions", "receipt_no", false};
}

// The school's academic year as the file holds it now; the calendar's year
// only for a file that holds none (a school not yet registered) or one with
// no year in it.
bool academicYearOf(const QSqlDatabase &db, QString *year, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT value FROM school_settings WHERE key = 'academic_year'"));
    if (!execPrepared(q, error))
        return false;
    // A year written as its span ("2025/26") is numbered by the year it
    // starts in: a receipt number carries no slash.
    const QString stored = q.next() ? q.value(0).toString().trimmed() : QString();
    static const QRegularExpression firstYear(QStringLiteral("(?<![0-9])([0-9]{4})(?![0-9])"));
    const QRegularExpressionMatch match = firstYear.match(stored);
    *year = match.hasMatch() ? match.captured(1) : QString::number(Clock::today().year());
    return true;
}

// The next running number of a table's series: past its AUTOINCREMENT
// sequence, which never goes back (a number printed is not handed out again
// after the newest rows are deleted), and past its highest row (a sequence
// row someone removed). Without it there is no safe number: 1 would repeat
// one already printed, so the draw is refused instead.
bool nextRunning(const QSqlDatabase &db, const char *table, qint64 *number, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = ?), 0), "
                             "COALESCE((SELECT MAX(id) FROM %1), 0))")
                  .arg(QLatin1String(table)));
    q.addBindValue(QString::fromLatin1(table));
    if (!execPrepared(q, error))
        return false;
    if (!q.next()) {
        setError(error, QStringLiteral("Could not read the next number of %1.").arg(QLatin1String(table)));
        return false;
    }
    *number = q.value(0).toLongLong() + 1;
    return true;
}

// The series' high-water mark: the running part of the highest number it
// ever drew, kept in the file beside the admission and staff numbers. The
// table's sequence alone is not enough: a draw that stepped over a number
// typed by hand runs ahead of its row, and once that row is deleted the
// sequence would give its number again.
QString markName(const SeriesForm &form)
{
    return QStringLiteral("mark:%1").arg(QLatin1String(form.prefix));
}

// The largest running part a series goes on to: far past any school's
// numbers, and far from the end of the integers a draw adds to.
constexpr qint64 kHighestRunning = 999999999999LL;

// A mark as the file holds it: a whole number, as this program writes it
// (text of digits), or as another program may (an integer, a real or text
// with blanks or a point and zeros after it). Anything else is not read.
bool markNumber(const QVariant &stored, qint64 *number)
{
    static const QRegularExpression whole(QStringLiteral("^\\s*\\+?([0-9]{1,18})(?:\\.0*)?\\s*$"));
    const QRegularExpressionMatch match = whole.match(stored.toString());
    if (!match.hasMatch())
        return false;
    *number = match.captured(1).toLongLong();
    return *number <= kHighestRunning;
}

bool readMark(const QSqlDatabase &db, const SeriesForm &form, qint64 *mark, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A table another program dropped is named as SQLite names it, not as a
    // count of parameters.
    if (!q.prepare(QStringLiteral("SELECT number FROM issued_numbers WHERE series = ?"))) {
        setError(error,
            QStringLiteral("The marks of the numbers the school handed out could not be read (%1); no %2 "
                           "number was drawn.")
                .arg(q.lastError().databaseText(), QLatin1String(form.prefix)));
        return false;
    }
    q.addBindValue(markName(form));
    if (!execPrepared(q, error))
        return false;
    *mark = 0;
    while (q.next()) {
        qint64 read = 0;
        if (!markNumber(q.value(0), &read)) {
            // Another program wrote the mark in its own way: taken for none,
            // the series would start again from the table's sequence and hand
            // out numbers already printed.
            setError(error,
                QStringLiteral("The school file holds the mark of the %1 series as \"%2\", which is not a "
                               "running number this program can go on from; no %1 number was drawn, so none "
                               "is handed out twice. Restore a backup, or write the highest %1 number issued "
                               "as the series' mark.")
                    .arg(QLatin1String(form.prefix), q.value(0).toString()));
            return false;
        }
        *mark = std::max(*mark, read);
    }
    return true;
}

bool keepMark(const QSqlDatabase &db, const SeriesForm &form, qint64 drawn, QString *error)
{
    // The marks below go, and one stands at the number drawn: a file another
    // program wrote may hold a series' mark twice, and raising each to the
    // same number would break the table's key and refuse every draw.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM issued_numbers WHERE series = ? AND CAST(number AS INTEGER) < ?"));
    q.addBindValue(markName(form));
    q.addBindValue(drawn);
    if (!execPrepared(q, error))
        return false;
    q.prepare(QStringLiteral("INSERT INTO issued_numbers (series, number) SELECT ?, ? WHERE NOT EXISTS "
                             "(SELECT 1 FROM issued_numbers WHERE series = ?)"));
    q.addBindValue(markName(form));
    q.addBindValue(QString::number(drawn));
    q.addBindValue(markName(form));
    return execPrepared(q, error);
}

// A person's number: past the highest the school ever issued in the series,
// a deleted or renumbered person's included (the file's triggers keep each
// one in `issued_numbers` as it is stored), stepping over one that stands
// however it is spelt. Admission numbers run in the school's academic year;
// staff numbers go on in the prefix and width of the highest number stored
// ("TSC-0150" goes on as "TSC-0151"), "STF-001" in a registry that has none.
// Nothing is written: the insert of the person moves the mark.
QString drawIssued(const QSqlDatabase &db, const SeriesForm &form, QString *error, IssuedNumbersRead *batch)
{
    const bool admission = form.dated;
    const IdentityKind kind = admission ? IdentityKind::AdmissionNumber : IdentityKind::StaffNumber;
    QString prefix = QStringLiteral("%1-").arg(QLatin1String(form.prefix));
    if (admission) {
        QString year;
        if (!academicYearOf(db, &year, error))
            return QString();
        prefix = QStringLiteral("%1-%2-").arg(QLatin1String(form.prefix), year);
    }
    // What this batch read before holds while its transaction does and its
    // series' prefix is the same; otherwise everything is read afresh.
    IssuedNumbersRead single;
    IssuedNumbersRead &read = batch ? *batch : single;
    if (read.series != QLatin1String(form.issued) || (admission && read.prefix != prefix)) {
        const QStringList given = read.givenByTheBatch;
        read = IssuedNumbersRead();
        read.series = QString::fromLatin1(form.issued);
        read.prefix = prefix;
        read.width = form.width;
        read.givenByTheBatch = given;
    }
    static const QRegularExpression numbered(QStringLiteral("^(.*?)(\\d+)$"));
    // The year's numbers as a reader takes them: another program's
    // "ADM/2026/7", "adm 2026 7" or "ADM-2026-0007" is the seventh of the
    // year, and the draw goes on past it rather than print ADM-2026-007
    // beside it.
    const QString prefixKey = identityKey(kind, read.prefix);
    const auto take = [&](const QString &stored) {
        const QString number = stored.trimmed().toUpper();
        const QString key = identityKey(kind, number);
        read.taken.insert(key);
        if (admission) {
            bool whole = false;
            const QString running = key.startsWith(prefixKey) ? key.mid(prefixKey.size()) : QString();
            const qint64 value = running.isEmpty() ? 0 : running.toLongLong(&whole);
            // A number typed past any running part ("ADM-2026-" and a phone
            // number, or nineteen nines) is stepped over where the series
            // meets it, never gone on from: the next would be past the end
            // of the integers.
            if (whole && value > read.highest && value <= kHighestRunning)
                read.highest = value;
            return;
        }
        // The highest number decides the prefix and width, as the person
        // keeps it ("a-8" goes on as "a-9"; the mark keeps it in capitals,
        // and the person's own is read first); the widest of equal numbers
        // keeps its zeros ("STF-0010" over "STF-10").
        const QRegularExpressionMatch match = numbered.match(stored.trimmed());
        if (!match.hasMatch())
            return;
        bool ok = false;
        const qint64 value = match.captured(2).toLongLong(&ok);
        if (ok && value <= kHighestRunning
            && (value > read.highest || (value == read.highest && match.capturedLength(2) > read.width))) {
            read.highest = value;
            read.prefix = match.captured(1);
            read.width = int(match.capturedLength(2));
        }
    };
    // Only the rows stored since the batch's last read: the people's ids and
    // the marks' row ids only grow while its transaction holds the lock. A
    // number drawn from part of the numbers issued may be one of them.
    QSqlQuery people(db);
    people.setForwardOnly(true);
    people.prepare(QStringLiteral("SELECT id, %1 FROM %2 WHERE id > ? ORDER BY id")
                       .arg(QLatin1String(form.column), QLatin1String(form.table)));
    people.addBindValue(read.lastPerson);
    if (!readRows(
            people,
            [&] {
                read.lastPerson = std::max(read.lastPerson, people.value(0).toLongLong());
                take(people.value(1).toString());
            },
            error))
        return QString();
    QSqlQuery issued(db);
    issued.setForwardOnly(true);
    issued.prepare(QStringLiteral(
        "SELECT rowid, number FROM issued_numbers WHERE series = ? AND rowid > ? ORDER BY rowid"));
    issued.addBindValue(QString::fromLatin1(form.issued));
    issued.addBindValue(read.lastIssued);
    if (!readRows(
            issued,
            [&] {
                read.lastIssued = std::max(read.lastIssued, issued.value(0).toLongLong());
                take(issued.value(1).toString());
            },
            error))
        return QString();
    if (!read.givenTaken) {
        for (const QString &given : std::as_const(read.givenByTheBatch))
            take(given);
        read.givenTaken = true;
    }
    for (qint64 number = read.highest + 1;; ++number) {
        const QString candidate
            = read.prefix + QStringLiteral("%1").arg(number, read.width, 10, QLatin1Char('0'));
        const QString key = identityKey(kind, candidate);
        if (!read.taken.contains(key)) {
            // Taken by the batch's own next rows, which the draw reads only
            // by their ids: the same number is never drawn twice in it.
            read.taken.insert(key);
            return candidate;
        }
    }
}

QString draw(const QSqlDatabase &db, NumberSeries series, QString *error, qint64 *running, bool keep,
    IssuedNumbersRead *batch = nullptr)
{
    const SeriesForm form = formOf(series);
    if (form.issued)
        return drawIssued(db, form, error, batch);
    QString year;
    if (form.dated && !academicYearOf(db, &year, error))
        return QString();
    qint64 number = running && *running > 0 ? *running : 0;
    if (number <= 0 && !nextRunning(db, form.table, &number, error))
        return QString();
    qint64 mark = 0;
    if (!readMark(db, form, &mark, error))
        return QString();
    number = std::max(number, mark + 1);
    // A number stands however its running part is padded, in capitals or
    // small letters: an older version wrote its paper codes unpadded
    // ("EXAM-2026-37", from the clock's seconds), another program may pad or
    // case them its own way, and the series never prints a number a reader
    // takes for one printed ("EXAM-2026-0037" beside "EXAM-2026-37"). Each
    // padding from none to two zeros past the series' own is asked, by the
    // table's own index of its numbers (a case-blind comparison would read
    // a ledger of vouchers whole at every draw).
    const int paddings = form.width + 2;
    const QString asked = QStringLiteral("?, ").repeated(2 * paddings - 1) + QLatin1Char('?');
    QSqlQuery taken(db);
    taken.prepare(form.itemKey
            ? QStringLiteral("SELECT 1 FROM %1 WHERE identity_key('item_code', %2) IN (%3) LIMIT 1")
                  .arg(QLatin1String(form.table), QLatin1String(form.column), asked)
            : QStringLiteral("SELECT 1 FROM %1 WHERE %2 IN (%3) LIMIT 1")
                  .arg(QLatin1String(form.table), QLatin1String(form.column), asked));
    const auto spelt = [&](qint64 running, int width) {
        const QString digits = QStringLiteral("%1").arg(running, width, 10, QLatin1Char('0'));
        return form.dated ? QStringLiteral("%1-%2-%3").arg(QLatin1String(form.prefix), year, digits)
                          : QStringLiteral("%1-%2").arg(QLatin1String(form.prefix), digits);
    };
    for (;; ++number) {
        const QString candidate = spelt(number, form.width);
        for (int width = 1; width <= paddings; ++width) {
            const QString spelling = spelt(number, width);
            for (const QString &cased : {spelling, spelling.toLower()})
                taken.addBindValue(form.itemKey ? identityKey(IdentityKind::ItemCode, cased) : cased);
        }
        if (!execPrepared(taken, error))
            return QString();
        const bool standing = taken.next();
        taken.finish();
        if (!standing) {
            if (keep && !keepMark(db, form, number, error))
                return QString();
            if (running)
                *running = number;
            return candidate;
        }
    }
}

// The series numbered by their table's sequence and kept by a mark.
constexpr NumberSeries kEverySeries[]
    = {NumberSeries::Receipt, NumberSeries::Invoice, NumberSeries::CreditNote, NumberSeries::Voucher,
        NumberSeries::ItemCode, NumberSeries::AssetTag, NumberSeries::WalletReceipt, NumberSeries::ExamPaper};

} // namespace

NumberSeries ledgerSeries(const QString &txType)
{
    if (txType == QLatin1String("INVOICE"))
        return NumberSeries::Invoice;
    if (txType == QLatin1String("CREDIT_NOTE"))
        return NumberSeries::CreditNote;
    return NumberSeries::Receipt;
}

static QString drawInTheWrite(
    const QSqlDatabase &db, NumberSeries series, QString *error, qint64 *running, IssuedNumbersRead *batch)
{
    if (!db.isOpen()) {
        setError(error, QStringLiteral("The school database is not open."));
        return QString();
    }
    if (TransactionGuard::depth(db.connectionName()) == 0) {
        setError(error,
            QStringLiteral("A number of the %1 series is drawn only inside the write that stores it; nothing "
                           "was saved.")
                .arg(QLatin1String(formOf(series).prefix)));
        return QString();
    }
    return draw(db, series, error, running, true, batch);
}

QString drawSeriesNumber(const QSqlDatabase &db, NumberSeries series, QString *error, qint64 *running)
{
    return drawInTheWrite(db, series, error, running, nullptr);
}

QString drawSeriesNumber(
    const QSqlDatabase &db, NumberSeries series, QString *error, IssuedNumbersRead *batch)
{
    return drawInTheWrite(db, series, error, nullptr, batch);
}

QString proposeSeriesNumber(const QSqlDatabase &db, NumberSeries series)
{
    if (!db.isOpen())
        return QString();
    return draw(db, series, nullptr, nullptr, false);
}

bool keepReplacedSchoolsNumbers(const QSqlDatabase &restored, const QString &replaced, QString *error)
{
    TransactionGuard tx(restored);
    if (!tx.started(error))
        return false;
    for (const NumberSeries series : kEverySeries) {
        const SeriesForm form = formOf(series);
        // The replaced school's high-water: its sequence, its highest row
        // and its own mark of the series, whichever is highest.
        QSqlQuery q(restored);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT MAX(COALESCE((SELECT seq FROM %1.sqlite_sequence WHERE name = ?), 0), "
                           "COALESCE((SELECT MAX(id) FROM %1.%2), 0), COALESCE((SELECT MAX(CAST(number "
                           "AS INTEGER)) FROM %1.issued_numbers WHERE series = ?), 0))")
                .arg(replaced, QLatin1String(form.table)));
        q.addBindValue(QString::fromLatin1(form.table));
        q.addBindValue(markName(form));
        if (!execPrepared(q, error))
            return false;
        const qint64 reached = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        if (reached > 0 && !keepMark(restored, form, reached, error))
            return false;
    }
    // An admission or staff number the replaced school issued (a learner
    // enrolled since the backup was made) stays issued.
    QSqlQuery issued(restored);
    issued.prepare(
        QStringLiteral("INSERT INTO main.issued_numbers (series, number) SELECT DISTINCT r.series, "
                       "r.number FROM %1.issued_numbers r WHERE r.series IN ('admission', 'staff') "
                       "AND NOT EXISTS (SELECT 1 FROM main.issued_numbers m WHERE m.series = "
                       "r.series AND m.number = r.number)")
            .arg(replaced));
    if (!execPrepared(issued, error))
        return false;
    return tx.commit(error);
}

} // namespace orvanta
