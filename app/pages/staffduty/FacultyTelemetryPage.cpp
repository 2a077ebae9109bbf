/*
 * Shows staff sign-ins, lesson and duty counts, duty chips and a staff table, all read from the
 * database singleton. buildUi() creates the fixed widgets once; refreshAll() then rewrites texts,
 * chips and rows, and needs those widgets to exist. Theme colours travel two ways: one style sheet
 * on the scroll area, set when the theme differs from styledDark, and colours set on single table
 * cells by colourRows(). Layout follows the width separately: resizeEvent() regroups the four
 * cards, and a zero-delay timer refits the subject column after the window or a column changes
 * size.
 */
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "core/records/PageNames.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FlowLayout.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {

namespace {

// The em dash that stands for a missing value in table cells, and for a card's figure and caption
// until the first refresh fills them.
const QString kBoardDash = QString(QChar(0x2014));

// The board's colours for the theme in use when a refresh starts.
struct DutyBoardPalette
{
    QString page;
    QString title;
    QString subtitle;
    QString card;
    QString cardBorder;
    QString cardText;
    QString alternateRow;
    QString headerBackground;
    QString headerText;
    QString green;
    QString sky;
    QString violet;
    QString action;
    QString muted;
};

// The initialiser is positional: its fourteen values must stay in the order of the struct's
// fields. All are strings, so two swapped entries would still compile and merely show the wrong
// colours.
DutyBoardPalette dutyBoardPalette()
{
    using AppTheme::themed;
    return {themed("#f8fafc", "#0b0f19"), themed("#0f172a", "#f8fafc"), themed("#64748b", "#94a3b8"),
        themed("#ffffff", "#111827"), themed("#e2e8f0", "#1f2937"), themed("#0f172a", "#f8fafc"),
        themed("#f8fafc", "#161f30"), themed("#f8fafc", "#070a12"), themed("#475569", "#38bdf8"),
        themed("#047857", "#34d399"), themed("#0284c7", "#7dd3fc"), themed("#7c3aed", "#c084fc"),
        themed("#2563eb", "#38bdf8"),
        // The grey of "not yet" texts: the light one is too dim on the dark cards.
        themed("#64748b", "#94a3b8")};
}

// Used for the member, sign-in and action cells. refreshAll() builds it once per refresh and
// shares it among the rows.
QFont boardCellFont()
{
    QFont font(QStringLiteral("Inter"), 9);
    font.setWeight(QFont::Bold);
    return font;
}

// The result goes into the label's own sheet, which applyPalette() does not replace, so a theme
// switch leaves the figure's colour alone.
QString dutyBoardValueStyle(const char *colour)
{
    return QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(QLatin1String(colour));
}

// A label for text that may come from the database: never read as markup.
QLabel *dutyBoardPlainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

FacultyTelemetryPage::FacultyTelemetryPage(QWidget *parent)
    : QWidget(parent)
{
    // Must come first: refreshAll() uses the labels, the chip host and the table without checking
    // them for null.
    buildUi();
    refreshAll();
}

void FacultyTelemetryPage::buildUi()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("staffBoardScrollArea"));
    // The content takes the width of the viewport and sideways scrolling is off, so narrow windows
    // are handled by regrouping the cards in resizeEvent().
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(scrollArea);

    contentWidget = new QWidget(scrollArea);
    contentWidget->setObjectName(QStringLiteral("staffBoardContent"));
    scrollArea->setWidget(contentWidget);
    auto *content = new QVBoxLayout(contentWidget);
    content->setContentsMargins(24, 20, 24, 24);
    content->setSpacing(16);

    kpiGrid = new QGridLayout();
    kpiGrid->setSpacing(14);
    // buildKpiCard() makes contentWidget the parent of the card, so that widget has to exist by
    // now. It also hands back the two labels through the pointers, which is why their names and
    // styles are set only after these calls. The caption names must match the selectors in
    // applyPalette(), or the captions lose their colours.
    staffCard = buildKpiCard(0xF0C0, QStringLiteral("ACTIVE STAFF"), &staffValueLabel, &staffCaptionLabel);
    signedInCard
        = buildKpiCard(0xF017, QStringLiteral("SIGNED IN TODAY"), &signedInValueLabel, &signedInCaptionLabel);
    lessonsCard
        = buildKpiCard(0xF02D, QStringLiteral("TIMETABLE LESSONS"), &lessonsValueLabel, &lessonsCaptionLabel);
    dutyCard = buildKpiCard(0xF058, QStringLiteral("DUTY ASSIGNMENTS"), &dutyValueLabel, &dutyCaptionLabel);
    staffValueLabel->setObjectName(QStringLiteral("staffValueLabel"));
    staffCaptionLabel->setObjectName(QStringLiteral("staffCaptionLabel"));
    signedInValueLabel->setObjectName(QStringLiteral("signedInValueLabel"));
    signedInCaptionLabel->setObjectName(QStringLiteral("signedInCaptionLabel"));
    lessonsValueLabel->setObjectName(QStringLiteral("lessonsValueLabel"));
    lessonsCaptionLabel->setObjectName(QStringLiteral("lessonsCaptionLabel"));
    dutyValueLabel->setObjectName(QStringLiteral("dutyValueLabel"));
    dutyCaptionLabel->setObjectName(QStringLiteral("dutyCaptionLabel"));
    // The figures keep their colours in both themes.
    staffValueLabel->setStyleSheet(dutyBoardValueStyle("#10b981"));
    signedInValueLabel->setStyleSheet(dutyBoardValueStyle("#38bdf8"));
    lessonsValueLabel->setStyleSheet(dutyBoardValueStyle("#a855f7"));
    dutyValueLabel->setStyleSheet(dutyBoardValueStyle("#10b981"));
    QFrame *const cards[] = {staffCard, signedInCard, lessonsCard, dutyCard};
    // One row of four, in step with the initial kpiColumns of 4: resizeEvent() leaves the grid
    // alone until the width asks for another number of columns.
    for (int column = 0; column < 4; ++column) {
        kpiGrid->addWidget(cards[column], 0, column);
        kpiGrid->setColumnStretch(column, 1);
    }
    content->addLayout(kpiGrid);

    todCard = new QFrame(contentWidget);
    todCard->setObjectName(QStringLiteral("TodCard"));
    auto *todLayout = new QVBoxLayout(todCard);
    todLayout->setContentsMargins(16, 14, 16, 14);
    todLayout->setSpacing(10);
    todTitleLabel = new QLabel(QStringLiteral("TEACHER-ON-DUTY ROSTER"), todCard);
    todTitleLabel->setObjectName(QStringLiteral("todTitleLabel"));
    todTitleLabel->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: 800; color: #f59e0b; letter-spacing: 0.5px;"));
    todLayout->addWidget(todTitleLabel);
    todChipHost = new QWidget(todCard);
    todChipHost->setObjectName(QStringLiteral("todChipHost"));
    // Installed on the host as its layout; fillDutyChips() gets it back through
    // todChipHost->layout(), so no pointer to it is kept.
    new FlowLayout(todChipHost, 0, 10, 8);
    todLayout->addWidget(todChipHost);
    content->addWidget(todCard);

    tableCard = new QFrame(contentWidget);
    tableCard->setObjectName(QStringLiteral("TableCard"));
    auto *tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(16, 14, 16, 16);
    tableLayout->setSpacing(12);
    tableTitleLabel = new QLabel(QStringLiteral("Teaching & Support Staff Status"), tableCard);
    tableTitleLabel->setObjectName(QStringLiteral("tableTitleLabel"));
    tableTitleLabel->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 800;"));
    tableTitleLabel->setWordWrap(true);
    // The page's one action sits on the table's own title row: the header of
    // the window already names the page.
    openTimetableButton
        = new QPushButton(QStringLiteral("%1  Open Timetable").arg(AppTheme::iconGlyph(0xF073)), tableCard);
    openTimetableButton->setObjectName(QStringLiteral("openTimetableButton"));
    openTimetableButton->setCursor(Qt::PointingHandCursor);
    openTimetableButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2563eb, stop:1 #1d4ed8); "
        "color: #ffffff; font-weight: 700; font-size: 13px; padding: 7px 16px; border-radius: 8px; border: "
        "none; "
        "}QPushButton:hover { background: #1d4ed8; }"));
    // The page does not switch anything itself: it emits the index 7, and whoever is connected to
    // the signal does the navigation.
    connect(openTimetableButton, &QPushButton::clicked, this, [this] { emit navigateRequested(7); });
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    // The title takes the spare width and wraps when there is little, while the button keeps its
    // own size.
    titleRow->addWidget(tableTitleLabel, 1);
    titleRow->addWidget(openTimetableButton, 0);
    tableLayout->addLayout(titleRow);
    staffEmptyNote = new QLabel(QStringLiteral("No staff members added yet. Add teachers and support staff "
                                               "under %1; their sign-in status, lessons and duty posts "
                                               "then show here.")
                                    .arg(PageNames::pointer(PageTarget::StaffDirectory)),
        tableCard);
    staffEmptyNote->setObjectName(QStringLiteral("staffEmptyNote"));
    staffEmptyNote->setWordWrap(true);
    staffEmptyNote->setAlignment(Qt::AlignCenter);
    staffEmptyNote->setMinimumHeight(120);
    // Hidden until refreshAll() decides; from then on exactly one of the note and the table is set
    // visible.
    staffEmptyNote->hide();
    tableLayout->addWidget(staffEmptyNote);

    // Columns are addressed by number elsewhere: refreshAll() fills 0 to 7, colourRows() uses 3
    // and 7, and fitSubjectColumn() uses 4. Moving a column means changing the header labels, the
    // resize modes and all of these together.
    staffTable = new QTableWidget(0, 8, tableCard);
    staffTable->setObjectName(QStringLiteral("staffTable"));
    staffTable->setHorizontalHeaderLabels(
        {QStringLiteral("Staff Member"), QStringLiteral("Department"), QStringLiteral("Class Assigned"),
            QStringLiteral("Sign-In Status"), QStringLiteral("Current Subject & Room"),
            QStringLiteral("Weekly Load"), QStringLiteral("Duty Post"), QStringLiteral("Action")});
    staffTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *header = staffTable->horizontalHeader();
    // Six columns follow their contents, column 4 takes what is left, and column 6 starts at a set
    // width that the user can drag.
    for (int column : {0, 1, 2, 3, 5, 7})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    header->setSectionResizeMode(6, QHeaderView::Interactive);
    // Wide enough for the usual posts ("Dining Hall", "Dormitories") while the
    // whole row, its action included, still fits a laptop screen.
    staffTable->setColumnWidth(6, 150);
    staffTable->verticalHeader()->setVisible(false);
    staffTable->verticalHeader()->setDefaultSectionSize(48);
    staffTable->setAlternatingRowColors(true);
    staffTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    staffTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    staffTable->setMinimumHeight(420);
    // The stretching column gets what the others leave, which on a laptop
    // screen is less than its own title; it then keeps its title's width and
    // the table scrolls sideways instead.
    subjectColumnFit = new QTimer(this);
    // A single shot with no delay runs once control is back in the event loop, and starting it
    // again while it waits only restarts it. A burst of resized sections therefore ends in one
    // fit, made after the header has finished its own layout.
    subjectColumnFit->setSingleShot(true);
    subjectColumnFit->setInterval(0);
    connect(subjectColumnFit, &QTimer::timeout, this, &FacultyTelemetryPage::fitSubjectColumn);
    // sectionResized carries three integers, the first being the section's index. Choosing the
    // overload of start() without arguments keeps that index from being taken as an interval in
    // milliseconds.
    connect(header, &QHeaderView::sectionResized, subjectColumnFit, qOverload<>(&QTimer::start));
    tableLayout->addWidget(staffTable);
    content->addWidget(tableCard);
}

// Both label pointers are written without a check, so they must not be null. The labels belong to
// the card and the card to contentWidget; the caller keeps plain pointers and deletes nothing.
QFrame *FacultyTelemetryPage::buildKpiCard(
    int iconCodePoint, const QString &title, QLabel **valueLabel, QLabel **captionLabel)
{
    auto *card = new QFrame(contentWidget);
    card->setObjectName(QStringLiteral("KpiCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout();
    auto *titleText = new QLabel(title, card);
    titleText->setStyleSheet(QStringLiteral(
        "font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.5px;"));
    top->addWidget(titleText, 1);
    auto *icon = new QLabel(AppTheme::iconGlyph(iconCodePoint), card);
    icon->setFont(AppTheme::iconFont(13));
    top->addWidget(icon);
    layout->addLayout(top);

    *valueLabel = new QLabel(kBoardDash, card);
    layout->addWidget(*valueLabel);
    *captionLabel = new QLabel(kBoardDash, card);
    (*captionLabel)->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
    layout->addWidget(*captionLabel);
    return card;
}

// The theme's colours of the whole board in one style sheet on the scroll
// area, the top of everything the page shows: setting a sheet polishes the
// widget and all its children again, so one sheet costs one pass over the
// page where a sheet per card and label cost a pass over each of their
// subtrees, twice over the whole page. The widgets' own sheets keep what is
// the same in both themes.
void FacultyTelemetryPage::applyPalette()
{
    const DutyBoardPalette colours = dutyBoardPalette();
    const QString caption = QStringLiteral("QLabel#%1 { color: %2; }");
    // setStyleSheet() replaces the whole previous sheet, so every rule has to be in this one
    // string. Each piece gets its own arg() call before the pieces are joined, which is why the
    // numbering starts again at %1 in each. A rule matches by object name, so renaming a widget in
    // buildUi() means renaming it here too.
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea#staffBoardScrollArea { background-color: %1; border: none; }"
                       // Only the content widget itself: a rule without a selector would
                       // paint the page colour behind every label on the cards as well.
                       "QWidget#staffBoardContent { background-color: %1; }"
                       "QLabel#staffEmptyNote { font-size: 13px; color: %2; }")
            .arg(colours.page, colours.subtitle)
        + QStringLiteral(
            "QFrame#KpiCard { background-color: %1; border: 1px solid %2; border-radius: 10px; }"
            "QFrame#TodCard { background-color: %1; border: 1px solid %2; border-left: 4.5px solid #f59e0b; "
            "border-radius: 10px; }"
            "QFrame#TableCard { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
              .arg(colours.card, colours.cardBorder)
        + caption.arg(QStringLiteral("staffCaptionLabel"), colours.green)
        + caption.arg(QStringLiteral("signedInCaptionLabel"), colours.sky)
        + caption.arg(QStringLiteral("lessonsCaptionLabel"), colours.violet)
        + caption.arg(QStringLiteral("dutyCaptionLabel"), colours.green)
        + QStringLiteral("QLabel#todHintLabel { font-size: 12px; color: %1; }"
                         "QLabel#tableTitleLabel { font-size: 14px; font-weight: 800; color: %2; }")
              .arg(colours.muted, colours.cardText)
        + QStringLiteral(
            "QTableWidget#staffTable { border: 1px solid %1; border-radius: 8px; font-size: 12px; "
            "background: %2; alternate-background-color: %3; color: %4; }"
            "QTableWidget#staffTable QHeaderView::section { background-color: %5; color: %6; "
            "font-weight: 800; font-size: 11px; text-transform: uppercase; padding: 8px; "
            "border: 1px solid %1; }")
              .arg(colours.cardBorder, colours.card, colours.alternateRow, colours.cardText,
                  colours.headerBackground, colours.headerText));
}

void FacultyTelemetryPage::refreshAll()
{
    // The theme is read at every refresh, but the style sheets are set again
    // only when it changed: re-styling the table costs more than its rows.
    const int dark = AppTheme::isDarkMode() ? 1 : 0;
    // styledDark starts at -1, which equals neither 0 nor 1, so the first refresh always sets the
    // sheet.
    if (dark != styledDark) {
        styledDark = dark;
        applyPalette();
    }

    const DatabaseManager &db = DatabaseManager::instance();
    const DashboardMetrics metrics = db.dashboardStatistics();
    const QList<StaffRecord> staff = db.staffMembers(QString());
    // This week's roster, as the snapshot's duty posts: the roster keeps the
    // earlier weeks as its history, and those are nobody's duty today.
    const QList<TeacherDutyRecord> duties = db.currentTeacherDuties();
    const int lessonCount = int(db.allTimetableEntries().size());

    const int staffCount = int(staff.size());
    const int clockedIn = metrics.teachersPresent;
    // No staff gives 0 instead of a division by zero, and the result is capped at 100. Multiplying
    // by 100.0 first keeps the division in floating point: 18 of 24 gives 75.0, and 5 of 4 would
    // give 125 and is shown as 100.0. The caption prints the two counts uncapped.
    const double rate = staffCount < 1 ? 0.0 : std::min(100.0, 100.0 * clockedIn / staffCount);

    staffValueLabel->setText(displayNumber(staffCount));
    staffCaptionLabel->setText(staffCount < 1
            ? QStringLiteral("No staff members added yet")
            : QStringLiteral("%1 signed in today").arg(displayNumber(clockedIn)));
    // The second percent sign has no digit after it, so arg() leaves it as text: 75.0 becomes
    // "75.0%".
    signedInValueLabel->setText(QStringLiteral("%1%").arg(rate, 0, 'f', 1));
    signedInCaptionLabel->setText(clockedIn < 1
            ? QStringLiteral("Waiting for today's check-ins")
            : QStringLiteral("%1/%2 staff checked in today")
                  .arg(displayNumber(clockedIn), displayNumber(staffCount)));
    lessonsValueLabel->setText(displayNumber(lessonCount));
    lessonsCaptionLabel->setText(lessonCount < 1
            ? QStringLiteral("No timetable generated yet")
            : displayCount(lessonCount, QStringLiteral("scheduled weekly lesson"),
                QStringLiteral("scheduled weekly lessons")));
    dutyValueLabel->setText(displayNumber(duties.size()));
    dutyCaptionLabel->setText(duties.isEmpty() ? QStringLiteral("Assign duties in Timetable & Duties")
                                               : QStringLiteral("Active weekly duty posts"));
    fillDutyChips(duties);

    // Emptied before the early return below, so a school that no longer has staff keeps no old
    // rows behind the note, and a later theme switch finds none to colour.
    staffTable->setRowCount(0);
    const QList<FacultyPresenceRecord> &presence = metrics.facultyPresence;
    // Both lists must be empty for the note to appear; either one alone is enough to fill the
    // table.
    const bool empty = presence.isEmpty() && staff.isEmpty();
    staffEmptyNote->setVisible(empty);
    staffTable->setVisible(!empty);
    if (empty)
        return;

    const QFont cellFont = boardCellFont();
    // The presence list is preferred and the plain staff list is the fallback. The row count is
    // taken from the list that is then indexed, which keeps at(row) within bounds.
    const bool fromSnapshot = !presence.isEmpty();
    const int rows = fromSnapshot ? int(presence.size()) : staffCount;
    // One step for the whole table: no relayout per row.
    TableFill staffTableFill(staffTable);
    staffTable->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        // These starting values are what a fallback row shows, since a staff record sets just the
        // member and the department: a dash for class and lesson, "Not checked in", zero periods
        // and "None" as duty post.
        QString member;
        QString department;
        QString homeroom = kBoardDash;
        QString clockIn = QStringLiteral("Not checked in");
        QString lesson = kBoardDash;
        QString load = displayCount(0, QStringLiteral("period"), QStringLiteral("periods"));
        QString dutyPost = QStringLiteral("None");
        if (fromSnapshot) {
            const FacultyPresenceRecord &p = presence.at(row);
            // The arg() overload with two strings fills both places in one pass, so a name that
            // itself contains "%2" is not expanded.
            member = QStringLiteral("%1 (%2)").arg(p.fullName, p.staffNo);
            department = p.department;
            if (!p.homeroom.isEmpty())
                homeroom = p.homeroom;
            if (!p.clockIn.isEmpty())
                clockIn = p.clockIn;
            // With a room the cell reads like "Physics (Lab 2)", without one just "Physics"; this
            // avoids an empty pair of brackets.
            lesson = p.currentRoom.isEmpty() ? p.currentSubject
                                             : QStringLiteral("%1 (%2)").arg(p.currentSubject, p.currentRoom);
            load = displayCount(p.weeklyPeriods, QStringLiteral("period"), QStringLiteral("periods"));
            dutyPost = p.duty.isEmpty() ? kBoardDash : p.duty;
        } else {
            const StaffRecord &s = staff.at(row);
            member = QStringLiteral("%1 (%2)").arg(s.fullName, s.staffNo);
            department = s.roleDepartment;
        }
        // Applies to rows from either list.
        if (department.isEmpty())
            department = QStringLiteral("Teaching");

        auto *memberItem = textItem(member);
        memberItem->setFont(cellFont);
        // setItem() gives the item to the table, which deletes it when the rows are cleared at the
        // next refresh.
        staffTable->setItem(row, 0, memberItem);
        staffTable->setItem(row, 1, textItem(department));
        staffTable->setItem(row, 2, textItem(homeroom));
        auto *clockItem = textItem(clockIn);
        clockItem->setFont(cellFont);
        staffTable->setItem(row, 3, clockItem);
        staffTable->setItem(row, 4, textItem(lesson));
        staffTable->setItem(row, 5, textItem(load, Qt::AlignRight | Qt::AlignVCenter));
        staffTable->setItem(row, 6, textItem(dutyPost));
        auto *actionItem = textItem(QStringLiteral("Timetable"), Qt::AlignCenter);
        actionItem->setFont(cellFont);
        staffTable->setItem(row, 7, actionItem);
    }
    // Runs after the cells are filled because it picks the sign-in colour from the cell's text,
    // and before finish() so that the colouring belongs to the same table update.
    colourRows();
    staffTableFill.finish();
}

// Shares styledDark with refreshAll(), so whichever runs first after a switch does the styling. If
// that was refreshAll(), the rows already have the new colours and this returns at once. Otherwise
// the sheet is set and the rows are coloured separately, because colours set on single items do
// not come from the sheet.
void FacultyTelemetryPage::applyTheme()
{
    const int dark = AppTheme::isDarkMode() ? 1 : 0;
    if (dark == styledDark)
        return;
    styledDark = dark;
    applyPalette();
    colourRows();
}

// The clock-in and action cells of the rows in hand in the theme's colours.
void FacultyTelemetryPage::colourRows()
{
    const DutyBoardPalette colours = dutyBoardPalette();
    const QColor grey(colours.muted);
    const QColor green(colours.green);
    const QColor action(colours.action);
    for (int row = 0; row < staffTable->rowCount(); ++row) {
        // The colour depends on the text: "Not checked in" contains "not" and turns grey, a time
        // such as "07:42" turns green. Rewording the default in refreshAll() without that word
        // would turn absent staff green.
        if (QTableWidgetItem *clockItem = staffTable->item(row, 3))
            clockItem->setForeground(
                clockItem->text().contains(QLatin1String("Not"), Qt::CaseInsensitive) ? grey : green);
        if (QTableWidgetItem *actionItem = staffTable->item(row, 7))
            actionItem->setForeground(action);
    }
}

// Replaces everything in the chip area, the hint included, since the hint sits in the same layout
// and is cleared by the next call.
void FacultyTelemetryPage::fillDutyChips(const QList<TeacherDutyRecord> &duties)
{
    QLayout *chips = todChipHost->layout();
    // takeAt() hands over the layout item, and gives null once the layout is empty, which ends the
    // loop. Deleting an item does not delete the widget it holds, so the two are disposed of
    // separately.
    while (QLayoutItem *item = chips->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone from sight now; deleted when the event loop next runs.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    if (duties.isEmpty()) {
        auto *hint
            = new QLabel(QStringLiteral("No teacher duties assigned yet. Open Timetable & Duties to set up "
                                        "the weekly duty roster."),
                todChipHost);
        hint->setObjectName(QStringLiteral("todHintLabel"));
        hint->setWordWrap(true);
        chips->addWidget(hint);
        return;
    }
    // At most five chips, in the order of the list: with 8 duties the first 5 appear here, while
    // the duty card still counts 8.
    const int shown = std::min<int>(5, int(duties.size()));
    for (int i = 0; i < shown; ++i) {
        const TeacherDutyRecord &duty = duties.at(i);
        auto *chip = new QFrame(todChipHost);
        chip->setObjectName(QStringLiteral("TodChip"));
        chip->setMinimumWidth(160);
        auto *layout = new QVBoxLayout(chip);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(2);
        QLabel *area = dutyBoardPlainLabel(duty.dutyArea, chip);
        area->setObjectName(QStringLiteral("todChipArea"));
        area->setStyleSheet(QStringLiteral("font-size: 10px; font-weight: 700;"));
        layout->addWidget(area);
        QLabel *teacher = dutyBoardPlainLabel(duty.teacherName, chip);
        teacher->setObjectName(QStringLiteral("todChipTeacher"));
        teacher->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 800;"));
        layout->addWidget(teacher);
        chips->addWidget(chip);
    }
}

// Chooses between two modes for column 4: stretching when the space left by the others covers its
// own size hint, otherwise fixed at that hint so the table scrolls sideways.
void FacultyTelemetryPage::fitSubjectColumn()
{
    QHeaderView *header = staffTable->horizontalHeader();
    const int wanted = header->sectionSizeHint(4);
    // The header's full length without column 4, so the test does not depend on the mode that
    // column is in now. With a viewport of 1000, others of 850 and a hint of 190, the 150 left are
    // too few and the column is set to 190; a viewport of 1100 leaves 250 and it stretches.
    const int others = header->length() - header->sectionSize(4);
    const bool room = staffTable->viewport()->width() - others >= wanted;
    const QHeaderView::ResizeMode mode = room ? QHeaderView::Stretch : QHeaderView::Interactive;
    // Changing the mode resizes sections, which starts the timer again. The next run finds the
    // mode already right and stops here, which ends the cycle.
    if (header->sectionResizeMode(4) == mode)
        return;
    // The mode goes first because a stretching section cannot be resized from code.
    header->setSectionResizeMode(4, mode);
    if (!room)
        header->resizeSection(4, wanted);
}

void FacultyTelemetryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The signal from the header is not enough: once column 4 has a fixed width, a wider window
    // need not resize any section, and only this start lets the column stretch again.
    if (subjectColumnFit)
        subjectColumnFit->start();
    if (!kpiGrid || !staffCard || !signedInCard || !lessonsCard || !dutyCard)
        return;
    const int w = width();
    // 980 and wider gives four columns, 520 to 979 gives two, and below 520 gives one.
    const int columns = w > 979 ? 4 : (w < 520 ? 1 : 2);
    if (columns == kpiColumns)
        return;
    kpiColumns = columns;
    // Only the layout items are deleted; the cards remain children of contentWidget and are placed
    // again below.
    while (QLayoutItem *item = kpiGrid->takeAt(0))
        delete item;
    // Columns no longer used get stretch 0, or they would still claim a share of the width. For
    // two columns the factors become 1, 1, 0, 0.
    for (int column = 0; column < 4; ++column)
        kpiGrid->setColumnStretch(column, column < columns ? 1 : 0);
    QFrame *const cards[] = {staffCard, signedInCard, lessonsCard, dutyCard};
    // Fills row by row: with two columns, card 2 goes to row 1, column 0 and card 3 to row 1,
    // column 1. The divisor is 1, 2 or 4, never 0.
    for (int k = 0; k < 4; ++k)
        kpiGrid->addWidget(cards[k], k / columns, k % columns);
}

} // namespace orvanta
