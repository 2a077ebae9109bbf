// The students page's CSV files: the learner export, the candidate
// registration file of the national examinations body, and the learner
// import with its sample template.
#include "app/pages/students/StudentsPage.h"
#include "core/records/RoleAccess.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/ImportTextBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/TransactionProgress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusLearnerImport("learner import", FormCensus::Kind::Creates,
    "imports a file of learners: each line is checked against the stored learners by the import, whose tests "
    "read every refusal");
} // namespace

namespace {

const char kTemplateHeader[]
    = "AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,BoardingStatus,GuardianName,"
      "GuardianPhone";

} // namespace

QString StudentsPage::learnerExportCsv(const QList<StudentRecord> &learners, bool withFees)
{
    QString text
        = QStringLiteral("AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,BoardingStatus,"
                         "GuardianName,GuardianPhone");
    text += withFees ? QStringLiteral(",FeeBalance\n") : QStringLiteral("\n");
    for (const StudentRecord &s : learners) {
        QStringList cells;
        for (const QString *field : {&s.admissionNo, &s.fullName, &s.gender, &s.dob, &s.nemisUpi,
                 &s.gradeLevel, &s.stream, &s.boardingStatus, &s.guardianName, &s.guardianPhone})
            cells << csvQuote(*field);
        // Money in fixed notation: a balance of a million must not become
        // "1e+06" in a spreadsheet.
        if (withFees)
            cells << QString::number(s.feeBalance, 'f', 2);
        text += cells.join(QLatin1Char(','));
        text += QLatin1Char('\n');
    }
    return text;
}

QByteArray StudentsPage::importTemplateCsv()
{
    return QByteArray(kTemplateHeader) + '\n'
        + QStringLiteral("ADM-2026-101,Wanjiku Achieng,Female,2011-05-14,NEM-2026-011,Grade 10,East,"
                         "\"STEM (Science, Technology, Engineering & Mathematics)\",Boarding,Grace Achieng,"
                         "+254712345678\n"
                         "ADM-2026-102,Brian Kipchoge,Male,2012-08-20,NEM-2026-012,Grade 8,North,"
                         "General CBC (PP1 - Grade 9),Day Scholar,Joseph Kipchoge,+254723456789\n")
              .toUtf8();
}

void StudentsPage::onExportCsv()
{
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export NEMIS Student CSV"),
        QStringLiteral("nemis_students_export.csv"), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    const QList<StudentRecord> listed = currentStudents();
    const bool withFees = RoleAccess::canManageFees(DatabaseManager::instance().currentUser().role);
    if (!GeneratedFiles::writeSpreadsheetCsv(path, learnerExportCsv(listed, withFees), &error)) {
        Prompt::warning(
            this, QStringLiteral("Export Failed"), QStringLiteral("Cannot write %1: %2").arg(path, error));
        return;
    }
    Prompt::information(this, QStringLiteral("Export Complete"),
        QStringLiteral("Exported %1 to %2")
            .arg(displayCount(
                     listed.size(), QStringLiteral("student record"), QStringLiteral("student records")),
                path));
}

void StudentsPage::onExportKnecRegistrationCsv()
{
    bool ok = false;
    const QString series = Prompt::getItem(this, QStringLiteral("NEMIS / KNEC Candidate Registration Export"),
        QStringLiteral("Select KNEC Examination Series:"),
        {QStringLiteral("KJSEA (Grade 9)"), QStringLiteral("KPSEA (Grade 6)"),
            QStringLiteral("KCSE (Form 4)"), QStringLiteral("Senior School Placement (Grade 10)")},
        0, true, &ok);
    if (!ok || series.trimmed().isEmpty())
        return;
    const QString grade = gradeFilter->currentText();
    const QString firstWord = series.section(QLatin1Char(' '), 0, 0).toLower();
    const QString path = Prompt::saveFileName(this, QStringLiteral("Save KNEC Candidate Registration CSV"),
        QStringLiteral("knec_candidates_%1.csv").arg(firstWord), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    int count = 0;
    QString error;
    if (!DatabaseManager::instance().exportCandidateRegistrationCsv(
            series.trimmed(), grade, path, &count, &error)) {
        Prompt::warning(this, QStringLiteral("Export Failed"), error);
        return;
    }
    Prompt::information(this, QStringLiteral("KNEC Registration Exported"),
        QStringLiteral("Exported %1 for %2 to:\n%3")
            .arg(displayCount(count, QStringLiteral("active candidate"), QStringLiteral("active candidates")),
                series, path));
}

void StudentsPage::onImportCsv()
{
    if (!mayEnrollLearners())
        return;

    CheckedDialog dialog(censusLearnerImport, this);
    dialog.setObjectName(QStringLiteral("importStudentsDialog"));
    dialog.setWindowTitle(QStringLiteral("Bulk Import Students from CSV"));
    AppTheme::fitToScreen(&dialog, 720, 520, 460, 360);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    auto *intro
        = new QLabel(QStringLiteral("Import or update learner admission registers from a CSV / Excel CSV "
                                    "file. Supported columns: AdmissionNo, FullName, Gender, DOB, "
                                    "NEMIS_UPI, GradeLevel, Stream, Pathway, BoardingStatus, "
                                    "GuardianName, GuardianPhone."),
            &dialog);
    intro->setWordWrap(true);
    intro->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;")
            .arg(AppTheme::isDarkMode() ? QStringLiteral("#94a3b8") : QStringLiteral("#475569")));
    layout->addWidget(intro);

    auto *row = new QHBoxLayout();
    auto *chooseButton = new QPushButton(QStringLiteral("Choose CSV File..."), &dialog);
    chooseButton->setObjectName(QStringLiteral("PrimaryButton"));
    auto *templateButton = new QPushButton(QStringLiteral("Save Sample Template CSV"), &dialog);
    templateButton->setObjectName(QStringLiteral("saveTemplateButton"));
    templateButton->setProperty("class", QStringLiteral("SecondaryButton"));
    auto *status = new QLabel(
        QStringLiteral("No file loaded yet \u2014 choose a CSV or paste sample rows below."), &dialog);
    status->setObjectName(QStringLiteral("importStatusLabel"));
    status->setTextFormat(Qt::PlainText);
    status->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    // The line becomes the loaded file's path and what was made of it: a
    // line of its own, wrapped, so it never squeezes the buttons beside it,
    // and a long path still reads whole as its tip.
    status->setWordWrap(true);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(chooseButton);
    row->addWidget(templateButton);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(status);

    auto *textBox = new QTextEdit(&dialog);
    textBox->setObjectName(QStringLiteral("importTextEdit"));
    textBox->setAcceptRichText(false);
    // The header has no spaces: it may wrap after each comma rather than run
    // past the box's edge.
    textBox->setPlaceholderText(
        QString::fromLatin1(kTemplateHeader).replace(QLatin1Char(','), QStringLiteral(",\u200B"))
        + QStringLiteral("\nADM-2026-101,Wanjiku Achieng,Female,2011-05-14,NEM-2026-011,Grade 10,East,STEM,"
                         "Boarding,Grace Achieng,+254712345678"));
    layout->addWidget(textBox, 1);
    auto *importText = new ImportTextBox(textBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Import Students Now"));
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("importNowButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    connect(chooseButton, &QPushButton::clicked, &dialog, [&dialog, importText, status] {
        const QString path = Prompt::openFileName(&dialog, QStringLiteral("Select Student Admission CSV"),
            QString(), QStringLiteral("CSV / Text Files (*.csv *.txt)"));
        if (path.isEmpty())
            return;
        QFile file(path);
        // Read as bytes: the decoder finds the encoding, and a text-mode read
        // would change line ends inside UTF-16 text.
        if (!file.open(QIODevice::ReadOnly)) {
            Prompt::warning(&dialog, QStringLiteral("Read Failed"), file.errorString());
            return;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Prompt::warning(&dialog, QStringLiteral("Read Failed"), file.errorString());
            return;
        }
        const DecodedText decoded = decodeImportText(bytes);
        QStringList said{path};
        for (const QString &note : {decoded.note, importText->showFile(decoded.text)}) {
            if (!note.isEmpty())
                said.append(note);
        }
        status->setText(said.join(QLatin1Char('\n')));
        status->setToolTip(status->text());
    });
    connect(templateButton, &QPushButton::clicked, &dialog, [&dialog] {
        const QString path = Prompt::saveFileName(&dialog, QStringLiteral("Save Sample Student CSV Template"),
            QStringLiteral("orvanta_students_import_template.csv"), QStringLiteral("CSV Files (*.csv)"));
        if (path.isEmpty())
            return;
        QString error;
        if (!GeneratedFiles::writeSpreadsheetCsv(path, QString::fromUtf8(importTemplateCsv()), &error)) {
            Prompt::warning(&dialog, QStringLiteral("Template Not Saved"),
                QStringLiteral("Cannot write %1: %2").arg(path, error));
            return;
        }
        Prompt::information(
            &dialog, QStringLiteral("Template Saved"), QStringLiteral("Template saved to:\n%1").arg(path));
    });

    // The list is imported with the form open, as every form saves: a list
    // refused whole (empty, unreadable, every row refused, the store's own
    // failure) keeps the form with the file as loaded, and only a list that
    // stored learners closes it.
    QString report;
    dialog.check = [&dialog, importText, &report]() -> bool {
        const QString text = importText->text();
        if (text.trimmed().isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Empty CSV"),
                QStringLiteral("Load or paste CSV student rows before importing."));
            return false;
        }
        CsvImportResult result;
        {
            // Thousands of rows take a moment: the progress shows how far the
            // import has come and keeps the window painting while its one
            // transaction is open.
            TransactionProgress progress(QStringLiteral("Importing learners..."),
                QStringLiteral("Bulk Import Students from CSV"), QStringLiteral("importProgress"), &dialog);
            result = DatabaseManager::instance().importStudentsCsv(
                text, [&progress](int done, int total) { progress.update(done, total); });
            progress.close();
        }
        QString message = QStringLiteral("Records Imported / Updated: %1\nSkipped Rows: %2")
                              .arg(result.imported)
                              .arg(result.skipped);
        // A file of headings alone imports nothing and skips nothing: "0 and 0"
        // with no word reads as if the import had not run.
        if (result.imported == 0 && result.skipped == 0 && result.notes.isEmpty())
            message
                += QStringLiteral("\n\nThe file holds no learner rows: only a heading line or blank lines.");
        if (!result.notes.isEmpty()) {
            const QStringList first = result.notes.mid(0, 5);
            message += QStringLiteral("\n\nNotes (first %1):\n\u2022 %2")
                           .arg(first.size())
                           .arg(first.join(QStringLiteral("\n\u2022 ")));
        }
        // An import that could not be saved notes why as its last note, which
        // the first five may not reach: it is said first, and not as a success.
        const QString failure = DatabaseManager::importFailure(result);
        if (!failure.isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Student CSV Import Failed"),
                failure + QStringLiteral("\n\n") + message);
            return false;
        }
        // Every row refused: nothing was stored, so it is no success either.
        if (result.imported == 0) {
            Prompt::warning(&dialog, QStringLiteral("Nothing Imported"), message);
            return false;
        }
        report = message;
        return true;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshStudents();
    Prompt::information(this, QStringLiteral("Student CSV Import Complete"), report);
}

} // namespace orvanta
