#pragma once

#include "core/records/Records.h"

#include <QComboBox>
#include <QList>

#include <functional>

namespace orvanta {

// The learner choice of every form that picks one learner: one entry per learner, in the order
// given, with the learner's id as its data. A school has thousands of
// learners, so the user may type part of a name or admission number and
// pick from the matches. Only an entry of the list counts as a choice: text
// that names no entry chooses nobody, never the entry that happened to be
// current before.
class LearnerPickerBox : public QComboBox
{
    Q_OBJECT

public:
    explicit LearnerPickerBox(QWidget *parent = nullptr);

    // entryText gives the text of a learner's entry. No entry is chosen
    // afterwards.
    void setLearners(
        const QList<StudentRecord> &learners, const std::function<QString(const StudentRecord &)> &entryText);
    // The chosen learner's id; 0 when the text names no entry.
    int chosenLearnerId() const;
    // The chosen learner's id as the store holds the learner now, the check
    // every saving form makes: 0, after saying so to the user (through the
    // prompt seam, owned by `sayTo`), when the text names no entry
    // (`title` and `nobody` are said) or when the learner chosen was removed from the
    // school after the list was read (the learner is named). Without the
    // second, the save met the store's bare refusal of a record that points
    // at nobody, or wrote a record for nobody.
    [[nodiscard]] int storedLearnerOrSay(QWidget *sayTo, const QString &title, const QString &nobody) const;
};

} // namespace orvanta
