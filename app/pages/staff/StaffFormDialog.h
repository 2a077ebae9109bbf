#pragma once

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <functional>

class QFrame;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace orvanta {

// The frame the add and edit dialogs of the staff page share: the modal
// header, a body of section cards (optionally scrolling) and the footer with
// Cancel and the save button. The save button runs the save handler first
// and closes the dialog only when it succeeds, so a refused entry stays on
// screen to be put right instead of being lost.
class StaffFormDialog : public CheckedDialog
{
    Q_OBJECT

public:
    struct Frame
    {
        QString windowTitle;
        QString title;
        QString subtitle;
        int icon = 0;
        QString saveText; // the caption after the icon of the save button
        int saveIcon = 0xF058;
        QSize preferred;
        QSize minimum;
        bool scrolling = false;
    };

    StaffFormDialog(const FormCensus::Entry &member, const Frame &frame, QWidget *parent = nullptr);

    // Checks and saves the entries; false keeps the dialog open. Without a
    // handler the save button accepts at once.
    void setSaveHandler(std::function<bool()> handler) { m_saveHandler = std::move(handler); }

    QPushButton *saveButton() const { return m_saveButton; }

protected:
    // A new section card in the body, with a grid for its fields.
    QGridLayout *addCard(const QString &title);
    // Puts a field with its label (and hint) into a card's grid.
    static void placeField(QGridLayout *grid, const QString &label, QWidget *field, bool required, int row,
        int column, int columnSpan = 1, const QString &hint = QString());

private:
    void onSave();

    QVBoxLayout *m_bodyLayout = nullptr;
    QPushButton *m_saveButton = nullptr;
    std::function<bool()> m_saveHandler;
};

} // namespace orvanta
