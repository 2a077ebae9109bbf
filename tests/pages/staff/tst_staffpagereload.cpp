// The staff page's refresh reads a tab only when a table it read was
// written, and the registry and the payroll then only the rows written;
// whatever was written (here, at another desk, undone), every tab shows
// what a page made fresh shows.
#include "app/pages/staff/StaffPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Object names by which the page's tables are found. Their order is also the order in which
// shown() lists them.
const char *const kRegisters[] = {"classStreamTable", "subjectTable", "staffTable", "payrollTable"};

// Every cell of every register, as the page shows them.
QStringList shown(StaffPage &page)
{
    // Lines come out in model order, so a row that has moved to another place differs just as a
    // changed cell does.
    QStringList lines;
    for (const char *name : kRegisters) {
        const QAbstractItemModel *model = child<QAbstractItemView>(page, name)->model();
        // The table's name goes before its rows, so a row lost at the end of one register cannot
        // be made up for by a row gained in the next.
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

// Reads the staff number, column 0, from the current row rather than the row's position, because
// rows added or removed above shift the position while the member stays the same. With no current
// row the result is an empty string.
QString chosenNumber(StaffPage &page)
{
    const QModelIndex current = child<QTableView>(page, "staffTable")->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0).data().toString() : QString();
}

// A school of 12 members with salaries, three streams (one kept by a
// member), a few learners and the month's payroll run.
void enrolStaffSchool(const QString &period)
{
    // A check that fails in this helper returns from the helper alone, and the test function runs
    // on. That is why the caller counts the twelve payroll rows again before it goes further.
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 12; ++i) {
        // Numbers go up in tens, padded to three digits: 1 gives STF-010 and 12 gives STF-120.
        // Text order is therefore number order, and the gaps leave room for the STF-055 and
        // STF-095 that the test rows write.
        const int id = insertStaff({QStringLiteral("STF-%1").arg(i * 10, 3, 10, QLatin1Char('0')),
            QStringLiteral("Member %1").arg(i)});
        // Salaries run from 31000 for the first member to 42000 for the twelfth, so no two
        // payslips start from the same basic pay.
        execOrFail(
            QStringLiteral("UPDATE staff SET basic_salary = ? WHERE id = ?"), {30000.0 + i * 1000, id});
    }
    for (const char *stream : {"East", "West", "North"}) {
        ClassStreamRecord s;
        s.gradeLevel = QStringLiteral("Grade 4");
        s.streamName = QString::fromLatin1(stream);
        s.academicYear = QStringLiteral("2026");
        QVERIFY(db.saveClassStream(s));
    }
    execOrFail(
        QStringLiteral("UPDATE classes_and_streams SET class_teacher_id = 3 WHERE stream_name = 'West'"));
    for (int i = 1; i <= 5; ++i)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(i)) > 0);
    // One payslip for each of the twelve members. The period has to be the month the page shows,
    // or the payroll table would stay empty.
    QCOMPARE(db.generateMonthlyPayroll(period, true), 12);
}

} // namespace

// A single test run over a table of writes. Each row starts from the same school, applies its
// steps, refreshes once under observation and then compares the page with a new one.
class TestStaffPageReload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs this with the test of the same name by the _data suffix and calls init() and
    // cleanup() round every row, so no write carries over to the next row.
    void aRefreshReadsOnlyTheRowsWritten_data();
    void aRefreshReadsOnlyTheRowsWritten();

private:
    // Owns the surroundings of one data row, made in init() and dropped in cleanup().
    std::unique_ptr<TestEnvironment> env;
};

void TestStaffPageReload::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue is a singleton and outlives the database of the row before, so it is reset
    // once the new database stands.
    CurriculumCatalog::instance().resetForTests();
}

void TestStaffPageReload::cleanup()
{
    // The pages are locals of the test function, so they are destroyed before the environment
    // goes, even when a check ended the test early.
    env.reset();
}

void TestStaffPageReload::aRefreshReadsOnlyTheRowsWritten_data()
{
    // Steps " ;; " apart: "other:" at another desk, "refresh" the page's
    // refresh between them, "%P" the month shown. `whole`: the registers
    // (staff, payroll) read whole at the last refresh; `unread`: tables it
    // must not read at all.
    QTest::addColumn<QString>("write");
    // Compared in both directions: a register named here must be reset, and one left out must not
    // be.
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<QStringList>("unread");
    // For writes that touch payslips alone: the sources of the other three registers must stay
    // unread.
    const QStringList payrollAlone{
        QStringLiteral("staff"), QStringLiteral("classes_and_streams"), QStringLiteral("school_subjects")};
    // For writes to staff rows. The streams table is left out of the list, so the row makes no
    // claim about it.
    const QStringList noPayroll{QStringLiteral("staff_payslips"), QStringLiteral("school_subjects")};
    QTest::newRow("a member renamed")
        << "UPDATE staff SET full_name = 'Renamed' WHERE staff_no = 'STF-050'" << QStringList() << noPayroll;
    // STF-055 lands between STF-050 and STF-060, above the chosen member, whose row moves from 5
    // to 6 counted from zero. The choice has to move with it.
    QTest::newRow("a member added")
        << "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
           "qualification, "
           "status, assigned_class, network_username) VALUES ('STF-055', 'Newcomer', '', 'Teaching', '', '', "
           "'B.Ed', 'Active', '', '')"
        << QStringList() << noPayroll;
    // One statement writes two rows that sort to opposite ends, ADM-1 before the STF numbers and
    // ZZ-9 after them.
    QTest::newRow("a member added first and last")
        << "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
           "qualification, "
           "status, assigned_class, network_username) VALUES ('ADM-1', 'First', '', 'Teaching', '', '', "
           "'B.Ed', 'Active', '', ''), ('ZZ-9', 'Last', '', 'Teaching', '', '', 'B.Ed', 'Active', '', '')"
        << QStringList() << noPayroll;
    // Member 2 passes STF-030 to STF-090 and ends before STF-100, so the chosen STF-060 moves up
    // from row 5 to row 4.
    QTest::newRow("a member renumbered past others")
        << "UPDATE staff SET staff_no = 'STF-095' WHERE staff_no = 'STF-020'" << QStringList() << noPayroll;
    // The chosen member goes, payslip first. Both tables are written, so only the subjects must
    // stay unread, and at the end nobody may be chosen.
    QTest::newRow("the member chosen removed")
        << "DELETE FROM staff_payslips WHERE staff_no = 'STF-060' ;; DELETE FROM staff WHERE staff_no = "
           "'STF-060'"
        << QStringList() << QStringList{QStringLiteral("school_subjects")};
    QTest::newRow("a payslip paid") << "UPDATE staff_payslips SET payment_status = 'PAID', payment_ref = "
                                       "'TRX-1' WHERE staff_no = 'STF-040'"
                                    << QStringList() << payrollAlone;
    QTest::newRow("a payslip removed and one renamed")
        << "DELETE FROM staff_payslips WHERE staff_no = 'STF-030' ;; UPDATE staff_payslips SET staff_name = "
           "'Zed' WHERE staff_no = 'STF-010'"
        << QStringList() << payrollAlone;
    // Member 3's payslip takes the name that member 2's already bears. Of the writes to a few
    // payslips at this desk, this is the one that must reset the payroll.
    QTest::newRow("two payslips under one name")
        << "UPDATE staff_payslips SET staff_name = 'Member 2' WHERE staff_no = 'STF-030'"
        << QStringList{QStringLiteral("payroll")} << payrollAlone;
    // The payslip still exists but no longer belongs to the month shown, so its row has to leave
    // the register as if deleted.
    QTest::newRow("a payslip moved to another month")
        << "UPDATE staff_payslips SET pay_period = '1999-01' WHERE staff_no = 'STF-090'" << QStringList()
        << payrollAlone;
    // The refresh between the steps takes the payslip out of the page first. The last write then
    // concerns a row the page does not show and must not bring it back.
    QTest::newRow("a payslip of another month") << "UPDATE staff_payslips SET pay_period = '1999-01' WHERE "
                                                   "staff_no = 'STF-090' ;; refresh ;; UPDATE staff_payslips "
                                                   "SET net_pay = 1 WHERE staff_no = 'STF-090'"
                                                << QStringList() << payrollAlone;
    // The reverse: the page has already dropped the payslip when it returns to the month shown, so
    // the refresh has to insert a row it no longer holds.
    QTest::newRow("a payslip brought into the month")
        << "UPDATE staff_payslips SET pay_period = '1999-01' WHERE staff_no = 'STF-090' ;; refresh ;; UPDATE "
           "staff_payslips SET pay_period = '%P' WHERE staff_no = 'STF-090'"
        << QStringList() << payrollAlone;
    // The registry shows the class a member keeps from the streams: a
    // stream written reads it whole.
    QTest::newRow("a stream given another teacher")
        << "UPDATE classes_and_streams SET class_teacher_id = 5 WHERE stream_name = 'West'"
        << QStringList{QStringLiteral("staff")} << QStringList{QStringLiteral("staff_payslips")};
    QTest::newRow("a learner enrolled")
        << "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
           "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
           "VALUES ('ADM-9', 'New One', 'F', '2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', "
           "'Active', '2026-01-05')"
        << QStringList() << QStringList{QStringLiteral("staff_payslips"), QStringLiteral("school_subjects")};
    QTest::newRow("a subject added")
        << "INSERT INTO school_subjects (code, name, department, created_at) VALUES ('ZZZ', 'Zoology', "
           "'Sciences', '2026-01-05')"
        << QStringList() << QStringList{QStringLiteral("staff_payslips"), QStringLiteral("staff")};
    // The two lists are joined before they are streamed, since + binds tighter than <<. The
    // subjects table is then named twice, which only repeats its check.
    QTest::newRow("nothing the page reads") << "INSERT INTO attendance (student_id, att_date, status, "
                                               "remarks) VALUES (1, '2026-02-02', 'Present', '')"
                                            << QStringList() << payrollAlone + noPayroll;
    // What the log cannot name reads whole.
    QTest::newRow("a member renamed at another desk")
        << "other:UPDATE staff SET full_name = 'Elsewhere' WHERE staff_no = 'STF-050'"
        << QStringList{QStringLiteral("staff"), QStringLiteral("payroll")} << QStringList();
    QTest::newRow("a payslip paid at another desk")
        << "other:UPDATE staff_payslips SET payment_status = 'PAID' WHERE staff_no = 'STF-040'"
        << QStringList{QStringLiteral("staff"), QStringLiteral("payroll")} << QStringList();
    // The table is dropped and a copy takes its name. The copy carries the rows but not the keys
    // or constraints of the first table, and the final update then changes one of its rows.
    QTest::newRow("the payroll made again")
        << "CREATE TABLE payslips_moving AS SELECT * FROM staff_payslips ;; DROP TABLE staff_payslips ;; "
           "ALTER "
           "TABLE payslips_moving RENAME TO staff_payslips ;; UPDATE staff_payslips SET net_pay = 1 WHERE "
           "staff_no = 'STF-040'"
        << QStringList{QStringLiteral("staff"), QStringLiteral("payroll")} << QStringList();
    // The first statement writes the twelve payslips with their own values, and the recursion
    // counts from 1 to 300, so 312 rows are written. The bulk rows bear 1999 periods and stay out
    // of the month shown.
    QTest::newRow("more rows than the log holds")
        << "UPDATE staff_payslips SET net_pay = net_pay ;; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
           "i + 1 FROM n WHERE i < 300) INSERT INTO staff_payslips (staff_id, staff_no, staff_name, "
           "pay_period, "
           "generated_at) SELECT 1, 'X', 'Bulk ' || i, '1999-' || i, '2026' FROM n"
        << QStringList{QStringLiteral("payroll")} << QStringList{QStringLiteral("school_subjects")};
    // A write undone: the rows it wrote are read again and show what stands.
    QTest::newRow("a member renamed, undone")
        << "BEGIN ;; UPDATE staff SET full_name = 'Undone' WHERE staff_no = 'STF-050' ;; ROLLBACK"
        << QStringList() << noPayroll;
    // The refresh inside the transaction puts the name Undone on the page. After the rollback the
    // next refresh has to bring the old name back, though no later statement wrote that row.
    QTest::newRow("a member renamed, refreshed, undone")
        << "BEGIN ;; UPDATE staff SET full_name = 'Undone' WHERE staff_no = 'STF-050' ;; refresh ;; ROLLBACK"
        << QStringList() << noPayroll;
    // ROLLBACK TO undoes the update but leaves the savepoint and the transaction open, so RELEASE
    // and COMMIT are needed to close them before the observed refresh.
    QTest::newRow("a payslip paid, refreshed, undone to a savepoint")
        << "BEGIN ;; SAVEPOINT p ;; UPDATE staff_payslips SET payment_status = 'PAID' WHERE staff_no = "
           "'STF-040' ;; refresh ;; ROLLBACK TO p ;; RELEASE p ;; COMMIT"
        << QStringList() << payrollAlone;
}

void TestStaffPageReload::aRefreshReadsOnlyTheRowsWritten()
{
    QFETCH(QString, write);
    QFETCH(QStringList, whole);
    QFETCH(QStringList, unread);
    // The page is made before the school because the payroll must be run for the period it has
    // selected. It therefore starts on an empty database and needs the refresh below to show the
    // rows.
    auto page = std::make_unique<StaffPage>();
    const QString period = page->selectedPayPeriod();
    enrolStaffSchool(period);
    page->refreshAll();
    QCOMPARE(child<QAbstractItemView>(*page, "payrollTable")->model()->rowCount(), 12);
    auto *staffTable = child<QTableView>(*page, "staffTable");
    // Row 5 counted from zero is the sixth member, STF-060.
    staffTable->setCurrentIndex(staffTable->model()->index(5, 0));
    QCOMPARE(chosenNumber(*page), QStringLiteral("STF-060"));
    for (QString step : write.split(QStringLiteral(" ;; "))) {
        step.replace(QLatin1String("%P"), period);
        if (step.startsWith(QLatin1String("other:")))
            QVERIFY(otherDeskWrites(step.mid(6)));
        else if (step == QLatin1String("refresh"))
            page->refreshAll();
        else
            execOrFail(step);
    }
    // The spies are set after the last step, so resets caused by a "refresh" step are not counted,
    // only those of the refresh below.
    QSignalSpy staffReset(child<QTableView>(*page, "staffTable")->model(), &QAbstractItemModel::modelReset);
    QSignalSpy payrollReset(
        child<QTableView>(*page, "payrollTable")->model(), &QAbstractItemModel::modelReset);
    QSet<QString> read;
    {
        // The capture collects the names of the tables read while it lives. The inner block ends
        // it as soon as the refresh returns.
        const TableActivity::Capture capture(TableActivity::instance(), &read);
        page->refreshAll();
    }
    // An equality, not a one-way check: a reset that was not needed fails the row just as a
    // missing one does.
    QCOMPARE(!staffReset.isEmpty(), whole.contains(QStringLiteral("staff")));
    QCOMPARE(!payrollReset.isEmpty(), whole.contains(QStringLiteral("payroll")));
    for (const QString &table : std::as_const(unread))
        QVERIFY2(!read.contains(table), qPrintable(table + QStringLiteral(" read")));
    const QStringList seen = shown(*page);
    // The member chosen stays chosen wherever his row went; gone, nobody.
    const QString chosen = chosenNumber(*page);
    // The texts and the choice are taken before this point, because the refreshed page is
    // destroyed before the fresh one is built.
    page.reset();
    StaffPage fresh;
    QCOMPARE(seen, shown(fresh));
    // Searches column 0 from the first row down for the exact number and stops at one hit. An
    // empty result means the row's write removed the member.
    const bool gone
        = fresh.findChild<QTableView *>(QStringLiteral("staffTable"))
              ->model()
              ->match(fresh.findChild<QTableView *>(QStringLiteral("staffTable"))->model()->index(0, 0),
                  Qt::DisplayRole, QStringLiteral("STF-060"), 1, Qt::MatchExactly)
              .isEmpty();
    QCOMPARE(chosen, gone ? QString() : QStringLiteral("STF-060"));
}

QTEST_MAIN(TestStaffPageReload)
#include "tst_staffpagereload.moc"
