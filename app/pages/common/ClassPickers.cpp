/*
 * Looks up one class in the database, then selects its grade by index and its stream by text.
 */
#include "app/pages/common/ClassPickers.h"

#include "core/database/DatabaseManager.h"

#include <QComboBox>

namespace orvanta {

void pickFirstClassWithLearners(QComboBox *gradeCombo, QComboBox *streamCombo, const QStringList &grades)
{
    const auto [grade, stream] = DatabaseManager::instance().firstClassWithLearners(grades);
    // A grade not in the list gives -1, raised to 0, the first item.
    gradeCombo->setCurrentIndex(qMax(0, int(grades.indexOf(grade))));
    if (stream.isEmpty())
        return;
    // Added first, since setCurrentText leaves a non-editable box unchanged when no item matches.
    if (streamCombo->findText(stream, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        streamCombo->addItem(stream);
    streamCombo->setCurrentText(stream);
}

} // namespace orvanta
