#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace orvanta {

// Bulk entry of marks: a mark sheet loaded from a file or pasted, in the
// long (one mark a row) or the wide (one learner a row) shape, imported
// under a chosen term, year and exam type. The store reads the shapes,
// finds the learners and keeps a teacher to the teacher's scope.
class MarksImportDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // `templateGrade` is the grade the template button writes its template
    // for at first (the page's grade filter; empty: "All Grades").
    explicit MarksImportDialog(QWidget *parent = nullptr, const QString &templateGrade = QString());

    // Opens the dialog for the page; on "Import Marks Now" imports, refreshes
    // through `refresh` and reports the counts. An empty text is refused and
    // the dialog opens again with the choices kept.
    static bool run(
        QWidget *page, const std::function<void()> &refresh, const QString &templateGrade = QString());

    QString csvText() const;
    QString term() const;
    QString year() const;
    QString examType() const;

    // The text of the import report.
    static QString reportText(const CsvImportResult &result);

private:
    QComboBox *termCombo = nullptr;
    QLineEdit *yearEdit = nullptr;
    QComboBox *examTypeCombo = nullptr;
    QComboBox *templateGradeCombo = nullptr;
    QLabel *hintLabel = nullptr;
    QTextEdit *pasteBox = nullptr;
};

} // namespace orvanta
