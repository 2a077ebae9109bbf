// Mobile-money statements: reading the pasted text, matching each payment to
// one learner, and posting the matched payments to the fee ledger.
#include "core/database/DatabaseManager.h"

#include "core/database/CsvUtil.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace orvanta {

namespace {

const QString kMatched = QStringLiteral("MATCHED");
const QString kAlreadyRecorded = QStringLiteral("ALREADY_RECORDED");

// An amount as statements write it: '.' for the decimal point, ',' to group
// thousands. False for anything else, including infinities and NaN.
bool readAmount(const QString &text, double *amount)
{
    QString digits = text;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = QLocale::c().toDouble(digits.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return false;
    *amount = value;
    return true;
}

// The date of a completion time, as "yyyy-MM-dd". Statements write the day
// first ("15/01/2026 10:20:30", "15-01-2026 10:20", "15.01.2026") or the year
// first ("2026-01-15 10:20:30", "2026-01-15T10:20:30", "2026/01/15"); a time
// may follow after a blank or a 'T'. Empty for anything else, and for a date
// or time that does not exist.
QString statementDate(const QString &text)
{
    static const QRegularExpression yearFirst(
        QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:(?:T|\\s+)(.*))?$"));
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4})(?:(?:T|\\s+)(.*))?$"));
    static const QRegularExpression timeOfDay(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?\\s*([AaPp][Mm])?$"));

    const QString value = text.trimmed();
    int year = 0;
    int month = 0;
    int day = 0;
    QString time;
    QRegularExpressionMatch m = yearFirst.match(value);
    if (m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
        time = m.captured(4).trimmed();
    } else {
        m = dayFirst.match(value);
        if (!m.hasMatch())
            return QString();
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
        time = m.captured(4).trimmed();
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return QString();
    if (!time.isEmpty()) {
        const QRegularExpressionMatch t = timeOfDay.match(time);
        if (!t.hasMatch())
            return QString();
        const int hour = t.captured(1).toInt();
        const bool twelveHour = !t.captured(4).isEmpty();
        if ((twelveHour && (hour < 1 || hour > 12)) || hour > 23 || t.captured(2).toInt() > 59
            || t.captured(3).toInt() > 59) {
            return QString();
        }
    }
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Account references, admission numbers and UPIs compare in this form:
// upper case, without white space and dashes.
QString normalisedKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('-'))
            key += c.toUpper();
    }
    return key;
}

// The words of a name in upper case; anything but letters and digits
// separates words, so "WANJIRU-MWANGI" and "Wanjiru Mwangi" read alike.
QStringList nameWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toUpper();
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// The learners, indexed for the two ways a payment finds its learner.
struct LearnerIndex
{
    QList<StudentRecord> learners;
    QHash<QString, QList<int>> byAccountKey; // normalised admission number and UPI
    QHash<QString, QList<int>> byFirstWord;  // first word of the name
    QList<QString> lastWord;

    explicit LearnerIndex(const QList<StudentRecord> &all)
        : learners(all)
    {
        lastWord.reserve(learners.size());
        for (int i = 0; i < learners.size(); ++i) {
            const StudentRecord &s = learners.at(i);
            const QString admission = normalisedKey(s.admissionNo);
            const QString upi = normalisedKey(s.nemisUpi);
            if (!admission.isEmpty())
                byAccountKey[admission].append(i);
            if (!upi.isEmpty() && upi != admission)
                byAccountKey[upi].append(i);
            const QStringList words = nameWords(s.fullName);
            lastWord.append(words.isEmpty() ? QString() : words.last());
            if (!words.isEmpty())
                byFirstWord[words.first()].append(i);
        }
    }

    // The one learner whose admission number or UPI is the account; -1 when
    // none or several are. `ambiguous` tells the two apart.
    int byAccount(const QString &account, bool *ambiguous) const
    {
        *ambiguous = false;
        const QString key = normalisedKey(account);
        if (key.isEmpty())
            return -1;
        const auto found = byAccountKey.constFind(key);
        if (found == byAccountKey.constEnd())
            return -1;
        QSet<int> distinct(found->cbegin(), found->cend());
        if (distinct.size() != 1) {
            *ambiguous = true;
            return -1;
        }
        return *distinct.cbegin();
    }

    // The one learner whose first and last name are both words of the payer
    // text; -1 when no learner or more than one fits.
    int byName(const QString &payer) const
    {
        const QStringList words = nameWords(payer);
        const QSet<QString> present(words.cbegin(), words.cend());
        int match = -1;
        for (const QString &word : present) {
            const auto found = byFirstWord.constFind(word);
            if (found == byFirstWord.constEnd())
                continue;
            for (const int i : *found) {
                if (!present.contains(lastWord.at(i)) || i == match)
                    continue;
                if (match >= 0)
                    return -1;
                match = i;
            }
        }
        return match;
    }
};

} // namespace

QList<MpesaStatementRow> DatabaseManager::parseMpesaStatement(const QString &text, QStringList *notes) const
{
    QList<MpesaStatementRow> rows;
    const LearnerIndex index(students(QString(), QString(), QString()));

    QSqlQuery known(db());
    known.prepare(
        QStringLiteral("SELECT 1 FROM fee_transactions WHERE UPPER(TRIM(reference_code)) = ? LIMIT 1"));

    // A statement saved from a spreadsheet may hold line breaks inside a
    // quoted cell (the details, above all); a record runs to its real end,
    // and an inch mark in the details ("5\" ruler") is a character of them.
    for (const CsvRecord &record : readCsv(text).records) {
        if (record.unclosedQuote) {
            if (notes) {
                notes->append(QStringLiteral("Line %1: a quoted cell is not closed; the line was not read.")
                                  .arg(record.line));
            }
            continue;
        }
        QStringList fields;
        fields.reserve(record.cells.size());
        for (const QString &cell : record.cells)
            fields.append(cell.trimmed());
        const QString &first = fields.first();
        if (first.startsWith(QLatin1String("Receipt"), Qt::CaseInsensitive)
            || first.startsWith(QLatin1String("Trans"), Qt::CaseInsensitive)) {
            continue; // header lines
        }
        if (fields.size() < 4)
            continue;

        MpesaStatementRow row;
        row.receiptNo = fields.at(0).toUpper();
        row.details = fields.at(2);
        row.senderName = fields.at(3);
        row.accountRef = fields.size() > 4 ? fields.at(4) : QString();

        double amount = 0.0;
        bool amountRead = fields.size() >= 6 && readAmount(fields.at(5), &amount);
        if (!amountRead)
            amountRead = readAmount(fields.last(), &amount);
        row.amount = amountRead ? roundToCents(amount) : 0.0;

        // The completion time becomes the posting date; a time given but not
        // readable keeps the line from being posted on a guessed day.
        const QString time = fields.at(1);
        const QString date = statementDate(time);
        row.completionTime = date.isEmpty() ? time : date;
        const bool dateUsable = time.isEmpty() || !date.isEmpty();

        if (!row.receiptNo.isEmpty()) {
            known.addBindValue(row.receiptNo);
            if (execPrepared(known) && known.next())
                row.matchStatus = kAlreadyRecorded;
            known.finish();
        }

        // Only a line that could be posted is matched: it needs a positive
        // amount and a readable date, and it needs exactly one learner.
        if (amountRead && row.amount > 0.0 && dateUsable) {
            bool ambiguous = false;
            int learner = index.byAccount(row.accountRef, &ambiguous);
            if (learner < 0 && !ambiguous)
                learner = index.byName(row.senderName);
            if (learner >= 0) {
                const StudentRecord &s = index.learners.at(learner);
                row.matchedStudentId = s.id;
                row.matchedAdmissionNo = s.admissionNo;
                row.matchedStudentName = s.fullName;
                row.matchedGradeLevel = s.gradeLevel;
                row.currentFeeBalance = s.feeBalance;
                if (row.matchStatus != kAlreadyRecorded)
                    row.matchStatus = kMatched;
            }
        }
        rows.append(row);
    }
    return rows;
}

int DatabaseManager::postMpesaPayments(
    const QList<MpesaStatementRow> &lines, QString *error, MpesaPostingReport *report)
{
    if (report)
        *report = MpesaPostingReport();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return 0;
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, database.lastError().text());
        return 0;
    }
    const QString today = Clock::now().toString(Qt::ISODate).section(QLatin1Char('T'), 0, 0);
    const QString term = currentTerm();
    const QString year = currentAcademicYear();
    const QString actor = actingUser().fullName;
    const QString recorder = actor.isEmpty() ? QStringLiteral("Bursar") : actor;

    QSqlQuery recorded(database);
    recorded.prepare(QStringLiteral("SELECT 1 FROM fee_transactions WHERE receipt_no = ? "
                                    "OR UPPER(TRIM(reference_code)) = ? LIMIT 1"));
    QSet<QString> postedNow;
    QStringList notPosted;
    int count = 0;
    double postedAmount = 0.0;
    for (const MpesaStatementRow &line : lines) {
        if (line.matchStatus != kMatched || line.matchedStudentId <= 0 || !(line.amount > 0.0)
            || !std::isfinite(line.amount)) {
            continue;
        }
        const QString receipt = line.receiptNo.trimmed().toUpper();
        if (receipt.isEmpty()) {
            notPosted.append(QStringLiteral("a line without receipt code (no way to tell a repeat)"));
            continue;
        }
        QString date = line.completionTime.trimmed();
        if (date.isEmpty())
            date = today;
        else if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
            date = statementDate(date);
        if (date.isEmpty()) {
            notPosted.append(QStringLiteral("%1 (unreadable date)").arg(receipt));
            continue;
        }
        const QString receiptNo = QStringLiteral("REC-MP-%1").arg(receipt);
        // A receipt twice in the statement is told apart from one that an
        // earlier posting recorded: the bursar looks for the first in the
        // statement, for the second in the ledger.
        if (postedNow.contains(receipt)) {
            notPosted.append(QStringLiteral("%1 (repeated in the statement)").arg(receipt));
            continue;
        }
        recorded.addBindValue(receiptNo);
        recorded.addBindValue(receipt);
        if (!execPrepared(recorded, error))
            return 0; // the guard rolls back
        const bool seen = recorded.next();
        recorded.finish();
        if (seen) {
            notPosted.append(QStringLiteral("%1 (already recorded)").arg(receipt));
            continue;
        }

        FeeTransactionRecord payment;
        payment.receiptNo = receiptNo;
        payment.studentId = line.matchedStudentId;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = roundToCents(line.amount);
        payment.votehead = line.votehead.trimmed().isEmpty() ? QStringLiteral("Tuition") : line.votehead;
        payment.paymentMethod = QStringLiteral("M-Pesa Paybill");
        payment.referenceCode = receipt;
        payment.term = term;
        payment.academicYear = year;
        payment.txDate = date;
        payment.recordedBy = recorder;
        QString failure;
        if (!recordFeeTransaction(payment, &failure)) {
            setError(error, QStringLiteral("Posting %1 failed: %2").arg(receipt, failure));
            return 0; // the guard rolls the whole posting back
        }
        postedNow.insert(receipt);
        ++count;
        postedAmount = roundToCents(postedAmount + payment.amount);
    }
    if (count > 0 && !tx.commit(error))
        return 0;
    if (report) {
        report->posted = count;
        report->postedAmount = postedAmount;
        report->notPosted = notPosted;
    }
    if (!notPosted.isEmpty()) {
        setError(error,
            QStringLiteral("%1 line(s) were not posted: %2.")
                .arg(QString::number(notPosted.size()), notPosted.join(QStringLiteral(", "))));
    }
    return count;
}

} // namespace orvanta
