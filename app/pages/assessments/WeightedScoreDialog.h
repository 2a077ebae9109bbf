#pragma once

#include "core/curriculum/WeightedScore.h"
#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace orvanta {

class LearnerPickerBox;
class NumberEdit;

// The weighted multi-paper / school-based assessment calculator: two or
// three papers of one subject combined by a preset or custom weights into
// one final percentage, graded under the learner's curriculum and saved as
// one ordinary mark whose remark records the paper marks.
class WeightedScoreDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // The learners the signed-in user may see, offered in the learner box.
    WeightedScoreDialog(
        const QList<StudentRecord> &learners, const TeacherScope &scope, QWidget *parent = nullptr);

    // Opens the calculator for the page: "No Students" when the user sees no
    // learner; on Save stores the mark, refreshes through `refresh` and says
    // so. A refused entry is named and the calculator opens again with what
    // was typed. True when a mark was saved.
    static bool run(QWidget *page, const std::function<void()> &refresh);

    void reloadWeightedSubjects();
    void rebuildWeightedInputs();
    void computeWeightedScore();

    double finalScore() const { return m_result.finalScore; }
    QString breakdown() const { return m_result.breakdown; }
    // The mark that Save stores.
    AssessmentRecord assessment() const;
    // What the user has still to give before the mark can be stored (the
    // learner, the subject, the exam, a paper's score), empty when nothing.
    QString missingEntry() const;

private:
    // What is wrong with the first paper in use whose score is missing or out
    // of its range; empty when all are given.
    QString missingPaperScore() const;
    QWidget *buildPaperRow(NumberEdit *score, QDoubleSpinBox *maximum, QDoubleSpinBox *weight);

    TeacherScope m_scope;
    WeightedScoreResult m_result;
    // Whether the third paper counts: the presets decide, not whether its
    // row happens to be on screen.
    bool m_thirdRowUsed = true;

    LearnerPickerBox *learnerCombo = nullptr;
    QComboBox *subjectCombo = nullptr;
    QComboBox *termCombo = nullptr;
    QComboBox *examTypeCombo = nullptr;
    QComboBox *presetCombo = nullptr;
    NumberEdit *scoreEdits[3] = {};
    QDoubleSpinBox *maxSpins[3] = {};
    QDoubleSpinBox *weightSpins[3] = {};
    QLabel *paperCaptions[3] = {};
    QWidget *paperRows[3] = {};
    QLabel *resultLabel = nullptr;
    QLineEdit *remarksEdit = nullptr;
};

} // namespace orvanta
