/*
 * Turns finance records into table cells and supports the tables that show them. Each model hands
 * its headers to FinanceRecordModel and answers in cell() for one record, column and role, where
 * an empty QVariant leaves the matter to the view. StatementMatchModel adds to this: its data()
 * lays the posting's verdicts, held in a list parallel to the rows, over the status column, and
 * its votehead column can be edited in place. ExpenseSearchProxy filters vouchers by their
 * records, not by the cell texts. FinanceEmptyTableNote lies over a view's viewport and shows
 * while the view's model has no rows, but its owner must call follow() after each fill.
 */
#include "app/pages/finance/FinanceTableModels.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/records/CodeLabels.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFont>

namespace orvanta {

namespace {

// Typed as Qt::Alignment so that QVariant::fromValue() wraps the flags type itself, not a plain
// number.
const Qt::Alignment kFinanceRightMiddle = Qt::AlignRight | Qt::AlignVCenter;

QString financeMoney(double amount)
{
    return LocalizationManager::instance()->formatMoney(amount);
}

// Only size and weight are set; the family stays that of the application's default font.
QFont financeBoldFont(int pointSize)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

// ---- Fee ledger -------------------------------------------------------------

FeeLedgerModel::FeeLedgerModel(const QString &currencySymbol, QObject *parent)
    : FinanceRecordModel<FeeTransactionRecord>(
        {QStringLiteral("Voucher / Receipt"), QStringLiteral("Date"), QStringLiteral("Learner Name"),
            QStringLiteral("Grade"), QStringLiteral("Type"), QStringLiteral("Channel & Ref"),
            QStringLiteral("Votehead"), QStringLiteral("Amount (%1)").arg(currencySymbol)},
        parent)
{ }

// The case numbers follow the order of the headers in the constructor: moving a header means
// moving its case, and the column tests for alignment and colour below.
QVariant FeeLedgerModel::cell(const FeeTransactionRecord &tx, int column, int role) const
{
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 0:
            return tx.receiptNo;
        case 1:
            return displayDate(tx.txDate);
        case 2:
            // Both texts go in at once, so a name that happens to contain "%2" is not filled in a
            // second time.
            return QStringLiteral("%1 (%2)").arg(tx.fullName, tx.admissionNo);
        case 3:
            return tx.gradeLevel;
        case 4:
            return CodeLabels::label(tx.txType);
        case 5:
            return methodWithReference(tx.paymentMethod, tx.referenceCode);
        case 6:
            return tx.votehead;
        case 7:
            return financeMoney(tx.amount);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && column == 7)
        return QVariant::fromValue(kFinanceRightMiddle);
    // The colour hangs on the stored code, not on the label shown, so a reworded label does not
    // change it. Payments are green; an invoice, a credit note or another type is blue.
    if (role == Qt::ForegroundRole && column == 4) {
        const bool payment = tx.txType == QLatin1String("PAYMENT");
        if (m_dark)
            return QColor(payment ? "#34d399" : "#38bdf8");
        return QColor(payment ? "#059669" : "#0284c7");
    }
    return {};
}

// ---- Fee structure ----------------------------------------------------------

FeeStructureModel::FeeStructureModel(const QString &currencySymbol, QObject *parent)
    : FinanceRecordModel<FeeStructureRecord>(
        {QStringLiteral("Grade Level"), QStringLiteral("Term"), QStringLiteral("Votehead"),
            QStringLiteral("Amount (%1)").arg(currencySymbol)},
        parent)
{ }

// Columns follow the constructor's headers. The term cell joins two fields, so term "Term 1" and
// year "2025" read "Term 1 2025".
QVariant FeeStructureModel::cell(const FeeStructureRecord &line, int column, int role) const
{
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 0:
            return line.gradeLevel;
        case 1:
            return QStringLiteral("%1 %2").arg(line.term, line.academicYear);
        case 2:
            return line.votehead;
        case 3:
            return financeMoney(line.amount);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && column == 3)
        return QVariant::fromValue(kFinanceRightMiddle);
    return {};
}

// ---- Expense vouchers -------------------------------------------------------

ExpenseVoucherModel::ExpenseVoucherModel(const QString &currencySymbol, QObject *parent)
    : FinanceRecordModel<SchoolExpenseRecord>(
        {QStringLiteral("Voucher No"), QStringLiteral("Date"), QStringLiteral("Votehead / Category"),
            QStringLiteral("Payee / Supplier"), QStringLiteral("Channel & Ref"),
            QStringLiteral("Amount (%1)").arg(currencySymbol), QStringLiteral("Approved By"),
            QStringLiteral("Status"), QStringLiteral("Notes")},
        parent)
{ }

QVariant ExpenseVoucherModel::cell(const SchoolExpenseRecord &v, int column, int role) const
{
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 0:
            return v.voucherNo;
        case 1:
            return displayDate(v.expenseDate);
        case 2:
            return v.category;
        case 3:
            return v.payee;
        case 4:
            // A voucher without a reference shows the bare payment mode, sparing the reader an
            // empty pair of brackets.
            return v.refCode.isEmpty() ? v.paymentMode
                                       : QStringLiteral("%1 (%2)").arg(v.paymentMode, v.refCode);
        case 5:
            return financeMoney(v.amount);
        case 6:
            return v.approvedBy;
        case 7:
            return v.status;
        case 8:
            return v.notes;
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && column == 5)
        return QVariant::fromValue(kFinanceRightMiddle);
    // The match is exact and case-sensitive: "Cancelled" is red, and any other status, an empty
    // one included, is green.
    if (role == Qt::ForegroundRole && column == 7) {
        const bool cancelled = v.status == QLatin1String("Cancelled");
        if (m_dark)
            return QColor(cancelled ? "#f87171" : "#34d399");
        return QColor(cancelled ? "#b91c1c" : "#047857");
    }
    return {};
}

ExpenseSearchProxy::ExpenseSearchProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

void ExpenseSearchProxy::setSearch(const QString &text)
{
    // Trimmed before it is compared, so a blank typed after "maize" leaves the filter as it is and
    // costs no new pass over the vouchers.
    const QString search = text.trimmed();
    if (search == m_search)
        return;
    m_search = search;
    // Makes the proxy ask filterAcceptsRow() again for the source rows; without it the view would
    // keep the result of the former search.
    invalidateFilter();
}

bool ExpenseSearchProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_search.isEmpty())
        return true;
    // The cast is unchecked, so the source model must be an ExpenseVoucherModel. Before a source
    // is set the pointer is null, and the row is refused.
    const auto *vouchers = static_cast<const ExpenseVoucherModel *>(sourceModel());
    const SchoolExpenseRecord *v = vouchers ? vouchers->recordAt(sourceRow) : nullptr;
    if (!v)
        return false;
    // One hit is enough, in any letter case: "kpl" finds a payee "KPLC". Category, channel,
    // approver and status are not searched, though the table shows them.
    return v->voucherNo.contains(m_search, Qt::CaseInsensitive)
        || v->payee.contains(m_search, Qt::CaseInsensitive)
        || v->refCode.contains(m_search, Qt::CaseInsensitive)
        || v->notes.contains(m_search, Qt::CaseInsensitive);
}

// ---- Store movements --------------------------------------------------------

StoreMovementModel::StoreMovementModel(QObject *parent)
    : FinanceRecordModel<InventoryTxRecord>(
        {QStringLiteral("Date"), QStringLiteral("Movement"), QStringLiteral("Item"), QStringLiteral("Qty"),
            QStringLiteral("Recipient / Dept"), QStringLiteral("Notes")},
        parent)
{ }

QVariant StoreMovementModel::cell(const InventoryTxRecord &tx, int column, int role) const
{
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 0:
            return displayDate(tx.txDate);
        case 1:
            return CodeLabels::label(tx.txType);
        case 2:
            return tx.itemName;
        case 3:
            return displayNumber(tx.quantity);
        case 4:
            return tx.recipientName;
        case 5:
            return tx.notes;
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && column == 3)
        return QVariant::fromValue(kFinanceRightMiddle);
    // Goods coming in are green. Issues, write-offs and any other code share the amber.
    if (role == Qt::ForegroundRole && column == 1) {
        const bool restock = tx.txType == QLatin1String("IN_RESTOCK");
        if (m_dark)
            return QColor(restock ? "#34d399" : "#fbbf24");
        return QColor(restock ? "#047857" : "#b45309");
    }
    return {};
}

// ---- Statement lines --------------------------------------------------------

namespace {

// A line's reason as the preview words it ("its status is 'Failed', not
// Completed"), or the plain one for a line that paid nothing in.
QString reasonOf(const MpesaStatementRow &row)
{
    return row.reason.isEmpty() ? QStringLiteral("nothing paid in") : row.reason;
}

// A line's status as a bursar reads it: the store's codes ("NOT_A_PAYMENT")
// are words of the program, not of the statement.
QString statusLabel(const QString &code)
{
    // Built on the first call and kept for later ones, as a view asks for these labels at each
    // repaint.
    static const QHash<QString, QString> labels{{QStringLiteral("MATCHED"), QStringLiteral("Matched")},
        {QStringLiteral("UNMATCHED"), QStringLiteral("Unmatched")},
        {QStringLiteral("ALREADY_RECORDED"), QStringLiteral("Already Recorded")},
        {QStringLiteral("NOT_A_PAYMENT"), QStringLiteral("Not a Payment")},
        {QStringLiteral("REVERSED"), QStringLiteral("Reversed")},
        {QStringLiteral("REVERSES_POSTED"), QStringLiteral("Reverses a Posted Payment")},
        {QStringLiteral("REPEATED"), QStringLiteral("Repeated")},
        {QStringLiteral("NO_RECEIPT"), QStringLiteral("No Receipt Code")},
        {QStringLiteral("DATE_UNREADABLE"), QStringLiteral("Date Unreadable")}};
    const auto found = labels.constFind(code);
    if (found != labels.cend())
        return found.value();
    // A code of a later version: its words, not its underscores.
    QString words = code.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    // The check matters, since an empty code has no first letter to change. A code such as
    // "PENDING_CHECK" comes out as "Pending check".
    if (!words.isEmpty())
        words[0] = words.at(0).toUpper();
    return words;
}

} // namespace

StatementMatchModel::StatementMatchModel(const QString &currencyCode, QObject *parent)
    : FinanceRecordModel<MpesaStatementRow>(
        {QStringLiteral("M-Pesa Ref"), QStringLiteral("Date"), QStringLiteral("Sender / Phone"),
            QStringLiteral("Account / Ref"), QStringLiteral("Matched Learner"),
            QStringLiteral("Current Fee Bal"), QStringLiteral("Amount (%1)").arg(currencyCode),
            QStringLiteral("Target Votehead"), QStringLiteral("Match Status")},
        parent)
{ }

void StatementMatchModel::setLines(QList<MpesaStatementRow> lines, QList<MpesaLineVerdict> verdicts)
{
    // Verdict i belongs to line i, so both lists must come in the same order. The verdicts are
    // stored first because the views may call data() as soon as setRows() announces the rows, and
    // would otherwise meet the old verdicts. A row beyond the end of the verdicts shows its own
    // match status.
    m_verdicts = std::move(verdicts);
    setRows(std::move(lines));
}

QVariant StatementMatchModel::data(const QModelIndex &index, int role) const
{
    // A line that is not credited says why when its learner or status cell
    // is pointed at, whole where the cell cuts it.
    if (role == Qt::ToolTipRole && index.isValid() && index.row() < m_rows.size()
        && (index.column() == 4 || index.column() == statusColumn)
        && !m_rows.at(index.row()).reason.isEmpty())
        return m_rows.at(index.row()).reason;
    // A matched line the posting leaves out says why by the posting's own
    // verdict: a repeat reads "MATCHED" like its first occurrence, and is
    // not credited.
    if (!index.isValid() || index.column() != statusColumn || index.row() >= m_verdicts.size()
        || m_rows.at(index.row()).matchStatus != QLatin1String("MATCHED"))
        return FinanceRecordModel<MpesaStatementRow>::data(index, role);
    // Reached only for the status cell of a line marked MATCHED. Say one receipt stands on rows 3
    // and 9: both are MATCHED, but the verdict of row 9 is Repeated, so that badge reads
    // "Repeated" while row 3 keeps "Matched".
    QString status;
    QString tip;
    switch (m_verdicts.at(index.row())) {
    case MpesaLineVerdict::Repeated:
        status = QStringLiteral("REPEATED");
        tip = QStringLiteral("This receipt stands on an earlier line of the statement: it is credited once.");
        break;
    case MpesaLineVerdict::NoReceipt:
        status = QStringLiteral("NO_RECEIPT");
        tip = QStringLiteral(
            "The line has no receipt code, so a repeat could not be told: it is not credited.");
        break;
    case MpesaLineVerdict::UnreadableDate:
        status = QStringLiteral("DATE_UNREADABLE");
        tip = QStringLiteral("The completion time is no date: the line is not credited on a guessed day.");
        break;
    case MpesaLineVerdict::AlreadyRecorded:
        status = QStringLiteral("ALREADY_RECORDED");
        tip = QStringLiteral("The ledger already holds this receipt: it is not credited again.");
        break;
    // A verdict that does not hold the line back leaves the ordinary badge in place.
    default:
        return FinanceRecordModel<MpesaStatementRow>::data(index, role);
    }
    // Text, tooltip and colours are replaced; other roles, font and alignment among them, still
    // come from cell(), so the badge keeps its shape. Its amber differs from the colours cell()
    // gives.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return statusLabel(status);
    case Qt::ToolTipRole:
        return tip;
    case Qt::BackgroundRole:
        return QColor("#fffbeb");
    case Qt::ForegroundRole:
        return QColor("#b45309");
    default:
        return FinanceRecordModel<MpesaStatementRow>::data(index, role);
    }
}

Qt::ItemFlags StatementMatchModel::flags(const QModelIndex &index) const
{
    // The base flags are kept and editing is added for the votehead alone; the other columns are
    // read-only because this flag is absent.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == voteheadColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool StatementMatchModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // False tells the view that the edit was refused and nothing has changed.
    if (role != Qt::EditRole || !index.isValid() || index.column() != voteheadColumn
        || index.row() >= m_rows.size())
        return false;
    // The text is taken as it comes, without a check against known voteheads. It lives in this
    // model's row, and the next setLines() replaces it.
    m_rows[index.row()].votehead = value.toString();
    // The view repaints the cell on this signal; both roles are named because cell() answers them
    // with the same text.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant StatementMatchModel::cell(const MpesaStatementRow &row, int column, int role) const
{
    // Ids from 1 up stand for a learner who was found; 0 or less means none.
    const bool learner = row.matchedStudentId >= 1;
    // A reversal of a posted payment names its learner, whose balance was not read.
    const bool balance = learner && row.matchStatus != QLatin1String("REVERSES_POSTED");
    // Display and edit share one branch, so an editor opened on the votehead starts with the text
    // the cell shows. The last two headers are reached by voteheadColumn and statusColumn, which
    // setData() and data() use as well.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case 0:
            return row.receiptNo;
        case 1:
            return row.completionTime;
        case 2:
            // The statement's own status and type stand with the details, so
            // a line it marks failed or reversed shows why.
            if (!row.statementStatus.isEmpty())
                return QStringLiteral("%1 (%2) [%3]").arg(row.senderName, row.details, row.statementStatus);
            return QStringLiteral("%1 (%2)").arg(row.senderName, row.details);
        case 3:
            return row.accountRef;
        case 4:
            if (learner) {
                return QStringLiteral("%1 (%2) — %3")
                    .arg(row.matchedStudentName, row.matchedAdmissionNo, row.matchedGradeLevel);
            }
            // A line that is no payment in is not matched: there is no
            // learner to look for, and the reason stands in its place.
            if (row.matchStatus == QLatin1String("NOT_A_PAYMENT")
                || row.matchStatus == QLatin1String("REVERSED"))
                return QStringLiteral("— Not a payment: %1").arg(reasonOf(row));
            // What remains here is a line without a learner whose status is neither NOT_A_PAYMENT
            // nor REVERSED, so someone has to look for the learner by hand.
            return QStringLiteral("❌ No Student Found (Manual Check)");
        case 5:
            return balance ? financeMoney(row.currentFeeBalance) : QStringLiteral("---");
        case 6:
            return financeMoney(row.amount);
        case voteheadColumn:
            return row.votehead;
        case statusColumn:
            return statusLabel(row.matchStatus);
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        // Long texts start at the left. The learner cell does so when it names a learner or the
        // line has a reason; a plain "No Student Found" is centred.
        if (column == 2 || (column == 4 && learner) || column == voteheadColumn
            || (column == 4 && !row.reason.isEmpty()))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        // A real balance lines up with the amounts on the right, while the "---" that stands in
        // for a missing one falls through to the centre.
        if (column == 6 || (column == 5 && balance))
            return QVariant::fromValue(kFinanceRightMiddle);
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::FontRole:
        if (column == 6)
            return financeBoldFont(10);
        if (column == statusColumn)
            return financeBoldFont(9);
        return {};
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        if (column != statusColumn)
            return {};
        // A badge of its own colours on both themes.
        if (row.matchStatus == QLatin1String("MATCHED"))
            return QColor(role == Qt::BackgroundRole ? "#ecfdf5" : "#047857");
        if (row.matchStatus == QLatin1String("ALREADY_RECORDED"))
            return QColor(role == Qt::BackgroundRole ? "#eff6ff" : "#1d4ed8");
        if (row.matchStatus == QLatin1String("NOT_A_PAYMENT") || row.matchStatus == QLatin1String("REVERSED"))
            return QColor(role == Qt::BackgroundRole ? "#f1f5f9" : "#475569");
        // Whatever was not named above is red, such as UNMATCHED, REVERSES_POSTED or a code this
        // model does not know.
        return QColor(role == Qt::BackgroundRole ? "#fef2f2" : "#b91c1c");
    default:
        return {};
    }
}

// ---- Empty table note -------------------------------------------------------

FinanceEmptyTableNote::FinanceEmptyTableNote(QAbstractItemView *view, const QString &text)
    : QLabel(text, view->viewport())
    , m_view(view)
{
    // Built from the view's own name, so the view has to be named before its note is made. As a
    // child of the viewport, the note is deleted together with the view.
    setObjectName(view->objectName() + QStringLiteral("EmptyNote"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("font-size: 12px; padding: 12px;"));
    // The note covers part of the table, and clicks and the wheel must still reach the view
    // beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The viewport's size can change without any call to this class; eventFilter() picks that up
    // and places the note again.
    view->viewport()->installEventFilter(this);
    place();
}

void FinanceEmptyTableNote::setNote(const QString &text)
{
    setText(text);
    // A new text may wrap to another number of lines, so the height is worked out again.
    place();
}

void FinanceEmptyTableNote::follow()
{
    // A view without a model counts as empty. If the view stands on a filter proxy, the rows
    // counted are those the filter lets through, so a search without hits brings up the note too.
    const bool empty = !m_view->model() || m_view->model()->rowCount() == 0;
    setVisible(empty);
    if (empty)
        place();
}

bool FinanceEmptyTableNote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        place();
    // The event is only observed: the base class's answer is returned, so the viewport still
    // handles its own resize.
    return QLabel::eventFilter(watched, event);
}

void FinanceEmptyTableNote::place()
{
    const QRect area = m_view->viewport()->rect();
    // As high as the wrapped text needs, but at least 60 and never more than the viewport. In a
    // viewport 300 high, a text needing 40 gets 60, and a third of the 240 left over puts its top
    // at 80. A viewport only 40 high is filled from the top.
    const int height = qMin(area.height(), qMax(60, heightForWidth(area.width())));
    setGeometry(area.x(), area.y() + qMax(0, (area.height() - height) / 3), area.width(), height);
}

} // namespace orvanta
