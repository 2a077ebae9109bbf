// Mobile-money statements: reading the pasted text, matching each payment to
// one learner, and posting the matched payments to the fee ledger.
#include "core/database/DatabaseManager.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"

#include "core/database/CsvUtil.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/OutsideFileReaders.h"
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

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvanta {

[[maybe_unused]] const bool kStatementReaderRegistered
    = registerOutsideFileReader("statement", "parseMpesaStatement");

namespace {

const QString kMatched = QStringLiteral("MATCHED");
const QString kAlreadyRecorded = QStringLiteral("ALREADY_RECORDED");
const QString kNotAPayment = QStringLiteral("NOT_A_PAYMENT");
const QString kUnmatched = QStringLiteral("UNMATCHED");
const QString kReversed = QStringLiteral("REVERSED");
const QString kReversesPosted = QStringLiteral("REVERSES_POSTED");
// How many days after today a statement line may be dated and still be
// credited: a provider a time zone ahead stamps this evening's payment with
// tomorrow's date.
constexpr int kStatementDaysAhead = 1;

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

// Account references, admission numbers and UPIs compare in the admission
// number's key form (identityKey), as every other reader compares them.
QString normalisedKey(const QString &text)
{
    return identityKey(IdentityKind::AdmissionNumber, text);
}

// The words of a name in upper case; anything but letters and digits
// separates words, so "WANJIRU-MWANGI" and "Wanjiru Mwangi" read alike.
QStringList nameWords(const QString &text)
{
    return wordsOf(text.toUpper());
}

// The learners' keys, indexed for the two ways a payment finds its learner:
// read once a statement (id, admission number, UPI and name alone), so that
// a line costs one hash look-up whatever the size of the school; what the
// preview shows of a matched learner is read by id, once a learner.
struct LearnerIndex
{
    QList<int> ids;
    QHash<QString, QList<int>> byAccountKey; // normalised admission number and UPI
    QHash<QString, QList<int>> byFirstWord;  // first word of the name
    QList<QString> lastWord;

    // False when the learners could not be read: no line is matched then.
    bool read(const QSqlDatabase &database)
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, admission_no, nemis_upi, full_name FROM students"));
        return readRows(q, [&] {
            const int i = int(ids.size());
            ids.append(q.value(0).toInt());
            const QString admission = normalisedKey(q.value(1).toString());
            const QString upi = normalisedKey(q.value(2).toString());
            if (!admission.isEmpty())
                byAccountKey[admission].append(i);
            if (!upi.isEmpty() && upi != admission)
                byAccountKey[upi].append(i);
            const QStringList words = nameWords(q.value(3).toString());
            lastWord.append(words.isEmpty() ? QString() : words.last());
            if (!words.isEmpty())
                byFirstWord[words.first()].append(i);
        });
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

// What the preview shows of a matched learner, read by id through the
// primary key and the ledger's per-learner index.
struct MatchedLearner
{
    bool found = false;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    double feeBalance = 0.0;
};

class MatchedLearners
{
public:
    explicit MatchedLearners(const QSqlDatabase &database)
        : m_query(database)
    {
        m_query.prepare(QStringLiteral(
            "SELECT s.admission_no, s.full_name, s.grade_level, "
            "(SELECT COALESCE(SUM(CASE WHEN f.tx_type = 'INVOICE' THEN f.amount ELSE -f.amount END), 0.0) "
            "FROM fee_transactions f WHERE f.student_id = s.id) FROM students s WHERE s.id = ?"));
    }

    MatchedLearner of(int id)
    {
        const auto known = m_seen.constFind(id);
        if (known != m_seen.constEnd())
            return *known;
        MatchedLearner learner;
        m_query.addBindValue(id);
        if (execPrepared(m_query) && m_query.next()) {
            learner.found = true;
            learner.admissionNo = m_query.value(0).toString();
            learner.fullName = m_query.value(1).toString();
            learner.gradeLevel = m_query.value(2).toString();
            learner.feeBalance = roundToCents(m_query.value(3).toDouble());
        }
        m_query.finish();
        m_seen.insert(id, learner);
        return learner;
    }

private:
    QSqlQuery m_query;
    QHash<int, MatchedLearner> m_seen;
};

// A payment the ledger holds under a receipt, with its learner.
struct PostedPayment
{
    bool found = false;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString date;
};

// The payment a reversal names is found as the posting finds a code already
// recorded: at the reference's key (a code keyed at the desk with spaces, in
// small letters or with the provider's name before it is the same payment),
// or under the receipt an older version's posting gave it.
PostedPayment postedPaymentOf(const QSqlDatabase &database, const QString &receipt)
{
    PostedPayment posted;
    if (receipt.isEmpty())
        return posted;
    const Place &place = *keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key"));
    const QString key = placeKey(place, {receipt});
    QList<qint64> atKey;
    if (!key.isEmpty() && !rowsAtPlace(database, place, key, {}, &atKey))
        return posted;
    QStringList ids;
    for (const qint64 id : std::as_const(atKey))
        ids << QString::number(id);
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT f.student_id, s.admission_no, s.full_name, s.grade_level, f.tx_date FROM fee_transactions f "
        "JOIN students s ON s.id = f.student_id WHERE f.tx_type = 'PAYMENT' "
        "AND (f.id IN (SELECT value FROM json_each(?)) OR f.receipt_no = ? COLLATE NOCASE) ORDER BY f.id "
        "LIMIT 1"));
    q.addBindValue(QStringLiteral("[%1]").arg(ids.join(QLatin1Char(','))));
    q.addBindValue(QStringLiteral("REC-MP-%1").arg(receipt));
    if (execPrepared(q) && q.next()) {
        posted.found = true;
        posted.studentId = q.value(0).toInt();
        posted.admissionNo = q.value(1).toString();
        posted.fullName = q.value(2).toString();
        posted.gradeLevel = q.value(3).toString();
        posted.date = q.value(4).toString();
    }
    return posted;
}

QString quotedCell(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The note for a cell a file in another encoding damaged, as the learner
// and mark readers give it.
QString damagedCellWhy(int column, const QString &heading)
{
    const QString where = heading.isEmpty() ? QStringLiteral("column %1").arg(column)
                                            : QStringLiteral("column %1 (%2)").arg(column).arg(heading);
    return QStringLiteral(
        "%1 holds a NUL or another control character, which typed text never holds: the file "
        "is in another encoding than it was read in (save it as CSV UTF-8 and read it again)")
        .arg(where);
}

// A line that undoes another (a reversal, a refund), kept until every line
// is read: the payment it names may come after it.
struct Undoing
{
    int row = 0;
    int line = 0;
    QString linked; // the receipt it names, as a key; empty when it names none
    double magnitude = 0.0;
};

// The one receipt of this statement's payments that a reversal's details
// name ("Reversal of QB12XY9 by ..."), as bank and wallet exports without a
// linked-receipt column write it; empty when they name none or more than
// one. Only this statement's own receipts are looked for, so a word of the
// details is never taken for a receipt it merely resembles.
QString receiptNamedInDetails(const QString &details, const QHash<QString, QList<int>> &paymentsByReceipt)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString found;
    for (const QString &token : details.split(blanks, Qt::SkipEmptyParts)) {
        qsizetype first = 0;
        qsizetype last = token.size();
        while (first < last && !token.at(first).isLetterOrNumber())
            ++first;
        while (last > first && !token.at(last - 1).isLetterOrNumber())
            --last;
        const QString key = statementReceiptKey(token.mid(first, last - first));
        if (key.isEmpty() || !paymentsByReceipt.contains(key) || key == found)
            continue;
        if (!found.isEmpty())
            return QString();
        found = key;
    }
    return found;
}

// A reversal undoes the payment it names: one in the same statement is held
// back, one the ledger already holds is listed for the bursar with its
// learner (the posting stays until it is reversed by hand), and one that
// names no receipt holds back every payment of the statement it may undo
// (same amount, same account or payer), since a payment credited and then
// reversed at the provider owes the school's books nothing.
void holdBackReversedPayments(const QSqlDatabase &database, QList<MpesaStatementRow> &rows,
    const QList<Undoing> &undoings, QStringList *notes)
{
    if (undoings.isEmpty())
        return;
    auto remark = [notes](const QString &text) {
        if (notes)
            notes->append(text);
    };
    auto isPayment = [&rows](int i) {
        const QString &status = rows.at(i).matchStatus;
        return status == kMatched || status == kAlreadyRecorded || status == kUnmatched
            || status == kReversed;
    };
    QHash<QString, QList<int>> paymentsByReceipt;
    for (int i = 0; i < rows.size(); ++i) {
        if (isPayment(i) && !rows.at(i).receiptNo.isEmpty())
            paymentsByReceipt[rows.at(i).receiptNo].append(i);
    }
    auto reverser = [&rows](const Undoing &u) {
        const QString &receipt = rows.at(u.row).receiptNo;
        return receipt.isEmpty() ? QStringLiteral("the reversal on line %1").arg(u.line)
                                 : QStringLiteral("%1 on line %2").arg(receipt).arg(u.line);
    };
    // Whether the payment was in the ledger before it was held back.
    auto holdBack = [&](int i, const Undoing &u) {
        MpesaStatementRow &payment = rows[i];
        const bool posted = payment.matchStatus == kAlreadyRecorded;
        payment.matchStatus = kReversed;
        payment.reason = QStringLiteral("undone by %1").arg(reverser(u));
        return posted;
    };
    auto reversesPosted = [&](const Undoing &u, const QString &receipt) {
        const PostedPayment posted = postedPaymentOf(database, receipt);
        if (!posted.found)
            return false;
        MpesaStatementRow &reversal = rows[u.row];
        reversal.matchStatus = kReversesPosted;
        reversal.matchedStudentId = posted.studentId;
        reversal.matchedAdmissionNo = posted.admissionNo;
        reversal.matchedStudentName = posted.fullName;
        reversal.matchedGradeLevel = posted.gradeLevel;
        reversal.reason = QStringLiteral("it undoes %1, already posted to %2 (%3) on %4: that posting stays "
                                         "until it is reversed by hand")
                              .arg(receipt, posted.fullName, posted.admissionNo, posted.date);
        remark(
            QStringLiteral("Line %1: it undoes %2, already posted to %3 (%4) on %5; that posting stays until "
                           "you reverse it by hand.")
                .arg(u.line)
                .arg(receipt, posted.fullName, posted.admissionNo, posted.date));
        return true;
    };

    QList<QString> accountKeys;
    QList<QStringList> payerWords;
    QHash<QString, QList<int>> rowsByAccount;
    QHash<QString, QList<int>> rowsByPayer;
    for (const MpesaStatementRow &row : std::as_const(rows)) {
        accountKeys.append(normalisedKey(row.accountRef));
        QStringList words = nameWords(row.senderName);
        words.sort();
        payerWords.append(words);
        rowsByAccount[accountKeys.last()].append(int(accountKeys.size()) - 1);
        rowsByPayer[words.join(QLatin1Char(' '))].append(int(payerWords.size()) - 1);
    }

    // The lines that undo another, by their own receipt: a line may give
    // back what one of them took out.
    QHash<QString, int> undoingByReceipt;
    QHash<int, int> undoingLine;
    for (const Undoing &u : undoings) {
        if (!rows.at(u.row).receiptNo.isEmpty())
            undoingByReceipt.insert(rows.at(u.row).receiptNo, u.row);
        undoingLine.insert(u.row, u.line);
    }
    for (const Undoing &u : undoings) {
        QString target = u.linked;
        if (target.isEmpty() && paymentsByReceipt.contains(rows.at(u.row).receiptNo))
            target = rows.at(u.row).receiptNo; // the reversal carries its payment's own receipt
        if (target.isEmpty())
            target = receiptNamedInDetails(rows.at(u.row).details, paymentsByReceipt);
        if (!target.isEmpty()) {
            const auto inStatement = paymentsByReceipt.constFind(target);
            if (inStatement != paymentsByReceipt.constEnd()) {
                // A line under the payment's receipt that takes out less or
                // more than it paid (a charge of 15.00 under a payment of
                // 1,500.00) does not undo it: the payment is held for what
                // the statement truly shows, a receipt with money out under it.
                QList<int> whole;
                QList<int> other;
                for (const int i : *inStatement) {
                    if (u.magnitude > 0.0 && roundToCents(rows.at(i).amount) != roundToCents(u.magnitude))
                        other << i;
                    else
                        whole << i;
                }
                bool posted = false;
                for (const int i : std::as_const(whole))
                    posted = holdBack(i, u) || posted;
                for (const int i : std::as_const(other)) {
                    MpesaStatementRow &payment = rows[i];
                    payment.matchStatus = kReversed;
                    payment.reason = QStringLiteral("%1 takes %2 out under its receipt, not its amount of %3")
                                         .arg(reverser(u), plainAmount(u.magnitude),
                                             plainAmount(roundToCents(payment.amount)));
                    remark(QStringLiteral(
                        "Line %1: it takes %2 out under the receipt of the payment %3 (%4), not its whole "
                        "amount: the payment was held back; post it by hand if it stands.")
                               .arg(u.line)
                               .arg(plainAmount(u.magnitude), target,
                                   plainAmount(roundToCents(payment.amount))));
                }
                if (!whole.isEmpty() && (!posted || !reversesPosted(u, target)))
                    rows[u.row].reason += QStringLiteral("; it undoes %1 of this statement").arg(target);
                else if (whole.isEmpty())
                    rows[u.row].reason
                        += QStringLiteral("; it stands under the receipt of %1 of this statement")
                               .arg(target);
            } else if (const auto undone = undoingByReceipt.constFind(target);
                       undone != undoingByReceipt.constEnd() && undone.value() != u.row) {
                // A reversal of a reversal: the provider gave back what a
                // line of this statement took out. Nothing is credited for
                // it, and the bursar is told which payment it bears on,
                // never that the statement holds no such receipt.
                const int line = undoingLine.value(undone.value());
                rows[u.row].reason
                    += QStringLiteral("; it gives back what %1 on line %2 took out").arg(target).arg(line);
                remark(QStringLiteral(
                    "Line %1: it gives back what %2 on line %3 took out (a reversal of a reversal): nothing "
                    "was credited for it; post by hand the payment %2 undid if the money stands in the "
                    "account.")
                           .arg(u.line)
                           .arg(target)
                           .arg(line));
            } else if (!reversesPosted(u, target)) {
                rows[u.row].reason
                    += QStringLiteral("; it names %1, which neither this statement nor the ledger holds")
                           .arg(target);
                remark(QStringLiteral(
                    "Line %1: a reversal names %2, which neither this statement nor the ledger "
                    "holds; nothing was held back.")
                           .arg(u.line)
                           .arg(target));
            }
            continue;
        }
        // A reversal that names no receipt may undo any payment of the same
        // amount by the same account or payer: each is held back.
        const QString &account = accountKeys.at(u.row);
        const QStringList &payer = payerWords.at(u.row);
        QStringList held;
        // Only the lines of the same account (or payer) are asked: a
        // statement of many reversals costs a look-up each, not a pass.
        const QList<int> party = !account.isEmpty() ? rowsByAccount.value(account)
            : payer.isEmpty()                       ? QList<int>()
                                                    : rowsByPayer.value(payer.join(QLatin1Char(' ')));
        for (const int i : party) {
            if (!isPayment(i))
                continue;
            const bool sameParty = !account.isEmpty() ? accountKeys.at(i) == account
                                                      : !payer.isEmpty() && payerWords.at(i) == payer;
            const bool sameAmount
                = u.magnitude <= 0.0 || roundToCents(rows.at(i).amount) == roundToCents(u.magnitude);
            if (!sameParty || !sameAmount)
                continue;
            holdBack(i, u);
            held << (rows.at(i).receiptNo.isEmpty() ? QStringLiteral("a line without receipt")
                                                    : rows.at(i).receiptNo);
        }
        const QString amount
            = u.magnitude > 0.0 ? QStringLiteral(" of %1").arg(plainAmount(u.magnitude)) : QString();
        if (!held.isEmpty()) {
            rows[u.row].reason += QStringLiteral("; it may undo %1").arg(held.join(QStringLiteral(", ")));
            remark(QStringLiteral(
                "Line %1: a reversal%2 names no receipt; the payment(s) of this statement it may "
                "undo were held back (%3): post by hand any it does not undo.")
                       .arg(u.line)
                       .arg(amount, held.join(QStringLiteral(", "))));
        } else {
            remark(QStringLiteral(
                "Line %1: a reversal%2 names no receipt this statement holds; look in the ledger "
                "for the payment it undoes.")
                       .arg(u.line)
                       .arg(amount));
        }
    }
}

// A line that takes money out of the school's account (a debit, a
// withdrawal, a negative amount, a Dr side), with what it names.
struct MoneyOut
{
    int row = 0;
    int line = 0;
    QSet<QString> keys;
    double magnitude = 0.0;
};

// What a line names that another line of the statement may name again: its
// account, its receipt or reference, its cheque's number, and each word of
// its details that carries a digit and is no date ("CHQ 004512"). A cheque
// returned, an EFT recalled or a chargeback names the credit it takes back
// by one of them.
QSet<QString> namedKeys(const MpesaStatementRow &row, const QString &cheque)
{
    QSet<QString> keys;
    const auto add = [&keys](const QString &text) {
        const QString key = normalisedKey(text);
        if (key.size() >= 3)
            keys.insert(key);
    };
    add(row.accountRef);
    add(row.receiptNo);
    add(cheque);
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}\\-/.]+"));
    for (const QString &token : row.details.split(separators, Qt::SkipEmptyParts)) {
        const bool digit = std::any_of(token.cbegin(), token.cend(), [](QChar ch) { return ch.isDigit(); });
        // A year ("FEES TERM 1 2026", "LPO SUPPLIES 2026") names the
        // period, not the money: many lines of a statement write it.
        static const QRegularExpression year(QStringLiteral("^(?:19|20)[0-9]{2}$"));
        if (!digit || token.size() < 4 || year.match(token).hasMatch()
            || !readStatementDate(token, DayMonthOrder::DayFirst).iso.isEmpty()
            || !readStatementDate(token, DayMonthOrder::MonthFirst).iso.isEmpty())
            continue;
        add(token);
    }
    return keys;
}

// A credit that a line of money out of the same statement takes back (the
// same amount under the same account, reference or cheque number) never
// stayed with the school, whatever words the money-out line uses ("RETURNED
// CHQ ... REFER TO DRAWER", "EFT RECALL", "CHARGEBACK"): the credit is held
// back with a note naming both lines. A key every line of a statement of
// three or more lines carries is the statement's own, and names no payer.
// Gives back the money-out lines that took back a credit: each takes back
// one credit only, since two payments of one fee by one learner and one
// recall leave one payment with the school.
QSet<int> holdBackReturnedCredits(QList<MpesaStatementRow> &rows, const QList<int> &lineOf,
    QList<QSet<QString>> keysOf, const QList<MoneyOut> &moneyOutLines,
    const std::function<int(const QString &)> &learnerOfAccount, QStringList *notes)
{
    QSet<int> used;
    if (moneyOutLines.isEmpty())
        return used;
    // A key every line of a statement of three or more lines names (its
    // own account, as a column or in each narrative: "CASH DEP AC
    // 0110223344") is the statement's own, and names no payer.
    if (rows.size() >= 3 && !keysOf.isEmpty()) {
        QSet<QString> everywhere = keysOf.first();
        for (const QSet<QString> &keys : std::as_const(keysOf)) {
            everywhere.intersect(keys);
            if (everywhere.isEmpty())
                break;
        }
        // A learner's admission number on every line is a statement of
        // that learner's payments (an export filtered to one account), and
        // still names the payer.
        for (auto it = everywhere.begin(); it != everywhere.end();) {
            if (learnerOfAccount(*it) > 0)
                it = everywhere.erase(it);
            else
                ++it;
        }
        for (QSet<QString> &keys : keysOf)
            keys.subtract(everywhere);
    }
    // The money-out lines by amount (in cents) and each key they name: a
    // credit looks up its own keys, whatever the statement's length.
    QHash<QPair<qint64, QString>, int> outByKey;
    for (int o = int(moneyOutLines.size()) - 1; o >= 0; --o) {
        const MoneyOut &out = moneyOutLines.at(o);
        const qint64 cents = qRound64(roundToCents(out.magnitude) * 100.0);
        for (const QString &key : keysOf.at(out.row))
            outByKey.insert({cents, key}, o);
    }
    for (int i = 0; i < rows.size(); ++i) {
        MpesaStatementRow &credit = rows[i];
        if (credit.matchStatus != kMatched && credit.matchStatus != kAlreadyRecorded
            && credit.matchStatus != kUnmatched)
            continue;
        const qint64 cents = qRound64(roundToCents(credit.amount) * 100.0);
        int taken = -1;
        QStringList named;
        for (const QString &key : keysOf.at(i)) {
            const auto found = outByKey.constFind({cents, key});
            if (found == outByKey.constEnd() || (taken >= 0 && found.value() != taken)
                || used.contains(found.value()))
                continue;
            taken = found.value();
            named << key;
        }
        if (taken >= 0) {
            used.insert(taken);
            const MoneyOut &out = moneyOutLines.at(taken);
            named.sort();
            const bool posted = credit.matchStatus == kAlreadyRecorded;
            credit.matchStatus = kReversed;
            credit.reason
                = QStringLiteral("line %1 takes the same %2 out under %3")
                      .arg(out.line)
                      .arg(plainAmount(roundToCents(credit.amount)), named.join(QStringLiteral(", ")));
            if (notes) {
                notes->append(
                    QStringLiteral("Line %1: its credit of %2 is taken out again by line %3 (the same "
                                   "amount under %4): the credit was held back%5.")
                        .arg(lineOf.at(i))
                        .arg(plainAmount(roundToCents(credit.amount)))
                        .arg(out.line)
                        .arg(named.join(QStringLiteral(", ")),
                            posted ? QStringLiteral("; the ledger already holds it, and that posting "
                                                    "stays until it is reversed by hand")
                                   : QString()));
            }
        }
    }
    return used;
}

// A line that names nothing (no receipt, account, payer or details) and
// whose amount is the sum of the credits above it (since the last such
// line) is the statement's total written without its word: never a
// payment, and held with a note rather than left for a learner to be
// chosen for it.
void holdBackUnnamedSums(QList<MpesaStatementRow> &rows, const QList<int> &lineOf, QStringList *notes)
{
    qint64 above = 0;
    int credits = 0;
    bool allNamed = true;
    for (int i = 0; i < rows.size(); ++i) {
        MpesaStatementRow &row = rows[i];
        const bool credit = row.matchStatus == kMatched || row.matchStatus == kUnmatched
            || row.matchStatus == kAlreadyRecorded;
        if (!credit)
            continue;
        const qint64 cents = qRound64(roundToCents(row.amount) * 100.0);
        const bool unnamed = row.receiptNo.trimmed().isEmpty() && row.accountRef.trimmed().isEmpty()
            && row.senderName.trimmed().isEmpty() && row.details.trimmed().isEmpty();
        // Only among credits that name themselves does a nameless one stand
        // out: a statement of nameless lines (date and amount) is read as it is.
        if (unnamed && credits >= 2 && cents == above && allNamed) {
            row.matchStatus = kNotAPayment;
            row.reason = QStringLiteral("it names no receipt, account or payer, and its %1 is the sum of the "
                                        "%2 credits above it: a total line, never a payment")
                             .arg(plainAmount(roundToCents(row.amount)))
                             .arg(credits);
            if (notes) {
                notes->append(QStringLiteral("Line %1 names nothing and gives %2, the sum of the %3 credits "
                                             "above it: it was read as a total line and not credited.")
                                  .arg(lineOf.value(i))
                                  .arg(plainAmount(roundToCents(row.amount)))
                                  .arg(credits));
            }
            above = 0;
            credits = 0;
            continue;
        }
        above += cents;
        ++credits;
        allNamed = allNamed && !unnamed;
    }
}

// A money-out line that takes back no credit of its statement may take back
// one posted from an earlier statement (a cheque deposited in January comes
// back in February): the learner its account names and a payment of the
// same amount the ledger holds for them from a statement are said, for the
// bursar to reverse by hand; nothing is posted or reversed.
void nameReturnedPostings(const QSqlDatabase &database, QList<MpesaStatementRow> &rows,
    const QList<MoneyOut> &moneyOutLines, const QSet<int> &used,
    const std::function<int(const QString &)> &learnerOfAccount, QStringList *notes)
{
    for (int o = 0; o < moneyOutLines.size(); ++o) {
        if (used.contains(o))
            continue;
        const MoneyOut &out = moneyOutLines.at(o);
        MpesaStatementRow &row = rows[out.row];
        const int student = learnerOfAccount(row.accountRef);
        if (student <= 0)
            continue;
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT f.reference_code, f.tx_date, s.full_name, s.admission_no FROM fee_transactions f "
            "JOIN students s ON s.id = f.student_id WHERE f.tx_type = 'PAYMENT' AND f.student_id = ? "
            "AND f.receipt_no LIKE 'REC-MP-%' AND ABS(f.amount - ?) < 0.005 ORDER BY f.id DESC LIMIT 1"));
        q.addBindValue(student);
        q.addBindValue(roundToCents(out.magnitude));
        if (!execPrepared(q) || !q.next())
            continue;
        const QString said
            = QStringLiteral("it takes %1 out under %2, the amount of %3 already posted to %4 (%5) on %6")
                  .arg(plainAmount(roundToCents(out.magnitude)), row.accountRef, q.value(0).toString(),
                      q.value(2).toString(), q.value(3).toString(), q.value(1).toString());
        row.reason = row.reason.isEmpty() ? said : row.reason + QStringLiteral("; ") + said;
        if (notes) {
            notes->append(QStringLiteral("Line %1: %2; if it is that money coming back (a cheque returned, "
                                         "a transfer recalled), reverse that posting by hand.")
                              .arg(out.line)
                              .arg(said));
        }
    }
}

// Whether the ledger holds a payment reference in the key form its writer
// compares (a code keyed at the desk with spaces, or with the provider's
// name before it): a statement line the ledger holds so is named as
// recorded, never handed to the writer to be refused there, which would undo
// the whole posting. One read of the key's index a line; while the ledger
// holds rows no writer keyed yet (an older version's, since the last schema
// pass), each line reads the place as the writer does, keying those rows.
class LedgerReferenceKeys
{
public:
    explicit LedgerReferenceKeys(const QSqlDatabase &database)
        : m_database(database)
        , m_place(*keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key")))
        , m_keyed(database)
    { }

    bool holds(const QString &reference, bool *held, QString *error)
    {
        *held = false;
        const QString key = placeKey(m_place, {reference});
        if (key.isEmpty())
            return true;
        if (!m_prepared) {
            QSqlQuery unkeyed(m_database);
            unkeyed.prepare(
                QStringLiteral("SELECT 1 FROM fee_transactions WHERE reference_key = '' LIMIT 1"));
            if (!execPrepared(unkeyed, error))
                return false;
            m_unkeyedRows = unkeyed.next();
            if (!m_keyed.prepare(
                    QStringLiteral("SELECT 1 FROM fee_transactions WHERE reference_key = ? LIMIT 1"))) {
                setError(error, m_keyed.lastError().text());
                return false;
            }
            m_prepared = true;
        }
        if (m_unkeyedRows) {
            QList<qint64> standing;
            if (!rowsAtPlace(m_database, m_place, key, {}, &standing, error))
                return false;
            *held = !standing.isEmpty();
            return true;
        }
        m_keyed.addBindValue(key);
        if (!execPrepared(m_keyed, error))
            return false;
        *held = m_keyed.next();
        m_keyed.finish();
        return true;
    }

private:
    QSqlDatabase m_database;
    const Place &m_place;
    QSqlQuery m_keyed;
    bool m_prepared = false;
    bool m_unkeyedRows = false;
};

} // namespace

QList<MpesaStatementRow> DatabaseManager::parseMpesaStatement(const QString &text, QStringList *notes) const
{
    QList<MpesaStatementRow> rows;
    auto note = [notes](int line, const QString &why) {
        if (notes)
            notes->append(QStringLiteral("Line %1: %2; the line was not read.").arg(line).arg(why));
    };
    auto remark = [notes](const QString &text) {
        if (notes)
            notes->append(text);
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
        QStringList headings;
        int header = 0;   // the line of the header above it; 0 without one
        QString titleWhy; // what a title line above it says against every line under it
    };
    QList<Candidate> candidates;
    candidates.reserve(table.records.size());
    const QStringList currency
        = currencyWordsOf(setting(QStringLiteral("currency_code"), QStringLiteral("KES")),
            setting(QStringLiteral("currency_symbol"), QStringLiteral("KES")));
    const auto isSchoolCurrency = [&currency](const QString &word) {
        const QString bare = word.trimmed();
        return !bare.isEmpty()
            && std::any_of(currency.cbegin(), currency.cend(),
                [&bare](const QString &known) { return bare.compare(known, Qt::CaseInsensitive) == 0; });
    };
    // A line without a header is read by the usual order only when it shows
    // that order: its completion time reads as a date or its amount as an
    // amount. Any other line of several cells is a heading line the reader
    // does not know ("Namba ya Risiti, Tarehe, ..., Kiasi, Hali",
    // "Column1, Column2, ..."), and the lines under it would be read by
    // position, a balance or a status taken for the amount.
    const auto showsUsualOrder = [&currency](const QStringList &fields) {
        const QString time = fields.value(StatementLayout().time);
        const QString amount
            = fields.size() < 6 ? fields.value(fields.size() - 1) : fields.value(StatementLayout().amount);
        return !readStatementDate(time, DayMonthOrder::DayFirst).iso.isEmpty()
            || !readStatementDate(time, DayMonthOrder::MonthFirst).iso.isEmpty()
            || readStatementAmount(amount, DecimalMark::Point, currency).read
            || readStatementAmount(amount, DecimalMark::Comma, currency).read;
    };
    // Every line above a header or among the lines that is no line of the
    // statement is read as a title: one naming a currency other than the
    // school's, or saying its lines failed or were undone ("Report:,
    // REVERSED TRANSACTIONS"), holds every line under it.
    QString titleWhy;
    const auto readTitle = [&](int line, const QStringList &fields) {
        if (!titleWhy.isEmpty() || filledWidth(fields) == 0)
            return;
        const StatementTitle title = readStatementTitle(fields);
        QString why;
        if (!title.currency.isEmpty() && !isSchoolCurrency(title.currency)
            && currencyCode(title.currency) != currencyCode(currency.value(0))) {
            why = QStringLiteral("the line %1 above it names the currency %2, not %3")
                      .arg(line)
                      .arg(title.currency, currency.value(0));
        } else if (!title.outcome.isEmpty()) {
            why = QStringLiteral("the line %1 above it says \u201C%2\u201D of the lines under it")
                      .arg(line)
                      .arg(title.outcome);
        }
        if (why.isEmpty())
            return;
        titleWhy = why;
        QStringList shown;
        for (const QString &cell : fields) {
            if (!cell.isEmpty())
                shown << cell;
        }
        remark(QStringLiteral("Line %1 (%2) %3: every line under it was held back, not credited.")
                   .arg(line)
                   .arg(quotedCell(shown.join(QStringLiteral(", "))),
                       title.currency.isEmpty() || isSchoolCurrency(title.currency)
                               || currencyCode(title.currency) == currencyCode(currency.value(0))
                           ? QStringLiteral("says \u201C%1\u201D").arg(title.outcome)
                           : QStringLiteral("names the currency %1, not the school's %2")
                                 .arg(title.currency, currency.value(0))));
    };
    // A title line as spreadsheets pad it to the table's width: a label
    // and its value ("Account Name:,ST MARY'S,,,,"), or one or two cells.
    const auto readsAsTitle = [](const QStringList &fields) {
        int filled = 0;
        QString first;
        for (const QString &cell : fields) {
            if (cell.isEmpty())
                continue;
            if (first.isEmpty())
                first = cell;
            ++filled;
        }
        return filled <= 2 || first.endsWith(QLatin1Char(':'));
    };
    int unknownHeadingLine = 0; // a heading line the reader does not know, above lines without a header
    QStringList unknownHeading;
    StatementLayout layout;
    QStringList headings;
    int headerLine = 0;
    bool layoutReadable = true;
    QHash<int, int> headerlessWidths;
    QList<int> readableHeaders; // the lines of the headers whose lines are read, in order
    for (const CsvRecord &record : table.records) {
        if (record.unclosedQuote) {
            note(record.line, QStringLiteral("a quoted cell is not closed"));
            continue;
        }
        QStringList fields;
        fields.reserve(record.cells.size());
        for (const QString &cell : record.cells)
            fields.append(cell.trimmed());
        // The cell rule of every reader of outside files: a character no
        // typed text holds means the file was read in another encoding, and
        // the line is refused rather than a damaged receipt or name kept.
        const auto damaged = std::find_if(fields.cbegin(), fields.cend(), holdsControlCharacter);
        if (damaged != fields.cend()) {
            const int column = int(damaged - fields.cbegin());
            note(record.line, damagedCellWhy(column + 1, headings.value(column)));
            continue;
        }
        if (isStatementHeader(fields)) {
            // A title above the statement ("Transactions for January") is
            // read as a title, as a short line is.
            if (filledWidth(fields) < 4) {
                readTitle(record.line, fields);
                continue;
            }
            // A line taken for a heading line above this header was its title.
            if (unknownHeadingLine > 0)
                readTitle(unknownHeadingLine, unknownHeading);
            layout = statementLayoutOf(fields);
            headings = fields;
            headerLine = record.line;
            // A payment is posted on its own date: a header that names no
            // date column is not read, rather than its lines dated today.
            layoutReadable = layout.amount >= 0 && layout.time >= 0 && layout.conflict.isEmpty();
            QStringList named;
            for (const QString &heading : fields) {
                if (!heading.isEmpty())
                    named << QStringLiteral("\u201C%1\u201D").arg(heading);
            }
            if (!layout.conflict.isEmpty()) {
                remark(QStringLiteral("Line %1: %2; the lines under it were not read.")
                           .arg(record.line)
                           .arg(layout.conflict));
            } else if (layout.amount < 0) {
                remark(QStringLiteral("Line %1: the header names no Paid In column (its headings: %2); "
                                      "the lines under it were not read.")
                           .arg(record.line)
                           .arg(named.join(QStringLiteral(", "))));
            } else if (layout.time < 0) {
                remark(QStringLiteral("Line %1: the header names no date column (its headings: %2), and a "
                                      "payment is never posted on a guessed day; the lines under it were not "
                                      "read.")
                           .arg(record.line)
                           .arg(named.join(QStringLiteral(", "))));
            }
            if (layoutReadable)
                readableHeaders.append(record.line);
            unknownHeadingLine = 0;
            if (layoutReadable && !layout.unknown.isEmpty()) {
                QStringList named;
                for (const QString &heading : std::as_const(layout.unknown))
                    named << QStringLiteral("\u201C%1\u201D").arg(heading);
                remark(QStringLiteral("Line %1: the column(s) %2 are not ones the reader knows, and such a "
                                      "column may say that a line is no payment in (a status, a type, a "
                                      "currency, a code): every line under the header was held back, not "
                                      "credited. Take the column(s) out of the statement, or give them a "
                                      "heading the reader knows, and read it again.")
                           .arg(record.line)
                           .arg(named.join(QStringLiteral(", "))));
            }
            if (layoutReadable && !layout.unread.isEmpty()) {
                QStringList named;
                for (const QString &heading : std::as_const(layout.unread))
                    named << QStringLiteral("\u201C%1\u201D").arg(heading);
                remark(QStringLiteral("Line %1: the column(s) %2 were not read: no field of a payment is "
                                      "known by that heading, or another column names the field more "
                                      "closely.")
                           .arg(record.line)
                           .arg(named.join(QStringLiteral(", "))));
            }
            if (layoutReadable && layout.account < 0 && layout.sender.isEmpty()) {
                remark(QStringLiteral("Line %1: the statement has no account and no payer column, so no "
                                      "line can be matched to a learner; match its payments by hand.")
                           .arg(record.line));
            }
            continue;
        }
        if (!layoutReadable)
            continue;
        if (fields.size() < 4
            || (!layout.headed && candidates.isEmpty() && !showsUsualOrder(fields) && readsAsTitle(fields))) {
            readTitle(record.line, fields);
            continue;
        }
        if (!layout.headed && !showsUsualOrder(fields)) {
            // A title of one cell is passed over; a line of several cells
            // before the first line read is a heading line.
            if (filledWidth(fields) >= 2 && candidates.isEmpty() && unknownHeadingLine == 0) {
                unknownHeadingLine = record.line;
                unknownHeading = fields;
                continue;
            }
        }
        if (!layout.headed && unknownHeadingLine > 0) {
            QStringList named;
            for (const QString &heading : std::as_const(unknownHeading)) {
                if (!heading.isEmpty())
                    named << QStringLiteral("\u201C%1\u201D").arg(heading);
            }
            remark(
                QStringLiteral("Line %1: the line %2 is no header the reader knows, and the lines under it "
                               "would be read by position; nothing was read. Give the statement a header "
                               "line the reader knows (Receipt No., Completion Time, Details, Other Party "
                               "Info, Account No., Paid In).")
                    .arg(unknownHeadingLine)
                    .arg(named.join(QStringLiteral(", "))));
            return {};
        }
        if (!layout.headed)
            ++headerlessWidths[filledWidth(fields)];
        candidates.append({record.line, std::move(fields), layout, headings, headerLine, titleWhy});
    }

    // A header with nothing under it is said, not passed over as an empty
    // statement: the bursar sees the file was read and held no lines.
    {
        QSet<int> filled;
        for (const Candidate &c : std::as_const(candidates))
            filled.insert(c.header);
        for (const int line : std::as_const(readableHeaders)) {
            if (!filled.contains(line)) {
                remark(QStringLiteral("Line %1: the statement has its header and no lines under it; nothing "
                                      "was read.")
                           .arg(line));
            }
        }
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
    auto amountIndex = [](const Candidate &c) {
        if (!c.layout.headed && c.fields.size() < 6)
            return int(c.fields.size()) - 1;
        return c.layout.amount;
    };
    auto fieldOf = [](const Candidate &c, int index) {
        return index >= 0 && index < c.fields.size() ? c.fields.at(index) : QString();
    };
    QStringList amounts;
    QStringList times;
    for (const Candidate &c : candidates) {
        amounts << fieldOf(c, amountIndex(c));
        times << fieldOf(c, c.layout.time);
    }
    const DecimalMark mark = statementDecimalMark(amounts, currency);
    const DayMonthOrder order = statementDayMonthOrder(times);

    const QSqlDatabase database = db();
    // Every read of the statement sees one state of the school: the keys,
    // the ledger's receipts and the matched learners' balances are of the
    // same moment, and the connection takes its read lock once rather than
    // once a query.
    TransactionGuard snapshot(database);
    LearnerIndex index;
    if (!index.read(database))
        remark(QStringLiteral("The learners could not be read, so no line was matched to a learner."));
    MatchedLearners learners(database);
    QSqlQuery known(database);
    known.prepare(
        QStringLiteral("SELECT 1 FROM fee_transactions WHERE UPPER(TRIM(reference_code)) = ? LIMIT 1"));
    LedgerReferenceKeys referenceKeys(database);
    static const QRegularExpression groupDigits(QStringLiteral("^-?\\d{1,3}$"));
    static const QRegularExpression groupTail(QStringLiteral("^\\d{3}(\\.\\d+)?$"));

    // The cell count the lines under each header share, when most of them
    // (two at least) share one: an exporter that ends every line with a
    // delimiter gives each line an empty cell more than its header.
    QHash<int, int> habitualCells;
    {
        QHash<int, QHash<int, int>> counts;
        QHash<int, int> lines;
        for (const Candidate &c : std::as_const(candidates)) {
            if (!c.layout.headed)
                continue;
            ++counts[c.header][int(c.fields.size())];
            ++lines[c.header];
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            for (auto width = it->cbegin(); width != it->cend(); ++width) {
                if (width.value() >= 2 && width.value() * 2 > lines.value(it.key()))
                    habitualCells.insert(it.key(), width.key());
            }
        }
    }

    QList<Undoing> undoings;
    QList<MoneyOut> moneyOutLines;
    QList<int> lineOf;           // each row's line in the file
    QList<QSet<QString>> keysOf; // what each row names: account, receipt, cheque
    rows.reserve(candidates.size());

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
        // An amount cut at its thousands comma ("1" then "500.00") reads as
        // two cells whatever the other lines' width: when most lines are cut
        // the usual width is the cut one. Where it stands: the last two
        // cells of a line without a header, the amount's cell and the next.
        if (table.delimiter == QLatin1Char(',')) {
            QList<int> cuts;
            if (!c.layout.headed) {
                cuts << width - 2;
                if (width >= 7)
                    cuts << 5;
            } else if (c.layout.amount >= 0 && fields.size() > c.headings.size()
                && fields.size() > habitualCells.value(c.header, 0)) {
                // Under a header only a line with a cell more than its
                // header (and than its neighbours) can hold a cut amount:
                // "500" then "750.00" under Paid In and Balance is two cells.
                cuts << c.layout.amount;
            }
            const auto cut = std::find_if(cuts.cbegin(), cuts.cend(), [&](int at) {
                return at >= 0 && at + 1 < fields.size() && groupDigits.match(fields.at(at)).hasMatch()
                    && groupTail.match(fields.at(at + 1)).hasMatch();
            });
            if (cut != cuts.cend()) {
                note(c.line,
                    QStringLiteral(
                        "the amount seems cut at its thousands comma ('%1' then '%2'); write it in "
                        "quotes or without the comma")
                        .arg(fields.at(*cut), fields.at(*cut + 1)));
                continue;
            }
        }

        // A line without a header has the usual six cells: what a seventh
        // or eighth says (a status, a reversal, a result code) the reader
        // cannot know, so it never stands beside a credit.
        if (!c.layout.headed && width > StatementLayout().amount + 1) {
            note(c.line,
                QStringLiteral(
                    "it has %1 cells, and a statement without a header has 6 (receipt, completion "
                    "time, details, payer, account, paid in): what the others say is not known; give "
                    "the statement its header line")
                    .arg(width));
            continue;
        }

        MpesaStatementRow row;
        row.receiptNo = statementReceiptKey(fieldOf(c, c.layout.receipt));
        row.details = fieldOf(c, c.layout.details);
        QStringList senderParts;
        for (const int column : c.layout.sender) {
            const QString part = fieldOf(c, column);
            if (!part.isEmpty())
                senderParts << part;
        }
        row.senderName = senderParts.join(QLatin1Char(' '));
        row.accountRef = fieldOf(c, c.layout.account);

        // Every column that can say the line is no completed payment in is
        // asked: its status, result, indicator, type, reason and details,
        // and each column the reader does not know. A status the reader does
        // not know is no completed payment.
        QStringList shownStatus;
        QString why;
        bool undoing = false;
        bool moneyOut = false;
        // A statement's total or balance line repeats its payments' sum and
        // an account: never a payment, whatever else it says.
        {
            const auto firstFilled = std::find_if(
                fields.cbegin(), fields.cend(), [](const QString &cell) { return !cell.isEmpty(); });
            const QString receiptCell = fieldOf(c, c.layout.receipt);
            if (isTotalCell(receiptCell))
                why = QStringLiteral("its receipt %1 makes it a total line, never a payment")
                          .arg(quotedCell(receiptCell));
            else if (firstFilled != fields.cend() && isTotalCell(*firstFilled))
                why = QStringLiteral("its first cell %1 makes it a total line, never a payment")
                          .arg(quotedCell(*firstFilled));
        }
        if (why.isEmpty() && !c.titleWhy.isEmpty())
            why = c.titleWhy;
        // Money in another currency is never credited as the school's: a
        // Currency column says the school's currency on every line it
        // credits, and an amount heading naming a currency names the
        // school's.
        if (c.layout.currency >= 0) {
            const QString said = fieldOf(c, c.layout.currency);
            if (!isSchoolCurrency(said)) {
                why = said.isEmpty()
                    ? QStringLiteral("its currency is blank, not %1").arg(currency.value(0))
                    : QStringLiteral("its currency is %1, not %2").arg(quotedCell(said), currency.value(0));
            }
        }
        for (const auto &[heading, named] : std::as_const(c.layout.headingCurrencies)) {
            if (why.isEmpty() && !isSchoolCurrency(named)) {
                why = QStringLiteral("its column \u201C%1\u201D is in %2, not %3")
                          .arg(heading, named, currency.value(0));
            }
        }
        for (const OutcomeColumn &column : c.layout.outcomes) {
            const QString cell = fieldOf(c, column.column);
            if (column.rule != OutcomeRule::Details && column.rule != OutcomeRule::Unknown
                && !cell.isEmpty()) {
                shownStatus << cell;
            }
            const OutcomeObjection objection = outcomeObjection(column, cell);
            if (objection.why.isEmpty())
                continue;
            undoing = undoing || objection.undoing;
            moneyOut = moneyOut || objection.moneyOut;
            if (why.isEmpty())
                why = objection.why;
        }
        row.statementStatus = shownStatus.join(QStringLiteral(" / "));

        // No Paid In amount is a line that paid nothing in (a withdrawal, a
        // reversal): listed, never posted, and never read from the Balance
        // or any other column.
        const QString paidIn = fieldOf(c, amountIndex(c));
        bool payment = false;
        double magnitude = 0.0;
        if (!paidIn.isEmpty()) {
            const StatementAmount amount = readStatementAmount(paidIn, mark, currency);
            if (!amount.read) {
                note(c.line, amount.problem);
                continue;
            }
            row.amount = roundToCents(amount.value);
            magnitude = std::abs(row.amount);
            moneyOut = moneyOut || amount.debit || row.amount < 0.0;
            if (amount.debit) {
                if (why.isEmpty())
                    why = QStringLiteral("its amount %1 is marked DR (money out)").arg(quotedCell(paidIn));
            } else if (row.amount < 0.0) {
                // Money going back to the payer undoes a payment.
                undoing = true;
                if (why.isEmpty())
                    why = QStringLiteral("its amount %1 is money out").arg(quotedCell(paidIn));
            }
            payment = row.amount > 0.0 && !amount.debit;
        }
        const QString withdrawnCell = fieldOf(c, c.layout.withdrawn);
        if (!withdrawnCell.isEmpty()) {
            const StatementAmount withdrawn = readStatementAmount(withdrawnCell, mark, currency);
            if (withdrawn.read && withdrawn.value != 0.0) {
                moneyOut = true;
                if (magnitude <= 0.0)
                    magnitude = roundToCents(std::abs(withdrawn.value));
                if (payment && why.isEmpty()) {
                    why = QStringLiteral("it has both a Paid In amount and a Withdrawn amount (%1)")
                              .arg(quotedCell(withdrawnCell));
                }
            }
        }
        if (!payment && why.isEmpty())
            why = QStringLiteral("nothing paid in");
        const QString linked = statementReceiptKey(fieldOf(c, c.layout.linked));

        // The completion time becomes the posting date; a payment whose time
        // cannot be read is not posted on a guessed day.
        const QString time = fieldOf(c, c.layout.time);
        row.completionTime = time;
        if (!time.isEmpty()) {
            const StatementDate date = readStatementDate(time, order);
            const QDate day = QDate::fromString(date.iso.left(10), Qt::ISODate);
            if (!date.iso.isEmpty() && payment && why.isEmpty() && day.isValid()
                && day > Clock::today().addDays(kStatementDaysAhead)) {
                // Money is credited on the day it arrived, which a statement
                // read today cannot lie ahead of (a day's margin for a
                // provider in another time zone): a line of 2099 is a
                // misread date or a made-up line, never a payment of 2099.
                note(c.line,
                    QStringLiteral(
                        "it is dated %1, after today (%2): a payment dated in the future is not credited")
                        .arg(day.toString(Qt::ISODate), Clock::todayIso()));
                continue;
            }
            if (!date.iso.isEmpty()) {
                row.completionTime = date.iso;
            } else if (payment && why.isEmpty()) {
                note(c.line, date.problem);
                continue;
            }
        } else if (payment && why.isEmpty()) {
            note(c.line, QStringLiteral("its date is blank, and a payment is never posted on a guessed day"));
            continue;
        }

        const QSet<QString> keys = namedKeys(row, fieldOf(c, c.layout.cheque));
        if (!why.isEmpty()) {
            row.matchStatus = kNotAPayment;
            row.reason = why;
            if (undoing)
                undoings.append({int(rows.size()), c.line, linked, magnitude});
            if (moneyOut && magnitude > 0.0)
                moneyOutLines.append({int(rows.size()), c.line, keys, magnitude});
            lineOf.append(c.line);
            keysOf.append(keys);
            rows.append(std::move(row));
            continue;
        }
        if (!row.receiptNo.isEmpty()) {
            known.addBindValue(row.receiptNo);
            bool held = execPrepared(known) && known.next();
            known.finish();
            if (held || (referenceKeys.holds(row.receiptNo, &held, nullptr) && held))
                row.matchStatus = kAlreadyRecorded;
        }

        // A payment needs exactly one learner.
        bool ambiguous = false;
        int learner = index.byAccount(row.accountRef, &ambiguous);
        if (learner < 0 && !ambiguous)
            learner = index.byName(row.senderName);
        if (learner >= 0) {
            const int id = index.ids.at(learner);
            const MatchedLearner s = learners.of(id);
            if (s.found) {
                row.matchedStudentId = id;
                row.matchedAdmissionNo = s.admissionNo;
                row.matchedStudentName = s.fullName;
                row.matchedGradeLevel = s.gradeLevel;
                row.currentFeeBalance = s.feeBalance;
                if (row.matchStatus != kAlreadyRecorded)
                    row.matchStatus = kMatched;
            }
        }
        lineOf.append(c.line);
        keysOf.append(keys);
        rows.append(std::move(row));
    }

    holdBackReversedPayments(database, rows, undoings, notes);
    const auto learnerOfAccount = [&index](const QString &account) {
        bool ambiguous = false;
        const int learner = index.byAccount(account, &ambiguous);
        return learner >= 0 && !ambiguous ? index.ids.at(learner) : 0;
    };
    const QSet<int> used
        = holdBackReturnedCredits(rows, lineOf, keysOf, moneyOutLines, learnerOfAccount, notes);
    nameReturnedPostings(database, rows, moneyOutLines, used, learnerOfAccount, notes);
    holdBackUnnamedSums(rows, lineOf, notes);
    return rows;
}

bool DatabaseManager::planMpesaPosting(
    const QList<MpesaStatementRow> &lines, MpesaPostingPlan *plan, QString *error) const
{
    *plan = MpesaPostingPlan();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    QSqlQuery recorded(database);
    recorded.prepare(QStringLiteral("SELECT 1 FROM fee_transactions WHERE receipt_no = ? COLLATE NOCASE "
                                    "OR UPPER(TRIM(reference_code)) = ? LIMIT 1"));
    LedgerReferenceKeys referenceKeys(database);
    QSet<QString> credited;
    plan->verdicts.reserve(lines.size());
    plan->postingDates.reserve(lines.size());
    for (const MpesaStatementRow &line : lines) {
        MpesaLineVerdict verdict = MpesaLineVerdict::Credit;
        QString date;
        const QString receipt = statementReceiptKey(line.receiptNo);
        if (line.matchStatus != kMatched || line.matchedStudentId <= 0 || !(line.amount > 0.0)
            || !std::isfinite(line.amount)) {
            verdict = MpesaLineVerdict::NotMatched;
        } else if (receipt.isEmpty()) {
            verdict = MpesaLineVerdict::NoReceipt;
            plan->notCredited.append(QStringLiteral("a line without receipt code (no way to tell a repeat)"));
        } else {
            // A line without its date is never posted on the day of the
            // import: the ledger would show the payment in the wrong month.
            date = line.completionTime.trimmed();
            const bool undated = date.isEmpty();
            if (!undated && !QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid())
                date = readStatementDate(date, DayMonthOrder::Unsettled).iso;
            // A receipt twice in the statement is told apart from one that an
            // earlier posting recorded: the bursar looks for the first in the
            // statement, for the second in the ledger.
            if (date.isEmpty()) {
                verdict = MpesaLineVerdict::UnreadableDate;
                plan->notCredited.append(undated ? QStringLiteral("%1 (no date)").arg(receipt)
                                                 : QStringLiteral("%1 (unreadable date)").arg(receipt));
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
                bool seen = recorded.next();
                recorded.finish();
                if (!seen && !referenceKeys.holds(receipt, &seen, error)) {
                    *plan = MpesaPostingPlan();
                    return false;
                }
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
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return 0;
    if (report)
        *report = MpesaPostingReport();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return 0;
    TransactionGuard tx(database);
    if (!tx.started(error)) {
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
        const QString receipt = statementReceiptKey(line.receiptNo);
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
