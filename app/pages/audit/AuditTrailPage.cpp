// The activity log: the newest audit entries, a free-text filter over them,
// the verification of the whole chain and the CSV export of what is shown.
#include "app/pages/audit/AuditTrailPage.h"
#include "core/platform/ActionSteps.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "core/ui/SearchField.h"
#include "core/ui/ToolRowMore.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>

namespace orvanta {

namespace {

// The end of a background check is handed to ActionSteps::whenIdle under this entry. It is marked
// as held for the open file because the figures describe the file the check has read.
const ActionSteps::Member kVerifyResult(
    "audit.verifyResult", ActionSteps::Member::HeldFor::OpenFile, "The activity log check");

} // namespace

namespace {

// Builds the one text that serves both as a row of the list and, in lower case, as what the filter
// searches. All four values go into a single arg call, so a "%1" typed inside the details stays as
// it is and is not taken for a placeholder.
QString auditLine(const AuditLogRecord &entry)
{
    return QStringLiteral("[%1] %2 \u2014 %3: %4")
        .arg(entry.createdAt, entry.actor, entry.action, entry.details);
}

// The object name is more than a label: applyThemeStyles and onVerifyAuditLog find these buttons
// by it and use the result without a null check, so a name changed here must be changed there as
// well.
QPushButton *auditToolButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The order matters: refresh styles and fills widgets that exist only after buildUi has run.
AuditTrailPage::AuditTrailPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AuditTrailPage"));
    buildUi();
    refresh();
}

// Creates the widgets once and wires them; colours are left to applyThemeStyles, which finds
// several of these widgets by the object names set here. The filter, the two buttons and the
// export action all lead to methods of this page.
void AuditTrailPage::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("auditScroll"));
    // The content follows the width of the viewport. With the sideways scroll bar off, anything
    // wider than the page would be cut off and out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("auditContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 24);
    layout->setSpacing(16);
    scroll->setWidget(content);

    // The window's header names the page; the tool row comes first.
    auto *toolbar = new QFrame(content);
    toolbar->setObjectName(QStringLiteral("auditToolbar"));
    auto *toolbarLayout = new QVBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(8, 8, 8, 8);
    toolbarLayout->setSpacing(8);
    searchEdit = new QLineEdit(toolbar);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(
        QStringLiteral("Filter activity log by staff member, action, or keyword..."));
    // Wide enough for its hint, which says what the filter searches.
    searchEdit->setMinimumWidth(
        qMax(220, searchEdit->fontMetrics().horizontalAdvance(searchEdit->placeholderText()) + 60));
    searchEdit->setClearButtonEnabled(true);
    QPushButton *verifyButton
        = auditToolButton(QStringLiteral("Verify Activity Log"), "verifyButton", toolbar);
    QPushButton *refreshButton = auditToolButton(QStringLiteral("Refresh"), "refreshButton", toolbar);
    refreshButton->setProperty("class", QStringLiteral("SecondaryButton"));
    QAction *exportAction = toolRowAction(QStringLiteral("Export CSV"), QStringLiteral("exportButton"), this);
    QToolButton *moreButton = toolRowMoreButton({exportAction}, toolbar);
    // A label only: who may open the page is decided by the main window.
    auto *badge = new QLabel(QStringLiteral("Principal / Admin Access"), toolbar);
    badge->setObjectName(QStringLiteral("auditAccessBadge"));
    toolbarLayout->addWidget(
        AppTheme::createFlowRow({searchEdit, verifyButton, refreshButton, moreButton, badge}, toolbar, 8, 8));
    layout->addWidget(toolbar);

    // While the chain is checked the page stays in use; this row says how far
    // the check has come.
    m_verifyProgressRow = new QWidget(content);
    m_verifyProgressRow->setObjectName(QStringLiteral("verifyProgressRow"));
    auto *progressLayout = new QHBoxLayout(m_verifyProgressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_verifyProgressBar = new QProgressBar(m_verifyProgressRow);
    m_verifyProgressBar->setObjectName(QStringLiteral("verifyProgressBar"));
    m_verifyProgressBar->setMaximumWidth(220);
    m_verifyProgressBar->setTextVisible(false);
    m_verifyProgressLabel = new QLabel(m_verifyProgressRow);
    m_verifyProgressLabel->setObjectName(QStringLiteral("verifyProgressLabel"));
    m_verifyProgressLabel->setTextFormat(Qt::PlainText);
    progressLayout->addWidget(m_verifyProgressBar);
    progressLayout->addWidget(m_verifyProgressLabel, 1);
    // Hidden until onVerifyAuditLog starts a background check, and hidden again once that check
    // has been dealt with.
    m_verifyProgressRow->hide();
    layout->addWidget(m_verifyProgressRow);
    // The checking thread never touches a widget. This timer lets the page fetch the figures
    // itself, about ten times a second, however often the thread reports them. It runs only while
    // a check is under way.
    m_verifyProgressTimer = new QTimer(this);
    m_verifyProgressTimer->setInterval(100);
    connect(m_verifyProgressTimer, &QTimer::timeout, this, &AuditTrailPage::showVerifyProgress);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("auditCard"));
    card->setProperty("class", QStringLiteral("ContentCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 14, 16, 16);
    cardLayout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Recent Activity"), card);
    heading->setObjectName(QStringLiteral("auditHeading"));
    cardLayout->addWidget(heading);
    logList = new QListWidget(card);
    logList->setObjectName(QStringLiteral("logList"));
    logList->setWordWrap(true);
    // Long lines wrap; a sideways scroll would only hide their ends.
    logList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the page's height; a small screen still shows its rows
    // without scrolling the page.
    logList->setMinimumHeight(160);
    // The list is for reading only: no selection, no editing and no keyboard focus, so the focus
    // can stay in the search box.
    logList->setSelectionMode(QAbstractItemView::NoSelection);
    logList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    logList->setFocusPolicy(Qt::NoFocus);
    cardLayout->addWidget(logList, 1);
    // Takes the place of the list in the card. Both have the same stretch, and onSearchChanged
    // shows exactly one of the two.
    m_emptyLabel = new QLabel(card);
    m_emptyLabel->setObjectName(QStringLiteral("auditEmptyLabel"));
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->hide();
    cardLayout->addWidget(m_emptyLabel, 1);
    layout->addWidget(card, 1);

    // The filter runs once typing pauses, not at every keystroke.
    debounceSearch(searchEdit, [this] { onSearchChanged(searchEdit->text()); });
    bindFindShortcut(this, searchEdit);
    connect(verifyButton, &QPushButton::clicked, this, &AuditTrailPage::onVerifyAuditLog);
    connect(refreshButton, &QPushButton::clicked, this, &AuditTrailPage::refresh);
    connect(exportAction, &QAction::triggered, this, &AuditTrailPage::onExportAuditLog);
}

// Gives the focus to the search box each time the page is shown. The entries are not reloaded
// here; that is the work of refresh.
void AuditTrailPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The search is what a user comes to this page for.
    searchEdit->setFocus(Qt::OtherFocusReason);
}

// Applies the colours of the current theme, and does nothing if they are already in place. refresh
// calls it first, so a changed theme reaches this page with its next refresh. It needs the widgets
// of buildUi, since the findChild results are used unchecked.
void AuditTrailPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    // Remembers the theme as 1 for dark and 0 for light. A second call in dark mode compares 1
    // with 1 and returns before any style sheet is parsed again.
    m_styledDark = int(dark);
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    const QString page = dark ? colours.page : QStringLiteral("#f1f5f9");
    findChild<QScrollArea *>(QStringLiteral("auditScroll"))
        ->setStyleSheet(
            QStringLiteral("QScrollArea#auditScroll, QWidget#auditContent { background: %1; }").arg(page));
    findChild<QLabel *>(QStringLiteral("auditAccessBadge"))
        ->setStyleSheet(
            QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; font-weight: bold; "
                           "font-size: 11px; border-radius: 6px; padding: 4px 10px;")
                .arg(AppTheme::themed("#fee2e2", "#450a0a"), AppTheme::themed("#991b1b", "#fecaca"),
                    AppTheme::themed("#fecaca", "#7f1d1d")));
    findChild<QFrame *>(QStringLiteral("auditToolbar"))
        ->setStyleSheet(QStringLiteral(
            "QFrame#auditToolbar { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(colours.card, colours.cardBorder));
    searchEdit->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; font-size: 12px; }")
            .arg(AppTheme::themed("#cbd5e1", "#334155")));
    // A template with two places: %1 is the button's normal background and %2 the one under the
    // mouse.
    const QString solid
        = QStringLiteral("QPushButton { background-color: %1; color: #ffffff; font-weight: bold; "
                         "font-size: 12px; border: none; border-radius: 6px; padding: 7px 14px; }"
                         "QPushButton:hover { background-color: %2; }");
    findChild<QPushButton *>(QStringLiteral("verifyButton"))
        ->setStyleSheet(solid.arg(QStringLiteral("#2563eb"), QStringLiteral("#1d4ed8")));
    findChild<QPushButton *>(QStringLiteral("refreshButton"))
        ->setStyleSheet(QStringLiteral("font-size: 12px;"));
    findChild<QLabel *>(QStringLiteral("auditHeading"))
        ->setStyleSheet(
            QStringLiteral("font-size: 14px; font-weight: 800; color: %1; background: transparent;")
                .arg(colours.heading));
    m_emptyLabel->setStyleSheet(
        QStringLiteral("font-size: 13px; color: %1; background: transparent; padding: 24px;")
            .arg(colours.muted));
    // A console in both themes.
    logList->setStyleSheet(QStringLiteral(
        "QListWidget { background-color: #0f172a; color: #38bdf8; font-family: monospace; font-size: 12px; "
        "border: 1px solid #1e293b; border-radius: 8px; padding: 4px; }"
        "QListWidget::item { border-bottom: 1px solid #1e293b; padding: 4px 2px; }"
        "QListWidget::item:hover { background-color: #1e293b; color: #ffffff; }"));
}

// Reloads the newest entries, at most kLoadedEntries of them, and rebuilds the two lists of lines
// beside them. Index i means the same entry in m_entries, logLines and m_lowerLines; the filter
// and the export rely on that, so the three must change together.
void AuditTrailPage::refresh()
{
    applyThemeStyles();
    logLines.clear();
    m_lowerLines.clear();
    m_entries = DatabaseManager::instance().auditEntries(kLoadedEntries);
    logLines.reserve(m_entries.size());
    m_lowerLines.reserve(m_entries.size());
    for (const AuditLogRecord &entry : std::as_const(m_entries)) {
        logLines.append(auditLine(entry));
        // Lowered once per load, so that a filter run has only the query to convert, not every
        // line.
        m_lowerLines.append(logLines.constLast().toLower());
    }
    // The query in the box stays and applies to the new lines at once.
    onSearchChanged(searchEdit->text());
}

// Shows the lines that contain the query, ignoring case and outer spaces; an empty query shows
// them all. The search runs over the whole line, so the time matches as well as the user, action
// and details. It also records which entries are shown, for the export.
void AuditTrailPage::onSearchChanged(const QString &query)
{
    const QString needle = query.trimmed().toLower();
    QStringList shown;
    m_shownEntries.clear();
    for (int i = 0; i < logLines.size(); ++i) {
        if (needle.isEmpty() || m_lowerLines.at(i).contains(needle)) {
            shown.append(logLines.at(i));
            m_shownEntries.append(i);
        }
    }
    // Painting is held back between emptying and refilling, so the list does not flicker through
    // an empty state.
    logList->setUpdatesEnabled(false);
    logList->clear();
    logList->addItems(shown);
    logList->setUpdatesEnabled(true);
    // An empty console says why it is empty.
    if (logLines.isEmpty())
        m_emptyLabel->setText(QStringLiteral("No activity recorded yet. Sign-ins, changes to records and "
                                             "payments appear here as they happen."));
    else if (shown.isEmpty())
        m_emptyLabel->setText(QStringLiteral("No loaded entry matches \u201c%1\u201d.").arg(query.trimmed()));
    m_emptyLabel->setVisible(shown.isEmpty());
    logList->setVisible(!shown.isEmpty());
}

// What the checking thread and the page share: the thread writes the
// figures, the page reads them (the result once the thread has finished).
struct AuditTrailPage::VerifyRun
{
    // These three are atomic because both threads use them while the check runs: the thread writes
    // the counts and the page sets the flag. The plain members below are written by the thread
    // alone and may be read only after it has finished.
    std::atomic_int checked{0};
    std::atomic_int total{0};
    std::atomic_bool cancel{false};
    bool opened = false;
    bool intact = false;
    int verified = 0;
    int brokenId = 0;
};

// Stands below VerifyRun because it reaches into that struct and needs its full definition.
AuditTrailPage::~AuditTrailPage()
{
    // A thread must not be destroyed while it runs; the check stops at its
    // next look at the flag.
    if (m_verifyThread) {
        // Must come before the wait; otherwise closing the page would last as long as the rest of
        // the check.
        m_verifyRun->cancel = true;
        m_verifyThread->wait();
        // Deleted directly, as QThread::create returns a thread without a parent and the finished
        // handler, which would otherwise dispose of it, no longer runs for a page being destroyed.
        delete m_verifyThread;
    }
}

// Checks the chain on a thread of its own when the database is a file, otherwise directly on this
// connection. The background path runs in this order: create the shared figures, create the
// thread, connect its end, show the progress, start. The result is shown only from the finished
// handler.
void AuditTrailPage::onVerifyAuditLog()
{
    // One check at a time: the pointer is set from here until the finished handler clears it.
    if (m_verifyThread)
        return;
    const DatabaseManager &db = DatabaseManager::instance();
    const QString path = db.dbPath();
    // A school that is not a file cannot be read by a second connection: it
    // is checked here.
    if (!db.isOpen() || path.isEmpty() || path == QLatin1String(":memory:")) {
        // This path blocks the page until the check is done, so it shows no progress row.
        int verified = 0;
        int brokenId = 0;
        const bool intact = db.verifyAuditChain(&verified, &brokenId);
        showVerifyResult(intact, verified, brokenId);
        return;
    }
    // Shared ownership: the thread's function and the finished handler each hold a copy, so the
    // figures outlive whichever of them ends first.
    auto run = std::make_shared<VerifyRun>();
    m_verifyRun = run;
    // Its result is of the file it reads now, and of no other.
    const ActionSteps::Arrival began = ActionSteps::arrivalNow();
    // The path and the figures are captured by value and the page itself is not, so the thread has
    // no way to reach a widget.
    m_verifyThread = QThread::create([run, path] {
        run->intact = DatabaseManager::verifyAuditChainOfFile(
            path, &run->verified, &run->brokenId,
            [&run = *run](int checked, int total) {
                run.checked = checked;
                run.total = total;
            },
            &run->cancel, &run->opened);
    });
    QThread *thread = m_verifyThread;
    // With the page as context, the handler runs in the page's thread, not in the one that has
    // just ended. It is connected before the start, so even a very short check cannot finish
    // unnoticed.
    connect(thread, &QThread::finished, this, [this, thread, run, began] {
        thread->deleteLater();
        // Cleared together with the deleteLater above, so that the destructor neither waits for
        // this thread nor deletes it a second time.
        m_verifyThread = nullptr;
        // Its box, and the check on this connection, wait for the end of
        // another action's steps under way (a batch's open transaction).
        const auto putBack = [this] {
            m_verifyProgressTimer->stop();
            m_verifyProgressRow->hide();
            findChild<QPushButton *>(QStringLiteral("verifyButton"))->setEnabled(true);
        };
        // The same putBack is used ahead of a result and passed as the last argument, so the
        // button and the progress row are restored in one way only.
        ActionSteps::whenIdle(
            kVerifyResult, this, began,
            [this, run, putBack](const ActionSteps::Arrival &) {
                putBack();
                // False means the check could not open the file for itself, so its figures say
                // nothing about the chain. The check is then made below on the page's own
                // connection.
                if (run->opened) {
                    showVerifyResult(run->intact, run->verified, run->brokenId);
                    return;
                }
                int verified = 0;
                int brokenId = 0;
                const bool intact = DatabaseManager::instance().verifyAuditChain(&verified, &brokenId);
                showVerifyResult(intact, verified, brokenId);
            },
            putBack);
    });
    findChild<QPushButton *>(QStringLiteral("verifyButton"))->setEnabled(false);
    // Called once before the row appears. The new run still has a total of 0, so the row opens
    // with the busy bar and not with the last figures of an earlier check.
    showVerifyProgress();
    m_verifyProgressRow->show();
    m_verifyProgressTimer->start();
    thread->start();
}

// Copies the thread's counts to the bar and its label; called by the timer and once at the start
// of a check.
void AuditTrailPage::showVerifyProgress()
{
    if (!m_verifyRun)
        return;
    // Each count is read once into a local, so the bar and the label agree even if the thread
    // moves on in between.
    const int total = m_verifyRun->total;
    const int checked = m_verifyRun->checked;
    // Until the entries are counted the bar only says that work goes on.
    m_verifyProgressBar->setRange(0, total > 0 ? total : 0);
    // The thread stores the checked count before the total, so a first look may find 500 checked
    // of 0. The smaller of the two keeps the value within the range.
    m_verifyProgressBar->setValue(qMin(checked, total));
    m_verifyProgressLabel->setText(total > 0 ? QStringLiteral("Verifying the activity log… %1 of %2 entries")
                                                   .arg(displayNumber(checked), displayNumber(total))
                                             : QStringLiteral("Verifying the activity log…"));
}

// The common end of the direct check, the background check and the fallback. When the chain is
// broken, verified is the number of records checked and brokenId the record the message names.
void AuditTrailPage::showVerifyResult(bool intact, int verified, int brokenId)
{
    if (intact) {
        Prompt::information(this, QStringLiteral("Activity Log Verified"),
            QStringLiteral(
                "Verification complete: all %1 activity log entries are intact and have not been altered.")
                .arg(displayNumber(verified)));
    } else {
        Prompt::warning(this, QStringLiteral("Activity Log Discrepancy Found"),
            QStringLiteral(
                "A modification outside the normal application workflow was detected around activity "
                "record #%1 (checked %2 records).")
                .arg(brokenId)
                .arg(displayNumber(verified)));
    }
}

// Works from its argument alone. Each value passes through csvQuote before the commas are added,
// and an empty list gives just the header row. The hash is exported although the list on the page
// does not show it.
QString AuditTrailPage::activityLogCsv(const QList<AuditLogRecord> &entries)
{
    // One column per member, so that a spreadsheet sorts and filters it; the
    // writer turns the line feeds into the platform's line ends.
    QString csv = QStringLiteral("Time,User,Action,Details,Hash\n");
    for (const AuditLogRecord &entry : entries) {
        csv += QStringList{csvQuote(entry.createdAt), csvQuote(entry.actor), csvQuote(entry.action),
                   csvQuote(entry.details), csvQuote(entry.entryHash)}
                   .join(QLatin1Char(','))
            + QLatin1Char('\n');
    }
    return csv;
}

void AuditTrailPage::onExportAuditLog()
{
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Activity Log"),
        QStringLiteral("activity_log.csv"), QStringLiteral("CSV Files (*.csv)"));
    // An empty path means that no file was chosen, so the export ends without a message.
    if (path.isEmpty())
        return;
    // What the filter shows.
    QList<AuditLogRecord> shown;
    shown.reserve(m_shownEntries.size());
    // The indexes and the entries are both read after the dialog has closed, so they belong to the
    // same load.
    for (const int index : std::as_const(m_shownEntries))
        shown.append(m_entries.at(index));
    QString error;
    // On failure the writer's own text is added to the message, and the return keeps the
    // completion notice from following it.
    if (!GeneratedFiles::writeSpreadsheetCsv(path, activityLogCsv(shown), &error)) {
        Prompt::warning(this, QStringLiteral("Export Failed"),
            QStringLiteral("Could not write to file: %1").arg(path) + QLatin1Char('\n') + error);
        return;
    }
    Prompt::information(this, QStringLiteral("Export Complete"),
        QStringLiteral("Exported %1 activity log entries to %2")
            .arg(displayNumber(m_shownEntries.size()), path));
}

} // namespace orvanta
