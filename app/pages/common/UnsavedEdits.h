#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace orvanta {

// What a page that lets the user change things before saving them tells the
// main window: whether it holds such changes, and how to save or drop them.
// The window asks before it closes or another user signs in; a page asks
// before a change of its own would drop them. A page announces every change
// of that state through UnsavedEditsSignal, so the header tells the truth.
class UnsavedEdits
{
public:
    virtual ~UnsavedEdits() = default;

    virtual bool hasUnsavedEdits() const = 0;
    // One sentence naming what is unsaved, for the question.
    virtual QString unsavedEditsText() const = 0;
    // Saves them; false (after the page said why) when they were not saved.
    virtual bool saveUnsavedEdits() = 0;
    // Puts back what is stored.
    virtual void discardUnsavedEdits() = 0;

    // Asks whether to save the page's changes before `action` ("close the
    // program"): true when they were saved or dropped and the action may go
    // on, false when the user cancelled or the save failed. Nothing is asked
    // when the page holds no changes.
    static bool resolve(QWidget *parent, UnsavedEdits &page, const QString &action);
};

// Tells the main window that a page's unsaved state may have changed.
class UnsavedEditsSignal : public QObject
{
    Q_OBJECT

public:
    static UnsavedEditsSignal &instance();
    static void announce() { emit instance().changed(); }

signals:
    void changed();

private:
    UnsavedEditsSignal() = default;
};

} // namespace orvanta
