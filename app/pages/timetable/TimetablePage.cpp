// The timetable page: its widgets, the grid of lesson cards and the two
// tables of the duty tab. The actions of its buttons are in
// TimetablePageActions.cpp.
#include "app/pages/timetable/TimetablePage.h"

#include "app/pages/common/TabPages.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/PageReload.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {

namespace {

// The grid's columns: the six periods with tea after the third and lunch
// after the fifth. Only the stored labels (hyphen-minus) are ever compared.
struct GridColumn
{
    const char *title;
    const char *times;
    const char *slotLabel;
};
const GridColumn kColumns[] = {
    {"Period 1", "08:00 \u2013 08:40", "08:00 - 08:40"},
    {"Period 2", "08:40 \u2013 09:20", "08:40 - 09:20"},
    {"Period 3", "09:20 \u2013 10:00", "09:20 - 10:00"},
    // The breaks' names take two lines and their times no spaces: their
    // columns stay narrow and the periods keep the room.
    {"\u2615 Tea\nBreak", "10:00\u201310:30", ""},
    {"Period 4", "10:30 \u2013 11:10", "10:30 - 11:10"},
    {"Period 5", "11:10 \u2013 11:50", "11:10 - 11:50"},
    {"\U0001F37D\uFE0F Lunch\n& Clubs", "11:50\u201314:00", ""},
    {"Period 6", "14:00 \u2013 14:40", "14:00 - 14:40"},
};
constexpr int kColumnCount = 8;
constexpr int kTeaColumn = 3;
constexpr int kLunchColumn = 6;

// A subject's colour family on a lesson card: the first family whose
// keyword the lower-cased subject contains. A card names its family in its
// "family" property, and the grid's one style sheet colours each family
// (cardRules): a theme switch sets that sheet once, where a sheet of its
// own on every card and label had each parsed and polished again.
struct CardFamily
{
    const char *name;
    std::initializer_list<const char *> keywords;
    const char *accent;
    const char *tint;
    const char *border;
    const char *ink;
    const char *darkInk;
    const char *emoji;
};
const CardFamily kCardFamilies[] = {
    {"maths", {"math"}, "#2563eb", "#eff6ff", "#bfdbfe", "#1e3a8a", "#93c5fd", "\U0001F4D0"},
    {"sciences", {"scien", "bio", "chem", "phys"}, "#059669", "#f0fdf4", "#bbf7d0", "#14532d", "#86efac",
        "\U0001F52C"},
    {"languages", {"eng", "kisw", "fren", "lang", "lugha"}, "#d97706", "#fffbeb", "#fde68a", "#78350f",
        "#fcd34d", "\U0001F4D6"},
    {"humanities", {"relig", "cre", "ire", "social", "geog", "hist"}, "#7c3aed", "#faf5ff", "#e9d5ff",
        "#581c87", "#d8b4fe", "\U0001F30D"},
    {"technical", {"tech", "comp", "agri", "busn", "nutri"}, "#0891b2", "#ecfeff", "#a5f3fc", "#164e63",
        "#67e8f9", "\U0001F4BB"},
    {"arts", {"art", "sport", "music", "pe", "craft"}, "#db2777", "#fdf2f8", "#fbcfe8", "#831843", "#f9a8d4",
        "\U0001F3A8"},
};

const CardFamily &cardFamilyOf(const QString &subject)
{
    const QString lower = subject.toLower();
    for (const CardFamily &family : kCardFamilies) {
        for (const char *keyword : family.keywords) {
            if (lower.contains(QLatin1String(keyword)))
                return family;
        }
    }
    return kCardFamilies[0];
}

// The looks of the grid's cards in the theme in use, for the grid's own
// style sheet. Each rule stands where the card's (or its label's) own sheet
// stood: a card's frame rule reaches the labels inside it, as a card's own
// sheet did, and a label's rule (two names in its selector) wins over it.
// The labels are the card's own children: a child selector asks only the
// parent, where a descendant one asked every widget up to the window.
// The labels are the card's own children: a child selector asks only the
// parent, where a descendant one asked every widget up to the window.
QString cardRules()
{
    const bool dark = AppTheme::isDarkMode();
    QString rules;
    for (const CardFamily &family : kCardFamilies) {
        const QString card
            = QStringLiteral("QFrame#TimetableSlotCard[family=\"%1\"]").arg(QLatin1String(family.name));
        const QString border = dark ? QStringLiteral("#334155") : QString::fromLatin1(family.border);
        rules += QStringLiteral(
            "%1, %1 > QFrame { background-color: %2; border: 1px solid %3; border-left: 4.5px "
            "solid %4; border-radius: 8px; margin: 3px; }"
            "%1:hover, %1 > QFrame:hover { background-color: %5; border: 1.5px solid %4; }"
            "%1 > QLabel#cardSubject { font-size: 12px; font-weight: 700; color: %6; "
            "background: transparent; border: none; }"
            "%1 > QLabel#cardRoom { background-color: %7; color: %8; border: 1px solid %3; "
            "border-radius: 4px; padding: 1px 5px; font-size: 10px; font-weight: 600; }")
                     .arg(card, dark ? QStringLiteral("#1e293b") : QString::fromLatin1(family.tint), border,
                         QString::fromLatin1(family.accent),
                         dark ? QStringLiteral("#273449") : QStringLiteral("#ffffff"),
                         QString::fromLatin1(dark ? family.darkInk : family.ink),
                         AppTheme::themed("#ffffff", "#0f172a"), AppTheme::themed("#334155", "#e2e8f0"));
    }
    rules += QStringLiteral(
        "QFrame#TimetableSlotCard > QLabel#cardEmoji { font-size: 12px; background: transparent; border: "
        "none; }"
        "QFrame#TimetableSlotCard > QLabel#cardToday { background-color: #fee2e2; color: #b91c1c; border: "
        "1px "
        "solid #fca5a5; border-radius: 4px; padding: 0px 4px; font-size: 9px; font-weight: 800; }");
    rules
        += QStringLiteral("QFrame#TimetableSlotCard > QLabel#cardDetail { font-size: 11px; font-weight: 500; "
                          "color: %1; background: transparent; border: none; }")
               .arg(AppTheme::themed("#475569", "#cbd5e1"));
    rules += dark
        ? QStringLiteral(
            "QFrame#TimetableEmptyCard, QFrame#TimetableEmptyCard > QFrame { background-color: #111827; "
            "border: 1.5px dashed #334155; border-radius: 8px; margin: 3px; }"
            "QFrame#TimetableEmptyCard:hover, QFrame#TimetableEmptyCard > QFrame:hover { "
            "background-color: #1e293b; border-color: #475569; }")
        : QStringLiteral(
            "QFrame#TimetableEmptyCard, QFrame#TimetableEmptyCard > QFrame { background-color: #fafbfc; "
            "border: 1.5px dashed #cbd5e1; border-radius: 8px; margin: 3px; }"
            "QFrame#TimetableEmptyCard:hover, QFrame#TimetableEmptyCard > QFrame:hover { "
            "background-color: #f1f5f9; border-color: #94a3b8; }");
    rules += QStringLiteral(
        "QFrame#TimetableEmptyCard > QLabel#freePeriodLabel { font-size: 11px; font-weight: 600; "
        "color: %1; background: transparent; border: none; }")
                 .arg(AppTheme::themed("#94a3b8", "#64748b"));
    // The break cards' sheets were bare declarations, which reach the
    // label inside as well.
    rules += QStringLiteral(
        "QFrame#TeaBreakCard, QFrame#TeaBreakCard > QFrame { background-color: %1; border: 1px "
        "dashed %2; border-radius: 8px; margin: 3px; }"
        "QFrame#TeaBreakCard > QLabel#breakLabel { color: %3; font-size: 11px; background: "
        "transparent; border: none; }")
                 .arg(AppTheme::themed("#fffbeb", "#2a2210"), AppTheme::themed("#fcd34d", "#92400e"),
                     AppTheme::themed("#b45309", "#fbbf24"));
    rules += QStringLiteral(
        "QFrame#LunchBreakCard, QFrame#LunchBreakCard > QFrame { background-color: %1; border: "
        "1px dashed %2; border-radius: 8px; margin: 3px; }"
        "QFrame#LunchBreakCard > QLabel#breakLabel { color: %3; font-size: 11px; background: "
        "transparent; border: none; }")
                 .arg(AppTheme::themed("#f0fdf4", "#0f2a1a"), AppTheme::themed("#86efac", "#166534"),
                     AppTheme::themed("#15803d", "#4ade80"));
    return rules;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTableWidgetItem *plainItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

QPushButton *pageButton(const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    if (!style.isEmpty())
        button->setStyleSheet(style);
    return button;
}

// A caption and its combo box side by side, for the filter row.
QWidget *captionedCombo(QLabel *icon, const QString &caption, QComboBox *combo, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (icon)
        layout->addWidget(icon);
    auto *label = new QLabel(caption, group);
    label->setObjectName(QStringLiteral("FilterCaption"));
    layout->addWidget(label);
    layout->addWidget(combo);
    return group;
}

QWidget *fieldWidget(const QString &label, QWidget *field, bool required, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    QVBoxLayout *layout = AppTheme::createFormField(label, field, required);
    layout->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(layout);
    field->setParent(holder);
    return holder;
}

// A lesson in one cell of the grid: subject in its family's colours, the
// teacher (class view) or the class (teacher view), the room and a mark for
// the lesson being taught right now. Display only.
class TimetableSlotCard : public QFrame
{
public:
    TimetableSlotCard(const QString &subject, const QString &detail, const QString &room, bool teacherView,
        bool today, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_family(cardFamilyOf(subject))
    {
        setObjectName(QStringLiteral("TimetableSlotCard"));
        setProperty("family", QLatin1String(m_family.name));
        setCursor(Qt::PointingHandCursor);

        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->setContentsMargins(6, 7, 6, 7);
        layout->setSpacing(3);

        auto *top = new QHBoxLayout();
        top->setSpacing(4);
        // One line each, shortened with an ellipsis: a narrow column must
        // not push the card past its cell.
        auto *subjectLabel = new ElidedLabel(subject, this);
        subjectLabel->setObjectName(QStringLiteral("cardSubject"));
        subjectLabel->setToolTip(subject);
        top->addWidget(subjectLabel, 1);
        auto *emoji = plainLabel(QString::fromUtf8(m_family.emoji), this);
        emoji->setObjectName(QStringLiteral("cardEmoji"));
        m_emoji = emoji;
        top->addWidget(emoji, 0, Qt::AlignTop);
        layout->addLayout(top);

        if (today) {
            // The lesson under way says so on a line of its own: beside the
            // room it pushed the room out of a narrow card, or itself past
            // the card's edge.
            auto *live = plainLabel(QStringLiteral("\u25CF LIVE NOW"), this);
            live->setObjectName(QStringLiteral("cardToday"));
            live->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->addWidget(live, 0, Qt::AlignLeft);
            layout->setContentsMargins(6, 4, 6, 4);
            layout->setSpacing(2);
        }

        auto *detailLabel = new ElidedLabel(
            (teacherView ? QStringLiteral("\U0001F3EB %1") : QStringLiteral("\U0001F464 %1")).arg(detail),
            this);
        detailLabel->setObjectName(QStringLiteral("cardDetail"));
        detailLabel->setToolTip(detail);
        layout->addWidget(detailLabel);

        if (!room.isEmpty()) {
            auto *bottom = new QHBoxLayout();
            bottom->setSpacing(4);
            auto *roomLabel = new ElidedLabel(QStringLiteral("\U0001F4CD %1").arg(room), this);
            roomLabel->setToolTip(room);
            roomLabel->setObjectName(QStringLiteral("cardRoom"));
            bottom->addWidget(roomLabel);
            bottom->addStretch(1);
            layout->addLayout(bottom);
        }
    }
    ~TimetableSlotCard() override = default;

protected:
    // On a narrow column the subject needs the emoji's room more.
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        if (m_emoji)
            m_emoji->setVisible(width() >= 132);
    }

private:
    const CardFamily &m_family;
    QLabel *m_emoji = nullptr;
};

// A free period in the grid.
class TimetableEmptyCard : public QFrame
{
public:
    explicit TimetableEmptyCard(QWidget *parent = nullptr)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("TimetableEmptyCard"));
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setAlignment(Qt::AlignCenter);
        auto *label = plainLabel(QStringLiteral("+ Free Period"), this);
        label->setObjectName(QStringLiteral("freePeriodLabel"));
        label->setAlignment(Qt::AlignCenter);
        // A narrow day column (a small screen) takes it on two lines, not
        // cut to "Free Perioc".
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    ~TimetableEmptyCard() override = default;
};

// The tea and lunch cells.
class TimetableBreakCard : public QFrame
{
public:
    explicit TimetableBreakCard(bool tea, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_tea(tea)
    {
        setObjectName(tea ? QStringLiteral("TeaBreakCard") : QStringLiteral("LunchBreakCard"));
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->setContentsMargins(2, 4, 2, 4);
        layout->setAlignment(Qt::AlignCenter);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("breakLabel"));
        m_label->setTextFormat(Qt::RichText);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
        applyLook();
    }

    // The colours are the grid's sheet's but for the small line's, which
    // is written into the label's text.
    void applyLook()
    {
        m_label->setText(m_tea
                ? QStringLiteral("\u2615<br><b>TEA</b><br><span style='font-size:9px; "
                                 "color:%1;'>30 min</span>")
                      .arg(AppTheme::themed("#92400e", "#fcd34d"))
                : QStringLiteral("\U0001F37D\uFE0F<br><b>LUNCH</b><br><span style='font-size:9px; "
                                 "color:%1;'>&amp; Clubs</span>")
                      .arg(AppTheme::themed("#166534", "#86efac")));
    }

private:
    bool m_tea = false;
    QLabel *m_label = nullptr;
};

void setupRegisterTable(QTableWidget *table, const QStringList &headers)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    for (int column = 0; column < headers.size(); ++column)
        table->horizontalHeaderItem(column)->setToolTip(headers.at(column));
    // Sized to the headings and cells once per fill (fitRegisterTable); the
    // last column takes the room left, so no heading is cut short.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setMinimumSectionSize(90);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Each column as wide as its heading and cells, up to `cap`; cut cells end in
// "…" and keep their whole text as tool tip.
void fitRegisterTable(QTableWidget *table, int cap)
{
    QHeaderView *header = table->horizontalHeader();
    table->resizeColumnsToContents();
    for (int column = 0; column + 1 < header->count(); ++column) {
        const int width = qMax(cap, header->sectionSizeHint(column));
        if (header->sectionSize(column) > width)
            header->resizeSection(column, width);
    }
}

// The sentence an empty table of the duty tab shows in its place.
QLabel *timetableEmptyNote(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    return label;
}

} // namespace

TimetablePage::TimetablePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TimetablePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto *printButton = pageButton(
        QStringLiteral("%1  Print Timetable (PDF)").arg(AppTheme::iconGlyph(0xF02F)), QString(), this);
    printButton->setObjectName(QStringLiteral("printTimetableButton"));
    generateButton = pageButton(QStringLiteral("\u26A1  Auto-Generate Master Timetable"), QString(), this);
    generateButton->setObjectName(QStringLiteral("generateTimetableButton"));
    assignButton
        = pageButton(QStringLiteral("%1  Add / Edit Slot").arg(AppTheme::iconGlyph(0xF067)), QString(), this);
    assignButton->setObjectName(QStringLiteral("assignLessonButton"));
    connect(printButton, &QPushButton::clicked, this, &TimetablePage::onPrintTimetable);
    connect(generateButton, &QPushButton::clicked, this, &TimetablePage::onAutoGenerateMasterTimetable);
    connect(assignButton, &QPushButton::clicked, this, &TimetablePage::onAssignLesson);
    layout->addWidget(AppTheme::createFlowRow({generateButton, assignButton, printButton}, this, 8, 8));

    auto *banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("BannerCard"));
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(14, 10, 14, 10);
    bannerLayout->setSpacing(12);
    auto *clock = new QLabel(AppTheme::iconGlyph(0xF017), banner);
    clock->setObjectName(QStringLiteral("BannerIcon"));
    clock->setFont(AppTheme::iconFont(15));
    statusBannerLabel = plainLabel(QString(), banner);
    statusBannerLabel->setObjectName(QStringLiteral("statusBannerLabel"));
    statusBannerLabel->setWordWrap(true);
    bannerLayout->addWidget(clock);
    bannerLayout->addWidget(statusBannerLabel, 1);
    layout->addWidget(banner);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setUsesScrollButtons(true);
    // On a small screen the timetable tab scrolls rather than squeezing the
    // grid down to its header.
    auto *timetableScroll
        = placedTabPage<QScrollArea>(tabWidget, QStringLiteral("Master && Class Timetable"));
    timetableScroll->setObjectName(QStringLiteral("timetableScroll"));
    timetableScroll->setWidgetResizable(true);
    timetableScroll->setFrameShape(QFrame::NoFrame);
    auto *timetableTab = new QWidget;
    timetableTab->setObjectName(QStringLiteral("timetableTab"));
    timetableScroll->setWidget(timetableTab);
    buildTimetableTab(timetableTab);
    auto *dutyScroll
        = placedTabPage<QScrollArea>(tabWidget, QStringLiteral("Teacher-on-Duty (TOD) && Occurrence Book"));
    dutyScroll->setObjectName(QStringLiteral("dutyScroll"));
    dutyScroll->setWidgetResizable(true);
    dutyScroll->setFrameShape(QFrame::NoFrame);
    auto *dutyTab = new QWidget;
    dutyTab->setObjectName(QStringLiteral("dutyTab"));
    dutyScroll->setWidget(dutyTab);
    buildDutyTab(dutyTab);
    layout->addWidget(tabWidget, 1);

    refreshAll();

    m_liveTimer = new QTimer(this);
    m_liveTimer->setObjectName(QStringLiteral("liveLessonTimer"));
    m_liveTimer->setInterval(30000);
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        // A school closed for damage is asked nothing until another opens.
        if (!DatabaseManager::instance().isOpen())
            return;
        // Never under a question of the page's own: it waits for the answer.
        if (SmartTimetableEngine::livePeriodKey(Clock::now()) != m_livePeriodKey)
            PageReload::request(this, m_liveTimer, [this] { rebuildGrid(); });
    });
    m_liveTimer->start();
}

void TimetablePage::buildTimetableTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto *filterCard = new QFrame(tab);
    filterCard->setObjectName(QStringLiteral("FilterCard"));
    auto *filterLayout = new QVBoxLayout(filterCard);
    filterLayout->setContentsMargins(12, 10, 12, 10);
    filterLayout->setSpacing(6);

    auto *calendar = new QLabel(AppTheme::iconGlyph(0xF073), filterCard);
    calendar->setObjectName(QStringLiteral("FilterIcon"));
    calendar->setFont(AppTheme::iconFont(14));
    classFilterCombo = new QComboBox(filterCard);
    classFilterCombo->setObjectName(QStringLiteral("classFilterCombo"));
    classFilterCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    classFilterCombo->setMinimumContentsLength(10);
    classFilterCombo->setMinimumWidth(140);
    teacherFilterCombo = new QComboBox(filterCard);
    teacherFilterCombo->setObjectName(QStringLiteral("teacherFilterCombo"));
    // As wide as its longest entry ("Class View (All Teachers for Selected
    // Grade)" read "Class View (All Teac" at a fixed width); the filter row
    // wraps where the card is narrower.
    teacherFilterCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    teacherFilterCombo->setMinimumWidth(160);
    // One line per member of staff: the list measures one entry, not each of
    // a large staff, on every change of font or style.
    if (auto *list = qobject_cast<QListView *>(teacherFilterCombo->view()))
        list->setUniformItemSizes(true);
    lessonCountBadge = plainLabel(QStringLiteral("0 Lessons Allocated"), filterCard);
    lessonCountBadge->setObjectName(QStringLiteral("lessonCountBadge"));
    dutyBadge = plainLabel(QStringLiteral("Duty: Unassigned"), filterCard);
    dutyBadge->setObjectName(QStringLiteral("dutyBadge"));
    filterLayout->addWidget(AppTheme::createFlowRow(
        {captionedCombo(calendar, QStringLiteral("CLASS COHORT:"), classFilterCombo, filterCard),
            captionedCombo(nullptr, QStringLiteral("TEACHER SCHEDULE:"), teacherFilterCombo, filterCard),
            lessonCountBadge, dutyBadge},
        filterCard, 10, 6));
    connect(classFilterCombo, &QComboBox::currentTextChanged, this, &TimetablePage::rebuildGrid);
    connect(teacherFilterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &TimetablePage::rebuildGrid);
    layout->addWidget(filterCard);

    timetableGrid = new QTableWidget(SmartTimetableEngine::weekdays().size(), kColumnCount, tab);
    timetableGrid->setObjectName(QStringLiteral("timetableGrid"));
    QStringList headers;
    for (const GridColumn &column : kColumns)
        headers << QStringLiteral("%1\n%2").arg(
            QString::fromUtf8(column.title), QString::fromUtf8(column.times));
    timetableGrid->setHorizontalHeaderLabels(headers);
    QStringList days;
    for (const QString &day : SmartTimetableEngine::weekdays())
        days << day.left(3).toUpper();
    timetableGrid->setVerticalHeaderLabels(days);
    QHeaderView *columns = timetableGrid->horizontalHeader();
    columns->setMinimumSectionSize(68);
    for (int c = 0; c < kColumnCount; ++c)
        columns->setSectionResizeMode(
            c, c == kTeaColumn || c == kLunchColumn ? QHeaderView::Fixed : QHeaderView::Stretch);
    // The breaks say little and the periods get the room, but a break's
    // heading shows whole, its name on two lines: sized below its text (in
    // the bold capitals the header draws), it read "TEA BREAI" and "LUNCH &
    // CLUI".
    QFont headerFont = timetableGrid->font();
    headerFont.setPixelSize(11);
    headerFont.setBold(true);
    const QFontMetrics headerMetrics(headerFont);
    for (const int c : {kTeaColumn, kLunchColumn}) {
        int widest = 0;
        for (const QString &line : headers.at(c).split(QLatin1Char('\n')))
            widest = std::max(widest, headerMetrics.horizontalAdvance(line.toUpper()));
        columns->resizeSection(c, std::max(c == kTeaColumn ? 74 : 86, widest + 16));
    }
    for (int c = 0; c < kColumnCount; ++c)
        timetableGrid->horizontalHeaderItem(c)->setToolTip(headers.at(c));
    timetableGrid->verticalHeader()->setDefaultSectionSize(94);
    timetableGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    timetableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    timetableGrid->setSelectionMode(QAbstractItemView::NoSelection);
    timetableGrid->setShowGrid(false);
    timetableGrid->setFocusPolicy(Qt::NoFocus);
    timetableGrid->setMinimumHeight(330);
    layout->addWidget(timetableGrid, 1);

    QFrame *reliefCard = AppTheme::createFormSectionCard(
        QStringLiteral("\u26A1 Absent Teacher Relief & Stand-In Auto-Allocation"), tab);
    reliefCard->setObjectName(QStringLiteral("FormSectionCard"));
    absentTeacherCombo = new QComboBox();
    absentTeacherCombo->setObjectName(QStringLiteral("absentTeacherCombo"));
    absentTeacherCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // One line per member of staff: the list measures one entry, not each of
    // a large staff, on every change of font or style.
    if (auto *list = qobject_cast<QListView *>(absentTeacherCombo->view()))
        list->setUniformItemSizes(true);
    absentTeacherCombo->setMinimumWidth(160);
    absenceDayCombo = new QComboBox();
    absenceDayCombo->setObjectName(QStringLiteral("absenceDayCombo"));
    absenceDayCombo->addItems(SmartTimetableEngine::weekdays());
    absenceDayCombo->setMinimumWidth(120);
    absenceReasonEdit = new QLineEdit(QStringLiteral("Official KNEC / TSC Seminar"));
    absenceReasonEdit->setObjectName(QStringLiteral("absenceReasonEdit"));
    absenceReasonEdit->setPlaceholderText(QStringLiteral("Reason for absence"));
    absenceReasonEdit->setMinimumWidth(180);
    absenceReasonEdit->setCursorPosition(0);
    reliefButton
        = pageButton(QStringLiteral("%1  Auto-Assign Stand-In Teachers").arg(AppTheme::iconGlyph(0xF0C0)),
            QString(), reliefCard);
    reliefButton->setObjectName(QStringLiteral("assignReliefButton"));
    connect(reliefButton, &QPushButton::clicked, this, &TimetablePage::onAutoAssignReliefTeacher);
    qobject_cast<QVBoxLayout *>(reliefCard->layout())
        ->addWidget(AppTheme::createFlowRow(
            {fieldWidget(QStringLiteral("Absent Staff Member"), absentTeacherCombo, true, reliefCard),
                fieldWidget(QStringLiteral("Day of Absence"), absenceDayCombo, true, reliefCard),
                fieldWidget(QStringLiteral("Official Reason / Note"), absenceReasonEdit, false, reliefCard),
                reliefButton},
            reliefCard, 10, 8));
    reliefCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(reliefCard);
}

void TimetablePage::buildDutyTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto *weekGroup = new QWidget(tab);
    auto *weekLayout = new QHBoxLayout(weekGroup);
    weekLayout->setContentsMargins(0, 0, 0, 0);
    weekLayout->setSpacing(6);
    auto *weekLabel = new QLabel(QStringLiteral("<b>Duty Week Label:</b>"), weekGroup);
    weekLabel->setTextFormat(Qt::RichText);
    dutyWeekEdit = new QLineEdit(QStringLiteral("Current Week (Term 3 \u2014 2026)"), weekGroup);
    dutyWeekEdit->setObjectName(QStringLiteral("dutyWeekEdit"));
    dutyWeekEdit->setMinimumWidth(230);
    dutyWeekEdit->setCursorPosition(0);
    dutyWeekEdit->setMaximumWidth(260);
    weekLayout->addWidget(weekLabel);
    weekLayout->addWidget(dutyWeekEdit);
    rotateButton = pageButton(QStringLiteral("Auto-Rotate Weekly Duty Roster"), QString(), tab);
    rotateButton->setObjectName(QStringLiteral("SuccessButton"));
    auto *occurrenceButton = pageButton(QStringLiteral("Log Occurrence Book (OB) Entry"), QString(), tab);
    occurrenceButton->setObjectName(QStringLiteral("PrimaryButton"));
    connect(rotateButton, &QPushButton::clicked, this, &TimetablePage::onAutoRotateWeeklyDuties);
    connect(occurrenceButton, &QPushButton::clicked, this, &TimetablePage::onSaveDutyOccurrenceReport);
    layout->addWidget(AppTheme::createFlowRow({weekGroup, rotateButton, occurrenceButton}, tab, 8, 8));

    dutyTable = new QTableWidget(0, 5, tab);
    dutyTable->setObjectName(QStringLiteral("dutyTable"));
    setupRegisterTable(dutyTable,
        {QStringLiteral("Teacher on Duty"), QStringLiteral("Staff No"), QStringLiteral("Week"),
            QStringLiteral("Statutory Duty Area (TSC / MoE)"),
            QStringLiteral("Daily Occurrence Book (OB) Inspection Report")});
    dutyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    dutyTable->setSelectionMode(QAbstractItemView::SingleSelection);
    dutyTable->setAlternatingRowColors(true);
    dutyTable->setMinimumHeight(170);
    layout->addWidget(dutyTable, 1);
    dutyEmptyNote = timetableEmptyNote(QStringLiteral("dutyEmptyNote"), tab);
    layout->addWidget(dutyEmptyNote);

    auto *reliefCaption
        = new QLabel(QStringLiteral("<b>Recent Stand-In / Relief Teacher Assignments:</b>"), tab);
    reliefCaption->setTextFormat(Qt::RichText);
    layout->addWidget(reliefCaption);
    reliefTable = new QTableWidget(0, 6, tab);
    reliefTable->setObjectName(QStringLiteral("reliefTable"));
    setupRegisterTable(reliefTable,
        {QStringLiteral("Date"), QStringLiteral("Day & Period"), QStringLiteral("Class & Subject"),
            QStringLiteral("Absent Teacher"), QStringLiteral("Assigned Relief Teacher"),
            QStringLiteral("Reason")});
    reliefTable->setMaximumHeight(180);
    reliefTable->setMinimumHeight(110);
    layout->addWidget(reliefTable, 0);
    reliefEmptyNote = timetableEmptyNote(QStringLiteral("reliefEmptyNote"), tab);
    layout->addWidget(reliefEmptyNote);
}

// The page's own colours follow the theme; the main window refreshes every
// page after switching it, so they are set again on each refresh.
void TimetablePage::applyThemeStyles()
{
    // Setting style sheets restyles the whole page: only when the theme changed.
    if (m_styledDark == int(AppTheme::isDarkMode()))
        return;
    m_styledDark = int(AppTheme::isDarkMode());
    // A sheet the same in both themes (the coloured buttons) is left as it
    // is: set again, it would polish its widget once more for nothing.
    const auto set = [this](const char *name, const QString &style) {
        AppTheme::restyle(findChild<QWidget *>(QString::fromLatin1(name)), style);
    };
    const QString note = QStringLiteral("font-size: 13px; color: %1; padding: 18px;")
                             .arg(AppTheme::themed("#475569", "#cbd5e1"));
    set("dutyEmptyNote", note);
    set("reliefEmptyNote", note);
    set("printTimetableButton",
        AppTheme::isDarkMode()
            ? QStringLiteral(
                "QPushButton { background-color: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
                "border-radius: 8px; padding: 8px 14px; font-size: 13px; font-weight: 600; }"
                "QPushButton:hover { background-color: #273449; border-color: #475569; }")
            : QStringLiteral(
                "QPushButton { background-color: #ffffff; color: #1e293b; border: 1px solid #cbd5e1; "
                "border-radius: 8px; padding: 8px 14px; font-size: 13px; font-weight: 600; }"
                "QPushButton:hover { background-color: #f8fafc; border-color: #94a3b8; }"));
    set("generateTimetableButton",
        QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #059669, stop:1 "
            "#047857); color: #ffffff; border: none; border-radius: 8px; padding: 8px 16px; font-size: "
            "13px; font-weight: 600; }QPushButton:hover { background: #047857; }"));
    set("assignLessonButton",
        QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2563eb, stop:1 "
            "#1d4ed8); color: #ffffff; border: none; border-radius: 8px; padding: 8px 16px; font-size: "
            "13px; font-weight: 600; }QPushButton:hover { background: #1d4ed8; }"));
    set("assignReliefButton",
        QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #0284c7, stop:1 "
            "#0369a1); color: #ffffff; border: none; border-radius: 8px; padding: 9px 16px; font-size: "
            "13px; font-weight: 600; min-height: 22px; }QPushButton:hover { background: #0369a1; }"));
    set("BannerCard",
        QStringLiteral(
            "QFrame#BannerCard { background: %1; border: 1px solid %2; border-left: 4.5px solid #2563eb; "
            "border-radius: 10px; }")
            .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#bfdbfe", "#1e3a8a")));
    set("BannerIcon",
        QStringLiteral("color: %1; background: transparent; border: none;")
            .arg(AppTheme::themed("#2563eb", "#60a5fa")));
    statusBannerLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 12px; background: transparent; border: none;")
            .arg(AppTheme::themed("#1e3a8a", "#bfdbfe")));
    set("FilterCard",
        QStringLiteral(
            "QFrame#FilterCard { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(AppTheme::themed("#ffffff", "#111827"), AppTheme::themed("#e2e8f0", "#1f2937")));
    set("FormSectionCard",
        QStringLiteral(
            "QFrame#FormSectionCard { background-color: %1; border: 1px solid %2; border-radius: 10px; }"
            "QFrame#FormSectionCard QLabel { color: %3; }")
            .arg(AppTheme::themed("#ffffff", "#111827"), AppTheme::themed("#e2e8f0", "#1f2937"),
                AppTheme::themed("#1e293b", "#e2e8f0")));
    // The relief card's heading was coloured for the theme of the moment the
    // card was made; it follows the theme like the rest of the page.
    set("formSectionTitle",
        QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: transparent; border: none; "
                       "text-transform: uppercase; letter-spacing: 0.6px; border-bottom: 1px solid %2; "
                       "padding-bottom: 8px;")
            .arg(AppTheme::themed("#1e293b", "#e2e8f0"), AppTheme::themed("#e2e8f0", "#1f2937")));
    // The relief form's field labels were coloured for the theme the page
    // was built in.
    AppTheme::restyleFormFields(this);
    set("FilterIcon", QStringLiteral("color: %1;").arg(AppTheme::themed("#2563eb", "#60a5fa")));
    for (QLabel *caption : findChildren<QLabel *>(QStringLiteral("FilterCaption"))) {
        caption->setStyleSheet(
            QStringLiteral("font-size: 11px; font-weight: 700; color: %1; letter-spacing: 0.5px;")
                .arg(AppTheme::themed("#475569", "#94a3b8")));
    }
    lessonCountBadge->setStyleSheet(
        QStringLiteral(
            "background-color: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 10px; "
            "font-size: 11px; font-weight: 700;")
            .arg(AppTheme::themed("#ecfdf5", "#052e1c"), AppTheme::themed("#065f46", "#6ee7b7"),
                AppTheme::themed("#a7f3d0", "#065f46")));
    dutyBadge->setStyleSheet(
        QStringLiteral(
            "background-color: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 10px; "
            "font-size: 11px; font-weight: 700;")
            .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#1e40af", "#93c5fd"),
                AppTheme::themed("#bfdbfe", "#1e3a8a")));
    // The cards' looks are in the grid's sheet: setting it recolours the
    // cards in hand, each polished once, none built again.
    timetableGrid->setStyleSheet(
        QStringLiteral("QTableWidget { background-color: %1; border: 1px solid %2; border-radius: 10px; }"
                       "QHeaderView::section:horizontal { background-color: %3; color: %4; font-size: 11px; "
                       "font-weight: 700; border: none; border-bottom: 2px solid %5; padding: 6px; }"
                       "QHeaderView::section:vertical { background-color: %3; color: %6; font-size: 12px; "
                       "font-weight: 800; border: none; border-right: 2px solid %5; padding: 4px; }")
            .arg(AppTheme::themed("#f8fafc", "#0b1220"), AppTheme::themed("#e2e8f0", "#1f2937"),
                AppTheme::themed("#ffffff", "#111827"), AppTheme::themed("#334155", "#cbd5e1"),
                AppTheme::themed("#cbd5e1", "#334155"), AppTheme::themed("#1e293b", "#e2e8f0"))
        + cardRules());
    for (int row = 0; row < timetableGrid->rowCount(); ++row) {
        for (int column = 0; column < timetableGrid->columnCount(); ++column) {
            if (auto *card = dynamic_cast<TimetableBreakCard *>(timetableGrid->cellWidget(row, column)))
                card->applyLook();
        }
    }
}

void TimetablePage::applyTheme()
{
    applyThemeStyles();
}

void TimetablePage::refreshAll()
{
    // The absent teacher, the day and every list's row stay as chosen, by
    // the record's own key: "Auto-Assign Relief" hands over the lessons of
    // the teacher on screen, never the first in the refilled picker.
    KeptChoice kept(this);
    applyThemeStyles();
    // Lessons decide which marks a teacher may write: only the head roles
    // see the buttons that write the timetable, the roster and relief.
    const bool manages = RoleAccess::canManageTimetable(DatabaseManager::instance().currentUser().role);
    for (QPushButton *button : {generateButton, assignButton, reliefButton, rotateButton})
        button->setVisible(manages);
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StaffRecord> staff = db.staffMembers(QString());

    {
        const QString remembered = classFilterCombo->currentText();
        QStringList grades = db.gradeLevels();
        if (grades.isEmpty())
            grades = CurriculumCatalog::instance().activeGradeLevels();
        const QSignalBlocker blocker(classFilterCombo);
        classFilterCombo->clear();
        classFilterCombo->addItems(grades);
        // A class chosen stays; the first view opens on the first class
        // with learners, not on an empty PP1.
        const QString shown = remembered.isEmpty() ? db.firstClassWithLearners(grades).first : remembered;
        const int index = classFilterCombo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            classFilterCombo->setCurrentIndex(index);
    }
    {
        const QSignalBlocker blocker(teacherFilterCombo);
        const int remembered
            = teacherFilterCombo->count() > 0 ? teacherFilterCombo->currentData().toInt() : 0;
        teacherFilterCombo->clear();
        teacherFilterCombo->addItem(QStringLiteral("Class View (All Teachers for Selected Grade)"), 0);
        absentTeacherCombo->clear();
        for (const StaffRecord &member : staff) {
            if (member.roleDepartment.contains(QLatin1String("Finance"), Qt::CaseInsensitive))
                continue;
            teacherFilterCombo->addItem(member.assignedClass.isEmpty()
                    ? QStringLiteral("%1 (%2)").arg(member.fullName, member.roleDepartment)
                    : QStringLiteral("%1 \u2014 Class Teacher: %2")
                          .arg(member.fullName, member.assignedClass),
                member.id);
            absentTeacherCombo->addItem(member.fullName, member.id);
        }
        const int index = teacherFilterCombo->findData(remembered);
        teacherFilterCombo->setCurrentIndex(index > 0 ? index : 0);
    }
    rebuildGrid();
    reloadDutyAndReliefTables();
}

void TimetablePage::rebuildGrid()
{
    const int teacherId = teacherFilterCombo->count() > 0 ? teacherFilterCombo->currentData().toInt() : 0;
    const bool teacherView = teacherId > 0;
    statusBannerLabel->setText(SmartTimetableEngine::instance().teacherLessonStatus(teacherId).banner);

    DatabaseManager &db = DatabaseManager::instance();
    m_gridLessons = teacherView ? db.timetableForTeacher(teacherId, QString())
                                : db.timetableForGrade(classFilterCombo->currentText());
    m_gridTeacherView = teacherView;
    const int count = buildGridCells();
    lessonCountBadge->setText(QStringLiteral("\u2713 %1")
                                  .arg(displayCount(count, QStringLiteral("Lesson Allocated"),
                                      QStringLiteral("Lessons Allocated"))));

    // Who is on duty is the current week's first row, whatever is selected.
    const QList<TeacherDutyRecord> duties = db.currentTeacherDuties();
    dutyBadge->setText(duties.isEmpty() ? QStringLiteral("Duty: Unassigned")
                                        : QStringLiteral("On Duty: %1").arg(duties.constFirst().teacherName));
}

int TimetablePage::buildGridCells()
{
    const QStringList days = SmartTimetableEngine::weekdays();
    const bool teacherView = m_gridTeacherView;
    // Only the lesson of the period under way, on its own day, is live.
    const QDateTime now = Clock::now();
    m_livePeriodKey = SmartTimetableEngine::livePeriodKey(now);
    // Each cell's card is built once: a lesson's card in place of the free
    // period's, never over one built first, since building the cards is
    // most of what showing the page costs.
    QList<const TimetableSlotRecord *> lessonInCell(days.size() * kColumnCount, nullptr);
    int count = 0;
    for (const TimetableSlotRecord &lesson : std::as_const(m_gridLessons)) {
        const int row = int(days.indexOf(lesson.dayOfWeek));
        const int column = gridColumnOfSlot(lesson.slotLabel);
        if (row < 0 || column < 0)
            continue;
        ++count;
        lessonInCell[row * kColumnCount + column] = &lesson;
    }

    // What each cell is to show; a cell whose card shows it already stays.
    // The comparison is with the cards themselves, not with the rows a
    // write named: a card also shows a teacher's or a class's name and
    // whether its period is under way, which no lesson row written says.
    QList<CellShown> wanted(days.size() * kColumnCount);
    for (int row = 0; row < days.size(); ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            CellShown &cell = wanted[row * kColumnCount + column];
            if (const TimetableSlotRecord *lesson = lessonInCell.at(row * kColumnCount + column)) {
                cell.kind = CellShown::Lesson;
                cell.subject = lesson->subject;
                cell.detail = teacherView ? lesson->gradeLevel : lesson->teacherName;
                cell.room = lesson->room;
                cell.teacherView = teacherView;
                cell.live = SmartTimetableEngine::isLessonLive(*lesson, now);
            } else if (column == kTeaColumn || column == kLunchColumn) {
                cell.kind = column == kTeaColumn ? CellShown::Tea : CellShown::Lunch;
            } else {
                cell.kind = CellShown::Free;
            }
        }
    }
    // Cards built by anything but this (or a grid of another shape) are
    // not trusted to show what they were noted as showing.
    if (m_cellsShown.size() != wanted.size() || timetableGrid->rowCount() != days.size()
        || timetableGrid->columnCount() != kColumnCount)
        m_cellsShown = QList<CellShown>(wanted.size());

    timetableGrid->setUpdatesEnabled(false);
    for (int row = 0; row < days.size(); ++row) {
        if (timetableGrid->rowHeight(row) != 94)
            timetableGrid->setRowHeight(row, 94);
        for (int column = 0; column < kColumnCount; ++column) {
            const int index = row * kColumnCount + column;
            const CellShown &shown = wanted.at(index);
            QWidget *const previous = timetableGrid->cellWidget(row, column);
            if (previous && m_cellsShown.at(index) == shown)
                continue;
            // Made in the grid's viewport, where the grid puts it: a card
            // given its place later is polished again under the sheets
            // above it, which was most of what building the cards cost.
            QWidget *const viewport = timetableGrid->viewport();
            QWidget *cell = nullptr;
            switch (shown.kind) {
            case CellShown::Lesson:
                cell = new TimetableSlotCard(
                    shown.subject, shown.detail, shown.room, shown.teacherView, shown.live, viewport);
                break;
            case CellShown::Tea:
            case CellShown::Lunch:
                cell = new TimetableBreakCard(shown.kind == CellShown::Tea, viewport);
                break;
            case CellShown::Free:
            case CellShown::None:
                cell = new TimetableEmptyCard(viewport);
                break;
            }
            // The grid deletes a replaced widget only later: hide it now,
            // so nothing of the previous build shows through.
            if (previous)
                previous->hide();
            timetableGrid->setCellWidget(row, column, cell);
            m_cellsShown[index] = shown;
        }
    }
    timetableGrid->setUpdatesEnabled(true);
    return count;
}

void TimetablePage::reloadDutyAndReliefTables()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<TeacherDutyRecord> duties = db.teacherDuties(QString());
    dutyTable->setRowCount(int(duties.size()));
    for (int row = 0; row < duties.size(); ++row) {
        const TeacherDutyRecord &duty = duties.at(row);
        QTableWidgetItem *name = plainItem(duty.teacherName);
        name->setData(Qt::UserRole, duty.id);
        dutyTable->setItem(row, 0, name);
        dutyTable->setItem(row, 1, plainItem(duty.staffNo));
        dutyTable->setItem(row, 2, plainItem(duty.weekLabel));
        dutyTable->setItem(row, 3, plainItem(duty.dutyArea));
        dutyTable->setItem(row, 4, plainItem(duty.occurrenceReport));
    }

    const QList<ReliefAssignmentRecord> reliefs = db.reliefAssignments(QString());
    reliefTable->setRowCount(int(reliefs.size()));
    for (int row = 0; row < reliefs.size(); ++row) {
        const ReliefAssignmentRecord &relief = reliefs.at(row);
        reliefTable->setItem(row, 0, plainItem(displayDate(relief.dateIso)));
        reliefTable->setItem(
            row, 1, plainItem(QStringLiteral("%1 (%2)").arg(relief.dayOfWeek, relief.slotLabel)));
        reliefTable->setItem(
            row, 2, plainItem(QStringLiteral("%1 \u2014 %2").arg(relief.gradeLevel, relief.subject)));
        reliefTable->setItem(row, 3, plainItem(relief.absentTeacherName));
        reliefTable->setItem(row, 4, plainItem(relief.reliefTeacherName));
        reliefTable->setItem(row, 5, plainItem(relief.reason));
    }
    fitRegisterTable(dutyTable, 220);
    fitRegisterTable(reliefTable, 200);

    // An empty table says what it will hold; how to fill it only to those
    // who may.
    const bool manages = RoleAccess::canManageTimetable(db.currentUser().role);
    dutyEmptyNote->setText(manages
            ? QStringLiteral(
                "No teacher-on-duty roster yet. Press \u201CAuto-Rotate Weekly Duty Roster\u201D "
                "to give this week's duty posts to the teaching staff.")
            : QStringLiteral("No teacher-on-duty roster has been set yet."));
    dutyEmptyNote->setVisible(duties.isEmpty());
    dutyTable->setVisible(!duties.isEmpty());
    reliefEmptyNote->setText(manages
            ? QStringLiteral(
                "No relief lessons yet. On the timetable tab, choose the absent staff member and "
                "the day, then press \u201CAuto-Assign Stand-In Teachers\u201D.")
            : QStringLiteral("No relief lessons have been assigned yet."));
    reliefEmptyNote->setVisible(reliefs.isEmpty());
    reliefTable->setVisible(!reliefs.isEmpty());
}

void TimetablePage::showTimetableTab()
{
    tabWidget->setCurrentIndex(0);
}

void TimetablePage::showDutyRosterTab()
{
    tabWidget->setCurrentIndex(1);
}

int TimetablePage::gridColumnOfSlot(const QString &slotLabel)
{
    for (int column = 0; column < kColumnCount; ++column) {
        if (*kColumns[column].slotLabel && slotLabel == QLatin1String(kColumns[column].slotLabel))
            return column;
    }
    return -1;
}

QString TimetablePage::slotOfGridColumn(int column)
{
    if (column < 0 || column >= kColumnCount)
        return QString();
    return QString::fromLatin1(kColumns[column].slotLabel);
}

} // namespace orvanta
