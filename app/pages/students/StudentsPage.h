#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orvanta {

// Page 1 of the main window: the learner directory. A table of learners under
// a search box and four filters, with the actions on one learner or on the
// listed ones: enrolment and editing through the learner profile dialog,
// deletion, identity cards, the report card, the senior-school pathway and
// the learner CSV files. A signed-in teacher sees the learners of the
// teacher's classes only.
class StudentsPage : public QWidget
{
    Q_OBJECT

public:
    explicit StudentsPage(QWidget *parent = nullptr);
    ~StudentsPage() override;

    void refreshStudents();
    // The learner of the current table row; the first listed learner when no
    // row is current; a new (id 0) learner when none is listed.
    StudentRecord selectedStudent() const;
    // The learner profile dialog: id 0 or less admits a new learner.
    void openStudentDialog(const StudentRecord &student);
    void openNewStudentDialog();

    // The learner export as the page writes it: header and one line per
    // learner, every line ending in a line feed.
    static QString learnerExportCsv(const QList<StudentRecord> &learners);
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

private:
    // The enrolment right of the signed-in user; refuses with the shell's
    // message when it is missing. Links of the program's scheme reach these
    // actions too, so they check it themselves.
    bool mayEnrollLearners();
    // Shows only the buttons whose actions the role may take.
    void applyRoleRule(const QString &role);
    void fillRow(int row, const StudentRecord &student);

    QLineEdit *searchEdit = nullptr;
    QComboBox *curriculumFilter = nullptr;
    QComboBox *gradeFilter = nullptr;
    QComboBox *streamFilter = nullptr;
    QComboBox *statusFilter = nullptr;
    QTableWidget *studentTable = nullptr;
    QPushButton *scopeBadge = nullptr;
    QList<StudentRecord> currentStudents;
};

} // namespace orvanta
