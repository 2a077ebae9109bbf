#pragma once

#include "core/engines/ExamStudioRecords.h"

#include <QAbstractTableModel>
#include <QList>

namespace orvanta {

// The analyzer's learning-area or learner rows for a table view: the rows
// are handed over whole (one reset, however many thousand learners), and a
// cell's text is made only when the view asks for it, so filling a whole
// school costs no more than the rows on screen.
class ExamAnalysisTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Kind { LearningAreas, Learners };

    explicit ExamAnalysisTableModel(Kind kind, QObject *parent = nullptr);

    void setAnalysis(const ExamCohortAnalysis &analysis);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column that shows the rubric, drawn bold in the rubric's colour.
    int gradeColumn() const;

private:
    QString cellText(int row, int column) const;
    Qt::Alignment cellAlignment(int column) const;

    Kind m_kind;
    QList<SubjectExamAnalysis> m_areas;
    QList<StudentExamInsight> m_learners;
};

} // namespace orvanta
