#pragma once

#include <QString>

class QLabel;
class QTextEdit;
class QWidget;

namespace orvanta {

// The mark-sheet files of the assessments area that the page and the
// import dialog write or read. Every file is written whole or not at all,
// and every failure is said.
namespace marksheetfiles {

// "Export Marksheet CSV": the national assessment upload of the grade and
// term the page's filters show ("All Grades": every grade; "All Terms": the
// current term), with a byte-order mark. True when a file was written.
bool exportNationalMarksheet(QWidget *parent, const QString &gradeFilter, const QString &termFilter);

// "Save Broadsheet Template": the wide import template for the active
// learners of a grade ("All Grades" or empty: of the whole school), a column
// for each subject they take and every mark cell empty. True when a file was
// written.
bool saveMarksTemplate(QWidget *parent, const QString &gradeLevel = QString());

// "Choose Marksheet CSV...": replaces the paste box's text with a file's and
// shows the file's path in the hint. True when a file was read.
bool loadMarksheet(QWidget *parent, QTextEdit *pasteBox, QLabel *hint);

} // namespace marksheetfiles

} // namespace orvanta
