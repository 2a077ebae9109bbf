// The report studio page: its widgets, the learner selector, the zoom and the document shown on
// the canvas and in the print template. The visual editor is in ReportStudioPageEditor.cpp and
// the print, PDF and LaTeX actions in ReportStudioPageOutputs.cpp.
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/common/TabPages.h"
#include "core/records/PageNames.h"

#include "app/RoleAccess.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/LatexCompiler.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ComboFill.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/ToolRowMore.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

// The badges beside the tabs take only the room the tabs leave: a teacher's
// long scope badge pushed the tab titles behind scroll arrows.
void fitScopeBadge(QTabWidget *tabs, QLabel *scopeBadge, QLabel *engineBadge)
{
    if (!tabs || !scopeBadge || scopeBadge->isHidden())
        return;
    const int engine = engineBadge && !engineBadge->isHidden() ? engineBadge->sizeHint().width() + 6 : 0;
    const int room = tabs->width() - tabs->tabBar()->sizeHint().width() - engine - 12;
    scopeBadge->setMaximumWidth(qMax(scopeBadge->minimumSizeHint().width(), room));
}

const char *const kKindLabels[] = {
    "Official Summative Report Card",
    "Student Identity Card (Front + Back Proof)",
    "Multi-Card Batch Student ID Sheet (4 / Sheet)",
    "Official Fee Payment Receipt & Voucher",
    "Merit Certificate of Excellence",
    "End-of-Term Parent Valedictory & Circular Letter",
    "Multi-Up Fee Reminder Notices Sheet (3 Slips / Page)",
    "Official School Leaving Certificate",
    "Official Examination Clearance Permit (Exam Card)",
};

struct ZoomChoice
{
    const char *text;
    double zoom;
};
const ZoomChoice kZoomChoices[] = {
    {"Fit to Width", 0.0},
    {"75% Zoom", 0.75},
    {"85% Zoom", 0.85},
    {"100% Zoom", 1.0},
    {"125% Zoom", 1.25},
    {"150% Zoom", 1.5},
};

QWidget *labelledRow(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(caption, row);
    layout->addWidget(label, 0);
    layout->addWidget(field, 1);
    return row;
}

} // namespace

ReportStudioPage::ReportStudioPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReportStudioPage"));
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(12, 10, 12, 10);
    mainLayout->setSpacing(10);

    // The window's header names the page; the badges sit in the tool row.
    // Shortened (with its whole text as the tip) where the tabs need the room.
    scopeBadge = new ElidedLabel(QString(), this);
    scopeBadge->setObjectName(QStringLiteral("scopeBadge"));
    scopeBadge->setTextFormat(Qt::PlainText);
    scopeBadge->hide();
    engineBadge = new QLabel(QStringLiteral("Print-Ready PDF Publisher"), this);
    engineBadge->setObjectName(QStringLiteral("engineBadge"));
    // Green when a LaTeX engine can compile the print template, blue otherwise (styled with the
    // theme); the engine's path is not shown.
    m_engineFound = LatexCompiler::findEngine();

    documentKindCombo = new QComboBox(this);
    documentKindCombo->setObjectName(QStringLiteral("documentKindCombo"));
    documentKindCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    documentKindCombo->setMinimumContentsLength(20);
    for (const char *label : kKindLabels)
        documentKindCombo->addItem(QString::fromUtf8(label));
    connect(documentKindCombo, &QComboBox::currentIndexChanged, this, &ReportStudioPage::onSelectionChanged);

    // Thousands of learners: the user types part of a name or admission number and picks from
    // the matches.
    learnerCombo = new LearnerPickerBox(this);
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setMinimumContentsLength(17);
    connect(learnerCombo, &QComboBox::currentIndexChanged, this, &ReportStudioPage::onSelectionChanged);
    // The whole entry as a tip, for when the box is narrower than the name.
    connect(learnerCombo, &QComboBox::currentIndexChanged, this,
        [this] { learnerCombo->setToolTip(learnerCombo->currentText()); });

    zoomCombo = new QComboBox(this);
    zoomCombo->setObjectName(QStringLiteral("zoomCombo"));
    // As wide as its longest choice needs, so the tool row keeps to one line.
    zoomCombo->setMaximumWidth(156);
    for (const ZoomChoice &choice : kZoomChoices)
        zoomCombo->addItem(QString::fromUtf8(choice.text), choice.zoom);
    zoomCombo->setCurrentIndex(0);
    // A zoom only changes how the page is shown: the document and any unsaved edits stay.
    connect(zoomCombo, &QComboBox::currentIndexChanged, this, &ReportStudioPage::onZoomChanged);

    QPushButton *printButton = AppTheme::lookButton(
        QStringLiteral("Print Preview"), QStringLiteral("printPreviewButton"), nullptr, this);
    QPushButton *pdfButton = AppTheme::lookButton(
        QStringLiteral("Export PDF"), QStringLiteral("exportPdfButton"), "SuccessButton", this);
    // The print template's outputs are for the few who edit it: in the "More" menu.
    QAction *latexButton = toolRowAction(
        QStringLiteral("Export Template PDF"), QStringLiteral("exportTemplatePdfButton"), this);
    QAction *sourceButton
        = toolRowAction(QStringLiteral("Save Source"), QStringLiteral("saveSourceButton"), this);
    connect(printButton, &QPushButton::clicked, this, &ReportStudioPage::onPrintViaOsDialog);
    connect(pdfButton, &QPushButton::clicked, this, &ReportStudioPage::onExportVectorPdf);
    connect(latexButton, &QAction::triggered, this, &ReportStudioPage::onCompileLatexPdf);
    connect(sourceButton, &QAction::triggered, this, &ReportStudioPage::onSaveLatexSource);

    mainLayout->addWidget(AppTheme::createFlowRow(
        {labelledRow(QStringLiteral("Template:"), documentKindCombo, this),
            labelledRow(QStringLiteral("Learner:"), learnerCombo, this), zoomCombo, printButton, pdfButton,
            toolRowMoreButton({latexButton, sourceButton}, this)},
        this, 8, 8));

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("studioTabs"));
    previewScroll = new QScrollArea(tabs);
    previewScroll->setObjectName(QStringLiteral("previewScroll"));
    previewScroll->setAlignment(Qt::AlignCenter);
    previewScroll->setWidgetResizable(false);
    previewScroll->setStyleSheet(
        QStringLiteral("QScrollArea#previewScroll { background-color: #cbd5e1; border-radius: 8px; }"));
    canvas = new VectorDocumentCanvas(previewScroll);
    canvas->setObjectName(QStringLiteral("documentCanvas"));
    previewScroll->setWidget(canvas);
    // Fitted to the width of the preview itself: the page's own resize
    // comes before its layout has given the preview its width.
    previewScroll->viewport()->installEventFilter(this);
    tabs->addTab(previewScroll, QStringLiteral("\U0001F441\uFE0F Document Preview"));
    buildVisualEditorTab(
        placedTabPage<QScrollArea>(tabs, QStringLiteral("\u270F\uFE0F Visual Document Editor")));
    latexSourceEdit = new QPlainTextEdit(tabs);
    latexSourceEdit->setObjectName(QStringLiteral("latexSourceEdit"));
    latexSourceEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    tabs->addTab(latexSourceEdit, QStringLiteral("\U0001F4C4 Print Template"));
    // The badges only inform: they sit beside the tabs, leaving the tool row to the actions.
    auto *badges = new QWidget(tabs);
    auto *badgeLayout = new QHBoxLayout(badges);
    badgeLayout->setContentsMargins(0, 0, 0, 4);
    badgeLayout->setSpacing(6);
    badgeLayout->addWidget(scopeBadge);
    badgeLayout->addWidget(engineBadge);
    tabs->setCornerWidget(badges, Qt::TopRightCorner);
    mainLayout->addWidget(tabs, 1);

    refreshLearners();
}

void ReportStudioPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const AppTheme::SurfaceColours surface = AppTheme::surfaceColours();
    engineBadge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; padding: 6px 12px; border-radius: 6px; font-weight: 700; "
                       "font-size: 11px;")
            .arg(m_engineFound ? AppTheme::themed("#dcfce7", "#0b2615")
                               : AppTheme::themed("#dbeafe", "#0c1a33"),
                m_engineFound ? AppTheme::themed("#166534", "#bbf7d0")
                              : AppTheme::themed("#1e40af", "#bfdbfe")));
    if (auto *editor = findChild<QScrollArea *>(QStringLiteral("visualEditorScroll"))) {
        editor->setStyleSheet(
            QStringLiteral(
                "QScrollArea#visualEditorScroll, QWidget#visualEditorContent { background-color: %1; "
                "border: none; }"
                "QFrame#EditorCard, QFrame#EditorActionBar { background-color: %2; border: 1px solid "
                "%3; border-radius: 8px; }"
                "QLabel#EditorCardTitle { font-size: 14px; font-weight: 800; color: %4; }"
                "QLabel#EditorHint { font-size: 11px; color: %5; }"
                "QLabel#EditorCard QLabel, QFrame#EditorCard QLabel { color: %6; }"
                "QLabel#EditorBadge { font-size: 11px; color: %7; font-weight: 700; }")
                .arg(surface.page, surface.card, surface.cardBorder, surface.heading, surface.muted,
                    surface.label, dark ? QStringLiteral("#34d399") : QStringLiteral("#047857")));
    }
}

int ReportStudioPage::currentKind() const
{
    return documentKindCombo ? documentKindCombo->currentIndex() : 0;
}

int ReportStudioPage::selectedLearnerId() const
{
    return learnerCombo ? learnerCombo->currentData(Qt::UserRole).toInt() : 0;
}

bool ReportStudioPage::isReportCardTemplate(int kind)
{
    // The print template of every kind but the identity cards and the receipt is the report card.
    return kind == 0 || kind >= 4;
}

void ReportStudioPage::refreshLearners()
{
    applyThemeStyles();
    applyRemarksRights();
    // The fee documents are not offered to a role without the fee desk; one
    // left chosen by the previous user goes back to the report card.
    if (auto *kinds = qobject_cast<QStandardItemModel *>(documentKindCombo->model())) {
        for (int kind = 0; kind < kinds->rowCount(); ++kind) {
            if (QStandardItem *item = kinds->item(kind))
                item->setEnabled(mayShowKind(kind));
        }
    }
    if (!mayShowKind(currentKind()))
        documentKindCombo->setCurrentIndex(0);
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    const TeacherScope scope = db.teacherScopeFor(user);
    // The selector names thousands of learners: their names and classes are
    // read, not their balances, a screenful now and the rest in slices. The
    // learner chosen stays chosen.
    const int remembered = selectedLearnerId();
    startLearnerFill(user, remembered);
    // The sheets of several learners (identity cards, fee notices) show the
    // first few of the list whole; the first screenful holds them.
    QList<int> sheetIds;
    for (int i = 0; i < m_learners.size() && sheetIds.size() < kSheetLearners; ++i) {
        if (m_learners.at(i).id != m_held.id)
            sheetIds.append(m_learners.at(i).id);
    }
    m_sheetLearners = db.studentsAmong(sheetIds, QString(), QString());

    m_scopeText.clear();
    if (scopeBadge) {
        if (scope.scoped) {
            QString text = scope.classGrade;
            if (!scope.classStream.isEmpty())
                text += QStringLiteral(" (%1)").arg(scope.classStream);
            if (!scope.subjects.isEmpty())
                text += QStringLiteral(" [Homeroom] + %1").arg(scope.subjects.join(QStringLiteral(", ")));
            // A teacher account without a class or subject of its own is told why the list is
            // empty rather than shown a scope with nothing in it.
            if (text.trimmed().isEmpty())
                text = QStringLiteral("no class or subject linked to your staff record yet");
            m_scopeText = text;
            scopeBadge->setStyleSheet(
                QStringLiteral("background: %1; color: %2; padding: 6px 12px; border-radius: 6px; "
                               "font-weight: 700; font-size: 11px; border: 1px solid %3;")
                    .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#1d4ed8", "#bfdbfe"),
                        AppTheme::themed("#bfdbfe", "#1e40af")));
            scopeBadge->show();
            showScopeCount();
        } else {
            scopeBadge->hide();
        }
    }

    // The entry reads from its start: the admission number, then the name.
    if (learnerCombo->lineEdit())
        learnerCombo->lineEdit()->setCursorPosition(0);
    showSelection(false);
    scheduleLearnerSlice();
}

void ReportStudioPage::showScopeCount()
{
    if (!scopeBadge || m_scopeText.isEmpty())
        return;
    scopeBadge->setText(QStringLiteral("\U0001F512 Teacher Scope: %1  \u2022  %2")
                            .arg(m_scopeText,
                                displayCount(m_learners.size(), QStringLiteral("Authorized Learner"),
                                    QStringLiteral("Authorized Learners"))));
    fitScopeBadge(tabs, scopeBadge, engineBadge);
}

void ReportStudioPage::onSelectionChanged()
{
    showSelection(true);
}

void ReportStudioPage::showSelection(bool mayReloadList)
{
    if (m_learners.isEmpty()) {
        clearDocument();
        return;
    }
    const int id = selectedLearnerId();
    if (id <= 0) {
        clearDocument();
        if (canvas)
            canvas->setNotice(QStringLiteral("Learner Unavailable"),
                QStringLiteral("The learner chosen is no longer on record. Choose a learner."));
        return;
    }
    const StudentRecord learner = DatabaseManager::instance().studentById(id);
    const bool listed = std::any_of(
        m_learners.cbegin(), m_learners.cend(), [id](const StudentRecord &s) { return s.id == id; });
    if (learner.id < 1 || !listed) {
        // The learner left the school since the list was read: read the list again, so the
        // selector shows the learner the preview is of. Never another learner in their place.
        if (mayReloadList)
            refreshLearners();
        return;
    }
    m_learner = learner;
    m_learnerShown = true;
    loadEditorDefaults(m_learner);

    const int kind = currentKind();
    if (remarksCard)
        remarksCard->setVisible(kind == 0);
    if (certificateCard)
        certificateCard->setVisible(kind == 4);
    if (circularCard)
        circularCard->setVisible(kind == 5 || kind == 6);

    loadLearnerDocuments();
    showDocument();
}

void ReportStudioPage::onZoomChanged()
{
    if (canvas)
        canvas->setZoom(effectiveZoom());
}

QString ReportStudioPage::reportCardLockText(const StudentRecord &learner, double threshold, bool withFigures)
{
    // The balance and the threshold are fee figures, for the fee desk's roles.
    const QString figures = withFigures
        ? QStringLiteral("Current Fee Balance: KES %1\nFee Lock Threshold: KES %2\n\n")
              .arg(QLocale().toString(learner.feeBalance, 'f', 2), QLocale().toString(threshold, 'f', 2))
        : QString();
    return QStringLiteral("Summative Report Card for %1 (%2) is locked by institutional fee policy.\n\n%3"
                          "Access to exam results and report cards is restricted until the fee balance is "
                          "cleared or authorized by the School Principal.")
        .arg(learner.fullName, learner.admissionNo, figures);
}

QList<AssessmentRecord> ReportStudioPage::reportCardMarks(const StudentRecord &learner) const
{
    DatabaseManager &db = DatabaseManager::instance();
    return db.reportCardAssessmentsForUser(
        db.currentUser(), learner.id, templateFields.term, templateFields.academicYear);
}

void ReportStudioPage::loadLearnerDocuments()
{
    DatabaseManager &db = DatabaseManager::instance();
    m_reportCardLocked = !db.canViewResults(m_learner.id);
    m_lockText = m_reportCardLocked ? reportCardLockText(
                     m_learner, db.feeLockThreshold(), RoleAccess::canManageFees(db.currentUser().role))
                                    : QString();
    // A withheld report card's marks are not even read.
    m_marks = m_reportCardLocked ? QList<AssessmentRecord>() : reportCardMarks(m_learner);
    m_marksTerm = templateFields.term;
    m_marksYear = templateFields.academicYear;
    m_payment = mayShowKind(3) ? db.newestPayment(m_learner.id) : FeeTransactionRecord();
}

void ReportStudioPage::reloadMarksIfTermChanged()
{
    if (m_reportCardLocked || m_learner.id < 1)
        return;
    if (m_marksTerm == templateFields.term && m_marksYear == templateFields.academicYear)
        return;
    m_marks = reportCardMarks(m_learner);
    m_marksTerm = templateFields.term;
    m_marksYear = templateFields.academicYear;
}

QString ReportStudioPage::printTemplateSource() const
{
    const int kind = currentKind();
    if (kind == 1 || kind == 2)
        return DocumentRenderer::idCardProofLatex(m_learner);
    if (kind == 3) {
        if (m_payment.receiptNo.trimmed().isEmpty()) {
            return QStringLiteral("% No fee payments recorded yet for %1 (%2).\n"
                                  "% Record a payment in %3 before generating an official receipt.\n")
                .arg(m_learner.fullName, m_learner.admissionNo,
                    PageNames::pointer(PageTarget::FinanceAndFees));
        }
        return DocumentRenderer::receiptLatex(m_payment, m_learner);
    }
    if (m_reportCardLocked) {
        // The policy's message as LaTeX comment lines: the source of a withheld card is not shown.
        QString source = QStringLiteral("% Report Card Locked \u2014 Fee Policy\n");
        for (const QString &line : m_lockText.split(QLatin1Char('\n')))
            source
                += line.isEmpty() ? QStringLiteral("%\n") : QStringLiteral("% ") + line + QLatin1Char('\n');
        return source;
    }
    return DocumentRenderer::reportCardLatex(m_learner, m_marks, templateFields.term,
        templateFields.academicYear, templateFields.teacherRemarks, templateFields.principalRemarks,
        templateFields.nextTermOpens);
}

void ReportStudioPage::showDocument()
{
    if (m_learner.id < 1)
        return;
    const int kind = currentKind();
    if (!mayShowKind(kind)) {
        if (canvas) {
            canvas->setDocument(
                kind, StudentRecord(), {}, {}, FeeTransactionRecord(), effectiveZoom(), templateFields);
            canvas->setNotice(RoleAccess::accessRestrictedTitle(),
                RoleAccess::accessRestrictedText(DatabaseManager::instance().currentUser().role));
        }
        if (latexSourceEdit)
            latexSourceEdit->clear();
        return;
    }
    if (canvas) {
        canvas->setDocument(
            kind, m_learner, m_sheetLearners, m_marks, m_payment, effectiveZoom(), templateFields);
        if (kind == 0 && m_reportCardLocked)
            canvas->setNotice(QStringLiteral("Report Card Locked \u2014 Fee Policy"), m_lockText);
    }
    if (latexSourceEdit)
        latexSourceEdit->setPlainText(printTemplateSource());
}

void ReportStudioPage::clearDocument()
{
    // The list can turn empty under the same window when another user signs in: the last
    // document shown (another user's learner, perhaps with marks) goes with it.
    m_learner = StudentRecord();
    m_marks.clear();
    m_payment = FeeTransactionRecord();
    m_reportCardLocked = false;
    m_lockText.clear();
    if (canvas) {
        canvas->setDocument(
            currentKind(), StudentRecord(), {}, {}, FeeTransactionRecord(), effectiveZoom(), templateFields);
        canvas->setNotice(QStringLiteral("No Learners Available"),
            QStringLiteral("No learner is available to you yet. Learners appear here once they are enrolled "
                           "and, for a teacher, within your teacher scope."));
    }
    if (latexSourceEdit)
        latexSourceEdit->clear();
}

double ReportStudioPage::effectiveZoom() const
{
    const double chosen = zoomCombo ? zoomCombo->currentData(Qt::UserRole).toDouble() : 1.0;
    if (chosen > 0.0)
        return chosen;
    const double pageWidth = currentKind() == VectorDocumentCanvas::certificateKind ? 1060.0 : 780.0;
    double available = 0;
    if (previewScroll && previewScroll->viewport() && previewScroll->viewport()->width() > 100) {
        available = previewScroll->viewport()->width();
        // The room beside the scroll bar whether it shows or not: fitted to
        // the room without it, a page short enough to take the bar away
        // would widen the room, be fitted taller, bring the bar back, and
        // so on at each resize of the preview.
        const QScrollBar *bar = previewScroll->verticalScrollBar();
        if (bar && !bar->isVisibleTo(previewScroll))
            available -= bar->sizeHint().width();
    } else
        available = std::max(400, width() - 48);
    return std::clamp((available - 72.0) / pageWidth, 0.35, 1.5);
}

void ReportStudioPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitScopeBadge(tabs, scopeBadge, engineBadge);
    if (canvas && zoomCombo && zoomCombo->currentData(Qt::UserRole).toDouble() <= 0.0)
        canvas->setZoom(effectiveZoom());
}

bool ReportStudioPage::eventFilter(QObject *watched, QEvent *event)
{
    if (previewScroll && watched == previewScroll->viewport() && event->type() == QEvent::Resize) {
        const auto *resized = static_cast<QResizeEvent *>(event);
        if (resized->size().width() != resized->oldSize().width() && canvas && zoomCombo
            && zoomCombo->currentData(Qt::UserRole).toDouble() <= 0.0)
            canvas->setZoom(effectiveZoom());
    }
    return QWidget::eventFilter(watched, event);
}

bool ReportStudioPage::isFeeDocument(int kind)
{
    return kind == 3 || kind == 6;
}

bool ReportStudioPage::mayShowKind(int kind) const
{
    return !isFeeDocument(kind) || RoleAccess::canManageFees(DatabaseManager::instance().currentUser().role);
}

bool ReportStudioPage::checkAccess()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canAccessPage(4, role) && mayShowKind(currentKind()))
        return true;
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

} // namespace orvanta
