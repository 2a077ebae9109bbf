#pragma once

#include <QObject>

class QApplication;
class QComboBox;
class QTabBar;
class QWidget;

namespace orvanta {

// A picker whose chosen value is wider than its field (a fixed-width filter
// holding a long entry) shows the whole value as its tip; one with a tip of
// its own shows the whole value above it. A tab whose title the bar cut
// ("Bulk Whats…") shows its whole title as its tip the same way. A dialog
// or box is shown at least as wide as its title bar needs for the whole
// title the window system draws ("<title> — <program name>"), as far as
// the screen allows. Installed once on the application.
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
    // Whether the bar cut the title of its tab `index`.
    static bool isCut(const QTabBar *bar, int index);
    // The tip the tab shows: its own, with the whole title above it while
    // the title is cut.
    static QString tipOf(const QTabBar *bar, int index);
    // The width a window's title bar needs for its whole title, at most the
    // width of its screen.
    static int titleRoom(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace orvanta
