/*
 * Turns the scores of two or three papers into one weighted percentage for a learner and stores it
 * as an ordinary mark. The static run builds the form, hangs the saving on its check and reports
 * the stored mark. While the form is open, a change of preset, learner, score, maximum or weight
 * recomputes m_result, which both the result label and the record to be saved are taken from. The
 * preset also decides whether the third paper counts, kept in m_thirdRowUsed and read by the
 * computing and by the checks of the entries. Nothing reaches the database until missingEntry
 * finds no gap.
 */
#include "app/pages/assessments/WeightedScoreDialog.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/pages/assessments/AssessmentsPage.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanta {

namespace {
// Stands at namespace scope because the constructor hands it to CheckedDialog, so it has to
// outlive each dialog built with it.
const FormCensus::Entry censusWeightedScore("weighted score", FormCensus::Kind::Creates);
} // namespace

namespace {

// The papers' maxima and weights open on the first preset; their scores
// open empty, since Enter must not store marks nobody typed.
struct PaperDefaults
{
    double maximum;
    double weight;
};

// The same figures as preset 0 in rebuildWeightedInputs. The constructor runs that method before
// the form shows, so a change made only here would be overwritten.
constexpr PaperDefaults kOpening[3] = {{80, 30}, {80, 30}, {40, 40}};

// Format 'g' drops trailing zeros, so a maximum of 80 reads "80" and 62.5 reads "62.5". It keeps
// six significant digits, enough for the 1 to 500 with two decimals that the maxima allow.
QString shortestNumber(double value)
{
    return QString::number(value, 'g');
}

} // namespace

// The order matters: the learner box is made before the subjects, which are listed for its
// curriculum, and the signals are connected only after all the fields exist, so filling them at
// first triggers no computing on a half-built form.
WeightedScoreDialog::WeightedScoreDialog(
    const QList<StudentRecord> &learners, const TeacherScope &scope, QWidget *parent)
    : CheckedDialog(censusWeightedScore, parent)
    , m_scope(scope)
{
    setWindowTitle(QStringLiteral("Weighted Multi-Paper & CBC SBA Score Calculator"));
    AppTheme::fitToScreen(this, 620, 560, 440, 380);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *form = new QFormLayout;
    form->setSpacing(8);

    learnerCombo = new LearnerPickerBox(this);
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    for (const StudentRecord &learner : learners) {
        AssessmentsPage::addLearnerItem(
            learnerCombo, learner, catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel));
    }
    // Learner, subject and exam are named by the teacher, never left on the
    // first item of their lists.
    learnerCombo->setCurrentIndex(-1);
    learnerCombo->clearEditText();

    subjectCombo = new QComboBox(this);
    subjectCombo->setObjectName(QStringLiteral("subjectCombo"));
    subjectCombo->setEditable(true);
    subjectCombo->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type the subject"));
    // Called by hand for the first filling, as no learner signal is connected yet.
    reloadWeightedSubjects();

    termCombo = new QComboBox(this);
    termCombo->setObjectName(QStringLiteral("termCombo"));
    termCombo->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    const int term = termCombo->findText(DatabaseManager::instance().currentTerm());
    // findText gives -1 for a term outside these three, and qMax then falls back to Term 1 rather
    // than leaving the term blank.
    termCombo->setCurrentIndex(qMax(0, term));

    examTypeCombo = new QComboBox(this);
    examTypeCombo->setObjectName(QStringLiteral("examTypeCombo"));
    examTypeCombo->setEditable(true);
    // An exam typed by hand stays in the field as text, and Enter does not add it to the list.
    examTypeCombo->setInsertPolicy(QComboBox::NoInsert);
    examTypeCombo->addItems(AssessmentsPage::examChoices(DatabaseManager::instance().currentAcademicYear()));
    examTypeCombo->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type the exam"));
    examTypeCombo->setCurrentIndex(-1);

    presetCombo = new QComboBox(this);
    presetCombo->setObjectName(QStringLiteral("presetCombo"));
    // The position of a preset is its meaning: the index is cast to WeightedPreset in
    // computeWeightedScore and switched on in rebuildWeightedInputs. Reorder or insert one here
    // only together with both.
    presetCombo->addItems({QStringLiteral("KCSE 3-Paper Science: ((P1 + P2) / 160) \u00d7 60 + P3 (/40)"),
        QStringLiteral("CBC KPSEA / KJSEA: 60% School-Based SBA + 40% Summative"),
        QStringLiteral("KCSE 2-Paper (50% P1 + 50% P2 normalized to 100%)"),
        QStringLiteral("Custom Weighted 3 Components (W1% + W2% + W3%)")});

    for (int i = 0; i < 3; ++i) {
        scoreEdits[i] = new NumberEdit(this);
        // 500 is just the widest score the field takes. The real upper limit is the paper's own
        // maximum, which can change after the score was typed, so missingPaperScore compares the
        // two.
        scoreEdits[i]->setRange(0, 500);
        scoreEdits[i]->setDecimals(2);
        scoreEdits[i]->setPlaceholderText(QStringLiteral("Score"));
        maxSpins[i] = new QDoubleSpinBox(this);
        // Starting at 1 keeps a paper's maximum from ever being zero.
        maxSpins[i]->setRange(1, 500);
        maxSpins[i]->setValue(kOpening[i].maximum);
        weightSpins[i] = new QDoubleSpinBox(this);
        weightSpins[i]->setRange(0, 100);
        weightSpins[i]->setValue(kOpening[i].weight);
        weightSpins[i]->setSuffix(QStringLiteral("%"));
        scoreEdits[i]->setObjectName(QStringLiteral("scoreEdit%1").arg(i + 1));
        maxSpins[i]->setObjectName(QStringLiteral("maxSpin%1").arg(i + 1));
        weightSpins[i]->setObjectName(QStringLiteral("weightSpin%1").arg(i + 1));
        paperRows[i] = buildPaperRow(scoreEdits[i], maxSpins[i], weightSpins[i]);
        // The captions are kept as labels of their own, not as plain row texts, because the
        // presets rename them and hide the third.
        paperCaptions[i] = new QLabel(QStringLiteral("Paper %1 Score / Max / Weight:").arg(i + 1), this);
    }

    resultLabel = new QLabel(this);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    resultLabel->setWordWrap(true);
    resultLabel->setTextFormat(Qt::PlainText);
    resultLabel->setStyleSheet(
        QStringLiteral("background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 8px; "
                       "padding: 10px; font-weight: 700; color: #0f172a;"));
    remarksEdit = new QLineEdit(this);
    remarksEdit->setObjectName(QStringLiteral("remarksEdit"));
    remarksEdit->setPlaceholderText(QStringLiteral("Optional note (paper marks are automatically appended)"));

    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Subject / Learning Area:"), subjectCombo);
    form->addRow(QStringLiteral("Term:"), termCombo);
    form->addRow(QStringLiteral("Exam Type:"), examTypeCombo);
    form->addRow(QStringLiteral("Weighting Preset:"), presetCombo);
    for (int i = 0; i < 3; ++i)
        form->addRow(paperCaptions[i], paperRows[i]);
    form->addRow(QStringLiteral("Computed Final Score:"), resultLabel);
    form->addRow(QStringLiteral("Remarks:"), remarksEdit);
    layout->addLayout(form);

    // The inputs are set before the score is computed. The explicit computing is needed even
    // though the spin boxes signal their changes: a value that stays the same sends no signal, and
    // signals sent midway still see the old m_thirdRowUsed.
    connect(presetCombo, &QComboBox::currentIndexChanged, this, [this] {
        rebuildWeightedInputs();
        computeWeightedScore();
    });
    // Another learner may follow another curriculum, which changes both the subjects on offer and
    // the grade shown for the same score.
    connect(learnerCombo, &QComboBox::currentIndexChanged, this, [this] {
        reloadWeightedSubjects();
        computeWeightedScore();
    });
    for (int i = 0; i < 3; ++i) {
        connect(scoreEdits[i], &NumberEdit::valueChanged, this, &WeightedScoreDialog::computeWeightedScore);
        for (QDoubleSpinBox *spin : {maxSpins[i], weightSpins[i]})
            connect(spin, &QDoubleSpinBox::valueChanged, this, &WeightedScoreDialog::computeWeightedScore);
    }
    // The opening preset was selected before its signal was connected, so its captions, figures
    // and first result text are set here.
    rebuildWeightedInputs();
    computeWeightedScore();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Save Weighted Score"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Adding the three fields to the row's layout makes the row their parent, so hiding the row hides
// them together.
QWidget *WeightedScoreDialog::buildPaperRow(
    NumberEdit *score, QDoubleSpinBox *maximum, QDoubleSpinBox *weight)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(score);
    layout->addWidget(new QLabel(QStringLiteral("out of"), row));
    layout->addWidget(maximum);
    layout->addWidget(new QLabel(QStringLiteral("Weight:"), row));
    layout->addWidget(weight);
    return row;
}

void WeightedScoreDialog::reloadWeightedSubjects()
{
    // Taken before clear() wipes it, so that a change of learner does not lose the subject already
    // chosen. It is put back as text, and so stays even when the new list does not contain it.
    const QString remembered = subjectCombo->currentText();
    subjectCombo->clear();
    subjectCombo->addItems(
        AssessmentsPage::subjectChoices(AssessmentsPage::learnerBoxCurriculum(learnerCombo), m_scope));
    if (!remembered.isEmpty())
        subjectCombo->setCurrentText(remembered);
    else
        subjectCombo->setCurrentIndex(-1);
}

void WeightedScoreDialog::rebuildWeightedInputs()
{
    // An empty caption, a maximum of 0 or a weight below 0 means "leave as it is". A weight of 0
    // is a real value and is written, so the unused third component of preset 1 gets weight 0 but
    // keeps its maximum.
    const auto setRow = [this](int i, const QString &caption, double maximum, double weight) {
        if (!caption.isEmpty())
            paperCaptions[i]->setText(caption);
        if (maximum > 0)
            maxSpins[i]->setValue(maximum);
        if (weight >= 0)
            weightSpins[i]->setValue(weight);
    };
    // The form's label does not hide with its field, so both are switched. The score is cleared on
    // hiding, so a figure typed under another preset does not come back unseen when the third row
    // returns.
    const auto showThird = [this](bool shown) {
        m_thirdRowUsed = shown;
        paperRows[2]->setVisible(shown);
        paperCaptions[2]->setVisible(shown);
        if (!shown)
            scoreEdits[2]->clear();
    };
    switch (presetCombo->currentIndex()) {
    // By the formula in this preset's name, 60 and 52 out of 80 with 31 out of 40 give 112 / 160 ×
    // 60 = 42, plus 31, so 73. The weights say the same: 22.5 + 19.5 + 31.
    case 0:
        setRow(0, QStringLiteral("Paper 1 (Theory):"), 80, 30);
        setRow(1, QStringLiteral("Paper 2 (Theory):"), 80, 30);
        setRow(2, QStringLiteral("Paper 3 (Practical):"), 40, 40);
        showThird(true);
        break;
    case 1:
        setRow(0, QStringLiteral("KNEC SBA Score:"), 100, 60);
        setRow(1, QStringLiteral("Summative Exam:"), 100, 40);
        setRow(2, QStringLiteral("Component 3 (Unused):"), 0, 0);
        showThird(false);
        break;
    case 2:
        setRow(0, QStringLiteral("Paper 1:"), 100, 50);
        setRow(1, QStringLiteral("Paper 2:"), 100, 50);
        setRow(2, QString(), 0, 0);
        showThird(false);
        break;
    // The custom preset starts from the figures of the preset before it. After preset 1 the
    // weights open at 60, 40 and 0, and the third score is asked for again because it was cleared.
    default:
        setRow(0, QStringLiteral("Paper / CAT 1:"), 0, -1);
        setRow(1, QStringLiteral("Paper / CAT 2:"), 0, -1);
        setRow(2, QStringLiteral("Paper / Practical 3:"), 0, -1);
        showThird(true);
        break;
    }
}

void WeightedScoreDialog::computeWeightedScore()
{
    if (!presetCombo || !resultLabel)
        return;
    WeightedPaper papers[3];
    for (int i = 0; i < 3; ++i)
        papers[i] = {scoreEdits[i]->value(), maxSpins[i]->value(), weightSpins[i]->value()};
    // Stored even while scores are missing, so m_result alone does not prove a complete entry;
    // missingEntry has to pass before assessment() is used. The qualified name picks the free
    // function over this method of the same name.
    m_result = orvanta::computeWeightedScore(
        WeightedPreset(presetCombo->currentIndex()), papers[0], papers[1], papers[2], m_thirdRowUsed);

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = AssessmentsPage::learnerBoxCurriculum(learnerCombo);
    const CurriculumDefinition curriculum = catalog.curriculumDefinition(curriculumId);
    const CurriculumGradeResult grade = catalog.gradeForScore(m_result.finalScore, curriculumId);
    // No grade before the papers' scores are typed: an empty score is not a zero.
    if (!missingPaperScore().isEmpty()) {
        resultLabel->setText(QStringLiteral("Enter the paper scores to compute the final score."));
        return;
    }
    // One call of arg with all the texts fills the markers in a single pass, so a percent sign
    // followed by a digit in the breakdown or descriptor is not taken for a marker.
    resultLabel->setText(
        QStringLiteral("Final Score: %1%   \u2022   [%2] %3 (%4 pts) \u2014 %5\nBreakdown: %6")
            .arg(QString::number(m_result.finalScore, 'f', 1), curriculum.shortName, grade.grade,
                shortestNumber(grade.points), grade.descriptor, m_result.breakdown));
}

// Reads the fields as they stand and checks nothing. The year is the school's current one, since
// the form does not ask for it.
AssessmentRecord WeightedScoreDialog::assessment() const
{
    AssessmentRecord mark;
    mark.studentId = AssessmentsPage::chosenLearnerId(learnerCombo);
    mark.curriculumId = AssessmentsPage::learnerBoxCurriculum(learnerCombo);
    mark.subject = subjectCombo->currentText().trimmed();
    mark.term = termCombo->currentText();
    mark.academicYear = DatabaseManager::instance().currentAcademicYear();
    mark.examType = examTypeCombo->currentText().trimmed();
    mark.score = roundedWeightedScore(m_result.finalScore);
    const QString note = remarksEdit->text().trimmed();
    // The breakdown goes into the remarks with or without a note, so the stored mark still shows
    // which papers it came from.
    mark.teacherRemarks
        = note.isEmpty() ? m_result.breakdown : QStringLiteral("%1 %2").arg(note, m_result.breakdown);
    return mark;
}

// Returns the first problem as a sentence for the user, or an empty text when each paper in use
// has a score within its maximum. It also decides whether computeWeightedScore shows a grade.
QString WeightedScoreDialog::missingPaperScore() const
{
    for (int i = 0; i < 3; ++i) {
        // A hidden third row must not block saving, as the user could not fill it in.
        if (i == 2 && !m_thirdRowUsed)
            break;
        // The last character cut off is the caption's colon: "Paper 1 (Theory):" gives "Enter the
        // score of Paper 1 (Theory)." A caption without a colon would lose a letter.
        if (!scoreEdits[i]->hasValue())
            return QStringLiteral("Enter the score of %1.").arg(paperCaptions[i]->text().chopped(1));
        // With a maximum of 80 a score of 85 passes the field's own range of 0 to 500 and is
        // refused here.
        if (!scoreEdits[i]->isAcceptable() || scoreEdits[i]->value() > maxSpins[i]->value())
            return QStringLiteral("The score of %1 must be between 0 and %2.")
                .arg(paperCaptions[i]->text().chopped(1), shortestNumber(maxSpins[i]->value()));
    }
    return QString();
}

// Checks in the order of the form and names only the first gap, so the user is led through them
// one at a time.
QString WeightedScoreDialog::missingEntry() const
{
    if (AssessmentsPage::chosenLearnerId(learnerCombo) <= 0)
        return QStringLiteral("Choose the learner.");
    if (subjectCombo->currentText().trimmed().isEmpty())
        return QStringLiteral("Choose or type the subject or learning area of the weighted score.");
    if (examTypeCombo->currentText().trimmed().isEmpty())
        return QStringLiteral("Choose the exam this mark belongs to.");
    return missingPaperScore();
}

// Returns true only after a mark was stored; without learners or after a cancel it returns false
// and leaves the page unrefreshed.
bool WeightedScoreDialog::run(QWidget *page, const std::function<void()> &refresh)
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    const TeacherScope scope = db.teacherScopeFor(user);
    const QList<StudentRecord> learners
        = db.studentsForUser(user, QString(), QString(), QString(), QString());
    if (learners.isEmpty()) {
        Prompt::information(page, QStringLiteral("No Students"),
            QStringLiteral("Enroll learners before recording multi-paper assessments."));
        return false;
    }
    WeightedScoreDialog dialog(learners, scope, page);
    // The mark is saved with the form open, as every form saves: a refusal
    // (an entry missing, the learner gone meanwhile, a mark standing at its
    // place that the user would not replace) keeps it open with what was
    // typed, and only a stored mark closes it.
    AssessmentRecord saved;
    dialog.check = [&dialog, &db, &saved]() -> bool {
        const QString missing = dialog.missingEntry();
        if (!missing.isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Save Failed"), missing);
            return false;
        }
        // The learner chosen may have been removed by another desk since
        // the list was read: said by name, the form kept.
        if (dialog.learnerCombo->storedLearnerOrSay(
                &dialog, QStringLiteral("Save Failed"), QStringLiteral("Choose the learner."))
            <= 0)
            return false;
        // Comes after the checks of the entries, so it is reached only with a form that is ready
        // to save.
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        // Built afresh on each attempt, so replaceAtPlace, set further down, never carries over to
        // a later save with other choices.
        AssessmentRecord mark = dialog.assessment();
        QString error;
        if (!db.saveAssessment(mark, &error)) {
            // A mark stands at this place: replaced only when the user says so.
            if (db.marksAtPlace(mark) != 1) {
                Prompt::warning(&dialog, QStringLiteral("Save Failed"), error);
                return false;
            }
            if (Prompt::question(&dialog, QStringLiteral("Mark Already Recorded"),
                    QStringLiteral("%1\n\nReplace that mark with this weighted score?").arg(error))
                != QMessageBox::Yes)
                return false;
            mark.replaceAtPlace = true;
            if (!db.saveAssessment(mark, &error)) {
                Prompt::warning(&dialog, QStringLiteral("Save Failed"), error);
                return false;
            }
        }
        // Reached after either save succeeded, so the closing message tells the subject and score
        // that were stored.
        saved = mark;
        return true;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return false;
    // An empty function may be passed, and calling it would throw. The page is refreshed before
    // the message, so it is up to date behind it.
    if (refresh)
        refresh();
    Prompt::information(page, QStringLiteral("Weighted Assessment Recorded"),
        QStringLiteral("Saved %1 weighted score: %2%.")
            .arg(saved.subject, QString::number(saved.score, 'f', 1)));
    return true;
}

} // namespace orvanta
