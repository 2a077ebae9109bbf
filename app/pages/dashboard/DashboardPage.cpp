#include "app/pages/dashboard/DashboardPage.h"
#include "core/records/PageNames.h"

#include "app/RoleAccess.h"
#include "app/pages/dashboard/GpuAnalyticsWidget.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// The pages the cards and quick actions lead to.
enum DashboardTarget {
    kStudentsPage = 1,
    kAssessmentsPage = 2,
    kFinancePage = 3,
    kReportStudioPage = 4,
    kAttendancePage = 5,
    kStaffPage = 6,
    kTimetablePage = 7,
    kLibraryPage = 8,
    kHardwarePage = 9,
};

const QString kNoSchoolRoster = QStringLiteral("No duty roster assigned yet");
const QString kNoOwnDuty = QStringLiteral("None Assigned");

QString dashboardPercent(double value)
{
    return QStringLiteral("%1%").arg(QString::number(value, 'f', 1));
}

QString dashboardMoney(double amount)
{
    return LocalizationManager::instance()->formatMoney(amount);
}

// The pending fees card: what is owed, or, when more was paid than billed,
// the credit the school holds, marked as one (a bursar reads "CR" as a
// statement does), never a bare 0 that hides it.
QPair<QString, QString> pendingFeesCard(const DashboardMetrics &snapshot, const QString &owedCaption)
{
    if (snapshot.outstandingBalance <= 0.0 && snapshot.feeCredit > 0.0) {
        return {QStringLiteral("%1 CR").arg(dashboardMoney(snapshot.feeCredit)),
            QStringLiteral("Paid ahead of fees billed (credit)")};
    }
    return {dashboardMoney(snapshot.outstandingBalance), owedCaption};
}

// Database text (names, duty areas, a printer's name) must never be read as
// markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Each meaning's icon and colours.
struct CardLook
{
    int glyph;
    const char *background;
    const char *accent;
    const char *darkBackground;
};
constexpr CardLook kBlue{0, "#eff6ff", "#2563eb", "#172554"};
constexpr CardLook kPurple{0, "#f5f3ff", "#7c3aed", "#2e1065"};
constexpr CardLook kGreen{0, "#ecfdf5", "#059669", "#022c22"};
constexpr CardLook kAmber{0, "#fffbeb", "#d97706", "#451a03"};
constexpr CardLook kSky{0, "#f0f9ff", "#0284c7", "#082f49"};
constexpr CardLook kIndigo{0, "#eef2ff", "#4f46e5", "#1e1b4b"};

constexpr CardLook withGlyph(CardLook look, int glyph)
{
    look.glyph = glyph;
    return look;
}

// Every meaning has its own icon: a fee card never wears the attendance
// clock because it stands where the attendance card stands for a principal.
CardLook cardLook(int meaning)
{
    static const CardLook looks[] = {
        withGlyph(kBlue, 0xF0C0),   // learners: people
        withGlyph(kPurple, 0xF51C), // staff: a teacher at the board
        withGlyph(kGreen, 0xF53A),  // fees collected: money
        withGlyph(kAmber, 0xF4C0),  // fees pending: money owed
        withGlyph(kGreen, 0xF295),  // collection rate: a percentage
        withGlyph(kIndigo, 0xF570), // fee invoices: invoices
        withGlyph(kSky, 0xF46C),    // attendance: a checked register
        withGlyph(kPurple, 0xF46D), // assessments: a list of marks
        withGlyph(kAmber, 0xF559),  // top grade band: an award
        withGlyph(kSky, 0xF073),    // timetable: a calendar
        withGlyph(kIndigo, 0xF505), // duty roster: a guard
        withGlyph(kIndigo, 0xF02F), // receipt printer: a printer
        withGlyph(kPurple, 0xF236), // boarders: a bed
        withGlyph(kGreen, 0xF015),  // day scholars: home
        withGlyph(kIndigo, 0xF02D), // book loans: a book
    };
    return looks[std::clamp(meaning, 0, int(std::size(looks)) - 1)];
}

bool schoolRosterExists(const DashboardMetrics &snapshot)
{
    return !snapshot.dutyRosterText.isEmpty() && snapshot.dutyRosterText != kNoSchoolRoster;
}

// Today's rate, or a dash until a register is taken today.
QString todayAttendanceValue(const DashboardMetrics &snapshot)
{
    return snapshot.registerTakenToday ? dashboardPercent(snapshot.attendancePercent)
                                       : QString(QChar(0x2014));
}

// The rate is over the learners who happen to be marked: the note says how
// much of the register that is.
QString todayAttendanceNote(const DashboardMetrics &snapshot)
{
    return todayAttendanceCoverage(snapshot);
}

} // namespace

DashboardPage::DashboardPage(QWidget *parent)
    : QWidget(parent)
{
    buildUi();
    refreshAll();
}

DashboardPage::~DashboardPage() = default;

void DashboardPage::buildUi()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(scrollArea);

    signedOutPanel = new QFrame(this);
    signedOutPanel->setObjectName(QStringLiteral("signedOutPanel"));
    auto *signedOut = new QVBoxLayout(signedOutPanel);
    signedOut->setContentsMargins(24, 24, 24, 24);
    signedOut->setSpacing(14);
    signedOut->addStretch(1);
    signedOutSchoolLabel = new QLabel(signedOutPanel);
    signedOutSchoolLabel->setObjectName(QStringLiteral("signedOutSchoolLabel"));
    signedOutSchoolLabel->setTextFormat(Qt::PlainText);
    signedOutSchoolLabel->setWordWrap(true);
    signedOutSchoolLabel->setAlignment(Qt::AlignCenter);
    signedOut->addWidget(signedOutSchoolLabel);
    signedOutNoteLabel = new QLabel(
        QStringLiteral("Nobody is signed in. Sign in to see the school's records."), signedOutPanel);
    signedOutNoteLabel->setObjectName(QStringLiteral("signedOutNoteLabel"));
    signedOutNoteLabel->setTextFormat(Qt::PlainText);
    signedOutNoteLabel->setWordWrap(true);
    signedOutNoteLabel->setAlignment(Qt::AlignCenter);
    signedOut->addWidget(signedOutNoteLabel);
    signInButton = AppTheme::lookButton(
        QStringLiteral("Sign In"), QStringLiteral("signInButton"), "PrimaryButton", signedOutPanel);
    connect(signInButton, &QPushButton::clicked, this, &DashboardPage::signInRequested);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addStretch(1);
    buttonRow->addWidget(signInButton);
    buttonRow->addStretch(1);
    signedOut->addLayout(buttonRow);
    signedOut->addStretch(2);
    signedOutPanel->hide();
    pageLayout->addWidget(signedOutPanel);

    contentWidget = new QWidget(scrollArea);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    // The scroll area gives the content its height at the width it has. The
    // minimum a layout works out for wrapped labels and button rows is taken
    // at their narrowest and would add empty bands between the sections, so
    // the content's vertical size leaves that minimum out.
    contentWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto *content = new QVBoxLayout(contentWidget);
    content->setSizeConstraint(QLayout::SetNoConstraint);
    content->setContentsMargins(18, 16, 18, 24);
    content->setSpacing(16);
    scrollArea->setWidget(contentWidget);
    scrollArea->viewport()->installEventFilter(this);

    const auto quickAction
        = [this](int glyph, const char *word, const char *name, const char *look, int page) -> QPushButton * {
        QPushButton *button = AppTheme::lookButton(
            QStringLiteral("%1  %2").arg(AppTheme::iconGlyph(glyph), QLatin1String(word)),
            QLatin1String(name), look, contentWidget);
        button->setFont(AppTheme::textFont(9, true));
        button->setStyleSheet(QStringLiteral("padding: 7px 12px; font-size: 11px;"));
        connect(button, &QPushButton::clicked, this, [this, page] { emit navigateRequested(page); });
        return button;
    };
    attendanceButton
        = quickAction(0xF017, "Attendance", "attendanceButton", "PrimaryButton", kAttendancePage);
    rubricsButton = quickAction(0xF46C, "Rubrics", "rubricsButton", "SecondaryButton", kAssessmentsPage);
    reportsButton = quickAction(0xF15C, "Reports", "reportsButton", "GoldButton", kReportStudioPage);
    enrollButton = quickAction(0xF067, "Enroll", "enrollButton", nullptr, kStudentsPage);
    recordFeeButton = quickAction(0xF09D, "Record Fee", "recordFeeButton", "SuccessButton", kFinancePage);
    QWidget *actions = AppTheme::createFlowRow(
        {attendanceButton, rubricsButton, reportsButton, enrollButton, recordFeeButton}, contentWidget, 8, 8);
    actions->setObjectName(QStringLiteral("quickActionRow"));
    content->addWidget(actions);

    kpiGrid = new QGridLayout;
    kpiGrid->setObjectName(QStringLiteral("kpiGrid"));
    kpiGrid->setSpacing(12);
    kpiGrid->setColumnStretch(0, 1);
    kpiGrid->setColumnStretch(1, 1);
    for (int i = 0; i < 6; ++i) {
        KpiCard card = buildKpiCard();
        card.frame->setObjectName(QStringLiteral("kpiCard%1").arg(i));
        kpiCards.append(card);
        kpiGrid->addWidget(card.frame, i / 2, i % 2);
    }
    content->addLayout(kpiGrid);

    analyticsWidget = new GpuAnalyticsWidget(contentWidget);
    analyticsWidget->setObjectName(QStringLiteral("analyticsWidget"));
    analyticsWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    analyticsWidget->setFixedHeight(720);
    content->addWidget(analyticsWidget);

    timetableCard = new QFrame(contentWidget);
    timetableCard->setObjectName(QStringLiteral("timetableCard"));
    timetableCard->setProperty("class", QStringLiteral("ContentCard"));
    auto *cardLayout = new QVBoxLayout(timetableCard);
    cardLayout->setContentsMargins(16, 14, 16, 14);
    cardLayout->setSpacing(10);
    timetableTitle
        = plainLabel(QStringLiteral("My Assigned Teaching Timetable & Weekly Duty Schedule"), timetableCard);
    timetableTitle->setWordWrap(true);
    cardLayout->addWidget(timetableTitle);
    dutyLabel
        = plainLabel(QStringLiteral("Active Duty: Morning Assembly & Games Supervision"), timetableCard);
    dutyLabel->setObjectName(QStringLiteral("dutyLabel"));
    dutyLabel->setWordWrap(true);
    // Across the card rather than in a row of its own: the roster names every
    // duty of the week, and a wrapped label in a flowing row gets only a
    // narrow column.
    cardLayout->addWidget(dutyLabel);

    timetableTable = new QTableWidget(0, 5, timetableCard);
    timetableTable->setObjectName(QStringLiteral("timetableTable"));
    timetableTable->setHorizontalHeaderLabels({QStringLiteral("Time Slot"), QStringLiteral("Grade & Stream"),
        QStringLiteral("Learning Area / Subject"), QStringLiteral("Venue / Room"),
        QStringLiteral("Attendance & Lesson Status")});
    QHeaderView *columns = timetableTable->horizontalHeader();
    for (const int column : {0, 1, 3, 4})
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    timetableTable->verticalHeader()->setVisible(false);
    timetableTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    timetableTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    timetableTable->setAlternatingRowColors(true);
    timetableTable->setMinimumHeight(160);
    timetableTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cardLayout->addWidget(timetableTable);
    noLessonsLabel = plainLabel(QString(), timetableCard);
    noLessonsLabel->setObjectName(QStringLiteral("noLessonsLabel"));
    noLessonsLabel->setWordWrap(true);
    noLessonsLabel->setVisible(false);
    cardLayout->addWidget(noLessonsLabel);
    content->addWidget(timetableCard);
    // The colours of the page, its cards and texts: one place for both themes.
    applyThemeStyles();
}

DashboardPage::KpiCard DashboardPage::buildKpiCard()
{
    KpiCard card;
    card.frame = new QFrame(contentWidget);
    card.frame->setCursor(Qt::PointingHandCursor);
    card.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(card.frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    card.titleLabel = plainLabel(QStringLiteral("TITLE"), card.frame);
    card.titleLabel->setObjectName(QStringLiteral("kpiTitleLabel"));
    card.titleLabel->setFont(AppTheme::textFont(10, true));
    card.iconLabel = plainLabel(QString(), card.frame);
    card.iconLabel->setObjectName(QStringLiteral("kpiIconLabel"));
    card.iconLabel->setFont(AppTheme::iconFont(12));
    card.iconLabel->setAlignment(Qt::AlignCenter);
    card.iconLabel->setFixedSize(28, 28);
    top->addWidget(card.titleLabel, 1);
    top->addWidget(card.iconLabel, 0);
    layout->addLayout(top);

    card.valueLabel = plainLabel(QStringLiteral("0"), card.frame);
    card.valueLabel->setObjectName(QStringLiteral("kpiValueLabel"));
    card.valueLabel->setFont(AppTheme::textFont(19, true));
    layout->addWidget(card.valueLabel);

    auto *bottom = new QHBoxLayout;
    // One line, cut with "…" where the card is narrow (a teacher's duty may
    // name the whole roster); the tool tip holds the whole text.
    card.captionLabel = new ElidedLabel(QStringLiteral("Subtitle"), card.frame);
    card.captionLabel->setObjectName(QStringLiteral("kpiCaptionLabel"));
    card.captionLabel->setFont(AppTheme::textFont(9, false));
    card.captionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card.actionLabel = plainLabel(QStringLiteral("View %1").arg(QChar(0x2192)), card.frame);
    card.actionLabel->setObjectName(QStringLiteral("kpiActionLabel"));
    card.actionLabel->setFont(AppTheme::textFont(9, true));
    bottom->addWidget(card.captionLabel, 1);
    bottom->addWidget(card.actionLabel, 0);
    layout->addLayout(bottom);

    card.frame->installEventFilter(this);
    return card;
}

void DashboardPage::setKpiCard(int slot, CardMeaning meaning, const QString &title, const QString &value,
    const QString &caption, int targetPage)
{
    if (slot < 0 || slot >= kpiCards.size())
        return;
    KpiCard &card = kpiCards[slot];
    if (card.meaning != meaning || card.iconLabel->text().isEmpty()) {
        card.meaning = meaning;
        styleKpiCard(card);
    }
    card.titleLabel->setText(title);
    card.valueLabel->setText(value);
    card.captionLabel->setText(caption);
    card.captionLabel->setToolTip(caption);
    card.targetPage = targetPage;
    // A card leads only to a page the role may open; otherwise it is a
    // figure and not a link that ends in the "Access Restricted" box.
    // The finance cards are about fees, which a store keeper's finance page
    // does not show.
    const bool opens = RoleAccess::canOpenPageTab(
        targetPage, targetPage == kFinancePage ? 0 : -1, DatabaseManager::instance().currentUser().role);
    card.frame->setProperty("targetPage", opens ? QVariant(targetPage) : QVariant());
    card.frame->setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    card.actionLabel->setVisible(opens);
}

void DashboardPage::styleKpiCard(const KpiCard &card) const
{
    const bool dark = AppTheme::isDarkMode();
    const CardLook look = cardLook(int(card.meaning));
    const QLatin1String accent(look.accent);
    card.iconLabel->setText(AppTheme::iconGlyph(look.glyph));
    // The card's own name in the rules: a label is a frame too, and a rule
    // for every frame would paint each label in the card's resting colour,
    // strips that stay when the card under the pointer changes.
    card.frame->setStyleSheet(
        QStringLiteral("QFrame#%5 { background-color: %1; border: 1.5px solid %2; border-radius: 12px; }"
                       "QFrame#%5:hover { background-color: %3; border: 1.5px solid %4; }")
            .arg(QLatin1String(dark ? "#111827" : "#ffffff"), QLatin1String(dark ? "#1f2937" : "#e2e8f0"),
                QLatin1String(dark ? "#1e293b" : "#f8fafc"), accent, card.frame->objectName()));
    card.iconLabel->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; border-radius: 8px; border: none;")
            .arg(QLatin1String(dark ? look.darkBackground : look.background), accent));
    card.actionLabel->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(accent));
}

void DashboardPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const auto pick = [dark](const char *light, const char *darkColour) {
        return QLatin1String(dark ? darkColour : light);
    };
    const QLatin1String page = pick("#f1f5f9", "#0b0f19");
    const QLatin1String heading = pick("#0f172a", "#f8fafc");
    const QLatin1String muted = pick("#64748b", "#94a3b8");
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background-color: %1; border: none; }").arg(page));
    signedOutPanel->setStyleSheet(
        QStringLiteral("QFrame#signedOutPanel { background-color: %1; border: none; }").arg(page));
    signedOutSchoolLabel->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(heading));
    signedOutNoteLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(muted));
    contentWidget->setStyleSheet(QStringLiteral("QWidget#contentWidget { background-color: %1; }").arg(page));
    for (const KpiCard &card : std::as_const(kpiCards)) {
        card.titleLabel->setStyleSheet(
            QStringLiteral("color: %1; border: none; letter-spacing: 0.5px;").arg(muted));
        card.valueLabel->setStyleSheet(
            QStringLiteral("color: %1; border: none; font-weight: 800;").arg(heading));
        card.captionLabel->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(muted));
        styleKpiCard(card);
    }
    timetableTitle->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: 800; color: %1;").arg(heading));
    noLessonsLabel->setStyleSheet(QStringLiteral("color: %1; padding: 12px 4px;").arg(muted));
    dutyLabel->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: 700; font-size: 11px; "
                                            "padding: 5px 12px; border-radius: 6px;")
                                 .arg(pick("#fef3c7", "#2a2210"), pick("#92400e", "#fcd34d")));
}

void DashboardPage::refreshAll()
{
    applyThemeStyles();
    const UserAccount user = DatabaseManager::instance().currentUser();
    if (user.id <= 0 && user.username.trimmed().isEmpty()) {
        showSignedOut();
        return;
    }
    signedOutPanel->hide();
    scrollArea->show();
    const bool teacher = RoleAccess::isTeacherRole(user.role);
    const QString role = RoleAccess::normalizedRole(user.role);
    const bool finance = role.contains(QLatin1String("bursar")) || role.contains(QLatin1String("finance"));
    const DashboardMetrics snapshot = DatabaseManager::instance().dashboardStatistics();

    // A quick action is offered only where it leads to what it names.
    attendanceButton->setVisible(teacher && RoleAccess::canAccessPage(kAttendancePage, user.role));
    rubricsButton->setVisible(teacher && RoleAccess::canAccessPage(kAssessmentsPage, user.role));
    reportsButton->setVisible(RoleAccess::canAccessPage(kReportStudioPage, user.role));
    enrollButton->setVisible(!teacher && !finance && RoleAccess::canEnrollLearners(user.role));
    recordFeeButton->setVisible(!teacher && RoleAccess::canManageFees(user.role));

    // A teacher's cards and lesson table share one read of her own lessons,
    // found through the account's staff link (then the name): an account
    // that stands for no staff member has no lessons, never someone else's.
    const int ownStaffId = teacher ? DatabaseManager::instance().staffIdForUser(user) : 0;
    const QList<TimetableSlotRecord> timetable = ownStaffId > 0
        ? DatabaseManager::instance().timetableForTeacher(ownStaffId)
        : QList<TimetableSlotRecord>();
    if (teacher)
        fillTeacherView(ownStaffId, snapshot, timetable);
    else if (finance)
        fillBursarView(snapshot);
    else
        fillSchoolView(snapshot, RoleAccess::canManageFees(user.role));

    // The school's fee figures only for those who may open the fee desk.
    analyticsWidget->setShowsFees(RoleAccess::canManageFees(user.role));
    analyticsWidget->setMetrics(snapshot);
    timetableCard->setVisible(teacher);
    if (teacher)
        fillTeacherCard(snapshot, timetable);
}

void DashboardPage::showSignedOut()
{
    // What an earlier user saw is emptied too, not only hidden.
    for (const KpiCard &card : std::as_const(kpiCards))
        card.valueLabel->clear();
    analyticsWidget->setMetrics(DashboardMetrics());
    scrollArea->hide();
    signedOutSchoolLabel->setText(
        DatabaseManager::instance().setting(QStringLiteral("school_name"), QStringLiteral("Your School")));
    signedOutPanel->show();
}

void DashboardPage::fillTeacherView(
    int ownStaffId, const DashboardMetrics &snapshot, const QList<TimetableSlotRecord> &timetable)
{
    // The most frequent level; on a tie the level that sorts first stays.
    int total = 0;
    int bestCount = 0;
    QString bestLevel;
    for (auto it = snapshot.rubricCounts.cbegin(); it != snapshot.rubricCounts.cend(); ++it) {
        total += it.value();
        if (bestLevel.isNull() || it.value() > bestCount) {
            bestLevel = it.key();
            bestCount = it.value();
        }
    }
    const long share = total < 1 || bestCount < 1 ? 0 : std::lround(100.0 * bestCount / total);

    const int lessons = int(timetable.size());

    // The roster keeps every week; only this week's duty is the teacher's now,
    // and another member's duty is never shown as hers.
    QString duty = kNoOwnDuty;
    if (ownStaffId > 0) {
        for (const TeacherDutyRecord &row : DatabaseManager::instance().currentTeacherDuties()) {
            if (row.teacherId == ownStaffId && row.status != QLatin1String("Completed")) {
                duty = row.dutyArea;
                break;
            }
        }
    }

    setKpiCard(0, CardMeaning::Learners, QStringLiteral("STUDENTS"), displayNumber(snapshot.totalStudents),
        QStringLiteral("Active enrolled students"), kStudentsPage);
    setKpiCard(1, CardMeaning::Attendance, QStringLiteral("TODAY ATTENDANCE"), todayAttendanceValue(snapshot),
        todayAttendanceNote(snapshot), kAttendancePage);
    setKpiCard(2, CardMeaning::Assessments, QStringLiteral("ASSESSMENTS"),
        displayCount(total, QStringLiteral("Rec"), QStringLiteral("Recs")),
        QStringLiteral("Recorded marks & rubrics"), kAssessmentsPage);
    if (total < 1) {
        setKpiCard(3, CardMeaning::GradeBand, QStringLiteral("TOP GRADE BAND"), QString(QChar(0x2014)),
            QStringLiteral("No assessments yet"), kAssessmentsPage);
    } else {
        setKpiCard(3, CardMeaning::GradeBand, QStringLiteral("TOP GRADE BAND"),
            QStringLiteral("%1% %2").arg(share).arg(bestLevel), QStringLiteral("Most frequent grade band"),
            kAssessmentsPage);
    }
    setKpiCard(4, CardMeaning::Timetable, QStringLiteral("TIMETABLE SLOTS"),
        displayCount(lessons, QStringLiteral("Slot"), QStringLiteral("Slots")),
        QStringLiteral("Scheduled weekly lessons"), kTimetablePage);
    setKpiCard(5, CardMeaning::Duty, QStringLiteral("DUTY ROSTER"),
        duty == kNoOwnDuty ? QStringLiteral("None") : QStringLiteral("Active"), duty, kTimetablePage);
}

void DashboardPage::fillBursarView(const DashboardMetrics &snapshot)
{
    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    // The finance page's test: receipts that would only land in the spool
    // file are no printer ready, whatever the registry row is called.
    const bool printerReady = HardwareDiscoveryManager::receiptPrinterIsSetUp(printer);

    setKpiCard(0, CardMeaning::FeesCollected, QStringLiteral("FEES COLLECTED"),
        dashboardMoney(snapshot.totalCollected), QStringLiteral("Payments recorded this term"), kFinancePage);
    const auto pending = pendingFeesCard(snapshot, QStringLiteral("Outstanding student balances"));
    setKpiCard(1, CardMeaning::FeesPending, QStringLiteral("PENDING FEES"), pending.first, pending.second,
        kFinancePage);
    setKpiCard(2, CardMeaning::CollectionRate, QStringLiteral("COLLECTION RATE"),
        dashboardPercent(GpuAnalyticsWidget::collectionRate(snapshot)),
        QStringLiteral("Of billed fees collected"), kFinancePage);
    setKpiCard(3, CardMeaning::FeeInvoices, QStringLiteral("FEE INVOICES"),
        displayNumber(DatabaseManager::instance().feeInvoiceCount()),
        QStringLiteral("Generated fee invoices"), kFinancePage);
    setKpiCard(4, CardMeaning::Learners, QStringLiteral("ACTIVE STUDENTS"),
        displayNumber(snapshot.totalStudents), QStringLiteral("Enrolled students"), kStudentsPage);
    setKpiCard(5, CardMeaning::ReceiptPrinter, QStringLiteral("RECEIPT PRINTER"),
        printerReady ? QStringLiteral("Ready") : QStringLiteral("Not Set"),
        printerReady
            ? printer.name
            : QStringLiteral("Connect printer in %1").arg(PageNames::pointer(PageTarget::PrintersAndDevices)),
        kHardwarePage);
}

void DashboardPage::fillSchoolView(const DashboardMetrics &snapshot, bool fees)
{
    setKpiCard(0, CardMeaning::Learners, QStringLiteral("ACTIVE STUDENTS"),
        displayNumber(snapshot.totalStudents), QStringLiteral("Enrolled students in session"), kStudentsPage);
    setKpiCard(1, CardMeaning::Staff, QStringLiteral("TEACHING STAFF"), displayNumber(snapshot.teachingStaff),
        QStringLiteral("Active staff in teaching roles"), kStaffPage);
    if (fees) {
        setKpiCard(2, CardMeaning::FeesCollected, QStringLiteral("FEES COLLECTED"),
            dashboardMoney(snapshot.totalCollected), QStringLiteral("Fee payments recorded"), kFinancePage);
        const auto pending = pendingFeesCard(snapshot, QStringLiteral("Outstanding fee balances"));
        setKpiCard(3, CardMeaning::FeesPending, QStringLiteral("PENDING FEES"), pending.first, pending.second,
            kFinancePage);
    } else {
        // A role that may not open the fee desk sees the school, not its money.
        setKpiCard(2, CardMeaning::Boarders, QStringLiteral("BOARDERS"),
            displayNumber(snapshot.totalBoarders), QStringLiteral("Active boarding learners"), kStudentsPage);
        setKpiCard(3, CardMeaning::DayScholars, QStringLiteral("DAY SCHOLARS"),
            displayNumber(snapshot.totalDayScholars), QStringLiteral("Active day learners"), kStudentsPage);
    }
    setKpiCard(4, CardMeaning::Attendance, QStringLiteral("TODAY ATTENDANCE"), todayAttendanceValue(snapshot),
        todayAttendanceNote(snapshot), kAttendancePage);
    setKpiCard(5, CardMeaning::BookLoans, QStringLiteral("BOOK LOANS"), displayNumber(snapshot.booksOnLoan),
        QStringLiteral("Currently borrowed books"), kLibraryPage);
}

void DashboardPage::fillTeacherCard(
    const DashboardMetrics &snapshot, const QList<TimetableSlotRecord> &timetable)
{
    dutyLabel->setText(schoolRosterExists(snapshot)
            ? QStringLiteral("Duty Roster: %1").arg(snapshot.dutyRosterText)
            : QStringLiteral("Duty Roster: None assigned yet"));

    timetableTable->setRowCount(0);
    const QString today = Clock::today().toString(QStringLiteral("dddd"));
    QList<TimetableSlotRecord> kept;
    for (const TimetableSlotRecord &entry : timetable) {
        // A lesson without a day is taught every day.
        const bool isToday
            = entry.dayOfWeek.isEmpty() || entry.dayOfWeek.compare(today, Qt::CaseInsensitive) == 0;
        if (isToday)
            kept.append(entry);
    }
    const auto cell = [](const QString &text) { return new QTableWidgetItem(text); };
    // A day without lessons says so, and how they come, instead of an
    // empty table.
    noLessonsLabel->setText(
        QStringLiteral("No lessons of yours on %1. Lessons appear here once the timetable is generated "
                       "under %2.")
            .arg(today, PageNames::pointer(PageTarget::TimetableAndDuties)));
    noLessonsLabel->setVisible(kept.isEmpty());
    timetableTable->setVisible(!kept.isEmpty());
    if (kept.isEmpty())
        return;
    timetableTable->setRowCount(int(kept.size()));
    for (int row = 0; row < kept.size(); ++row) {
        const TimetableSlotRecord &entry = kept.at(row);
        timetableTable->setItem(row, 0, cell(entry.slotLabel));
        timetableTable->setItem(row, 1, cell(entry.gradeLevel));
        timetableTable->setItem(row, 2, cell(entry.subject));
        timetableTable->setItem(
            row, 3, cell(entry.room.isEmpty() ? QStringLiteral("Classroom") : entry.room));
        QTableWidgetItem *status = cell(QStringLiteral("Scheduled (%1)").arg(entry.dayOfWeek));
        status->setForeground(QColor(AppTheme::themed("#2563eb", "#60a5fa")));
        timetableTable->setItem(row, 4, status);
    }
}

void DashboardPage::reflowGrid(int width)
{
    if (width > 100)
        contentWidget->setFixedWidth(width);
    if (kpiGrid && kpiCards.size() == 6) {
        const int columns = width > 1059 ? 3 : (width > 579 ? 2 : 1);
        if (columns != gridColumns) {
            gridColumns = columns;
            for (const KpiCard &card : std::as_const(kpiCards))
                kpiGrid->removeWidget(card.frame);
            for (int column = 0; column < 3; ++column)
                kpiGrid->setColumnStretch(column, column < columns ? 1 : 0);
            for (int i = 0; i < kpiCards.size(); ++i)
                kpiGrid->addWidget(kpiCards.at(i).frame, i / columns, i % columns);
        }
    }
    // The content layout's left and right margins.
    if (analyticsWidget)
        analyticsWidget->updateResponsiveHeight(width - 36);
}

void DashboardPage::reflowToViewport()
{
    if (scrollArea && scrollArea->viewport())
        reflowGrid(scrollArea->viewport()->width());
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reflowToViewport();
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyThemeStyles();
    reflowToViewport();
}

bool DashboardPage::eventFilter(QObject *watched, QEvent *event)
{
    if (scrollArea && watched == scrollArea->viewport() && event->type() == QEvent::Resize)
        reflowToViewport();
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto *frame = qobject_cast<QFrame *>(watched)) {
            const QVariant target = frame->property("targetPage");
            if (target.isValid()) {
                emit navigateRequested(target.toInt());
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta
