#pragma once

#include <QObject>

class QApplication;
class QComboBox;

namespace orvanta {

// A picker whose chosen value is wider than its field (a fixed-width filter
// holding a long entry) shows the whole value as its tip; one with a tip of
// its own shows the whole value above it. Installed once on the application.
class CutTextTips : public QObject
{
    Q_OBJECT

public:
    // Installs the tips on the application; a second call does nothing.
    static void install(QApplication &app);
    // Whether the picker's shown value is cut by its field.
    static bool isCut(const QComboBox *box);
    // The tip the picker shows at present: its own, with the whole value
    // above it while the value is cut.
    static QString tipOf(const QComboBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace orvanta
