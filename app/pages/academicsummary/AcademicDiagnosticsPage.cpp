#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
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

QFont leaderboardCellFont()
{
    QFont font(QStringLiteral("Inter"), 9);
    font.setWeight(QFont::Bold);
    return font;
}

QLabel *summaryCardLine(const QString &text, const char *objectName, const char *style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setStyleSheet(QLatin1String(style));
    return label;
}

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
    buildUi();
    refreshAll();
}

void AcademicDiagnosticsPage::buildUi()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("academicSummaryScrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: #f1f5f9; border: none; }"));
    pageLayout->addWidget(scrollArea);

    auto *content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("academicSummaryContent"));
    // Only the content widget itself: a rule without a selector would paint
    // the page colour behind every label on the white cards too.
    content->setStyleSheet(QStringLiteral("QWidget#academicSummaryContent { background-color: #f1f5f9; }"));
    scrollArea->setWidget(content);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 10, 16, 16);
    contentLayout->setSpacing(16);

    // The main window's header names the page: the cards come first.
    const auto buildSummaryCard = [content](const QString &cardTitle, const char *objectName) {
        auto *card = new QFrame(content);
        card->setObjectName(QLatin1String(objectName));
        // The card alone: without a selector its padding would pad every line
        // on it as well.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: #ffffff; border: 1.5px solid #e2e8f0; "
                                           "border-radius: 10px; padding: 12px 14px; }")
                                .arg(QLatin1String(objectName)));
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(6);
        auto *titleLabel = new QLabel(cardTitle, card);
        titleLabel->setWordWrap(true);
        titleLabel->setStyleSheet(
            QStringLiteral("font-weight: 700; font-size: 12px; color: #1e293b; border: none;"));
        layout->addWidget(titleLabel);
        return card;
    };

    cardGrid = new QGridLayout();
    cardGrid->setSpacing(12);
    cardGrid->setColumnStretch(0, 1);
    cardGrid->setColumnStretch(1, 1);

    genderCard = buildSummaryCard(QStringLiteral("Student Gender Breakdown"), "genderCard");
    boysLabel = summaryCardLine(QStringLiteral("Boys: 0 (0.0%)"), "boysLabel",
        "font-size: 13px; color: #0284c7; font-weight: 700; border: none;", genderCard);
    girlsLabel = summaryCardLine(QStringLiteral("Girls: 0 (0.0%)"), "girlsLabel",
        "font-size: 13px; color: #e11d48; font-weight: 700; border: none;", genderCard);
    auto *genderRow = new QHBoxLayout();
    genderRow->addWidget(boysLabel);
    genderRow->addWidget(girlsLabel);
    static_cast<QVBoxLayout *>(genderCard->layout())->addLayout(genderRow);

    boardingCard = buildSummaryCard(QStringLiteral("Boarding & Day Scholars"), "boardingCard");
    boardersLabel = summaryCardLine(QStringLiteral("Boarders: 0 (0.0%)"), "boardersLabel",
        "font-size: 13px; color: #059669; font-weight: 700; border: none;", boardingCard);
    dayScholarsLabel = summaryCardLine(QStringLiteral("Day Scholars: 0 (0.0%)"), "dayScholarsLabel",
        "font-size: 13px; color: #64748b; font-weight: 600; border: none;", boardingCard);
    auto *boardingRow = new QHBoxLayout();
    boardingRow->addWidget(boardersLabel);
    boardingRow->addWidget(dayScholarsLabel);
    static_cast<QVBoxLayout *>(boardingCard->layout())->addLayout(boardingRow);

    feeCard = buildSummaryCard(QStringLiteral("Fee Collection Progress"), "feeCard");
    collectionRateLabel = summaryCardLine(QStringLiteral("Collection Rate: 0.0%"), "collectionRateLabel",
        "font-size: 13px; font-weight: 800; color: #059669; border: none;", feeCard);
    feeDetailLabel = summaryCardLine(QStringLiteral("No fee payments recorded yet"), "feeDetailLabel",
        "font-size: 11px; color: #64748b; border: none;", feeCard);
    feeDetailLabel->setWordWrap(true);
    feeCard->layout()->addWidget(collectionRateLabel);
    feeCard->layout()->addWidget(feeDetailLabel);

    registrationCard = buildSummaryCard(QStringLiteral("Student Registration IDs"), "registrationCard");
    registrationLabel = summaryCardLine(QStringLiteral("0% (0/0 Students with National/Candidate ID)"),
        "registrationLabel",
        "font-size: 12px; font-weight: 700; color: #166534; background: #ecfdf5; border: 1px solid #a7f3d0; "
        "border-radius: 6px; padding: 6px 10px;",
        registrationCard);
    registrationLabel->setWordWrap(true);
    registrationCard->layout()->addWidget(registrationLabel);

    cardGrid->addWidget(genderCard, 0, 0);
    cardGrid->addWidget(boardingCard, 0, 1);
    cardGrid->addWidget(feeCard, 1, 0);
    cardGrid->addWidget(registrationCard, 1, 1);
    contentLayout->addLayout(cardGrid);

    auto *leaderboardCard = new QFrame(content);
    leaderboardCard->setObjectName(QStringLiteral("leaderboardCard"));
    leaderboardCard->setProperty("class", QStringLiteral("ContentCard"));
    // The page keeps its light colours in the dark theme too; the dark
    // card of the application's sheet would put the dark title and the
    // white table on a dark ground.
    leaderboardCard->setStyleSheet(QStringLiteral("QFrame#leaderboardCard { background-color: #ffffff; "
                                                  "border: 1px solid #e2e8f0; border-radius: 10px; }"));
    auto *cardLayout = new QVBoxLayout(leaderboardCard);
    cardLayout->setContentsMargins(16, 14, 16, 16);
    cardLayout->setSpacing(12);
    auto *titleRow = new QHBoxLayout();
    auto *leaderboardTitle = new QLabel(QStringLiteral("Subject Performance Leaderboard"), leaderboardCard);
    leaderboardTitle->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 800; color: #0f172a;"));
    titleRow->addWidget(leaderboardTitle);
    auto *leaderboardSubtitle = new QLabel(
        QStringLiteral("Subject performance averages across all active grades & streams"), leaderboardCard);
    leaderboardSubtitle->setStyleSheet(QStringLiteral("font-size: 11px; color: #64748b;"));
    titleRow->addWidget(leaderboardSubtitle);
    titleRow->addStretch();
    cardLayout->addLayout(titleRow);

    leaderboardTable = new QTableWidget(0, 6, leaderboardCard);
    leaderboardTable->setObjectName(QStringLiteral("leaderboardTable"));
    leaderboardTable->setHorizontalHeaderLabels(
        {QStringLiteral("Rank"), QStringLiteral("Learning Area / Subject"), QStringLiteral("Class Average"),
            QStringLiteral("Mastery Level"), QStringLiteral("Rubrics Logged"),
            QStringLiteral("Academic Status")});
    QHeaderView *header6 = leaderboardTable->horizontalHeader();
    for (int column = 0; column < 6; ++column)
        header6->setSectionResizeMode(
            column, column == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    leaderboardTable->verticalHeader()->setVisible(false);
    leaderboardTable->setAlternatingRowColors(true);
    leaderboardTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    leaderboardTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    leaderboardTable->setMinimumHeight(420);
    // The text and row colours are set too, for the same reason as the card's.
    leaderboardTable->setStyleSheet(QStringLiteral(
        "QTableWidget { border: 1px solid #e2e8f0; border-radius: 8px; font-size: 12px; background: #ffffff; "
        "color: #0f172a; alternate-background-color: #f8fafc; gridline-color: #f1f5f9; }"
        "QHeaderView::section { background-color: #f8fafc; color: #475569; font-weight: 800; font-size: "
        "11px; "
        "text-transform: uppercase; padding: 8px; border: 1px solid #e2e8f0; }"));
    cardLayout->addWidget(leaderboardTable);
    contentLayout->addWidget(leaderboardCard);
}

void AcademicDiagnosticsPage::refreshAll()
{
    const DatabaseManager &db = DatabaseManager::instance();
    const LearnerDistribution learners = db.learnerDistribution();
    const DashboardMetrics metrics = db.academicSummaryFigures();

    const int total = learners.total;
    const int girls = total - learners.boys;
    const int dayScholars = total - learners.boarders;
    const auto share = [total](int count) { return total < 1 ? 0.0 : 100.0 * count / total; };
    const double boardersShare = share(learners.boarders);
    boysLabel->setText(summaryShareText("Boys", learners.boys, share(learners.boys)));
    girlsLabel->setText(summaryShareText("Girls", girls, share(girls)));
    boardersLabel->setText(summaryShareText("Boarders", learners.boarders, boardersShare));
    dayScholarsLabel->setText(
        summaryShareText("Day Scholars", dayScholars, total < 1 ? 0.0 : 100.0 - boardersShare));
    registrationLabel->setText(QStringLiteral("%1% (%2/%3 Students Registered)")
                                   .arg(total < 1 ? 0 : learners.registered * 100 / total)
                                   .arg(displayNumber(learners.registered), displayNumber(total)));

    const double base = metrics.totalInvoiced > 0.0 ? metrics.totalInvoiced
                                                    : metrics.outstandingBalance + metrics.totalCollected;
    const double rate = base > 0.0 ? std::min(100.0, 100.0 * metrics.totalCollected / base) : 0.0;
    collectionRateLabel->setText(QStringLiteral("Collection Rate: %1%").arg(rate, 0, 'f', 1));
    if (metrics.totalCollected > 0.0) {
        const LocalizationManager *money = LocalizationManager::instance();
        feeDetailLabel->setText(QStringLiteral("%1 collected (%2 outstanding)")
                                    .arg(money->formatMoney(metrics.totalCollected),
                                        money->formatMoney(metrics.outstandingBalance)));
    } else {
        feeDetailLabel->setText(QStringLiteral("No fee payments recorded yet"));
    }

    leaderboardTable->setRowCount(0);
    if (metrics.subjectAverages.isEmpty()) {
        leaderboardTable->setRowCount(1);
        const QStringList cells = {QString(QChar(0x2014)),
            QStringLiteral("No assessments recorded yet %1 enter student marks in Assessments & Grades")
                .arg(QChar(0x2014)),
            QString(QChar(0x2014)), QString(QChar(0x2014)), QStringLiteral("0"), QStringLiteral("No Data")};
        for (int column = 0; column < cells.size(); ++column)
            leaderboardTable->setItem(0, column, textItem(cells.at(column)));
        return;
    }

    QList<SubjectAverageRow> subjects = metrics.subjectAverages;
    std::stable_sort(
        subjects.begin(), subjects.end(), [](const SubjectAverageRow &a, const SubjectAverageRow &b) {
            return a.averageScore > b.averageScore;
        });
    const QFont cellFont = leaderboardCellFont();
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    leaderboardTable->setRowCount(int(subjects.size()));
    for (int row = 0; row < subjects.size(); ++row) {
        const SubjectAverageRow &subject = subjects.at(row);
        auto *rank = textItem(QStringLiteral("#%1").arg(row + 1), Qt::AlignCenter);
        rank->setFont(cellFont);
        leaderboardTable->setItem(row, 0, rank);
        auto *name = textItem(subject.subject);
        name->setFont(cellFont);
        leaderboardTable->setItem(row, 1, name);
        auto *average = textItem(QStringLiteral("%1%").arg(subject.averageScore, 0, 'f', 1), number);
        average->setFont(cellFont);
        leaderboardTable->setItem(row, 2, average);
        leaderboardTable->setItem(row, 3, textItem(subject.band));
        leaderboardTable->setItem(row, 4, textItem(displayNumber(subject.entries), number));
        QString status = QStringLiteral("Needs Support");
        const char *colour = "#d97706";
        if (subject.averageScore >= 80.0) {
            status = QStringLiteral("High Performance");
            colour = "#047857";
        } else if (subject.averageScore >= 65.0) {
            status = QStringLiteral("On Target");
            colour = "#0284c7";
        }
        auto *statusItem = textItem(status);
        statusItem->setFont(cellFont);
        statusItem->setForeground(QColor(QLatin1String(colour)));
        leaderboardTable->setItem(row, 5, statusItem);
    }
}

void AcademicDiagnosticsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!cardGrid || !genderCard || !boardingCard || !feeCard || !registrationCard)
        return;
    const int columns = width() > 859 ? 2 : 1;
    if (columns == cardColumns)
        return;
    cardColumns = columns;
    while (QLayoutItem *item = cardGrid->takeAt(0))
        delete item;
    cardGrid->setColumnStretch(0, 1);
    cardGrid->setColumnStretch(1, columns == 2 ? 1 : 0);
    QFrame *const cards[] = {genderCard, boardingCard, feeCard, registrationCard};
    for (int k = 0; k < 4; ++k)
        cardGrid->addWidget(cards[k], columns == 2 ? k / 2 : k, columns == 2 ? k % 2 : 0);
}

} // namespace orvanta
