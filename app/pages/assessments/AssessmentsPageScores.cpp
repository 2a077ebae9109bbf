// The score dialog of the assessments page (recording and editing one mark
// with a live preview of its band) and the removal of a mark.
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusScore("mark", FormCensus::Kind::Edits);
} // namespace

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

int AssessmentsPage::chosenLearnerId(const QComboBox *box)
{
    if (const auto *picker = qobject_cast<const LearnerPickerBox *>(box))
        return picker->chosenLearnerId();
    return box->currentData().toInt();
}

QString AssessmentsPage::learnerBoxCurriculum(const QComboBox *box)
{
    const int index = box->findData(chosenLearnerId(box));
    const QString curriculumId = index < 0 ? QString() : box->itemData(index, kCurriculumRole).toString();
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

QStringList AssessmentsPage::examChoices(const QString &academicYear)
{
    QStringList list = DatabaseManager::instance().assessmentExamTypes(academicYear);
    appendNew(list,
        {QStringLiteral("End-Term Exam"), QStringLiteral("Mid-Term CAT"), QStringLiteral("Opener Exam"),
            QStringLiteral("KCSE Trial / Mock"), QStringLiteral("KPSEA / KJSEA School-Based"),
            QStringLiteral("Summative Assessment")});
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
    else
        dialog.subjectBox->setCurrentIndex(-1); // a new mark names its learning area
}

void AssessmentsPage::updateGradePreview(ScoreDialog &dialog)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = learnerBoxCurriculum(dialog.learnerBox);
    const CurriculumDefinition curriculum = catalog.curriculumDefinition(curriculumId);
    // No band before a score is typed: an empty field is not a zero.
    if (!dialog.scoreEdit->isAcceptable()) {
        dialog.gradeLabel->setText(QStringLiteral("[%1] \u2014").arg(curriculum.shortName));
        dialog.gradeLabel->setStyleSheet(QStringLiteral("font-weight: 700;"));
        return;
    }
    const CurriculumGradeResult band = catalog.gradeForScore(dialog.scoreEdit->value(), curriculumId);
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

    // A typed mark is not dropped by a stray Escape or the close button, and
    // a refused save leaves the form open with what was typed.
    CheckedDialog dialog(censusScore, this);
    dialog.setObjectName(QStringLiteral("scoreDialog"));
    dialog.setMinimumWidth(460);
    dialog.setWindowTitle(
        existing ? QStringLiteral("Edit Assessment Score") : QStringLiteral("Record Assessment Score"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout();
    layout->addLayout(form);

    // Type-ahead over thousands of learners; nobody is chosen until picked.
    state.learnerBox = new LearnerPickerBox(&dialog);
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
    } else {
        // A new mark names its learner: the first of the list standing ready
        // would take a mark meant for someone else.
        state.learnerBox->setCurrentIndex(-1);
        state.learnerBox->clearEditText();
    }
    form->addRow(QStringLiteral("Student:"), state.learnerBox);

    state.subjectBox = new QComboBox(&dialog);
    state.subjectBox->setObjectName(QStringLiteral("scoreSubjectCombo"));
    state.subjectBox->setEditable(true);
    state.subjectBox->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type the subject"));
    form->addRow(QStringLiteral("Subject:"), state.subjectBox);
    fillSubjectCombo(state);

    auto *termBox = new QComboBox(&dialog);
    termBox->setObjectName(QStringLiteral("scoreTermCombo"));
    termBox->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    const QString term = record.term.isEmpty() ? db.currentTerm() : record.term;
    // A term the portal stored off the list ("term 3") shows as stored:
    // never the first entry, which would move the mark to another report.
    ShowStored::choice(termBox, term);
    form->addRow(QStringLiteral("Term:"), termBox);

    // Which exam the mark belongs to: a learner sits several in one term (a
    // CAT, a mid-term, an end-term), and marks without it cannot be told
    // apart. A new mark names it; an existing one keeps its own.
    auto *examBox = new QComboBox(&dialog);
    examBox->setObjectName(QStringLiteral("scoreExamCombo"));
    examBox->setEditable(true);
    examBox->setInsertPolicy(QComboBox::NoInsert);
    examBox->addItems(
        examChoices(record.academicYear.isEmpty() ? db.currentAcademicYear() : record.academicYear));
    examBox->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type the exam"));
    examBox->setCurrentIndex(-1);
    if (existing)
        examBox->setCurrentText(record.examType);
    form->addRow(QStringLiteral("Exam:"), examBox);

    // Empty for a new mark: Enter must not store a score nobody typed.
    state.scoreEdit = new NumberEdit(&dialog);
    state.scoreEdit->setObjectName(QStringLiteral("scoreEdit"));
    state.scoreEdit->setRange(0, 100);
    state.scoreEdit->setDecimals(2);
    state.scoreEdit->setPlaceholderText(QStringLiteral("0 - 100"));
    // A stored score keeps every digit it has (66.666 is not 66.67).
    if (existing)
        ShowStored::number(state.scoreEdit, record.score);
    form->addRow(QStringLiteral("Score (0 - 100%):"), state.scoreEdit);

    state.gradeLabel = new QLabel(&dialog);
    state.gradeLabel->setObjectName(QStringLiteral("gradePreviewLabel"));
    state.gradeLabel->setTextFormat(Qt::PlainText);
    // A band's description runs long ("Exceeding Expectations"): it wraps
    // rather than being cut at the dialog's edge.
    state.gradeLabel->setWordWrap(true);
    form->addRow(QStringLiteral("Calculated Grade:"), state.gradeLabel);
    updateGradePreview(state);

    auto *remarksEdit = new QLineEdit(record.teacherRemarks, &dialog);
    remarksEdit->setObjectName(QStringLiteral("remarksEdit"));
    remarksEdit->setPlaceholderText(
        QStringLiteral("Leave blank to use automatic curriculum grade descriptor"));
    form->addRow(QStringLiteral("Teacher Remarks:"), remarksEdit);

    auto *problemLabel = new QLabel(&dialog);
    problemLabel->setObjectName(QStringLiteral("scoreProblemLabel"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-size: 12px;"));
    problemLabel->hide();
    layout->addWidget(problemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("dialogButtons"));
    // The mark as the form holds it.
    const auto entered = [&] {
        AssessmentRecord mark = record;
        mark.studentId = chosenLearnerId(state.learnerBox);
        mark.curriculumId = learnerBoxCurriculum(state.learnerBox);
        mark.subject = state.subjectBox->currentText().trimmed();
        mark.term = termBox->currentText();
        if (mark.academicYear.isEmpty())
            mark.academicYear = db.currentAcademicYear();
        mark.examType = examBox->currentText().trimmed();
        mark.score = state.scoreEdit->value();
        mark.teacherRemarks = remarksEdit->text().trimmed();
        return mark;
    };
    // What the form gives back before the user touches it is no change of
    // the user's, whatever way it shows a value.
    FormRead<AssessmentRecord> asRead(record, entered());
    // The form stays open, with what was typed, until the exam and the score
    // are given and the store has taken the mark: a refusal (a field changed
    // meanwhile by a teacher's phone, the teaching scope) is said over it.
    dialog.check = [&] {
        const auto refuse = [problemLabel](const QString &text, QWidget *field) {
            problemLabel->setText(text);
            problemLabel->show();
            field->setFocus();
            return false;
        };
        if (chosenLearnerId(state.learnerBox) <= 0) {
            const QString typed = state.learnerBox->currentText().trimmed();
            return refuse(typed.isEmpty()
                    ? QStringLiteral("Choose the learner.")
                    : QStringLiteral("No learner is called \u201c%1\u201d. Pick one from the list.")
                          .arg(typed),
                state.learnerBox);
        }
        if (state.subjectBox->currentText().trimmed().isEmpty())
            return refuse(QStringLiteral("Choose the subject."), state.subjectBox);
        if (examBox->currentText().trimmed().isEmpty())
            return refuse(QStringLiteral("Choose the exam this mark belongs to."), examBox);
        if (!state.scoreEdit->hasValue())
            return refuse(QStringLiteral("Enter the score (0 - 100)."), state.scoreEdit);
        if (!state.scoreEdit->isAcceptable())
            return refuse(QStringLiteral("The score must be between 0 and 100."), state.scoreEdit);
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        QString error;
        AssessmentRecord mark = entered();
        if (db.saveAssessmentEdit(mark, asRead, &error))
            return true;
        // A new mark where one stands: the user may replace it, or keep the
        // form open to change what was typed.
        if (mark.id <= 0 && db.marksAtPlace(mark) == 1) {
            if (Prompt::question(&dialog, QStringLiteral("Mark Already Recorded"),
                    QStringLiteral("%1\n\nReplace that mark with this one?").arg(error))
                != QMessageBox::Yes)
                return false;
            mark.replaceAtPlace = true;
            if (db.saveAssessmentEdit(mark, asRead, &error))
                return true;
        }
        Prompt::warning(&dialog, QStringLiteral("Save Failed"), error);
        return false;
    };
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    connect(
        state.scoreEdit, &NumberEdit::valueChanged, &dialog, [this, &state] { updateGradePreview(state); });
    // The subjects and the band follow the learner named, whether picked
    // from the list or typed whole.
    int shownLearner = chosenLearnerId(state.learnerBox);
    const auto learnerChanged = [this, &state, &shownLearner] {
        const int chosen = chosenLearnerId(state.learnerBox);
        if (chosen == shownLearner)
            return;
        shownLearner = chosen;
        fillSubjectCombo(state);
        updateGradePreview(state);
    };
    connect(state.learnerBox, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, learnerChanged);
    connect(state.learnerBox, &QComboBox::editTextChanged, &dialog, learnerChanged);

    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refresh();
}

} // namespace orvanta
