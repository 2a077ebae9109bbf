#include "core/ui/AppTheme.h"
#include "core/ui/ThemeRestyle.h"

#include "support/Contrast.h"
#include "support/Themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

using namespace orvanta;

class TestAppTheme : public QObject
{
    Q_OBJECT

private slots:
    void iconFontLoadsBeforeAnyTheme();
    void textFontIsEmbeddedRoboto();
    void iconGlyphsDraw_data();
    void iconGlyphsDraw();
    void darkThenLightRestoresLight();
    void fittedSize_data();
    void fittedSize();
    void formFieldLabelStarAndHint();
    void sectionCardTitle();
    void flowRowSkipsNullAndFixesButtons();
    void modalFooterWithMainButtonOnly();
    void modalHeaderShowsGlyph();
    // Applies the themes: keep after the tests that need none applied yet.
    void switchedWindowLooksAsOneBuiltInTheTheme_data();
    void switchedWindowLooksAsOneBuiltInTheTheme();
    void aHiddenTabTakesTheThemeShownOrInItsTurn_data();
    void aHiddenTabTakesTheThemeShownOrInItsTurn();
    void textIsReadableInBothThemes_data();
    void textIsReadableInBothThemes();
    void untickedBoxesStandOutInBothThemes_data();
    void untickedBoxesStandOutInBothThemes();
    void wheelOverAnUnfocusedFieldScrollsTheForm_data();
    void wheelOverAnUnfocusedFieldScrollsTheForm();
    void editableComboShowsItsWholeValue_data();
    void editableComboShowsItsWholeValue();
};

void TestAppTheme::iconFontLoadsBeforeAnyTheme()
{
    // No theme has been applied yet in this process.
    const QFont font = AppTheme::iconFont(12);
    QCOMPARE(font.family(), QStringLiteral("Font Awesome 6 Free"));
    QCOMPARE(font.styleName(), QStringLiteral("Solid"));
    QCOMPARE(font.pointSize(), 12);
}

void TestAppTheme::textFontIsEmbeddedRoboto()
{
    QCOMPARE(AppTheme::textFont(10).family(), QStringLiteral("Roboto"));
    QCOMPARE(AppTheme::textFont(10, true).weight(), QFont::Bold);
    QVERIFY(QFontDatabase::styles(QStringLiteral("Roboto")).contains(QStringLiteral("Medium")));
    QVERIFY(QFontDatabase::styles(QStringLiteral("Roboto")).contains(QStringLiteral("Regular")));
}

void TestAppTheme::iconGlyphsDraw_data()
{
    QTest::addColumn<int>("codePoint");
    // The glyphs the shell draws; several exist only from Font Awesome 5/6 on.
    for (const int cp :
        {0xF19D, 0xF0C0, 0xF186, 0xF185, 0xF3CD, 0xF058, 0xF0F3, 0xF1EB, 0xF067, 0xF080, 0xF46C, 0xF09D,
            0xF017, 0xF51C, 0xF073, 0xF02D, 0xF3ED, 0xF15C, 0xF5DC, 0xF02F, 0xF013, 0xF078, 0xF054})
        QTest::newRow(qPrintable(QString::number(cp, 16))) << cp;
}

void TestAppTheme::iconGlyphsDraw()
{
    QFETCH(int, codePoint);
    const QString glyph = AppTheme::iconGlyph(codePoint);
    QCOMPARE(glyph.size(), 1);
    QCOMPARE(int(glyph.at(0).unicode()), codePoint);
    QFont font = AppTheme::iconFont(16);
    font.setStyleStrategy(QFont::NoFontMerging);
    QVERIFY(QFontMetrics(font).inFontUcs4(uint(codePoint)));
}

void TestAppTheme::darkThenLightRestoresLight()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    const QPalette light = QApplication::palette();
    const QString lightSheet = app->styleSheet();
    QCOMPARE(AppTheme::isDarkMode(), false);
    QCOMPARE(light.color(QPalette::Window), QColor(0xF8FAFC));
    QCOMPARE(light.color(QPalette::Disabled, QPalette::Text), QColor(0x94A3B8));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Roboto"));
    QCOMPARE(lightSheet, AppTheme::lightStyleSheet());

    AppTheme::applyDarkTheme(*app);
    QCOMPARE(AppTheme::isDarkMode(), true);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0B0F19));
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(0x64748B));
    QCOMPARE(app->styleSheet(), AppTheme::darkStyleSheet());

    AppTheme::applyLightTheme(*app);
    QCOMPARE(AppTheme::isDarkMode(), false);
    QCOMPARE(app->styleSheet(), lightSheet);
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const auto r = QPalette::ColorRole(role);
            QCOMPARE(QApplication::palette().color(group, r), light.color(group, r));
        }
    }
}

void TestAppTheme::fittedSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QSize(1256, 691) << QSize(800, 500);
    QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << QSize(942, 540) << QSize(800, 500);
    QTest::newRow("large screen keeps preferred")
        << QRect(0, 0, 2560, 1440) << QSize(1380, 860) << QSize(800, 500);
    QTest::newRow("minimum cut to a tiny screen")
        << QRect(0, 0, 640, 480) << QSize(588, 432) << QSize(588, 432);
}

void TestAppTheme::fittedSize()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    const AppTheme::FittedSize fitted = AppTheme::fittedSize(available, 1380, 860, 800, 500);
    QCOMPARE(fitted.size, size);
    QCOMPARE(fitted.minimum, minimum);

    QWidget widget;
    AppTheme::fitToScreen(&widget, 1380, 860, 800, 500);
    const AppTheme::FittedSize onScreen
        = AppTheme::fittedSize(widget.screen()->availableGeometry(), 1380, 860, 800, 500);
    QCOMPARE(widget.size(), onScreen.size);
    QCOMPARE(widget.minimumSize(), onScreen.minimum);
}

void TestAppTheme::formFieldLabelStarAndHint()
{
    QWidget host;
    auto *edit = new QLineEdit(&host);
    QVBoxLayout *required = AppTheme::createFormField(QStringLiteral("School Name"), edit, true, QString());
    host.setLayout(required);
    QCOMPARE(required->count(), 2);
    auto *label = qobject_cast<QLabel *>(required->itemAt(0)->widget());
    QVERIFY(label);
    QCOMPARE(
        label->text(), QStringLiteral("School Name <span style='color:#ef4444; font-weight:bold;'>*</span>"));
    QCOMPARE(required->itemAt(1)->widget(), edit);

    // A label that already ends in a star keeps one, the red one.
    QVBoxLayout *starred = AppTheme::createFormField(QStringLiteral("Password *"), nullptr, true, QString());
    QCOMPARE(qobject_cast<QLabel *>(starred->itemAt(0)->widget())->text(),
        QStringLiteral("Password <span style='color:#ef4444; font-weight:bold;'>*</span>"));
    QWidget starredHost;
    starredHost.setLayout(starred);

    QVBoxLayout *hinted
        = AppTheme::createFormField(QStringLiteral("Motto"), nullptr, false, QStringLiteral("Short"));
    QCOMPARE(hinted->count(), 2);
    QCOMPARE(qobject_cast<QLabel *>(hinted->itemAt(0)->widget())->text(), QStringLiteral("Motto"));
    QCOMPARE(qobject_cast<QLabel *>(hinted->itemAt(1)->widget())->text(), QStringLiteral("Short"));
    QWidget other;
    other.setLayout(hinted);
}

void TestAppTheme::sectionCardTitle()
{
    QWidget host;
    QFrame *untitled = AppTheme::createFormSectionCard(QString(), &host);
    QCOMPARE(untitled->objectName(), QStringLiteral("FormSectionCard"));
    QCOMPARE(untitled->layout()->count(), 0);
    QFrame *titled = AppTheme::createFormSectionCard(QStringLiteral("1. Profile"), &host);
    QCOMPARE(titled->layout()->count(), 1);
    QCOMPARE(
        qobject_cast<QLabel *>(titled->layout()->itemAt(0)->widget())->text(), QStringLiteral("1. Profile"));
}

void TestAppTheme::flowRowSkipsNullAndFixesButtons()
{
    QWidget host;
    auto *button = new QPushButton(QStringLiteral("Save"));
    auto *label = new QLabel(QStringLiteral("Note"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QWidget *row = AppTheme::createFlowRow({button, nullptr, label}, &host, 10, 6);
    QCOMPARE(row->parentWidget(), &host);
    QCOMPARE(row->layout()->count(), 2);
    QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(row->minimumWidth(), 80);
}

void TestAppTheme::modalFooterWithMainButtonOnly()
{
    QWidget host;
    auto *ok = new QPushButton(QStringLiteral("Register"));
    QWidget *footer = AppTheme::createModalFooter(nullptr, ok, &host);
    QCOMPARE(footer->objectName(), QStringLiteral("ModalFooter"));
    QCOMPARE(footer->layout()->count(), 2);
    QVERIFY(footer->layout()->itemAt(0)->spacerItem());
    QCOMPARE(footer->layout()->itemAt(1)->widget(), ok);
    QCOMPARE(ok->cursor().shape(), Qt::PointingHandCursor);
}

void TestAppTheme::modalHeaderShowsGlyph()
{
    QWidget host;
    QWidget *header
        = AppTheme::createModalHeader(QStringLiteral("Title"), QStringLiteral("Sub"), 0xF19D, &host);
    QCOMPARE(header->objectName(), QStringLiteral("ModalHeader"));
    QStringList texts;
    for (const QLabel *label : header->findChildren<QLabel *>())
        texts << label->text();
    QCOMPARE(texts, QStringList({QString(QChar(0xF19D)), QStringLiteral("Title"), QStringLiteral("Sub")}));
}

namespace {

// A little of everything the pages hold: frames and buttons with sheets of
// their own inside one another, a table sized to its contents, a picker, a
// field and a tab that was shown once and is hidden now.
void buildThemeSample(QWidget &host)
{
    auto *layout = new QVBoxLayout(&host);
    auto *card = new QFrame(&host);
    card->setObjectName(QStringLiteral("SampleCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#SampleCard { border: 1px solid #94a3b8; border-radius: 8px; }"));
    auto *cardLayout = new QVBoxLayout(card);
    auto *badge = new QLabel(QStringLiteral("Print-Ready"), card);
    badge->setProperty("class", QStringLiteral("Badge"));
    cardLayout->addWidget(badge);
    auto *inner = new QPushButton(QStringLiteral("Finance"), card);
    inner->setObjectName(QStringLiteral("InnerButton"));
    inner->setStyleSheet(QStringLiteral("QPushButton#InnerButton { padding: 6px 14px; }"));
    cardLayout->addWidget(inner);
    layout->addWidget(card);

    auto *picker = new QComboBox(&host);
    picker->addItems({QStringLiteral("Grade 1 (East)"), QStringLiteral("Grade 9 (North)")});
    layout->addWidget(picker);
    layout->addWidget(new QLineEdit(QStringLiteral("ADM-00042"), &host));

    auto *table = new QTableWidget(4, 2, &host);
    table->setHorizontalHeaderLabels({QStringLiteral("Adm No"), QStringLiteral("Learner Full Name")});
    for (int row = 0; row < 4; ++row) {
        table->setItem(
            row, 0, new QTableWidgetItem(QStringLiteral("ADM-%1").arg(row + 1, 5, 10, QLatin1Char('0'))));
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("Learner number %1").arg(row + 1)));
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(table);

    auto *tabs = new QTabWidget(&host);
    tabs->addTab(new QLabel(QStringLiteral("Fee Collection"), tabs), QStringLiteral("Fees"));
    auto *group = new QGroupBox(QStringLiteral("Expenses"), tabs);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(
        AppTheme::lookButton(QStringLiteral("Save"), QStringLiteral("SecondaryButton"), nullptr, group));
    groupLayout->addWidget(new QSpinBox(group));
    tabs->addTab(group, QStringLiteral("Expenses"));
    layout->addWidget(tabs);
    host.resize(420, 560);
}

void applyThemeOf(bool dark)
{
    test::applyTheme(dark);
}

// Both tabs of the sample, as shown.
QList<QImage> themeSampleShots(QWidget &host)
{
    auto *tabs = host.findChild<QTabWidget *>();
    QList<QImage> shots;
    for (int tab : {1, 0}) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        shots << host.grab().toImage();
    }
    return shots;
}

// A window of two tabs, the second of a dozen widgets and a list (enough
// for its restyle to wait apart when hidden); each widget named.
QTabWidget *buildTwoTabs(QWidget &host)
{
    auto *layout = new QVBoxLayout(&host);
    auto *tabs = new QTabWidget(&host);
    tabs->setObjectName(QStringLiteral("twoTabs"));
    tabs->addTab(new QLabel(QStringLiteral("Fee Collection"), tabs), QStringLiteral("Fees"));
    auto *second = new QWidget(tabs);
    second->setObjectName(QStringLiteral("secondTab"));
    auto *secondLayout = new QVBoxLayout(second);
    for (int i = 0; i < 10; ++i) {
        auto *label = new QLabel(QStringLiteral("Vote head %1").arg(i), second);
        label->setObjectName(QStringLiteral("voteHead%1").arg(i));
        secondLayout->addWidget(label);
    }
    auto *list = new QTableWidget(4, 2, second);
    list->setObjectName(QStringLiteral("voteList"));
    secondLayout->addWidget(list);
    tabs->addTab(second, QStringLiteral("Vote Heads"));
    layout->addWidget(tabs);
    host.resize(420, 560);
    return tabs;
}

} // namespace

void TestAppTheme::switchedWindowLooksAsOneBuiltInTheTheme_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("inSteps");
    QTest::newRow("light to dark") << true << false;
    QTest::newRow("dark to light") << false << false;
    QTest::newRow("light to dark, left for later steps") << true << true;
    QTest::newRow("dark to light, left for later steps") << false << true;
}

// A window open when the theme changes looks exactly as one built in the
// new theme, the tab that was hidden at the change included; also when the
// switch left it for later, and a restyle took it in the smallest slices.
void TestAppTheme::switchedWindowLooksAsOneBuiltInTheTheme()
{
    QFETCH(bool, toDark);
    QFETCH(bool, inSteps);
    applyThemeOf(!toDark);
    QWidget switched;
    buildThemeSample(switched);
    switched.show();
    QVERIFY(QTest::qWaitForWindowExposed(&switched));
    themeSampleShots(switched);

    if (inSteps) {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (toDark)
            AppTheme::applyDarkTheme(*app, {&switched});
        else
            AppTheme::applyLightTheme(*app, {&switched});
        ThemeRestyle restyle(&switched);
        int steps = 1;
        while (!restyle.step(0))
            ++steps;
        QVERIFY(restyle.isDone());
        // One widget a step, at least.
        QVERIFY2(steps > 10, qPrintable(QString::number(steps)));
    } else {
        applyThemeOf(toDark);
    }
    const QList<QImage> afterSwitch = themeSampleShots(switched);
    switched.hide();

    QWidget fresh;
    buildThemeSample(fresh);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QList<QImage> builtInTheme = themeSampleShots(fresh);
    QCOMPARE(afterSwitch.size(), builtInTheme.size());
    for (int shot = 0; shot < afterSwitch.size(); ++shot)
        QVERIFY2(afterSwitch.at(shot) == builtInTheme.at(shot),
            qPrintable(QStringLiteral("tab %1").arg(1 - shot)));
    applyThemeOf(false);
}

void TestAppTheme::aHiddenTabTakesTheThemeShownOrInItsTurn_data()
{
    // "in its turns": left to the event loop, never shown; "shown before
    // its turn": shown at once after the switch; "switched back first":
    // switched twice, shown at once (the second theme); "window closed
    // first": the window deleted with its tab waiting.
    QTest::addColumn<QString>("how");
    for (const char *how :
        {"in its turns", "shown before its turn", "switched back first", "window closed first"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// The window on screen takes a theme at once but its hidden tab, which
// waits for its own turns of the event loop or its showing, whichever
// comes first: shown, it is in the new theme before any event is handled
// (nothing of it painted yet); left, it is in it after those turns; its
// window deleted, nothing waits.
void TestAppTheme::aHiddenTabTakesTheThemeShownOrInItsTurn()
{
    QFETCH(QString, how);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    applyThemeOf(false);
    const auto lightAgain = qScopeGuard([] { applyThemeOf(false); });
    auto host = std::make_unique<QWidget>();
    QTabWidget *tabs = buildTwoTabs(*host);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    // Each tab shown once: its widgets hold the light look.
    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(ThemeRestyle::nothingWaiting());

    const auto switchTo = [&](bool dark) {
        if (dark)
            AppTheme::applyDarkTheme(*app, {host.get()});
        else
            AppTheme::applyLightTheme(*app, {host.get()});
        ThemeRestyle restyle(host.get());
        restyle.finish();
        QVERIFY(restyle.isDone());
    };
    switchTo(true);
    QVERIFY(!ThemeRestyle::nothingWaiting());
    if (how == QLatin1String("window closed first")) {
        host.reset();
        QVERIFY(ThemeRestyle::nothingWaiting());
        QTest::qWait(20);
        return;
    }
    const bool dark = how != QLatin1String("switched back first");
    if (!dark)
        switchTo(false);
    QWidget *second = tabs->widget(1);
    QStringList looks;
    if (how == QLatin1String("in its turns")) {
        QTRY_VERIFY(ThemeRestyle::nothingWaiting());
        looks = test::widgetLooks(*second);
    } else {
        tabs->setCurrentIndex(1);
        looks = test::widgetLooks(*second);
        QVERIFY(ThemeRestyle::nothingWaiting());
    }

    QWidget fresh;
    QTabWidget *freshTabs = buildTwoTabs(fresh);
    QCOMPARE(looks, test::widgetLooks(*freshTabs->widget(1)));
}

void TestAppTheme::textIsReadableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Every text the theme colours reads at 4.5:1 or better; the tick of a
// ticked box and the selected tab stand out from what is around them.
void TestAppTheme::textIsReadableInBothThemes()
{
    QFETCH(bool, dark);
    test::applyTheme(dark);

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    QList<QPushButton *> buttons;
    for (const char *look : {"", "SecondaryButton", "SuccessButton", "GoldButton", "DangerButton"}) {
        buttons << AppTheme::lookButton(
            QStringLiteral("Record Payment"), QString::fromLatin1(look), *look ? look : nullptr, &host);
        layout->addWidget(buttons.last());
    }
    auto *tabs = new QTabWidget(&host);
    tabs->addTab(new QWidget, QStringLiteral("Fee Collection"));
    tabs->addTab(new QWidget, QStringLiteral("Expenses"));
    layout->addWidget(tabs);
    auto *tick = new QCheckBox(QStringLiteral("Boarding"), &host);
    tick->setChecked(true);
    layout->addWidget(tick);
    auto *badge = new QLabel(QStringLiteral("Print-Ready"), &host);
    badge->setProperty("class", QStringLiteral("Badge"));
    layout->addWidget(badge);
    // A widget with a style sheet of its own, as the sidebar's buttons have:
    // its tool tip takes its look from that sheet's cascade.
    auto *nav = new QPushButton(QStringLiteral("Finance"), &host);
    nav->setObjectName(QStringLiteral("NavBtn"));
    nav->setStyleSheet(QStringLiteral("QPushButton#NavBtn { background-color: transparent; border: none; }"));
    nav->setToolTip(QStringLiteral("Finance & Fees"));
    layout->addWidget(nav);
    host.resize(420, 560);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    for (QPushButton *button : std::as_const(buttons)) {
        // Inside the rounded corners, where only the button's own colours are.
        const QRect inner = button->rect().adjusted(8, 4, -8, -4);
        QVERIFY2(
            test::renderedContrast(button->grab().toImage(), inner) >= 4.5, qPrintable(button->objectName()));
    }

    QTabBar *bar = tabs->tabBar();
    const QImage barShot = bar->grab().toImage();
    for (int tab = 0; tab < bar->count(); ++tab) {
        QVERIFY2(test::renderedContrast(barShot, bar->tabRect(tab).adjusted(2, 2, -2, -2)) >= 4.5,
            qPrintable(bar->tabText(tab)));
    }
    const auto tabSurface = [&barShot, bar](int tab) {
        const QRect r = bar->tabRect(tab);
        return barShot.pixelColor(r.left() + 5, r.center().y());
    };
    QVERIFY(test::contrastRatio(tabSurface(0), tabSurface(1)) >= 2.0);

    QStyleOptionButton option;
    option.initFrom(tick);
    option.state |= QStyle::State_On;
    const QRect box = tick->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, tick);
    // A mark inside the box, not a plain filled square.
    QVERIFY(test::renderedContrast(tick->grab().toImage(), box.adjusted(4, 4, -4, -4)) >= 3.0);

    QVERIFY(test::renderedContrast(badge->grab().toImage(), badge->rect().adjusted(6, 3, -6, -3)) >= 4.5);

    QToolTip::showText(nav->mapToGlobal(nav->rect().center()), nav->toolTip(), nav);
    QWidget *tip = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    QVERIFY(test::renderedContrast(tip->grab().toImage(), tip->rect().adjusted(2, 2, -2, -2)) >= 4.5);
    QToolTip::hideText();
    test::applyTheme(false);
}

void TestAppTheme::untickedBoxesStandOutInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("inTable");
    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTest::newRow(qPrintable(QStringLiteral("check box, ") + theme)) << dark << false;
        QTest::newRow(qPrintable(QStringLiteral("table tick, ") + theme)) << dark << true;
    }
}

// An unticked box was all but invisible on a dark list, and barely there on a
// white form: its frame stands out from what it sits on by 3:1 at least, as a
// field's text does.
void TestAppTheme::untickedBoxesStandOutInBothThemes()
{
    QFETCH(bool, dark);
    QFETCH(bool, inTable);
    test::applyTheme(dark);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *tick = new QCheckBox(QStringLiteral("Boarding"), &host);
    layout->addWidget(tick);
    auto *table = new QTableWidget(1, 2, &host);
    auto *item = new QTableWidgetItem(QStringLiteral("Amani Otieno"));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    table->setItem(0, 0, item);
    layout->addWidget(table);
    host.resize(420, 240);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QImage shot;
    QRect box;
    if (inTable) {
        shot = table->viewport()->grab().toImage();
        const QRect cell = table->visualItemRect(item);
        box = QRect(cell.left(), cell.top(), 28, cell.height());
    } else {
        shot = tick->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(tick);
        box = tick->style()
                  ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, tick)
                  .adjusted(-2, -2, 2, 2);
    }
    const double contrast = test::renderedContrast(shot, box);
    test::applyTheme(false);
    QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
}

void TestAppTheme::wheelOverAnUnfocusedFieldScrollsTheForm_data()
{
    QTest::addColumn<bool>("spin");     // a number field, else a drop-down
    QTest::addColumn<QString>("focus"); // "", "tab", "click" or "click and choose"
    QTest::addColumn<bool>("changes");
    QTest::newRow("drop-down") << false << "" << false;
    QTest::newRow("number field") << true << "" << false;
    // The focus alone (a tab, the form's first field) lets no wheel change
    // the value: the Add Staff form's homeroom changed so while scrolled.
    QTest::newRow("drop-down focused by tab") << false << "tab" << false;
    QTest::newRow("number field focused by tab") << true << "tab" << false;
    // A field the user clicked takes the wheel, as it always did.
    QTest::newRow("number field clicked") << true << "click" << true;
    QTest::newRow("drop-down clicked") << false << "click" << true;
    // A choice from the list ends the click: the next wheel scrolls on.
    QTest::newRow("drop-down chosen from its list") << false << "click and choose" << false;
}

// A scrolled form changed a learner's grade under the pointer.
void TestAppTheme::wheelOverAnUnfocusedFieldScrollsTheForm()
{
    QFETCH(bool, spin);
    QFETCH(QString, focus);
    QFETCH(bool, changes);
    const bool focused = !focus.isEmpty();
    AppTheme::applyLightTheme(*qApp);
    QScrollArea area;
    area.resize(300, 200);
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    auto *other = new QLineEdit(form);
    layout->addWidget(other);
    QWidget *field = nullptr;
    if (spin) {
        auto *box = new QSpinBox(form);
        box->setRange(0, 100);
        box->setValue(50);
        field = box;
    } else {
        auto *box = new QComboBox(form);
        box->addItems({QStringLiteral("PP1"), QStringLiteral("Grade 4"), QStringLiteral("Grade 5")});
        box->setCurrentIndex(1);
        field = box;
    }
    layout->addWidget(field);
    layout->addSpacing(1500);
    area.setWidget(form);
    area.setWidgetResizable(true);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // A wheel gives no such field the focus; a click or tab does.
    QCOMPARE(field->focusPolicy(), Qt::StrongFocus);
    other->setFocus();
    if (focus == QLatin1String("tab")) {
        field->setFocus(Qt::TabFocusReason);
    } else if (focused) {
        // A press as the window system delivers it, on the field itself.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(field->rect().center()),
            QPointF(field->mapToGlobal(field->rect().center())), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        qApp->notify(field, &press);
        // The list the press opened is closed again (a click elsewhere).
        if (!spin)
            static_cast<QComboBox *>(field)->hidePopup();
        field->setFocus(Qt::MouseFocusReason);
        if (focus == QLatin1String("click and choose"))
            emit static_cast<QComboBox *>(field)->activated(1);
    }
    QTRY_COMPARE(field->hasFocus(), focused);

    const auto value = [&] {
        return spin ? static_cast<QSpinBox *>(field)->value()
                    : static_cast<QComboBox *>(field)->currentIndex();
    };
    const int before = value();
    const QPoint centre = field->rect().center();
    QWheelEvent wheel(QPointF(centre), QPointF(field->mapToGlobal(centre)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the window system delivers it: only such a wheel travels on to the
    // parents of a widget that leaves it.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(field, &wheel);
    // Unfocused, the value stays and the form scrolls; focused, the wheel
    // changes the value as it always did.
    QCOMPARE(value() != before, changes);
    QCOMPARE(area.verticalScrollBar()->value() > 0, !changes);
}

void TestAppTheme::editableComboShowsItsWholeValue_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The text field inside an editable picker has the picker's room: the print
// preview's zoom box read "2.5%" for "62.5%" when the field kept the padding
// and frame of a free-standing field inside the picker's own.
void TestAppTheme::editableComboShowsItsWholeValue()
{
    QFETCH(bool, dark);
    applyThemeOf(dark);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    QPrintPreviewDialog dialog(&printer);
    dialog.resize(900, 640);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox *zoom = nullptr;
    const QList<QComboBox *> boxes = dialog.findChildren<QComboBox *>();
    for (QComboBox *box : boxes) {
        if (box->isEditable())
            zoom = box;
    }
    QVERIFY(zoom && zoom->lineEdit());
    QLineEdit *field = zoom->lineEdit();
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    const QMargins margins = field->textMargins();
    // QLineEdit keeps two pixels clear on each side of its text.
    const int room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width()
        - margins.left() - margins.right() - 4;
    for (const QString &value : {QStringLiteral("1000%"), QStringLiteral("62.5%"), QStringLiteral("125%")}) {
        const int wanted = field->fontMetrics().horizontalAdvance(value);
        QVERIFY2(wanted <= room,
            qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(value).arg(wanted).arg(room)));
    }
    applyThemeOf(false);
}

QTEST_MAIN(TestAppTheme)
#include "tst_apptheme.moc"
