#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace orvanta {

class StudentListFilter;
class StudentListModel;

// Page 1 of the main window: the learner directory. A table of learners under
// a search box and four filters, with the actions on one learner or on the
// listed ones: enrolment and editing through the learner profile dialog,
// deletion, identity cards, the report card, the senior-school pathway and
// the learner CSV files. A signed-in teacher sees the learners of the
// teacher's classes only. The learners are read once per refresh; the search
// and the filters narrow what was read without asking the database again.
class StudentsPage : public QWidget
{
    Q_OBJECT

public:
    explicit StudentsPage(QWidget *parent = nullptr);
    ~StudentsPage() override;

    void refreshStudents();
    // The page's own colours for the theme now in use, without reading the
    // learners again.
    void applyTheme();
    // The learner of the current table row; the first listed learner when no
    // row is current; a new (id 0) learner when none is listed.
    StudentRecord selectedStudent() const;
    // The learners the table lists, in table order.
    QList<StudentRecord> currentStudents() const;
    // The learner profile dialog: id 0 or less admits a new learner.
    void openStudentDialog(const StudentRecord &student);
    void openNewStudentDialog();

    // The learner export as the page writes it: header and one line per
    // learner, every line ending in a line feed. The balances go only with
    // `withFees` (a role of the fee desk); without, the column is left out.
    static QString learnerExportCsv(const QList<StudentRecord> &learners, bool withFees = true);
    // The import template: the header line and two sample learners.
    static QByteArray importTemplateCsv();

signals:
    void requestOpenClasses();

private slots:
    void onEditSelected();
    void onDeleteSelected();
    void onPrintStudentIdCard();
    void onPrintBatchIdCards();
    void onPrintCbcReportCard();
    void onExportCsv();
    void onExportKnecRegistrationCsv();
    void onImportCsv();
    void onAssignSeniorPathway();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The enrolment right of the signed-in user; refuses with the shell's
    // message when it is missing. Links of the program's scheme reach these
    // actions too, so they check it themselves.
    bool mayEnrollLearners();
    // Shows only the buttons whose actions the role may take.
    void applyRoleRule(const QString &role);
    // Narrows the loaded learners to the search and the filters as they
    // stand, keeping the chosen learner chosen while still listed.
    void applyFilters();
    void selectLearner(int learnerId);
    // What depends on the listed learners and the chosen one: the count, the
    // empty-list note and the actions that need a learner.
    void updateListState();

    QLineEdit *searchEdit = nullptr;
    QComboBox *curriculumFilter = nullptr;
    QComboBox *gradeFilter = nullptr;
    QComboBox *streamFilter = nullptr;
    QComboBox *statusFilter = nullptr;
    QTableView *studentTable = nullptr;
    QPushButton *scopeBadge = nullptr;
    QLabel *countLabel = nullptr;
    QLabel *emptyNote = nullptr;
    StudentListModel *learnerModel = nullptr;
    StudentListFilter *learnerFilter = nullptr;
    QList<QPushButton *> learnerButtons;
    QList<QAction *> menuActions;
    bool mayEnrollNow = false;
    bool unlinkedTeacher = false;
};

} // namespace orvanta
