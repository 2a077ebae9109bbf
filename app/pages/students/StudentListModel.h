#pragma once

#include "core/records/AcademicRecords.h"
#include "core/records/TextSearch.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace orvanta {

// The learners of the students page as a table: one row per learner, its
// cells written when the view asks for them. A large school's learners
// arrive in slices (appended in list order); a reload after a few writes
// replaces, adds or removes the rows of the learners written.
class StudentListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        AdmissionColumn,
        NameColumn,
        GenderColumn,
        UpiColumn,
        CurriculumColumn,
        GradeColumn,
        ResidencyColumn,
        GuardianColumn,
        BalanceColumn,
        LockColumn,
        ColumnCount
    };

    explicit StudentListModel(QObject *parent = nullptr);

    // Replaces every learner at once.
    void setLearners(const QList<StudentRecord> &learners);
    // Adds learners after the last row.
    void appendLearners(const QList<StudentRecord> &learners);
    // One learner's row: written again in its place, added before `row`,
    // or taken away.
    void setLearnerAt(int row, const StudentRecord &learner);
    void insertLearnerAt(int row, const StudentRecord &learner);
    void removeLearnerAt(int row);
    // The row of the learner with this id; -1 when not listed.
    int rowOfLearner(int id) const;
    const QList<StudentRecord> &learners() const { return m_learners; }
    // Whether the balance column holds the balances: only for the roles of
    // the fee desk; for any other it stays empty.
    void setFeesShown(bool shown);
    bool feesShown() const { return m_feesShown; }
    const StudentRecord &learnerAt(int row) const { return m_learners.at(row); }
    // The curriculum the catalogue resolves for the learner of `row`, worked
    // out for every learner the first time a curriculum filter asks.
    QString resolvedCurriculumId(int row) const;

    // The grade column's text: grade, stream ("East" standing in for none)
    // and the short name of a senior-school pathway.
    static QString gradeText(const StudentRecord &learner);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const StudentRecord &learner, int column) const;

    QList<StudentRecord> m_learners;
    QString m_currencyCode;
    bool m_feesShown = false;
    // Filled row by row from the first as the filters ask.
    mutable QStringList m_resolvedCurricula;
    // Row by learner id, built when first asked and dropped at a change of
    // the rows' order.
    mutable QHash<int, int> m_rowById;
};

// What the page's search box and four filters let through.
struct StudentListCriteria
{
    QString search;
    QString curriculumId;
    QString grade;
    QString stream;
    QString status;
};

// The learners the search and the filters leave, in the order loaded. A new
// set of criteria is applied in one step rather than row by row.
class StudentListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit StudentListFilter(QObject *parent = nullptr);

    void setCriteria(const StudentListCriteria &criteria);
    const StudentListCriteria &criteria() const { return m_criteria; }
    // Whether the learner of source row `row` passes the criteria.
    bool accepts(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    StudentListCriteria m_criteria;
    QString m_search;
    // The search rule every search box finds text by, built once a search.
    TextSearch m_searchRule = TextSearch::contains(QString());
};

} // namespace orvanta
