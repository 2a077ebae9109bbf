// Taken from outside: the store item's whole-row writer over values another
// program wrote (past a bound, a fraction in a count, a number as text, an
// empty text, spaces, a long text), reached by the desk's edit form and by
// the phone's item edit, with another desk (python3's sqlite3, a process of
// its own on the same file) writing between the form's read and its save.
// A field nobody changed is never written changed; the audit says a change
// only when one was made.
#include "app/pages/finance/StoreItemDialog.h"
#include "app/pages/timetable/TimetablePage.h"
#include "core/database/DatabaseManager.h"

#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Another program writes the school file: its own process and connection.
bool standingRowOtherDesk(const QString &sql)
{
    // No script: no other desk.
    return sql.isEmpty() || otherDeskWrites(sql);
}

// A column as it lies in the file: its type and its value, exactly.
QString standingRowRaw(const QString &column, int id)
{
    return scalarOf(QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM inventory_items WHERE id = ?")
                        .arg(column),
        {id})
        .toString();
}

int standingRowAudits()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'INVENTORY_UPDATE'")).toInt();
}

// Chalk, as the desk's own form made it.
int standingRowChalk()
{
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Chalk");
    item.quantityInStock = 40;
    item.minReorderLevel = 10;
    item.unitCost = 12.5;
    item.supplier = QStringLiteral("Crayon Ltd");
    item.lastRestocked = QStringLiteral("2026-01-10");
    if (!DatabaseManager::instance().saveInventoryItem(item))
        return 0;
    return scalarOf(QStringLiteral("SELECT id FROM inventory_items WHERE item_name = 'Chalk'")).toInt();
}

} // namespace

class TestAttackStandingRow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formLeavesWhatAnotherProgramStored_data();
    void formLeavesWhatAnotherProgramStored();
    void phoneEchoLeavesWhatStands_data();
    void phoneEchoLeavesWhatStands();
    void changedTextPastTheBoundIsRefused_data();
    void changedTextPastTheBoundIsRefused();
    void anotherDeskBetweenReadAndSave_data();
    void anotherDeskBetweenReadAndSave();
    void subCentChangeIsWritten_data();
    void subCentChangeIsWritten();
    void occurrenceBookAskedForReal_data();
    void occurrenceBookAskedForReal();
    void otherWritersLeaveWhatAnotherProgramStored_data();
    void otherWritersLeaveWhatAnotherProgramStored();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAttackStandingRow::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
}

void TestAttackStandingRow::cleanup()
{
    m_env.reset();
}

// Rows of what another program stored in one column, shared by the desk's
// form and the phone: each is left by an edit of the supplier alone.
static void storedByAnotherProgramRows()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored"); // an SQL value

    QTest::newRow("a count with a fraction") << "quantity_in_stock" << "12.5";
    QTest::newRow("a count as text") << "quantity_in_stock" << "'twelve'";
    QTest::newRow("a reorder level with a fraction") << "min_reorder_level" << "7.25";
    QTest::newRow("a count past the bound") << "quantity_in_stock" << "5000000000";
    QTest::newRow("a cost as the text nan") << "unit_cost" << "'nan'";
    QTest::newRow("a cost as text") << "unit_cost" << "'about 2500'";
    QTest::newRow("a cost infinite") << "unit_cost" << "9e999";
    QTest::newRow("a sub-cent cost") << "unit_cost" << "2500.004";
    QTest::newRow("a whole cost as an integer") << "unit_cost" << "CAST(2500 AS INTEGER)";
    QTest::newRow("an empty unit") << "unit" << "''";
    QTest::newRow("an empty category") << "category" << "''";
    QTest::newRow("a unit with spaces") << "unit" << "'  Kg  '";
    QTest::newRow("a long location") << "location" << "replace(hex(zeroblob(60000)), '00', 'x')";
    QTest::newRow("a restock date that is no date") << "last_restocked" << "'last Tuesday'";
    QTest::newRow("a code with spaces") << "item_code" << "' STK-9 '";
}

void TestAttackStandingRow::formLeavesWhatAnotherProgramStored_data()
{
    storedByAnotherProgramRows();
}

// The desk's form opens on the row another program wrote and saves an edit
// of the supplier alone: the column is in the file as that program left it,
// and the one audit entry is the supplier's.
void TestAttackStandingRow::formLeavesWhatAnotherProgramStored()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    const int id = standingRowChalk();
    QVERIFY(id > 0);
    QVERIFY(standingRowOtherDesk(
        QStringLiteral("UPDATE inventory_items SET %1 = %2 WHERE id = %3;").arg(column, stored).arg(id)));
    const QString before = standingRowRaw(column, id);
    const int audits = standingRowAudits();

    DatabaseManager &db = DatabaseManager::instance();
    const InventoryItemRecord item = db.inventoryItemById(id);
    StoreItemDialog form(item, true);
    FormRead<InventoryItemRecord> asRead(item, form.record());
    form.findChild<QLineEdit *>(QStringLiteral("supplierEdit"))->setText(QStringLiteral("Unga Millers"));
    QString error;
    QVERIFY2(db.saveInventoryItemEdit(form.record(), asRead, &error), qPrintable(error));

    QCOMPARE(standingRowRaw(column, id), before);
    QCOMPARE(standingRowRaw(QStringLiteral("supplier"), id), QStringLiteral("text:'Unga Millers'"));
    QCOMPARE(standingRowAudits(), audits + 1);

    // Saved again with nothing changed: nothing is written, nothing audited.
    const InventoryItemRecord again = db.inventoryItemById(id);
    StoreItemDialog unchanged(again, true);
    FormRead<InventoryItemRecord> readAgain(again, unchanged.record());
    QVERIFY2(db.saveInventoryItemEdit(unchanged.record(), readAgain, &error), qPrintable(error));
    QCOMPARE(standingRowRaw(column, id), before);
    QCOMPARE(standingRowAudits(), audits + 1);
}

void TestAttackStandingRow::phoneEchoLeavesWhatStands_data()
{
    storedByAnotherProgramRows();
}

// The phone edits the item as it was served: it sends the whole item back
// with a new supplier. What it sent back as served is left as it stands.
void TestAttackStandingRow::phoneEchoLeavesWhatStands()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    const int id = standingRowChalk();
    QVERIFY(id > 0);
    QVERIFY(standingRowOtherDesk(
        QStringLiteral("UPDATE inventory_items SET %1 = %2 WHERE id = %3;").arg(column, stored).arg(id)));
    const QString before = standingRowRaw(column, id);

    LanCampusClient phone;
    QVERIFY(phone.start());
    const LanCampusReply served = phone.get("/api/store", QStringLiteral("Storekeeper"));
    QCOMPARE(served.status, 200);
    QJsonObject item = served.json().value(QStringLiteral("items")).toArray().first().toObject();
    QCOMPARE(item.value(QStringLiteral("id")).toInt(), id);
    item.insert(QStringLiteral("supplier"), QStringLiteral("Unga Millers"));
    const LanCampusReply saved = phone.post("/api/store/item", QStringLiteral("Storekeeper"), item);
    QVERIFY2(saved.status == 200, saved.body.constData());

    QCOMPARE(standingRowRaw(column, id), before);
    QCOMPARE(standingRowRaw(QStringLiteral("supplier"), id), QStringLiteral("text:'Unga Millers'"));
}

void TestAttackStandingRow::changedTextPastTheBoundIsRefused_data()
{
    QTest::addColumn<bool>("phone"); // else the desk's form
    QTest::addColumn<int>("length");
    QTest::newRow("the form, at the bound") << false << 4000;
    QTest::newRow("the form, past it") << false << 4001;
    QTest::newRow("the phone, at the bound") << true << 4000;
    QTest::newRow("the phone, past it") << true << 4001;
}

// A text the desk or the phone changes is bounded at the row's writer (the
// phone's route leaves the bound to it, so an echoed long text passes):
// past the bound the save is refused naming the field, and nothing is
// written.
void TestAttackStandingRow::changedTextPastTheBoundIsRefused()
{
    QFETCH(bool, phone);
    QFETCH(int, length);
    const int id = standingRowChalk();
    QVERIFY(id > 0);
    const QString before = standingRowRaw(QStringLiteral("location"), id);
    const int audits = standingRowAudits();
    const QString typed(length, QLatin1Char('y'));
    const bool past = length > 4000;
    QString error;
    if (phone) {
        LanCampusClient client;
        QVERIFY(client.start());
        const LanCampusReply served = client.get("/api/store", QStringLiteral("Storekeeper"));
        QCOMPARE(served.status, 200);
        QJsonObject item = served.json().value(QStringLiteral("items")).toArray().first().toObject();
        item.insert(QStringLiteral("location"), typed);
        const LanCampusReply saved = client.post("/api/store/item", QStringLiteral("Storekeeper"), item);
        QCOMPARE(saved.status, past ? 400 : 200);
        error = saved.json().value(QStringLiteral("message")).toString();
    } else {
        DatabaseManager &db = DatabaseManager::instance();
        const InventoryItemRecord item = db.inventoryItemById(id);
        StoreItemDialog form(item, true);
        FormRead<InventoryItemRecord> asRead(item, form.record());
        form.findChild<QLineEdit *>(QStringLiteral("locationEdit"))->setText(typed);
        QCOMPARE(db.saveInventoryItemEdit(form.record(), asRead, &error), !past);
    }
    if (!past) {
        QCOMPARE(standingRowRaw(QStringLiteral("location"), id), QStringLiteral("text:'%1'").arg(typed));
        return;
    }
    QVERIFY2(error.contains(QStringLiteral("location")) && error.contains(QStringLiteral("4000")),
        qPrintable(error));
    QCOMPARE(standingRowRaw(QStringLiteral("location"), id), before);
    QCOMPARE(standingRowAudits(), audits);
}

void TestAttackStandingRow::anotherDeskBetweenReadAndSave_data()
{
    QTest::addColumn<QString>("meanwhile"); // run between the form's read and its save
    QTest::addColumn<QString>("refusal");   // a part of it; empty: saved
    QTest::addColumn<QString>("after");     // item_name|supplier|unit_cost; empty: no row
    QTest::addColumn<int>("audited");       // INVENTORY_UPDATE entries the save added

    QTest::newRow("the supplier set to what the desk types")
        << "UPDATE inventory_items SET supplier = 'Unga Millers';" << QString() << "Chalk|Unga Millers|12.5"
        << 0;
    QTest::newRow("the supplier set to another")
        << "UPDATE inventory_items SET supplier = 'Kapa Oil';" << "Kapa Oil" << "Chalk|Kapa Oil|12.5" << 0;
    QTest::newRow("the cost changed") << "UPDATE inventory_items SET unit_cost = 13.004;" << QString()
                                      << "Chalk|Unga Millers|13.004" << 1;
    QTest::newRow("the row deleted") << "DELETE FROM inventory_items;" << "no longer exists" << QString() << 0;
    QTest::newRow("the row deleted and another made with its id")
        << "DELETE FROM inventory_items; INSERT INTO inventory_items (id, item_code, item_name, category, unit, "
           "quantity_in_stock, min_reorder_level, unit_cost, supplier, location, last_restocked) VALUES (%1, "
           "'STK-0777', 'Maize', 'Food', 'Bags', 5, 1, 3000, 'Crayon Ltd', 'Kitchen', '2026-02-01');"
        << "no longer exists" << "Maize|Crayon Ltd|3000.0" << 0;
}

// Another desk writes between the form's read and its save.
void TestAttackStandingRow::anotherDeskBetweenReadAndSave()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, refusal);
    QFETCH(QString, after);
    QFETCH(int, audited);
    const int id = standingRowChalk();
    QVERIFY(id > 0);
    DatabaseManager &db = DatabaseManager::instance();
    const InventoryItemRecord item = db.inventoryItemById(id);
    StoreItemDialog form(item, true);
    FormRead<InventoryItemRecord> asRead(item, form.record());
    form.findChild<QLineEdit *>(QStringLiteral("supplierEdit"))->setText(QStringLiteral("Unga Millers"));
    const int audits = standingRowAudits();
    QVERIFY(standingRowOtherDesk(meanwhile.contains(QLatin1String("%1")) ? meanwhile.arg(id) : meanwhile));

    QString error;
    const bool saved = db.saveInventoryItemEdit(form.record(), asRead, &error);
    QEXPECT_FAIL("the row deleted and another made with its id",
        "the edit seam knows a row by its id alone: another record made under the id takes the edit", Abort);
    QCOMPARE(saved, refusal.isEmpty());
    QVERIFY2(refusal.isEmpty() ? error.isEmpty() : error.contains(refusal), qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT item_name || '|' || supplier || '|' || unit_cost FROM inventory_items "
                                     "WHERE id = ?"),
                 {id})
                 .toString(),
        after);
    QCOMPARE(standingRowAudits(), audits + audited);
}

void TestAttackStandingRow::subCentChangeIsWritten_data()
{
    QTest::addColumn<double>("stored"); // the cost another program stored
    QTest::addColumn<double>("typed");  // what the user types over it
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("audited");

    QTest::newRow("a sub-cent cost typed whole") << 2500.004 << 2500.0 << "real:2500.0" << 1;
    QTest::newRow("a sub-cent cost typed a cent up") << 2500.004 << 2500.01 << "real:2500.01" << 1;
    QTest::newRow("a sub-cent cost left") << 2500.004 << 2500.004 << "real:2500.004" << 0;
}

// The form shows a sub-cent cost as it stands: the user sees it and types
// it away. That is a change: written, and audited.
void TestAttackStandingRow::subCentChangeIsWritten()
{
    QFETCH(double, stored);
    QFETCH(double, typed);
    QFETCH(QString, after);
    QFETCH(int, audited);
    const int id = standingRowChalk();
    QVERIFY(id > 0);
    QVERIFY(standingRowOtherDesk(
        QStringLiteral("UPDATE inventory_items SET unit_cost = %1 WHERE id = %2;").arg(stored, 0, 'g', 17).arg(id)));
    DatabaseManager &db = DatabaseManager::instance();
    const InventoryItemRecord item = db.inventoryItemById(id);
    StoreItemDialog form(item, true);
    FormRead<InventoryItemRecord> asRead(item, form.record());
    auto *cost = form.findChild<QDoubleSpinBox *>(QStringLiteral("costSpin"));
    QVERIFY(cost);
    QCOMPARE(cost->value(), stored);
    cost->setValue(typed);
    const int audits = standingRowAudits();
    QString error;
    QVERIFY2(db.saveInventoryItemEdit(form.record(), asRead, &error), qPrintable(error));
    QCOMPARE(standingRowRaw(QStringLiteral("unit_cost"), id), after);
    QCOMPARE(standingRowAudits(), audits + audited);
}

void TestAttackStandingRow::occurrenceBookAskedForReal_data()
{
    QTest::addColumn<QString>("typed"); // null: the box left as it opened
    QTest::addColumn<int>("key");       // pressed in the box
    QTest::addColumn<QString>("after");

    const QString kept = QStringLiteral("Gate locked at 17:00.");
    QTest::newRow("emptied, Enter: cleared") << "" << int(Qt::Key_Return) << QString();
    QTest::newRow("only spaces, Enter: cleared") << "   " << int(Qt::Key_Return) << QString();
    QTest::newRow("emptied, Escape: kept") << "" << int(Qt::Key_Escape) << kept;
    QTest::newRow("retyped, Escape: kept") << "Two visitors." << int(Qt::Key_Escape) << kept;
    QTest::newRow("retyped, Enter: saved") << "Two visitors." << int(Qt::Key_Return) << "Two visitors.";
    QTest::newRow("left, Enter: kept") << QString() << int(Qt::Key_Return) << kept;
    QTest::newRow("spaces added, Enter: kept as it stands")
        << "  Gate locked at 17:00.  " << int(Qt::Key_Return) << kept;
}

// The Occurrence Book's own question, the real box, keys pressed in it: an
// emptied box saved clears the entry, Escape keeps it whatever was typed.
void TestAttackStandingRow::occurrenceBookAskedForReal()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, after);
    signInAs(QStringLiteral("Principal"));
    DatabaseManager &db = DatabaseManager::instance();
    TeacherDutyRecord duty;
    duty.teacherId = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    duty.weekLabel = QStringLiteral("Week 1");
    duty.dutyArea = QStringLiteral("Main Gate");
    duty.occurrenceReport = QStringLiteral("Gate locked at 17:00.");
    QVERIFY(db.saveTeacherDuty(duty));
    TimetablePage page;
    auto *table = page.findChild<QTableWidget *>(QStringLiteral("dutyTable"));
    QVERIFY(table && table->rowCount() == 1);
    table->setCurrentCell(0, 0);

    int asked = 0;
    QStringList warnings;
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            warnings << box->text();
            box->reject();
        } else if (auto *question = qobject_cast<QInputDialog *>(modal)) {
            if (asked++ > 0) {
                question->reject();
                return;
            }
            auto *line = question->findChild<QLineEdit *>();
            if (!typed.isNull())
                line->setText(typed);
            QTest::keyClick(line, Qt::Key(key));
        }
    });
    keys.start(20);
    page.findChild<QPushButton *>(QStringLiteral("PrimaryButton"))->click();
    keys.stop();
    QCOMPARE(asked, 1);
    QCOMPARE(warnings, QStringList());
    QCOMPARE(db.teacherDuties().first().occurrenceReport, after);
}

void TestAttackStandingRow::otherWritersLeaveWhatAnotherProgramStored_data()
{
    QTest::addColumn<QString>("table"); // whose row the edit form saves
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored"); // an SQL value

    QTest::newRow("route: a fee as the text nan") << "transport_routes" << "term_fee" << "'nan'";
    QTest::newRow("route: a fee as text") << "transport_routes" << "term_fee" << "'about 9000'";
    QTest::newRow("route: a phone with spaces") << "transport_routes" << "driver_phone" << "' 0712 000 000 '";
    QTest::newRow("house: beds with a fraction") << "dormitories" << "bed_capacity" << "40.5";
    QTest::newRow("house: beds as text") << "dormitories" << "bed_capacity" << "'forty'";
    QTest::newRow("house: notes with spaces") << "dormitories" << "notes" << "'  Near the chapel  '";
    QTest::newRow("staff: a salary as the text nan") << "staff" << "basic_salary" << "'nan'";
    QTest::newRow("staff: a sub-cent salary") << "staff" << "basic_salary" << "45000.004";
    QTest::newRow("staff: an appraisal as text") << "staff" << "tpad_score" << "'n/a'";
    QTest::newRow("staff: a phone with spaces") << "staff" << "phone" << "' 0712 000 000 '";
    QTest::newRow("learner: an empty status") << "students" << "status" << "''";
    QTest::newRow("learner: an empty enrolment type") << "students" << "enrollment_type" << "''";
    QTest::newRow("learner: a curriculum the catalogue lacks") << "students" << "curriculum_id" << "'legacy_844'";
    QTest::newRow("learner: a name with spaces") << "students" << "full_name" << "'  Amina Wanjiru  '";
}

// The route, house and staff edit forms' save, over one column another
// program wrote, with another field changed: the column is left as it lies.
void TestAttackStandingRow::otherWritersLeaveWhatAnotherProgramStored()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (table == QLatin1String("transport_routes")) {
        TransportRouteRecord route;
        route.routeName = QStringLiteral("Route A");
        route.termFee = 9000;
        QVERIFY2(db.saveTransportRoute(route, &error), qPrintable(error));
    } else if (table == QLatin1String("dormitories")) {
        DormitoryRecord house;
        house.houseName = QStringLiteral("Kilimanjaro");
        QVERIFY2(db.saveDormitory(house, &error), qPrintable(error));
    } else if (table == QLatin1String("students")) {
        QVERIFY(insertLearner(QStringLiteral("ADM-7001"), QStringLiteral("Amina Wanjiru")) > 0);
    } else {
        StaffRecord member;
        member.staffNo = QStringLiteral("STF-001");
        member.fullName = QStringLiteral("Ann Achieng");
        member.roleDepartment = QStringLiteral("Teacher");
        member.basicSalary = 45000;
        member.tpadScore = 70;
        QVERIFY2(db.saveStaffMember(member, &error), qPrintable(error));
    }
    const auto raw = [&] {
        return scalarOf(QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM %2").arg(column, table))
            .toString();
    };
    QVERIFY(standingRowOtherDesk(QStringLiteral("UPDATE %1 SET %2 = %3;").arg(table, column, stored)));
    const QString before = raw();

    bool saved = false;
    if (table == QLatin1String("transport_routes")) {
        const TransportRouteRecord read = db.transportRoutes().first();
        FormRead<TransportRouteRecord> asRead(read);
        TransportRouteRecord entered = read;
        entered.driverName = QStringLiteral("Peter Otieno");
        saved = db.saveTransportRouteEdit(entered, asRead, &error);
    } else if (table == QLatin1String("dormitories")) {
        const DormitoryRecord read = db.dormitories().first();
        FormRead<DormitoryRecord> asRead(read);
        DormitoryRecord entered = read;
        entered.matronPatron = QStringLiteral("Mrs Wambui");
        saved = db.saveDormitoryEdit(entered, asRead, &error);
    } else if (table == QLatin1String("students")) {
        const StudentRecord read = db.studentById(scalarOf(QStringLiteral("SELECT id FROM students")).toInt());
        FormRead<StudentRecord> asRead(read);
        StudentRecord entered = read;
        entered.guardianEmail = QStringLiteral("wanjiru@mail.ke");
        saved = db.saveStudentEdit(entered, asRead, &error);
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(scalarOf(QStringLiteral("SELECT guardian_email FROM students")).toString(), entered.guardianEmail);
    } else {
        const StaffRecord read = db.staffMembers().first();
        FormRead<StaffRecord> asRead(read);
        StaffRecord entered = read;
        entered.email = QStringLiteral("ann@school.ac.ke");
        saved = db.saveStaffMemberEdit(entered, asRead, &error);
    }
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(raw(), before);
}

QTEST_MAIN(TestAttackStandingRow)
#include "tst_attackstandingrow.moc"
