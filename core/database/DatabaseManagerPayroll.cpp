// Payslips with the Kenyan statutory deductions, and the monthly run.
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "core/database/SchoolDates.h"
#include "core/records/RoleAccess.h"

#include "core/database/ColumnOrder.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace orvanta {

namespace {

// The paid test is written in two ways that must stay in step: C++ code trims the status and
// compares it with this text ignoring case, while the SQL statements use
// UPPER(TRIM(payment_status)) with the word spelled out. Changing the word here alone would let
// the two sides disagree about which payslips are final.
const QString kPaid = QStringLiteral("PAID");
const QString kPaidIsFinal = QStringLiteral("This payslip has been paid and cannot be changed.");
// A payslip the desk chose is gone by the time it saves: another desk
// removed it. Said in the bursar's words; the row's id is no name of his.
const QString kPayslipGone = QStringLiteral(
    "This payslip was removed by another desk while you were working on it. Nothing was saved: refresh the "
    "payroll to see the payslips that stand.");

// Rates are fractions of the month's gross pay; the cap, floor, relief and tax-free band are
// monthly amounts. The NSSF cap takes over at a gross of 72,000 (0.06 x 72,000 = 4,320), and the
// SHIF floor gives way to the rate at about 10,909 (300 / 0.0275).
constexpr double kNssfRate = 0.06;
constexpr double kNssfCap = 4320.0;
constexpr double kShifRate = 0.0275;
constexpr double kShifFloor = 300.0;
constexpr double kHousingLevyRate = 0.015;
constexpr double kPersonalRelief = 2400.0;
// Tied to the first PAYE band and the relief: 10% of 24,000 is 2,400, just what kPersonalRelief
// takes off. Tax therefore starts from zero at this limit without a jump, and a change to one of
// the three values has to be weighed against the other two.
constexpr double kTaxFreeBand = 24000.0;

struct TaxBand
{
    // The span of pay the band covers, not its upper limit. The widths below add up to limits of
    // 24,000, 32,333, 500,000 and 800,000, and the last band is infinite so that no pay is left
    // uncharged.
    double width;
    double rate;
};

// Monthly PAYE bands, charged in order on the taxable pay.
constexpr TaxBand kPayeBands[] = {
    {24000.0, 0.10},
    {8333.0, 0.25},
    {467667.0, 0.30},
    {300000.0, 0.325},
    {std::numeric_limits<double>::infinity(), 0.35},
};

double payeBeforeRelief(double taxable)
{
    if (taxable <= kTaxFreeBand)
        return 0.0;
    double tax = 0.0;
    double left = taxable;
    for (const TaxBand &band : kPayeBands) {
        if (left <= 0.0)
            break;
        const double portion = std::min(left, band.width);
        tax += portion * band.rate;
        left -= portion;
    }
    return tax;
}

QString payslipTimestamp()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Reads by position, so the indexes 0 to 22 must follow the order of kPayslipColumns exactly. The
// query must already stand on a row and must have selected that list and nothing before it.
PayslipRecord payslipFromRow(const QSqlQuery &q)
{
    PayslipRecord r;
    r.id = q.value(0).toInt();
    r.staffId = q.value(1).toInt();
    r.staffNo = q.value(2).toString();
    r.staffName = q.value(3).toString();
    r.roleDepartment = q.value(4).toString();
    r.tscNumber = q.value(5).toString();
    r.payPeriod = q.value(6).toString();
    r.basicSalary = q.value(7).toDouble();
    r.houseAllowance = q.value(8).toDouble();
    r.transportAllowance = q.value(9).toDouble();
    r.otherAllowance = q.value(10).toDouble();
    r.grossPay = q.value(11).toDouble();
    r.nssfDeduction = q.value(12).toDouble();
    r.shifDeduction = q.value(13).toDouble();
    r.housingLevyDeduction = q.value(14).toDouble();
    r.taxablePay = q.value(15).toDouble();
    r.payeTax = q.value(16).toDouble();
    r.otherDeduction = q.value(17).toDouble();
    r.totalDeductions = q.value(18).toDouble();
    r.netPay = q.value(19).toDouble();
    r.paymentStatus = q.value(20).toString();
    r.paymentRef = q.value(21).toString();
    r.generatedAt = q.value(22).toString();
    return r;
}

// The order here is the contract with payslipFromRow. A column put in the middle shifts every
// later index there, and amounts would land in the wrong fields without an error; a new column is
// simplest added at the end and read as index 23.
const char kPayslipColumns[]
    = "id, staff_id, staff_no, staff_name, role_department, tsc_number, pay_period, "
      "basic_salary, house_allowance, transport_allowance, other_allowance, gross_pay, "
      "nssf_deduction, shif_deduction, housing_levy_deduction, taxable_pay, paye_tax, "
      "other_deduction, total_deductions, net_pay, payment_status, payment_ref, "
      "generated_at";

} // namespace

// Works out a slip from its inputs without touching the database. With the deductions, a gross of
// 50,000 gives NSSF 3,000, SHIF 1,375 and housing levy 750, so a taxable pay of 44,875. PAYE is
// 8,245.85 less the relief of 2,400, so 5,845.85; the deductions total 10,970.85 and the net pay
// is 39,029.15.
PayslipRecord DatabaseManager::computePayslip(const StaffRecord &staff, const QString &period,
    double houseAllowance, double transportAllowance, double otherAllowance, double otherDeduction,
    bool statutory)
{
    PayslipRecord slip;
    slip.staffId = staff.id;
    slip.staffNo = staff.staffNo;
    slip.staffName = staff.fullName;
    slip.roleDepartment = staff.roleDepartment;
    slip.tscNumber = staff.tscNumber;
    slip.payPeriod = period.trimmed();
    if (slip.payPeriod.isEmpty())
        slip.payPeriod = Clock::today().toString(QStringLiteral("yyyy-MM"));

    // Negative inputs count as zero, so an allowance cannot lower the gross and a deduction cannot
    // raise the net pay.
    slip.basicSalary = std::max(0.0, staff.basicSalary);
    slip.houseAllowance = std::max(0.0, houseAllowance);
    slip.transportAllowance = std::max(0.0, transportAllowance);
    slip.otherAllowance = std::max(0.0, otherAllowance);
    slip.otherDeduction = std::max(0.0, otherDeduction);

    // Rounded before the rates are applied, so that each deduction is a share of the same gross
    // the payslip shows.
    const double gross = roundToCents(
        slip.basicSalary + slip.houseAllowance + slip.transportAllowance + slip.otherAllowance);
    slip.grossPay = gross;
    // A gross of zero must skip this branch, or the SHIF floor would charge 300 on no pay.
    // payslipStatutoryState relies on that too.
    if (statutory && gross > 0.0) {
        slip.nssfDeduction = roundToCents(std::min(kNssfRate * gross, kNssfCap));
        // The SHIF floor applies to any positive pay, however small.
        slip.shifDeduction = roundToCents(std::max(kShifRate * gross, kShifFloor));
        slip.housingLevyDeduction = roundToCents(kHousingLevyRate * gross);
        // On very small pay the floor alone can exceed the gross: 200 less NSSF 12, SHIF 300 and
        // levy 3 is -115, which becomes a taxable pay of 0.
        slip.taxablePay = roundToCents(
            std::max(0.0, gross - slip.nssfDeduction - slip.shifDeduction - slip.housingLevyDeduction));
        // The tax is rounded only once, after the relief.
        slip.payeTax = roundToCents(std::max(0.0, payeBeforeRelief(slip.taxablePay) - kPersonalRelief));
    } else {
        // Without the deductions the whole gross is shown as taxable, yet no PAYE is charged. The
        // statutory fields are left as the new record holds them, and the total below counts on
        // their being zero.
        slip.taxablePay = gross;
    }
    slip.totalDeductions = roundToCents(slip.nssfDeduction + slip.shifDeduction + slip.housingLevyDeduction
        + slip.payeTax + slip.otherDeduction);
    // Net pay stops at zero when the deductions exceed the gross, so net plus deductions need not
    // add up to the gross. A gross of 200 with 315 of deductions pays 0.
    slip.netPay = roundToCents(std::max(0.0, gross - slip.totalDeductions));
    slip.paymentStatus = QStringLiteral("GENERATED");
    slip.generatedAt = payslipTimestamp();
    return slip;
}

// Stores a slip under its staff member and pay period, replacing an unpaid one that already stands
// there; the id in the record plays no part. It opens no transaction itself, so a caller that
// needs several writes to stand together must hold one around it, as the monthly run and the
// adjustment do.
bool DatabaseManager::savePayslip(const PayslipRecord &payslip, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    if (!isOpen())
        return false;
    // A pay period is a month of the school's years, as the payroll tab
    // lists them: a slip of "2099-12" or "March 2026" would stand where no
    // month's payroll is read. A slip already stored under its period is
    // judged by nothing new (an adjustment of an older file's slip).
    {
        QSqlQuery stored(db());
        stored.prepare(QStringLiteral("SELECT 1 FROM staff_payslips WHERE staff_id = ? AND pay_period = ?"));
        stored.addBindValue(payslip.staffId);
        stored.addBindValue(nonNullText(payslip.payPeriod, true));
        if (!execPrepared(stored, error))
            return false;
        const bool kept = stored.next();
        // Ends the SELECT before the write below, so no read statement stays active on the table
        // while it is changed.
        stored.finish();
        if (!kept
            && !acceptSchoolDate(
                db(), payslip.payPeriod, DateForm::Month, QStringLiteral("The pay period"), error))
            return false;
    }
    // ON CONFLICT needs a unique key on staff_id and pay_period. The SET list leaves out
    // payment_status and payment_ref, so those two bound values count only when a new row is
    // inserted; recomputing a standing slip never alters its payment state.
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "INSERT INTO staff_payslips (staff_id, staff_no, staff_name, role_department, tsc_number, "
        "pay_period, "
        "basic_salary, house_allowance, transport_allowance, other_allowance, gross_pay, nssf_deduction, "
        "shif_deduction, housing_levy_deduction, taxable_pay, paye_tax, other_deduction, total_deductions, "
        "net_pay, payment_status, payment_ref, generated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(staff_id, pay_period) DO UPDATE SET staff_no = excluded.staff_no, "
        "staff_name = excluded.staff_name, role_department = excluded.role_department, "
        "tsc_number = excluded.tsc_number, basic_salary = excluded.basic_salary, "
        "house_allowance = excluded.house_allowance, transport_allowance = excluded.transport_allowance, "
        "other_allowance = excluded.other_allowance, gross_pay = excluded.gross_pay, "
        "nssf_deduction = excluded.nssf_deduction, shif_deduction = excluded.shif_deduction, "
        "housing_levy_deduction = excluded.housing_levy_deduction, taxable_pay = excluded.taxable_pay, "
        "paye_tax = excluded.paye_tax, other_deduction = excluded.other_deduction, "
        "total_deductions = excluded.total_deductions, net_pay = excluded.net_pay, "
        "generated_at = excluded.generated_at "
        // A paid payslip records what went out; the conflict then changes
        // nothing, which is reported below.
        "WHERE UPPER(TRIM(staff_payslips.payment_status)) <> 'PAID'"));
    // Values are bound by position: six identifying texts and keys, thirteen amounts, then status,
    // reference and timestamp, 22 in all. This order must match the column list of the INSERT.
    q.addBindValue(payslip.staffId);
    q.addBindValue(nonNullText(payslip.staffNo, true));
    q.addBindValue(nonNullText(payslip.staffName, true));
    q.addBindValue(nonNullText(payslip.roleDepartment, true));
    q.addBindValue(nonNullText(payslip.tscNumber, true));
    q.addBindValue(nonNullText(payslip.payPeriod, true));
    // The amounts stand in column order. Each is bound as the value acceptMoneyAmount hands back,
    // not as it came in, and one refused amount stops the save before anything is written.
    for (const double amount : {payslip.basicSalary, payslip.houseAllowance, payslip.transportAllowance,
             payslip.otherAllowance, payslip.grossPay, payslip.nssfDeduction, payslip.shifDeduction,
             payslip.housingLevyDeduction, payslip.taxablePay, payslip.payeTax, payslip.otherDeduction,
             payslip.totalDeductions, payslip.netPay}) {
        double stored = 0.0;
        if (!acceptMoneyAmount(
                amount, AmountRule::Signed, &stored, error, QStringLiteral("A payslip amount")))
            return false;
        q.addBindValue(stored);
    }
    const QString status = payslip.paymentStatus.trimmed();
    q.addBindValue(orDefault(status, QStringLiteral("GENERATED")));
    q.addBindValue(nonNullText(payslip.paymentRef, true));
    q.addBindValue(payslip.generatedAt.isEmpty() ? payslipTimestamp() : payslip.generatedAt);
    if (!execPrepared(q, error))
        return false;
    // An insert or an allowed update touches a row. None touched means the conflict met a row that
    // the WHERE clause kept from changing, which is how a paid slip shows itself here.
    if (q.numRowsAffected() < 1) {
        setError(error, kPaidIsFinal);
        return false;
    }
    return true;
}

// Answers true, false or "cannot tell" from the stored amounts alone. A slip of 5,000 with SHIF
// 300 was run with the deductions; one of 5,000 with only an other deduction of 500 was not, since
// that field is no statutory charge; one with a gross of 0 gives nullopt and the caller must
// decide.
std::optional<bool> DatabaseManager::payslipStatutoryState(const PayslipRecord &slip)
{
    // A run with the deductions charges SHIF on any positive pay (its floor),
    // so a payslip with pay shows by its own amounts whether it was run with
    // them. A payslip of no pay carries no deduction either way.
    if (slip.nssfDeduction > 0.0 || slip.shifDeduction > 0.0 || slip.housingLevyDeduction > 0.0
        || slip.payeTax > 0.0)
        return true;
    if (slip.grossPay > 0.0)
        return false;
    return std::nullopt;
}

// Brings together three states of one slip: what the form first read (asRead), what the desk typed
// (entered) and what the table holds now (stored). Only the basic salary, three allowances and
// other deduction are taken from the form; everything else is recomputed or kept from the stored
// row. Permission and the paid state are checked in savePayslip, before it writes.
bool DatabaseManager::savePayslipAdjustment(const PayslipRecord &entered, FormRead<PayslipRecord> &asRead,
    std::optional<bool> statutoryIfUnknown, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared, computed and written in one transaction: a payroll run or
    // another adjustment made while the form was open is kept or named.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // Looks the slip up within its period by id. The test below also requires the entered record
    // to carry the same id, so that a form cannot apply its amounts to another slip.
    const PayslipRecord stored = recordWithId(payslips(asRead.read.payPeriod), asRead.read.id);
    if (stored.id < 1 || stored.id != asRead.read.id || entered.id != asRead.read.id) {
        setError(error,
            recordGoneText(QStringLiteral("%1\u2019s payslip for %2")
                               .arg(asRead.read.staffName.trimmed(), asRead.read.payPeriod)));
        return false;
    }
    // Starts as the desk's entries; each check.member call then weighs one field of it against the
    // value first read and the value now stored. A new editable input needs its own call here, or
    // another desk's change to it would go unnoticed.
    PayslipRecord merged = entered;
    ChangedSinceRead check(
        QStringLiteral("%1\u2019s payslip for %2").arg(stored.staffName.trimmed(), stored.payPeriod));
    check.member(QStringLiteral("basic salary"), &PayslipRecord::basicSalary, asRead, merged, stored);
    check.member(QStringLiteral("house allowance"), &PayslipRecord::houseAllowance, asRead, merged, stored);
    check.member(
        QStringLiteral("transport allowance"), &PayslipRecord::transportAllowance, asRead, merged, stored);
    check.member(QStringLiteral("other allowances"), &PayslipRecord::otherAllowance, asRead, merged, stored);
    check.member(QStringLiteral("other deduction"), &PayslipRecord::otherDeduction, asRead, merged, stored);
    if (!check.holds(error))
        return false;
    // The member's details and the payment's state are the row's as it
    // stands; the amounts follow from the merged inputs.
    StaffRecord member;
    // computePayslip wants a staff record, so one is built from the slip itself. The salary is the
    // slip's merged figure, not the one in the staff list, so a raise given since does not slip
    // into an adjustment of an older month.
    member.id = stored.staffId;
    member.staffNo = stored.staffNo;
    member.fullName = stored.staffName;
    member.roleDepartment = stored.roleDepartment;
    member.tscNumber = stored.tscNumber;
    member.basicSalary = merged.basicSalary;
    // The payslip keeps the deductions it was run with: an adjustment is no
    // new run, whatever the page's box for the next run says.
    std::optional<bool> statutory = payslipStatutoryState(stored);
    // The caller's answer is used only for a slip without pay. For any other slip the stored
    // amounts decide, even when the caller says otherwise.
    if (!statutory)
        statutory = statutoryIfUnknown;
    if (!statutory) {
        setError(error,
            QStringLiteral("%1\u2019s payslip for %2 carries no pay, so it cannot say whether statutory "
                           "deductions apply to it. Nothing was saved.")
                .arg(stored.staffName.trimmed(), stored.payPeriod));
        return false;
    }
    // The stored period and staff id are passed on unchanged because they are the key savePayslip
    // matches on; a different period would create a second slip instead of adjusting this one.
    PayslipRecord adjusted = computePayslip(member, stored.payPeriod, merged.houseAllowance,
        merged.transportAllowance, merged.otherAllowance, merged.otherDeduction, *statutory);
    adjusted.paymentStatus = stored.paymentStatus;
    adjusted.paymentRef = stored.paymentRef;
    if (!savePayslip(adjusted, error))
        return false;
    return tx.commit(error);
}

// Computes and stores a slip for every active staff member whose slip for the month is not yet
// paid, all in one transaction. It returns the number stored; 0 stands for a failed run as well as
// for a run with nobody to process.
int DatabaseManager::generateMonthlyPayroll(const QString &period, bool statutory, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return 0;
    if (!isOpen())
        return 0;
    // A blank period must become a month before payslips() is called, because that method takes
    // blank to mean all periods and the lookup below would then mix slips of different months.
    QString month = period.trimmed();
    if (month.isEmpty())
        month = Clock::today().toString(QStringLiteral("yyyy-MM"));

    const QList<StaffRecord> members = staffMembers(QString());
    // Keyed by staff id, so each member's earlier slip for the month is found without a query of
    // its own.
    QHash<int, PayslipRecord> existing;
    for (const PayslipRecord &slip : payslips(month))
        existing.insert(slip.staffId, slip);

    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.started(error)) {
        return 0;
    }
    int count = 0;
    for (const StaffRecord &member : members) {
        // Inactive staff get no new slip, but one already stored for the month is left as it
        // stands.
        if (isInactiveStaffStatus(member.status))
            continue;
        const auto found = existing.constFind(member.id);
        // A member with no slip yet gets an empty record, whose blank status passes the paid test
        // and whose amounts serve as the starting allowances and deduction.
        const PayslipRecord before = found != existing.constEnd() ? *found : PayslipRecord();
        // A paid payslip records what was paid; recomputing it from a salary
        // changed since would make it disagree with the money that went out.
        if (before.paymentStatus.trimmed().compare(kPaid, Qt::CaseInsensitive) == 0)
            continue;
        // A second run for the month takes the salary from the staff record and the statutory
        // choice from this run, but keeps the allowances and other deduction already on the slip,
        // so amounts entered by adjustment survive it.
        PayslipRecord slip = computePayslip(member, month, before.houseAllowance, before.transportAllowance,
            before.otherAllowance, before.otherDeduction, statutory);
        if (found != existing.constEnd()) {
            slip.paymentStatus = before.paymentStatus;
            slip.paymentRef = before.paymentRef;
        }
        // Collected apart from the caller's error so that the message can name the staff member
        // whose slip stopped the run.
        QString failure;
        if (!savePayslip(slip, &failure)) {
            setError(
                error, QStringLiteral("Payslip of %1 could not be stored: %2").arg(member.staffNo, failure));
            return 0; // the guard rolls the whole run back
        }
        ++count;
    }
    // The run's entry stands or falls with its payslips: a run that ended
    // between the two would leave payslips nobody is recorded as making.
    if (!logAudit(QStringLiteral("PAYROLL_GENERATED"),
            QStringLiteral("Generated monthly payroll for %1 (%2 staff processed)")
                .arg(month, QString::number(count)),
            error))
        return 0;
    if (!tx.commit(error))
        return 0;
    return count;
}

// A blank period lists every slip, latest month first; periods in the yyyy-MM form sort by date as
// plain text. A closed database or a failed read gives an empty list, which the caller cannot tell
// from a month without slips.
QList<PayslipRecord> DatabaseManager::payslips(const QString &period) const
{
    QList<PayslipRecord> result;
    if (!isOpen())
        return result;
    const QString month = period.trimmed();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (month.isEmpty()) {
        q.prepare(QStringLiteral("SELECT %1 FROM staff_payslips ORDER BY pay_period DESC, staff_name ASC")
                      .arg(QLatin1String(kPayslipColumns)));
    } else {
        q.prepare(QStringLiteral("SELECT %1 FROM staff_payslips WHERE pay_period = ? ORDER BY staff_name ASC")
                      .arg(QLatin1String(kPayslipColumns)));
        q.addBindValue(month);
    }
    if (!readRows(q, [&] { result.append(payslipFromRow(q)); }))
        return {};
    return result;
}

// Fetches the chosen slips of one period, ordered by staff name, and reports through textOrder
// whether the names there sort as plain bytes. The return value must be checked first: on an early
// failure textOrder is not set.
bool DatabaseManager::payslipsAmong(
    const QSet<qint64> &ids, const QString &period, QList<PayslipRecord> *payslips, bool *textOrder) const
{
    payslips->clear();
    if (!isOpen())
        return false;
    QSqlQuery order(db());
    order.setForwardOnly(true);
    // SQLite lets single rows hold a value of another type than their column, and sorts numbers
    // before text and blobs after it. One name stored as a number or blob makes this yield 0, and
    // textOrder is then false.
    order.prepare(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM staff_payslips WHERE pay_period = ? AND "
                                 "typeof(staff_name) NOT IN ('text', 'null'))"));
    order.addBindValue(period.trimmed());
    if (!order.exec() || !order.next())
        return false;
    *textOrder = order.value(0).toBool() && columnOrdersAsBytes(db(), "staff_payslips", "staff_name");
    // No ids is a valid request with an empty result. It returns only after textOrder is set, so
    // the caller still gets that answer.
    if (ids.isEmpty())
        return true;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // The period limits the result as well, so an id belonging to another month is left out
    // without an error. The period is bound first, then the ids, in the order of the placeholders.
    q.prepare(QStringLiteral("SELECT %1 FROM staff_payslips WHERE pay_period = ? AND id IN (%2) ORDER BY "
                             "staff_name ASC")
                  .arg(QLatin1String(kPayslipColumns), rowidPlaceholders(ids)));
    q.addBindValue(period.trimmed());
    for (const qint64 id : ids)
        q.addBindValue(id);
    return readRows(q, [&] { payslips->append(payslipFromRow(q)); });
}

namespace {

// The payment side of one slip, as the two methods below read it before deciding. The texts are
// trimmed, so references compare without regard to stray spaces at the ends.
struct PayslipPayment
{
    bool found = false;
    bool paid = false;
    QString reference;
    QString staffName;
    QString period;
};

// found stays false both when the query fails and when no row has the id, so callers must test it
// before using the other fields.
PayslipPayment readPayslipPayment(const QSqlDatabase &database, int id, QString *error)
{
    PayslipPayment payment;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT payment_status, payment_ref, staff_name, pay_period FROM "
                             "staff_payslips WHERE id = ?"));
    q.addBindValue(id);
    if (!execPrepared(q, error) || !q.next())
        return payment;
    payment.found = true;
    payment.paid = q.value(0).toString().trimmed().compare(kPaid, Qt::CaseInsensitive) == 0;
    payment.reference = q.value(1).toString().trimmed();
    payment.staffName = q.value(2).toString().trimmed();
    payment.period = q.value(3).toString().trimmed();
    return payment;
}

// Who marked a payslip paid, as the audit log recorded it (empty when no
// entry says: a file from before the log, or a status set by hand).
QString whoMarkedPaid(const QSqlDatabase &database, int id)
{
    QSqlQuery q(database);
    // Matches the wording markPayslipPaid writes to the log, with or without a reference in
    // brackets. The words after the number keep #7 from matching an entry for #71, and the latest
    // entry wins. A change to that wording must be made in both places.
    q.prepare(QStringLiteral("SELECT actor FROM audit_logs WHERE action = 'PAYSLIP_PAID' AND "
                             "(details = ? OR details LIKE ?) ORDER BY id DESC LIMIT 1"));
    q.addBindValue(QStringLiteral("Marked payslip #%1 as PAID").arg(id));
    q.addBindValue(QStringLiteral("Marked payslip #%1 as PAID (%").arg(id));
    if (!execPrepared(q) || !q.next())
        return {};
    return q.value(0).toString().trimmed();
}

QString payslipName(const PayslipPayment &payment)
{
    return QStringLiteral("%1\u2019s payslip for %2").arg(payment.staffName, payment.period);
}

QString quotedReference(const QString &reference)
{
    return reference.isEmpty() ? QStringLiteral("(none)") : QStringLiteral("\u201c%1\u201d").arg(reference);
}

} // namespace

// Reads the slip, refuses a paid one, then writes status, reference and audit entry in one
// transaction, so that a slip is not marked paid without its log entry.
bool DatabaseManager::markPayslipPaid(int id, const QString &reference, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    if (!isOpen())
        return false;
    QString ref = reference.trimmed();
    TransactionGuard tx(db());
    if (!tx.started(error)) {
        return false;
    }
    const PayslipPayment before = readPayslipPayment(db(), id, error);
    if (!before.found) {
        setError(error, kPayslipGone);
        return false;
    }
    // Paid meanwhile by another desk: the money went out under that
    // reference, which a proposed default must never replace.
    if (before.paid) {
        const QString who = whoMarkedPaid(db(), id);
        QString name = payslipName(before);
        // The name opens the sentence here. Even with a blank staff name the text starts with the
        // apostrophe, so there is a first character to raise.
        name[0] = name.at(0).toUpper();
        setError(error,
            QStringLiteral("%1 is already paid%2, with the disbursement reference %3. Nothing was changed.")
                .arg(name, who.isEmpty() ? QString() : QStringLiteral(": marked by %1").arg(who),
                    quotedReference(before.reference)));
        return false;
    }
    if (!acceptTextLength(ref, kMaxReferenceLength, QStringLiteral("The reference"), error))
        return false;
    // The default names the slip as well as the day: every slip paid on one
    // day would otherwise carry one reference, and a bank line could not be
    // matched to its slip.
    if (ref.isEmpty())
        ref = QStringLiteral("PAY-%1-%2")
                  .arg(Clock::today().toString(QStringLiteral("yyyyMMdd")), paddedRunningNumber(id));
    QSqlQuery q(db());
    // The paid test is repeated in the UPDATE itself, so the write cannot replace the reference of
    // a slip that is already paid, whatever was read before.
    q.prepare(QStringLiteral("UPDATE staff_payslips SET payment_status = 'PAID', payment_ref = ? "
                             "WHERE id = ? AND UPPER(TRIM(payment_status)) <> 'PAID'"));
    q.addBindValue(ref);
    q.addBindValue(id);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, kPaidIsFinal);
        return false;
    }
    if (!logAudit(QStringLiteral("PAYSLIP_PAID"),
            QStringLiteral("Marked payslip #%1 as PAID (%2)").arg(id).arg(ref), error))
        return false;
    return tx.commit(error);
}

// Replaces the reference of a paid slip and leaves its amounts and status alone. readReference is
// what the form showed when it was opened, and serves to notice a change made in the meantime.
bool DatabaseManager::correctPayslipReference(
    int id, const QString &readReference, const QString &reference, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageStaff, error))
        return false;
    if (!isOpen())
        return false;
    const QString ref = reference.trimmed();
    TransactionGuard tx(db());
    if (!tx.started(error))
        return false;
    const PayslipPayment before = readPayslipPayment(db(), id, error);
    if (!before.found) {
        setError(error, kPayslipGone);
        return false;
    }
    // Only the money that went out has a reference to correct; the
    // amounts stay as paid.
    if (!before.paid) {
        setError(error,
            QStringLiteral("%1 is not paid, so it has no disbursement reference to correct. Nothing was "
                           "changed.")
                .arg(payslipName(before)));
        return false;
    }
    if (ref.isEmpty()) {
        setError(error, QStringLiteral("Enter the corrected disbursement reference."));
        return false;
    }
    if (!acceptTextLength(ref, kMaxReferenceLength, QStringLiteral("The reference"), error))
        return false;
    // This comes before the comparison with readReference on purpose of order: if the form read
    // A1, the table now holds B2 and the desk enters B2, the wish is already met and the call
    // succeeds with no write and no log entry. Entering C3 instead is refused below.
    if (ref == before.reference)
        return tx.commit(error);
    // Corrected meanwhile by another desk: the correction is compared
    // against the reference this desk read, never written over one it did
    // not see.
    if (before.reference != readReference.trimmed()) {
        setError(error,
            QStringLiteral("The disbursement reference of %1 changed to %2 while this form was open; you "
                           "entered %3. Nothing was changed.")
                .arg(payslipName(before), quotedReference(before.reference), quotedReference(ref)));
        return false;
    }
    QSqlQuery replace(db());
    // Needs no paid test in the WHERE clause, since the row was read as paid within this same
    // transaction.
    replace.prepare(QStringLiteral("UPDATE staff_payslips SET payment_ref = ? WHERE id = ?"));
    replace.addBindValue(ref);
    replace.addBindValue(id);
    if (!execPrepared(replace, error))
        return false;
    // The row keeps only the new reference, so this entry is where the replaced one remains on
    // record. If it cannot be written, the method returns before the commit and the correction
    // does not stand.
    if (!logAudit(QStringLiteral("PAYSLIP_REFERENCE"),
            QStringLiteral("Payslip #%1 of %2 (%3): disbursement reference %4 replaced by %5")
                .arg(QString::number(id), before.staffName, before.period,
                    before.reference.isEmpty() ? QStringLiteral("(none)") : before.reference, ref),
            error))
        return false;
    return tx.commit(error);
}

} // namespace orvanta
