// The report studio's visual document editor: the texts the documents print besides the
// learner's own data, as form fields whose every edit repaints the preview from the record in
// hand, and the learner's remarks and the school's report texts saved to the school settings.
#include "app/pages/reportstudio/ReportStudioPage.h"

#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Item 0 is a prompt rather than a remark: the handlers in buildVisualEditorTab copy an item into
// the remarks only when its index is above 0, so the prompt must stay first. Here items 1 to 6 are
// real remarks.
const char *const kTeacherPresets[] = {
    "\u2014 Select Quick Standard Teacher Remark \u2014",
    "Demonstrates exceptional mastery across all learning areas and core competencies.",
    "A highly motivated, disciplined, and proactive learner with strong leadership potential.",
    "Has shown consistent effort and commendable progress in all evaluated strands.",
    "Good academic performance; encouraged to participate more actively in peer group work.",
    "Steady progress observed; needs more focus and practice in numeracy and sciences.",
    "Capable of much better results with regular class attendance and diligent homework completion.",
};

// Same layout as the teacher list: a prompt at index 0, then the endorsements at 1 to 5. The text
// is copied word for word into the principal's field, so each entry must read as a finished
// sentence.
const char *const kPrincipalPresets[] = {
    "\u2014 Select Quick Principal Endorsement \u2014",
    "Promoted to next grade level with high commendation.",
    "Approved for progression to next grade level.",
    "Commended for exemplary character, discipline, and scholastic excellence.",
    "Satisfactory academic and co-curricular development; approved.",
    "Recommended for remedial holiday coaching before next term resumes.",
};

// Builds the settings key of one learner's text: the pattern "remarks_teacher_%1" with id 42 gives
// "remarks_teacher_42". The pattern must hold %1, or every learner would share one key.
QString perLearnerKey(const char *pattern, int learnerId)
{
    return QString::fromLatin1(pattern).arg(learnerId);
}

// Builds the titled frame the editor's sections share. The card goes back as the result and its
// two layouts through the out pointers, which are written without a null check, so both must point
// at real variables. The caller adds the card to the page's own layout.
QFrame *editorCard(const QString &title, QWidget *parent, QVBoxLayout **layoutOut, QFormLayout **formOut,
    const QString &hint = QString())
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("EditorCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    // A label without a buddy shows a single ampersand as it is, so the card titles need no
    // doubling, unlike a button's text.
    auto *heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("EditorCardTitle"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    if (!hint.isEmpty()) {
        auto *hintLabel = new QLabel(hint, card);
        hintLabel->setObjectName(QStringLiteral("EditorHint"));
        hintLabel->setWordWrap(true);
        layout->addWidget(hintLabel);
    }
    auto *form = new QFormLayout();
    form->setSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // Lets the fields take the row's whole width. The preset boxes depend on it, since presetBox
    // gives them a deliberately short minimum.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);
    *layoutOut = layout;
    *formOut = form;
    return card;
}

// The text goes in through the constructor, before a caller can connect anything, so filling a new
// field never counts as an edit.
QLineEdit *lineField(const QString &text, const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The height is capped, not fixed, so long remarks scroll inside the field instead of stretching
// the card. The placeholder shows only while the field is empty and is never part of its text.
QPlainTextEdit *textField(int maximumHeight, const QString &placeholder, const char *name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaximumHeight(maximumHeight);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QComboBox *presetBox(const char *const *items, int count, const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // Sizes the box by a fixed number of characters instead of its longest item. The presets are
    // whole sentences, and sizing by content would force the editor tab as wide as the longest of
    // them.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    for (int i = 0; i < count; ++i)
        box->addItem(QString::fromUtf8(items[i]));
    return box;
}

} // namespace

// Creates the widgets once and connects them at the end, when every field exists and holds its
// starting text; until then no edit reaches onVisualFieldChanged. The learner's real texts arrive
// later through loadEditorDefaults.
void ReportStudioPage::buildVisualEditorTab(QScrollArea *scroll)
{
    scroll->setObjectName(QStringLiteral("visualEditorScroll"));
    // Makes the content follow the width of the viewport, which the wrapping labels and growing
    // fields need; without it the content would keep its own size and leave the fields at their
    // hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget hands it to the scroll area, which owns it from then
    // on. Everything below is a child of it, directly or through a card.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("visualEditorContent"));
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);

    auto *actionBar = new QFrame(content);
    actionBar->setObjectName(QStringLiteral("EditorActionBar"));
    auto *actionLayout = new QVBoxLayout(actionBar);
    actionLayout->setContentsMargins(12, 10, 12, 10);
    actionLayout->setSpacing(8);
    // The doubled ampersand shows as one; a single one would be taken as the mark of a keyboard
    // shortcut. This button stays a local, as applyRemarksRights has nothing to hide on it.
    QPushButton *applyButton = AppTheme::lookButton(QStringLiteral("\U0001F441\uFE0F Apply && View Preview"),
        QStringLiteral("applyPreviewButton"), "PrimaryButton", actionBar);
    applyButton->setToolTip(
        QStringLiteral("Applies your visual edits and immediately switches to Document Preview"));
    // Kept in a member as well, so that applyRemarksRights can show or hide it by role after the
    // tab is built; the reset button is kept for the same reason.
    QPushButton *saveButton = saveRemarksButton
        = AppTheme::lookButton(QStringLiteral("\U0001F4BE Save Remarks to Learner Record"),
            QStringLiteral("saveRemarksButton"), "SuccessButton", actionBar);
    saveButton->setToolTip(
        QStringLiteral("Persists these custom remarks for this student into the database"));
    QPushButton *resetButton = resetDefaultsButton
        = AppTheme::lookButton(QStringLiteral("\U0001F504 Reset Defaults"),
            QStringLiteral("resetDefaultsButton"), "SecondaryButton", actionBar);
    auto *badge = new QLabel(
        QStringLiteral("\u2713 Real-Time Visual Editor: Customize layout and export print-ready PDFs"),
        actionBar);
    badge->setObjectName(QStringLiteral("EditorBadge"));
    badge->setWordWrap(true);
    actionLayout->addWidget(
        AppTheme::createFlowRow({applyButton, saveButton, resetButton, badge}, actionBar, 8, 6));
    connect(applyButton, &QPushButton::clicked, this, &ReportStudioPage::onApplyAndShowPreview);
    connect(saveButton, &QPushButton::clicked, this, &ReportStudioPage::onSaveVisualRemarks);
    connect(resetButton, &QPushButton::clicked, this, &ReportStudioPage::onResetVisualDefaults);
    layout->addWidget(actionBar);

    // Both pointers are reused by each editorCard call below, so a card's rows must be added
    // before the next card is made, or they would land in the wrong one.
    QVBoxLayout *cardLayout = nullptr;
    QFormLayout *form = nullptr;

    QFrame *termCard
        = editorCard(QStringLiteral("\U0001F5D3\uFE0F Academic Term, Session Dates & Next Term Fees"),
            content, &cardLayout, &form);
    termCombo = new QComboBox(termCard);
    termCombo->setObjectName(QStringLiteral("termCombo"));
    // The box is not editable, so a term can be chosen from code only when its text equals one of
    // these exactly; setCurrentText with another text leaves the choice as it is.
    termCombo->addItems({QStringLiteral("Term 3"), QStringLiteral("Term 2"), QStringLiteral("Term 1")});
    // The dates, year and fees here are only starting texts. The first load for a learner finds
    // m_editorLoadedFor at 0, treats nothing as a user's edit and replaces them with what the
    // store gives.
    yearEdit = lineField(QStringLiteral("2026"), "yearEdit", termCard);
    closingDateEdit = lineField(QStringLiteral("Friday, 27th November 2026"), "closingDateEdit", termCard);
    nextTermOpensEdit = lineField(QStringLiteral("Tuesday, 5th January 2027"), "nextTermOpensEdit", termCard);
    nextTermFeesEdit = lineField(QStringLiteral("KES 32,500"), "nextTermFeesEdit", termCard);
    form->addRow(QStringLiteral("Academic Term:"), termCombo);
    form->addRow(QStringLiteral("Academic Year:"), yearEdit);
    form->addRow(QStringLiteral("Term Closing / Assembly Date:"), closingDateEdit);
    form->addRow(QStringLiteral("Next Term Re-opening Date:"), nextTermOpensEdit);
    form->addRow(QStringLiteral("Next Term Expected Fees:"), nextTermFeesEdit);
    layout->addWidget(termCard);

    remarksCard = editorCard(QStringLiteral("\U0001F393 Class Teacher Remarks & Principal's Endorsement"),
        content, &cardLayout, &form,
        QStringLiteral("Select quick standard CBC assessment descriptors from the dropdowns or type your "
                       "personalized remarks:"));
    // The count comes from the array itself, so a preset can be added or removed without touching
    // this call.
    teacherPresetCombo
        = presetBox(kTeacherPresets, int(std::size(kTeacherPresets)), "teacherPresetCombo", remarksCard);
    teacherRemarksEdit
        = textField(85, QStringLiteral("Type personalized Class Teacher's summative remarks here..."),
            "teacherRemarksEdit", remarksCard);
    principalPresetCombo = presetBox(
        kPrincipalPresets, int(std::size(kPrincipalPresets)), "principalPresetCombo", remarksCard);
    principalRemarksEdit = textField(70,
        QStringLiteral("Type Principal's official endorsement or progression sign-off here..."),
        "principalRemarksEdit", remarksCard);
    form->addRow(QStringLiteral("Quick Teacher Presets:"), teacherPresetCombo);
    form->addRow(QStringLiteral("Class Teacher Remarks:"), teacherRemarksEdit);
    form->addRow(QStringLiteral("Quick Principal Presets:"), principalPresetCombo);
    form->addRow(QStringLiteral("Principal Endorsement:"), principalRemarksEdit);
    layout->addWidget(remarksCard);

    certificateCard = editorCard(
        QStringLiteral("\U0001F3C6 Merit & Certificate Award Details"), content, &cardLayout, &form);
    certTitleEdit = lineField(QStringLiteral("Certificate of Academic & CBC Competency Excellence"),
        "certTitleEdit", certificateCard);
    certCitationEdit = textField(75,
        QStringLiteral("Citation text honoring learner's academic and talent achievements..."),
        "certCitationEdit", certificateCard);
    form->addRow(QStringLiteral("Certificate Title:"), certTitleEdit);
    form->addRow(QStringLiteral("Award Citation:"), certCitationEdit);
    layout->addWidget(certificateCard);

    circularCard
        = editorCard(QStringLiteral("\u2709\uFE0F Parent Valedictory Circular & Fee Notice Settings"),
            content, &cardLayout, &form);
    circularTitleEdit = lineField(QStringLiteral("End-of-Term Valedictory & Academic Progress Circular"),
        "circularTitleEdit", circularCard);
    circularMessageEdit
        = textField(80, QStringLiteral("Principal's term closing message and directives for parents..."),
            "circularMessageEdit", circularCard);
    // Starts empty, so the placeholder asks for the school's details until a stored text is loaded
    // or one is typed.
    paymentInstructionsEdit = lineField(QString(), "paymentInstructionsEdit", circularCard);
    paymentInstructionsEdit->setPlaceholderText(
        QStringLiteral("Enter school Paybill, Till, or Bank Account details"));
    paymentDeadlineEdit = lineField(QStringLiteral("14 Days"), "paymentDeadlineEdit", circularCard);
    form->addRow(QStringLiteral("Circular Heading:"), circularTitleEdit);
    form->addRow(QStringLiteral("Principal Message:"), circularMessageEdit);
    form->addRow(QStringLiteral("Fee Payment Channel:"), paymentInstructionsEdit);
    form->addRow(QStringLiteral("Notice Due Window:"), paymentDeadlineEdit);
    layout->addWidget(circularCard);

    // One slot serves every field, as it reads all of them again whichever one changed. A new
    // field needs a connection here and an entry in the lists of both loadEditorDefaults and
    // onVisualFieldChanged, or its text is not carried to the documents.
    connect(termCombo, &QComboBox::currentTextChanged, this, &ReportStudioPage::onVisualFieldChanged);
    for (QLineEdit *edit : {yearEdit, closingDateEdit, nextTermOpensEdit, nextTermFeesEdit, certTitleEdit,
             circularTitleEdit, paymentInstructionsEdit, paymentDeadlineEdit})
        connect(edit, &QLineEdit::textChanged, this, &ReportStudioPage::onVisualFieldChanged);
    for (QPlainTextEdit *edit :
        {teacherRemarksEdit, principalRemarksEdit, certCitationEdit, circularMessageEdit})
        connect(edit, &QPlainTextEdit::textChanged, this, &ReportStudioPage::onVisualFieldChanged);

    // A preset replaces the remark; the placeholder item does nothing. The edit's own signal
    // carries the new text into the template.
    connect(teacherPresetCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 0 is the prompt and -1 means no choice, so both leave the remark alone. Any other
        // item overwrites the whole field, including text the user has typed there.
        if (index > 0 && teacherRemarksEdit)
            teacherRemarksEdit->setPlainText(teacherPresetCombo->itemText(index));
    });
    connect(principalPresetCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index > 0 && principalRemarksEdit)
            principalRemarksEdit->setPlainText(principalPresetCombo->itemText(index));
    });

    // Takes up the spare height, so the cards stay together at the top of a tall window.
    layout->addStretch(1);
}

namespace {

// The editor's texts for `learner` as the store holds them now, each as the
// editor shows it (an emptied remark as the standard text).
DocumentTemplateFields editorFieldsAsStored(const StudentRecord &learner)
{
    // Serves both the filling of the editor and the comparison made when saving. A fallback text
    // must therefore come out the same both times; were the two built in different places, a
    // remark nobody has stored could look changed by someone else.
    const DatabaseManager &db = DatabaseManager::instance();
    DocumentTemplateFields f;
    f.term = db.currentTerm();
    // Read before the certificate citation, whose standard text prints this year.
    f.academicYear = db.currentAcademicYear();
    f.nextTermOpens = db.setting(QStringLiteral("report_next_term_opens"), QString());
    f.closingDate = db.setting(QStringLiteral("report_closing_date"), QString());
    f.nextTermFees = db.setting(QStringLiteral("report_next_term_fees"), QString());
    // An emptied remark (after a reset) counts as none: the standard text comes back.
    f.teacherRemarks = db.setting(perLearnerKey("remarks_teacher_%1", learner.id), QString());
    // The standard text is built from the learner's name at each read, so it follows a corrected
    // name as long as no remark is stored.
    if (f.teacherRemarks.isEmpty()) {
        f.teacherRemarks
            = QStringLiteral("%1 demonstrates commendable commitment across all subjects and activities.")
                  .arg(learner.fullName);
    }
    f.principalRemarks = db.setting(perLearnerKey("remarks_principal_%1", learner.id), QString());
    if (f.principalRemarks.isEmpty()) {
        // A name made only of spaces trims to nothing and counts as none; the text then ends in
        // "Approved by School Principal." instead of naming someone.
        const QString principal = db.setting(QStringLiteral("principal_name"), QString()).trimmed();
        f.principalRemarks = QStringLiteral("Promoted with commendation. ")
            + (principal.isEmpty() ? QStringLiteral("Approved by School Principal.")
                                   : QStringLiteral("Approved by %1.").arg(principal));
    }
    f.certificateTitle = db.setting(
        perLearnerKey("cert_title_%1", learner.id), QStringLiteral("Certificate of Academic Excellence"));
    // The blanks are filled in the fallback before it is passed on, so a stored citation is never
    // used as a pattern. For "Grade 6" and "2026" the fallback reads "... exemplary character in
    // Grade 6 during the 2026 Academic Session."
    f.certificateCitation = db.setting(perLearnerKey("cert_citation_%1", learner.id),
        QStringLiteral(
            "In recognition of outstanding academic achievement and exemplary character in %1 during "
            "the %2 Academic Session.")
            .arg(learner.gradeLevel, f.academicYear));
    // A fixed text, like the payment deadline below: neither is read from the settings nor put in
    // the record onSaveVisualRemarks writes. What a user types there survives reloads of the same
    // learner and gives way to the fixed text when another learner is loaded.
    f.circularTitle = QStringLiteral("End-of-Term Academic Progress Circular");
    f.circularMessage = db.setting(QStringLiteral("report_circular_msg"),
        QStringLiteral(
            "The School Administration and Teaching Staff wish all our learners and families a restful "
            "break and a successful new term."));
    f.paymentInstructions = db.setting(QStringLiteral("payment_instructions"), QString());
    f.paymentDeadline = QStringLiteral("14 Days");
    return f;
}

} // namespace

// Works in two stages: the stored texts replace the whole of templateFields, then each field
// either keeps the user's edit, copied back into templateFields, or is set to the stored text. It
// does not repaint the document; a caller that needs that does it afterwards, as
// onResetVisualDefaults does. An id below 1 changes nothing.
void ReportStudioPage::loadEditorDefaults(const StudentRecord &learner, bool keepEdits)
{
    if (learner.id <= 0)
        return;
    // Setting a field's text fires its change signal. Without this flag the first one would run
    // onVisualFieldChanged, which would copy the old texts of the fields not yet filled over the
    // values just loaded.
    loadingEditor = true;
    DocumentTemplateFields &f = templateFields;
    f = editorFieldsAsStored(learner);

    // A remark or template being typed survives a reload of the same
    // learner (a phone's posting refreshes the page): a field the user
    // changed keeps the user's text, and what the editor read of it stays
    // as it was, so that its save refuses, naming the field, when another
    // text was stored meanwhile. A field the user left alone shows what
    // stands now.
    const bool sameLearner = keepEdits && m_editorLoadedFor == learner.id;
    // The value comes in as the stored text and leaves as the text to show. Say the fees were
    // loaded as "KES 30,000", the user typed "KES 32,500" and the store now holds "KES 31,000":
    // the value becomes 32,500 and the loaded text stays 30,000. Had the user typed nothing, both
    // would become 31,000.
    const auto shown = [&](const QWidget *field, const QString &current, QString *value) {
        const auto loaded = m_editorLoaded.constFind(field);
        if (sameLearner && loaded != m_editorLoaded.constEnd() && current != *loaded)
            *value = current;
        else
            m_editorLoaded.insert(field, *value);
    };
    if (termCombo) {
        shown(termCombo, termCombo->currentText(), &f.term);
        termCombo->setCurrentText(f.term);
    }
    const QPair<QLineEdit *, QString *> lines[]
        = {{yearEdit, &f.academicYear}, {closingDateEdit, &f.closingDate},
            {nextTermOpensEdit, &f.nextTermOpens}, {nextTermFeesEdit, &f.nextTermFees},
            {certTitleEdit, &f.certificateTitle}, {circularTitleEdit, &f.circularTitle},
            {paymentInstructionsEdit, &f.paymentInstructions}, {paymentDeadlineEdit, &f.paymentDeadline}};
    for (const auto &[edit, text] : lines) {
        if (!edit)
            continue;
        // The field's text is passed untrimmed, so a kept edit equals what the field shows and the
        // test below skips setText. A trimmed copy would differ after a trailing space, and the
        // field would be rewritten while the user types.
        shown(edit, edit->text(), text);
        if (edit->text() != *text)
            edit->setText(*text);
    }
    const QPair<QPlainTextEdit *, QString *> texts[]
        = {{teacherRemarksEdit, &f.teacherRemarks}, {principalRemarksEdit, &f.principalRemarks},
            {certCitationEdit, &f.certificateCitation}, {circularMessageEdit, &f.circularMessage}};
    for (const auto &[edit, text] : texts) {
        if (!edit)
            continue;
        shown(edit, edit->toPlainText(), text);
        // Left alone when it holds the text already: the cursor stays where
        // the user is typing.
        if (edit->toPlainText() != *text)
            edit->setPlainText(*text);
    }
    // Ties the texts in m_editorLoaded to this learner. The next load compares ids to decide
    // whether a differing text is an edit to keep or simply belongs to someone else.
    m_editorLoadedFor = learner.id;
    loadingEditor = false;
}

// Copies all the fields into templateFields, then repaints. It also runs without a signal: the
// apply button calls it, and so does a reset, whose own filling is silenced by loadingEditor.
void ReportStudioPage::onVisualFieldChanged()
{
    if (loadingEditor)
        return;
    DocumentTemplateFields &f = templateFields;
    if (termCombo)
        f.term = termCombo->currentText();
    // Must name the same pairs as the list in loadEditorDefaults. A field paired with another text
    // here would load one value and write its edits over a different one.
    const QPair<QLineEdit *, QString *> lines[]
        = {{yearEdit, &f.academicYear}, {closingDateEdit, &f.closingDate},
            {nextTermOpensEdit, &f.nextTermOpens}, {nextTermFeesEdit, &f.nextTermFees},
            {certTitleEdit, &f.certificateTitle}, {circularTitleEdit, &f.circularTitle},
            {paymentInstructionsEdit, &f.paymentInstructions}, {paymentDeadlineEdit, &f.paymentDeadline}};
    for (const auto &[edit, text] : lines) {
        // Only the copy is trimmed; the field keeps its spaces, so a user can type the space
        // between two words without losing it.
        if (edit)
            *text = edit->text().trimmed();
    }
    const QPair<QPlainTextEdit *, QString *> texts[]
        = {{teacherRemarksEdit, &f.teacherRemarks}, {principalRemarksEdit, &f.principalRemarks},
            {certCitationEdit, &f.certificateCitation}, {circularMessageEdit, &f.circularMessage}};
    for (const auto &[edit, text] : texts) {
        if (edit)
            *text = edit->toPlainText().trimmed();
    }
    // The preview follows from the record in hand; only a new term or year reads the learner's
    // marks again.
    if (m_learners.isEmpty() || m_learner.id < 1)
        return;
    // Comes after the new term and year are in templateFields and before the repaint. Painted
    // first, the document would name the new term above the marks of the old one.
    reloadMarksIfTermChanged();
    showDocument();
}

// Sets what the editor offers by role; the save and the reset check the role again themselves. The
// term, year, circular heading, payment fields, teacher's remarks and certificate texts are left
// editable here, since edits to them also serve the preview.
void ReportStudioPage::applyRemarksRights()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    const bool head = RoleAccess::canWriteSchoolRemarks(role);
    const bool teacher = RoleAccess::canWriteTeacherRemarks(role);
    if (saveRemarksButton)
        saveRemarksButton->setVisible(teacher);
    if (resetDefaultsButton)
        resetDefaultsButton->setVisible(teacher);
    for (QLineEdit *edit : {closingDateEdit, nextTermOpensEdit, nextTermFeesEdit}) {
        // Read-only rather than disabled: the text can still be selected and copied, and
        // loadEditorDefaults can still fill it from code.
        if (edit)
            edit->setReadOnly(!head);
    }
    for (QPlainTextEdit *edit : {principalRemarksEdit, circularMessageEdit}) {
        if (edit)
            edit->setReadOnly(!head);
    }
    // A read-only field still accepts text set from code, so a preset chosen here would change the
    // principal's remark. Disabling the box closes that way in.
    if (principalPresetCombo)
        principalPresetCombo->setEnabled(head);
}

// Reads the role at the moment of the action instead of relying on the buttons' visibility, which
// reflects the role at the last applyRemarksRights call.
bool ReportStudioPage::mayWriteRemarks()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canWriteTeacherRemarks(role))
        return true;
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

// Goes from rights to learner to record, then compares and writes inside a transaction, and shows
// its result only after that block. Each early return comes before anything is written.
void ReportStudioPage::onSaveVisualRemarks()
{
    // The order lets the user see one refusal at most: when the page itself is denied, the remark
    // right is not asked.
    if (!checkAccess() || !mayWriteRemarks())
        return;
    const Selection selection = selectedLearner(true);
    if (!selection.valid)
        return;
    const StudentRecord &learner = selection.learner;
    // Taken from templateFields rather than the widgets: each edit has already been copied there,
    // trimmed, by onVisualFieldChanged.
    const DocumentTemplateFields &f = templateFields;
    ReportRemarksRecord remarks;
    remarks.studentId = learner.id;
    remarks.teacherRemarks = f.teacherRemarks;
    remarks.certificateTitle = f.certificateTitle;
    remarks.certificateCitation = f.certificateCitation;
    // The school-wide texts are written by the head roles only; a teacher
    // saves the teacher's own part.
    if (RoleAccess::canWriteSchoolRemarks(DatabaseManager::instance().currentUser().role)) {
        // These entries are optional values, and one left unset is different from one set to an
        // empty text: the comparison below passes over the unset ones.
        remarks.principalRemarks = f.principalRemarks;
        remarks.nextTermOpens = f.nextTermOpens;
        remarks.closingDate = f.closingDate;
        remarks.nextTermFees = f.nextTermFees;
        remarks.circularMessage = f.circularMessage;
    }
    // The editor is a form: a text the user left as it was read takes what
    // stands now, and one the user changed that another desk or a phone
    // changed meanwhile refuses the save, naming it; the editor keeps what
    // was typed and learns what stands, so Save again writes it knowingly.
    // Compared and written in one transaction.
    QString error;
    bool saved = false;
    // The refusal is told once its transaction has ended: a box open inside
    // it would hold every other writer (a phone's posting, a punch) in the
    // save's transaction, undone with it, for as long as the box stands.
    bool refusedMeanwhile = false;
    {
        DatabaseManager &db = DatabaseManager::instance();
        // The false asks for the existing connection as it stands, without opening it if it is
        // closed. A failed start leaves the reason in error and falls through to the general
        // failure box.
        TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
        saved = tx.started(&error);
        if (saved) {
            const DocumentTemplateFields now = editorFieldsAsStored(learner);
            ChangedSinceRead check(learner.fullName);
            struct Field
            {
                const QWidget *widget;
                const char *label;
                // Points into the remarks record, so what the loop writes through it is what
                // saveReportRemarks receives.
                std::optional<QString> *entered;
                QString stored;
            };
            // One row for each text this method can save. A text added to the record above needs a
            // row here too, or it would be written without being compared with what stands now.
            // The widget is also the key under which m_editorLoaded keeps the text last read.
            const Field fields[]
                = {{teacherRemarksEdit, "teacher's remarks", &remarks.teacherRemarks, now.teacherRemarks},
                    {certTitleEdit, "certificate title", &remarks.certificateTitle, now.certificateTitle},
                    {certCitationEdit, "certificate citation", &remarks.certificateCitation,
                        now.certificateCitation},
                    {principalRemarksEdit, "principal's remarks", &remarks.principalRemarks,
                        now.principalRemarks},
                    {nextTermOpensEdit, "next term opening date", &remarks.nextTermOpens, now.nextTermOpens},
                    {closingDateEdit, "closing date", &remarks.closingDate, now.closingDate},
                    {nextTermFeesEdit, "next term fees", &remarks.nextTermFees, now.nextTermFees},
                    {circularMessageEdit, "circular message", &remarks.circularMessage, now.circularMessage}};
            QList<QPair<const QWidget *, QString>> refused;
            for (const Field &field : fields) {
                // For a teacher the five school-wide entries are unset, so three of the eight rows
                // are compared: the teacher's remarks and the two certificate texts.
                if (!field.entered->has_value())
                    continue;
                QString value = **field.entered;
                // A field with no loaded text on record falls back to the entered one, and so
                // counts as not changed by the user.
                const QString read = m_editorLoaded.value(field.widget, value);
                // The loop runs on after a refusal, so every clashing field is collected in one
                // pass and the user need not save again to discover the next.
                if (check.field(QString::fromLatin1(field.label), read, value, field.stored))
                    refused.append({field.widget, field.stored});
                *field.entered = value;
            }
            saved = check.holds(&error);
            if (!saved) {
                // Only the remembered text moves; the widget is left alone. If "B" was typed over
                // "A" while "C" was stored, the remembered text becomes "C", so the next save
                // compares "C" with "C" and finds no clash. As "B" still differs from it, a reload
                // of this learner keeps "B" too.
                for (const auto &[widget, stored] : std::as_const(refused))
                    m_editorLoaded.insert(widget, stored);
                refusedMeanwhile = true;
            } else {
                // The commit is reached only when the write succeeded. If either fails, saved is
                // false and the guard leaves its scope without a completed commit.
                saved = db.saveReportRemarks(remarks, &error) && tx.commit(&error);
                // The remembered texts move only after the commit. Moved earlier, a failed save
                // would leave the editor taking unsaved texts for stored ones.
                if (saved) {
                    // What is stored now is what the editor counts as read.
                    for (const Field &field : fields) {
                        if (field.entered->has_value())
                            m_editorLoaded.insert(field.widget, **field.entered);
                    }
                }
            }
        }
    }
    // Told apart from the other failures because error already names the fields concerned; the box
    // below adds the learner and says that nothing was changed, for a start, write or commit that
    // failed.
    if (refusedMeanwhile) {
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    if (!saved) {
        Prompt::critical(this, QStringLiteral("Save Failed"),
            QStringLiteral(
                "The remarks and document settings for %1 (%2) were not saved; nothing was changed.\n\n%3")
                .arg(learner.fullName, learner.admissionNo, error));
        return;
    }
    Prompt::information(this, QStringLiteral("Custom Remarks Saved"),
        QStringLiteral(
            "Custom teacher remarks, principal endorsement, and document settings for %1 (%2) have been "
            "permanently saved to the database.")
            .arg(learner.fullName, learner.admissionNo));
}

// Resets by storing empty remarks, which editorFieldsAsStored then turns into the standard texts.
// The certificate and school-wide texts are not cleared in the store; the editor goes back to
// their stored values, so unsaved typing in any field is dropped.
void ReportStudioPage::onResetVisualDefaults()
{
    if (!checkAccess() || !mayWriteRemarks())
        return;
    const Selection selection = selectedLearner(true);
    if (!selection.valid)
        return;
    const StudentRecord &learner = selection.learner;
    ReportRemarksRecord remarks;
    remarks.studentId = learner.id;
    // Sets the entry to an empty text, which is not the same as leaving it unset: the entry holds
    // a value, and that value is the clearing.
    remarks.teacherRemarks = QString();
    if (RoleAccess::canWriteSchoolRemarks(DatabaseManager::instance().currentUser().role))
        remarks.principalRemarks = QString();
    QString error;
    // A failure returns before the editor is touched, so what the user typed is still there to
    // save or reset again.
    if (!DatabaseManager::instance().saveReportRemarks(remarks, &error)) {
        Prompt::critical(this, QStringLiteral("Reset Failed"),
            QStringLiteral("The standard remarks for %1 could not be restored; the saved remarks stay.\n\n%2")
                .arg(learner.fullName, error));
        return;
    }
    // Must follow the write, since it reads the store again. With false, a field the user edited
    // is overwritten as well; with the default, the typed remark would survive its own reset.
    loadEditorDefaults(learner, false);
    // The load above silenced the change signals, so the repaint has to be asked for here. It also
    // reads the marks again if the reset moved the term or year.
    onVisualFieldChanged();
    Prompt::information(this, QStringLiteral("Defaults Restored"),
        QStringLiteral("Restored standard CBC descriptors and system defaults for %1.")
            .arg(learner.fullName));
}

// Edits are applied as they are typed, so this reads the fields once more and repaints before
// switching to tab 0, the preview. Nothing is saved.
void ReportStudioPage::onApplyAndShowPreview()
{
    onVisualFieldChanged();
    if (tabs)
        tabs->setCurrentIndex(0);
}

} // namespace orvanta
