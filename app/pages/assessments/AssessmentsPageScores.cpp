// The score dialog of the assessments page (recording and editing one mark
// with a live preview of its band) and the removal of a mark.
#include "app/pages/assessments/AssessmentsPage.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvanta {

namespace {

void appendNew(QStringList &list, const QStringList &names)
{
    for (const QString &name : names) {
        if (!list.contains(name))
            list.append(name);
    }
}

// The item role under which a learner box keeps the learner's curriculum.
constexpr int kCurriculumRole = Qt::UserRole + 1;

} // namespace

void AssessmentsPage::addLearnerItem(
    QComboBox *box, const StudentRecord &learner, const QString &curriculumId)
{
    box->addItem(QStringLiteral("%1 (%2 - %3 %4)")
                     .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, learner.stream),
        learner.id);
    box->setItemData(box->count() - 1, curriculumId, kCurriculumRole);
}

QString AssessmentsPage::learnerBoxCurriculum(const QComboBox *box)
{
    const QString curriculumId = box->currentData(kCurriculumRole).toString();
    return curriculumId.isEmpty() ? CurriculumCatalog::instance().currentCurriculumId() : curriculumId;
}

QStringList AssessmentsPage::subjectChoices(const QString &curriculumId, const TeacherScope &scope)
{
    QStringList list;
    if (scope.scoped)
        appendNew(list, scope.subjects);
    // The school's own active subjects of the learner's curriculum: the
    // subjects of other curricula are no choice for this learner.
    QStringList school;
    for (const SubjectRecord &subject :
        DatabaseManager::instance().schoolSubjects(QString(), QString(), QString(), curriculumId)) {
        if (subject.status.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0)
            school.append(subject.name);
    }
    appendNew(list, school);
    appendNew(list, CurriculumCatalog::instance().subjects(curriculumId));
    return list;
}

void AssessmentsPage::onRecordAssessment()
{
    openAssessmentDialog(AssessmentRecord());
}

void AssessmentsPage::onEditAssessment()
{
    AssessmentRecord mark;
    if (!selectedAssessment(&mark)) {
        Prompt::information(this, QStringLiteral("Select Record"),
            QStringLiteral("Please select an assessment record to edit."));
        return;
    }
    openAssessmentDialog(mark);
}

void AssessmentsPage::onDeleteAssessment()
{
    AssessmentRecord mark;
    if (!selectedAssessment(&mark)) {
        Prompt::information(this, QStringLiteral("Select Record"),
            QStringLiteral("Please select an assessment record to delete."));
        return;
    }
    if (Prompt::question(this, QStringLiteral("Delete Assessment"),
            QStringLiteral("Remove assessment for %1 (%2 \u2014 %3)?")
                .arg(mark.fullName, mark.subject, mark.term),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    QString error;
    const bool removed = DatabaseManager::instance().deleteAssessment(mark.id, &error);
    refresh();
    if (!removed)
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
}

void AssessmentsPage::fillSubjectCombo(ScoreDialog &dialog)
{
    const QString remembered = dialog.subjectBox->currentText();
    dialog.subjectBox->clear();
    dialog.subjectBox->addItems(subjectChoices(learnerBoxCurriculum(dialog.learnerBox), dialog.scope));
    if (!remembered.isEmpty())
        dialog.subjectBox->setCurrentText(remembered);
    else if (!dialog.record.subject.isEmpty())
        dialog.subjectBox->setCurrentText(dialog.record.subject);
}

void AssessmentsPage::updateGradePreview(ScoreDialog &dialog)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = learnerBoxCurriculum(dialog.learnerBox);
    const CurriculumDefinition curriculum = catalog.curriculumDefinition(curriculumId);
    const CurriculumGradeResult band = catalog.gradeForScore(dialog.scoreSpin->value(), curriculumId);
    dialog.gradeLabel->setText(
        QStringLiteral("[%1] %2 (%3 pts) \u2014 %4")
            .arg(curriculum.shortName, band.grade, QString::number(band.points, 'g'), band.descriptor));
    dialog.gradeLabel->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(band.colour));
}

void AssessmentsPage::openAssessmentDialog(const AssessmentRecord &record)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const UserAccount user = db.currentUser();
    const bool existing = record.id >= 1;

    ScoreDialog state;
    state.record = record;
    state.scope = db.teacherScopeFor(user);

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("scoreDialog"));
    dialog.setMinimumWidth(460);
    dialog.setWindowTitle(
        existing ? QStringLiteral("Edit Assessment Score") : QStringLiteral("Record Assessment Score"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout();
    layout->addLayout(form);

    state.learnerBox = new QComboBox(&dialog);
    state.learnerBox->setObjectName(QStringLiteral("scoreLearnerCombo"));
    for (const StudentRecord &learner :
        db.studentsForUser(user, QString(), QString(), QString(), QString())) {
        addLearnerItem(
            state.learnerBox, learner, catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel));
    }
    if (record.studentId > 0) {
        int index = state.learnerBox->findData(record.studentId);
        if (index < 0) {
            // A mark the user may see whose learner is not among the user's
            // learners (a subject teacher's mark in another grade): the mark
            // keeps its own learner and curriculum, never the first listed.
            StudentRecord learner = db.studentById(record.studentId);
            if (learner.id <= 0) {
                learner.id = record.studentId;
                learner.fullName = record.fullName;
                learner.admissionNo = record.admissionNo;
                learner.gradeLevel = record.gradeLevel;
            }
            addLearnerItem(state.learnerBox, learner,
                catalog.resolveCurriculumId(
                    record.curriculumId.isEmpty() ? learner.curriculumId : record.curriculumId,
                    learner.gradeLevel));
            index = state.learnerBox->count() - 1;
        }
        state.learnerBox->setCurrentIndex(index);
        state.learnerBox->setEnabled(false);
    }
    form->addRow(QStringLiteral("Student:"), state.learnerBox);

    state.subjectBox = new QComboBox(&dialog);
    state.subjectBox->setObjectName(QStringLiteral("scoreSubjectCombo"));
    state.subjectBox->setEditable(true);
    form->addRow(QStringLiteral("Subject:"), state.subjectBox);
    fillSubjectCombo(state);

    auto *termBox = new QComboBox(&dialog);
    termBox->setObjectName(QStringLiteral("scoreTermCombo"));
    termBox->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    const QString term = record.term.isEmpty() ? db.currentTerm() : record.term;
    termBox->setCurrentIndex(qMax(0, termBox->findText(term)));
    form->addRow(QStringLiteral("Term:"), termBox);

    state.scoreSpin = new QDoubleSpinBox(&dialog);
    state.scoreSpin->setObjectName(QStringLiteral("scoreSpin"));
    state.scoreSpin->setRange(0, 100);
    state.scoreSpin->setDecimals(2);
    state.scoreSpin->setValue(existing ? record.score : 75.0);
    form->addRow(QStringLiteral("Score (0 - 100%):"), state.scoreSpin);

    state.gradeLabel = new QLabel(&dialog);
    state.gradeLabel->setObjectName(QStringLiteral("gradePreviewLabel"));
    state.gradeLabel->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Calculated Grade:"), state.gradeLabel);
    updateGradePreview(state);

    auto *remarksEdit = new QLineEdit(record.teacherRemarks, &dialog);
    remarksEdit->setObjectName(QStringLiteral("remarksEdit"));
    remarksEdit->setPlaceholderText(
        QStringLiteral("Leave blank to use automatic curriculum grade descriptor"));
    form->addRow(QStringLiteral("Teacher Remarks:"), remarksEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("dialogButtons"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    connect(state.scoreSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), &dialog,
        [this, &state](double) { updateGradePreview(state); });
    connect(state.learnerBox, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, [this, &state](int) {
        fillSubjectCombo(state);
        updateGradePreview(state);
    });

    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    AssessmentRecord mark = record;
    mark.studentId = state.learnerBox->currentData().toInt();
    mark.curriculumId = learnerBoxCurriculum(state.learnerBox);
    mark.subject = state.subjectBox->currentText().trimmed();
    mark.term = termBox->currentText();
    if (mark.academicYear.isEmpty())
        mark.academicYear = db.currentAcademicYear();
    if (mark.examType.isEmpty())
        mark.examType = QStringLiteral("Summative Assessment");
    mark.score = state.scoreSpin->value();
    mark.teacherRemarks = remarksEdit->text().trimmed();
    QString error;
    if (!db.saveAssessment(mark, &error)) {
        Prompt::warning(this, QStringLiteral("Save Failed"), error);
        return;
    }
    refresh();
}

} // namespace orvanta
