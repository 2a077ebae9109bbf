#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/pages/assessments/MarkSheetFiles.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/ImportTextBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/TransactionProgress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusMarksImport("marks import", FormCensus::Kind::Creates);
} // namespace

MarksImportDialog::MarksImportDialog(QWidget *parent, const QString &templateGrade)
    : CheckedDialog(censusMarksImport, parent)
{
    setWindowTitle(QStringLiteral("Bulk Import Marksheet CSV / Broadsheet"));
    AppTheme::fitToScreen(this, 760, 560, 480, 380);
    DatabaseManager &db = DatabaseManager::instance();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    auto *explanation = new QLabel(
        QStringLiteral(
            "Supports BOTH single-subject long format (AdmissionNo,Subject,Score,Remarks) AND wide class "
            "broadsheet CSVs (AdmissionNo,FullName,Mathematics,English,Kiswahili,...). Numeric subject "
            "columns are automatically matched and graded using each learner's active curriculum."),
        this);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;")
            .arg(AppTheme::isDarkMode() ? QStringLiteral("#94a3b8") : QStringLiteral("#475569")));
    layout->addWidget(explanation);

    auto *choices = new QHBoxLayout;
    termCombo = new QComboBox(this);
    termCombo->setObjectName(QStringLiteral("termCombo"));
    termCombo->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    termCombo->setCurrentIndex(qMax(0, termCombo->findText(db.currentTerm())));
    yearEdit = new QLineEdit(db.currentAcademicYear(), this);
    yearEdit->setObjectName(QStringLiteral("yearEdit"));
    yearEdit->setMaximumWidth(90);
    examTypeCombo = new QComboBox(this);
    examTypeCombo->setObjectName(QStringLiteral("examTypeCombo"));
    examTypeCombo->setEditable(true);
    examTypeCombo->addItems({QStringLiteral("End-Term Exam"), QStringLiteral("Mid-Term CAT"),
        QStringLiteral("Opener Exam"), QStringLiteral("KCSE Trial / Mock"),
        QStringLiteral("KPSEA / KJSEA School-Based"), QStringLiteral("Summative Assessment")});
    choices->addWidget(new QLabel(QStringLiteral("Term:"), this));
    choices->addWidget(termCombo);
    choices->addWidget(new QLabel(QStringLiteral("Year:"), this));
    choices->addWidget(yearEdit);
    choices->addWidget(new QLabel(QStringLiteral("Exam Type:"), this));
    choices->addWidget(examTypeCombo, 1);
    layout->addLayout(choices);

    auto *actions = new QHBoxLayout;
    auto *chooseButton = new QPushButton(QStringLiteral("Choose Marksheet CSV..."), this);
    chooseButton->setObjectName(QStringLiteral("PrimaryButton"));
    auto *templateButton = new QPushButton(QStringLiteral("Save Broadsheet Template"), this);
    templateButton->setObjectName(QStringLiteral("templateButton"));
    templateButton->setProperty("class", QStringLiteral("SecondaryButton"));
    hintLabel = new QLabel(QStringLiteral("Load a CSV file or paste marksheet rows below:"), this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    // The hint becomes the loaded file's path and what was made of it: a
    // line of its own, wrapped, so it never squeezes the buttons beside it
    // ("ave Broadsheet Templat") and a long path still reads whole as its tip.
    hintLabel->setWordWrap(true);
    hintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The template lists the learners of one grade (or of the school) and
    // the subjects they take, so it says which.
    templateGradeCombo = new QComboBox(this);
    templateGradeCombo->setObjectName(QStringLiteral("templateGradeCombo"));
    templateGradeCombo->setToolTip(
        QStringLiteral("The grade whose learners and subjects the template lists"));
    templateGradeCombo->addItem(QStringLiteral("All Grades"));
    templateGradeCombo->addItems(CurriculumCatalog::instance().activeGradeLevels());
    templateGradeCombo->setCurrentIndex(qMax(0, templateGradeCombo->findText(templateGrade)));
    actions->addWidget(chooseButton);
    actions->addWidget(templateGradeCombo);
    actions->addWidget(templateButton);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addWidget(hintLabel);

    pasteBox = new QTextEdit(this);
    pasteBox->setObjectName(QStringLiteral("pasteBox"));
    pasteBox->setAcceptRichText(false);
    pasteBox->setPlaceholderText(QStringLiteral(
        "Wide Broadsheet Example:\nAdmissionNo,FullName,Mathematics,English,Kiswahili,Chemistry\n"
        "ADM-2026-001,Learner Name,82,76,79,84\n\nLong Format Example:\n"
        "AdmissionNo,Subject,Score,Remarks\nADM-2026-001,Mathematics,82,Strong analytical work"));
    layout->addWidget(pasteBox, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Import Marks Now"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(chooseButton, &QPushButton::clicked, this,
        [this] { marksheetfiles::loadMarksheet(this, pasteBox, hintLabel); });
    connect(templateButton, &QPushButton::clicked, this,
        [this] { marksheetfiles::saveMarksTemplate(this, templateGradeCombo->currentText()); });
}

QString MarksImportDialog::csvText() const
{
    // A chosen file as read, not the shortened view the box may show of it.
    const ImportTextBox *importText = ImportTextBox::of(pasteBox);
    return importText ? importText->text() : pasteBox->toPlainText();
}

QString MarksImportDialog::term() const
{
    return termCombo->currentText();
}

QString MarksImportDialog::year() const
{
    return yearEdit->text().trimmed();
}

QString MarksImportDialog::examType() const
{
    return examTypeCombo->currentText().trimmed();
}

QString MarksImportDialog::reportText(const CsvImportResult &result)
{
    QString text = QStringLiteral("Marks Imported / Updated: %1\nSkipped Entries: %2")
                       .arg(result.imported)
                       .arg(result.skipped);
    // A sheet of headings alone imports nothing and skips nothing: "0 and 0"
    // with no word reads as if the import had not run.
    if (result.imported == 0 && result.skipped == 0 && result.notes.isEmpty())
        text += QStringLiteral("\n\nThe sheet holds no mark rows: only a heading line or blank lines.");
    if (!result.notes.isEmpty()) {
        const int shown = qMin(5, int(result.notes.size()));
        text += QStringLiteral("\n\nNotes (first %1):\n\u2022 %2")
                    .arg(shown)
                    .arg(result.notes.mid(0, shown).join(QStringLiteral("\n\u2022 ")));
    }
    return text;
}

bool MarksImportDialog::run(QWidget *page, const std::function<void()> &refresh, const QString &templateGrade)
{
    MarksImportDialog dialog(page, templateGrade);
    // The sheet is imported with the form open, as every form saves: a sheet
    // refused whole (empty, unreadable, every row refused, the store's own
    // failure) keeps the form with what was pasted and chosen, and only a
    // sheet that stored marks closes it.
    CsvImportResult result;
    dialog.check = [&dialog, &result]() -> bool {
        const QString text = dialog.csvText();
        if (text.trimmed().isEmpty()) {
            Prompt::warning(
                &dialog, QStringLiteral("Empty CSV"), QStringLiteral("Load or paste marksheet rows first."));
            return false;
        }
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        {
            // A sheet of a whole school takes seconds: the progress shows how
            // far the import has come, and keeps the window painting and the
            // portal answering, while its one transaction is open.
            TransactionProgress progress(QStringLiteral("Importing marks..."),
                QStringLiteral("Bulk Import Marksheet"), QStringLiteral("marksImportProgress"), &dialog);
            result = DatabaseManager::instance().importAssessmentsCsv(text, dialog.term(), dialog.year(),
                dialog.examType(), [&progress](int done, int total) { progress.update(done, total); });
            progress.close();
        }
        // An import that stored nothing says why first, and not as a success:
        // its reason is its last note, which the first five may not reach.
        const QString failure = DatabaseManager::importFailure(result);
        if (!failure.isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Marksheet Import Failed"),
                failure + QStringLiteral("\n\n") + reportText(result));
            return false;
        }
        // A sheet whose every row was refused stored nothing: not a success.
        if (result.imported == 0) {
            Prompt::warning(&dialog, QStringLiteral("Nothing Imported"), reportText(result));
            return false;
        }
        return true;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return false;
    if (refresh)
        refresh();
    Prompt::information(page, QStringLiteral("Marksheet Import Complete"), reportText(result));
    return true;
}

} // namespace orvanta
