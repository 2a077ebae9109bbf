// Every edit form under the changed-since-read rule, opened on a record that
// another desk deletes while the form is open: Save refuses naming that the
// record no longer exists, writes nothing (the record is never made anew),
// reports no success, and the form stays open with what was typed.
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/students/StudentProfileDialog.h"
#include "app/pages/timetable/TimetablePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The row a user clicks: current and selected.
void chooseFormRow(QAbstractItemView *table, int row)
{
    // Going through the view's own selection makes the row both current and selected. The index is
    // invalid if the table has no such row, and then nothing is chosen, so the record must be
    // stored before the page is built.
    table->setCurrentIndex(table->model()->index(row, 0));
}

// Ann Achieng, a teacher on the staff register; her id.
int deletedFormTeacher()
{
    StaffRow row;
    row.staffNo = QStringLiteral("STF-001");
    row.fullName = QStringLiteral("Ann Achieng");
    row.status = QStringLiteral("Active");
    const int id = insertStaff(row);
    // The stored salary of 50000 differs from the 60000 typed later in the payslip form, so a kept
    // value cannot be mistaken for the stored one.
    execSql(QStringLiteral("UPDATE staff SET basic_salary = 50000 WHERE id = ?"), {id});
    return id;
}

} // namespace

// Runs one scenario for each data row: store a record, open its form, delete the row underneath,
// type a change, save, then check what was said, what the form still holds and that the table is
// empty. The answers to prompts are queued before the press that raises them, because the forms
// run inside that press.
class TestFormsOnADeletedRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not once for the whole table, so no row
    // sees another's records or queued answers.
    void init();
    void cleanup();
    void saveRefusesARecordDeletedWhileItsFormIsOpen_data();
    void saveRefusesARecordDeletedWhileItsFormIsOpen();

private:
    // Declared before the prompt script so that it is destroyed after it, the same order cleanup
    // follows.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
};

void TestFormsOnADeletedRecord::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue is a process-wide instance that outlives a row's environment, so it is reset
    // once the new database is in place.
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
}

void TestFormsOnADeletedRecord::cleanup()
{
    // Read before the script is destroyed on the next line, and compared only at the very end:
    // QCOMPARE returns from the function on failure, which would otherwise skip the teardown and
    // leave the fixed clock to the next row.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    Clock::reset();
    QCOMPARE(unexpected, 0);
}

// Qt Test pairs this with the test function by the _data suffix. The form column picks the branch
// that sets up and opens the form, so two rows may share a form and differ only in who deletes the
// record.
void TestFormsOnADeletedRecord::saveRefusesARecordDeletedWhileItsFormIsOpen_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("table"); // where the record was, and must stay gone
    // Built with recordGoneText rather than written out, so a row pins down which record the
    // refusal names.
    QTest::addColumn<QString>("refusal");
    // Deleted by another program on the same school file, through its own
    // connection, rather than on this desk's.
    QTest::addColumn<bool>("elsewhere");
    // The month here must match the one payroll is generated for in the payslip branch, or the
    // expected text names another payslip.
    QTest::newRow("payslip") << "payslip"
                             << "staff_payslips"
                             << recordGoneText(QStringLiteral("Ann Achieng\u2019s payslip for 2026-05"))
                             << false;
    QTest::newRow("staff member") << "staff member"
                                  << "staff"
                                  << recordGoneText(
                                         QStringLiteral("staff member"), QStringLiteral("Ann Achieng"))
                                  << false;
    QTest::newRow("subject") << "subject"
                             << "school_subjects"
                             << recordGoneText(QStringLiteral("subject"), QStringLiteral("Agriculture"))
                             << false;
    QTest::newRow("class") << "class"
                           << "classes_and_streams"
                           << recordGoneText(QStringLiteral("class"), QStringLiteral("Grade 4 East"))
                           << false;
    QTest::newRow("store item") << "store item"
                                << "inventory_items"
                                << recordGoneText(QStringLiteral("store item"), QStringLiteral("Dry Maize"))
                                << false;
    QTest::newRow("mark") << "mark"
                          << "assessments"
                          << recordGoneText(QStringLiteral("mark"), QStringLiteral("Mathematics")) << false;
    QTest::newRow("learner") << "learner"
                             << "students"
                             << recordGoneText(QStringLiteral("learner"), QStringLiteral("Ben Otieno"))
                             << false;
    // The refusal speaks of the roster entry because the text typed in this form belongs to a
    // teacher_duties row.
    QTest::newRow("occurrence book") << "occurrence book"
                                     << "teacher_duties"
                                     << recordGoneText(QStringLiteral("roster entry"),
                                            QStringLiteral("Ann Achieng\u2019s duty"))
                                     << false;
    // Takes the same branch as the plain store item row; only the connection that deletes differs.
    QTest::newRow("store item, deleted by another program")
        << "store item"
        << "inventory_items" << recordGoneText(QStringLiteral("store item"), QStringLiteral("Dry Maize"))
        << true;
    QTest::newRow("learner, deleted by another program")
        << "learner"
        << "students" << recordGoneText(QStringLiteral("learner"), QStringLiteral("Ben Otieno")) << true;
}

void TestFormsOnADeletedRecord::saveRefusesARecordDeletedWhileItsFormIsOpen()
{
    QFETCH(QString, form);
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    QFETCH(bool, elsewhere);
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    // The school opens on the day of the run: a clock two months past the
    // time it was made would ask about the clock before the mark's save.
    ClockTrust::instance().forget();
    // Ann is stored in all cases, but only the staff member, payslip and occurrence book cases
    // work on her record.
    const int ann = deletedFormTeacher();
    // Another desk deletes every row of the table while the form is open.
    const auto deleteMeanwhile = [&] {
        // SQL cannot bind a table name as a value, so it is spliced into the text; the names come
        // only from the data rows above.
        const QString sql = QStringLiteral("DELETE FROM %1").arg(table);
        if (!elsewhere) {
            // A failed check inside this lambda returns from the lambda alone: the failure is
            // recorded, and the steps after the call still run.
            QVERIFY(execSql(sql));
            return;
        }
        {
            // The inner block ends the life of the connection and query objects before
            // removeDatabase, since Qt warns that a connection is still in use while copies of it
            // exist.
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(db.dbPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            // SQLite then waits up to two seconds for a lock held by the program's own connection
            // instead of failing at once as busy.
            QVERIFY2(q.exec(QStringLiteral("PRAGMA busy_timeout = 2000")) && q.exec(sql),
                qPrintable(q.lastError().text()));
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    };
    // What the form shows after the refusal, read while it stands again.
    QString keptAfterRefusal;
    const QString typed = QStringLiteral("Typed after open");

    if (form == QLatin1String("occurrence book")) {
        TeacherDutyRecord duty;
        duty.teacherId = ann;
        duty.weekLabel = QStringLiteral("Week 1");
        duty.dutyArea = QStringLiteral("Main Gate");
        // Saved before the page is built, so that row 0 of the duty table exists to be chosen.
        QVERIFY(db.saveTeacherDuty(duty));
        TimetablePage page;
        child<QTableWidget>(page, "dutyTable")->setCurrentCell(0, 0);
        PromptAnswer entry = PromptAnswer::chosen(typed);
        // The deletion rides on the first answer, which places it after the box has opened with
        // the old text and before the typed text is saved.
        entry.act = [&](const PromptRequest &) { deleteMeanwhile(); };
        prompts->answer(entry);
        prompts->accept(); // the refusal
        // The box opens again holding what was typed; the user cancels it.
        PromptAnswer again = PromptAnswer::cancelled();
        again.act = [&](const PromptRequest &request) { keptAfterRefusal = request.value; };
        prompts->answer(again);
        click(page, "PrimaryButton");
    } else if (form == QLatin1String("mark")) {
        // The term and year set here are those of the mark inserted below.
        QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
        QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
        signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Head"), 1, QStringLiteral("head"));
        const int ben
            = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Ben Otieno"), QStringLiteral("Grade 8"));
        QVERIFY(execSql(QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, "
                                       "academic_year, exam_type, score, rubric_level, points, points_real, "
                                       "competency_summary, teacher_remarks, assessed_at) VALUES (?, "
                                       "'kenyan_cbc', 'Mathematics', 'Term 1', '2026', 'CAT', 40, 'ME1', 6, "
                                       "6.0, 'Stored summary', 'Old', '2026-02-01')"),
            {ben}));
        AssessmentsPage page;
        // The whole exchange happens inside the open form, in order: delete, type, queue the
        // refusal's answer, save, read the field, close. The answer must be queued before accept()
        // because the refusal is raised during that call.
        prompts->act([&](const PromptRequest &request) {
            deleteMeanwhile();
            auto *remarks = request.dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"));
            remarks->setText(typed);
            prompts->accept(); // the refusal, said over the form
            request.dialog->accept();
            keptAfterRefusal = remarks->text();
            // The refused save left the form open, so it is dismissed here to let the click that
            // opened it return.
            request.dialog->reject();
        });
        click(page, "editAssessmentButton");
    } else if (form == QLatin1String("learner")) {
        const int ben
            = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Ben Otieno"), QStringLiteral("Grade 8"));
        QVERIFY(execSql(QStringLiteral("UPDATE students SET gender = 'Male' WHERE id = ?"), {ben}));
        // The record is read before the deletion, so the form holds a copy of a row that is about
        // to vanish. This dialog is driven directly and not run modally, so the steps follow in
        // line without a scripted act.
        StudentProfileDialog profile(db.studentById(ben), QString(), nullptr);
        deleteMeanwhile();
        child<QLineEdit>(&profile, "guardianNameEdit")->setText(typed);
        prompts->accept(); // the refusal, said over the form
        child<QPushButton>(&profile, "saveLearnerButton")->click();
        // A dialog's result starts as Rejected and changes when it is accepted, so this shows that
        // Save did not accept the form.
        QCOMPARE(profile.result(), int(QDialog::Rejected));
        keptAfterRefusal = child<QLineEdit>(&profile, "guardianNameEdit")->text();
    } else if (form == QLatin1String("store item")) {
        InventoryItemRecord item;
        item.itemName = QStringLiteral("Dry Maize");
        item.unit = QStringLiteral("Bags");
        item.quantityInStock = 100;
        item.unitCost = 4000;
        QVERIFY(db.saveInventoryItem(item));
        // The form opens on the row as the store lists it; value(0) gives a default-built record
        // if the list is empty.
        const InventoryItemRecord shown = db.inventoryItems().value(0);
        prompts->act([&](const PromptRequest &request) {
            deleteMeanwhile();
            request.dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(typed);
            prompts->accept(); // the refusal, said over the form
            request.dialog->accept();
            keptAfterRefusal = request.dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->text();
            request.dialog->reject();
        });
        // False is the expected answer: the save was refused and the form then dismissed, so
        // nothing was stored.
        QVERIFY(!FinanceActions::saveStoreItem(nullptr, &shown, true));
    } else {
        // The staff page's forms.
        const char *button = "editStaffButton";
        if (form == QLatin1String("payslip")) {
            // One payslip is expected, for Ann, and its month is the one the refusal names.
            QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), true), 1);
            button = "adjustPayslipButton";
        } else if (form == QLatin1String("subject")) {
            SubjectRecord subject;
            subject.code = QStringLiteral("AGR");
            subject.name = QStringLiteral("Agriculture");
            QVERIFY(db.saveSchoolSubject(subject));
            button = "editSubjectButton";
        } else if (form == QLatin1String("class")) {
            ClassStreamRecord stream;
            stream.gradeLevel = QStringLiteral("Grade 4");
            stream.streamName = QStringLiteral("East");
            stream.capacity = 45;
            stream.room = QStringLiteral("R1");
            stream.classTeacherName = QStringLiteral("Unassigned");
            QVERIFY(db.saveClassStream(stream));
            button = "editClassStreamButton";
        }
        // Built only after the record is stored, so that its tables list it when the row is
        // chosen.
        StaffPage page;
        if (form == QLatin1String("payslip"))
            chooseFormRow(child<QTableView>(page, "payrollTable"), 0);
        else if (form == QLatin1String("subject"))
            chooseFormRow(child<QTableWidget>(page, "subjectTable"), 0);
        else if (form == QLatin1String("class"))
            chooseFormRow(child<QTableWidget>(page, "classStreamTable"), 0);
        else
            chooseFormRow(child<QTableView>(page, "staffTable"), 0);
        if (form == QLatin1String("payslip")) {
            // The payslip form saves with the form open and stays with what
            // was typed after a refusal.
            prompts->act([&](const PromptRequest &request) {
                deleteMeanwhile();
                child<QDoubleSpinBox>(request.dialog, "basicSalarySpin")->setValue(60000);
                prompts->accept(); // the refusal, said over the form
                request.dialog->accept();
                // Formatted without decimals, so 60000.0 reads "60000", the text compared at the
                // end.
                keptAfterRefusal = QString::number(
                    child<QDoubleSpinBox>(request.dialog, "basicSalarySpin")->value(), 'f', 0);
                request.dialog->reject();
            });
        } else {
            // Staff member types into fullNameEdit, subject into nameEdit and class into roomEdit.
            const char *field = form == QLatin1String("staff member")
                ? "fullNameEdit"
                : (form == QLatin1String("subject") ? "nameEdit" : "roomEdit");
            // The form opens after this block ends: the field's name goes with
            // the answer.
            prompts->act([&, field](const PromptRequest &request) {
                deleteMeanwhile();
                child<QLineEdit>(request.dialog, field)->setText(typed);
                prompts->accept(); // the refusal, said over the form
                // These forms are saved through their own button, where the payslip form is
                // accepted directly.
                child<QPushButton>(request.dialog, "saveButton")->click();
                keptAfterRefusal = child<QLineEdit>(request.dialog, field)->text();
                request.dialog->reject();
            });
        }
        // The queued act runs within this click, so keptAfterRefusal is filled by the time it
        // returns.
        click(page, button);
    }

    // An answer left in the queue would mean an expected prompt, such as the refusal, never came;
    // prompts nobody scripted are counted in cleanup.
    QCOMPARE(prompts->pending(), 0);
    QStringList told;
    for (const PromptRequest &request : prompts->requests()) {
        // Forms and text boxes are the prompts being filled in, not messages to the user, so they
        // are left out of what was told.
        if (request.kind != PromptKind::Dialog && request.kind != PromptKind::Text)
            told << request.text;
    }
    // Said once, naming the record; no success after it.
    QCOMPARE(told, QStringList{refusal});
    QCOMPARE(keptAfterRefusal, form == QLatin1String("payslip") ? QStringLiteral("60000") : typed);
    // Never made anew.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0);
}

// Supplies main with an application object; the moc file is included after it because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestFormsOnADeletedRecord)
#include "tst_formsonadeletedrecord.moc"
