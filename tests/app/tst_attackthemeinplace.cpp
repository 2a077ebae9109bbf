// An outside attack on the theme switch's in-place looks: the Timetable's
// cards take their colours from the grid's one style sheet and are never
// built again for a theme, and the sidebar's buttons and labels take theirs
// from the application's sheet through the state each is marked with, its
// closed groups left to the catch-up or restyled as they open. Each row
// takes the window through a switch and a change of what it shows (a card
// written by another desk, the class or the teacher view changed, a page
// chosen by its key or from another page, the icon strip, another role)
// before, during or after the switch, and compares what it shows with a
// window started in the theme after the same changes.
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TabWalk.h"
#include "support/ThemeLooks.h"
#include "support/Themes.h"
#include "support/TimetableRows.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

constexpr int kTimetablePage = 7;

QString schoolFile()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName();
}

QSqlQuery readSchool(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return query;
}

QComboBox *timetableCombo(MainWindow &window, const char *name)
{
    return window.pageWidget(kTimetablePage)->findChild<QComboBox *>(QString::fromLatin1(name));
}

// The looks of the sidebar's parts on screen now: each shown group button
// and each shown group of entries (a closed group waits for the catch-up
// by design, and no one sees it).
QStringList shownSidebarLooks(MainWindow &window)
{
    QStringList looks;
    for (const NavGroup &group : window.navigationGroups()) {
        if (group.button && group.button->isVisible())
            looks << widgetLooks(*group.button);
        if (group.subContainer && group.subContainer->isVisible())
            looks << widgetLooks(*group.subContainer);
    }
    return looks;
}

QWidget *sidebarOf(MainWindow &window)
{
    return window.findChild<QWidget *>(QStringLiteral("SidebarFrame"));
}

} // namespace

class TestAttackThemeInPlace : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theTimetableChangedAroundASwitchLooksAsBuiltInTheTheme_data();
    void theTimetableChangedAroundASwitchLooksAsBuiltInTheTheme();
    void theSidebarUsedDuringTheCatchUpLooksAsBuiltInTheTheme_data();
    void theSidebarUsedDuringTheCatchUpLooksAsBuiltInTheTheme();
    void aSidebarButtonHeldDownKeepsItsGround_data();
    void aSidebarButtonHeldDownKeepsItsGround();
    void noWidgetOutsideTheSidebarMeetsItsRules();
};

void TestAttackThemeInPlace::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestAttackThemeInPlace::init()
{
    startShellTest();
    applyTheme(false);
}

void TestAttackThemeInPlace::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
    applyTheme(false);
}

void TestAttackThemeInPlace::theTimetableChangedAroundASwitchLooksAsBuiltInTheTheme_data()
{
    // What changes on the grid: a lesson's teacher and room written by
    // another desk (the same subject family), a lesson moved to a free cell
    // by another desk, a lesson given another subject of another family, a
    // relief assigned, another class chosen, the teacher view chosen.
    QTest::addColumn<QString>("change");
    // When: "before" (changed, then switched on screen), "right after"
    // (switched on screen, changed before the catch-up ends), "hidden"
    // (switched on another page, changed while the Timetable waits for the
    // catch-up, then shown before it reaches it), "after" (changed once the
    // catch-up ended).
    QTest::addColumn<QString>("when");
    for (const char *change : {"edited by another desk", "moved by another desk", "family changed",
             "relief assigned", "another class", "teacher view", "period moves"}) {
        for (const char *when : {"before", "right after", "hidden", "after"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(change), QLatin1String(when))))
                << QString::fromLatin1(change) << QString::fromLatin1(when);
    }
}

void TestAttackThemeInPlace::theTimetableChangedAroundASwitchLooksAsBuiltInTheTheme()
{
    QFETCH(QString, change);
    QFETCH(QString, when);
    // A Monday early in the first period: a lesson under way carries its
    // live mark, in both windows alike.
    Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(8, 10)));
    const auto clockBack = qScopeGuard([] { Clock::reset(); });
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;

    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(kTimetablePage));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    // The demonstration school's two classes with the most lessons, the
    // first chosen in both windows before anything else.
    QSqlQuery busiest = readSchool(QStringLiteral(
        "SELECT grade_level FROM timetable_entries GROUP BY grade_level ORDER BY COUNT(*) DESC LIMIT 2"));
    QVERIFY(busiest.next());
    const QString grade = busiest.value(0).toString();
    QString nextGrade = busiest.next() ? busiest.value(0).toString() : QString();
    if (nextGrade.isEmpty()) {
        // One class has lessons: the next one in the list is given a few.
        QComboBox *classes = timetableCombo(w, "classFilterCombo");
        nextGrade = classes->itemText((classes->findText(grade) + 1) % classes->count());
        QVERIFY(nextGrade != grade);
        DatabaseManager &db = DatabaseManager::instance();
        QVERIFY(db.saveTimetableSlot(lesson(nextGrade, "Monday", "08:00 - 08:40", "Kiswahili", 0, "Lab 2")));
        QVERIFY(db.saveTimetableSlot(lesson(nextGrade, "Thursday", "10:30 - 11:10", "Computer Studies", 0)));
        QVERIFY(db.saveTimetableSlot(lesson(nextGrade, "Friday", "14:00 - 14:40", "Music", 0, QString())));
    }
    const auto chooseClass = [](MainWindow &window, const QString &shown) {
        QComboBox *classes = timetableCombo(window, "classFilterCombo");
        const int index = classes->findText(shown);
        QVERIFY(index >= 0);
        classes->setCurrentIndex(index);
    };
    chooseClass(w, grade);
    QSqlQuery first = readSchool(QStringLiteral("SELECT id, day_of_week, slot_label, subject, teacher_id "
                                                "FROM timetable_entries WHERE grade_level = ? "
                                                "ORDER BY id LIMIT 1"),
        {grade});
    QVERIFY2(first.next(), "the demonstration school's class has no lesson");
    const int lessonId = first.value(0).toInt();

    // The view's changes, made in both windows alike.
    const int teacherId = first.value(4).toInt();
    const auto changeView = [&](MainWindow &window) {
        if (change == QLatin1String("another class")) {
            chooseClass(window, nextGrade);
        } else if (change == QLatin1String("teacher view")) {
            QComboBox *teachers = timetableCombo(window, "teacherFilterCombo");
            const int index = teachers->findData(teacherId);
            QVERIFY(index > 0);
            teachers->setCurrentIndex(index);
        }
    };
    // The data's changes, made once (the fresh window reads the same file).
    const auto changeData = [&] {
        QString sql;
        if (change == QLatin1String("edited by another desk")) {
            sql = QStringLiteral("UPDATE timetable_entries SET room = 'Hall B', teacher_id = (SELECT id FROM "
                                 "staff ORDER BY id DESC LIMIT 1) WHERE id = %1")
                      .arg(lessonId);
        } else if (change == QLatin1String("moved by another desk")) {
            QSqlQuery free = readSchool(
                QStringLiteral(
                    "SELECT d.day, s.slot FROM (SELECT DISTINCT day_of_week AS day FROM "
                    "timetable_entries) d, (SELECT DISTINCT slot_label AS slot FROM timetable_entries) "
                    "s WHERE NOT EXISTS (SELECT 1 FROM timetable_entries t WHERE t.grade_level = ? "
                    "AND t.day_of_week = d.day AND t.slot_label = s.slot) LIMIT 1"),
                {grade});
            QVERIFY2(free.next(), "the class has no free cell to move a lesson to");
            sql = QStringLiteral(
                "UPDATE timetable_entries SET day_of_week = '%1', slot_label = '%2' WHERE id = %3")
                      .arg(free.value(0).toString(), free.value(1).toString())
                      .arg(lessonId);
        } else if (change == QLatin1String("family changed")) {
            // Whatever it was, now a subject of another family.
            const bool arts = first.value(3).toString().contains(QLatin1String("Art"), Qt::CaseInsensitive);
            sql = QStringLiteral("UPDATE timetable_entries SET subject = '%1' WHERE id = %2")
                      .arg(arts ? QStringLiteral("Mathematics") : QStringLiteral("Art and Craft"))
                      .arg(lessonId);
        } else if (change == QLatin1String("period moves")) {
            // The next period begins: the live mark moves to its lesson.
            Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(8, 50)));
            return;
        } else if (change == QLatin1String("relief assigned")) {
            ReliefAssignmentRecord relief;
            relief.dateIso = Clock::today().toString(Qt::ISODate);
            relief.gradeLevel = grade;
            relief.dayOfWeek = first.value(1).toString();
            relief.slotLabel = first.value(2).toString();
            relief.subject = first.value(3).toString();
            QSqlQuery staff = readSchool(QStringLiteral("SELECT id FROM staff ORDER BY id LIMIT 2"));
            QVERIFY(staff.next());
            relief.absentTeacherId = staff.value(0).toInt();
            QVERIFY(staff.next());
            relief.reliefTeacherId = staff.value(0).toInt();
            relief.reason = QStringLiteral("Sick leave");
            QString reliefError;
            QVERIFY2(DatabaseManager::instance().addReliefAssignment(relief, &reliefError),
                qPrintable(reliefError));
            return;
        } else {
            return;
        }
        QVERIFY(OtherDeskProcess::instance().run(schoolFile(), sql));
    };
    // A change as the window meets it: the data written and every page read
    // again, as after another desk's write; or the view changed.
    const auto makeChange = [&](MainWindow &window) {
        changeData();
        if (QTest::currentTestFailed())
            return;
        window.refreshAllPages();
        changeView(window);
    };

    if (when == QLatin1String("before")) {
        makeChange(w);
        w.toggleDarkLightMode();
    } else if (when == QLatin1String("right after")) {
        w.toggleDarkLightMode();
        makeChange(w);
    } else if (when == QLatin1String("hidden")) {
        QVERIFY(w.switchToPage(0));
        w.toggleDarkLightMode();
        makeChange(w);
        QVERIFY(!w.themeSettled());
        QVERIFY(w.switchToPage(kTimetablePage));
    } else {
        w.toggleDarkLightMode();
        QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
        makeChange(w);
    }
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    const bool dark = w.isDarkTheme();
    QVERIFY(dark);
    // What the class's cards show (a lesson changed shows on its card).
    if (change == QLatin1String("period moves"))
        QVERIFY2(w.pageWidget(kTimetablePage)->findChild<QLabel *>(QStringLiteral("cardToday")),
            "no lesson of the class is under way");
    const QString shownGrade = timetableCombo(w, "classFilterCombo")->currentText();
    const int shownTeacher = timetableCombo(w, "teacherFilterCombo")->currentIndex();
    const QStringList switched = themeSettledLooks(w.pageWidget(kTimetablePage));

    m_window.reset();
    applyTheme(dark);
    MainWindow &fresh = window(QStringLiteral("Principal"));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QVERIFY(fresh.switchToPage(kTimetablePage));
    QTRY_VERIFY_WITH_TIMEOUT(fresh.themeSettled(), 20000);
    chooseClass(fresh, grade);
    changeView(fresh);
    QCOMPARE(timetableCombo(fresh, "classFilterCombo")->currentText(), shownGrade);
    QCOMPARE(timetableCombo(fresh, "teacherFilterCombo")->currentIndex(), shownTeacher);
    const QString difference
        = themeLookDifference(switched, themeSettledLooks(fresh.pageWidget(kTimetablePage)));
    if (!difference.isEmpty())
        qWarning("the Timetable differs from one built in the dark theme:\n%s", qPrintable(difference));
    QVERIFY2(difference.isEmpty(), "the Timetable looks otherwise (see the log)");
}

void TestAttackThemeInPlace::theSidebarUsedDuringTheCatchUpLooksAsBuiltInTheTheme_data()
{
    // What the user does while the closed groups wait for the catch-up:
    // a group's key pressed, a page chosen from another page (a dashboard
    // tile), the icon strip taken and left, a group opened and closed at
    // once, another role signed in (other groups offered), the theme
    // switched back with a group opened between, a page refused to the
    // role chosen (the marks put back).
    QTest::addColumn<QString>("use");
    for (const char *use :
        {"group key", "page from a tile", "icon strip on", "icon strip on and off", "group opened and closed",
            "another role", "switched back after opening", "refused page", "arrow key on the marked group",
            "space on an entry", "group key in the icon strip", "user switched"})
        QTest::newRow(use) << QString::fromLatin1(use);
}

// The sidebar as the user sees it straight after each use, and once the
// catch-up ended, looks as the sidebar of a window started in the theme
// after the same uses.
void TestAttackThemeInPlace::theSidebarUsedDuringTheCatchUpLooksAsBuiltInTheTheme()
{
    QFETCH(QString, use);
    const auto groupButton = [](MainWindow &window, int id) -> QPushButton * {
        for (const NavGroup &group : window.navigationGroups()) {
            if (group.parentId == id)
                return group.button;
        }
        return nullptr;
    };
    // The uses, as made in either window; `midSwitch` switches the theme
    // back in the switched one.
    const auto uses = [&](MainWindow &window, const std::function<void()> &midSwitch) {
        if (use == QLatin1String("group key")) {
            auto *key = window.findChild<QShortcut *>(QStringLiteral("groupShortcut1"));
            QVERIFY(key);
            emit key->activated();
        } else if (use == QLatin1String("page from a tile")) {
            QVERIFY(window.switchToPage(3));
        } else if (use == QLatin1String("icon strip on")) {
            window.applyCompactLayout(true, true);
        } else if (use == QLatin1String("icon strip on and off")) {
            window.applyCompactLayout(true, true);
            window.applyCompactLayout(false, true);
        } else if (use == QLatin1String("group opened and closed")) {
            QPushButton *button = groupButton(window, 5);
            QVERIFY(button);
            button->click();
            button->click();
        } else if (use == QLatin1String("another role")) {
            signInAs(QStringLiteral("Teacher"));
            window.applyRoleAccess();
        } else if (use == QLatin1String("switched back after opening")) {
            QPushButton *button = groupButton(window, 6);
            QVERIFY(button);
            button->click();
            midSwitch();
            QPushButton *other = groupButton(window, 7);
            QVERIFY(other);
            other->click();
        } else if (use == QLatin1String("arrow key on the marked group")) {
            // A button of the sidebar's group takes the arrow keys itself.
            QPushButton *marked = groupButton(window, 0);
            QVERIFY(marked && marked->isChecked());
            marked->setFocus();
            QTest::keyClick(marked, Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        } else if (use == QLatin1String("space on an entry")) {
            QPushButton *group = groupButton(window, 6);
            QVERIFY(group);
            group->click();
            QPushButton *second = nullptr;
            for (const NavSubItem &item : window.navigationEntries()) {
                if (item.parentId == 6 && item.button->isVisible() && !item.button->isChecked()) {
                    second = item.button;
                    break;
                }
            }
            QVERIFY(second);
            second->setFocus();
            QTest::keyClick(second, Qt::Key_Space);
            QVERIFY(second->isChecked());
        } else if (use == QLatin1String("group key in the icon strip")) {
            window.applyCompactLayout(true, true);
            auto *key = window.findChild<QShortcut *>(QStringLiteral("groupShortcut16"));
            QVERIFY(key);
            emit key->activated();
            window.applyCompactLayout(false, true);
        } else if (use == QLatin1String("user switched")) {
            // Another user signs in at the switch-user button: a teacher,
            // whose sidebar offers other groups, the pages built again.
            whenModal<LoginDialog>([](LoginDialog *dialog) {
                dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))
                    ->setText(QStringLiteral("kamau"));
                dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
                    ->setText(QStringLiteral("S3cure pass"));
                QTest::mouseClick(
                    dialog->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
            });
            QTest::mouseClick(
                window.findChild<QPushButton *>(QStringLiteral("switchUserButton")), Qt::LeftButton);
            QCOMPARE(DatabaseManager::instance().currentUser().username, QStringLiteral("kamau"));
        } else if (use == QLatin1String("refused page")) {
            signInAs(QStringLiteral("Teacher"));
            window.applyRoleAccess();
            // The "Access Restricted" box, told once.
            m_prompts->accept();
            QVERIFY(!window.switchToPage(15));
        }
    };

    QVERIFY(addAccount(QStringLiteral("kamau"), QStringLiteral("S3cure pass"), QStringLiteral("Teacher"),
        QStringLiteral("John Kamau")));
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    (void)themeSettledLooks(sidebarOf(w));
    w.toggleDarkLightMode();
    QVERIFY(!w.themeSettled());
    uses(w, [&w] { w.toggleDarkLightMode(); });
    if (QTest::currentTestFailed())
        return;
    const QStringList atOnce = shownSidebarLooks(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    const bool dark = w.isDarkTheme();
    const QStringList switched = themeSettledLooks(sidebarOf(w));

    m_window.reset();
    applyTheme(dark);
    MainWindow &fresh = window(QStringLiteral("Principal"));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QTRY_VERIFY_WITH_TIMEOUT(fresh.themeSettled(), 20000);
    uses(fresh, [] {});
    const QString shownDifference = themeLookDifference(atOnce, shownSidebarLooks(fresh));
    if (!shownDifference.isEmpty())
        qWarning("the sidebar shown straight after differs from one built in the %s theme:\n%s",
            dark ? "dark" : "light", qPrintable(shownDifference));
    const QString difference = themeLookDifference(switched, themeSettledLooks(sidebarOf(fresh)));
    if (!difference.isEmpty())
        qWarning("the settled sidebar differs from one built in the %s theme:\n%s", dark ? "dark" : "light",
            qPrintable(difference));
    QVERIFY2(shownDifference.isEmpty(), "the sidebar shows otherwise straight after (see the log)");
    QVERIFY2(difference.isEmpty(), "the sidebar looks otherwise once settled (see the log)");
}

void TestAttackThemeInPlace::aSidebarButtonHeldDownKeepsItsGround_data()
{
    QTest::addColumn<bool>("dark");
    // A group's button or an entry's, marked (the page shown) or not.
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("marked");
    for (const bool dark : {false, true}) {
        for (const bool entry : {false, true}) {
            for (const bool marked : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 %3")
                                             .arg(QLatin1String(dark ? "dark" : "light"),
                                                 QLatin1String(marked ? "marked" : "unmarked"),
                                                 QLatin1String(entry ? "entry" : "group"))))
                    << dark << entry << marked;
        }
    }
}

// The sidebar's looks now come from the application's sheet, where the
// rules for every button of the program (a held-down button's darker
// ground) stand beside its own: a sidebar button held down keeps the
// ground it shows when not held, as each did when it had a sheet of its own
// (which won over the application's whatever the rule).
void TestAttackThemeInPlace::aSidebarButtonHeldDownKeepsItsGround()
{
    QFETCH(bool, dark);
    QFETCH(bool, entry);
    QFETCH(bool, marked);
    applyTheme(dark);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 20000);
    // The Students group opened, its first entry marked.
    QPushButton *button = nullptr;
    if (entry) {
        w.toggleParentMenu(1);
        QList<QPushButton *> shown;
        for (const NavSubItem &item : w.navigationEntries()) {
            if (item.parentId == 1 && item.button->isVisible())
                shown << item.button;
        }
        QVERIFY(shown.size() > 1);
        button = shown.at(marked ? 0 : 1);
    } else {
        const QList<NavGroup> &groups = w.navigationGroups();
        button = groups.at(marked ? 0 : 1).button;
    }
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->isChecked(), marked);
    // Above the labels, inside the button's own margin.
    const QPoint ground(button->width() / 2, 2);
    const QColor released = button->grab().toImage().pixelColor(ground);
    button->setDown(true);
    const QColor held = button->grab().toImage().pixelColor(ground);
    button->setDown(false);
    QCOMPARE(held.name(QColor::HexArgb), released.name(QColor::HexArgb));
}

// The sidebar's rules in the application's sheet pick their widgets by
// name and by the "navOn" and "compact" marks, and the entries by the
// "SubNavButton" class: a widget anywhere else of the same name, mark or
// class would take the sidebar's looks. Every widget of every page (each tab
// shown once) and of every window open is walked.
void TestAttackThemeInPlace::noWidgetOutsideTheSidebarMeetsItsRules()
{
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *sidebar = sidebarOf(w);
    QVERIFY(sidebar);
    const QStringList names = {QStringLiteral("NavBtn"), QStringLiteral("navIcon"), QStringLiteral("navText"),
        QStringLiteral("NavShortcut"), QStringLiteral("navChevron"), QStringLiteral("navBullet"),
        QStringLiteral("navEntryText")};
    QStringList found;
    int walked = 0;
    const auto walk = [&](QWidget *root) {
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        widgets.prepend(root);
        for (QWidget *widget : std::as_const(widgets)) {
            if (widget == sidebar || sidebar->isAncestorOf(widget))
                continue;
            ++walked;
            const QString className = widget->property("class").toString();
            if (names.contains(widget->objectName(), Qt::CaseInsensitive)
                || widget->property("navOn").isValid() || widget->property("compact").isValid()
                || className == QLatin1String("SubNavButton") || className == QLatin1String("NavButton"))
                found << QStringLiteral("%1 %2 (class \"%3\") under %4")
                             .arg(QString::fromLatin1(widget->metaObject()->className()),
                                 widget->objectName(), className,
                                 widget->window()
                                     ? QString::fromLatin1(widget->window()->metaObject()->className())
                                     : QString());
        }
    };
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (!w.canAccessPage(page, QStringLiteral("Principal")) || !w.switchToPage(page))
            continue;
        QWidget *shown = w.pageWidget(page);
        for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
            for (int tab = 0; tab < tabs->count(); ++tab) {
                if (tabs->isTabVisible(tab) && tabs->isTabEnabled(tab))
                    walkShowTab(tabs, tab, shown);
            }
        }
        walk(shown);
    }
    for (QWidget *top : QApplication::topLevelWidgets())
        walk(top);
    QVERIFY(walked > 500);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestAttackThemeInPlace)
#include "tst_attackthemeinplace.moc"
