// The students page's actions on one learner or on the listed learners:
// editing, deletion, identity cards, the report card and the senior-school
// pathway.
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/students/StudentsPage.h"

#include "core/curriculum/CbcRubric.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/FormCensus.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace orvanta {

namespace {
const FormCensus::Entry censusPathway("senior pathway", FormCensus::Kind::Edits);
} // namespace

void StudentsPage::onEditSelected()
{
    const StudentRecord student = selectedStudent();
    if (student.id <= 0)
        return;
    openStudentDialog(student);
}

void StudentsPage::onDeleteSelected()
{
    const StudentRecord student = selectedStudent();
    if (student.id <= 0)
        return;
    if (!mayEnrollLearners())
        return;
    // Asked only what can be done: a learner others stand on (money, marks,
    // register days, welfare records, loans, enrolments) is retired, never
    // deleted, and is refused, named, before any question; the store asks
    // again inside its delete.
    QString refusal;
    QString error;
    if (!DatabaseManager::instance().studentDeleteRefusal(student.id, &refusal, &error)) {
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
        return;
    }
    if (!refusal.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Cannot Delete Student"), refusal);
        return;
    }
    PromptRequest request;
    request.parent = this;
    request.title = QStringLiteral("Confirm Delete");
    request.text = QStringLiteral("Delete student %1 (%2)?").arg(student.fullName, student.admissionNo);
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    if (Prompt::ask(request) != QMessageBox::Yes)
        return;
    const bool deleted = DatabaseManager::instance().deleteStudent(student.id, &error);
    refreshStudents();
    // The store keeps a learner another desk gave a record meanwhile; its
    // reason is shown rather than a table that silently still lists her.
    if (!deleted)
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
}

void StudentsPage::onPrintStudentIdCard()
{
    const StudentRecord student = selectedStudent();
    if (student.id <= 0)
        return;
    DocumentRenderer::previewIdCards(this, {student}, true);
}

void StudentsPage::onPrintBatchIdCards()
{
    const QList<StudentRecord> listed = currentStudents();
    if (listed.isEmpty())
        return;
    DocumentRenderer::previewIdCards(this, listed, false);
}

void StudentsPage::onPrintCbcReportCard()
{
    const StudentRecord student = selectedStudent();
    if (student.id <= 0)
        return;
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.canViewResults(student.id, QString())) {
        Prompt::warning(this, QStringLiteral("Report Card Locked \u2014 Fee Policy"),
            ReportStudioPage::reportCardLockText(
                student, db.feeLockThreshold(), RoleAccess::canManageFees(db.currentUser().role)));
        return;
    }
    const QString term = db.setting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    const QString year = db.currentAcademicYear();
    // The card counts every mark it is given, so it gets the marks of its own
    // term and year only, as the signed-in user may see them.
    const QList<AssessmentRecord> marks
        = db.reportCardAssessmentsForUser(db.currentUser(), student.id, term, year);
    DocumentRenderer::previewReportCard(this, student, marks, term, year);
}

void StudentsPage::onAssignSeniorPathway()
{
    // Assigning a pathway rewrites the learner's row: it is an edit.
    if (!mayEnrollLearners())
        return;
    const StudentRecord selected = selectedStudent();
    DatabaseManager &db = DatabaseManager::instance();

    CheckedDialog dialog(censusPathway, this);
    dialog.setObjectName(QStringLiteral("pathwayDialog"));
    dialog.setWindowTitle(QStringLiteral("2026+ CBC Senior School 3-Pathway Assignment"));
    AppTheme::fitToScreen(&dialog, 560, 420, 400, 320);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    auto *intro = new QLabel(QStringLiteral("Assign a Kenyan 2026+ Senior School (Grade 10\u201312) Career "
                                            "Pathway:\n\u2022 STEM \u2014 Pure Sciences, Applied Sciences, "
                                            "Technical Studies\n\u2022 Social Sciences \u2014 Languages & "
                                            "Literature, Humanities & Business\n\u2022 Arts & Sports Science "
                                            "\u2014 Visual Arts, Performing Arts, Sports Science"),
        &dialog);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    intro->setStyleSheet(AppTheme::isDarkMode()
            ? QStringLiteral(
                "background: #0c1a33; color: #bfdbfe; border: 1px solid #1e3a8a; border-radius: 8px; "
                "padding: 10px; font-size: 12px;")
            : QStringLiteral(
                "background: #eff6ff; color: #1e3a8a; border: 1px solid #bfdbfe; border-radius: 8px; "
                "padding: 10px; font-size: 12px;"));
    layout->addWidget(intro);

    auto *form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A school lists thousands of learners: the learner is found by typing
    // part of a name or an admission number.
    auto *learnerBox = new LearnerPickerBox(&dialog);
    learnerBox->setObjectName(QStringLiteral("pathwayLearnerCombo"));
    // Sized by its field, not by the longest of thousands of names, so the
    // labels beside it keep their width.
    learnerBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    learnerBox->setMinimumContentsLength(24);
    const QList<StudentRecord> shown = currentStudents();
    const bool listed = !shown.isEmpty();
    learnerBox->setLearners(listed ? shown : db.students(), [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) \u2014 %3")
            .arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
    });
    auto *pathwayBox = new QComboBox(&dialog);
    pathwayBox->setObjectName(QStringLiteral("pathwayCombo"));
    pathwayBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pathwayBox->setMinimumContentsLength(24);
    pathwayBox->setEditable(true);
    pathwayBox->addItems(cbcSeniorPathways());
    // The learner is read as chosen, and the save compares against that
    // read: the form writes the pathway it was given over the pathway it
    // showed, never over one another desk set meanwhile, and no other field
    // of the learner is written back. A pathway off the list shows as stored.
    std::optional<FormRead<StudentRecord>> asRead;
    const auto readChosen = [&] {
        const int id = learnerBox->chosenLearnerId();
        if (asRead && asRead->read.id == id)
            return;
        asRead.reset();
        const StudentRecord learner = id > 0 ? db.studentById(id) : StudentRecord();
        if (learner.id <= 0)
            return;
        if (learner.pathway.trimmed().isEmpty())
            pathwayBox->setEditText(QString());
        else
            ShowStored::choice(pathwayBox, learner.pathway);
        asRead.emplace(learner);
    };
    if (listed)
        learnerBox->setCurrentIndex(learnerBox->findData(selected.id));
    readChosen();
    connect(learnerBox, &QComboBox::currentIndexChanged, &dialog, [&readChosen] { readChosen(); });
    form->addRow(QStringLiteral("Learner:"), learnerBox);
    form->addRow(QStringLiteral("CBC Career Pathway:"), pathwayBox);
    layout->addLayout(form);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Save"));
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("savePathwayButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Saved with the form open: text that names no learner, a learner
    // deleted meanwhile or a pathway changed meanwhile is refused with what
    // was typed kept.
    StudentRecord saved;
    dialog.check = [&] {
        readChosen();
        if (!asRead) {
            Prompt::warning(&dialog, QStringLiteral("Choose a Learner"),
                QStringLiteral(
                    "Type part of a name or admission number and choose the learner from the list."));
            learnerBox->setFocus();
            return false;
        }
        StudentRecord entered = asRead->read;
        entered.pathway = pathwayBox->currentText().trimmed();
        QString error;
        if (!db.saveStudentEdit(entered, *asRead, &error)) {
            Prompt::warning(&dialog, QStringLiteral("Pathway Save Failed"), error);
            return false;
        }
        saved = entered;
        return true;
    };

    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshStudents();
    Prompt::information(this, QStringLiteral("Pathway Updated"),
        QStringLiteral("%1 (%2) assigned to:\n%3").arg(saved.fullName, saved.admissionNo, saved.pathway));
}

} // namespace orvanta
