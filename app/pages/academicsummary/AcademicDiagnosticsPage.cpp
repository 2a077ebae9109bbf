/*
 * Turns the learner counts and summary figures read from the database into four cards and a ranked
 * table of subjects. The widgets are built once, and every refresh then styles them, reads the
 * figures, rewrites the card texts and fills the table anew. The arrangement of the cards depends
 * on two things that change separately, the page's width and the user's right to see fees; a
 * resize and a refresh both go through placeCards, which remembers the last arrangement and does
 * nothing when neither has changed. The widgets must exist before the first refresh, which uses
 * them unchecked.
 */
#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/TableItems.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {

namespace {

// Shared by the rank, subject, average and status cells; the mastery and entry count cells keep
// the table's own font.
QFont leaderboardCellFont()
{
    QFont font(QStringLiteral("Inter"), 9);
    font.setWeight(QFont::Bold);
    return font;
}

// The parent owns the label, but the label is in no layout yet: the caller must add it to one.
QLabel *summaryCardLine(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// The first arg call fills %1 and %2 together, and the second puts the share, with one decimal,
// into %3; the last percent sign is plain text. 45 boys with a share of 37.5 read "Boys: 45
// (37.5%)".
QString summaryShareText(const char *what, int count, double share)
{
    return QStringLiteral("%1: %2 (%3%)")
        .arg(QLatin1String(what), displayNumber(count))
        .arg(share, 0, 'f', 1);
}

} // namespace

AcademicDiagnosticsPage::AcademicDiagnosticsPage(QWidget *parent)
    : QWidget(parent)
{
    // The order matters: refreshAll styles and fills widgets that are null until buildUi has made
    // them.
    buildUi();
    refreshAll();
}

void AcademicDiagnosticsPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    // The member starts at -1, which equals neither 0 (light) nor 1 (dark), so the first call gets
    // through. Later calls return here until the theme changes, so a style that depends on
    // anything but the theme would go stale if it were set below.
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    // Every surface and text of the page in the theme in use: a light card
    // left in the dark theme glared, and the dark theme's light text on it
    // could not be read.
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    const QString page = dark ? QStringLiteral("#0b0f19") : QStringLiteral("#f1f5f9");
    m_scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background-color: %1; border: none; }").arg(page));
    // Only the content widget itself: a rule without a selector would paint
    // the page colour behind every label on the cards too.
    m_content->setStyleSheet(
        QStringLiteral("QWidget#academicSummaryContent { background-color: %1; }").arg(page));
    // The card alone: without a selector its padding would pad every line on
    // it as well.
    for (QFrame *card : {genderCard, boardingCard, feeCard, registrationCard}) {
        // The selector is made from the card's own object name, so renaming a summary card in
        // buildUi carries over here. The content widget and the leaderboard card are matched by
        // names written out in their rules, which must be changed in both places.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1.5px solid %3; "
                                           "border-radius: 10px; padding: 12px 14px; }")
                                .arg(card->objectName(), colours.card, colours.cardBorder));
    }
    // Holds the titles of the four summary cards only; the leaderboard's title has its own, larger
    // style below. The const view keeps the loop from detaching the list.
    for (QLabel *title : std::as_const(m_cardTitles))
        title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 12px; color: %1; border: none;")
                                 .arg(colours.heading));
    // Takes the light theme's colour first and the dark theme's second; the chained arg calls fill
    // the colour and then the weight.
    const auto line = [dark](QLabel *label, const char *light, const char *darkColour, int weight) {
        label->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; font-weight: %2; border: none;")
                                 .arg(QLatin1String(dark ? darkColour : light))
                                 .arg(weight));
    };
    line(boysLabel, "#0284c7", "#38bdf8", 700);
    line(girlsLabel, "#e11d48", "#fb7185", 700);
    line(boardersLabel, "#059669", "#34d399", 700);
    line(dayScholarsLabel, "#64748b", "#94a3b8", 600);
    line(collectionRateLabel, "#059669", "#34d399", 800);
    feeDetailLabel->setStyleSheet(QStringLiteral("font-size: 11px; color: %1; border: none;")
                                      .arg(QLatin1String(dark ? "#94a3b8" : "#64748b")));
    registrationLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: 6px 10px;")
            .arg(dark ? QStringLiteral("#a7f3d0") : QStringLiteral("#166534"),
                dark ? QStringLiteral("#052e24") : QStringLiteral("#ecfdf5"),
                dark ? QStringLiteral("#065f46") : QStringLiteral("#a7f3d0")));
    m_leaderboardCard->setStyleSheet(QStringLiteral(
        "QFrame#leaderboardCard { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
                                         .arg(colours.card, colours.cardBorder));
    m_leaderboardTitle->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: 800; color: %1;").arg(colours.heading));
    m_leaderboardSubtitle->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(QLatin1String(dark ? "#94a3b8" : "#64748b")));
    // The text and row colours are set too, so that no colour of the
    // application's sheet lands on a ground it was not made for.
    leaderboardTable->setStyleSheet(QStringLiteral(
        "QTableWidget { border: 1px solid %1; border-radius: 8px; font-size: 12px; background: %2; "
        "color: %3; alternate-background-color: %4; gridline-color: %5; }"
        "QHeaderView::section { background-color: %4; color: %6; font-weight: 800; font-size: "
        "11px; text-transform: uppercase; padding: 8px; border: 1px solid %1; }")
                                        .arg(colours.cardBorder, colours.card, colours.heading,
                                            dark ? QStringLiteral("#161f30") : QStringLiteral("#f8fafc"),
                                            dark ? QStringLiteral("#1f2937") : QStringLiteral("#f1f5f9"),
                                            dark ? QStringLiteral("#cbd5e1") : QStringLiteral("#475569")));
}

// Runs once, from the constructor. The figures written into the labels here are only starting
// texts, which the first refresh replaces before the constructor returns.
void AcademicDiagnosticsPage::buildUi()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("academicSummaryScrollArea"));
    // The content follows the width of the viewport, and with the horizontal bar off nothing can
    // be scrolled sideways, so the cards and the table have to fit the width they get.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(scrollArea);
    m_scrollArea = scrollArea;

    auto *content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("academicSummaryContent"));
    scrollArea->setWidget(content);
    m_content = content;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 10, 16, 16);
    contentLayout->setSpacing(16);

    // The main window's header names the page: the cards come first.
    const auto buildSummaryCard = [this, content](const QString &cardTitle, const char *objectName) {
        // Makes a card that holds only its title; the caller adds the figures and puts the card in
        // the grid. Its layout has to stay a QVBoxLayout, because two callers cast it to that
        // type.
        auto *card = new QFrame(content);
        card->setObjectName(QLatin1String(objectName));
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(6);
        auto *titleLabel = new QLabel(cardTitle, card);
        titleLabel->setWordWrap(true);
        // Without this the title would be missed by applyThemeStyles, which finds the card titles
        // through this list.
        m_cardTitles.append(titleLabel);
        layout->addWidget(titleLabel);
        return card;
    };

    // The grid has no parent until contentLayout takes it over with addLayout further down.
    cardGrid = new QGridLayout();
    cardGrid->setSpacing(12);
    cardGrid->setColumnStretch(0, 1);
    cardGrid->setColumnStretch(1, 1);

    genderCard = buildSummaryCard(QStringLiteral("Student Gender Breakdown"), "genderCard");
    boysLabel = summaryCardLine(QStringLiteral("Boys: 0 (0.0%)"), "boysLabel", genderCard);
    girlsLabel = summaryCardLine(QStringLiteral("Girls: 0 (0.0%)"), "girlsLabel", genderCard);
    auto *genderRow = new QHBoxLayout();
    genderRow->addWidget(boysLabel);
    genderRow->addWidget(girlsLabel);
    // addLayout belongs to the box layout and not to QLayout, hence the cast. It is unchecked and
    // relies on buildSummaryCard; the fee and registration cards need only addWidget, which
    // QLayout has.
    static_cast<QVBoxLayout *>(genderCard->layout())->addLayout(genderRow);

    boardingCard = buildSummaryCard(QStringLiteral("Boarding & Day Scholars"), "boardingCard");
    boardersLabel = summaryCardLine(QStringLiteral("Boarders: 0 (0.0%)"), "boardersLabel", boardingCard);
    dayScholarsLabel
        = summaryCardLine(QStringLiteral("Day Scholars: 0 (0.0%)"), "dayScholarsLabel", boardingCard);
    auto *boardingRow = new QHBoxLayout();
    boardingRow->addWidget(boardersLabel);
    boardingRow->addWidget(dayScholarsLabel);
    static_cast<QVBoxLayout *>(boardingCard->layout())->addLayout(boardingRow);

    feeCard = buildSummaryCard(QStringLiteral("Fee Collection Progress"), "feeCard");
    collectionRateLabel
        = summaryCardLine(QStringLiteral("Collection Rate: 0.0%"), "collectionRateLabel", feeCard);
    feeDetailLabel
        = summaryCardLine(QStringLiteral("No fee payments recorded yet"), "feeDetailLabel", feeCard);
    feeDetailLabel->setWordWrap(true);
    feeCard->layout()->addWidget(collectionRateLabel);
    feeCard->layout()->addWidget(feeDetailLabel);

    registrationCard = buildSummaryCard(QStringLiteral("Student Registration IDs"), "registrationCard");
    registrationLabel = summaryCardLine(QStringLiteral("0% (0/0 Students with National/Candidate ID)"),
        "registrationLabel", registrationCard);
    registrationLabel->setWordWrap(true);
    registrationCard->layout()->addWidget(registrationLabel);

    // This arrangement must match the starting values of cardColumns (2) and m_cardsFeesShown
    // (true). placeCards compares against them, and would skip a needed change if they described
    // another layout.
    cardGrid->addWidget(genderCard, 0, 0);
    cardGrid->addWidget(boardingCard, 0, 1);
    cardGrid->addWidget(feeCard, 1, 0);
    cardGrid->addWidget(registrationCard, 1, 1);
    contentLayout->addLayout(cardGrid);

    auto *leaderboardCard = new QFrame(content);
    leaderboardCard->setObjectName(QStringLiteral("leaderboardCard"));
    leaderboardCard->setProperty("class", QStringLiteral("ContentCard"));
    m_leaderboardCard = leaderboardCard;
    auto *cardLayout = new QVBoxLayout(leaderboardCard);
    cardLayout->setContentsMargins(16, 14, 16, 16);
    cardLayout->setSpacing(12);
    auto *titleRow = new QHBoxLayout();
    auto *leaderboardTitle = new QLabel(QStringLiteral("Subject Performance Leaderboard"), leaderboardCard);
    m_leaderboardTitle = leaderboardTitle;
    titleRow->addWidget(leaderboardTitle);
    auto *leaderboardSubtitle = new QLabel(
        QStringLiteral("Subject performance averages across all active grades & streams"), leaderboardCard);
    m_leaderboardSubtitle = leaderboardSubtitle;
    titleRow->addWidget(leaderboardSubtitle);
    titleRow->addStretch();
    cardLayout->addLayout(titleRow);

    // The column order is fixed here by position: the resize modes below, the row for an empty
    // list and the cells set in refreshAll all use the same six indexes.
    leaderboardTable = new QTableWidget(0, 6, leaderboardCard);
    leaderboardTable->setObjectName(QStringLiteral("leaderboardTable"));
    leaderboardTable->setHorizontalHeaderLabels(
        {QStringLiteral("Rank"), QStringLiteral("Learning Area / Subject"), QStringLiteral("Class Average"),
            QStringLiteral("Mastery Level"), QStringLiteral("Rubrics Logged"),
            QStringLiteral("Academic Status")});
    QHeaderView *header6 = leaderboardTable->horizontalHeader();
    // The subject column takes the spare width, and the other five are as wide as their contents.
    for (int column = 0; column < 6; ++column)
        header6->setSectionResizeMode(
            column, column == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    leaderboardTable->verticalHeader()->setVisible(false);
    leaderboardTable->setAlternatingRowColors(true);
    leaderboardTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    leaderboardTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // In a low window the page scrolls rather than squeeze the table below this height.
    leaderboardTable->setMinimumHeight(420);
    cardLayout->addWidget(leaderboardTable);
    contentLayout->addWidget(leaderboardCard);
}

// Can be called at any time after construction. It returns early when there are no subject
// averages, so work needed on every refresh belongs before the table is filled.
void AcademicDiagnosticsPage::refreshAll()
{
    applyThemeStyles();
    const DatabaseManager &db = DatabaseManager::instance();
    const LearnerDistribution learners = db.learnerDistribution();
    const DashboardMetrics metrics = db.academicSummaryFigures();

    const int total = learners.total;
    // Girls and day scholars are what is left of the total, so each pair of counts adds up to it:
    // 120 learners with 45 boys give 75 girls.
    const int girls = total - learners.boys;
    const int dayScholars = total - learners.boarders;
    // Multiplying by 100.0 first keeps the division in floating point: 45 of 120 gives 37.5. With
    // no learners the share is 0.0 instead of a division by zero.
    const auto share = [total](int count) { return total < 1 ? 0.0 : 100.0 * count / total; };
    const double boardersShare = share(learners.boarders);
    boysLabel->setText(summaryShareText("Boys", learners.boys, share(learners.boys)));
    girlsLabel->setText(summaryShareText("Girls", girls, share(girls)));
    boardersLabel->setText(summaryShareText("Boarders", learners.boarders, boardersShare));
    // The share is the rest of 100, so the empty school needs its own test here: without it, no
    // learners at all would read as 100.0% day scholars.
    dayScholarsLabel->setText(
        summaryShareText("Day Scholars", dayScholars, total < 1 ? 0.0 : 100.0 - boardersShare));
    // Whole-number division rounds down: 199 of 200 registered shows 99%, so one missing
    // registration is enough to keep the card from reading 100%.
    registrationLabel->setText(QStringLiteral("%1% (%2/%3 Students Registered)")
                                   .arg(total < 1 ? 0 : learners.registered * 100 / total)
                                   .arg(displayNumber(learners.registered), displayNumber(total)));

    // Fee figures are the fee desk's: a role that may not open it (a
    // Teacher) sees neither the card nor, in its hidden labels, the sums.
    m_feesShown = RoleAccess::canManageFees(db.currentUser().role);
    // Keeps the present number of columns and changes only whether the fee card is there. The
    // right is held in m_feesShown because resizeEvent lays out the cards without asking for the
    // role again.
    placeCards(cardColumns, m_feesShown);
    if (!m_feesShown) {
        collectionRateLabel->clear();
        feeDetailLabel->clear();
    } else {
        showFeeFigures(metrics);
    }

    // Dropping every row deletes the old items, so neither earlier subjects nor the row for an
    // empty list survive into this filling.
    leaderboardTable->setRowCount(0);
    if (metrics.subjectAverages.isEmpty()) {
        leaderboardTable->setRowCount(1);
        // One text for each column, in the order of the headings; the dash stands in the columns
        // that have no figure.
        const QStringList cells = {QString(QChar(0x2014)),
            QStringLiteral("No assessments recorded yet %1 enter student marks in Assessments & Grades")
                .arg(QChar(0x2014)),
            QString(QChar(0x2014)), QString(QChar(0x2014)), QStringLiteral("0"), QStringLiteral("No Data")};
        for (int column = 0; column < cells.size(); ++column)
            leaderboardTable->setItem(0, column, textItem(cells.at(column)));
        return;
    }

    // The figures are const, so a copy is sorted, highest average first. The sort is stable:
    // subjects with equal averages keep the order they were read in, and still get different
    // ranks, since the rank is the row number plus one.
    QList<SubjectAverageRow> subjects = metrics.subjectAverages;
    std::stable_sort(
        subjects.begin(), subjects.end(), [](const SubjectAverageRow &a, const SubjectAverageRow &b) {
            return a.averageScore > b.averageScore;
        });
    const QFont cellFont = leaderboardCellFont();
    const bool dark = AppTheme::isDarkMode();
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    // The rows must exist before the cells are set, as setItem does not add any.
    leaderboardTable->setRowCount(int(subjects.size()));
    for (int row = 0; row < subjects.size(); ++row) {
        const SubjectAverageRow &subject = subjects.at(row);
        auto *rank = textItem(QStringLiteral("#%1").arg(row + 1), Qt::AlignCenter);
        rank->setFont(cellFont);
        // A subject chosen stays chosen when its rank changes.
        rank->setData(KeptChoice::KeyRole, subject.subject);
        leaderboardTable->setItem(row, 0, rank);
        auto *name = textItem(subject.subject);
        name->setFont(cellFont);
        leaderboardTable->setItem(row, 1, name);
        // The text is rounded to one decimal, while the sort and the status below use the full
        // value: 79.96 shows as 80.0% and is still "On Target".
        auto *average = textItem(QStringLiteral("%1%").arg(subject.averageScore, 0, 'f', 1), number);
        average->setFont(cellFont);
        leaderboardTable->setItem(row, 2, average);
        leaderboardTable->setItem(row, 3, textItem(subject.band));
        leaderboardTable->setItem(row, 4, textItem(displayNumber(subject.entries), number));
        // Starts from the lowest status and tests the higher limit first; the other way round, 80
        // and above would stop at "On Target". An average of 80.0 is "High Performance", 65.0 is
        // "On Target" and 64.9 stays "Needs Support". The colour differs from row to row, so it is
        // set on the item and not in the table's style sheet.
        QString status = QStringLiteral("Needs Support");
        const char *colour = dark ? "#fbbf24" : "#d97706";
        if (subject.averageScore >= 80.0) {
            status = QStringLiteral("High Performance");
            colour = dark ? "#34d399" : "#047857";
        } else if (subject.averageScore >= 65.0) {
            status = QStringLiteral("On Target");
            colour = dark ? "#38bdf8" : "#0284c7";
        }
        auto *statusItem = textItem(status);
        statusItem->setFont(cellFont);
        statusItem->setForeground(QColor(QLatin1String(colour)));
        leaderboardTable->setItem(row, 5, statusItem);
    }
}

// Called only for a role that may see fees; for others refreshAll clears both labels instead.
void AcademicDiagnosticsPage::showFeeFigures(const DashboardMetrics &metrics)
{
    // With nothing invoiced, the base is what is owed plus what was paid: 300 outstanding and 100
    // collected make a base of 400 and a rate of 25.0%.
    const double base = metrics.totalInvoiced > 0.0 ? metrics.totalInvoiced
                                                    : metrics.outstandingBalance + metrics.totalCollected;
    // Capped, so 1,200 collected on 1,000 invoiced reads 100.0% and not 120.0%. A base of zero
    // gives 0.0 without dividing.
    const double rate = base > 0.0 ? std::min(100.0, 100.0 * metrics.totalCollected / base) : 0.0;
    collectionRateLabel->setText(QStringLiteral("Collection Rate: %1%").arg(rate, 0, 'f', 1));
    // The credit wording needs both no balance owed and a credit above zero; an account settled
    // exactly keeps the "outstanding" wording.
    if (metrics.totalCollected > 0.0) {
        const LocalizationManager *money = LocalizationManager::instance();
        // More paid than billed is a credit the school holds, not 0 owed.
        feeDetailLabel->setText(metrics.outstandingBalance <= 0.0 && metrics.feeCredit > 0.0
                ? QStringLiteral("%1 collected (%2 in credit)")
                      .arg(money->formatMoney(metrics.totalCollected), money->formatMoney(metrics.feeCredit))
                : QStringLiteral("%1 collected (%2 outstanding)")
                      .arg(money->formatMoney(metrics.totalCollected),
                          money->formatMoney(metrics.outstandingBalance)));
    } else {
        feeDetailLabel->setText(QStringLiteral("No fee payments recorded yet"));
    }
}

void AcademicDiagnosticsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // 860 pixels and wider gives two columns, 859 and narrower gives one. This runs at every step
    // of a resize, and placeCards returns at once unless that limit was crossed.
    placeCards(width() > 859 ? 2 : 1, m_feesShown);
}

void AcademicDiagnosticsPage::placeCards(int columns, bool feesShown)
{
    // The pointers are null until buildUi has run, and a layout request before then is ignored.
    if (!cardGrid || !genderCard || !boardingCard || !feeCard || !registrationCard)
        return;
    if (columns == cardColumns && feesShown == m_cardsFeesShown)
        return;
    cardColumns = columns;
    m_cardsFeesShown = feesShown;
    // takeAt hands over the layout item, which must be deleted here. The card itself is not
    // deleted with it: it remains a child of the content widget and is placed again below.
    while (QLayoutItem *item = cardGrid->takeAt(0))
        delete item;
    cardGrid->setColumnStretch(0, 1);
    // In one column the second column gives up its stretch; otherwise it would hold half the width
    // while empty.
    cardGrid->setColumnStretch(1, columns == 2 ? 1 : 0);
    // A card taken out of the grid is still a child of the page, so it has to be hidden or it
    // would stay where it last stood.
    feeCard->setVisible(feesShown);
    // The list order is the reading order. Inserting at 2 puts the fee card between boarding and
    // registration, as buildUi first placed it.
    QList<QFrame *> cards{genderCard, boardingCard, registrationCard};
    if (feesShown)
        cards.insert(2, feeCard);
    for (int k = 0; k < cards.size(); ++k) {
        // A card left alone on the last row of two columns takes the whole
        // row rather than leave half of it empty.
        const bool alone = columns == 2 && k == cards.size() - 1 && k % 2 == 0;
        // In two columns, card k goes to row k / 2 and column k % 2. Three cards land at (0,0),
        // (0,1) and (1,0), the last spanning both columns; with four, the last has k = 3, is not
        // alone and spans one. In one column, card k is simply row k.
        cardGrid->addWidget(cards.at(k), columns == 2 ? k / 2 : k, columns == 2 ? k % 2 : 0, 1, alone ? 2 : 1);
    }
}

} // namespace orvanta
