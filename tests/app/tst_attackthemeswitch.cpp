// An outside walk of the theme switch: every page of the window, each tab
// of it shown, taken through a switch while shown, while hidden, shown
// again before the catch-up reached it, switched back and forth before the
// catch-up ended, switched while it reads its rows (again or for the first
// time) and read again after, must then look exactly as the same page
// built in the new theme by a window started in it: each widget's colours,
// sheet and font, the colours its lists give their cells, what the painted
// widgets and the lists draw, and where every widget stands. A widget left
// in the old theme's look (a restyle that missed it, a page's own colours
// not set again, a child told before it had its new look, a size worked
// out from the old theme's headings or margins and kept) shows as a line
// that differs.
#include "app/MainWindow.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "core/ui/ThemeRestyle.h"

#include "support/ShellFixture.h"
#include "support/TabWalk.h"
#include "support/Themes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Shows every tab of every tab widget of `page` once (the tabs build what
// they hold when first shown), then the first tab of each again.
void themeWalkTabs(QWidget *page)
{
    const QList<QTabWidget *> tabWidgets = page->findChildren<QTabWidget *>();
    for (QTabWidget *tabs : tabWidgets) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (tabs->isTabVisible(tab) && tabs->isTabEnabled(tab))
                walkShowTab(tabs, tab, page);
        }
    }
    for (QTabWidget *tabs : tabWidgets)
        tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
}

// The colours the lists of `page` give their cells (text, ground, icon):
// rows loaded in one theme and kept through a switch carry that theme's.
QStringList themeCellColours(QWidget *page)
{
    QStringList colours;
    QSet<const QAbstractItemModel *> seen;
    for (const QAbstractItemView *view : page->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!model || seen.contains(model))
            continue;
        seen.insert(model);
        for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                for (const int role : {int(Qt::ForegroundRole), int(Qt::BackgroundRole)}) {
                    const QVariant value = index.data(role);
                    if (!value.isValid())
                        continue;
                    const QColor colour
                        = value.canConvert<QBrush>() ? value.value<QBrush>().color() : value.value<QColor>();
                    colours << QStringLiteral("cell of %1 [%2,%3] role %4: %5")
                                   .arg(view->objectName())
                                   .arg(row)
                                   .arg(column)
                                   .arg(role)
                                   .arg(colour.name());
                }
            }
        }
    }
    return colours;
}

// What the widgets that paint themselves show: the program's own painted
// widgets and the lists (whose delegates paint each cell from the palette
// or the rows' colours), each drawn offscreen.
QStringList themePaintedPixels(QWidget *page)
{
    QStringList pixels;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->size().isEmpty())
            continue;
        const bool ownPainted = QByteArray(widget->metaObject()->className()).startsWith("orvanta::")
            && widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
        auto *view = qobject_cast<QAbstractItemView *>(widget);
        if (!ownPainted && !view)
            continue;
        QWidget *drawn = view ? view->viewport() : widget;
        const QImage image = drawn->grab().toImage();
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        pixels << QStringLiteral("drawn %1 %2: %3")
                      .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                          QString::fromLatin1(
                              QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex()));
    }
    return pixels;
}

// The sizes of the widgets of `page` on screen: a size worked out from the
// old theme's fonts and margins and kept shows here.
QStringList themeShownSizes(QWidget *page)
{
    QStringList sizes;
    for (const QWidget *widget : page->findChildren<QWidget *>()) {
        if (widget->isVisible() && !widget->objectName().startsWith(QLatin1String("qt_")))
            sizes << QStringLiteral("size %1 %2: %3x%4 at %5,%6")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                         .arg(widget->width())
                         .arg(widget->height())
                         .arg(widget->x())
                         .arg(widget->y());
    }
    return sizes;
}

// How `page` looks once what it fills in slices from the event loop is in.
QStringList themeSettledLooks(QWidget *page)
{
    const auto looksNow = [page] {
        QStringList looks
            = widgetLooks(*page) + themeCellColours(page) + themePaintedPixels(page) + themeShownSizes(page);
        // A combo box's popup scroller draws its arrows alone, without text:
        // its font (which a restyle leaves at the program's, where a fresh
        // one reads the popup's) shows nowhere.
        looks.erase(std::remove_if(looks.begin(), looks.end(),
                        [](const QString &line) {
                            return line.startsWith(QLatin1String("QComboBoxPrivateScroller "));
                        }),
            looks.end());
        return looks;
    };
    // A page at work (a scan for devices, a long read) shows its progress
    // and greys its buttons until it ends.
    const auto busy = [page] {
        const QList<QProgressBar *> bars = page->findChildren<QProgressBar *>();
        return std::any_of(
            bars.begin(), bars.end(), [](const QProgressBar *bar) { return bar->isVisible(); });
    };
    for (int waited = 0; busy() && waited < 400; ++waited)
        QTest::qWait(50);
    // A button sized while greyed (a scan for devices another window
    // started), or a field while it had the focus, keeps the size of that
    // state, in either theme: Qt's. The buttons forget their sizes (a
    // restyle tells each of them anyway), the focus goes, and the layouts
    // ask every size again; what the page worked out and kept itself
    // remains.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(button, &change);
    }
    for (QWidget *widget : page->findChildren<QWidget *>())
        widget->updateGeometry();
    QTest::qWait(50);
    QStringList looks = looksNow();
    for (int still = 0, waited = 0; still < 2 && waited < 40; ++waited) {
        QTest::qWait(50);
        QStringList now = looksNow();
        still = now == looks ? still + 1 : 0;
        looks = std::move(now);
    }
    return looks;
}

// The lines of `switched` that `fresh` has not, and the other way round.
QString themeLookDifference(const QStringList &switched, const QStringList &fresh)
{
    QStringList onlySwitched = switched;
    QStringList onlyFresh;
    for (const QString &line : fresh) {
        if (!onlySwitched.removeOne(line))
            onlyFresh << line;
    }
    QStringList report;
    for (const QString &line : std::as_const(onlySwitched))
        report << QStringLiteral("  after the switch: ") + line;
    for (const QString &line : std::as_const(onlyFresh))
        report << QStringLiteral("  built in the theme: ") + line;
    return report.join(QLatin1Char('\n'));
}

// A widget that, told of a style change, reads how its parent looks (the
// text colour and font the parent was polished with), as a painted widget
// caching its parent's colours for its drawing does.
class ParentReader : public QWidget
{
public:
    using QWidget::QWidget;
    QString seen;

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange && parentWidget())
            seen = QStringLiteral("%1 %2").arg(
                parentWidget()->palette().color(QPalette::WindowText).name(), parentWidget()->font().key());
        QWidget::changeEvent(event);
    }
};

// How a widget looks the first time anything of it is painted.
class FirstPaintLooks : public QObject
{
public:
    explicit FirstPaintLooks(QWidget *watched)
        : target(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstPaintLooks() override { QCoreApplication::instance()->removeEventFilter(this); }

    QWidget *target;
    QStringList looks;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == target || target->isAncestorOf(widget)) {
                painted = true;
                looks = widgetLooks(*target);
                // A picker's popup scroller is made when the popup first
                // opens, in either window (see themeSettledLooks).
                looks.removeIf([](const QString &line) {
                    return line.startsWith(QLatin1String("QComboBoxPrivateScroller "));
                });
            }
        }
        return false;
    }
};

// The tabs of `page`, each the tab widget and the tab's place in it: every
// tab of every tab widget, the first (shown at rest) left out.
QList<QPair<QTabWidget *, int>> hiddenTabsOf(QWidget *page)
{
    QList<QPair<QTabWidget *, int>> tabs;
    for (QTabWidget *tabWidget : page->findChildren<QTabWidget *>()) {
        for (int tab = 1; tab < tabWidget->count(); ++tab) {
            if (tabWidget->isTabVisible(tab) && tabWidget->isTabEnabled(tab))
                tabs.append({tabWidget, tab});
        }
    }
    return tabs;
}

} // namespace

class TestAttackThemeSwitch : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyPageLooksAsBuiltInTheNewTheme_data();
    void everyPageLooksAsBuiltInTheNewTheme();
    void aChildToldFirstReadsItsParentsNewLook_data();
    void aChildToldFirstReadsItsParentsNewLook();
    void theSidebarLooksAsBuiltInTheNewTheme_data();
    void theSidebarLooksAsBuiltInTheNewTheme();
    void aReliefFormInUseKeepsItsEntriesThroughASwitch_data();
    void aReliefFormInUseKeepsItsEntriesThroughASwitch();
    void aHiddenTabPaintsFirstInTheNewTheme_data();
    void aHiddenTabPaintsFirstInTheNewTheme();
};

void TestAttackThemeSwitch::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestAttackThemeSwitch::init()
{
    startShellTest();
    applyTheme(false);
}

void TestAttackThemeSwitch::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
    applyTheme(false);
}

void TestAttackThemeSwitch::everyPageLooksAsBuiltInTheNewTheme_data()
{
    QTest::addColumn<int>("page");
    // How the switch meets the page: "shown" (switched while on screen),
    // "hidden" (switched on another page, the catch-up ended, then shown),
    // "mid" (shown again before the catch-up reached it), "back" (dark and
    // light again on another page before the catch-up ended, then shown),
    // "in its reload" (switched on screen while the page reads its rows
    // again), "first fill" (the page built and shown, and switched before
    // its first fill ended), "then reloaded" (switched on screen, then
    // read again as another desk's write reads it).
    QTest::addColumn<QString>("how");
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (!RoleAccess::canAccessPage(page, QStringLiteral("Principal")))
            continue;
        for (const char *how :
            {"shown", "hidden", "mid", "back", "in its reload", "first fill", "then reloaded"})
            QTest::newRow(qPrintable(QStringLiteral("page %1, %2").arg(page).arg(QLatin1String(how))))
                << page << QString::fromLatin1(how);
    }
}

void TestAttackThemeSwitch::everyPageLooksAsBuiltInTheNewTheme()
{
    QFETCH(int, page);
    QFETCH(QString, how);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int other = page == 0 ? 1 : 0;
    const bool firstFill = how == QLatin1String("first fill");
    QVERIFY(w.switchToPage(firstFill ? other : page));
    themeWalkTabs(w.pageWidget(firstFill ? other : page));
    (void)themeSettledLooks(w.pageWidget(firstFill ? other : page));

    // A field with the focus takes a thicker border, and a size worked out
    // then is two pixels taller: Qt's, whatever the theme.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    if (how == QLatin1String("shown") || how == QLatin1String("then reloaded")) {
        w.toggleDarkLightMode();
    } else if (how == QLatin1String("in its reload")) {
        w.refreshAllPages();
        w.toggleDarkLightMode();
    } else if (firstFill) {
        QVERIFY(w.switchToPage(page));
        // Shown, the page puts the focus in its search field (see above).
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        w.toggleDarkLightMode();
    } else {
        QVERIFY(w.switchToPage(other));
        w.toggleDarkLightMode();
        if (how == QLatin1String("back"))
            w.toggleDarkLightMode();
        if (how == QLatin1String("hidden"))
            QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
        else
            QVERIFY(!w.themeSettled());
        QVERIFY(w.switchToPage(page));
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    if (how == QLatin1String("then reloaded")) {
        (void)themeSettledLooks(w.pageWidget(page));
        w.refreshAllPages();
    }
    const bool dark = w.isDarkTheme();
    // Switched twice: light again.
    QCOMPARE(dark, how != QLatin1String("back"));
    // The user opens each tab again: a tab that takes the theme when shown
    // has it then.
    themeWalkTabs(w.pageWidget(page));
    const QStringList switched = themeSettledLooks(w.pageWidget(page));

    // The same page in a window started in the theme now chosen (built once
    // for each page and theme: the rows share it).
    static QHash<QString, QStringList> builtLooks;
    const QString key = QStringLiteral("%1 %2").arg(page).arg(dark);
    const auto compare = [&](const QStringList &built) {
        // Colours, style sheets and fonts first; then where the widgets stand
        // and what the painted ones draw (a size worked out from the old
        // theme's fonts and margins and kept).
        const auto part = [](const QStringList &looks, bool geometry) {
            QStringList lines;
            for (const QString &line : looks) {
                if ((line.startsWith(QLatin1String("size ")) || line.startsWith(QLatin1String("drawn ")))
                    == geometry)
                    lines << line;
            }
            return lines;
        };
        for (const bool geometry : {false, true}) {
            const QString difference = themeLookDifference(part(switched, geometry), part(built, geometry));
            // The whole difference on the log: a failure's own message is cut short.
            if (!difference.isEmpty())
                qWarning("page %d %s otherwise than built in the %s theme:\n%s", page,
                    geometry ? "lays out or draws" : "is coloured", dark ? "dark" : "light",
                    qPrintable(difference));
            QVERIFY2(difference.isEmpty(),
                geometry ? "a widget lays out or draws otherwise (see the log)"
                         : "a widget is coloured otherwise (see the log)");
        }
    };
    if (builtLooks.contains(key)) {
        compare(builtLooks.value(key));
        return;
    }
    m_window.reset();
    applyTheme(dark);
    MainWindow &fresh = window(QStringLiteral("Principal"));
    QCOMPARE(fresh.isDarkTheme(), dark);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QTRY_VERIFY_WITH_TIMEOUT(fresh.themeSettled(), 20000);
    QVERIFY(fresh.switchToPage(page));
    themeWalkTabs(fresh.pageWidget(page));
    builtLooks.insert(key, themeSettledLooks(fresh.pageWidget(page)));
    compare(builtLooks.value(key));
}

void TestAttackThemeSwitch::aChildToldFirstReadsItsParentsNewLook_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("sliced");
    QTest::newRow("to dark, shown, at once") << true << true << false;
    QTest::newRow("to dark, hidden, in slices") << true << false << true;
    QTest::newRow("to light, shown, in slices") << false << true << true;
    QTest::newRow("to light, hidden, at once") << false << false << false;
}

// The restyle tells children before their parents: every widget has its
// new look before any is told, so a child that reads its parent's look
// when told reads the new one, as a parent's label built in the theme
// shows.
void TestAttackThemeSwitch::aChildToldFirstReadsItsParentsNewLook()
{
    QFETCH(bool, toDark);
    QFETCH(bool, shown);
    QFETCH(bool, sliced);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    applyTheme(!toDark);
    QWidget root;
    auto *parent = new QLabel(QStringLiteral("Term 1"), &root);
    parent->setObjectName(QStringLiteral("readParent"));
    auto *reader = new ParentReader(parent);
    new QVBoxLayout(&root);
    root.layout()->addWidget(parent);
    if (shown) {
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    } else {
        root.ensurePolished();
    }
    if (toDark)
        AppTheme::applyDarkTheme(*app, {&root});
    else
        AppTheme::applyLightTheme(*app, {&root});
    ThemeRestyle restyle(&root);
    if (sliced) {
        while (!restyle.step(0))
            QCoreApplication::processEvents();
    } else {
        restyle.finish();
    }
    QWidget fresh;
    auto *freshParent = new QLabel(QStringLiteral("Term 1"), &fresh);
    freshParent->setObjectName(QStringLiteral("readParent"));
    new ParentReader(freshParent);
    fresh.ensurePolished();
    QCOMPARE(reader->seen,
        QStringLiteral("%1 %2").arg(
            freshParent->palette().color(QPalette::WindowText).name(), freshParent->font().key()));
    QCOMPARE(widgetLooks(*parent), widgetLooks(*freshParent));
}

void TestAttackThemeSwitch::aHiddenTabPaintsFirstInTheNewTheme_data()
{
    // How the switch meets the exam studio's hidden tab (each in turn):
    // "never shown" (the tab first shown after a switch made on the page),
    // "shown before" (shown once, back to the first tab, switched on the
    // page, shown before its turn of the event loop), "mid catch-up" (the
    // page hidden at the switch, opened before the catch-up reached it,
    // the tab shown at once), "twice" (switched and switched back on the
    // page before the tab is shown: it shows the second theme), "page
    // reloaded" (the page read again after the switch, then the tab shown).
    QTest::addColumn<QString>("how");
    for (const char *how : {"never shown", "shown before", "mid catch-up", "twice", "page reloaded"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// A hidden tab's restyle waits for its showing or its own turn of the
// event loop; shown first, it is in the new theme before anything of it
// paints: its widgets at the first paint look as the same tab of a window
// built in the theme.
void TestAttackThemeSwitch::aHiddenTabPaintsFirstInTheNewTheme()
{
    QFETCH(QString, how);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    const auto studioOf = [](MainWindow &w) {
        for (int page = 0; page < RoleAccess::pageCount; ++page) {
            if (w.canAccessPage(page, QStringLiteral("Principal")) && w.switchToPage(page)
                && w.pageWidget(page)->inherits("orvanta::ExamStudioPage"))
                return page;
        }
        return -1;
    };
    // Each hidden tab as a window built in either theme shows it (built
    // once for the rows).
    static QHash<QString, QStringList> builtLooks;
    const auto tabKey = [](QWidget *page, QTabWidget *tabs, int tab, bool dark) {
        return QStringLiteral("%1/%2 %3")
            .arg(page->findChildren<QTabWidget *>().indexOf(tabs))
            .arg(tab)
            .arg(dark);
    };
    if (builtLooks.isEmpty()) {
        for (const bool dark : {true, false}) {
            m_window.reset();
            applyTheme(dark);
            MainWindow &fresh = window(QStringLiteral("Principal"));
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            const int studio = studioOf(fresh);
            QVERIFY(studio >= 0);
            QWidget *page = fresh.pageWidget(studio);
            for (const auto &[tabs, tab] : hiddenTabsOf(page)) {
                walkShowTab(tabs, tab, page);
                (void)themeSettledLooks(page);
                QStringList looks = widgetLooks(*tabs->widget(tab));
                looks.removeIf([](const QString &line) {
                    return line.startsWith(QLatin1String("QComboBoxPrivateScroller "));
                });
                builtLooks.insert(tabKey(page, tabs, tab, dark), looks);
                tabs->setCurrentIndex(0);
            }
        }
        m_window.reset();
        applyTheme(false);
    }

    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int studio = studioOf(w);
    QVERIFY(studio >= 0);
    QWidget *page = w.pageWidget(studio);
    const QList<QPair<QTabWidget *, int>> hiddenTabs = hiddenTabsOf(page);
    QVERIFY(!hiddenTabs.isEmpty());
    if (how != QLatin1String("never shown")) {
        themeWalkTabs(page);
        (void)themeSettledLooks(page);
    }
    for (const auto &[tabs, tab] : hiddenTabs) {
        QCOMPARE(tabs->currentIndex(), 0);
        if (how == QLatin1String("mid catch-up")) {
            QVERIFY(w.switchToPage(studio == 0 ? 1 : 0));
            w.toggleDarkLightMode();
            QVERIFY(!w.themeSettled());
            QVERIFY(w.switchToPage(studio));
        } else {
            w.toggleDarkLightMode();
            if (how == QLatin1String("twice"))
                w.toggleDarkLightMode();
            else if (how == QLatin1String("page reloaded"))
                w.refreshAllPages();
        }
        // The tab waits (shown once before, its widgets hold the old look).
        if (how != QLatin1String("never shown"))
            QVERIFY(!ThemeRestyle::nothingWaiting());
        const bool dark = w.isDarkTheme();
        QStringList atFirstPaint;
        {
            FirstPaintLooks paint(tabs->widget(tab));
            walkShowTab(tabs, tab, page);
            QTRY_VERIFY(paint.painted);
            atFirstPaint = paint.looks;
        }
        const QString difference
            = themeLookDifference(atFirstPaint, builtLooks.value(tabKey(page, tabs, tab, dark)));
        if (!difference.isEmpty())
            qWarning("tab %d of %s painted first otherwise than built in the %s theme:\n%s", tab,
                qPrintable(tabs->tabText(tab)), dark ? "dark" : "light", qPrintable(difference));
        QVERIFY2(difference.isEmpty(), "a widget painted in the old theme's look (see the log)");
        tabs->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled() && ThemeRestyle::nothingWaiting(), 20000);
    }
}

QTEST_MAIN(TestAttackThemeSwitch)
void TestAttackThemeSwitch::theSidebarLooksAsBuiltInTheNewTheme_data()
{
    // How the switch meets the sidebar: "shown" (switched, the catch-up
    // left to end), "opened mid catch-up" (a closed group opened before
    // the catch-up reached it), "twice at once" (dark and light again in
    // one turn of the loop), "opened after" (a closed group opened once
    // the catch-up ended), "another page after" (the mark moved to another
    // group once the catch-up ended).
    QTest::addColumn<QString>("how");
    for (const char *how :
        {"shown", "opened mid catch-up", "twice at once", "opened after", "another page after"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// The sidebar after a switch looks as the sidebar of a window started in
// the theme, after the same clicks: each button's and label's colours,
// font and place, and what the shortened labels draw. Its closed groups
// take the new look in the catch-up, or as they are opened.
void TestAttackThemeSwitch::theSidebarLooksAsBuiltInTheNewTheme()
{
    QFETCH(QString, how);
    // The clicks made in both windows once the theme is in: a closed group
    // opened, or another page shown.
    const auto clicks = [&how](MainWindow &window) {
        if (how.startsWith(QLatin1String("opened"))) {
            const NavGroup &group = window.navigationGroups().at(5);
            QVERIFY(group.subContainer->isHidden());
            group.button->click();
            QVERIFY(!group.subContainer->isHidden());
        } else if (how == QLatin1String("another page after")) {
            QVERIFY(window.switchToPage(3));
        }
    };
    const auto sidebarOf
        = [](MainWindow &window) { return window.findChild<QWidget *>(QStringLiteral("SidebarFrame")); };

    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    (void)themeSettledLooks(sidebarOf(w));
    w.toggleDarkLightMode();
    if (how == QLatin1String("twice at once"))
        w.toggleDarkLightMode();
    // The group opened mid catch-up, as it shows, before the loop turns.
    QStringList openedLooks;
    if (how == QLatin1String("opened mid catch-up")) {
        QVERIFY(!w.themeSettled());
        clicks(w);
        openedLooks = widgetLooks(*w.navigationGroups().at(5).subContainer);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    if (how != QLatin1String("opened mid catch-up"))
        clicks(w);
    const bool dark = w.isDarkTheme();
    QCOMPARE(dark, how != QLatin1String("twice at once"));
    const QStringList switched = themeSettledLooks(sidebarOf(w));

    m_window.reset();
    applyTheme(dark);
    MainWindow &fresh = window(QStringLiteral("Principal"));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QTRY_VERIFY_WITH_TIMEOUT(fresh.themeSettled(), 20000);
    clicks(fresh);
    const QString difference = themeLookDifference(switched, themeSettledLooks(sidebarOf(fresh)));
    if (!difference.isEmpty())
        qWarning("the sidebar differs from one built in the %s theme:\n%s", dark ? "dark" : "light",
            qPrintable(difference));
    QVERIFY2(difference.isEmpty(), "the sidebar looks otherwise (see the log)");
    if (!openedLooks.isEmpty())
        QCOMPARE(openedLooks, widgetLooks(*fresh.navigationGroups().at(5).subContainer));
}

void TestAttackThemeSwitch::aReliefFormInUseKeepsItsEntriesThroughASwitch_data()
{
    // The relief form on the Timetable as the switch meets it: an absent
    // teacher and a day chosen and the reason being typed (the field has
    // the focus), or the teacher's picker open on its list.
    QTest::addColumn<bool>("pickerOpen");
    QTest::newRow("reason being typed") << false;
    QTest::newRow("picker open") << true;
}

// A switch with the relief form in use keeps what was entered, keeps the
// grid's cards, and leaves the form (and an open picker's list) looking as
// the same form in a window started in the theme, filled in alike.
void TestAttackThemeSwitch::aReliefFormInUseKeepsItsEntriesThroughASwitch()
{
    QFETCH(bool, pickerOpen);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    constexpr int timetable = 7;
    // The form filled in, in `window`'s Timetable.
    const auto fillIn = [pickerOpen](MainWindow &window) {
        QWidget *page = window.pageWidget(timetable);
        auto *teacher = page->findChild<QComboBox *>(QStringLiteral("absentTeacherCombo"));
        auto *day = page->findChild<QComboBox *>(QStringLiteral("absenceDayCombo"));
        auto *reason = page->findChild<QLineEdit *>(QStringLiteral("absenceReasonEdit"));
        QVERIFY(teacher && day && reason && teacher->count() > 1 && day->count() > 2);
        teacher->setCurrentIndex(1);
        day->setCurrentIndex(2);
        reason->setFocus();
        reason->selectAll();
        QTest::keyClicks(reason, QStringLiteral("Sick leave"));
        if (pickerOpen)
            teacher->showPopup();
    };
    const auto formOf = [](MainWindow &window) {
        return window.pageWidget(timetable)->findChild<QFrame *>(QStringLiteral("FormSectionCard"));
    };
    const auto pickerListOf = [](MainWindow &window) {
        return window.pageWidget(timetable)
            ->findChild<QComboBox *>(QStringLiteral("absentTeacherCombo"))
            ->view();
    };

    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(timetable));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    fillIn(w);
    auto *grid = w.pageWidget(timetable)->findChild<QTableWidget *>(QStringLiteral("timetableGrid"));
    QVERIFY(grid);
    QList<QPointer<QWidget>> cards;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column)
            cards << grid->cellWidget(row, column);
    }

    w.toggleDarkLightMode();
    // The form and the open list as they show straight after the click.
    const QStringList formAtClick = widgetLooks(*formOf(w));
    const QStringList listAtClick = widgetLooks(*pickerListOf(w));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    QWidget *page = w.pageWidget(timetable);
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("absentTeacherCombo"))->currentIndex(), 1);
    QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("absenceDayCombo"))->currentIndex(), 2);
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("absenceReasonEdit"))->text(),
        QStringLiteral("Sick leave"));
    QCOMPARE(pickerListOf(w)->isVisible(), pickerOpen);
    for (int index = 0; index < cards.size(); ++index) {
        QVERIFY(cards.at(index));
        QCOMPARE(grid->cellWidget(index / grid->columnCount(), index % grid->columnCount()),
            cards.at(index).data());
    }
    // A picker restyled while open keeps the size of its open state (two
    // pixels taller, its border thicker) until it is next told of a style
    // change: Qt's cached size, as in the window before this mend.
    const auto closePicker = [pickerOpen, &pickerListOf](MainWindow &window) {
        if (!pickerOpen)
            return;
        auto *picker
            = window.pageWidget(timetable)->findChild<QComboBox *>(QStringLiteral("absentTeacherCombo"));
        picker->hidePopup();
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(picker, &change);
        QVERIFY(!pickerListOf(window)->isVisible());
    };
    closePicker(w);
    const QStringList formSettled = themeSettledLooks(formOf(w));
    const bool dark = w.isDarkTheme();

    m_window.reset();
    applyTheme(dark);
    MainWindow &fresh = window(QStringLiteral("Principal"));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QVERIFY(fresh.switchToPage(timetable));
    QTRY_VERIFY_WITH_TIMEOUT(fresh.themeSettled(), 20000);
    fillIn(fresh);
    QCOMPARE(formAtClick, widgetLooks(*formOf(fresh)));
    QCOMPARE(listAtClick, widgetLooks(*pickerListOf(fresh)));
    closePicker(fresh);
    const QString difference = themeLookDifference(formSettled, themeSettledLooks(formOf(fresh)));
    if (!difference.isEmpty())
        qWarning("the relief form differs from one built in the %s theme:\n%s", dark ? "dark" : "light",
            qPrintable(difference));
    QVERIFY2(difference.isEmpty(), "the relief form looks otherwise (see the log)");
}

#include "tst_attackthemeswitch.moc"
