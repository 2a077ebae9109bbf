#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QApplication;
class QFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orvanta {

// One look for the whole program: the embedded fonts and icon glyphs, the
// light and dark themes (style, font, palette, application style sheet), the
// dark-mode flag that custom-painted widgets read, and the builders of the
// recurring parts of dialogs and forms.
namespace AppTheme {

// Registers the embedded fonts once per process.
void loadFonts();
QFont iconFont(int pointSize);
QFont textFont(int pointSize, bool bold = false);
// The one UTF-16 unit of an icon-font code point (such as 0xF19D).
QString iconGlyph(int codePoint);

bool isDarkMode();
// The one of two style texts (a colour, a style sheet) for the theme in use.
QString themed(const char *light, const char *dark);
void setDarkMode(bool dark);
// Switches to the light or the dark theme. Every widget takes the new look at
// once but those under `deferred` (and the hidden windows of their own that
// belong to them, such as a picker's list): they keep the old look until a
// ThemeRestyle of each brings them to the new one, which must happen before
// one of them is shown again.
void applyLightTheme(QApplication &app, const QList<QWidget *> &deferred = {});
void applyDarkTheme(QApplication &app, const QList<QWidget *> &deferred = {});
QString lightStyleSheet();
QString darkStyleSheet();
QString accentCardStyle(const QString &colour);
// Gives `widget` (when not null) the style sheet `styleSheet` unless it holds
// it already. Setting a style sheet polishes the widget and all its children
// again even when the text is the same, which for the sidebar on every page
// switch cost more than showing the page; a look set again and again goes
// through here.
void restyle(QWidget *widget, const QString &styleSheet);

// The colours of dialog and form surfaces in the theme applied last. A
// surface with a colour of its own must take its text colours from here too,
// or the application sheet's text colour of the other theme lands on it.
struct SurfaceColours
{
    QString page;       // behind the cards of a scrolling form
    QString card;       // section cards and the plain panel of a dialog
    QString cardBorder; // their border and the line under a card's title
    QString heading;    // titles and headings
    QString label;      // field labels
    QString muted;      // hints and subtitles
};
SurfaceColours surfaceColours();

QWidget *createModalHeader(const QString &title, const QString &subtitle, int iconCodePoint, QWidget *parent);
// Either button may be null; the callers connect them to reject and accept.
QWidget *createModalFooter(QPushButton *secondaryButton, QPushButton *mainButton, QWidget *parent);
// A label over the field (and an optional hint below it). The layout has no
// parent; the caller adds it to its own layout. A required field's label gets
// one red star, also when its text already ends in one.
QVBoxLayout *createFormField(
    const QString &label, QWidget *field, bool required = false, const QString &hint = QString());
// Gives the labels and hints createFormField made under `root` the colours
// of the theme in use: a form built in one theme keeps its labels' colours
// through a switch otherwise (dark text on a dark card).
void restyleFormFields(QWidget *root);
// A titled card; callers add their fields to the frame's own vertical layout.
QFrame *createFormSectionCard(const QString &title, QWidget *parent);
QWidget *createFlowRow(
    const QList<QWidget *> &widgets, QWidget *parent, int horizontalSpacing = 8, int verticalSpacing = 8);
// An action button: named (for its tests and styles), with the style sheet's
// look `lookClass` as its `class` property ("SecondaryButton" and the like;
// none for the plain look) and the pointing-hand cursor.
QPushButton *lookButton(const QString &text, const QString &objectName, const char *lookClass = nullptr,
    QWidget *parent = nullptr);

// Sizes a window to its preferred size, cut to 92 % x 90 % of its screen's
// available area; the minimum never exceeds the resulting size.
void fitToScreen(
    QWidget *widget, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight);

struct FittedSize
{
    QSize size;
    QSize minimum;
};
// The arithmetic of fitToScreen for a given available screen area.
FittedSize fittedSize(
    const QRect &available, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight);

} // namespace AppTheme

} // namespace orvanta
