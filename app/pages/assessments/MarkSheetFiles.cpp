#include "app/pages/assessments/MarkSheetFiles.h"

#include "core/database/AssessmentFiles.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/ImportTextBox.h"
#include "core/ui/Prompt.h"

#include <QFile>
#include <QLabel>
#include <QTextEdit>

namespace orvanta::marksheetfiles {

bool exportNationalMarksheet(QWidget *parent, const QString &gradeFilter, const QString &termFilter)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString currentTerm = db.currentTerm();
    const QString year = db.currentAcademicYear();
    const QString proposed = assessmentfiles::marksheetFileName(gradeFilter, termFilter, currentTerm, year);
    const QString path = Prompt::saveFileName(parent, QStringLiteral("Export Assessment Marksheet CSV"),
        proposed, QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return false;
    const bool allGrades = gradeFilter == QLatin1String("All Grades");
    const bool allTerms = termFilter == QLatin1String("All Terms");
    // The text is built before the file is touched; the file replaces the
    // target only when it is complete.
    const QString csv = db.nationalAssessmentCsv(
        allGrades ? QString() : gradeFilter, allTerms ? currentTerm : termFilter, year, QString());
    QString error;
    if (!GeneratedFiles::writeSpreadsheetCsv(path, csv, &error)) {
        Prompt::warning(parent, QStringLiteral("Export Failed"),
            QStringLiteral("Could not write to file: %1").arg(error));
        return false;
    }
    Prompt::information(parent, QStringLiteral("Marksheet Exported"),
        QStringLiteral("Assessment marksheet CSV exported successfully to:\n%1").arg(path));
    return true;
}

bool saveMarksTemplate(QWidget *parent, const QString &gradeLevel)
{
    const QString path = Prompt::saveFileName(parent, QStringLiteral("Save Broadsheet Import Template"),
        QStringLiteral("orvanta_broadsheet_template.csv"), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return false;
    QString error;
    const QString csv = DatabaseManager::instance().marksTemplateCsv(gradeLevel, &error);
    // A template that could not be built or written is said, never passed over.
    if (csv.isEmpty() || !GeneratedFiles::writeSpreadsheetCsv(path, csv, &error)) {
        Prompt::warning(parent, QStringLiteral("Template Not Saved"),
            QStringLiteral("Could not write to file: %1").arg(error));
        return false;
    }
    Prompt::information(parent, QStringLiteral("Template Saved"), path);
    return true;
}

bool loadMarksheet(QWidget *parent, QTextEdit *pasteBox, QLabel *hint)
{
    const QString path = Prompt::openFileName(parent, QStringLiteral("Open Marksheet CSV"), QString(),
        QStringLiteral("CSV / Text Files (*.csv *.txt)"));
    if (path.isEmpty())
        return false;
    QFile file(path);
    // Read as bytes: the decoder finds the encoding, and a text-mode read
    // would change line ends inside UTF-16 text.
    if (!file.open(QIODevice::ReadOnly)) {
        Prompt::warning(parent, QStringLiteral("Read Failed"), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Prompt::warning(parent, QStringLiteral("Read Failed"), file.errorString());
        return false;
    }
    const DecodedText decoded = decodeImportText(bytes);
    // The file goes straight to the import; the box shows it cut where a
    // whole view would take minutes to lay out.
    ImportTextBox *importText = ImportTextBox::of(pasteBox);
    if (!importText)
        importText = new ImportTextBox(pasteBox);
    QStringList said{path};
    for (const QString &note : {decoded.note, importText->showFile(decoded.text)}) {
        if (!note.isEmpty())
            said.append(note);
    }
    hint->setText(said.join(QLatin1Char('\n')));
    hint->setToolTip(hint->text());
    return true;
}

} // namespace orvanta::marksheetfiles
