#include "core/ui/LearnerPickerBox.h"

#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"

#include <QCompleter>
#include <QLineEdit>
#include <QListView>

namespace orvanta {

namespace {
constexpr int kReadStatusRole = Qt::UserRole + 1;
} // namespace

LearnerPickerBox::LearnerPickerBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Sized by its field, not by the longest of thousands of names.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(28);
    setMaxVisibleItems(15);
    // Every entry is one line of text: the list measures one and lays out
    // the rest alike. Measured one by one, thousands of names were shaped
    // again on every change of font or style (a theme switch took seconds).
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);
    lineEdit()->setPlaceholderText(QStringLiteral("Type a name or admission number"));
    completer()->setCompletionMode(QCompleter::PopupCompletion);
    completer()->setFilterMode(Qt::MatchContains);
    completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // A chosen entry shows from its start: the name, not the balance's tail.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { lineEdit()->setCursorPosition(0); });
}

void LearnerPickerBox::setLearners(
    const QList<StudentRecord> &learners, const std::function<QString(const StudentRecord &)> &entryText)
{
    clear();
    for (const StudentRecord &learner : learners) {
        addItem(entryText(learner), learner.id);
        // What the learner stood as when the list was read: a learner who
        // left the school meanwhile is told at save (storedLearnerOrSay).
        setItemData(count() - 1, learner.status, kReadStatusRole);
    }
    // Nobody is chosen until the user picks: the first learner of the list
    // standing ready would take the money of whoever was meant.
    setCurrentIndex(-1);
    clearEditText();
}

int LearnerPickerBox::chosenLearnerId() const
{
    // The entry whose whole text is in the field; an entry's text holds the
    // admission number, so no two learners share one.
    const int current = currentIndex();
    const int index = current >= 0 && itemText(current) == currentText()
        ? current
        : findText(currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return index < 0 ? 0 : itemData(index).toInt();
}

int LearnerPickerBox::storedLearnerOrSay(QWidget *sayTo, const QString &title, const QString &nobody) const
{
    const int learnerId = chosenLearnerId();
    if (learnerId <= 0) {
        Prompt::warning(sayTo, title, nobody);
        return 0;
    }
    const StudentRecord stored = DatabaseManager::instance().studentById(learnerId);
    if (stored.id != learnerId) {
        Prompt::warning(sayTo, QStringLiteral("Learner No Longer Enrolled"),
            QStringLiteral("The learner %1 was removed from the school while this form was open. Nothing was "
                           "saved; choose another learner or cancel.")
                .arg(currentText()));
        return 0;
    }
    // Transferred, graduated or archived by another desk while the form was
    // open: the record stands, but the learner the user chose from a list of
    // the enrolled is no longer enrolled. A form that listed such learners
    // itself read them so and is not refused.
    const int index = findData(learnerId);
    const QString readStatus = index < 0 ? QString() : itemData(index, kReadStatusRole).toString();
    const QString storedStatus = stored.status;
    if (!readStatus.isEmpty() && storedStatus != readStatus
        && storedStatus.compare(QLatin1String("Active"), Qt::CaseInsensitive) != 0) {
        Prompt::warning(sayTo, QStringLiteral("Learner No Longer Enrolled"),
            QStringLiteral("The learner %1 was marked %2 while this form was open. Nothing was saved; choose "
                           "another learner or cancel.")
                .arg(currentText(), storedStatus));
        return 0;
    }
    return learnerId;
}

} // namespace orvanta
