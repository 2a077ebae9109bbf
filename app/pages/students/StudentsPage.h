#pragma once

#include "core/database/TableActivity.h"
#include "core/platform/SlicedFill.h"
#include "core/records/AcademicRecords.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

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
// teacher's classes only. The search and the filters narrow what was read
// without asking the database again.
//
// A large school's learners are read in slices: a refresh reads the order of
// the list and the first screenful, and the rest follows in slices of the
// event loop, each within a short budget, the search, the filters and the
// chosen learner applying to each slice as it comes. What acts on the whole
// list (a batch of cards, an export) reads what is still to come first. A
// refresh after a few writes reads only the learners written (their rows,
// their ledger lines) and puts them in their places; what it cannot tell row
// by row (another desk's commit, a teacher's list, many rows) reads the
// whole list again, in slices.
class StudentsPage : public QWidget
{
    Q_OBJECT

public:
    explicit StudentsPage(QWidget *parent = nullptr);
    ~StudentsPage() override;

    void refreshStudents();
    // Every table a refresh of the page reads, whatever the role: a write
    // to any other leaves the page as it is.
    static const QSet<QString> &readTables();
    // Whether every learner of the list has been read.
    bool isFilled() const { return nextToRead >= toRead.size(); }
    // Reads what is still to come of the list at once.
    void finishFill();
    // The page's own colours for the theme now in use, without reading the
    // learners again.
    void applyTheme();
    // The learner of the current table row; the first listed learner when no
    // row is current; a new (id 0) learner when none is listed.
    StudentRecord selectedStudent() const;
    // The learners the table lists, in table order: all of them, what was
    // still to come of the list read first.
    QList<StudentRecord> currentStudents();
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
    // The last slice of the list has been read.
    void learnersFilled();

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
    // Reads the whole list again: its order and the first screenful now,
    // the rest in slices.
    void reloadWhole(int chosenId);
    // Reads again only the learners written since the last refresh; false
    // when that cannot be told row by row (nothing was changed then).
    bool reloadWritten();
    // Reads the next learners of the list for up to `budgetMs`; true when
    // more are to come.
    bool readSlice(int budgetMs);
    void scheduleSlice();
    // The position in the list's order (by admission number) of a learner
    // not listed yet.
    int loadedRowFor(const QString &admissionNo) const;
    // Puts a learner not listed at his place: among the rows read, or in
    // what is still to be read.
    void placeLearner(const StudentRecord &learner);

    QLineEdit *searchEdit = nullptr;
    QComboBox *curriculumFilter = nullptr;
    QComboBox *gradeFilter = nullptr;
    QComboBox *streamFilter = nullptr;
    QComboBox *statusFilter = nullptr;
    QTableView *studentTable = nullptr;
    QWidget *actionRow = nullptr;
    QPushButton *scopeBadge = nullptr;
    QLabel *countLabel = nullptr;
    QLabel *emptyNote = nullptr;
    StudentListModel *learnerModel = nullptr;
    StudentListFilter *learnerFilter = nullptr;
    QList<QPushButton *> learnerButtons;
    QList<QAction *> menuActions;
    bool mayEnrollNow = false;
    bool unlinkedTeacher = false;

    // The list's order (id and admission number of each learner), and how
    // far it has been read into the table.
    QList<StudentRecord> toRead;
    qsizetype nextToRead = 0;
    // The slices that read the rest of the list, made at the first.
    std::unique_ptr<SlicedFill> learnerFill;
    // The learner chosen before a reload of the whole list, chosen again
    // when its slice arrives if nothing else was chosen meanwhile.
    int awaitedChoiceId = 0;
    // What the loaded list was read for: the rows written since are the
    // ones a refresh reads again.
    std::unique_ptr<TableActivity::RowLog> writtenRows;
    TableActivity::Mark loadedAt = 0;
    QString loadedFor;
    bool loadedScoped = true;
    double loadedLockThreshold = 0;
    bool loadedLockEnabled = false;
    // The curricula changed since: every learner's resolved curriculum may
    // differ, though no learner was written.
    bool wholeReloadDue = false;
    // A refresh during the fill added learners: at the fill's end the list
    // is counted against the school.
    bool countDueAtFill = false;
};

} // namespace orvanta
