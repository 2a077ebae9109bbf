#include "core/ui/AppTheme.h"
#include "core/ui/ThemeRestyle.h"

#include "support/Themes.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orvanta;

// Attacks on the hidden parts that a theme switch leaves to their own turns
// or to their showing: each road by which a hidden part reaches the screen
// must paint it in the theme now in use, as a window built in that theme
// would, and a part that goes away midway must leave nothing waiting.
class TestAttackHiddenParts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void aPartRevealedByAnyRoadPaintsInTheNewTheme_data();
    void aPartRevealedByAnyRoadPaintsInTheNewTheme();
    void aPartGoneMidwayLeavesNothingWaiting_data();
    void aPartGoneMidwayLeavesNothingWaiting();
};

namespace {

void switchApp(bool dark, QWidget *deferred)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (dark)
        AppTheme::applyDarkTheme(*app, {deferred});
    else
        AppTheme::applyLightTheme(*app, {deferred});
}

// A window of the kinds of hidden places a page has: a tab not current, a
// stacked panel not current, a splitter's closed pane; the hidden tab holds
// a group (moved out by some roads), a button that owns a dialog, a list.
struct Fixture
{
    QWidget host;
    QTabWidget *tabs = nullptr;
    QWidget *hiddenTab = nullptr;
    QGroupBox *group = nullptr;
    QPushButton *button = nullptr;
    QDialog *dialog = nullptr;
    QStackedWidget *stack = nullptr;
    QWidget *stackPage = nullptr;
    QWidget *pane = nullptr;
    QWidget *visibleHolder = nullptr;

    static QWidget *manyLabels(const QString &name, QWidget *parent)
    {
        auto *holder = new QWidget(parent);
        holder->setObjectName(name);
        auto *layout = new QVBoxLayout(holder);
        for (int i = 0; i < 9; ++i) {
            auto *label = new QLabel(QStringLiteral("%1 line %2").arg(name).arg(i), holder);
            label->setObjectName(QStringLiteral("%1Label%2").arg(name).arg(i));
            layout->addWidget(label);
        }
        layout->addWidget(new QLineEdit(holder));
        return holder;
    }

    Fixture()
    {
        host.setObjectName(QStringLiteral("attackHost"));
        auto *layout = new QVBoxLayout(&host);
        tabs = new QTabWidget(&host);
        tabs->addTab(new QLabel(QStringLiteral("Fee Collection"), tabs), QStringLiteral("Fees"));
        hiddenTab = manyLabels(QStringLiteral("hiddenTab"), tabs);
        group = new QGroupBox(QStringLiteral("Vote heads"), hiddenTab);
        group->setObjectName(QStringLiteral("movedGroup"));
        auto *groupLayout = new QVBoxLayout(group);
        for (int i = 0; i < 3; ++i)
            groupLayout->addWidget(new QLabel(QStringLiteral("Head %1").arg(i), group));
        hiddenTab->layout()->addWidget(group);
        button = new QPushButton(QStringLiteral("Details…"), hiddenTab);
        button->setObjectName(QStringLiteral("detailsButton"));
        hiddenTab->layout()->addWidget(button);
        auto *list = new QTableWidget(4, 2, hiddenTab);
        list->setObjectName(QStringLiteral("voteList"));
        hiddenTab->layout()->addWidget(list);
        dialog = new QDialog(button);
        dialog->setObjectName(QStringLiteral("detailsDialog"));
        auto *dialogLayout = new QVBoxLayout(dialog);
        dialogLayout->addWidget(new QLabel(QStringLiteral("Vote head details"), dialog));
        dialogLayout->addWidget(new QLineEdit(dialog));
        tabs->addTab(hiddenTab, QStringLiteral("Vote Heads"));
        layout->addWidget(tabs);

        stack = new QStackedWidget(&host);
        stack->addWidget(new QLabel(QStringLiteral("Summary"), stack));
        stackPage = manyLabels(QStringLiteral("stackPage"), stack);
        stack->addWidget(stackPage);
        layout->addWidget(stack);

        auto *splitter = new QSplitter(&host);
        splitter->addWidget(new QLabel(QStringLiteral("List"), splitter));
        pane = manyLabels(QStringLiteral("pane"), splitter);
        splitter->addWidget(pane);
        layout->addWidget(splitter);

        visibleHolder = new QWidget(&host);
        visibleHolder->setObjectName(QStringLiteral("visibleHolder"));
        new QVBoxLayout(visibleHolder);
        layout->addWidget(visibleHolder);
        host.resize(480, 900);
    }

    // Every hidden place shown once and hidden again: its widgets hold the
    // look of the theme then in use.
    void showEachOnce()
    {
        tabs->setCurrentIndex(1);
        stack->setCurrentIndex(1);
        pane->show();
        dialog->show();
        QCoreApplication::processEvents();
        dialog->hide();
        tabs->setCurrentIndex(0);
        stack->setCurrentIndex(0);
        pane->hide();
        QCoreApplication::processEvents();
    }
};

// The looks of `target`'s widgets at the first paint of any of them.
class FirstPaintLooks : public QObject
{
public:
    explicit FirstPaintLooks(QWidget *watched)
        : target(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstPaintLooks() override { QCoreApplication::instance()->removeEventFilter(this); }

    QPointer<QWidget> target;
    QStringList looks;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && target && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == target || target->isAncestorOf(widget)) {
                painted = true;
                looks = test::widgetLooks(*target);
            }
        }
        return false;
    }
};

} // namespace

void TestAttackHiddenParts::cleanup()
{
    ThemeRestyle::finishWaiting();
    test::applyTheme(false);
}

void TestAttackHiddenParts::aPartRevealedByAnyRoadPaintsInTheNewTheme_data()
{
    // road: how the hidden widgets reach the screen (or a picture);
    // switches: light to dark and back as many times before.
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("switches");
    QTest::newRow("tab made current") << "tab" << 1;
    QTest::newRow("tab made current after three switches") << "tab" << 3;
    QTest::newRow("stacked panel made current") << "stack" << 1;
    QTest::newRow("splitter pane shown") << "pane" << 1;
    QTest::newRow("group moved out of the hidden tab") << "reparent" << 1;
    QTest::newRow("dialog owned by a hidden tab's button") << "dialog" << 1;
    QTest::newRow("hidden tab grabbed as a picture") << "grab" << 1;
}

// A window shown in the light theme, its hidden places shown once, then
// switched: whatever road reveals a hidden place, its first paint shows
// the look of the same widgets in a window built in the theme now in use.
void TestAttackHiddenParts::aPartRevealedByAnyRoadPaintsInTheNewTheme()
{
    QFETCH(QString, road);
    QFETCH(int, switches);
    test::applyTheme(false);
    Fixture f;
    f.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    f.showEachOnce();
    QVERIFY(ThemeRestyle::nothingWaiting());

    bool dark = false;
    for (int i = 0; i < switches; ++i) {
        dark = !dark;
        switchApp(dark, &f.host);
        ThemeRestyle restyle(&f.host);
        restyle.finish();
    }
    QVERIFY2(!ThemeRestyle::nothingWaiting(), "the hidden places were left to their turns");

    QWidget *target = nullptr;
    QStringList looks;
    bool painted = false;
    {
        const auto revealed = [&](QWidget *shown) {
            target = shown;
            FirstPaintLooks paint(shown);
            if (road == QLatin1String("tab"))
                f.tabs->setCurrentIndex(1);
            else if (road == QLatin1String("stack"))
                f.stack->setCurrentIndex(1);
            else if (road == QLatin1String("pane"))
                f.pane->show();
            else if (road == QLatin1String("reparent")) {
                f.visibleHolder->layout()->addWidget(f.group);
                f.group->show();
            } else if (road == QLatin1String("dialog"))
                f.dialog->show();
            else if (road == QLatin1String("grab"))
                (void)f.hiddenTab->grab();
            if (road != QLatin1String("grab"))
                QTRY_VERIFY(paint.painted);
            painted = paint.painted;
            looks = paint.looks;
        };
        if (road == QLatin1String("tab") || road == QLatin1String("grab"))
            revealed(f.hiddenTab);
        else if (road == QLatin1String("stack"))
            revealed(f.stackPage);
        else if (road == QLatin1String("pane"))
            revealed(f.pane);
        else if (road == QLatin1String("reparent"))
            revealed(f.group);
        else
            revealed(f.dialog);
    }
    QVERIFY(painted);

    // The same widgets in a window built in the theme, placed alike.
    test::applyTheme(dark);
    Fixture fresh;
    QWidget *freshTarget = nullptr;
    if (target == f.hiddenTab)
        freshTarget = fresh.hiddenTab;
    else if (target == f.stackPage)
        freshTarget = fresh.stackPage;
    else if (target == f.pane)
        freshTarget = fresh.pane;
    else if (target == f.group) {
        fresh.visibleHolder->layout()->addWidget(fresh.group);
        freshTarget = fresh.group;
    } else
        freshTarget = fresh.dialog;
    if (road == QLatin1String("grab"))
        QEXPECT_FAIL("hidden tab grabbed as a picture",
            "a grab of a hidden part sends no Show event: it paints the old theme until the part's turn "
            "(ThemeRestyle::finishWaiting() first)",
            Continue);
    QCOMPARE(looks, test::widgetLooks(*freshTarget));
}

void TestAttackHiddenParts::aPartGoneMidwayLeavesNothingWaiting_data()
{
    // when: "steps" — the switch's restyle taken in steps of one widget and
    // the widget removed between them; "queued" — removed while the part
    // waits for its turn; "restyle dropped" — the restyle let go of before
    // its finish.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("when");
    QTest::newRow("tab deleted mid-steps") << "tab"
                                           << "steps";
    QTest::newRow("member deleted mid-steps") << "member"
                                              << "steps";
    QTest::newRow("tab deleted while queued") << "tab"
                                              << "queued";
    QTest::newRow("member deleted while queued") << "member"
                                                 << "queued";
    QTest::newRow("window deleted while queued") << "window"
                                                 << "queued";
    QTest::newRow("restyle dropped before its finish") << "none"
                                                       << "restyle dropped";
}

// Whatever of a part goes away before it is done, the rest of the window
// is brought to the new look, no turn touches what is gone, and nothing is
// left waiting (no filter left on the application).
void TestAttackHiddenParts::aPartGoneMidwayLeavesNothingWaiting()
{
    QFETCH(QString, what);
    QFETCH(QString, when);
    test::applyTheme(false);
    auto f = std::make_unique<Fixture>();
    f->host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f->host));
    f->showEachOnce();
    switchApp(true, &f->host);
    const auto remove = [&] {
        if (what == QLatin1String("tab"))
            delete f->hiddenTab;
        else if (what == QLatin1String("member"))
            delete f->group;
        else if (what == QLatin1String("window"))
            f.reset();
    };
    {
        auto restyle = std::make_unique<ThemeRestyle>(&f->host);
        QVERIFY(!ThemeRestyle::nothingWaiting());
        if (when == QLatin1String("steps")) {
            for (int i = 0; i < 12; ++i)
                (void)restyle->step(0);
            remove();
            while (!restyle->step(0)) { }
            QVERIFY(restyle->isDone());
        } else if (when == QLatin1String("queued")) {
            restyle->finish();
            QVERIFY(!ThemeRestyle::nothingWaiting());
            remove();
        } else {
            restyle.reset();
        }
    }
    if (what == QLatin1String("member")) {
        QVERIFY(f);
        // The rest of the part still comes to the new look in its turns.
        QTRY_VERIFY(ThemeRestyle::nothingWaiting());
        test::applyTheme(true);
        Fixture fresh;
        delete fresh.group;
        QCOMPARE(test::widgetLooks(*f->hiddenTab), test::widgetLooks(*fresh.hiddenTab));
    }
    QTRY_VERIFY(ThemeRestyle::nothingWaiting());
    QTest::qWait(30);
    if (f) {
        f->tabs->setCurrentIndex(f->tabs->count() - 1);
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(TestAttackHiddenParts)
#include "tst_attackhiddenparts.moc"
