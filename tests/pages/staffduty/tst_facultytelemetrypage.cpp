/*
 * Checks the staff board by filling a fresh database, building the page and reading its widgets
 * back by object name. The helpers at the top insert rows and turn labels, duty chips, table rows
 * and colours into plain values that the tests compare. A page reads its data when it is built;
 * later writes show after refreshAll(), while applyTheme() changes colours alone. The clock stands
 * at a fixed Wednesday morning, and the punches and lessons are laid round it. Widgets replaced by
 * a refresh are deleted late, so tests that count or compare them flush the deferred deletions
 * first.
 */
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "support/Contrast.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// An em dash given by its code point, so the expected texts do not depend on the encoding of the
// source file.
const QString kDash = QString(QChar(0x2014));

// Adds a punch that is always marked as a staff punch. A staffId of 0 stands for a device identity
// that belongs to no staff row. The timestamp is stored as given, with either a T or a space
// between date and time.
void addPunch(int staffId, const QString &deviceUser, const QString &timestamp)
{
    execOrFail(
        QStringLiteral("INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, "
                       "verify_mode, punch_timestamp, mapped_person_type, mapped_person_id, match_strategy, "
                       "attendance_action) VALUES ('T', 'e', ?, 'FP', ?, 'STAFF', ?, 'x', 'IN')"),
        {deviceUser, timestamp, staffId});
}

// Saves through the database manager rather than by raw SQL. A failed save ends only this helper
// and marks the test failed; the caller runs on.
void addDuty(int teacherId, const QString &week, const QString &area)
{
    TeacherDutyRecord duty;
    duty.teacherId = teacherId;
    duty.weekLabel = week;
    duty.dutyArea = area;
    QVERIFY(DatabaseManager::instance().saveTeacherDuty(duty));
}

QString labelText(FacultyTelemetryPage &page, const char *name)
{
    QLabel *label = child<QLabel>(page, name);
    // A missing label gives an empty text, so the comparison that follows fails instead of the
    // program crashing.
    return label ? label->text() : QString();
}

// A cell without an item counts as empty text, so a whole row can be compared with one list,
// whichever cells the page has filled.
QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// The chips of the duty roster, "area / teacher" each, in layout order.
QStringList chipTexts(FacultyTelemetryPage &page)
{
    QStringList texts;
    QWidget *host = child<QWidget>(page, "todChipHost");
    // Walks the layout, not the child list, so the order of the chips is tested too, and a chip
    // already taken out but not yet deleted is not listed.
    for (int i = 0; host && i < host->layout()->count(); ++i) {
        QWidget *chip = host->layout()->itemAt(i)->widget();
        // Spacers have no widget, and the hint shares this host with the chips; both are passed
        // over.
        if (!chip || chip->objectName() != QLatin1String("TodChip"))
            continue;
        texts << chip->findChild<QLabel *>(QStringLiteral("todChipArea"))->text() + QStringLiteral(" / ")
                + chip->findChild<QLabel *>(QStringLiteral("todChipTeacher"))->text();
    }
    return texts;
}

// Tells whether the hint stands in the chip host's layout. It does not ask for visibility, so it
// also works on a page that was never shown.
bool hintShown(FacultyTelemetryPage &page)
{
    QWidget *host = child<QWidget>(page, "todChipHost");
    for (int i = 0; host && i < host->layout()->count(); ++i) {
        QWidget *w = host->layout()->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("todHintLabel"))
            return true;
    }
    return false;
}

// Counts the columns in use as the highest column of a card plus one: cards in columns 0 and 1
// give 2. A card that is missing from the grid gives -1, which matches no expected count.
int cardColumns(FacultyTelemetryPage &page)
{
    auto *grid = page.findChild<QGridLayout *>();
    int columns = 0;
    for (QFrame *card : page.findChildren<QFrame *>(QStringLiteral("KpiCard"))) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        const int index = grid->indexOf(card);
        if (index < 0)
            return -1;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        columns = std::max(columns, column + 1);
    }
    return columns;
}

// Colours set by a style sheet reach the palette when the widget is polished, which normally waits
// until it is shown. Without ensurePolished() a page never shown could report colours from before
// the sheet.
QColor textColour(QWidget *widget)
{
    widget->ensurePolished();
    return widget->palette().color(widget->foregroundRole());
}

// The counterpart of textColour() for the ground. It reads the widget's own background role, so a
// table's cell area, drawn from the Base role, has to be asked for separately.
QColor groundColour(QWidget *widget)
{
    widget->ensurePolished();
    return widget->palette().color(widget->backgroundRole());
}

// The board's look: every widget's sheet, text and colours, and every row's
// texts and colours.
QStringList boardLooks(FacultyTelemetryPage &page)
{
    // Widgets given to deleteLater() remain children until the event is handled. Unflushed, they
    // would be listed beside the widgets that replaced them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList looks;
    for (QWidget *widget : page.findChildren<QWidget *>()) {
        auto *label = qobject_cast<QLabel *>(widget);
        looks << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(widget->objectName(), widget->styleSheet(), label ? label->text() : QString(),
                         textColour(widget).name(), groundColour(widget).name());
    }
    // Child order follows creation, which can differ between a recoloured board and a newly built
    // one, so the widget lines are sorted. The table's lines are added afterwards and keep their
    // order, so a row out of place still shows.
    looks.sort();
    const auto *table = child<QTableWidget>(page, "staffTable");
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            looks << QStringLiteral("%1 %2").arg(item->text(), item->foreground().color().name());
        }
    }
    return looks;
}

} // namespace

// Each test gets its own database and clock from init(), and pages are locals of the tests, so
// they are gone before cleanup() runs.
class TestFacultyTelemetryPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyDatabaseShowsItsHints();
    void signInRateAndStaffRows();
    void dutyCardShowsThisWeek();
    void cardColumnsFollowWidth_data();
    void cardColumnsFollowWidth();
    void subjectColumnKeepsItsTitle_data();
    void subjectColumnKeepsItsTitle();
    void darkPaletteAtNextRefresh();
    void themeSwitchRecoloursTheBoardInPlace_data();
    void themeSwitchRecoloursTheBoardInPlace();
    void openTimetableAsksForTheTimetablePage();

private:
    // Holds the fixed clock and the database of one test; replaced in init() and released in
    // cleanup().
    std::unique_ptr<TestEnvironment> env;
};

void TestFacultyTelemetryPage::init()
{
    // A Wednesday, in the second lesson of the morning.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 11), QTime(10, 50)));
    env->freshDatabase();
    // The theme is set through a static call and belongs to the whole program, not to a page, so
    // each test starts from light whatever ran before.
    AppTheme::setDarkMode(false);
}

void TestFacultyTelemetryPage::cleanup()
{
    // A test may end in the dark theme or stop at a failed check while in it, so light is restored
    // here rather than at the end of each test.
    AppTheme::setDarkMode(false);
    env.reset();
}

void TestFacultyTelemetryPage::emptyDatabaseShowsItsHints()
{
    FacultyTelemetryPage page;
    // Zero staff must give 0 and 0.0% here, not the result of a division by zero.
    QCOMPARE(labelText(page, "staffValueLabel"), QStringLiteral("0"));
    QCOMPARE(labelText(page, "staffCaptionLabel"), QStringLiteral("No staff members added yet"));
    QCOMPARE(labelText(page, "signedInValueLabel"), QStringLiteral("0.0%"));
    QCOMPARE(labelText(page, "signedInCaptionLabel"), QStringLiteral("Waiting for today's check-ins"));
    QCOMPARE(labelText(page, "lessonsValueLabel"), QStringLiteral("0"));
    QCOMPARE(labelText(page, "lessonsCaptionLabel"), QStringLiteral("No timetable generated yet"));
    QCOMPARE(labelText(page, "dutyValueLabel"), QStringLiteral("0"));
    QCOMPARE(labelText(page, "dutyCaptionLabel"), QStringLiteral("Assign duties in Timetable & Duties"));
    QVERIFY(hintShown(page));
    QVERIFY(chipTexts(page).isEmpty());

    // No made-up row: the table gives way to a sentence that says where
    // staff are added.
    auto *table = child<QTableWidget>(page, "staffTable");
    QCOMPARE(table->rowCount(), 0);
    // The page is never shown, so isVisible() would be false for its children in any case.
    // isHidden() tells whether the widget itself was hidden, which is what the page decides.
    QVERIFY(table->isHidden());
    auto *note = child<QLabel>(page, "staffEmptyNote");
    QVERIFY(!note->isHidden());
    QVERIFY(note->text().startsWith(QLatin1String("No staff members added yet.")));
    QVERIFY(note->text().contains(QLatin1String("Staff Directory")));
}

// Punch identities, not staff rows, are counted: three of them for two staff
// rows fill the card and its caption says so.
void TestFacultyTelemetryPage::signInRateAndStaffRows()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRow jane;
    jane.staffNo = QStringLiteral("STF-001");
    // The tags belong to the name as typed. The expected row below holds them unchanged, so the
    // table must show the name as plain text.
    jane.fullName = QStringLiteral("Jane <b>Wanjiru</b>");
    jane.assignedClass = QStringLiteral("Grade 4 East");
    const int janeId = insertStaff(jane);
    StaffRow peter;
    peter.staffNo = QStringLiteral("STF-002");
    peter.fullName = QStringLiteral("Peter Kamau");
    // No department is given, yet the row expected for Peter reads Teaching: the board fills in
    // that word.
    peter.roleDepartment = QString();
    peter.status = QStringLiteral("On Leave");
    const int peterId = insertStaff(peter);
    QVERIFY(janeId > 0 && peterId > 0);
    // Written with a T while the others use a space; both forms must count as today, and the time
    // must come out as 07:15.
    addPunch(janeId, QStringLiteral("101"), QStringLiteral("2026-03-11T07:15:00"));
    // This punch and the next belong to no staff row, yet they count as two more identities beside
    // Jane's, which makes three.
    addPunch(0, QStringLiteral("998"), QStringLiteral("2026-03-11 07:40:00"));
    addPunch(0, QStringLiteral("999"), QStringLiteral("2026-03-11 07:41:00"));
    // Yesterday's punch: it must not enter today's count, and Peter's row must still read Not
    // Clocked In.
    addPunch(peterId, QStringLiteral("102"), QStringLiteral("2026-03-10 07:00:00"));
    QVERIFY(db.saveTimetableSlot(lesson(QStringLiteral("Grade 5"), QStringLiteral("Wednesday"),
        QStringLiteral("08:00 - 08:40"), QStringLiteral("Mathematics"), janeId, QStringLiteral("R5"))));
    // The clock's 10:50 falls within 10:40 to 11:20, so this is the lesson under way, while the
    // one at 08:00 is already over.
    QVERIFY(db.saveTimetableSlot(lesson(QStringLiteral("Grade 4"), QStringLiteral("Wednesday"),
        QStringLiteral("10:40 - 11:20"), QStringLiteral("Science"), janeId, QStringLiteral("Lab"))));
    // A Monday lesson is not taught today but counts in the week, which brings both the card and
    // Jane's periods to 3.
    QVERIFY(db.saveTimetableSlot(lesson(QStringLiteral("Grade 4"), QStringLiteral("Monday"),
        QStringLiteral("08:00 - 08:40"), QStringLiteral("Science"), janeId, QStringLiteral("Lab"))));
    addDuty(janeId, QStringLiteral("Week 3"), QStringLiteral("Main Gate"));

    FacultyTelemetryPage page;
    QCOMPARE(labelText(page, "staffValueLabel"), QStringLiteral("2"));
    QCOMPARE(labelText(page, "staffCaptionLabel"), QStringLiteral("3 signed in today"));
    // Three identities over two staff rows would be 150%; the rate is held at 100.0%, while the
    // caption keeps the true 3/2.
    QCOMPARE(labelText(page, "signedInValueLabel"), QStringLiteral("100.0%"));
    QCOMPARE(labelText(page, "signedInCaptionLabel"), QStringLiteral("3/2 staff checked in today"));
    QCOMPARE(labelText(page, "lessonsValueLabel"), QStringLiteral("3"));
    QCOMPARE(labelText(page, "lessonsCaptionLabel"), QStringLiteral("3 scheduled weekly lessons"));

    auto *table = child<QTableWidget>(page, "staffTable");
    QCOMPARE(table->rowCount(), 2);
    // Jane teaches now: that lesson, not her first of the day, says where she is.
    QCOMPARE(rowTexts(table, 0),
        QStringList({QStringLiteral("Jane <b>Wanjiru</b> (STF-001)"), QStringLiteral("Teaching"),
            QStringLiteral("Grade 4 East"), QStringLiteral("07:15 %1 Clocked In").arg(kDash),
            QStringLiteral("Science (Lab)"), QStringLiteral("3 periods"), QStringLiteral("Main Gate"),
            QStringLiteral("Timetable")}));
    // Peter has no lesson today, no class and no department of his own.
    QCOMPARE(rowTexts(table, 1),
        QStringList({QStringLiteral("Peter Kamau (STF-002)"), QStringLiteral("Teaching"),
            QStringLiteral("Unassigned"), QStringLiteral("Not Clocked In"),
            QStringLiteral(" (%1)").arg(kDash), QStringLiteral("0 periods"), kDash,
            QStringLiteral("Timetable")}));
    // The colour of the punch cell follows its state: green for Jane, who has clocked in, and grey
    // for Peter, who has not.
    QCOMPARE(table->item(0, 3)->foreground().color(), QColor(QStringLiteral("#047857")));
    QCOMPARE(table->item(1, 3)->foreground().color(), QColor(QStringLiteral("#64748b")));
}

void TestFacultyTelemetryPage::dutyCardShowsThisWeek()
{
    const QStringList names = {QStringLiteral("Amina Otieno"), QStringLiteral("Brian Mutua"),
        QStringLiteral("Carol Njeri"), QStringLiteral("David Ouma"), QStringLiteral("Esther Chebet"),
        QStringLiteral("Felix Kiprono"), QStringLiteral("Grace Akinyi")};
    QList<int> teachers;
    for (int i = 0; i < names.size(); ++i) {
        // Staff numbers follow the names, STF-001 to STF-007, and the ids are kept because duties
        // refer to teachers by id.
        teachers << insertTeacher(QStringLiteral("STF-%1").arg(i + 1, 3, 10, QLatin1Char('0')), names.at(i));
        QVERIFY(teachers.last() > 0);
    }
    // Last week's posts stay in the roster as its history.
    addDuty(teachers.at(0), QStringLiteral("Week 2"), QStringLiteral("Old Post"));
    // Seven posts in the newer week, two more than the board has chips for.
    for (int i = 0; i < 7; ++i)
        addDuty(teachers.at(i), QStringLiteral("Week 3"), QStringLiteral("Post %1").arg(i + 1));

    FacultyTelemetryPage page;
    // The card counts the seven posts of Week 3 and leaves out the one of Week 2; counting the
    // whole roster would give 8.
    QCOMPARE(labelText(page, "dutyValueLabel"), QStringLiteral("7"));
    QCOMPARE(labelText(page, "dutyCaptionLabel"), QStringLiteral("Active weekly duty posts"));
    // Only the first five posts get a chip. Post 6 and Post 7 are in the count above but not in
    // this list.
    QCOMPARE(chipTexts(page),
        QStringList({QStringLiteral("Post 1 / Amina Otieno"), QStringLiteral("Post 2 / Brian Mutua"),
            QStringLiteral("Post 3 / Carol Njeri"), QStringLiteral("Post 4 / David Ouma"),
            QStringLiteral("Post 5 / Esther Chebet")}));
    QVERIFY(!hintShown(page));

    // The roster emptied: the chips go and the hint comes back; and again.
    QVERIFY(execSql(QStringLiteral("DELETE FROM teacher_duties")));
    page.refreshAll();
    // The refresh may leave its old chips waiting for deletion. They have to be gone before the
    // search through the page's children below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(chipTexts(page).isEmpty());
    QVERIFY(hintShown(page));
    // chipTexts() sees only what is in the layout. This search covers the whole page and would
    // also find a chip taken out of the layout but never deleted.
    QCOMPARE(page.findChildren<QFrame *>(QStringLiteral("TodChip")).size(), 0);
    // With the roster emptied, a post of Week 4 is the only one left, and the board takes its week
    // without being told which one to show.
    addDuty(teachers.at(1), QStringLiteral("Week 4"), QStringLiteral("Dining Hall"));
    page.refreshAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(chipTexts(page), QStringList{QStringLiteral("Dining Hall / Brian Mutua")});
    QVERIFY(!hintShown(page));
    // The same search for the hint: it must be deleted when chips return, not merely taken out of
    // the layout.
    QCOMPARE(page.findChildren<QLabel *>(QStringLiteral("todHintLabel")).size(), 0);
}

// The widths stand on both sides of each limit: 519 gives one column and 520 two, 979 still two
// and 980 four. Three columns are not among the expected counts.
void TestFacultyTelemetryPage::cardColumnsFollowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("519") << 519 << 1;
    QTest::newRow("520") << 520 << 2;
    QTest::newRow("979") << 979 << 2;
    QTest::newRow("980") << 980 << 4;
}

void TestFacultyTelemetryPage::cardColumnsFollowWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    FacultyTelemetryPage page;
    page.resize(1200, 700);
    // Shown before the width under test is set, because a hidden widget gets its resize event only
    // when it is shown. On a visible page each resize lays the cards out at once.
    page.show();
    page.resize(width, 700);
    QCOMPARE(cardColumns(page), columns);
    // Back to the wide grid: every card has its place again.
    page.resize(1200, 700);
    QCOMPARE(cardColumns(page), 4);
}

// The widths go from one where the other columns leave too little room to one with room to spare.
// The title must be readable at each of them.
void TestFacultyTelemetryPage::subjectColumnKeepsItsTitle_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("small screen") << 780;
    QTest::newRow("laptop") << 1120;
    QTest::newRow("wide") << 1800;
}

// The stretching column gets what the others leave; on a narrow page that is
// less than its title, which must still be read whole.
void TestFacultyTelemetryPage::subjectColumnKeepsItsTitle()
{
    QFETCH(int, width);
    // A long name, department and class widen the other columns and so squeeze the subject column
    // as far as real data might.
    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Bernadette Wanjiru-Kamau Achieng"),
        QStringLiteral("Languages and Humanities"), QStringLiteral("Grade 9 North"));
    FacultyTelemetryPage page;
    page.resize(width, 800);
    page.show();
    // Column widths are settled once the window is on screen and its layout events have run, so
    // the test waits for both before it measures.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(20);
    QHeaderView *header = child<QTableWidget>(page, "staffTable")->horizontalHeader();
    // Section 4 is the subject column. Its size hint is the width its title needs, so a smaller
    // section would cut the title off.
    QVERIFY2(header->sectionSize(4) >= header->sectionSizeHint(4),
        qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(4)).arg(header->sectionSizeHint(4))));
    // Widened again, the column takes the room left over.
    page.resize(2400, 800);
    QTest::qWait(20);
    // However the column was kept wide enough on the narrow page, it must be stretching again here
    // and not stay at a fixed width.
    QCOMPARE(header->sectionResizeMode(4), QHeaderView::Stretch);
    // The columns together must fill the visible width; one pixel is allowed for rounding.
    QVERIFY(header->length() >= child<QTableWidget>(page, "staffTable")->viewport()->width() - 1);
}

// The palette is read at each refresh; every text of the palette stays
// readable on its ground in the dark theme while the fixed colours stay.
void TestFacultyTelemetryPage::darkPaletteAtNextRefresh()
{
    // One staff row is needed because the colours of table items are checked at the end, and an
    // empty table has none.
    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    FacultyTelemetryPage page;
    auto *title = child<QLabel>(page, "tableTitleLabel");
    QCOMPARE(textColour(title), QColor(QStringLiteral("#0f172a")));

    AppTheme::setDarkMode(true);
    // Switching the theme alone changes nothing on a page that exists; the title keeps its light
    // colour until the refresh.
    QCOMPARE(textColour(title), QColor(QStringLiteral("#0f172a")));
    page.refreshAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(textColour(title), QColor(QStringLiteral("#f8fafc")));

    auto *content = child<QWidget>(page, "staffBoardContent");
    const QColor pageGround = groundColour(content);
    QCOMPARE(pageGround, QColor(QStringLiteral("#0b0f19")));
    // 4.5 to 1 is the usual minimum contrast for normal text in the web accessibility guidelines;
    // the checks below use it as well.
    QVERIFY(contrastRatio(textColour(title), pageGround) >= 4.5);

    const QColor card = groundColour(page.findChild<QFrame *>(QStringLiteral("KpiCard")));
    QCOMPARE(card, QColor(QStringLiteral("#111827")));
    QVERIFY(contrastRatio(textColour(child<QLabel>(page, "staffEmptyNote")), card) >= 4.5);
    // The caption's name is passed as the failure message, since the loop would otherwise not tell
    // which of the four was too faint.
    for (const char *caption :
        {"staffCaptionLabel", "signedInCaptionLabel", "lessonsCaptionLabel", "dutyCaptionLabel"})
        QVERIFY2(contrastRatio(textColour(child<QLabel>(page, caption)), card) >= 4.5, caption);
    QCOMPARE(textColour(child<QLabel>(page, "signedInValueLabel")), QColor(QStringLiteral("#38bdf8")));
    QCOMPARE(textColour(child<QLabel>(page, "todTitleLabel")), QColor(QStringLiteral("#f59e0b")));
    // No duty was added, so the hint is on the board and its colour can be checked.
    QVERIFY(contrastRatio(textColour(child<QLabel>(page, "todHintLabel")), card) >= 4.5);

    auto *table = child<QTableWidget>(page, "staffTable");
    table->ensurePolished();
    // Cells are painted on the Base role and every second row on AlternateBase, so groundColour()
    // would not give the right ground here.
    const QColor tableGround = table->palette().color(QPalette::Base);
    QCOMPARE(tableGround, card);
    QVERIFY(contrastRatio(table->palette().color(QPalette::Text), tableGround) >= 4.5);
    QVERIFY(
        contrastRatio(table->palette().color(QPalette::Text), table->palette().color(QPalette::AlternateBase))
        >= 4.5);
    // Cells 7 and 3, the timetable and the punch, carry colours of their own. These do not follow
    // the table's palette and have to be checked one by one.
    QVERIFY(contrastRatio(table->item(0, 7)->foreground().color(), tableGround) >= 4.5);
    QVERIFY(contrastRatio(table->item(0, 3)->foreground().color(), tableGround) >= 4.5);
}

// Both directions, each with and without duties, because the chips and the hint take each other's
// place and both must be recoloured.
void TestFacultyTelemetryPage::themeSwitchRecoloursTheBoardInPlace_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("duties");
    QTest::newRow("light to dark, duty chips") << true << true;
    QTest::newRow("dark to light, duty chips") << false << true;
    QTest::newRow("light to dark, no duties yet") << true << false;
    QTest::newRow("dark to light, no duties yet") << false << false;
}

// The theme is no data: a switch recolours the board the page holds without
// reading the snapshot again (a switch with the board shown read it all and
// held the window over 300 ms), and the board then looks exactly as one
// built in the new theme.
void TestFacultyTelemetryPage::themeSwitchRecoloursTheBoardInPlace()
{
    QFETCH(bool, toDark);
    QFETCH(bool, duties);
    // Only Jane has a punch, so the board holds a clocked-in row and one that is not, and both
    // colours take part in the comparison.
    const int jane = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    addPunch(jane, QStringLiteral("101"), QStringLiteral("2026-03-11T07:15:00"));
    if (duties)
        addDuty(jane, QStringLiteral("Week 3"), QStringLiteral("Main Gate"));

    // The first board is built in the opposite theme, and its looks are recorded before the
    // switch.
    AppTheme::setDarkMode(!toDark);
    FacultyTelemetryPage switched;
    const QStringList before = boardLooks(switched);
    AppTheme::setDarkMode(toDark);
    // The model board has to be built now, from the same rows, before they are deleted below.
    FacultyTelemetryPage builtInTheme;
    // Whatever the switch would read now is gone.
    for (const char *table : {"biometric_punch_logs", "teacher_duties", "staff"})
        execOrFail(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    // The theme flag was already changed above; this call is what carries it to the board that
    // exists.
    switched.applyTheme();
    const QStringList after = boardLooks(switched);

    // Without this check, a theme that changed no colour at all would pass the comparison below.
    QVERIFY(after != before);
    QCOMPARE(after, boardLooks(builtInTheme));
    // The staff table in the database is empty by now, so two rows prove that the board kept what
    // it held. A new read would leave none.
    QCOMPARE(child<QTableWidget>(switched, "staffTable")->rowCount(), 2);
    // The duties are deleted in any case, so a board that read them again would show the hint even
    // where it had chips.
    QCOMPARE(hintShown(switched), !duties);
}

void TestFacultyTelemetryPage::openTimetableAsksForTheTimetablePage()
{
    FacultyTelemetryPage page;
    // The spy must be in place before the click, since it records only signals sent after it was
    // made.
    QSignalSpy spy(&page, &FacultyTelemetryPage::navigateRequested);
    click(page, "openTimetableButton");
    QCOMPARE(spy.size(), 1);
    // The first argument of the one signal is the number of the page asked for; a changed page
    // order would have to be matched here.
    QCOMPARE(spy.at(0).at(0).toInt(), 7);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFacultyTelemetryPage)
#include "tst_facultytelemetrypage.moc"
