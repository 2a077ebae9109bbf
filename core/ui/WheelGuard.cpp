#include "core/ui/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace orvanta {

namespace {

bool takesValueFromTheWheel(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
        || (qobject_cast<const QAbstractSlider *>(object) && !qobject_cast<const QScrollBar *>(object));
}

// The field a press or a focus change on `object` belongs to: the field
// itself or the text box inside it.
QWidget *fieldOf(QObject *object)
{
    for (int depth = 0; object && depth < 3; ++depth, object = object->parent()) {
        if (takesValueFromTheWheel(object))
            return static_cast<QWidget *>(object);
        if (!object->isWidgetType())
            return nullptr;
    }
    return nullptr;
}

// A field the user pressed the mouse on since it took the focus: only such
// a field takes a value from the wheel. The focus alone (a tab, the form
// giving its first field the focus, a field left focused while the user
// scrolls) never lets the wheel change it.
const char *const kArmed = "orvantaWheelArmed";

void arm(QWidget *field, bool armed)
{
    if (field->property(kArmed).toBool() == armed)
        return;
    field->setProperty(kArmed, armed);
    // A choice made from a picker's list ends what the click began: the
    // next wheel over it is the user scrolling on.
    if (armed) {
        if (auto *combo = qobject_cast<QComboBox *>(field)) {
            if (!combo->property("orvantaWheelHooked").toBool()) {
                combo->setProperty("orvantaWheelHooked", true);
                QObject::connect(
                    combo, &QComboBox::activated, combo, [combo] { combo->setProperty(kArmed, false); });
            }
        }
    }
}

} // namespace

void WheelGuard::install(QApplication &app)
{
    if (app.findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new WheelGuard(&app));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a field with wheel focus would focus it first and
        // then change it; the field takes the focus by click or tab only.
        if (takesValueFromTheWheel(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (QWidget *field = fieldOf(watched))
            arm(field, true);
        break;
    case QEvent::FocusOut:
        // The field's own list taking the focus is the click going on.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            if (QWidget *field = fieldOf(watched); field && !field->hasFocus())
                arm(field, false);
        }
        break;
    case QEvent::Wheel:
        if (takesValueFromTheWheel(watched)
            && !(static_cast<QWidget *>(watched)->hasFocus() && watched->property(kArmed).toBool())) {
            // Ignored, the event goes on to the parents: the scroll area
            // around the form scrolls.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta
