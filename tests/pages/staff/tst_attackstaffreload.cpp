// Attacks on the staff page's refresh that reads again only the rows
// written: a search that a written row moves into or out of, staff numbers
// whose order SQLite and the page could tell apart (another spelling,
// bytes that are no UTF-8, a column another program made to sort without
// case), rows written by triggers, REPLACE and upsert, the member chosen
// switched off. After each, every cell of every tab, the member chosen and
// the search are compared with a page made fresh.
#include "app/pages/staff/StaffPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// Named: the tests of an area are built together.
namespace attackstaffreload {

const char *const kRegisters[] = {"classStreamTable", "subjectTable", "staffTable", "payrollTable"};

QStringList shown(StaffPage &page)
{
    QStringList lines;
    for (const char *name : kRegisters) {
        const QAbstractItemModel *model = child<QAbstractItemView>(page, name)->model();
        lines << QString::fromLatin1(name);
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            lines << cells.join(QLatin1Char('|'));
        }
    }
    return lines;
}

QString chosenName(StaffPage &page)
{
    const QModelIndex current = child<QTableView>(page, "staffTable")->currentIndex();
    return current.isValid() ? current.siblingAtColumn(1).data().toString() : QString();
}

QStringList namesShown(StaffPage &page)
{
    const QAbstractItemModel *view = child<QTableView>(page, "staffTable")->model();
    QStringList names;
    for (int row = 0; row < view->rowCount(); ++row)
        names << view->index(row, 1).data().toString();
    return names;
}

void search(StaffPage &page, const QString &text)
{
    auto *edit = child<QLineEdit>(page, "staffSearchEdit");
    if (edit->text() == text)
        return;
    edit->setText(text);
    // The search is debounced.
    QTest::qWait(700);
}

// Twelve members (one kept as 'STF-é'), their month's payroll.
void enrolStaff(const QString &period)
{
    for (int i = 1; i <= 12; ++i) {
        const QString number = i == 12 ? QStringLiteral("STF-\u00e9")
                                       : QStringLiteral("STF-%1").arg(i * 10, 3, 10, QLatin1Char('0'));
        const int id = insertStaff({number, QStringLiteral("Member %1").arg(i)});
        QVERIFY(id > 0);
        execOrFail(
            QStringLiteral("UPDATE staff SET basic_salary = ? WHERE id = ?"), {30000.0 + i * 1000, id});
    }
    QCOMPARE(DatabaseManager::instance().generateMonthlyPayroll(period, true), 12);
}

// `table` made again by another program with `column` compared without
// case (what such a program may well declare).
QString madeWithoutCase(const QString &table, const QString &column)
{
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    if (!q.exec() || !q.next())
        return {};
    QString made = q.value(0).toString();
    made.replace(column + QLatin1String(" TEXT "), column + QLatin1String(" TEXT COLLATE NOCASE "));
    made.replace(QLatin1String("CREATE TABLE IF NOT EXISTS "), QLatin1String("CREATE TABLE "));
    if (!made.contains(QLatin1String("COLLATE NOCASE")))
        return {};
    return QStringLiteral(
        "CREATE TABLE moving AS SELECT * FROM %1; DROP TABLE %1; %2; INSERT INTO %1 SELECT * "
        "FROM moving; DROP TABLE moving")
        .arg(table, made);
}

const char kNewMember[]
    = "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
      "qualification, status, assigned_class, network_username) VALUES ";

class TestAttackStaffReload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aRefreshShowsWhatAFreshPageShows_data();
    void aRefreshShowsWhatAFreshPageShows();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackStaffReload::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestAttackStaffReload::cleanup()
{
    env.reset();
}

void TestAttackStaffReload::aRefreshShowsWhatAFreshPageShows_data()
{
    // The search typed; steps " ;; " apart ("other:" at another desk,
    // "refresh", "nocase" the staff table made again at another desk to
    // compare its numbers without case, "nocase payroll" the payslips their
    // names); the member chosen before.
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("chosen");
    const QString member(QString::fromLatin1(kNewMember));
    // A search, and a row written into it, out of it, within it.
    QTest::newRow("searched: a member renamed into the search")
        << "Member 1"
        << "UPDATE staff SET full_name = 'Member 19' WHERE staff_no = 'STF-050'"
        << "Member 10";
    QTest::newRow("searched: a member renamed out of the search")
        << "Member 1"
        << "UPDATE staff SET full_name = 'Someone' WHERE staff_no = 'STF-100'"
        << "Member 10";
    QTest::newRow("searched: the member chosen renumbered within the search")
        << "Member 1"
        << "UPDATE staff SET staff_no = 'AAA-1' WHERE staff_no = 'STF-100'"
        << "Member 10";
    QTest::newRow("searched: the member chosen leaves the search")
        << "Member 1"
        << "UPDATE staff SET full_name = 'Gone Away' WHERE staff_no = 'STF-100'"
        << "Member 10";
    // Numbers that sort the same in some spelling.
    QTest::newRow("a number another's in lower case")
        << ""
        << "UPDATE staff SET staff_no = 'stf-040' WHERE staff_no = 'STF-050'"
        << "Member 5";
    QTest::newRow("a number another's with a leading zero")
        << ""
        << "UPDATE staff SET staff_no = 'STF-0040' WHERE staff_no = 'STF-050'"
        << "Member 5";
    QTest::newRow("a number another's with a space before it")
        << ""
        << "UPDATE staff SET staff_no = ' STF-040' WHERE staff_no = 'STF-050'"
        << "Member 5";
    QTest::newRow("a number in decomposed form beside its composed twin")
        << ""
        << "UPDATE staff SET staff_no = 'STF-e\u0301' WHERE staff_no = 'STF-050'"
        << "Member 5";
    // Bytes that are no UTF-8 (another program's text): SQLite orders them
    // as bytes, the page reads a replacement character (a lead byte without
    // its follower) or another character (a follower alone).
    QTest::newRow("a number with a lead byte that is no UTF-8")
        << ""
        << "UPDATE staff SET staff_no = CAST(X'5354462DC328' AS TEXT) WHERE staff_no = 'STF-050'"
        << "Member 5";
    QTest::newRow("a number with a follower byte alone")
        << ""
        << "UPDATE staff SET staff_no = CAST(X'5354462D80' AS TEXT) WHERE staff_no = 'STF-050'"
        << "Member 5";
    // The order the register reads is the column's collation.
    QTest::newRow("a member added after the numbers were made caseless") << ""
                                                                         << "nocase ;; refresh ;; " + member
            + "('stf-055', 'Lower', '', 'Teaching', '', '', 'B.Ed', 'Active', '', '')"
                                                                         << "Member 5";
    QTest::newRow("a payslip renamed after the names were made caseless")
        << ""
        << "nocase payroll ;; refresh ;; UPDATE staff_payslips SET staff_name = 'member 3b' WHERE staff_no = "
           "'STF-050'"
        << "Member 5";
    // The member chosen switched off, replaced, written in place.
    QTest::newRow("the member chosen switched off")
        << ""
        << "UPDATE staff SET status = 'Inactive' WHERE staff_no = 'STF-050'"
        << "Member 5";
    QTest::newRow("the member chosen REPLACEd under a new id")
        << ""
        << "DELETE FROM staff_payslips WHERE staff_no = 'STF-050' ;; INSERT OR REPLACE INTO staff (staff_no, "
           "full_name, "
           "tsc_number, role_department, phone, email, qualification, status, assigned_class, "
           "network_username) VALUES ('STF-050', 'Replaced', '', 'Teaching', '', '', 'B.Ed', 'Active', '', "
           "'')"
        << "Member 5";
    QTest::newRow("a member upserted") << ""
                                       << member
            + "('STF-050', 'Upserted', '', 'Teaching', '', '', 'B.Ed', 'Active', '', '') ON "
              "CONFLICT(staff_no) "
              "DO UPDATE SET full_name = excluded.full_name, staff_no = 'STF-005'"
                                       << "Member 5";
    // Writes the page's own statements never made.
    QTest::newRow("a TEMP trigger renames a member as a payslip is paid")
        << ""
        << "CREATE TEMP TRIGGER paid_named AFTER UPDATE OF payment_status ON staff_payslips BEGIN UPDATE "
           "staff "
           "SET full_name = 'Paid ' || full_name, staff_no = 'A-' || staff_no WHERE id = NEW.staff_id; END "
           ";; "
           "refresh ;; UPDATE staff_payslips SET payment_status = 'PAID' WHERE staff_no = 'STF-070'"
        << "Member 7";
    QTest::newRow("another program's trigger moves a payslip as a member is renamed")
        << ""
        << "other:CREATE TRIGGER other_program AFTER UPDATE OF full_name ON staff BEGIN UPDATE "
           "staff_payslips "
           "SET staff_name = NEW.full_name WHERE staff_id = NEW.id; END ;; refresh ;; UPDATE staff SET "
           "full_name = 'AAA First' WHERE staff_no = 'STF-090'"
        << "Member 9";
    QTest::newRow("a column added at another desk, then a member written here")
        << ""
        << "other:ALTER TABLE staff ADD COLUMN other_program TEXT ;; refresh ;; UPDATE staff SET full_name = "
           "'After' WHERE staff_no = 'STF-030'"
        << "Member 3";
    QTest::newRow("a stream and a member written in one transaction")
        << ""
        << "BEGIN ;; INSERT INTO classes_and_streams (grade_level, stream_name, academic_year, "
           "class_teacher_id, created_at) VALUES ('Grade 4', 'East', '2026', (SELECT id FROM staff WHERE "
           "staff_no = 'STF-030'), '2026-01-05') ;; UPDATE staff SET full_name = 'Keeps East' WHERE staff_no "
           "= 'STF-030' ;; COMMIT"
        << "Member 3";
    QTest::newRow("a subject and a member written at another desk in one commit")
        << ""
        << "other:INSERT INTO school_subjects (code, name, department, created_at) VALUES ('ZZZ', 'Zoology', "
           "'Sciences', '2026-01-05'); UPDATE staff SET staff_no = 'STF-001' WHERE staff_no = 'STF-030'"
        << "Member 3";
}

void TestAttackStaffReload::aRefreshShowsWhatAFreshPageShows()
{
    QFETCH(QString, searched);
    QFETCH(QString, write);
    QFETCH(QString, chosen);
    auto page = std::make_unique<StaffPage>();
    const QString period = page->selectedPayPeriod();
    enrolStaff(period);
    page->refreshAll();
    search(*page, searched);
    auto *staffTable = child<QTableView>(*page, "staffTable");
    const QModelIndexList at = staffTable->model()->match(
        staffTable->model()->index(0, 1), Qt::DisplayRole, chosen, 1, Qt::MatchExactly);
    QVERIFY(!at.isEmpty());
    staffTable->setCurrentIndex(at.first());
    QCOMPARE(chosenName(*page), chosen);
    QVERIFY(staffTable->selectionModel()->isRowSelected(at.first().row(), QModelIndex()));
    const QStringList namesBefore = namesShown(*page);
    const QString nocase = madeWithoutCase(QStringLiteral("staff"), QStringLiteral("staff_no"));
    const QString payrollNocase
        = madeWithoutCase(QStringLiteral("staff_payslips"), QStringLiteral("staff_name"));
    for (QString step : write.split(QStringLiteral(" ;; "))) {
        if (step == QLatin1String("nocase")) {
            QVERIFY(!nocase.isEmpty());
            QVERIFY(otherDeskWrites(nocase));
        } else if (step == QLatin1String("nocase payroll")) {
            QVERIFY(!payrollNocase.isEmpty());
            QVERIFY(otherDeskWrites(payrollNocase));
        } else if (step.startsWith(QLatin1String("other:"))) {
            QVERIFY(otherDeskWrites(step.mid(6)));
        } else if (step == QLatin1String("refresh")) {
            page->refreshAll();
        } else {
            execOrFail(step);
        }
    }
    page->refreshAll();
    const QStringList seen = shown(*page);
    const QString chosenAfter = chosenName(*page);
    const QString searchedAfter = child<QLineEdit>(*page, "staffSearchEdit")->text();
    page.reset();
    StaffPage fresh;
    search(fresh, searched);
    QCOMPARE(searchedAfter, searched);
    QCOMPARE(seen, shown(fresh));
    // The member chosen stays chosen or nobody is (a row whose shown cells
    // changed is another row to the kept choice): never a neighbour, whose
    // name was there before the write.
    if (!chosenAfter.isEmpty() && chosenAfter != chosen)
        QVERIFY2(!namesBefore.contains(chosenAfter), qPrintable(chosenAfter));
    if (!chosenAfter.isEmpty())
        QVERIFY2(namesShown(fresh).contains(chosenAfter), qPrintable(chosenAfter));
}

} // namespace attackstaffreload

QTEST_MAIN(attackstaffreload::TestAttackStaffReload)
#include "tst_attackstaffreload.moc"
