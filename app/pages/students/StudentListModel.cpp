/*
 * Serves a list of learners to a table view and narrows it by a search and four filters. The model
 * keeps the records in list order and writes each cell's text when asked for it. Two caches hang
 * on that order: a map from learner id to row, and resolved curricula for a leading run of rows.
 * Each change to the list must keep or drop both between its begin and end notices. The filter
 * sits on top, reads records straight from the model rather than through cell text, and asks for a
 * resolved curriculum only after its other tests pass.
 */
#include "app/pages/students/StudentListModel.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"

#include <QBrush>
#include <QColor>

namespace orvanta {

namespace {

// The short name of a senior-school pathway for the grade column; empty for
// none and for the general CBC track.
QString shortPathwayName(const QString &pathway)
{
    if (pathway.isEmpty() || pathway.startsWith(QLatin1String("General CBC"), Qt::CaseInsensitive))
        return QString();
    // The first match wins, so a pathway naming both "Social" and "Arts" comes out as "Social
    // Sciences".
    if (pathway.contains(QLatin1String("STEM"), Qt::CaseInsensitive))
        return QStringLiteral("STEM");
    if (pathway.contains(QLatin1String("Social"), Qt::CaseInsensitive))
        return QStringLiteral("Social Sciences");
    if (pathway.contains(QLatin1String("Arts"), Qt::CaseInsensitive))
        return QStringLiteral("Arts & Sports");
    // A pathway none of the tests know is shown in full rather than dropped.
    return pathway;
}

// A filter counts as set when it is neither empty nor its "all" entry. The comparison is exact, so
// the label passed here must be spelled as the filter box spells it.
bool chosenFilter(const QString &value, const char *all)
{
    return !value.isEmpty() && value != QLatin1String(all);
}

} // namespace

StudentListModel::StudentListModel(QObject *parent)
    : QAbstractTableModel(parent)
    // The currency of the balance heading is the one of the page's making.
    , m_currencyCode(LocalizationManager::instance()->currencyCode())
{ }

void StudentListModel::setLearners(const QList<StudentRecord> &learners)
{
    beginResetModel();
    m_learners = learners;
    m_resolvedCurricula.clear();
    m_rowById.clear();
    endResetModel();
}

void StudentListModel::appendLearners(const QList<StudentRecord> &learners)
{
    // An empty slice would give a last row before the first, a range beginInsertRows must not be
    // told.
    if (learners.isEmpty())
        return;
    const int first = int(m_learners.size());
    // The last row is inclusive: 50 learners added to 200 are announced as rows 200 to 249.
    beginInsertRows(QModelIndex(), first, first + int(learners.size()) - 1);
    m_learners.append(learners);
    // The map is extended only when it is already built. An empty map means "not built"; filling
    // it with this slice alone would make it look complete, and every earlier learner would be
    // reported as not listed.
    if (!m_rowById.isEmpty()) {
        for (int row = first; row < m_learners.size(); ++row)
            m_rowById.insert(m_learners.at(row).id, row);
    }
    endInsertRows();
}

void StudentListModel::setLearnerAt(int row, const StudentRecord &learner)
{
    if (row < 0 || row >= m_learners.size())
        return;
    // This must run before the record is overwritten, as it compares the old id with the new one.
    // With the same id the row numbers still hold and the map is kept.
    if (!m_rowById.isEmpty() && m_learners.at(row).id != learner.id)
        m_rowById.clear();
    m_learners[row] = learner;
    // The cache covers rows 0 to size - 1 without gaps, so a changed row drops itself and all
    // after it. With 10 rows resolved, a change at row 4 keeps rows 0 to 3, and rows from 4 on are
    // resolved again when asked.
    if (row < m_resolvedCurricula.size())
        m_resolvedCurricula.resize(row);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void StudentListModel::insertLearnerAt(int row, const StudentRecord &learner)
{
    // A row out of range is brought to the nearest end; a row equal to the size adds the learner
    // last.
    row = qBound(0, row, int(m_learners.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_learners.insert(row, learner);
    if (row < m_resolvedCurricula.size())
        m_resolvedCurricula.resize(row);
    // Every learner from this row on moves down by one, so the stored row numbers no longer hold;
    // the next lookup builds the map anew.
    m_rowById.clear();
    endInsertRows();
}

void StudentListModel::removeLearnerAt(int row)
{
    if (row < 0 || row >= m_learners.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_learners.removeAt(row);
    if (row < m_resolvedCurricula.size())
        m_resolvedCurricula.resize(row);
    // The map would still name the removed learner and give rows one too high for those after it.
    m_rowById.clear();
    endRemoveRows();
}

int StudentListModel::rowOfLearner(int id) const
{
    // Builds the whole map in one pass, so later lookups need no search of the list. Should an id
    // occur twice, the later row wins.
    if (m_rowById.isEmpty() && !m_learners.isEmpty()) {
        m_rowById.reserve(m_learners.size());
        for (int row = 0; row < m_learners.size(); ++row)
            m_rowById.insert(m_learners.at(row).id, row);
    }
    return m_rowById.value(id, -1);
}

QString StudentListModel::resolvedCurriculumId(int row) const
{
    if (row < 0 || row >= m_learners.size())
        return QString();
    // Worked out up to the row asked: rows added at the end by a later
    // slice are worked out when a filter first reaches them.
    if (m_resolvedCurricula.size() <= row) {
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        m_resolvedCurricula.reserve(m_learners.size());
        // Resolves every row from the end of the cache up to the one asked, which keeps it free of
        // gaps: with 4 rows held and row 6 asked, rows 4, 5 and 6 are added.
        for (qsizetype r = m_resolvedCurricula.size(); r <= row; ++r) {
            const StudentRecord &learner = m_learners.at(r);
            // The identifier is preferred; a record without one is resolved from its curriculum
            // label. The grade goes along in both cases.
            const QString stored = learner.curriculumId.isEmpty() ? learner.curriculum : learner.curriculumId;
            m_resolvedCurricula.append(catalog.resolveCurriculumId(stored, learner.gradeLevel));
        }
    }
    return m_resolvedCurricula.at(row);
}

// For example, "Grade 10" with no stream and a pathway containing "STEM" reads "Grade 10 (East) •
// STEM".
QString StudentListModel::gradeText(const StudentRecord &learner)
{
    // A learner without a stream is listed under the first stream; the
    // stored stream stays empty.
    QString grade = QStringLiteral("%1 (%2)").arg(
        learner.gradeLevel, learner.stream.isEmpty() ? QStringLiteral("East") : learner.stream);
    const QString suffix = shortPathwayName(learner.pathway);
    if (!suffix.isEmpty())
        grade += QStringLiteral(" \u2022 %1").arg(suffix);
    return grade;
}

int StudentListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: only the invisible root has rows, and a cell has no children.
    return parent.isValid() ? 0 : int(m_learners.size());
}

int StudentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void StudentListModel::setFeesShown(bool shown)
{
    if (shown == m_feesShown)
        return;
    m_feesShown = shown;
    // No roles are named, so the view refreshes both the text and the colour of the column. An
    // empty list has no last row to point at.
    if (!m_learners.isEmpty())
        emit dataChanged(index(0, BalanceColumn), index(int(m_learners.size()) - 1, BalanceColumn));
}

QString StudentListModel::cellText(const StudentRecord &learner, int column) const
{
    switch (column) {
    case AdmissionColumn:
        return learner.admissionNo;
    case NameColumn:
        return learner.fullName;
    case GenderColumn:
        return learner.gender;
    case UpiColumn:
        return learner.nemisUpi;
    case CurriculumColumn:
        return learner.curriculum;
    case GradeColumn:
        return gradeText(learner);
    case ResidencyColumn:
        return learner.boardingStatus;
    case GuardianColumn:
        return QStringLiteral("%1 (%2)").arg(learner.guardianName, learner.guardianPhone);
    case BalanceColumn:
        return m_feesShown ? LocalizationManager::instance()->formatMoney(learner.feeBalance) : QString();
    case LockColumn:
        return learner.feeLocked ? QStringLiteral("\U0001F512 Fee Locked") : QStringLiteral("\u2713 Cleared");
    default:
        return QString();
    }
}

QVariant StudentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_learners.size())
        return QVariant();
    const StudentRecord &learner = m_learners.at(index.row());
    const int column = index.column();
    switch (role) {
    case KeptChoice::KeyRole:
        // A learner stays chosen across a reload by her id, whatever of her
        // row changed meanwhile (a balance paid, a class moved).
        return column == 0 ? QVariant(learner.id) : QVariant();
    case Qt::DisplayRole:
    // A cell too narrow for its text ends in "…"; its tool tip is the whole.
    case Qt::ToolTipRole:
        return cellText(learner, column);
    case Qt::TextAlignmentRole:
        if (column == BalanceColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == LockColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // With the fees hidden the colour is withheld too, since red or green alone would tell
        // whether the learner owes.
        if (column == BalanceColumn && m_feesShown) {
            // Balances up to 0.01, credits included, count as paid: 0.005 shows green, 0.02 red.
            return QBrush(QColor(learner.feeBalance > 0.01 ? AppTheme::themed("#dc2626", "#f87171")
                                                           : AppTheme::themed("#059669", "#34d399")));
        }
        if (column == LockColumn) {
            return QBrush(QColor(learner.feeLocked ? AppTheme::themed("#b91c1c", "#f87171")
                                                   : AppTheme::themed("#15803d", "#4ade80")));
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant StudentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles, such as fonts, take the base class's answer.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case AdmissionColumn:
        return QStringLiteral("Adm No");
    case NameColumn:
        return QStringLiteral("Learner Full Name");
    case GenderColumn:
        return QStringLiteral("Gender");
    case UpiColumn:
        return QStringLiteral("NEMIS UPI");
    case CurriculumColumn:
        return QStringLiteral("Curriculum");
    case GradeColumn:
        return QStringLiteral("Grade & Pathway");
    case ResidencyColumn:
        return QStringLiteral("Residency");
    case GuardianColumn:
        return QStringLiteral("Guardian & Mobile");
    case BalanceColumn:
        return QStringLiteral("Balance (%1)").arg(m_currencyCode);
    case LockColumn:
        return QStringLiteral("Report Lock");
    default:
        return QVariant();
    }
}

StudentListFilter::StudentListFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

void StudentListFilter::setCriteria(const StudentListCriteria &criteria)
{
    // Resetting once costs one pass over the learners; letting the proxy
    // remove and insert the rows that changed would tell the view about each
    // run of rows on its own.
    beginResetModel();
    m_criteria = criteria;
    // Search text of spaces alone becomes empty and lets every learner through. The criteria keep
    // the text as typed.
    m_search = criteria.search.trimmed();
    m_searchRule = TextSearch::contains(m_search);
    endResetModel();
}

bool StudentListFilter::accepts(int row) const
{
    // The source must be the learner model itself; with another model between them, or none, no
    // row passes.
    const auto *learners = qobject_cast<const StudentListModel *>(sourceModel());
    if (!learners || row < 0 || row >= learners->rowCount())
        return false;
    const StudentRecord &learner = learners->learnerAt(row);
    // Grade and status must match exactly, while the stream is compared without regard to case.
    if (chosenFilter(m_criteria.grade, "All Grades") && learner.gradeLevel != m_criteria.grade)
        return false;
    if (chosenFilter(m_criteria.status, "All Statuses") && learner.status != m_criteria.status)
        return false;
    if (chosenFilter(m_criteria.stream, "All Streams")
        && learner.stream.compare(m_criteria.stream, Qt::CaseInsensitive) != 0)
        return false;
    if (!m_search.isEmpty()) {
        // A match in one of these fields is enough.
        const bool found = m_searchRule.matches(learner.fullName) || m_searchRule.matches(learner.admissionNo)
            || m_searchRule.matches(learner.nemisUpi) || m_searchRule.matches(learner.stream)
            || m_searchRule.matches(learner.guardianPhone);
        if (!found)
            return false;
    }
    // Asked last because it may resolve the curricula of all rows up to this one.
    if (!m_criteria.curriculumId.isEmpty() && learners->resolvedCurriculumId(row) != m_criteria.curriculumId)
        return false;
    return true;
}

bool StudentListFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && accepts(sourceRow);
}

} // namespace orvanta
