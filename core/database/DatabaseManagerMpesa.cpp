// Mobile-money statements: reading the pasted text, matching each payment to
// one learner, and posting the matched payments to the fee ledger.
#include "core/database/DatabaseManager.h"

#include "core/database/CsvUtil.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/StatementText.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace orvanta {

namespace {

const QString kMatched = QStringLiteral("MATCHED");
const QString kAlreadyRecorded = QStringLiteral("ALREADY_RECORDED");
const QString kNotAPayment = QStringLiteral("NOT_A_PAYMENT");

// The words an amount may carry: the school's currency code and symbol and,
// for shillings, the ways statements and spreadsheets write them.
QStringList currencyWordsOf(const QString &code, const QString &symbol)
{
    QStringList words{code, symbol};
    if (code.compare(QLatin1String("KES"), Qt::CaseInsensitive) == 0) {
        words << QStringLiteral("KES") << QStringLiteral("KSh") << QStringLiteral("Kshs")
              << QStringLiteral("Sh") << QStringLiteral("Shs");
    }
    return words;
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
    return wordsOf(text.toUpper());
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
    auto note = [notes](int line, const QString &why) {
        if (notes)
            notes->append(QStringLiteral("Line %1: %2; the line was not read.").arg(line).arg(why));
    };

    // A statement saved from a spreadsheet may hold line breaks inside a
    // quoted cell (the details, above all); a record runs to its real end,
    // and an inch mark in the details ("5\" ruler") is a character of them.
    const CsvTable table = readCsv(text);

    // The lines to read, each under the header above it (or none). The
    // decimal mark and the order of day and month are the statement's, so
    // every line is first placed before any is read.
    struct Candidate
    {
        int line = 0;
        QStringList fields;
        StatementLayout layout;
    };
    QList<Candidate> candidates;
    StatementLayout layout;
    bool layoutReadable = true;
    QHash<int, int> headerlessWidths;
    for (const CsvRecord &record : table.records) {
        if (record.unclosedQuote) {
            note(record.line, QStringLiteral("a quoted cell is not closed"));
            continue;
        }
        QStringList fields;
        fields.reserve(record.cells.size());
        for (const QString &cell : record.cells)
            fields.append(cell.trimmed());
        if (isStatementHeader(fields)) {
            // A title above the statement ("Transactions for January") is
            // passed over, as a short line is.
            if (filledWidth(fields) < 4)
                continue;
            layout = statementLayoutOf(fields);
            layoutReadable = layout.amount >= 0;
            if (!layoutReadable && notes) {
                QStringList headings;
                for (const QString &heading : fields) {
                    if (!heading.isEmpty())
                        headings << QStringLiteral("\u201C%1\u201D").arg(heading);
                }
                notes->append(
                    QStringLiteral("Line %1: the header names no Paid In column (its headings: %2); "
                                   "the lines under it were not read.")
                        .arg(record.line)
                        .arg(headings.join(QStringLiteral(", "))));
            }
            continue;
        }
        if (!layoutReadable || fields.size() < 4)
            continue;
        if (!layout.headed)
            ++headerlessWidths[filledWidth(fields)];
        candidates.append({record.line, fields, layout});
    }

    // Without a header, the width most lines share stands for it.
    int usualWidth = 0;
    int usualCount = 0;
    for (auto it = headerlessWidths.cbegin(); it != headerlessWidths.cend(); ++it) {
        if (it.value() > usualCount || (it.value() == usualCount && it.key() < usualWidth)) {
            usualWidth = it.key();
            usualCount = it.value();
        }
    }

    // The amount and completion-time cells by the layouts; the Part's short
    // lines (four or five fields, no header) keep their amount last.
    auto amountCell = [](const Candidate &c) {
        if (!c.layout.headed && c.fields.size() < 6)
            return c.fields.last();
        return c.layout.amount < c.fields.size() ? c.fields.at(c.layout.amount) : QString();
    };
    auto fieldOf = [](const Candidate &c, int index) {
        return index >= 0 && index < c.fields.size() ? c.fields.at(index) : QString();
    };
    const QStringList currency
        = currencyWordsOf(setting(QStringLiteral("currency_code"), QStringLiteral("KES")),
            setting(QStringLiteral("currency_symbol"), QStringLiteral("KES")));
    QStringList amounts;
    QStringList times;
    for (const Candidate &c : candidates) {
        amounts << amountCell(c);
        times << fieldOf(c, c.layout.time);
    }
    const DecimalMark mark = statementDecimalMark(amounts, currency);
    const DayMonthOrder order = statementDayMonthOrder(times);

    const LearnerIndex index(students(QString(), QString(), QString()));
    QSqlQuery known(db());
    known.prepare(
        QStringLiteral("SELECT 1 FROM fee_transactions WHERE UPPER(TRIM(reference_code)) = ? LIMIT 1"));
    static const QRegularExpression groupDigits(QStringLiteral("^-?\\d{1,3}$"));
    static const QRegularExpression groupTail(QStringLiteral("^\\d{3}(\\.\\d+)?$"));

    for (const Candidate &c : candidates) {
        const QStringList &fields = c.fields;
        const int width = filledWidth(fields);
        // A line wider than its header has a cell cut in two (an amount
        // written 1,500.00 without quotes in a comma file): every cell after
        // the cut would be read from its neighbour's column.
        if (c.layout.headed && width > c.layout.width) {
            note(c.line,
                QStringLiteral("it has %1 cells where the header has %2 (an amount such as 1,500.00 needs "
                               "quotes in a comma-separated statement)")
                    .arg(width)
                    .arg(c.layout.width));
            continue;
        }
        if (!c.layout.headed && width > usualWidth) {
            note(c.line,
                QStringLiteral("it has %1 cells where the statement's other lines have %2 (an amount such as "
                               "1,500.00 needs quotes in a comma-separated statement)")
                    .arg(width)
                    .arg(usualWidth));
            continue;
        }
        if (!c.layout.headed && table.delimiter == QLatin1Char(',') && fields.size() > 6
            && groupDigits.match(fields.at(5)).hasMatch() && groupTail.match(fields.at(6)).hasMatch()) {
            note(c.line,
                QStringLiteral("the amount seems cut at its thousands comma ('%1' then '%2'); write it in "
                               "quotes or without the comma")
                    .arg(fields.at(5), fields.at(6)));
            continue;
        }

        MpesaStatementRow row;
        row.receiptNo = fieldOf(c, c.layout.receipt).toUpper();
        row.details = fieldOf(c, c.layout.details);
        row.senderName = fieldOf(c, c.layout.sender);
        row.accountRef = fieldOf(c, c.layout.account);

        // No Paid In amount is a line that paid nothing in (a withdrawal, a
        // reversal): listed, never posted, and never read from the Balance
        // or any other column.
        const QString paidIn = amountCell(c);
        bool payment = false;
        if (!paidIn.isEmpty()) {
            const StatementAmount amount = readStatementAmount(paidIn, mark, currency);
            if (!amount.read) {
                note(c.line, amount.problem);
                continue;
            }
            row.amount = roundToCents(amount.value);
            payment = row.amount > 0.0;
        }

        // The completion time becomes the posting date; a payment whose time
        // cannot be read is not posted on a guessed day.
        const QString time = fieldOf(c, c.layout.time);
        row.completionTime = time;
        if (!time.isEmpty()) {
            const StatementDate date = readStatementDate(time, order);
            if (!date.iso.isEmpty()) {
                row.completionTime = date.iso;
            } else if (payment) {
                note(c.line, date.problem);
                continue;
            }
        }

        if (!payment) {
            row.matchStatus = kNotAPayment;
            rows.append(row);
            continue;
        }
        if (!row.receiptNo.isEmpty()) {
            known.addBindValue(row.receiptNo);
            if (execPrepared(known) && known.next())
                row.matchStatus = kAlreadyRecorded;
            known.finish();
        }

        // A payment needs exactly one learner.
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
        rows.append(row);
    }
    return rows;
}

bool DatabaseManager::planMpesaPosting(
    const QList<MpesaStatementRow> &lines, MpesaPostingPlan *plan, QString *error) const
{
    *plan = MpesaPostingPlan();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QString today = Clock::now().toString(Qt::ISODate).section(QLatin1Char('T'), 0, 0);
    QSqlQuery recorded(database);
    recorded.prepare(QStringLiteral("SELECT 1 FROM fee_transactions WHERE receipt_no = ? "
                                    "OR UPPER(TRIM(reference_code)) = ? LIMIT 1"));
    QSet<QString> credited;
    plan->verdicts.reserve(lines.size());
    plan->postingDates.reserve(lines.size());
    for (const MpesaStatementRow &line : lines) {
        MpesaLineVerdict verdict = MpesaLineVerdict::Credit;
        QString date;
        const QString receipt = line.receiptNo.trimmed().toUpper();
        if (line.matchStatus != kMatched || line.matchedStudentId <= 0 || !(line.amount > 0.0)
            || !std::isfinite(line.amount)) {
            verdict = MpesaLineVerdict::NotMatched;
        } else if (receipt.isEmpty()) {
            verdict = MpesaLineVerdict::NoReceipt;
            plan->notCredited.append(QStringLiteral("a line without receipt code (no way to tell a repeat)"));
        } else {
            date = line.completionTime.trimmed();
            if (date.isEmpty())
                date = today;
            else if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
                date = readStatementDate(date, DayMonthOrder::Unsettled).iso;
            // A receipt twice in the statement is told apart from one that an
            // earlier posting recorded: the bursar looks for the first in the
            // statement, for the second in the ledger.
            if (date.isEmpty()) {
                verdict = MpesaLineVerdict::UnreadableDate;
                plan->notCredited.append(QStringLiteral("%1 (unreadable date)").arg(receipt));
            } else if (credited.contains(receipt)) {
                verdict = MpesaLineVerdict::Repeated;
                ++plan->repeated;
                plan->notCredited.append(QStringLiteral("%1 (repeated in the statement)").arg(receipt));
            } else {
                recorded.addBindValue(QStringLiteral("REC-MP-%1").arg(receipt));
                recorded.addBindValue(receipt);
                if (!execPrepared(recorded, error)) {
                    *plan = MpesaPostingPlan();
                    return false;
                }
                const bool seen = recorded.next();
                recorded.finish();
                if (seen) {
                    verdict = MpesaLineVerdict::AlreadyRecorded;
                    plan->notCredited.append(QStringLiteral("%1 (already recorded)").arg(receipt));
                }
            }
        }
        if (verdict == MpesaLineVerdict::Credit) {
            credited.insert(receipt);
            ++plan->toCredit;
            plan->amount = roundToCents(plan->amount + roundToCents(line.amount));
        } else {
            date.clear();
        }
        plan->verdicts.append(verdict);
        plan->postingDates.append(date);
    }
    return true;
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
    // The plan is made inside the transaction, so what it finds in the
    // ledger is what the posting adds to.
    MpesaPostingPlan plan;
    if (!planMpesaPosting(lines, &plan, error))
        return 0;
    const QString term = currentTerm();
    const QString year = currentAcademicYear();
    const QString actor = actingUser().fullName;
    const QString recorder = actor.isEmpty() ? QStringLiteral("Bursar") : actor;

    int count = 0;
    double postedAmount = 0.0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (plan.verdicts.at(i) != MpesaLineVerdict::Credit)
            continue;
        const MpesaStatementRow &line = lines.at(i);
        const QString receipt = line.receiptNo.trimmed().toUpper();
        FeeTransactionRecord payment;
        payment.receiptNo = QStringLiteral("REC-MP-%1").arg(receipt);
        payment.studentId = line.matchedStudentId;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = roundToCents(line.amount);
        payment.votehead = line.votehead.trimmed().isEmpty() ? QStringLiteral("Tuition") : line.votehead;
        payment.paymentMethod = QStringLiteral("M-Pesa Paybill");
        payment.referenceCode = receipt;
        payment.term = term;
        payment.academicYear = year;
        payment.txDate = plan.postingDates.at(i);
        payment.recordedBy = recorder;
        QString failure;
        if (!recordFeeTransaction(payment, &failure)) {
            setError(error, QStringLiteral("Posting %1 failed: %2").arg(receipt, failure));
            return 0; // the guard rolls the whole posting back
        }
        ++count;
        postedAmount = roundToCents(postedAmount + payment.amount);
    }
    if (count > 0 && !tx.commit(error))
        return 0;
    if (report) {
        report->posted = count;
        report->postedAmount = postedAmount;
        report->notPosted = plan.notCredited;
    }
    if (!plan.notCredited.isEmpty()) {
        setError(error,
            QStringLiteral("%1 line(s) were not posted: %2.")
                .arg(QString::number(plan.notCredited.size()), plan.notCredited.join(QStringLiteral(", "))));
    }
    return count;
}

} // namespace orvanta
