// A reload keeps the cards of the cells whose content it finds unchanged.
// Attacked from outside: what a card shows that a reload's comparison may
// not look at (the theme, the view, a name written at another desk), each
// compared cell by cell with a page built afresh in the same state.
#include "app/pages/timetable/TimetablePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Everything a grid cell shows: its card's kind and sheet, and each
// label's sheet, text and tool tip.
QStringList attackCellLook(QTableWidget *grid, int row, int column)
{
    const QWidget *cell = grid->cellWidget(row, column);
    if (!cell)
        return {QStringLiteral("no card")};
    QStringList look{QString::fromLatin1(cell->metaObject()->className()), cell->objectName(),
        cell->styleSheet(), cell->toolTip()};
    for (const QLabel *label : cell->findChildren<QLabel *>())
        look << label->objectName() << label->styleSheet() << label->text() << label->toolTip();
    return look;
}

void attackChooseTeacher(TimetablePage &page, int teacherId)
{
    auto *teachers = child<QComboBox>(page, "teacherFilterCombo");
    teachers->setCurrentIndex(qMax(0, teachers->findData(teacherId)));
}

} // namespace

class TestAttackTimetableCards : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aReloadShowsWhatAFreshPageShows_data();
    void aReloadShowsWhatAFreshPageShows();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackTimetableCards::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    signInAs(QStringLiteral("Principal"));
}

void TestAttackTimetableCards::cleanup()
{
    AppTheme::setDarkMode(false);
    Clock::reset();
    env.reset();
}

void TestAttackTimetableCards::aReloadShowsWhatAFreshPageShows_data()
{
    // `sql` runs at another desk ({ann}: the teacher of Monday's two
    // lessons); `dark`: the theme is switched first, and, unless restyled,
    // the reload is the page's own refresh (a phone's write lands before the
    // theme's catch-up has reached the page); `teacher`: the page shows
    // Ann's lessons, not the class's.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("teacher");
    // `restyled`: the page takes the switch as the window hands it over
    // (restyled while hidden, then shown), with no reload.
    QTest::addColumn<bool>("restyled");
    QTest::newRow("theme switched, restyled hidden, then shown") << QString() << true << false << true;
    QTest::newRow("theme switched, restyled hidden, a reload, then shown")
        << QStringLiteral("UPDATE timetable_entries SET room = 'Lab 5' WHERE subject = 'English';") << true
        << false << true;
    QTest::newRow("theme switched, then a reload") << QString() << true << false << false;
    QTest::newRow("theme switched, then a reload, teacher view") << QString() << true << true << false;
    QTest::newRow("subject renamed into another colour family") << QStringLiteral(
        "UPDATE timetable_entries SET subject = 'Art & Craft' WHERE subject = 'Mathematics';")
                                                                << false << false << false;
    QTest::newRow("subject renamed within its family")
        << QStringLiteral("UPDATE timetable_entries SET subject = 'Maths' WHERE subject = 'Mathematics';")
        << false << false << false;
    QTest::newRow("a class renamed, teacher view")
        << QStringLiteral("UPDATE timetable_entries SET grade_level = 'Grade 9' WHERE subject = 'English';")
        << false << true << false;
    QTest::newRow("a room cleared") << QStringLiteral("UPDATE timetable_entries SET room = '';") << false
                                    << false << false;
    QTest::newRow("a teacher's staff row removed, the lessons left")
        << QStringLiteral("DELETE FROM staff WHERE full_name = 'Ben Mwangi';") << false << false << false;
    QTest::newRow("a lesson replaced in its cell by REPLACE") << QStringLiteral(
        "INSERT OR REPLACE INTO timetable_entries (grade_level, day_of_week, slot_label, "
        "subject, teacher_id, room) VALUES ('{grade}', 'Monday', '08:00 - 08:40', 'History', "
        "{ann}, 'Lab 2');") << false << false << false;
}

void TestAttackTimetableCards::aReloadShowsWhatAFreshPageShows()
{
    QFETCH(QString, sql);
    QFETCH(bool, dark);
    QFETCH(bool, teacher);
    QFETCH(bool, restyled);
    // Monday's first period under way: one card is live.
    Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(8, 10)));
    DatabaseManager &db = DatabaseManager::instance();
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    const int ben = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Mwangi"));
    const QString grade = CurriculumCatalog::instance().activeGradeLevels().first();
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:00 - 08:40", "Mathematics", ann, "Lab 2")));
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Monday", "08:40 - 09:20", "English", ann)));
    QVERIFY(db.saveTimetableSlot(lesson(grade, "Tuesday", "10:30 - 11:10", "Science", ben)));

    TimetablePage page;
    if (teacher)
        attackChooseTeacher(page, ann);
    if (!sql.isEmpty()) {
        QVERIFY(otherDeskWrites(QString(sql)
                                    .replace(QLatin1String("{grade}"), grade)
                                    .replace(QLatin1String("{ann}"), QString::number(ann))));
    }
    AppTheme::setDarkMode(dark);
    if (restyled) {
        page.applyTheme();
        if (!sql.isEmpty())
            page.refreshAll();
        page.show();
        QCoreApplication::processEvents();
    } else {
        page.refreshAll();
    }

    TimetablePage fresh;
    if (teacher)
        attackChooseTeacher(fresh, ann);
    auto *grid = child<QTableWidget>(page, "timetableGrid");
    auto *freshGrid = child<QTableWidget>(fresh, "timetableGrid");
    QCOMPARE(grid->rowCount(), freshGrid->rowCount());
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QStringList shown = attackCellLook(grid, row, column);
            const QStringList wanted = attackCellLook(freshGrid, row, column);
            QVERIFY2(shown == wanted,
                qPrintable(QStringLiteral("row %1, column %2:\n  shown  %3\n  fresh  %4")
                               .arg(row)
                               .arg(column)
                               .arg(shown.join(QLatin1Char('|')), wanted.join(QLatin1Char('|')))));
        }
    }
}

QTEST_MAIN(TestAttackTimetableCards)
#include "tst_attacktimetablecards.moc"
