// The learner list filled in slices and refreshed row by row, written to at
// each step of its fill: whatever was written and whenever the slices and
// the refresh came, it shows every cell a page made afresh shows.
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// More learners than the first screenful and a few slices.
constexpr int kFillLearners = 420;

// The values in fillValues and in the SELECT of enrolFillFixture follow this order, fourteen in
// each. A column added or moved here must be added or moved in both.
const char *const kFillColumns = "admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
                                 "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                                 "status, created_at";

// Both texts go between SQL quotes as they are, so a caller passes none that holds a single quote.
// The gender and guardian differ from those enrolFillFixture writes, so a replaced learner differs
// in more than the name.
QString fillValues(const QString &admissionNo, const QString &name)
{
    return QStringLiteral("'%1', '%2', 'Male', '2014-01-01', '', 'Grade 7', 'East', '', 'Day Scholar', 'G', "
                          "'+254700', '', 'Active', '2026-01-01'")
        .arg(admissionNo, name);
}

QString fillInsert(const QString &verb, const QString &admissionNo, const QString &name)
{
    return QStringLiteral("%1 INTO students (%2) VALUES (%3)")
        .arg(verb, QLatin1String(kFillColumns), fillValues(admissionNo, name));
}

// ADM-1001..ADM-1420, and one number whose place differs between the
// order of UTF-16 units and the order the school file keeps (a character
// past U+FFFF sorts after U+FF21 there, before it in UTF-16).
void enrolFillFixture()
{
    // The recursive query counts i from 1 to 420, so i = 5 gives ADM-1005, Learner 5. SQLite gives
    // the ids, from 1 in an empty table; the invoices below and the INV-5 row of the data rely on
    // id and i being equal.
    execOrFail(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO students (%2) SELECT 'ADM-' || (1000 + i), 'Learner ' || i, "
                       "'Female', '2014-01-01', '', 'Grade 7', 'East', '', 'Day Scholar', 'Guardian ' || "
                       "i, '+2547' || (10000000 + i), '', 'Active', '2026-01-01' FROM n")
            .arg(kFillLearners)
            .arg(QLatin1String(kFillColumns)));
    // Runs once the learners are in, as it reads their ids. Learners 5 and 15 owe 500 and 1500 on
    // the first screenful, 205 and 305 owe 20500 and 30500 in later slices, so balances are
    // checked on both sides.
    execOrFail(
        QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                       "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                       "SELECT 'INV-' || id, id, 'INVOICE', 'Tuition', 'Invoice', '', 100.0 * id, 'Term 1', "
                       "'2026', '2026-01-10', 'test' FROM students WHERE id IN (5, 15, 205, 305)"));
    // In UTF-8 U+FF21 starts with the byte EF and U+1F600 with F0, so the emoji number the tests
    // add comes second; in UTF-16 the emoji starts with D83D, less than FF21, and would come
    // first.
    execOrFail(
        fillInsert(QStringLiteral("INSERT"), QStringLiteral("ADM-1005\uFF21"), QStringLiteral("Wide")));
    execOrFail(
        fillInsert(QStringLiteral("INSERT"), QStringLiteral("ADM-1300\uFF21"), QStringLiteral("Wide late")));
}

QTableView *fillTable(QObject *page)
{
    return child<QTableView>(page, "studentTable");
}

// Reads the model, so rows scrolled out of sight count too. The lists are compared in order, so a
// learner in the wrong place fails as a wrong cell does. Only rows loaded so far are read: the
// fill must be over first.
QStringList fillRows(const QTableView *table)
{
    QStringList rows;
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Reads the file anew at the moment of the call, so it must come after the last write. The texts
// are copied out before the page goes.
QStringList fillFreshRows()
{
    StudentsPage fresh;
    fresh.finishFill();
    return fillRows(fillTable(&fresh));
}

// When the write comes against the fill: before the page's refresh reads
// it, with slices still to come; read by the slices first (a phone's write
// waits for the window's burst timer, and slices run meanwhile); after the
// whole list was read.
enum class FillMoment { RefreshMidFill, SlicesThenRefresh, AfterFill };

} // namespace

class TestAttackListFill : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aWriteAtAnyStepOfTheFillShowsWhatAFreshPageShows_data();
    void aWriteAtAnyStepOfTheFillShowsWhatAFreshPageShows();
    void writesBetweenSlicesUnderTheUsersViewShowWhatAFreshPageShows_data();
    void writesBetweenSlicesUnderTheUsersViewShowWhatAFreshPageShows();
};

void TestAttackListFill::init()
{
    startShellTest();
    signInAs(QStringLiteral("Principal"));
}

// QtTest runs this after each data row, also when a check in it failed, so no responder stays
// behind for the next row.
void TestAttackListFill::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
}

void TestAttackListFill::aWriteAtAnyStepOfTheFillShowsWhatAFreshPageShows_data()
{
    QTest::addColumn<QStringList>("writes");
    // The moment travels as an int and is cast back in the test, so the enum needs no registering
    // as a metatype.
    QTest::addColumn<int>("moment");
    // The first screenful holds ADM-1001..ADM-1150 (with ADM-1005\uFF21);
    // ADM-1300 is still to come.
    const struct
    {
        const char *name;
        QStringList writes;
    } writes[] = {
        {"added among those read",
            {fillInsert(QStringLiteral("INSERT"), QStringLiteral("ADM-1010A"), QStringLiteral("New"))}},
        {"added among those to come",
            {fillInsert(QStringLiteral("INSERT"), QStringLiteral("ADM-1300A"), QStringLiteral("New"))}},
        {"added past U+FFFF among those read",
            {fillInsert(
                QStringLiteral("INSERT"), QStringLiteral("ADM-1005\U0001F600"), QStringLiteral("Emoji"))}},
        {"added past U+FFFF among those to come",
            {fillInsert(
                QStringLiteral("INSERT"), QStringLiteral("ADM-1300\U0001F600"), QStringLiteral("Emoji"))}},
        {"a read one renumbered to come",
            {QStringLiteral(
                "UPDATE students SET admission_no = 'ADM-1300B' WHERE admission_no = 'ADM-1010'")}},
        {"one to come renumbered among those read",
            {QStringLiteral(
                "UPDATE students SET admission_no = 'ADM-1010B' WHERE admission_no = 'ADM-1300'")}},
        {"one to come renumbered further on",
            {QStringLiteral(
                "UPDATE students SET admission_no = 'ADM-1410B' WHERE admission_no = 'ADM-1160'")}},
        {"a read one removed", {QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-1010'")}},
        {"one to come removed", {QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-1300'")}},
        {"REPLACE over a read one",
            {fillInsert(QStringLiteral("INSERT OR REPLACE"), QStringLiteral("ADM-1010"),
                QStringLiteral("Replaced"))}},
        {"REPLACE over one to come",
            {fillInsert(QStringLiteral("INSERT OR REPLACE"), QStringLiteral("ADM-1300"),
                QStringLiteral("Replaced"))}},
        // ADM-1005's invoice INV-5 becomes ADM-1010's: the line SQLite
        // pushed out says nothing of its own.
        {"REPLACE moves a ledger line to another learner",
            {QStringLiteral(
                "INSERT OR REPLACE INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                "SELECT 'INV-5', id, 'INVOICE', 'Tuition', 'Invoice', '', 700.0, 'Term 1', '2026', "
                "'2026-01-10', 'test' FROM students WHERE admission_no = 'ADM-1010'")}},
        {"renumbered in a transaction rolled back",
            {QStringLiteral("BEGIN"),
                QStringLiteral(
                    "UPDATE students SET admission_no = 'ADM-1010B' WHERE admission_no = 'ADM-1300'"),
                fillInsert(QStringLiteral("INSERT"), QStringLiteral("ADM-1011A"), QStringLiteral("Gone")),
                QStringLiteral("ROLLBACK")}},
        {"another desk renumbers one to come",
            {QStringLiteral(
                "other:UPDATE students SET admission_no = 'ADM-1010B' WHERE admission_no = 'ADM-1300'")}},
        {"another desk adds and removes",
            {QStringLiteral("other:")
                    + fillInsert(
                        QStringLiteral("INSERT"), QStringLiteral("ADM-1010A"), QStringLiteral("Desk")),
                QStringLiteral("other:DELETE FROM students WHERE admission_no = 'ADM-1011'")}},
    };
    // Each write is crossed with each moment: fifteen writes by three moments make 45 rows, tagged
    // such as "a read one removed, refresh mid-fill".
    const struct
    {
        const char *name;
        FillMoment moment;
    } moments[] = {{"refresh mid-fill", FillMoment::RefreshMidFill},
        {"slices then refresh", FillMoment::SlicesThenRefresh}, {"after the fill", FillMoment::AfterFill}};
    for (const auto &write : writes) {
        for (const auto &moment : moments) {
            QTest::addRow("%s, %s", write.name, moment.name) << write.writes << int(moment.moment);
        }
    }
}

void TestAttackListFill::aWriteAtAnyStepOfTheFillShowsWhatAFreshPageShows()
{
    QFETCH(QStringList, writes);
    QFETCH(int, moment);
    enrolFillFixture();
    StudentsPage page;
    // If the page read all the learners at once, the mid-fill moments would be no different from
    // the last one.
    QVERIFY(!page.isFilled());
    if (FillMoment(moment) == FillMoment::AfterFill)
        page.finishFill();
    for (const QString &write : std::as_const(writes)) {
        if (write.startsWith(QLatin1String("other:")))
            QVERIFY(otherDeskWrites(write.mid(6)));
        else
            execOrFail(write);
    }
    // For RefreshMidFill neither this nor the branch above applies, so the refresh below is the
    // first to meet the write, with slices still to come.
    if (FillMoment(moment) == FillMoment::SlicesThenRefresh)
        page.finishFill();
    page.refreshStudents();
    // A refresh can come while slices are outstanding, so the list is made whole before it is
    // compared.
    page.finishFill();
    QCOMPARE(fillRows(fillTable(&page)), fillFreshRows());
}

void TestAttackListFill::writesBetweenSlicesUnderTheUsersViewShowWhatAFreshPageShows_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("user");
    QTest::newRow("the principal") << QString() << QStringLiteral("Principal");
    QTest::newRow("a search typed mid-fill, then cleared")
        << QStringLiteral("Learner 3") << QStringLiteral("Principal");
    QTest::newRow("a class teacher's list") << QString() << QStringLiteral("class teacher");
    QTest::newRow("a subject teacher's list, searched")
        << QStringLiteral("ADM-10") << QStringLiteral("subject teacher");
}

// The slices run through the event loop as the window runs them, a few
// writes land between two of them (as a phone's do before the window's
// burst of refreshes), then the refresh: once whole and the search
// cleared, the list is a fresh page's.
void TestAttackListFill::writesBetweenSlicesUnderTheUsersViewShowWhatAFreshPageShows()
{
    QFETCH(QString, search);
    QFETCH(QString, user);
    enrolFillFixture();
    // The principal's rows match neither branch and keep the sign-in made in init(). The teacher
    // has to be signed in before the page is built, for the list to be that user's from the start.
    if (user == QLatin1String("class teacher"))
        signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));
    else if (user == QLatin1String("subject teacher"))
        signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Mathematics"));
    StudentsPage page;
    QTableView *table = fillTable(&page);
    auto *searchEdit = child<QLineEdit>(&page, "searchEdit");
    if (!search.isEmpty()) {
        searchEdit->setText(search);
        // Setting the text presses no key, so the signal is sent by hand in place of Enter.
        emit searchEdit->returnPressed();
    }
    QVERIFY(!page.isFilled());
    QSignalSpy filled(&page, &StudentsPage::learnersFilled);
    // One slice at least, not the whole list.
    const int firstRows = table->model()->rowCount();
    // Turns the event loop until a slice has added rows. A fill that is already over ends the wait
    // too, as no more rows would come.
    QTRY_VERIFY_WITH_TIMEOUT(table->model()->rowCount() > firstRows || page.isFilled(), 10000);
    // One learner moves from the unread end up among those read, one is added there, one is
    // replaced and one near the end goes. REPLACE deletes ADM-1020 and inserts it anew, so it
    // comes back under another id.
    for (const QString &write :
        {QStringLiteral("UPDATE students SET admission_no = 'ADM-1010B' WHERE admission_no = 'ADM-1400'"),
            fillInsert(
                QStringLiteral("INSERT"), QStringLiteral("ADM-1005\U0001F600"), QStringLiteral("Emoji")),
            fillInsert(
                QStringLiteral("INSERT OR REPLACE"), QStringLiteral("ADM-1020"), QStringLiteral("Replaced")),
            QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-1390'")})
        execOrFail(write);
    QTest::qWait(5);
    page.refreshStudents();
    // The wait looks for a signal still to come, so a page already filled must not get here: it
    // would wait the whole 20 seconds and fail.
    if (!page.isFilled())
        QVERIFY(filled.wait(20000));
    searchEdit->clear();
    emit searchEdit->returnPressed();
    const QStringList fresh = fillFreshRows();
    // Keeps two short or empty lists from passing as equal. From 422 learners one is added and one
    // removed, so 422 remain in the file, and each user's view has to show more than 300.
    QVERIFY(fresh.size() > 300);
    // No finishFill comes before this comparison: clearing the search has to leave the list whole
    // at once.
    QCOMPARE(fillRows(table), fresh);
}

QTEST_MAIN(TestAttackListFill)
#include "tst_attacklistfill.moc"
