// The fee lock that withholds results while a learner owes too much, and the
// fee ledger with its receipt numbers.
#include "core/database/DatabaseManager.h"
#include "core/database/WriteMarks.h"

#include "core/database/DataModelPlaces.h"
#include "core/database/FeeLedgerWriter.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/NumberSeries.h"
#include "core/database/SchoolDates.h"
#include "core/database/SchoolTerms.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

// The ledger's columns in the order feeTransactionFromRow reads them, with
// the learner's name, admission number and grade.
constexpr char kFeeTransactionSelect[]
    = "SELECT f.id, f.receipt_no, f.student_id, s.full_name, s.admission_no, s.grade_level, f.tx_type, "
      "f.votehead, f.payment_method, f.reference_code, f.amount, f.term, f.academic_year, f.tx_date, "
      "f.recorded_by FROM fee_transactions f JOIN students s ON s.id = f.student_id ";

// The ledger rows given, each as a refusal names it: its receipt, learner,
// date and amount.
QString ledgerRowsInWords(const QSqlDatabase &database, const QList<qint64> &ids, QString *error)
{
    QStringList words;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT f.receipt_no, COALESCE(s.full_name, ''), COALESCE(s.admission_no, ''), "
                             "f.tx_date, f.amount FROM fee_transactions f LEFT JOIN students s "
                             "ON s.id = f.student_id WHERE f.id = ?"));
    for (qint64 id : ids) {
        q.addBindValue(id);
        if (!execPrepared(q, error))
            return QString();
        if (q.next()) {
            const QString learner = q.value(1).toString().isEmpty()
                ? QStringLiteral("a learner no longer enrolled")
                : QStringLiteral("%1 (%2)").arg(q.value(1).toString(), q.value(2).toString());
            words << QStringLiteral("receipt %1 for %2 on %3, %4")
                         .arg(q.value(0).toString(), learner, q.value(3).toString(),
                             QString::number(q.value(4).toDouble(), 'f', 2));
        }
        q.finish();
    }
    return words.join(QStringLiteral("; "));
}

FeeTransactionRecord feeTransactionFromRow(const QSqlQuery &q)
{
    FeeTransactionRecord r;
    r.id = q.value(0).toInt();
    r.receiptNo = q.value(1).toString();
    r.studentId = q.value(2).toInt();
    r.fullName = q.value(3).toString();
    r.admissionNo = q.value(4).toString();
    r.gradeLevel = q.value(5).toString();
    r.txType = q.value(6).toString();
    r.votehead = q.value(7).toString();
    r.paymentMethod = q.value(8).toString();
    r.referenceCode = q.value(9).toString();
    r.amount = q.value(10).toDouble();
    r.term = q.value(11).toString();
    r.academicYear = q.value(12).toString();
    r.txDate = q.value(13).toString();
    r.recordedBy = q.value(14).toString();
    return r;
}

QString textOr(const QString &text, const QString &fallback)
{
    return text.isNull() ? fallback : text;
}

QPair<QString, QString> feeLockThresholdSetting(double amount)
{
    return {QStringLiteral("fee_lock_threshold"), QString::number(amount, 'f', 2)};
}

QPair<QString, QString> feeLockEnabledSetting(bool enabled)
{
    return {QStringLiteral("fee_lock_enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0")};
}

} // namespace

bool DatabaseManager::setFeeLockThreshold(double amount, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    return setSettings({feeLockThresholdSetting(amount)}, error);
}

bool DatabaseManager::setFeeLockEnabled(bool enabled, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    return setSettings({feeLockEnabledSetting(enabled)}, error);
}

bool DatabaseManager::setFeeLockPolicy(bool enabled, double threshold, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    return setSettings({feeLockEnabledSetting(enabled), feeLockThresholdSetting(threshold)}, error);
}

bool DatabaseManager::saveFeeLockPolicyEdit(
    const QList<SettingEdit> &edits, const LearnSetting &learn, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: a threshold another desk
    // raised while the form was open stays when this desk changed only the
    // switch, and one changed on both sides is refused, naming it.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QHash<QString, QString> merged;
    if (!mergeSettingsEdit(edits, learn, QStringLiteral("the fee lock policy"), &merged, error))
        return false;
    QList<QPair<QString, QString>> values;
    for (const SettingEdit &edit : edits) {
        const QString value = merged.value(edit.key);
        if (edit.key == QLatin1String("fee_lock_threshold")) {
            bool ok = false;
            const double amount = value.trimmed().toDouble(&ok);
            // Only a threshold the user typed is checked and written in the
            // store's form; one left alone keeps the text that stands.
            if (edit.entered != edit.read && value == edit.entered) {
                double checked = 0.0;
                if (!ok) {
                    setError(error, QStringLiteral("The lock threshold is not a number."));
                    return false;
                }
                if (!acceptMoneyAmount(amount, AmountRule::NotNegative, &checked, error,
                        QStringLiteral("The lock threshold")))
                    return false;
                values.append(feeLockThresholdSetting(checked));
                continue;
            }
        }
        values.append({edit.key, value});
    }
    if (!setSettings(values, error))
        return false;
    return tx.commit(error);
}

bool DatabaseManager::isStudentFeeLocked(int studentId) const
{
    const StudentRecord learner = studentById(studentId);
    if (learner.id <= 0)
        return false;
    if (learner.feeLocked)
        return true;
    if (!isFeeLockEnabled())
        return false;
    const double threshold = feeLockThreshold();
    return threshold > 0.0 && learner.feeBalance >= threshold;
}

bool DatabaseManager::canViewResults(int studentId, const QString &role) const
{
    // The user the database acts for: the signed-in user at the desk, the
    // token's user while a LAN request is served.
    // The head roles see results through a fee lock, read by the one rule
    // every other right uses.
    const QString effectiveRole = role.isEmpty() ? actingUser().role : role;
    if (RoleAccess::isHeadRole(effectiveRole))
        return true;
    return !isStudentFeeLocked(studentId);
}

QList<FeeTransactionRecord> DatabaseManager::feeTransactions(
    const QString &search, const QString &txType, int limit, int beforeId) const
{
    QList<FeeTransactionRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    QString sql = QLatin1String(kFeeTransactionSelect) + QStringLiteral("WHERE 1=1");
    const QString text = search.trimmed();
    const bool byType = !txType.isEmpty() && txType != QLatin1String("All Types");
    if (!text.isEmpty()) {
        // The learner's name and number are searched once a learner, not
        // once a ledger row: sixty rows a learner made a text that matched
        // nobody cost four searches on each of 300,000 rows.
        sql += QStringLiteral(
            " AND (f.student_id IN (SELECT id FROM students WHERE full_name LIKE :q "
            "OR admission_no LIKE :q) OR f.receipt_no LIKE :q OR f.reference_code LIKE :q)");
    }
    if (byType)
        sql += QStringLiteral(" AND f.tx_type = :type");
    if (beforeId > 0)
        sql += QStringLiteral(" AND f.id < :before");
    sql += QStringLiteral(" ORDER BY f.id DESC");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT :limit");

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":q"), QString(QLatin1Char('%') + text + QLatin1Char('%')));
    if (byType)
        q.bindValue(QStringLiteral(":type"), txType);
    if (beforeId > 0)
        q.bindValue(QStringLiteral(":before"), beforeId);
    if (limit > 0)
        q.bindValue(QStringLiteral(":limit"), limit);
    if (!readRows(q, [&] { result.append(feeTransactionFromRow(q)); }))
        return {};
    return result;
}

FeeTransactionRecord DatabaseManager::newestPayment(int studentId) const
{
    const QSqlDatabase database = db();
    if (studentId <= 0 || !database.isOpen())
        return FeeTransactionRecord();
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QLatin1String(kFeeTransactionSelect)
        + QStringLiteral("WHERE f.student_id = ? AND f.tx_type = 'PAYMENT' ORDER BY f.id DESC LIMIT 1"));
    q.addBindValue(studentId);
    if (!execPrepared(q) || !q.next())
        return FeeTransactionRecord();
    return feeTransactionFromRow(q);
}

QList<FeeTransactionRecord> DatabaseManager::feeTransactionsOfStudent(int studentId) const
{
    QList<FeeTransactionRecord> result;
    const QSqlDatabase database = db();
    if (studentId <= 0 || !database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QLatin1String(kFeeTransactionSelect) + QStringLiteral("WHERE f.student_id = ? ORDER BY f.id DESC"));
    q.addBindValue(studentId);
    if (!readRows(q, [&] { result.append(feeTransactionFromRow(q)); }))
        return {};
    return result;
}

QList<FeeTransactionRecord> DatabaseManager::feeTransactionsWithReceiptNumbers(
    const QStringList &receiptNumbers) const
{
    QList<FeeTransactionRecord> result;
    const QSqlDatabase database = db();
    if (receiptNumbers.isEmpty() || !database.isOpen())
        return result;
    QJsonArray numbers;
    for (const QString &number : receiptNumbers)
        numbers.append(number);
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // One statement for every number, each looked up in the receipt
    // number's case-blind index.
    q.prepare(QLatin1String(kFeeTransactionSelect)
        + QStringLiteral("WHERE f.receipt_no COLLATE NOCASE IN (SELECT value FROM json_each(?)) "
                         "ORDER BY f.id DESC"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(numbers).toJson(QJsonDocument::Compact)));
    if (!readRows(q, [&] { result.append(feeTransactionFromRow(q)); }))
        return {};
    return result;
}

int DatabaseManager::admissionNumberLengthBound() const
{
    // Every scanned text with a dash asks, and the longest number changes
    // only with the learners: it is read again only after they are written.
    static MarkedFigures<int> kept("students");
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return 0;
    int longest = 0;
    const bool read
        = kept.get(database, readWriteMarks(database), longest, [](const QSqlDatabase &d, int &out) {
              QSqlQuery q(d);
              q.setForwardOnly(true);
              if (!q.exec(QStringLiteral("SELECT MAX(LENGTH(CAST(admission_no AS BLOB))) FROM students"))
                  || !q.next())
                  return FigureRead::Unreadable;
              out = q.value(0).toInt();
              return FigureRead::Whole;
          });
    return read ? longest : 0;
}

FeeLedgerWriter::FeeLedgerWriter(const QSqlDatabase &database, const UserAccount &actor)
    : m_database(database)
    , m_recordedBy(actor.fullName.isEmpty() ? QStringLiteral("Bursar") : actor.fullName)
    , m_insert(database)
    , m_newest(database)
    , m_audit(database, actor.username)
{ }

bool FeeLedgerWriter::write(FeeTransactionRecord &record, QString *error)
{
    if (!ensureOpen(m_database, error))
        return false;
    // The row is written before its audit entry: only a transaction of the
    // caller's can undo it when the entry is refused.
    if (TransactionGuard::depth(m_database.connectionName()) == 0) {
        setError(error, QStringLiteral("A fee ledger write needs an open transaction; nothing was saved."));
        return false;
    }
    if (!acceptMoneyAmount(record.amount, AmountRule::Positive, &record.amount, error)
        || !acceptTextLength(
            record.referenceCode, kMaxReferenceLength, QStringLiteral("The reference"), error)
        || !acceptTextLength(record.votehead, kMaxNameLength, QStringLiteral("The votehead"), error))
        return false;
    // A bill or a payment under a term the school has not is in no term's
    // statement, balance or collection total.
    if (!acceptSchoolTerm(m_database, &record.term, &record.academicYear, error))
        return false;
    if (record.txDate.isEmpty())
        record.txDate = Clock::today().toString(Qt::ISODate);
    if (!acceptSchoolDate(
            m_database, record.txDate, DateForm::DayOrTime, QStringLiteral("The ledger date"), error))
        return false;
    const bool numbered = record.receiptNo.trimmed().isEmpty();
    if (numbered) {
        // Without the running number there is no safe receipt number: 1 would
        // repeat a number already printed, so the payment is refused instead.
        // The number carried is good only while the newest row is this
        // writer's own: a row written meanwhile by another writer (a payment
        // served in the middle of the batch) took a number of the sequence.
        if (m_nextNumber > 0) {
            if (!m_newestPrepared) {
                m_newestPrepared = m_newest.prepare(QStringLiteral("SELECT MAX(id) FROM fee_transactions"));
                if (!m_newestPrepared) {
                    setError(error, m_newest.lastError().text());
                    return false;
                }
            }
            if (!execPrepared(m_newest, error))
                return false;
            const qint64 newest = m_newest.next() ? m_newest.value(0).toLongLong() : 0;
            m_newest.finish();
            if (newest != m_lastId)
                m_nextNumber = 0;
        }
        record.receiptNo = drawSeriesNumber(m_database, ledgerSeries(record.txType), error, &m_nextNumber);
        if (record.receiptNo.isEmpty())
            return false;
    }
    if (record.recordedBy.isEmpty())
        record.recordedBy = m_recordedBy;

    // A payment reference is one credit: what stands at it is read in this
    // transaction, which holds the file's write lock from its first read
    // (writeFeeTransaction) or is the caller's, so no desk adds it meanwhile.
    const Place &referencePlace
        = *keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key"));
    const QString referenceKey = record.txType == QLatin1String("INVOICE")
        ? QString()
        : placeKey(referencePlace, {record.referenceCode});
    if (!referenceKey.isEmpty()) {
        QList<qint64> standing;
        if (!rowsAtPlace(m_database, referencePlace, referenceKey, {}, &standing, error))
            return false;
        QList<qint64> sameLearner;
        if (!standing.isEmpty()
            && !rowsAtPlace(m_database, referencePlace, referenceKey,
                {{QStringLiteral("student_id"), record.studentId}}, &sameLearner, error))
            return false;
        // Credited to this learner already: never again. Credited to
        // another: only when the user chose to split the payment.
        if (!sameLearner.isEmpty() || (!standing.isEmpty() && !record.splitReference)) {
            const QString words = ledgerRowsInWords(m_database, standing, error);
            setError(error,
                referenceRecordedLead(record.referenceCode)
                    + QStringLiteral(": %1. Nothing was saved.%2")
                          .arg(words,
                              sameLearner.isEmpty() ? QStringLiteral(" A payment split between learners is "
                                                                     "recorded by choosing to split it.")
                                                    : QString()));
            return false;
        }
    }

    const QString defaultMethod = record.txType == QLatin1String("INVOICE") ? QStringLiteral("System Billing")
                                                                            : QStringLiteral("Cash");
    if (!m_prepared) {
        m_prepared = m_insert.prepare(QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
            "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by, "
            "reference_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        if (!m_prepared) {
            setError(error, m_insert.lastError().text());
            return false;
        }
    }
    m_insert.addBindValue(nonNullText(record.receiptNo));
    m_insert.addBindValue(record.studentId);
    m_insert.addBindValue(nonNullText(record.txType));
    m_insert.addBindValue(textOr(record.votehead, QStringLiteral("Tuition")));
    m_insert.addBindValue(textOr(record.paymentMethod, defaultMethod));
    m_insert.addBindValue(nonNullText(record.referenceCode));
    m_insert.addBindValue(record.amount);
    m_insert.addBindValue(nonNullText(record.term));
    m_insert.addBindValue(nonNullText(record.academicYear));
    m_insert.addBindValue(nonNullText(record.txDate));
    m_insert.addBindValue(nonNullText(record.recordedBy));
    // A credit note's reference is the approval it was given under (a
    // minute, a memo), which may grant several notes: it is checked against
    // the payments above, and stands at no place of its own.
    m_insert.addBindValue(
        storedPlaceKey(record.txType == QLatin1String("CREDIT_NOTE") ? QString() : referenceKey));
    if (!execPrepared(m_insert, error)) {
        // The number may have been taken meanwhile: read it again next time.
        m_nextNumber = 0;
        return false;
    }
    record.id = m_insert.lastInsertId().toInt();
    m_lastId = record.id;
    // The sequence moved on by this row; a receipt number given by the caller moves it too.
    m_nextNumber = numbered ? m_nextNumber + 1 : 0;
    QString reason;
    if (!m_audit.append(QStringLiteral("FINANCE_%1").arg(record.txType),
            QStringLiteral("%1 KES %2 (%3)")
                .arg(record.receiptNo, QString::number(record.amount, 'f', 2), record.paymentMethod),
            &reason)) {
        // The caller's transaction undoes the row, and its number with it.
        m_nextNumber = 0;
        record.id = 0;
        setError(error,
            QStringLiteral("Nothing was saved: the audit log could not record it (%1).")
                .arg(reason.trimmed().isEmpty() ? QStringLiteral("unknown error") : reason.trimmed()));
        return false;
    }
    return true;
}

bool DatabaseManager::referenceCreditedToOthersOnly(const FeeTransactionRecord &record) const
{
    const Place &referencePlace
        = *keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key"));
    const QString key = placeKey(referencePlace, {record.referenceCode});
    QList<qint64> standing;
    QList<qint64> own;
    return !key.isEmpty() && rowsAtPlace(db(), referencePlace, key, {}, &standing) && !standing.isEmpty()
        && rowsAtPlace(db(), referencePlace, key, {{QStringLiteral("student_id"), record.studentId}}, &own)
        && own.isEmpty();
}

bool DatabaseManager::recordFeeTransaction(FeeTransactionRecord &record, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    return writeFeeTransaction(record, error);
}

bool DatabaseManager::writeFeeTransaction(FeeTransactionRecord &record, QString *error)
{
    // The row and its audit entry stand together or not at all (a savepoint
    // inside a caller's transaction). On its own it takes the write lock at
    // its start: it reads what stands (the payment's reference, the
    // receipt's high-water mark) before it writes, so no other desk may
    // write in between, and a desk's long transaction (a period close)
    // makes it wait its busy time instead of failing at once.
    const QSqlDatabase database = db();
    TransactionGuard tx(database, TransactionGuard::ImmediateWhenOutermost{});
    if (!tx.started(error))
        return false;
    if (!FeeLedgerWriter(database, actingUser()).write(record, error) || !tx.commit(error)) {
        record.id = 0; // nothing stored: the row's id is not the school's
        return false;
    }
    return true;
}

} // namespace orvanta
