/*
 * Shows the recorded CBC projects in a grid filtered by grade, and lets the user add one through a
 * modal form or delete the selected one. refreshProjects() is the single path from the store to
 * the screen: it reads the list into m_projects and rebuilds the grid from it, and it runs at
 * construction, on a filter change, after a save and after a delete attempt. Each row carries its
 * project id in the first cell, which deletion reads back and looks up in m_projects. The form
 * writes straight to the store and never edits the grid itself.
 */
#include "app/pages/assessments/CbcProjectsDialog.h"

#include "core/curriculum/CbcRubric.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/PlainMessage.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
// Census entry for the record form opened by openProjectDialog(), which creates records; the list
// dialog has its own entry below.
const FormCensus::Entry censusCbcProject("cbc project", FormCensus::Kind::Creates);
} // namespace

namespace {
const FormCensus::Entry censusCbcProjects("cbc projects", FormCensus::Kind::SavesNothing,
    "lists the projects; each is saved through the project form, a member of its own");
} // namespace

// Builds the filter, the buttons and the grid, then fills the grid once. The filter's signal is
// connected after that first fill, so adding the grades to the combo triggers no refresh while the
// grid does not exist yet.
CbcProjectsDialog::CbcProjectsDialog(QWidget *parent)
    : CensusDialog(censusCbcProjects, parent)
{
    setWindowTitle(QStringLiteral("CBC Practical Projects && Learner Portfolio Rubrics"));
    AppTheme::fitToScreen(this, 940, 620, 660, 460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    gradeCombo = new QComboBox(this);
    gradeCombo->setObjectName(QStringLiteral("gradeCombo"));
    // The first item added to an empty combo becomes the current one, so the dialog opens
    // unfiltered. refreshProjects() hands this text to the store as it stands.
    gradeCombo->addItem(QStringLiteral("All Grades"));
    gradeCombo->addItems(cbcGradeLevels());
    auto *recordButton = new QPushButton(QStringLiteral("+ Record Project / Portfolio"), this);
    recordButton->setObjectName(QStringLiteral("recordButton"));
    auto *deleteButton = new QPushButton(QStringLiteral("Delete Selected"), this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setProperty("class", QStringLiteral("DangerButton"));
    layout->addWidget(AppTheme::createFlowRow({gradeCombo, recordButton, deleteButton}, this, 8, 6));

    // The eight columns are addressed by number in refreshProjects(), so the headings, the setItem
    // calls and the stretched column below must change together.
    grid = new QTableWidget(0, 8, this);
    grid->setObjectName(QStringLiteral("projectsGrid"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Grade"),
        QStringLiteral("Learning Area"), QStringLiteral("Project Title"), QStringLiteral("Evidence Type"),
        QStringLiteral("Score"), QStringLiteral("Rubric"), QStringLiteral("Facilitator Remarks")});
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise override it: the project title
    // takes the spare width while the other columns fit their contents.
    grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Whole-row selection is what lets selectedRows() in deleteSelectedProject() find a clicked
    // row, since it reports rows selected in every column.
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(recordButton, &QPushButton::clicked, this, &CbcProjectsDialog::openProjectDialog);
    connect(deleteButton, &QPushButton::clicked, this, &CbcProjectsDialog::deleteSelectedProject);
    refreshProjects();
    connect(gradeCombo, &QComboBox::currentTextChanged, this, &CbcProjectsDialog::refreshProjects);
}

// Reads the projects for the chosen grade and rebuilds every row, so that grid row r shows
// m_projects.at(r). An empty result leaves a grid with no rows.
void CbcProjectsDialog::refreshProjects()
{
    // The project chosen stays chosen by its id through the refill (a
    // delete or another grade's filter), or nothing is: a one-click Delete
    // never lands on the neighbour that moved into its row.
    KeptChoice kept(grid);
    m_projects = DatabaseManager::instance().cbcProjects(0, gradeCombo->currentText());
    // Shrinking the count deletes the surplus rows with their items; in the rows that stay,
    // setItem deletes the old item and takes ownership of the new one.
    grid->setRowCount(int(m_projects.size()));
    for (int r = 0; r < m_projects.size(); ++r) {
        const CbcProjectRecord &p = m_projects.at(r);
        auto *first = new QTableWidgetItem(QStringLiteral("%1 (%2)").arg(p.fullName, p.admissionNo));
        // The id sits in column 0 alone, and deletion reads it from there whichever cell was
        // clicked.
        first->setData(Qt::UserRole, p.id);
        grid->setItem(r, 0, first);
        grid->setItem(r, 1, new QTableWidgetItem(p.gradeLevel));
        grid->setItem(r, 2, new QTableWidgetItem(p.subject));
        grid->setItem(r, 3, new QTableWidgetItem(p.projectTitle));
        grid->setItem(
            r, 4, new QTableWidgetItem(QStringLiteral("%1 (%2)").arg(p.evidenceType, p.strandSubstrand)));
        // Rounded for display: a score of 16.27 out of 20 reads "16.3 / 20", while m_projects
        // keeps the value as read.
        auto *score = new QTableWidgetItem(QStringLiteral("%1 / %2").arg(
            QString::number(p.score, 'f', 1), QString::number(p.maxScore, 'f', 0)));
        score->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->setItem(r, 5, score);
        grid->setItem(r, 6, new QTableWidgetItem(p.rubricLevel));
        grid->setItem(r, 7, new QTableWidgetItem(p.facilitatorRemarks));
    }
}

void CbcProjectsDialog::openProjectDialog()
{
    // Saved with the form open: a refusal keeps the form as it is.
    CheckedDialog form(censusCbcProject, this);
    form.setWindowTitle(QStringLiteral("Record CBC Project / Portfolio Artifact"));
    AppTheme::fitToScreen(&form, 520, 470, 420, 380);
    auto *layout = new QFormLayout(&form);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    // Type-ahead over the school's learners; nobody is chosen until picked.
    auto *learnerCombo = new LearnerPickerBox(&form);
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    // Read once when the form opens, and not narrowed by the grid's grade filter. A learner can
    // therefore be removed while the form is open, which is why the save looks the chosen one up
    // again.
    learnerCombo->setLearners(DatabaseManager::instance().students(
                                  QString(), QStringLiteral("All Grades"), QStringLiteral("Active")),
        [](const StudentRecord &s) {
            return QStringLiteral("%1 (%2 - %3)").arg(s.fullName, s.admissionNo, s.gradeLevel);
        });
    auto *areaCombo = new QComboBox(&form);
    areaCombo->setObjectName(QStringLiteral("areaCombo"));
    // Editable, so an area outside the list can be typed; the save trims whatever text stands
    // here.
    areaCombo->setEditable(true);
    areaCombo->addItems(cbcLearningAreas());
    areaCombo->setCurrentText(QStringLiteral("Mathematics"));
    auto *titleEdit = new QLineEdit(&form);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setPlaceholderText(QStringLiteral("e.g. Rainwater Harvesting Gutter Prototype"));
    auto *strandEdit = new QLineEdit(&form);
    strandEdit->setObjectName(QStringLiteral("strandEdit"));
    strandEdit->setPlaceholderText(QStringLiteral("e.g. Resource Conservation & Engineering"));
    auto *evidenceCombo = new QComboBox(&form);
    evidenceCombo->setObjectName(QStringLiteral("evidenceCombo"));
    evidenceCombo->addItems({QStringLiteral("Prototype"), QStringLiteral("Portfolio Artifact"),
        QStringLiteral("Field Observation"), QStringLiteral("Written Report"),
        QStringLiteral("Oral / Music Performance")});
    auto *scoreSpin = new QDoubleSpinBox(&form);
    scoreSpin->setObjectName(QStringLiteral("scoreSpin"));
    scoreSpin->setDecimals(2);
    scoreSpin->setRange(0, 100);
    scoreSpin->setValue(16);
    auto *maxSpin = new QDoubleSpinBox(&form);
    maxSpin->setObjectName(QStringLiteral("maxSpin"));
    maxSpin->setDecimals(2);
    // Starts at 1, so a project is never recorded out of zero marks, while the score itself may be
    // 0.
    maxSpin->setRange(1, 100);
    maxSpin->setValue(20);
    auto *remarksEdit = new QLineEdit(&form);
    remarksEdit->setObjectName(QStringLiteral("remarksEdit"));
    remarksEdit->setPlaceholderText(QStringLiteral("Competency & creativity observation"));

    layout->addRow(QStringLiteral("Learner *:"), learnerCombo);
    layout->addRow(QStringLiteral("Learning Area *:"), areaCombo);
    layout->addRow(QStringLiteral("Project Title *:"), titleEdit);
    layout->addRow(QStringLiteral("Strand / Sub-strand:"), strandEdit);
    layout->addRow(QStringLiteral("Portfolio Evidence Type:"), evidenceCombo);
    layout->addRow(QStringLiteral("Obtained Score:"), scoreSpin);
    layout->addRow(QStringLiteral("Max Project Marks:"), maxSpin);
    layout->addRow(QStringLiteral("Facilitator Remarks:"), remarksEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &form);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    layout->addRow(buttons);

    // Returns true to let the form close and false to keep it open. Capturing by reference holds
    // because the form and its widgets live until openProjectDialog() returns, after Prompt::exec
    // has ended.
    form.check = [&] {
        // Nobody chosen gives the id 0, which the store refuses with the
        // form's required fields; a learner chosen and removed meanwhile is
        // named.
        if (learnerCombo->chosenLearnerId() > 0
            && learnerCombo->storedLearnerOrSay(&form, QStringLiteral("Save Failed"), QString()) <= 0)
            return false;
        // The form fills in the learner's id but not the name, grade or rubric level; the grid
        // shows those from the record read back afterwards.
        CbcProjectRecord project;
        project.studentId = learnerCombo->chosenLearnerId();
        project.subject = areaCombo->currentText().trimmed();
        project.projectTitle = titleEdit->text().trimmed();
        project.strandSubstrand = strandEdit->text().trimmed();
        project.evidenceType = evidenceCombo->currentText();
        project.score = scoreSpin->value();
        project.maxScore = maxSpin->value();
        project.facilitatorRemarks = remarksEdit->text().trimmed();
        QString error;
        if (DatabaseManager::instance().saveCbcProject(project, &error))
            return true;
        Prompt::warning(&form, QStringLiteral("Save Failed"), error);
        return false;
    };
    // Cancelling stored nothing, so the grid is left alone. After a save the grade filter still
    // applies, and a project from another grade need not appear.
    if (Prompt::exec(&form) == QDialog::Accepted)
        refreshProjects();
}

// Deletes the project of the current row after a confirmation. It returns silently when there is
// no usable row, no selection or no matching record.
void CbcProjectsDialog::deleteSelectedProject()
{
    const int row = grid->currentRow();
    const QTableWidgetItem *first = row >= 0 ? grid->item(row, 0) : nullptr;
    if (!first)
        return;
    const int projectId = first->data(Qt::UserRole).toInt();
    // A table can keep a current cell with nothing selected, so the row must be selected too;
    // toInt() gives 0 for a cell without an id.
    if (projectId < 1 || grid->selectionModel()->selectedRows().isEmpty())
        return;
    // The question names the project it removes, as the list showed it.
    QString named;
    // A full copy of the record as listed, passed to the store so that it can compare it with what
    // is stored now.
    CbcProjectRecord shown;
    for (const CbcProjectRecord &p : std::as_const(m_projects)) {
        if (p.id == projectId) {
            named = QStringLiteral("%1 (%2): \"%3\"").arg(p.fullName, p.admissionNo, p.projectTitle);
            shown = p;
        }
    }
    // Empty means the id was not found: a match always leaves at least the brackets and quotes of
    // the pattern, even with blank fields.
    if (named.isEmpty())
        return;
    // Anything but Yes, including closing the question, leaves the project in place.
    if (Prompt::question(this, QStringLiteral("Delete Project"),
            plainMessage(QStringLiteral("Remove the portfolio project record of %1?").arg(named)),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    QString error;
    // A deletion that failed is said; the list then still shows the project.
    // Only the project the question named goes: one another desk changed
    // into another learner's or another title meanwhile is refused.
    if (!DatabaseManager::instance().deleteCbcProject(projectId, &error, &shown))
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
    // Runs after a failure as well, so a project changed or removed elsewhere is shown as the
    // store now has it.
    refreshProjects();
}

} // namespace orvanta
