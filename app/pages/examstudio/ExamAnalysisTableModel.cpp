/*
 * Serves one of two row lists, chosen for good by the kind given at construction, to a table view.
 * The header arrays fix the number of columns, and the switch in cellText, gradeColumn and
 * cellAlignment all refer to those columns by position, so a column added or moved has to change
 * in all of them together. data checks the index once and then relies on cellText to build the
 * text on request.
 */
#include "app/pages/examstudio/ExamAnalysisTableModel.h"

#include "core/curriculum/DisplayFormat.h"

#include <QColor>
#include <QFont>

namespace orvanta {

namespace {

// Fixed notation with rounding: 62.46 with one decimal becomes "62.5", and 41.6 with none becomes
// "42".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The lengths of these arrays are what columnCount returns: 9 columns for learning areas and 7 for
// learners.
const char *const kAreaHeaders[]
    = {"Rank", "Learning Area", "Mean %", "Rubric", "EE", "ME", "AE", "BE", "Teaching Recommendation"};
const char *const kLearnerHeaders[]
    = {"Rank", "Learner", "Adm No", "Mean %", "Rubric", "Weakest Area", "Support Plan"};

} // namespace

ExamAnalysisTableModel::ExamAnalysisTableModel(Kind kind, QObject *parent)
    : QAbstractTableModel(parent)
    , m_kind(kind)
{ }

// Copies only the list this kind shows; the other stays empty. The swap happens between the reset
// calls because the row count changes with it, and views drop their old indexes, selection
// included, on a reset.
void ExamAnalysisTableModel::setAnalysis(const ExamCohortAnalysis &analysis)
{
    beginResetModel();
    if (m_kind == Kind::LearningAreas)
        m_areas = analysis.learningAreas;
    else
        m_learners = analysis.learners;
    endResetModel();
}

int ExamAnalysisTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    if (parent.isValid())
        return 0;
    return int(m_kind == Kind::LearningAreas ? m_areas.size() : m_learners.size());
}

int ExamAnalysisTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_kind == Kind::LearningAreas ? int(std::size(kAreaHeaders)) : int(std::size(kLearnerHeaders));
}

// Must stay the index of "Rubric" in the header arrays and of the grade in cellText, since data
// styles whichever column this names.
int ExamAnalysisTableModel::gradeColumn() const
{
    return m_kind == Kind::LearningAreas ? 3 : 4;
}

// The row must be in range, which data ensures before calling. The last column of each kind is the
// default case, so a new column without its own case would show the advice text.
QString ExamAnalysisTableModel::cellText(int row, int column) const
{
    if (m_kind == Kind::LearningAreas) {
        const SubjectExamAnalysis &s = m_areas.at(row);
        switch (column) {
        case 0:
            return QStringLiteral("#%1").arg(s.rank);
        case 1:
            return s.learningArea;
        case 2:
            return QStringLiteral("%1%").arg(fixed(s.meanScore, 1));
        case 3:
            return s.grade;
        case 4:
            return displayNumber(s.eeCount);
        case 5:
            return displayNumber(s.meCount);
        case 6:
            return displayNumber(s.aeCount);
        case 7:
            return displayNumber(s.beCount);
        default:
            return s.recommendation;
        }
    }
    const StudentExamInsight &l = m_learners.at(row);
    switch (column) {
    case 0:
        return QStringLiteral("#%1").arg(l.rank);
    case 1:
        return l.fullName;
    case 2:
        return l.admissionNo;
    case 3:
        return QStringLiteral("%1%").arg(fixed(l.meanScore, 1));
    case 4:
        return l.grade;
    case 5:
        // Both values go into one arg() call, so a percent sign and digit inside the area's name
        // is not taken for a place marker. A name of "Algebra" with 41.6 reads "Algebra (42%)".
        return QStringLiteral("%1 (%2%)").arg(l.weakestArea, fixed(l.lowestScore, 0));
    default:
        return l.supportPlan;
    }
}

Qt::Alignment ExamAnalysisTableModel::cellAlignment(int column) const
{
    // The names and the advice read from the left; codes and figures sit centred.
    const bool prose = m_kind == Kind::LearningAreas ? (column == 1 || column == 8)
                                                     : (column == 1 || column == 5 || column == 6);
    return prose ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}

QVariant ExamAnalysisTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The long advice may not fit its cell: the tool tip shows it whole.
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cellAlignment(index.column()));
    case Qt::FontRole:
        // Only the bold flag is set on a default font, so the view's own family and size still
        // apply.
        if (index.column() == gradeColumn()) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == gradeColumn()) {
            const QColor colour(m_kind == Kind::LearningAreas ? m_areas.at(index.row()).gradeColour
                                                              : m_learners.at(index.row()).gradeColour);
            // A grade colour that does not parse gives no value here, and the view falls back to
            // its normal text colour.
            if (colour.isValid())
                return colour;
        }
        return {};
    default:
        return {};
    }
}

QVariant ExamAnalysisTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers, other roles and sections out of range go to the base class, which numbers the
    // rows from 1. The range check also guards the array access below.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(
        m_kind == Kind::LearningAreas ? kAreaHeaders[section] : kLearnerHeaders[section]);
}

} // namespace orvanta
