#pragma once

#include <QStringList>

class QComboBox;

namespace orvanta {

// Sets a grade and a stream box on the first class, in the order of
// `grades`, that has learners, so that a dialog does not open on an empty
// PP1. `grades` are the grade box's items; a stream the stream box lacks is
// added to it.
void pickFirstClassWithLearners(QComboBox *gradeCombo, QComboBox *streamCombo, const QStringList &grades);

} // namespace orvanta
