#pragma once

#include <QObject>

class QApplication;

namespace orvanta {

// Keeps the mouse wheel from changing a value the user is not editing: a
// drop-down, number field or slider passes the wheel on to what holds it
// (the form scrolls) unless the user clicked it since it took the focus (a
// tab or a focus the form gave is not enough, and a choice from a picker's
// list ends the click), and a wheel never gives such a field the focus. A scrolled form would otherwise
// change a learner's grade or a delivery protocol under the pointer. Installed once on the application.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    // Installs the guard on the application; a second call does nothing.
    static void install(QApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace orvanta
