#pragma once

class QApplication;
class QHelpEvent;
class QPoint;
class QRect;
class QString;
class QWidget;

namespace orvanta {

// Every tool tip of the program shows its text as written. A tip holds
// names, questions and notes from the school file, a phone or a provider's
// reply, and Qt draws any text that looks like markup as rich text: a
// learner named "<img src='file:///dev/zero'>" would make the tip read a
// file without end. Installed with the theme, before the rules that write
// tips of their own (a cut picker's or cell's whole text), so it is the
// last to see a tip event: whatever no rule showed, it shows as written.
void showToolTipsAsWritten(QApplication &app);

// Shows `tip` for a tip event as written; every rule that answers a tip
// event itself passes through here.
void showToolTipAsWritten(const QHelpEvent *help, const QString &tip, QWidget *widget, const QRect &area);

// Shows `tip` at `globalPos` as written: the one road to Qt's tip for the
// program's own tips (a cut label's whole text, a word where the person
// looks), so no stored text reaches the tip as markup.
void showToolTipAsWritten(
    const QPoint &globalPos, const QString &tip, QWidget *widget, const QRect &area, int msecShowTime = -1);

// The text a tip shows for `tip`: itself when it is short plain text, else
// the same letters as a paragraph, so markup is shown as its characters and
// a long note wraps rather than running off the screen.
QString toolTipAsWritten(const QString &tip);

} // namespace orvanta
