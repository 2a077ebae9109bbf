// Pocket-money wallet and the school asset register.
#include "core/database/DatabaseManager.h"
#include "core/database/NumberSeries.h"

#include "core/database/DataModelReferences.h"
#include "core/database/PersonPresence.h"

#include "core/database/DataModelPlaces.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// Buildings, land and buses are registered at their value, which may pass
// any single payment; the register's form goes this far.
constexpr double kMaxAssetValue = 500000000.0;

// Whole cents of a wallet sum. Rows stored before amounts were bounded may
// hold sums beyond what a 64-bit count of cents can take; such a sum is
// capped (and one that is no number counts as nothing), so the conversion
// cannot overflow into a negative balance.
qint64 toCents(double amount)
{
    // The cap sits well under the 64-bit limit of about 9.2e18, so the llround() below always gets
    // a value it can hold. In whole currency units it is 1e15.
    constexpr double kCentsCap = 1e17;
    // This test has to come before the clamp: std::clamp hands a NaN straight through, and
    // llround() gives no defined result for one.
    if (std::isnan(amount))
        return 0;
    // Rounds to the nearest cent instead of cutting off. 19.99 * 100 comes out just under 1999 in
    // binary, which a plain cast would turn into 1998; llround() gives 1999. An infinite sum ends
    // at the cap of its sign.
    return std::llround(std::clamp(amount * 100.0, -kCentsCap, kCentsCap));
}

// Goes through whole cents and back, so a drifted sum such as 0.30000000000000004 becomes 30 cents
// and then 0.30. The cap and the NaN rule of toCents() apply here too.
double roundCents(double amount)
{
    return double(toCents(amount)) / 100.0;
}

// Columns are read by position, so this order must match the SELECT in pocketMoneyLedger(); a
// column added or moved there has to be moved here as well. The amount is passed on as stored,
// without rounding.
PocketMoneyTxRecord pocketTxFromRow(const QSqlQuery &q)
{
    PocketMoneyTxRecord tx;
    tx.id = q.value(0).toInt();
    tx.receiptNo = q.value(1).toString();
    tx.studentId = q.value(2).toInt();
    tx.admissionNo = q.value(3).toString();
    tx.fullName = q.value(4).toString();
    tx.gradeLevel = q.value(5).toString();
    tx.txType = q.value(6).toString();
    tx.amount = q.value(7).toDouble();
    tx.paymentMode = q.value(8).toString();
    tx.refCode = q.value(9).toString();
    tx.description = q.value(10).toString();
    tx.txDate = q.value(11).toString();
    tx.recordedBy = q.value(12).toString();
    return tx;
}

// Reads by position the seven columns selected in pocketMoneyBalances(): five about the learner,
// then the deposit and withdrawal sums.
PocketMoneyBalanceRecord pocketBalanceFromRow(const QSqlQuery &q)
{
    PocketMoneyBalanceRecord row;
    row.studentId = q.value(0).toInt();
    row.admissionNo = q.value(1).toString();
    row.fullName = q.value(2).toString();
    row.gradeLevel = q.value(3).toString();
    row.boardingStatus = q.value(4).toString();
    row.deposits = roundCents(q.value(5).toDouble());
    row.withdrawals = roundCents(q.value(6).toDouble());
    // Subtracting two rounded sums can bring the drift back: 0.30 - 0.10 gives
    // 0.19999999999999998. Rounding the difference once more makes it 0.20.
    row.balance = roundCents(row.deposits - row.withdrawals);
    return row;
}

// Reads by position, in the column order of the SELECT in schoolAssets().
SchoolAssetRecord assetFromRow(const QSqlQuery &q)
{
    SchoolAssetRecord asset;
    asset.id = q.value(0).toInt();
    asset.assetTag = q.value(1).toString();
    asset.assetName = q.value(2).toString();
    asset.category = q.value(3).toString();
    asset.serialOrRegNo = q.value(4).toString();
    asset.location = q.value(5).toString();
    asset.acquisitionDate = q.value(6).toString();
    asset.purchaseValue = q.value(7).toDouble();
    asset.conditionStatus = q.value(8).toString();
    asset.custodian = q.value(9).toString();
    asset.notes = q.value(10).toString();
    return asset;
}

} // namespace

// ---- Pocket money ---------------------------------------------------------

QList<PocketMoneyBalanceRecord> DatabaseManager::pocketMoneyBalances() const
{
    // The LEFT JOIN keeps learners who have no movements, so a present boarder is listed with
    // zeros. A present day learner needs some movement: 50 paid in and 50 drawn still lists them,
    // at balance 0. For a learner no longer present the same 50 and 50 leaves them out, because
    // the difference must reach half a cent. A CASE without ELSE yields NULL for the other type,
    // which SUM skips; COALESCE turns a sum with nothing in it into 0.
    QList<PocketMoneyBalanceRecord> rows;
    QSqlQuery q(db());
    // The movements are summed per learner in one pass over the learner's
    // index, before the join: grouping the joined rows instead sorted every
    // movement of a big boarding school (hundreds of thousands) first.
    const QString sql
        = QStringLiteral("SELECT s.id, s.admission_no, s.full_name, s.grade_level, s.boarding_status, "
                         "COALESCE(t.deposits, 0.0), COALESCE(t.withdrawals, 0.0) "
                         "FROM students s LEFT JOIN (SELECT student_id, "
                         "SUM(CASE WHEN tx_type = 'DEPOSIT' THEN amount END) AS deposits, "
                         "SUM(CASE WHEN tx_type = 'WITHDRAWAL' THEN amount END) AS withdrawals "
                         "FROM pocket_money_ledger GROUP BY student_id) t ON t.student_id = s.id "
                         "WHERE (%1 AND (COALESCE(t.deposits, 0.0) > 0 "
                         "OR COALESCE(t.withdrawals, 0.0) > 0 OR s.boarding_status = 'Boarding')) "
                         // A learner who left (graduated, transferred) with money
                         // still held stays listed: the school owes it until paid out.
                         "OR (NOT (%2) AND ABS(COALESCE(t.deposits, 0.0) - "
                         "COALESCE(t.withdrawals, 0.0)) >= 0.005) "
                         "ORDER BY s.full_name ASC, s.id ASC")
              .arg(
                  presentStatusSql(QStringLiteral("s.status")), presentStatusSql(QStringLiteral("s.status")));
    // A query that fails gives an empty list, which the caller cannot tell from a school with no
    // wallets to show.
    if (!q.exec(sql))
        return rows;
    // Rows gathered before a failed read are dropped, so a partial list is not returned as if it
    // were the whole.
    if (!forEachRow(q, [&] { rows.append(pocketBalanceFromRow(q)); }))
        return {};
    return rows;
}

QList<PocketMoneyTxRecord> DatabaseManager::pocketMoneyLedger(int studentId) const
{
    QList<PocketMoneyTxRecord> rows;
    // Gives the newest 300 movements by id. The limit applies after the learner filter, so one
    // learner's ledger shows that learner's own last 300, and adding up the returned rows need not
    // give the wallet balance. An id of 0 or less means all learners.
    QString sql = QStringLiteral(
        "SELECT p.id, p.receipt_no, p.student_id, s.admission_no, s.full_name, s.grade_level, p.tx_type, "
        "p.amount, p.payment_mode, p.ref_code, p.description, p.tx_date, p.recorded_by "
        "FROM pocket_money_ledger p JOIN students s ON s.id = p.student_id");
    if (studentId > 0)
        sql += QStringLiteral(" WHERE p.student_id = :sid");
    sql += QStringLiteral(" ORDER BY p.id DESC LIMIT 300");
    QSqlQuery q(db());
    q.prepare(sql);
    // Must follow the same condition as the WHERE text above, since :sid exists in the statement
    // only then.
    if (studentId > 0)
        q.bindValue(QStringLiteral(":sid"), studentId);
    if (!readRows(q, [&] { rows.append(pocketTxFromRow(q)); }))
        return {};
    return rows;
}

bool DatabaseManager::recordPocketMoneyTransaction(
    const PocketMoneyTxRecord &transaction, QString *receiptNo, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    // Written as !(amount > 0) and not as amount <= 0, because every comparison with NaN is false:
    // this form refuses a NaN, the other would let it through.
    if (transaction.studentId < 1 || !(transaction.amount > 0)) {
        setError(error, QStringLiteral("Learner and positive amount are required."));
        return false;
    }
    // Takes the amount that acceptMoneyAmount() hands back. The checks, the insert and the audit
    // line below use this value, not transaction.amount.
    double amount = 0.0;
    if (!acceptMoneyAmount(transaction.amount, AmountRule::Positive, &amount, error)
        || !acceptTextLength(
            transaction.refCode.trimmed(), kMaxReferenceLength, QStringLiteral("The reference"), error))
        return false;
    // Letter case does not matter, so "withdrawal" counts as one. Any other text, an empty one
    // included, is entered as a deposit. The stored type is one of two fixed words because the
    // balance queries compare against them exactly.
    const bool withdrawal = transaction.txType.toUpper() == QLatin1String("WITHDRAWAL");
    const QString type = withdrawal ? QStringLiteral("WITHDRAWAL") : QStringLiteral("DEPOSIT");
    const QSqlDatabase database = db();

    // An early answer, given before a transaction is opened or a receipt number drawn. It does not
    // decide the matter: the insert further down tests the balance again.
    if (withdrawal) {
        // Stays 0 if the query below fails, so a balance that cannot be read refuses the
        // withdrawal instead of allowing it.
        double balance = 0.0;
        QSqlQuery q(database);
        q.prepare(
            QStringLiteral("SELECT COALESCE(SUM(CASE WHEN tx_type = 'DEPOSIT' THEN amount ELSE -amount END), "
                           "0.0) FROM pocket_money_ledger WHERE student_id = ?"));
        q.addBindValue(transaction.studentId);
        if (execPrepared(q) && q.next())
            balance = roundCents(q.value(0).toDouble());
        // Compared in whole cents, so sums of REAL amounts that drift by a
        // fraction of a cent neither refuse nor allow a withdrawal wrongly.
        if (toCents(amount) > toCents(balance)) {
            // Drawing the exact balance is allowed: with 100.00 held, 100.00 compares as 10000
            // against 10000 and passes, while 100.01 is 10001 and ends here.
            setError(error,
                QStringLiteral("Insufficient pocket money wallet balance (Available: %1).")
                    .arg(QString::number(balance, 'f', 2)));
            return false;
        }
    }

    // A receipt number of spaces alone becomes empty here and so counts as left to the store.
    QString receipt = transaction.receiptNo.trimmed();

    // The name given by the caller wins, then the acting user's full name, then a fixed title, so
    // the entry is not stored without a recorder.
    QString recorder = transaction.recordedBy;
    if (recorder.isEmpty())
        recorder = actingUser().fullName;
    if (recorder.isEmpty())
        recorder = QStringLiteral("Boarding Matron");
    const QString description = !transaction.description.isEmpty()
        ? transaction.description
        : (withdrawal ? QStringLiteral("Tuckshop / Canteen Withdrawal")
                      : QStringLiteral("Parent Pocket Money Deposit"));

    // What stands at a top-up's reference is read in the write that adds
    // it, which holds the file's lock from that read on.
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    // From here on, the drawn receipt number, the new row and the audit entry belong to one
    // transaction. Each failure below returns before tx.commit().
    if (!tx.started(error))
        return false;
    // A receipt number left to the store is the wallet's next, drawn in this
    // write: another desk's entry cannot take it meanwhile, and it runs on
    // past the day-stamped numbers of older entries ("PKT-261217-3A") without
    // meeting one.
    if (receipt.isEmpty()) {
        // An empty result means the draw failed; the reason is already in error, so nothing is
        // added to it here.
        receipt = drawSeriesNumber(database, NumberSeries::WalletReceipt, error);
        if (receipt.isEmpty())
            return false;
    }
    // The result is dereferenced at once, so this table and column pair has to be one that
    // keyedPlace() finds.
    const Place &referencePlace
        = *keyedPlace(QStringLiteral("pocket_money_ledger"), QStringLiteral("ref_key"));
    // A withdrawal gets an empty key and skips the search below, so its reference may repeat one
    // already in the ledger. Only a top-up whose reference yields a key is checked for an earlier
    // entry.
    const QString referenceKey = withdrawal ? QString() : placeKey(referencePlace, {transaction.refCode});
    if (!referenceKey.isEmpty()) {
        QList<qint64> standing;
        if (!rowsAtPlace(database, referencePlace, referenceKey, {}, &standing, error))
            return false;
        // One standing row is enough to refuse the top-up. It is read back so the message can name
        // its receipt, learner, date and amount, which lets the desk find the earlier entry.
        if (!standing.isEmpty()) {
            QSqlQuery held(database);
            held.prepare(
                QStringLiteral("SELECT receipt_no, student_id, tx_date, amount FROM pocket_money_ledger "
                               "WHERE id = ?"));
            held.addBindValue(standing.constFirst());
            if (!execPrepared(held, error))
                return false;
            if (held.next()) {
                setError(error,
                    referenceRecordedLead(transaction.refCode)
                        + QStringLiteral(": wallet receipt %1 for %2 on %3, %4. Nothing was saved.")
                              .arg(held.value(0).toString(), learnerForEntry(held.value(1).toInt()),
                                  held.value(2).toString(),
                                  QString::number(held.value(3).toDouble(), 'f', 2)));
                return false;
            }
        }
    }
    // A blank date becomes today before the check, so the date that is checked is also the one
    // stored.
    const QString txDate = nonNullText(orDefault(transaction.txDate, Clock::todayIso()), true);
    if (!acceptSchoolDate(
            database, txDate, DateForm::DayOrTime, QStringLiteral("The wallet entry's date"), error))
        return false;
    // The balance checked above was read before this transaction: another
    // desk may have drawn on the wallet since. A withdrawal checks again in
    // its own write, so two of the last 100 cannot both pass.
    QSqlQuery q(database);
    // INSERT ... SELECT adds the row only when its WHERE holds. The flag 0 lets a deposit through
    // without looking at the balance; a withdrawal must fit into the balance in whole cents. With
    // 100.00 held and two withdrawals of 60.00, the first compares 6000 <= 10000 and is written,
    // the second 6000 <= 4000 and adds no row.
    q.prepare(
        QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                       "payment_mode, ref_code, description, tx_date, recorded_by, ref_key) "
                       "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE ? = 0 OR ? <= (SELECT CAST(ROUND(COALESCE("
                       "SUM(CASE WHEN tx_type = 'DEPOSIT' THEN amount ELSE -amount END), 0.0) * 100) "
                       "AS INTEGER) FROM pocket_money_ledger WHERE student_id = ?)"));
    // Values are bound by position: ten for the columns in the order listed, then the flag, the
    // amount in cents and the learner again for the WHERE.
    q.addBindValue(receipt);
    q.addBindValue(transaction.studentId);
    q.addBindValue(type);
    q.addBindValue(amount);
    q.addBindValue(nonNullText(orDefault(transaction.paymentMode, QStringLiteral("Cash")), true));
    q.addBindValue(nonNullText(transaction.refCode, true));
    q.addBindValue(nonNullText(description, true));
    q.addBindValue(txDate);
    q.addBindValue(nonNullText(recorder, true));
    // For a top-up this is the same key the search above used, so a later top-up with an equal key
    // finds this row.
    q.addBindValue(storedPlaceKey(referenceKey));
    q.addBindValue(withdrawal ? 1 : 0);
    // Bound as a whole number of cents to match the CAST to INTEGER on the other side of the
    // comparison.
    q.addBindValue(toCents(amount));
    q.addBindValue(transaction.studentId);
    if (!execPrepared(q, error))
        return false;
    // No SQL error but no row either: the WHERE was false, which can happen only to a withdrawal.
    if (q.numRowsAffected() < 1) {
        // The balance is read afresh for the message, since the figure from the early check may be
        // the very one that has changed. If this read fails, the message shows 0.00.
        QSqlQuery now(database);
        now.prepare(
            QStringLiteral("SELECT COALESCE(SUM(CASE WHEN tx_type = 'DEPOSIT' THEN amount ELSE -amount END), "
                           "0.0) FROM pocket_money_ledger WHERE student_id = ?"));
        now.addBindValue(transaction.studentId);
        const double balance = execPrepared(now) && now.next() ? roundCents(now.value(0).toDouble()) : 0.0;
        setError(error,
            QStringLiteral("Insufficient pocket money wallet balance (Available: %1).")
                .arg(QString::number(balance, 'f', 2)));
        return false;
    }

    if (receiptNo)
        *receiptNo = receipt;
    // Logged before the commit, so a movement whose audit entry cannot be written is not
    // committed.
    if (!logAudit(QStringLiteral("POCKET_MONEY_TX"),
            QStringLiteral("%1 %2 %3 (%4)")
                .arg(learnerForEntry(transaction.studentId), type, QString::number(amount, 'f', 2), receipt),
            error))
        return false;
    return tx.commit(error);
}

// ---- School assets --------------------------------------------------------

QList<SchoolAssetRecord> DatabaseManager::schoolAssets(const QString &category) const
{
    QList<SchoolAssetRecord> assets;
    // "All Categories" is a choice meaning no filter, treated like an empty text; it is not looked
    // up as a category.
    const bool filtered = !category.isEmpty() && category != QLatin1String("All Categories");
    QString sql = QStringLiteral("SELECT id, asset_tag, asset_name, category, serial_or_reg_no, location, "
                                 "acquisition_date, purchase_value, condition_status, custodian, notes "
                                 "FROM school_assets");
    if (filtered)
        sql += QStringLiteral(" WHERE category = ?");
    sql += QStringLiteral(" ORDER BY asset_tag ASC");
    QSqlQuery q(db());
    q.prepare(sql);
    if (filtered)
        q.addBindValue(category);
    // As with the wallet lists, a failed read gives an empty list and not the rows read so far.
    if (!readRows(q, [&] { assets.append(assetFromRow(q)); }))
        return {};
    return assets;
}

bool DatabaseManager::saveSchoolAsset(const SchoolAssetRecord &asset, QString *error, QString *storedTag)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (asset.assetName.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Asset description is required."));
        return false;
    }
    const QSqlDatabase database = db();

    QString tag = asset.assetTag.trimmed();
    if (!acceptTextLength(asset.assetName.trimmed(), kMaxNameLength, QStringLiteral("The asset name"), error))
        return false;
    double value = 0.0;
    // A purchase value that is negative or not a number is taken as 0 and does not stop the save.
    // The last argument replaces the usual payment ceiling with the register's own.
    if (!acceptMoneyAmount(asset.purchaseValue > 0 ? asset.purchaseValue : 0.0, AmountRule::NotNegative,
            &value, error, QStringLiteral("The purchase value"), kMaxAssetValue))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // A blank tag is the register's next, drawn in this write, which holds
    // the file's write lock: another desk's asset cannot take it meanwhile.
    if (tag.isEmpty()) {
        // This applies to edits too: saving an existing asset with its tag cleared gives it a new
        // number from the series.
        tag = drawSeriesNumber(database, NumberSeries::AssetTag, error);
        if (tag.isEmpty())
            return false;
    }
    QSqlQuery q(database);
    // A positive id changes that asset, anything else adds one. Both statements name the ten
    // columns in the same order, so one run of bind calls serves both; keep them in step when
    // adding a column.
    if (asset.id > 0) {
        q.prepare(
            QStringLiteral("UPDATE school_assets SET asset_tag = ?, asset_name = ?, category = ?, "
                           "serial_or_reg_no = ?, location = ?, acquisition_date = ?, purchase_value = ?, "
                           "condition_status = ?, custodian = ?, notes = ? WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO school_assets (asset_tag, asset_name, category, serial_or_reg_no, "
                           "location, acquisition_date, purchase_value, condition_status, custodian, notes) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    q.addBindValue(tag);
    q.addBindValue(nonNullText(asset.assetName, true));
    q.addBindValue(nonNullText(orDefault(asset.category, QStringLiteral("Furniture")), true));
    q.addBindValue(nonNullText(asset.serialOrRegNo, true));
    q.addBindValue(nonNullText(asset.location, true));
    // A blank acquisition date becomes today's, also when an existing asset is edited.
    q.addBindValue(nonNullText(orDefault(asset.acquisitionDate, Clock::todayIso()), true));
    q.addBindValue(value);
    q.addBindValue(nonNullText(orDefault(asset.conditionStatus, QStringLiteral("Good")), true));
    q.addBindValue(nonNullText(asset.custodian, true));
    q.addBindValue(nonNullText(asset.notes, true));
    // The eleventh value exists only in the UPDATE, for its WHERE, and has to be bound last.
    if (asset.id > 0)
        q.addBindValue(asset.id);
    if (!execPrepared(q, error))
        return false;
    // An UPDATE that matches no row is not an SQL error, so an id that is no longer in the
    // register shows only in the row count.
    if (asset.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Asset not found."));
        return false;
    }
    if (!logAudit(
            QStringLiteral("BOM_ASSET_SAVE"), QStringLiteral("%1 (%2)").arg(asset.assetName, tag), error))
        return false;
    if (!tx.commit(error))
        return false;
    // Handed out only after the commit, so the caller does not receive a tag for an asset that was
    // not saved.
    if (storedTag)
        *storedTag = tag;
    return true;
}

bool DatabaseManager::deleteSchoolAsset(int assetId, QString *error)
{
    // Deleting has a role check of its own, separate from the one that governs saving.
    if (!actingUserMay(RoleAccess::canDeleteSchoolAssets, error))
        return false;
    const QSqlDatabase database = db();
    QSqlQuery stored(database);
    // The tag, name and value are read first because the audit text needs them and the row will be
    // gone once it is deleted.
    stored.prepare(
        QStringLiteral("SELECT asset_tag, asset_name, purchase_value FROM school_assets WHERE id = ?"));
    stored.addBindValue(assetId);
    if (!execPrepared(stored, error))
        return false;
    if (!stored.next()) {
        setError(error, QStringLiteral("Asset not found."));
        return false;
    }
    const QString tag = stored.value(0).toString();
    const QString name = stored.value(1).toString();
    const double value = stored.value(2).toDouble();
    // Ends the SELECT so that its cursor is not still open on the table when deleteRecord() goes
    // to write.
    stored.finish();
    RecordDelete request;
    request.table = QStringLiteral("school_assets");
    request.id = assetId;
    request.auditAction = QStringLiteral("BOM_ASSET_DELETE");
    // Captures copies of the three values, so the text does not depend on the row still existing
    // when it is built; the database passed in is not needed. A desk tagged A1 worth 4500 reads
    // "A1 Desk (value 4500.00)".
    request.auditDetails = [=](const QSqlDatabase &) {
        return QStringLiteral("%1 %2 (value %3)").arg(tag, name, QString::number(value, 'f', 2));
    };
    return deleteRecord(request, error);
}

} // namespace orvanta
