/*
 * Shows real widgets under the light theme and checks what a user could read on them. A help event
 * sent by hand to a picker or a tab bar stands for the resting pointer, and the tip it brings up
 * is compared with the whole text; shown dialogs are measured against the width of their title.
 * The only set-up is applyLightTheme, called before the widgets are made. QToolTip holds one tip
 * for the whole program, which is why the tip checks ask it to hide before and after their own
 * event.
 */
#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

using namespace orvanta;

class TestCutTextTips : public QObject
{
    Q_OBJECT

private slots:
    void cutPickerShowsItsWholeValueAsTip_data();
    void cutPickerShowsItsWholeValueAsTip();
    void cutTabShowsItsWholeTitleAsTip_data();
    void cutTabShowsItsWholeTitleAsTip();
    void dialogsAreWideEnoughForTheirTitles_data();
    void dialogsAreWideEnoughForTheirTitles();
};

void TestCutTextTips::cutPickerShowsItsWholeValueAsTip_data()
{
    // The check takes a picker under 300 px as cut, so a new row's width must lie clearly on one
    // side: 160 is cut, 520 is whole.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("ownTip");
    // An empty string here means that no tip may be on screen at all.
    QTest::addColumn<QString>("tip");
    // Must stay the same text as the first entry added in the check, since that is the entry the
    // picker shows.
    const QString whole = QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)");
    QTest::newRow("cut") << 160 << false << QString() << whole;
    QTest::newRow("cut, editable") << 160 << true << QString() << whole;
    // A tip of its own ("the grade whose learners the template lists") said
    // what the picker is for, never which grade it held.
    QTest::newRow("cut, with a tip of its own")
        << 160 << false << QStringLiteral("Provider") << whole + QStringLiteral("\nProvider");
    QTest::newRow("cut, editable, with a tip of its own")
        << 160 << true << QStringLiteral("Provider") << whole + QStringLiteral("\nProvider");
    QTest::newRow("whole") << 520 << false << QString() << QString();
    // With the value readable in full, its own tip stands alone, without the value above it.
    QTest::newRow("whole, with a tip of its own")
        << 520 << false << QStringLiteral("Provider") << QStringLiteral("Provider");
}

// A fixed-width picker holding a long entry showed its start only, with no
// way to read the rest short of opening it.
void TestCutTextTips::cutPickerShowsItsWholeValueAsTip()
{
    QFETCH(int, width);
    QFETCH(bool, editable);
    QFETCH(QString, ownTip);
    QFETCH(QString, tip);
    AppTheme::applyLightTheme(*qApp);
    QWidget host;
    auto *box = new QComboBox(&host);
    box->setEditable(editable);
    // Filling an empty picker makes its first entry, the long one, the current one; no index has
    // to be set.
    box->addItems(
        {QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)"), QStringLiteral("SMTP")});
    box->setToolTip(ownTip);
    // The host has no layout, so the picker keeps exactly this width when the window is shown.
    box->setGeometry(0, 0, width, 38);
    host.resize(560, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(CutTextTips::isCut(box), width < 300);
    // In an editable picker the line edit lies over the text, so it is the line edit, not the
    // picker, that gets the event of a pointer resting there.
    QWidget *pointed = editable ? static_cast<QWidget *>(box->lineEdit()) : box;
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), pointed->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pointed, &help);
    // No visible tip is read as an empty string, so one comparison covers both the rows that
    // expect a tip and the one that expects none.
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
    QToolTip::hideText();
}

void TestCutTextTips::cutTabShowsItsWholeTitleAsTip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<QString>("tip");
    const QString whole = QStringLiteral("Bulk WhatsApp (Business API)");
    QTest::newRow("cut") << 260 << QString() << whole;
    QTest::newRow("cut, with a tip of its own")
        << 260 << QStringLiteral("Messages to guardians") << whole + QStringLiteral("\nMessages to guardians");
    QTest::newRow("whole") << 900 << QString() << QString();
}

// "Bulk Whats…" on the gateways' tabs at 1366: the rest of the title could
// not be read anywhere.
void TestCutTextTips::cutTabShowsItsWholeTitleAsTip()
{
    QFETCH(int, width);
    QFETCH(QString, ownTip);
    QFETCH(QString, tip);
    AppTheme::applyLightTheme(*qApp);
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("SMS Gateway Settings"));
    // A single & in a tab's title marks a shortcut key; doubled, it is shown as one &.
    tabs.addTab(new QWidget, QStringLiteral("Email && SMTP"));
    const int last = tabs.addTab(new QWidget, QStringLiteral("Bulk WhatsApp (Business API)"));
    tabs.setTabToolTip(last, ownTip);
    tabs.tabBar()->setElideMode(Qt::ElideRight);
    // Without scroll buttons the bar has to squeeze its tabs into the width, and the titles are
    // elided. With them the tabs could keep their full width and scroll, and nothing would be cut.
    tabs.tabBar()->setUsesScrollButtons(false);
    tabs.resize(width, 120);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTabBar *bar = tabs.tabBar();
    // At 260 px the three tabs cannot hold their titles, at 900 px they can; 600 only divides the
    // two.
    QCOMPARE(CutTextTips::isCut(bar, last), width < 600);
    QToolTip::hideText();
    // Tips belong to single tabs, so the point must lie within the last one; tabRect is already in
    // the bar's own coordinates.
    const QPoint at = bar->tabRect(last).center();
    QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &help);
    // With no tip on screen the left side falls back to the tab's own tip. Both cut rows still
    // need a visible tip, as their own tip alone (empty, or "Messages to guardians") differs from
    // the expected text.
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : ownTip, tip.isEmpty() ? ownTip : tip);
    QToolTip::hideText();
}

void TestCutTextTips::dialogsAreWideEnoughForTheirTitles_data()
{
    QTest::addColumn<bool>("messageBox");
    QTest::addColumn<QString>("title");
    // The width given to a plain dialog before it is shown. A message box sizes itself, so its row
    // holds 0.
    QTest::addColumn<int>("width");
    QTest::newRow("a narrow dialog, long title")
        << false << QStringLiteral("Batch Invoice Grade / Class Level") << 340;
    QTest::newRow("a message box, long title") << true << QStringLiteral("Marksheet Import Complete") << 0;
    QTest::newRow("a wide dialog keeps its width") << false << QStringLiteral("Fee Notices") << 900;
    // The 300 wide letters need more room than an ordinary screen has, so the least width asked
    // for becomes that of the screen.
    QTest::newRow("a title longer than the screen") << false << QString(300, QLatin1Char('W')) << 340;
}

// "Batch Invoice Grade / Class …vel", "Marksheet…de Orvanta": the window
// system cut titles of boxes narrower than their title and the program's
// name after it.
void TestCutTextTips::dialogsAreWideEnoughForTheirTitles()
{
    QFETCH(bool, messageBox);
    QFETCH(QString, title);
    QFETCH(int, width);
    AppTheme::applyLightTheme(*qApp);
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelkora Code Orvanta"));
    // The display name belongs to the whole program. The guard puts it back even when a failed
    // check returns early, so later rows start from the same name.
    const auto named = qScopeGuard([program] { QGuiApplication::setApplicationDisplayName(program); });
    std::unique_ptr<QDialog> dialog;
    if (messageBox) {
        dialog = std::make_unique<QMessageBox>(QMessageBox::Information, title, QStringLiteral("3 marks."));
    } else {
        dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(title);
        dialog->resize(width, 200);
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The window system draws the title, so its width is only estimated here, by the application's
    // font in bold.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // On some platforms Qt puts the display name after the window's title, so the room for both is
    // measured.
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" \u2014 Zelkora Code Orvanta"));
    const int screen = dialog->screen()->availableGeometry().width();
    // The whole title and the bar's buttons beside it, where the screen has
    // the room; never wider than the screen.
    QTRY_VERIFY2(dialog->width() >= std::min(titleWidth + 100, screen),
        qPrintable(QStringLiteral("%1 px for a title of %2 px").arg(dialog->width()).arg(titleWidth)));
    // A dialog that was asked to be wider than the screen may keep that width: 900 px on a screen
    // of 800 still passes.
    QVERIFY(dialog->width() <= std::max(screen, width));
    QVERIFY(dialog->frameGeometry().left() >= dialog->screen()->availableGeometry().left());
    // Where the title plainly fits, the width must be untouched: for "Fee Notices" at 900 this
    // compares once the title takes less than 700 px.
    if (width > titleWidth + 200)
        QCOMPARE(dialog->width(), width);
}

QTEST_MAIN(TestCutTextTips)
#include "tst_cuttexttips.moc"
