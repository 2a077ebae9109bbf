#pragma once

#include "app/pages/common/TableColumns.h"
#include "core/ui/FormCensus.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/TableFill.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace orvanta {

class LearnerPickerBox;
struct PlaceHolding;

// The parts every tab of the campus welfare page is made of, so the six tabs
// look and behave alike.
namespace WelfareWidgets {

// The colours of a tab's summary banner in the light theme; the dark theme
// takes a deep tint of the same hue, so the banner neither glares nor loses
// its colour.
struct BannerColours
{
    const char *background;
    const char *text;
    const char *border;
    const char *darkBackground;
    const char *darkText;
    const char *darkBorder;
};

// An assignment to one learner (a bed, a bus route, a club's membership)
// saved by `save`: where the learner already holds one, the store's refusal
// names it and the user is asked `question`; on yes it is saved again over
// what was named (and asked again should that have changed meanwhile).
// Any other refusal is said under `title`. False leaves the form open with
// what was typed.
bool saveAskingToReplace(QWidget *parent, const QString &title, const QString &question,
    const std::function<bool(PlaceHolding *holding, QString *error)> &save);

// A tab's page made its root, named `objectName`: a vertical layout with
// small margins, so the tables keep the height.
QWidget *tabRoot(QWidget *page, const char *objectName);

// The word-wrapped summary banner at the top of a tab.
QLabel *bannerLabel(const char *objectName, QWidget *parent);
void styleBanner(QLabel *banner, const BannerColours &colours);

// A pane's title, styled with the others by styleTitles.
QLabel *paneTitle(const QString &title, QWidget *parent);
// A pane of a tab's splitter: a layout without margins, its title above a
// new register table (registerTable) that takes the height. The table is
// made inside its pane: one moved there would be restyled widget by widget.
QTableWidget *paneTable(
    const QString &title, const QStringList &headers, const char *objectName, QSplitter *splitter);
// The pane titles and empty-table hints under `root`, restyled for the theme
// in use; both are styled for it as they are made.
void styleTitles(QWidget *root);

// Gives the splitter's two panes these shares of its length the next time it
// is laid out at its real size. A hidden tab's splitter learns its size only
// when the tab is shown, so sizes set before would be shared out again by
// the stretch factors alone.
void sharePanes(QSplitter *splitter, const QList<int> &shares);

// Keeps `button` disabled while `table` has no current row: it acts on the
// row the user chose.
void enableWithCurrentRow(QWidget *button, QTableWidget *table);

// Shows `placeholder` over the table's viewport while it has no rows: what
// the table will hold and how to add the first one.
void explainWhenEmpty(QTableWidget *table, const QString &placeholder);

// A read-only table of whole-row selection, alternating rows and no row
// numbers; every column fits its contents.
QTableWidget *registerTable(const QStringList &headers, const char *objectName, QWidget *parent);

// The modal form of a tab's slot: titled, sized to the screen, with a form
// layout whose last row the caller fills with saveCancelButtons. Marked as
// the census member the caller enrolled for it.
QDialog *formDialog(const FormCensus::Entry &member, const QString &title, const char *objectName,
    int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight, QWidget *parent);
QFormLayout *dialogForm(QDialog *dialog);
QDialogButtonBox *saveCancelButtons(QDialog *dialog);
// Runs the form until `save` takes it: `save` says why it refuses, and the
// form stays open with everything the user typed (a formDialog is saved
// with the form open; another dialog opens again); Cancel leaves it. True
// once `save` succeeded.
bool execUntilSaved(QDialog *dialog, const std::function<bool()> &save);
// The learner the form's box names; 0, after telling the user, when its text
// names nobody of its list.
int chosenLearnerOrSay(const LearnerPickerBox *picker, QWidget *page);
QLineEdit *formEdit(const char *objectName, const QString &text, const QString &placeholder, QWidget *parent);

// A table cell of stored text; a number or amount is right-aligned.
QTableWidgetItem *textCell(const QString &text);
// `cell` (a row's first) carrying its record's key: a refill keeps the row
// chosen by the record, never by texts two rows may share (KeptChoice).
QTableWidgetItem *keyedCell(QTableWidgetItem *cell, qint64 key);
QTableWidgetItem *numberCell(const QString &text);
// A stored date ("2026-03-14") or moment ("2026-03-14 09:05") as people read
// it ("14 Mar 2026", "14 Mar 2026, 09:05"); any other text as it is.
QString shownDate(const QString &stored);
// A status colour of the Parts, lightened in the dark theme so it stays
// readable on a dark row.
QColor statusColour(const char *light, const char *dark);

// A table emptied and given `rows` rows, held still while it is refilled.
// The rows chosen before stay chosen by their records' keys (keyedCell), or
// nothing is when they are gone: a refill an action makes (a delete, a
// billing) goes through the reload seam like the window's.
class TableRefill
{
public:
    explicit TableRefill(QTableWidget *table, int rows);
    TableRefill(const TableRefill &) = delete;
    TableRefill &operator=(const TableRefill &) = delete;

private:
    KeptChoice m_kept;
    TableFill m_fill;
};

} // namespace WelfareWidgets

} // namespace orvanta
