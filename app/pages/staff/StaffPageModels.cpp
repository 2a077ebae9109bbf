/*
 * Turns the staff members and payslips read from the records into table rows, and narrows the
 * registry by search text and department. Each model holds its records beside a parallel list of
 * ready cell texts, so entry i of both lists must describe the same row. A whole read replaces
 * both lists under a model reset, while a read of written rows goes through one shared routine
 * that tells the view only what changed. Painting takes the text from the ready list but works out
 * colours, fonts and alignment on request. The filter sits on the registry model and tests the
 * records themselves, not the cell texts.
 */
#include "app/pages/staff/StaffPageModels.h"

#include "app/pages/staff/StaffPageCells.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/records/CodeLabels.h"

#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include <functional>

namespace orvanta::staffpage {

namespace {

const QString kRegistrySpecialistText = QStringLiteral("Subject Specialist");
const QString kRegisterPaidStatus = QStringLiteral("PAID");

// The order here is the order on screen: the headings set in the StaffRegistryModel constructor
// follow it by position, so a column added or moved must change in both places. StaffColumnCount
// stays last, since its value is the number of columns.
enum StaffColumn {
    StaffNoColumn,
    StaffNameColumn,
    StaffTscColumn,
    StaffClassColumn,
    StaffDepartmentColumn,
    StaffSubjectsColumn,
    StaffAccountColumn,
    StaffQualificationColumn,
    StaffPhoneColumn,
    StaffTpadColumn,
    StaffSalaryColumn,
    StaffColumnCount
};

// Sizes both the cell texts and the heading array of the payroll; the cases of
// PayrollRegisterModel::text() have to cover 0 to 11 to match.
constexpr int kPayrollColumnCount = 12;

QVariant boldFont()
{
    // Built on the first call and shared after that, so painting a bold cell copies a ready
    // variant instead of making a font.
    static const QVariant bold = [] {
        QFont font;
        font.setBold(true);
        return QVariant(font);
    }();
    return bold;
}

// Every cell's text, worked out once when the rows arrive: a view asks for
// them on every paint.
template <typename Row, typename TextOf>
QList<QStringList> cellTexts(const QList<Row> &rows, int columnCount, TextOf textOf)
{
    QList<QStringList> texts;
    texts.reserve(rows.size());
    for (const Row &row : rows) {
        QStringList cells;
        for (int column = 0; column < columnCount; ++column)
            cells << textOf(row, column);
        texts.append(cells);
    }
    return texts;
}

// The rows of a register read again by id brought into the list held:
// `rows` is the held list with rows gone, the rows of `written` changed and
// some put in (or moved to) their places. Told to the view row by row (a
// row removed, put in, changed in place), so that it keeps its widths, its
// scroll place and the rows chosen that were not written.
template <typename Model, typename Row, typename TextOf>
void keepRowsOf(Model *model, QList<Row> &held, QList<QStringList> &texts, const QList<Row> &rows,
    const QSet<int> &written, int columnCount, TextOf textOf)
{
    // The texts of one row, made the same way as cellTexts() makes them, so a row kept and a row
    // freshly filled look alike.
    const auto textsOf = [&](const Row &row) {
        QStringList cells;
        for (int column = 0; column < columnCount; ++column)
            cells << textOf(row, column);
        return cells;
    };
    const auto idsOf = [](const QList<Row> &list) {
        QList<int> ids;
        ids.reserve(list.size());
        for (const Row &row : list)
            ids.append(row.id);
        return ids;
    };
    // The ids of the complete new list, not of the written rows alone: a held row missing from it
    // is taken as gone.
    QSet<int> stays;
    for (const Row &row : rows)
        stays.insert(row.id);
    const auto remove = [&](const std::function<bool(const Row &)> &leaves) {
        // Walked from the end, so a removal shifts only rows already visited and the positions
        // still to come stay right.
        for (int at = int(held.size()) - 1; at >= 0; --at) {
            if (!leaves(held.at(at)))
                continue;
            // The record and its texts both leave between the two calls to the model. A view told
            // of the removal while only one list was shorter would read the wrong text for the
            // rows below.
            model->removing(at);
            held.removeAt(at);
            texts.removeAt(at);
            model->removed();
        }
    };
    // Rows gone leave first, so that the comparison of ids below shows only whether something came
    // in or moved. With 1, 2, 3, 4 held, 1, 3, 4 read and 2, 3 written, row 2 leaves here, the ids
    // then agree and row 3 is refreshed in place.
    remove([&](const Row &row) { return !stays.contains(row.id); });
    if (idsOf(held) == idsOf(rows)) {
        // Every row written that stays stands where it stood.
        for (int at = 0; at < held.size(); ++at) {
            if (!written.contains(held.at(at).id))
                continue;
            // The record is replaced before its texts are made from it. A row that is not in
            // `written` keeps its held record, even if the copy in `rows` differs.
            held[at] = rows.at(at);
            texts[at] = textsOf(held.at(at));
            emit model->dataChanged(model->index(at, 0), model->index(at, columnCount - 1));
        }
        return;
    }
    // A row put in or moved: the rows written leave, then each comes in at
    // its place (the rows left are in the order of `rows`).
    remove([&](const Row &row) { return written.contains(row.id); });
    // With 1, 2, 3 held and 1, 3, 2 read after 2 was written, 2 has left and 1, 3 match, so 2 goes
    // in at the end. Before each step the held rows above `at` already equal those of `rows`,
    // which keeps `at` a valid place to insert. This needs the unwritten rows to stand in the same
    // order in both lists; otherwise a row held further down would be put in twice.
    for (int at = 0; at < rows.size(); ++at) {
        if (at < held.size() && held.at(at).id == rows.at(at).id)
            continue;
        model->inserting(at);
        held.insert(at, rows.at(at));
        texts.insert(at, textsOf(rows.at(at)));
        model->inserted();
    }
}

} // namespace

StaffRegistryModel::StaffRegistryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // The salary heading names the currency of the moment the page is built.
    m_headers = {QStringLiteral("Staff No"), QStringLiteral("Full Name"), QStringLiteral("TSC Number"),
        QStringLiteral("Homeroom Class Assigned"), QStringLiteral("Department"),
        QStringLiteral("Teaching Subjects Assigned"), QStringLiteral("Network Account"),
        QStringLiteral("Qualification"), QStringLiteral("Phone"), QStringLiteral("TPAD Score (%)"),
        QStringLiteral("Basic Salary (%1)").arg(LocalizationManager::instance()->currencyCode())};
}

// Takes the complete list of members in its new order, with the ids written since the last read.
// Texts of rows not written are kept, so their money is not formatted again.
void StaffRegistryModel::keepMembers(const QList<StaffRecord> &members, const QSet<int> &written)
{
    keepRowsOf(this, m_members, m_texts, members, written, StaffColumnCount,
        [this](const StaffRecord &member, int column) { return text(member, column); });
}

void StaffRegistryModel::setMembers(const QList<StaffRecord> &members)
{
    // Records and texts change inside one reset, so the view never sees one without the other. A
    // reset also drops the view's selection, which keepMembers() avoids for rows not written.
    beginResetModel();
    m_members = members;
    m_texts = cellTexts(members, StaffColumnCount,
        [this](const StaffRecord &member, int column) { return text(member, column); });
    endResetModel();
}

int StaffRegistryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_members.size());
}

int StaffRegistryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : StaffColumnCount;
}

// Called when a row is filled, not when it is painted. An amount therefore keeps the currency
// format of that moment until its row is filled again.
QString StaffRegistryModel::text(const StaffRecord &m, int column) const
{
    switch (column) {
    case StaffNoColumn:
        return m.staffNo;
    case StaffNameColumn:
        return m.fullName;
    case StaffTscColumn:
        return m.tscNumber;
    case StaffClassColumn:
        return m.assignedClass.isEmpty() ? kRegistrySpecialistText : m.assignedClass;
    case StaffDepartmentColumn:
        return m.roleDepartment;
    case StaffSubjectsColumn:
        // A member who teaches nothing (a bursar, a matron) has no subjects;
        // the department is a column of its own.
        return m.teachingSubjects.trimmed().isEmpty() ? QStringLiteral("\u2014") : m.teachingSubjects;
    case StaffAccountColumn:
        return m.networkUsername.isEmpty() ? QStringLiteral("\u2014")
                                           : QStringLiteral("@%1").arg(m.networkUsername);
    case StaffQualificationColumn:
        return m.qualification;
    case StaffPhoneColumn:
        return m.phone;
    case StaffTpadColumn:
        // One decimal, rounded: 87.46 reads "87.5%".
        return QStringLiteral("%1%").arg(QString::number(m.tpadScore, 'f', 1));
    case StaffSalaryColumn:
        return LocalizationManager::instance()->formatMoney(m.basicSalary);
    default:
        return QString();
    }
}

QVariant StaffRegistryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_members.size())
        return QVariant();
    const StaffRecord &m = m_members.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // value() gives an empty text for a column out of range, where at() would assert.
        return m_texts.at(index.row()).value(column);
    case Qt::ToolTipRole: {
        const QString shown = m_texts.at(index.row()).value(column);
        // An empty cell answers with no value, so no empty tooltip pops up.
        return shown.isEmpty() ? QVariant() : QVariant(plainMessage(shown));
    }
    case Qt::ForegroundRole:
        // The tone is looked up at each request, so after a theme switch a repaint is enough and
        // the rows need no new fill. The test is on the record, because the cell text is never
        // empty: it holds the specialist wording when no class is assigned.
        if (column == StaffClassColumn && !m.assignedClass.isEmpty())
            return tone("#2563eb");
        if (column == StaffAccountColumn)
            return tone("#0284c7");
        return QVariant();
    case Qt::FontRole:
        if (column == StaffNameColumn || (column == StaffClassColumn && !m.assignedClass.isEmpty()))
            return boldFont();
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == StaffTpadColumn || column == StaffSalaryColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant StaffRegistryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings get no value, where the base class would number them.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_headers.at(section);
    return QVariant();
}

StaffRegistryFilter::StaffRegistryFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

void StaffRegistryFilter::setFilters(const QString &search, const QString &department)
{
    // An unchanged filter returns early, so the rows are not tested again for nothing.
    if (search == m_search && department == m_department)
        return;
    // Both values are stored before the filter is invalidated, since that runs filterAcceptsRow(),
    // which reads them.
    m_search = search;
    m_department = department;
    invalidateFilter();
}

// Gives the member at a row as the view shows it, which can be another row of the model: with the
// first five members filtered out, row 0 here is row 5 there. Null when the row is out of range,
// such as -1 for no current row. The pointer is to a record, not a copy, so it must not be kept
// across a refill.
const StaffRecord *StaffRegistryFilter::memberAt(int proxyRow) const
{
    const auto *registry = qobject_cast<const StaffRegistryModel *>(sourceModel());
    if (!registry || proxyRow < 0 || proxyRow >= rowCount())
        return nullptr;
    const int sourceRow = mapToSource(index(proxyRow, 0)).row();
    if (sourceRow < 0 || sourceRow >= registry->members().size())
        return nullptr;
    return &registry->members().at(sourceRow);
}

bool StaffRegistryFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *registry = qobject_cast<const StaffRegistryModel *>(sourceModel());
    if (!registry || sourceRow >= registry->members().size())
        return false;
    const StaffRecord &m = registry->members().at(sourceRow);
    // The department matches as a part of the text in either case, so "science" also accepts
    // "Science and Maths". A member must pass this and the search.
    if (!m_department.isEmpty() && !m.roleDepartment.contains(m_department, Qt::CaseInsensitive))
        return false;
    if (m_search.isEmpty())
        return true;
    // One matching field is enough. These are the record's own values, so the wording shown for a
    // member without a class is not searched, nor are the phone and the network account.
    for (const QString *field :
        {&m.fullName, &m.staffNo, &m.tscNumber, &m.roleDepartment, &m.assignedClass, &m.teachingSubjects}) {
        if (field->contains(m_search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

PayrollRegisterModel::PayrollRegisterModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

// Works as keepMembers() does: the full list of payslips to show, plus the ids written. A payslip
// missing from the list leaves the table.
void PayrollRegisterModel::keepPayslips(const QList<PayslipRecord> &payslips, const QSet<int> &written)
{
    keepRowsOf(this, m_payslips, m_texts, payslips, written, kPayrollColumnCount,
        [this](const PayslipRecord &slip, int column) { return text(slip, column); });
}

void PayrollRegisterModel::setPayslips(const QList<PayslipRecord> &payslips)
{
    beginResetModel();
    m_payslips = payslips;
    m_texts = cellTexts(payslips, kPayrollColumnCount,
        [this](const PayslipRecord &slip, int column) { return text(slip, column); });
    endResetModel();
}

int PayrollRegisterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_payslips.size());
}

int PayrollRegisterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kPayrollColumnCount;
}

// The case numbers follow the heading array in headerData() by position, and data() uses the same
// numbers for colour, font and alignment. Moving a column means changing all three.
QString PayrollRegisterModel::text(const PayslipRecord &p, int column) const
{
    const LocalizationManager &money = *LocalizationManager::instance();
    switch (column) {
    case 0:
        return p.staffNo;
    case 1:
        return p.staffName;
    case 2:
        return p.roleDepartment;
    case 3:
        return money.formatMoney(p.basicSalary);
    case 4:
        // Three allowances share one column: 5000, 3000 and 500 show as one amount of 8500.
        return money.formatMoney(p.houseAllowance + p.transportAllowance + p.otherAllowance);
    case 5:
        return money.formatMoney(p.grossPay);
    case 6:
        return money.formatMoney(p.nssfDeduction);
    case 7:
        return money.formatMoney(p.shifDeduction);
    case 8:
        return money.formatMoney(p.housingLevyDeduction);
    case 9:
        return money.formatMoney(p.payeTax);
    case kNetPayColumn:
        return money.formatMoney(p.netPay);
    case 11: {
        const QString status = CodeLabels::label(p.paymentStatus);
        // Both values go in with a single arg() call, so a "%1" inside a reference would be left
        // as it is and not filled in.
        return p.paymentRef.isEmpty() ? status : QStringLiteral("%1 (%2)").arg(status, p.paymentRef);
    }
    default:
        return QString();
    }
}

QVariant PayrollRegisterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_payslips.size())
        return QVariant();
    const PayslipRecord &p = m_payslips.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return m_texts.at(index.row()).value(column);
    case Qt::ToolTipRole: {
        const QString shown = m_texts.at(index.row()).value(column);
        return shown.isEmpty() ? QVariant() : QVariant(plainMessage(shown));
    }
    case Qt::ForegroundRole:
        if (column == kNetPayColumn)
            return tone("#047857");
        // Compares the stored code, not the label shown, and case counts. Any other status takes
        // the amber tone.
        if (column == 11)
            return tone(p.paymentStatus == kRegisterPaidStatus ? "#047857" : "#d97706");
        return QVariant();
    case Qt::FontRole:
        if (column == 1 || column == kNetPayColumn)
            return boldFont();
        return QVariant();
    case Qt::TextAlignmentRole:
        // From the basic salary to the net pay the columns are amounts; headerData() aligns their
        // headings over the same range.
        if (column >= 3 && column <= kNetPayColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant PayrollRegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The array length is fixed by the column count, so a heading too many does not compile, but
    // one too few would leave a blank heading.
    static const char *const headers[kPayrollColumnCount]
        = {"Staff No", "Full Name", "Role / Dept", "Basic Salary", "Allowances", "Gross Pay", "NSSF", "SHIF",
            "H. Levy", "PAYE Tax", "Net Pay", "Status / Ref"};
    if (orientation != Qt::Horizontal || section < 0 || section >= kPayrollColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromLatin1(headers[section]);
    if (role == Qt::TextAlignmentRole && section >= 3 && section <= kNetPayColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

// Fits the columns to their contents, then narrows those listed in `capped`, given as pairs of
// column and widest width in pixels. Columns not listed keep the measured width.
void fitRegisterColumns(QTableView *view, const QList<QPair<int, int>> &capped)
{
    QHeaderView *header = view->horizontalHeader();
    // Measured once over the rows in hand, then left alone: a column that
    // followed its contents would be measured again at every change.
    view->resizeColumnsToContents();
    for (const auto &[column, cap] : capped) {
        // A heading is never cut: the cap stops at the heading's own width.
        const int width = qMax(cap, header->sectionSizeHint(column));
        // Only ever narrows: a column measured at 150 under a cap of 180 stays at 150.
        if (header->sectionSize(column) > width)
            header->resizeSection(column, width);
    }
}

} // namespace orvanta::staffpage
