// The question paper builder tab: the paper form, generation, the question dialog, the preview
// and LaTeX views and the paper's outputs.
#include "app/pages/examstudio/ExamStudioPage.h"

#include "app/pages/examstudio/ExamPaperPreviewCanvas.h"
#include "app/pages/examstudio/ExamStudioPageParts.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/LatexCompiler.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/LatexExportBox.h"
#include "core/ui/PlainMessage.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
// Handed to the question dialog for both adding and editing. SavesNothing holds because the
// dialog's Save only changes currentPaper in memory; a dialog that wrote to the database itself
// would need another kind.
const FormCensus::Entry censusExamQuestion("exam question", FormCensus::Kind::SavesNothing,
    "edits a question of the paper on screen; the paper is stored only by its own Save");
} // namespace

using namespace ExamStudioParts;

namespace {

// The question dialog fills its section box from this list and also tests a question's stored
// section against it, so the comparison is on the exact text. Rewording an entry means papers
// stored with the old wording no longer match it. The list is built on the first call and shared
// afterwards.
const QStringList &builderSections()
{
    static const QStringList sections{QStringLiteral("SECTION A: STRUCTURED COMPETENCY QUESTIONS"),
        QStringLiteral("SECTION B: EXTENDED APPLICATION & PRACTICAL TASKS")};
    return sections;
}

// Works as builderSections() does, for the competency level box: the same strings are the choices
// shown, the text stored in the question and the test for a known level.
const QStringList &builderLevels()
{
    static const QStringList levels{QStringLiteral("Knowledge & Recall"),
        QStringLiteral("Application & Analysis"), QStringLiteral("Critical Thinking & Design")};
    return levels;
}

QLabel *builderLabel(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

} // namespace

// Builds the tab from top to bottom: banner, saved papers, form, question actions, splitter with
// table and preview, output buttons. The widgets kept in members are what the other methods read
// and write, so those methods need this one to have run. Nothing is drawn from currentPaper here.
void ExamStudioPage::buildBuilderTab(QScrollArea *scroll)
{
    // The form, the question table and the preview need more height than a small screen
    // leaves the tab: it scrolls there instead of squeezing or clipping them.
    scroll->setObjectName(QStringLiteral("paperBuilderScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the tab follow the width of the scroll area and grow with it; without this it would
    // stay at its own size hint.
    scroll->setWidgetResizable(true);
    auto *tab = new QWidget(scroll);
    // The scroll area takes ownership of the tab, and through it of the widgets created below with
    // the tab as parent.
    scroll->setWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(8);

    aiStatusBanner = new QLabel(tab);
    aiStatusBanner->setObjectName(QStringLiteral("aiStatusBanner"));
    aiStatusBanner->setWordWrap(true);
    aiStatusBanner->setStyleSheet(
        QStringLiteral("background: #eff6ff; border: 1px solid #93c5fd; border-radius: 6px; "
                       "padding: 7px 10px; color: #1e3a8a; font-weight: 700; font-size: 11px;"));
    layout->addWidget(aiStatusBanner);

    // Label and box share one widget so that the flow row treats them as a single item and cannot
    // wrap the label away from its box.
    auto *selector = new QWidget(tab);
    auto *selectorLayout = new QHBoxLayout(selector);
    selectorLayout->setContentsMargins(0, 0, 0, 0);
    selectorLayout->setSpacing(6);
    savedPaperCombo = new QComboBox(selector);
    savedPaperCombo->setObjectName(QStringLiteral("savedPaperCombo"));
    // The box asks for room for 16 characters rather than for its longest entry, so a long paper
    // title cannot force the row wider. The stretch given below still lets it use spare width.
    savedPaperCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    savedPaperCombo->setMinimumContentsLength(16);
    savedPaperCombo->setMinimumWidth(180);
    selectorLayout->addWidget(builderLabel(QStringLiteral("Saved Question Papers:"), selector));
    selectorLayout->addWidget(savedPaperCombo, 1);
    QPushButton *load = AppTheme::lookButton(
        QStringLiteral("Load Paper"), QStringLiteral("loadPaperButton"), "SecondaryButton", tab);
    QPushButton *save = AppTheme::lookButton(
        QStringLiteral("Save Paper"), QStringLiteral("savePaperButton"), "SuccessButton", tab);
    QPushButton *remove = AppTheme::lookButton(
        QStringLiteral("Delete Saved"), QStringLiteral("deleteSavedPaperButton"), "SecondaryButton", tab);
    connect(load, &QPushButton::clicked, this, &ExamStudioPage::onLoadSavedPaper);
    connect(save, &QPushButton::clicked, this, &ExamStudioPage::onSavePaperToRepository);
    connect(remove, &QPushButton::clicked, this, &ExamStudioPage::onDeleteSavedPaper);
    layout->addWidget(AppTheme::createFlowRow({selector, load, save, remove}, tab, 8, 6));

    auto *form = new QGridLayout();
    form->setHorizontalSpacing(10);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    paperGradeCombo = new QComboBox(tab);
    paperGradeCombo->setObjectName(QStringLiteral("paperGradeCombo"));
    // Editable, so a class that is not among the catalogue's active ones can be typed. The other
    // methods therefore read currentText(), not the chosen index.
    paperGradeCombo->setEditable(true);
    paperGradeCombo->addItems(CurriculumCatalog::instance().activeGradeLevels());
    paperAreaCombo = new QComboBox(tab);
    paperAreaCombo->setObjectName(QStringLiteral("paperAreaCombo"));
    paperAreaCombo->setEditable(true);
    paperAreaCombo->addItems(CurriculumCatalog::instance().activeSubjects());
    paperTitleEdit = new QLineEdit(tab);
    paperTitleEdit->setObjectName(QStringLiteral("paperTitleEdit"));
    // The term is put in capitals to match the rest of the title: with no term stored the default
    // "Term 1" gives "END OF TERM 1 SUMMATIVE ASSESSMENT". It is only a starting text, which the
    // user can change.
    paperTitleEdit->setText(QStringLiteral("END OF %1 SUMMATIVE ASSESSMENT")
                                .arg(DatabaseManager::instance()
                                         .setting(QStringLiteral("current_term"), QStringLiteral("Term 1"))
                                         .toUpper()));
    paperFocusEdit = new QLineEdit(tab);
    paperFocusEdit->setObjectName(QStringLiteral("paperFocusEdit"));
    paperFocusEdit->setPlaceholderText(
        QStringLiteral("Topics or strands to cover, e.g. Algebra & Linear Equations; Chemical Bonding"));
    paperLevelCombo = new QComboBox(tab);
    paperLevelCombo->setObjectName(QStringLiteral("paperLevelCombo"));
    paperLevelCombo->addItems(
        {QStringLiteral("Balanced Curriculum Standard"), QStringLiteral("Foundation (more recall)"),
            QStringLiteral("Challenge (more application and analysis)")});
    questionCountSpin = new QSpinBox(tab);
    questionCountSpin->setObjectName(QStringLiteral("questionCountSpin"));
    // The spin box clamps typed numbers to 4 to 12, so generation is never asked for a count
    // outside that. The suffix is display only; value() returns the bare number.
    questionCountSpin->setRange(4, 12);
    questionCountSpin->setValue(8);
    questionCountSpin->setSuffix(QStringLiteral(" questions"));
    form->addWidget(builderLabel(QStringLiteral("Class:"), tab), 0, 0);
    form->addWidget(paperGradeCombo, 0, 1);
    form->addWidget(builderLabel(QStringLiteral("Learning Area:"), tab), 0, 2);
    form->addWidget(paperAreaCombo, 0, 3);
    form->addWidget(builderLabel(QStringLiteral("Exam Title:"), tab), 1, 0);
    form->addWidget(paperTitleEdit, 1, 1, 1, 3);
    form->addWidget(builderLabel(QStringLiteral("Focus:"), tab), 2, 0);
    form->addWidget(paperFocusEdit, 2, 1, 1, 3);
    form->addWidget(builderLabel(QStringLiteral("Level:"), tab), 3, 0);
    form->addWidget(paperLevelCombo, 3, 1);
    form->addWidget(questionCountSpin, 3, 2);
    layout->addLayout(form);

    QPushButton *generate
        = AppTheme::lookButton(QStringLiteral("%1  Generate with AI").arg(AppTheme::iconGlyph(0xF5DC)),
            QStringLiteral("generateExamButton"), "GoldButton", tab);
    QPushButton *add = AppTheme::lookButton(
        QStringLiteral("+ Add Question Manually"), QStringLiteral("addQuestionButton"), nullptr, tab);
    QPushButton *edit = AppTheme::lookButton(
        QStringLiteral("Edit"), QStringLiteral("editQuestionButton"), "SecondaryButton", tab);
    QPushButton *removeQuestion = AppTheme::lookButton(
        QStringLiteral("Remove"), QStringLiteral("removeQuestionButton"), "SecondaryButton", tab);
    connect(generate, &QPushButton::clicked, this, &ExamStudioPage::onGenerateExamWithAi);
    connect(add, &QPushButton::clicked, this, &ExamStudioPage::onAddManualQuestion);
    connect(edit, &QPushButton::clicked, this, &ExamStudioPage::onEditSelectedQuestion);
    connect(removeQuestion, &QPushButton::clicked, this, &ExamStudioPage::onRemoveSelectedQuestion);
    layout->addWidget(AppTheme::createFlowRow({generate, add, edit, removeQuestion}, tab, 8, 6));
    // The buttons setGenerating() switches off while a paper is being generated. Load, Save and
    // Delete are among them because they work on the paper the answer is about to replace. The
    // list is filled here since it needs the buttons of both rows to exist. A new button that
    // changes the paper belongs in it.
    paperActionButtons = {generate, add, edit, removeQuestion, load, save, remove};

    builderSplitter = new QSplitter(Qt::Horizontal, tab);
    builderSplitter->setObjectName(QStringLiteral("builderSplitter"));
    questionTable = new QTableWidget(0, 5, builderSplitter);
    questionTable->setObjectName(QStringLiteral("questionTable"));
    questionTable->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Section"),
        QStringLiteral("Question"), QStringLiteral("Marks"), QStringLiteral("Marking Scheme")});
    prepareStudioTable(questionTable);
    // The question takes the width: a long section name sized to its
    // contents and a stretched marking scheme once left it a sliver with one
    // word per line. Section and scheme start at a readable width and wrap;
    // rows grow to fit.
    QHeaderView *questionHeader = questionTable->horizontalHeader();
    // A stretched last section would override the mode set for column 4 and give the marking
    // scheme the spare width meant for the question.
    questionHeader->setStretchLastSection(false);
    questionHeader->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    questionHeader->setSectionResizeMode(1, QHeaderView::Interactive);
    questionHeader->setSectionResizeMode(2, QHeaderView::Stretch);
    questionHeader->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    questionHeader->setSectionResizeMode(4, QHeaderView::Interactive);
    // Fixed starting widths take effect only on the two Interactive columns, which the user can
    // then drag; the others work out their own width.
    questionTable->setColumnWidth(1, 96);
    questionTable->setColumnWidth(4, 170);
    questionTable->setMinimumWidth(380);
    // A double click opens the editor without going through the Edit button, so disabling that
    // button does not block this way in. That is why openQuestionDialog() checks for a running
    // generation itself.
    connect(questionTable, &QTableWidget::doubleClicked, this, &ExamStudioPage::onEditSelectedQuestion);

    auto *previewPanel = new QWidget(builderSplitter);
    auto *previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    showSchemeCheck
        = new QCheckBox(QStringLiteral("Show marking scheme instead of question paper"), previewPanel);
    showSchemeCheck->setObjectName(QStringLiteral("showSchemeCheck"));
    // Switching the box redraws both the preview and the template text, so the two views show the
    // same version of the paper.
    connect(showSchemeCheck, &QCheckBox::toggled, this, &ExamStudioPage::updateExamPreviewAndLatex);
    auto *views = new QTabWidget(previewPanel);
    paperPreview = new ExamPaperPreviewCanvas(views);
    latexSourceView = new QPlainTextEdit(views);
    latexSourceView->setObjectName(QStringLiteral("latexSourceView"));
    latexSourceView->setReadOnly(true);
    latexSourceView->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 11px;"));
    views->addTab(paperPreview, QStringLiteral("Paper Preview"));
    views->addTab(latexSourceView, QStringLiteral("Print Template"));
    previewLayout->addWidget(showSchemeCheck);
    previewLayout->addWidget(views, 1);
    // The order fixes the splitter's indexes, which the stretch factors below refer to: the table
    // is 0 and the preview 1. With 3 against 2, 500 extra pixels are shared as about 300 for the
    // table and 200 for the preview.
    builderSplitter->addWidget(questionTable);
    builderSplitter->addWidget(previewPanel);
    builderSplitter->setStretchFactor(0, 3);
    builderSplitter->setStretchFactor(1, 2);
    layout->addWidget(builderSplitter, 1);

    QPushButton *paperPdf = AppTheme::lookButton(
        QStringLiteral("Question Paper PDF"), QStringLiteral("questionPaperPdfButton"), nullptr, tab);
    QPushButton *schemePdf = AppTheme::lookButton(QStringLiteral("Marking Scheme PDF"),
        QStringLiteral("markingSchemePdfButton"), "SecondaryButton", tab);
    QPushButton *print = AppTheme::lookButton(
        QStringLiteral("Print Preview"), QStringLiteral("printExamPaperButton"), "SecondaryButton", tab);
    QPushButton *template_ = AppTheme::lookButton(
        QStringLiteral("Export Template PDF"), QStringLiteral("exportTemplatePdfButton"), "GoldButton", tab);
    // These four outputs are not in paperActionButtons, so they stay enabled during a generation
    // and work on the paper as it stands until the answer replaces it.
    connect(paperPdf, &QPushButton::clicked, this, &ExamStudioPage::onExportQuestionPaperPdf);
    connect(schemePdf, &QPushButton::clicked, this, &ExamStudioPage::onExportMarkingSchemePdf);
    connect(print, &QPushButton::clicked, this, &ExamStudioPage::onPrintExamPaper);
    connect(template_, &QPushButton::clicked, this, &ExamStudioPage::onCompileLatexExamPdf);
    layout->addWidget(AppTheme::createFlowRow({paperPdf, schemePdf, print, template_}, tab, 8, 6));
}

// Rebuilds the table from currentPaper, one row per question in the same order. Editing and
// removing use the table's row as the index into currentPaper.questions, so this must run after
// every change to the questions and the order must not differ.
void ExamStudioPage::fillQuestionTable()
{
    if (!questionTable)
        return;
    const int centre = Qt::AlignCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    // Sets the exact count first: surplus rows from a longer paper are dropped with their items,
    // and setItem() below needs its row to exist. An item set over an old one replaces and deletes
    // it.
    questionTable->setRowCount(int(currentPaper.questions.size()));
    for (int row = 0; row < currentPaper.questions.size(); ++row) {
        const ExamQuestionItem &q = currentPaper.questions.at(row);
        questionTable->setItem(row, 0, studioTableItem(QString::number(q.number), centre));
        questionTable->setItem(row, 1, studioTableItem(q.section, left));
        questionTable->setItem(row, 2, studioTableItem(q.questionText, left));
        questionTable->setItem(row, 3, studioTableItem(QString::number(q.marks), centre));
        questionTable->setItem(row, 4, studioTableItem(q.markingScheme, left));
    }
    // Must come after the items are in place, since row heights are measured from the wrapped
    // text.
    questionTable->resizeRowsToContents();
}

// Copies the class, learning area and title from the form into currentPaper, then renders the
// paper or its marking scheme in both views. For these three fields the form wins over what the
// paper held, so code that puts another paper in currentPaper must bring the form into line before
// calling this if the paper's own values are to survive.
void ExamStudioPage::updateExamPreviewAndLatex()
{
    // Does nothing while the preview does not exist; the other widgets read below are created in
    // the same method as the preview.
    if (!paperPreview)
        return;
    const bool scheme = showSchemeCheck->isChecked();
    currentPaper.gradeLevel = paperGradeCombo->currentText();
    currentPaper.learningArea = paperAreaCombo->currentText();
    currentPaper.title = paperTitleEdit->text();
    paperPreview->setPaper(currentPaper, scheme);
    latexSourceView->setPlainText(ExamAnalyzerEngine::examPaperLatex(currentPaper, scheme));
}

// Keeps a count rather than a flag, so the buttons come back only when it reaches zero. Each call
// with true needs exactly one call with false; a missed one would leave the buttons disabled and
// the paper closed to editing.
void ExamStudioPage::setGenerating(bool generating)
{
    generationsRunning += generating ? 1 : -1;
    for (QPushButton *button : std::as_const(paperActionButtons))
        button->setEnabled(generationsRunning == 0);
}

// Sends the form's values to the engine and returns; the lambda receives the paper later and
// installs it. In between, the raised count blocks a second generation and keeps the questions
// from being edited or removed.
void ExamStudioPage::onGenerateExamWithAi()
{
    if (generationsRunning > 0)
        return;
    setGenerating(true);
    // Override cursors are stacked, so each one set needs one restore. The callback does this
    // first, ahead of its early returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The page is the context: a page taken down meanwhile is not called back.
    // The cursor is the application's, so it is put back whatever became of
    // the page.
    const QPointer<ExamStudioPage> page(this);
    // The form is read now, so the request carries the values of this moment. If the user retypes
    // the title while waiting, the refresh after the answer puts the newer title into the paper.
    ExamAnalyzerEngine::instance().generateExamPaper(nullptr, paperGradeCombo->currentText(),
        paperAreaCombo->currentText(), paperTitleEdit->text(), paperFocusEdit->text(),
        questionCountSpin->value(), paperLevelCombo->currentText(),
        [page](const ExamPaperData &paper, const QString &summary, bool sameSchool) {
            QApplication::restoreOverrideCursor();
            if (!page)
                return;
            // Comes before the school check so that both outcomes release the buttons.
            page->setGenerating(false);
            // On this path currentPaper, loadedPaperId and the table keep what they held before
            // the request.
            if (!sameSchool) {
                Prompt::warning(page, QStringLiteral("Exam Not Generated"),
                    QStringLiteral("The school was replaced (a backup restored or a sandbox opened) while "
                                   "the AI service answered; nothing was generated. Generate the paper "
                                   "again."));
                return;
            }
            // A new paper is a paper of its own: saving it must not overwrite the one loaded before.
            page->currentPaper = paper;
            page->loadedPaperId = 0;
            page->fillQuestionTable();
            page->updateExamPreviewAndLatex();
            Prompt::information(page, QStringLiteral("Exam Ready"),
                summary + QStringLiteral("\n\nReview and edit any question before printing."));
        });
}

// Adds a question when row is negative and edits the question at that row otherwise. The user
// works on a copy, which is written to currentPaper only after Save, so Cancel leaves the paper as
// it was.
void ExamStudioPage::openQuestionDialog(int row)
{
    if (generationsRunning > 0)
        return;
    const bool adding = row < 0;
    // value() gives a default question for a row out of range where at() would not tolerate it.
    // When editing, the copy also carries the fields the dialog does not show, such as the number,
    // through to the write back.
    ExamQuestionItem copy = adding ? ExamQuestionItem() : currentPaper.questions.value(row);

    CheckedDialog dialog(censusExamQuestion, this);
    dialog.setObjectName(QStringLiteral("questionDialog"));
    dialog.setWindowTitle(
        adding ? QStringLiteral("Add Question") : QStringLiteral("Edit Question %1").arg(copy.number));
    AppTheme::fitToScreen(&dialog, 560, 460, 380, 320);
    auto *form = new QFormLayout(&dialog);
    auto *section = new QComboBox(&dialog);
    section->setObjectName(QStringLiteral("questionSectionCombo"));
    section->addItems(builderSections());
    // A section that is empty or not in the list leaves the box on its first entry. The level box
    // below follows the same rule.
    if (!copy.section.isEmpty() && builderSections().contains(copy.section))
        section->setCurrentText(copy.section);
    auto *strand = new QLineEdit(copy.strandTopic, &dialog);
    strand->setObjectName(QStringLiteral("questionStrandEdit"));
    auto *level = new QComboBox(&dialog);
    level->setObjectName(QStringLiteral("questionLevelCombo"));
    level->addItems(builderLevels());
    if (!copy.competencyLevel.isEmpty() && builderLevels().contains(copy.competencyLevel))
        level->setCurrentText(copy.competencyLevel);
    auto *text = new QPlainTextEdit(copy.questionText, &dialog);
    text->setObjectName(QStringLiteral("questionTextEdit"));
    text->setMinimumHeight(110);
    auto *marks = new QSpinBox(&dialog);
    marks->setObjectName(QStringLiteral("questionMarksSpin"));
    marks->setRange(1, 30);
    // A question without usable marks starts at 4. Other values pass through the range set above,
    // so 40 would be shown as 30.
    marks->setValue(copy.marks < 1 ? 4 : copy.marks);
    auto *scheme = new QPlainTextEdit(copy.markingScheme, &dialog);
    scheme->setObjectName(QStringLiteral("questionSchemeEdit"));
    scheme->setMinimumHeight(90);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(QStringLiteral("Section:"), section);
    form->addRow(QStringLiteral("Strand / topic:"), strand);
    form->addRow(QStringLiteral("Competency level:"), level);
    form->addRow(QStringLiteral("Question:"), text);
    form->addRow(QStringLiteral("Marks:"), marks);
    form->addRow(QStringLiteral("Marking scheme:"), scheme);
    form->addRow(buttons);

    // The dialog runs its own event loop, so other slots can run before this returns. What was
    // known about the paper beforehand has to be checked again below.
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    const QString question = text->toPlainText().trimmed();
    // The text is trimmed first, so a question made only of spaces or line breaks counts as empty
    // and changes nothing.
    if (question.isEmpty())
        return;
    // The paper may have changed while the dialog was open (a row removed meanwhile).
    if (!adding && (row >= currentPaper.questions.size()))
        return;
    copy.section = section->currentText();
    copy.strandTopic = strand->text();
    copy.competencyLevel = level->currentText();
    copy.questionText = question;
    copy.marks = marks->value();
    // Answer space grows with the marks within 2 to 5 lines. Integer division applies: 1 mark
    // gives 1 and is raised to 2, 4 marks give 3, 7 marks give 4, and from 8 marks on it stays at
    // 5.
    copy.answerLines = qBound(2, copy.marks / 2 + 1, 5);
    copy.markingScheme = scheme->toPlainText().trimmed();
    if (adding) {
        // Numbers run from 1 without gaps, so the new one is the old count plus one: the fourth
        // question of a paper with three gets number 4. Removal keeps the same rule by
        // renumbering.
        copy.number = int(currentPaper.questions.size()) + 1;
        currentPaper.questions.append(copy);
    } else {
        currentPaper.questions[row] = copy;
    }

    // An empty paper code marks a paper whose heading has not been filled in. The first question
    // saved gives it one; a paper that already has a code keeps its duration, term, examiner and
    // instructions.
    if (currentPaper.paperCode.isEmpty()) {
        const int area = paperAreaCombo->currentIndex() + 1;
        // The area's place in the box, counted from 1, is padded to three digits: the third entry
        // gives "SCH-EXAM-003/1". With no entry selected the index is -1 and the number becomes
        // 000.
        currentPaper.paperCode = QStringLiteral("SCH-EXAM-%1/1").arg(area, 3, 10, QLatin1Char('0'));
        currentPaper.duration = QStringLiteral("2 Hours");
        // This box is not created by buildBuilderTab(), so it has to exist before a question can
        // be saved here.
        currentPaper.term = analysisTermCombo->currentText();
        DatabaseManager &db = DatabaseManager::instance();
        // The current year stands in only when no academic year is stored.
        currentPaper.academicYear
            = db.setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
        currentPaper.examinerName = db.currentUser().fullName;
        currentPaper.instructions
            = QStringLiteral("1. Write your name, admission number and stream in the spaces provided.\n"
                             "2. Answer ALL questions in the spaces provided.\n3. Show all working clearly.");
    }
    fillQuestionTable();
    updateExamPreviewAndLatex();
}

void ExamStudioPage::onAddManualQuestion()
{
    // Any negative row means "add" to openQuestionDialog().
    openQuestionDialog(-1);
}

void ExamStudioPage::onEditSelectedQuestion()
{
    const int row = questionTable->currentRow();
    // With no current row the table reports -1, which openQuestionDialog() would take as a request
    // to add; the lower bound keeps Edit from doing that.
    if (row >= 0 && row < currentPaper.questions.size())
        openQuestionDialog(row);
}

// Removes the selected question after confirmation, closes the gap in the numbering and leaves the
// table with nothing selected. The change is to currentPaper in memory.
void ExamStudioPage::onRemoveSelectedQuestion()
{
    if (generationsRunning > 0)
        return;
    const int row = questionTable->currentRow();
    // A table can have a current cell with nothing selected, so the row alone does not show that
    // the user chose it; a visible selection is required too.
    if (row < 0 || row >= currentPaper.questions.size() || questionTable->selectedItems().isEmpty())
        return;
    // Asked, naming the question: a removed question and its marking scheme
    // are typed again by hand.
    const ExamQuestionItem &question = currentPaper.questions.at(row);
    // Only Yes goes on; any other answer keeps the question. The text is cut to 120 characters so
    // a long question does not fill the message.
    if (Prompt::question(this, QStringLiteral("Remove Question"),
            plainMessage(QStringLiteral("Remove question %1 (%2 marks): \"%3\"?")
                             .arg(QString::number(question.number), QString::number(question.marks),
                                 question.questionText.left(120))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    currentPaper.questions.removeAt(row);
    // Removing question 2 of 4 turns the old 3 and 4 into 2 and 3. This must precede the table
    // refill, which shows the stored numbers.
    for (int i = 0; i < currentPaper.questions.size(); ++i)
        currentPaper.questions[i].number = i + 1;
    fillQuestionTable();
    // The row that moved into the removed one's place is not chosen: a
    // second Remove would take a question nobody chose.
    questionTable->clearSelection();
    // Clearing the selection leaves the current cell in place. Setting it to -1 makes currentRow()
    // return -1, so Edit and Remove do nothing until a row is picked again.
    questionTable->setCurrentCell(-1, -1);
    updateExamPreviewAndLatex();
}

// Tells the user which questions did not fit on the page. The version matters because the count is
// taken separately for the question paper and the marking scheme.
void ExamStudioPage::warnQuestionsLeftOff(bool markingScheme)
{
    const int drawn = ExamAnalyzerEngine::examPaperQuestionsOnPage(currentPaper, markingScheme);
    if (drawn >= currentPaper.questions.size())
        return;
    QStringList left;
    // The questions drawn are the first ones, so the count is also the index of the first one left
    // off. With 6 of 8 drawn, indexes 6 and 7 are listed as "Q7, Q8".
    for (int i = drawn; i < currentPaper.questions.size(); ++i)
        left << QStringLiteral("Q%1").arg(currentPaper.questions.at(i).number);
    Prompt::warning(this, QStringLiteral("Paper Does Not Fit"),
        QStringLiteral(
            "The paper has one page, which holds only its first %1 of %2 questions. Left off: %3.\n\n"
            "Shorten or remove questions so that the whole paper fits.")
            .arg(drawn)
            .arg(currentPaper.questions.size())
            .arg(left.join(QStringLiteral(", "))));
}

// Shared by both PDF buttons; the flag selects the heading, the suggested file name and the
// content. The "Show marking scheme" box affects only the on-screen views here, not which version
// is saved.
void ExamStudioPage::exportPaperPdf(bool markingScheme)
{
    if (currentPaper.questions.isEmpty()) {
        Prompt::information(this, QStringLiteral("No questions"),
            QStringLiteral("Add questions manually or generate them with AI first."));
        return;
    }
    // Brings the latest class, area and title from the form into currentPaper, since typing in
    // those fields is not connected to a refresh in this tab. Without it the PDF could carry an
    // older title.
    updateExamPreviewAndLatex();
    const QString path = Prompt::saveFileName(this,
        markingScheme ? QStringLiteral("Save Marking Scheme") : QStringLiteral("Save Question Paper"),
        markingScheme ? QStringLiteral("Marking_Scheme.pdf") : QStringLiteral("Question_Paper.pdf"),
        QStringLiteral("PDF (*.pdf)"));
    // An empty path means the file dialog was cancelled, so there is nothing to report.
    if (path.isEmpty())
        return;
    QString error;
    if (!ExamAnalyzerEngine::exportExamPaperPdf(currentPaper, markingScheme, path, &error)) {
        Prompt::critical(this, QStringLiteral("Could not save"), error);
        return;
    }
    // Runs only after a successful export. The file stays saved even when some questions were left
    // off it.
    warnQuestionsLeftOff(markingScheme);
}

void ExamStudioPage::onExportQuestionPaperPdf()
{
    exportPaperPdf(false);
}

void ExamStudioPage::onExportMarkingSchemePdf()
{
    exportPaperPdf(true);
}

void ExamStudioPage::onPrintExamPaper()
{
    if (currentPaper.questions.isEmpty())
        return;
    updateExamPreviewAndLatex();
    // Unlike the two PDF buttons, the print preview follows the check box, so it shows the version
    // currently on screen.
    ExamAnalyzerEngine::previewExamPaper(this, currentPaper, showSchemeCheck->isChecked());
}

void ExamStudioPage::onCompileLatexExamPdf()
{
    if (currentPaper.questions.isEmpty())
        return;
    // Looked up before a file name is asked for, so the user does not choose a destination that
    // cannot be used.
    if (!LatexCompiler::findEngine()) {
        Prompt::information(this, QStringLiteral("Template PDF Export"),
            QStringLiteral(
                "Standard PDF export works immediately using 'Question Paper PDF' or 'Marking Scheme "
                "PDF'. Extended print-template export requires an external print layout addon on this "
                "computer."));
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Save Question Paper PDF"),
        QStringLiteral("Question_Paper.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    const QString source = ExamAnalyzerEngine::examPaperLatex(currentPaper, showSchemeCheck->isChecked());
    // The path is copied into the callback, which reports the result and so does not depend on
    // this method's local variables.
    LatexExportBox::start(
        this, source, path, [this, path](LatexExportBox::Outcome outcome, const QString &log) {
            switch (outcome) {
            case LatexExportBox::Outcome::Saved:
                Prompt::information(
                    this, QStringLiteral("PDF Saved"), QStringLiteral("Saved:\n%1").arg(path));
                break;
            case LatexExportBox::Outcome::Failed:
                Prompt::critical(this, QStringLiteral("Export Failed"), LatexCompiler::failureReport(log));
                break;
            // A cancelled export needs no message, as the user ended it.
            case LatexExportBox::Outcome::Cancelled:
                break;
            }
        });
}

} // namespace orvanta
