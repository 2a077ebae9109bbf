/*
 * Checks that a record cannot be deleted while other rows refer to it, and that a refused delete
 * changes nothing. The references come from the schema's foreign keys and from the declared text
 * references; for each one insertDeclaredRow builds a parent and a child, and
 * DatabaseManager::deleteRecord is asked to take the parent. Further tests cover a record another
 * desk removed, rows added between the question and the delete, a file whose keys still cascade,
 * and the sources themselves, searched for DELETE statements. Each test row runs on a new database
 * with a Principal signed in, so no test leans on another's rows.
 */
#include "core/database/DataModelReferences.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OwnSchema.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;

namespace {

// A reference found in the schema or the declaration: rows of `child` whose
// `columns` hold the `targetColumns` of a `parent` record.
struct StandingReference
{
    QString parent;
    QString child;
    // These two lists pair up by position: columns[0] of the child holds targetColumns[0] of the
    // parent. The test walks both with one index, so they must have the same length.
    QStringList columns;
    QStringList targetColumns;
    // Empty for a foreign key. Where it is set, the test writes `kind` into this column of the
    // child along with the reference columns.
    QString kindColumn;
    QString kind;
};

// Every reference of the school's own schema (its foreign keys) and every
// declared reference by text.
QList<StandingReference> everyStandingReference()
{
    QList<StandingReference> found;
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("SELECT m.name, p.\"table\", p.\"from\", p.\"to\" FROM sqlite_master m, "
                          "pragma_foreign_key_list(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.id"));
    // SQLite reports a null target when a key names only the parent table, meaning its primary
    // key. The null reads as empty text here and "id" takes its place, so a staff_id that just
    // references staff gives columns {staff_id} and targetColumns {id}.
    while (q.next())
        found.append({q.value(1).toString(), q.value(0).toString(), {q.value(2).toString()},
            {q.value(3).toString().isEmpty() ? QStringLiteral("id") : q.value(3).toString()}, {}, {}});
    // A declaration is written from the parent's side, the other way round from a foreign key:
    // declared.table is stood on, and reference.table holds the rows that stand on it.
    for (const TableDeclaration &declared : dataModelDeclarations()) {
        for (const TextReference &reference : declared.referencedBy)
            found.append({declared.table, reference.table, reference.columns, reference.targetColumns,
                reference.kindColumn, reference.kind});
    }
    return found;
}

// Shared by all inserts of the run and not set back between tests, so that generated numbers and
// texts differ from row to row and do not collide in unique columns.
int insertSerial = 0;

// One row of `table` with every required column filled, the given columns
// set, and a parent made for each foreign key not given; its id.
qint64 insertDeclaredRow(const QString &table, QVariantHash given = {})
{
    // Works from the live schema: first a parent for each foreign key, then a value for each
    // column that needs one, then the insert. A new required column is therefore filled without a
    // change here.
    QSqlDatabase db = test::testConnection();
    QSqlQuery keys(db);
    keys.exec(QStringLiteral("SELECT \"from\", \"table\" FROM pragma_foreign_key_list('%1')").arg(table));
    QList<QPair<QString, QString>> parents;
    while (keys.next())
        parents.append({keys.value(0).toString(), keys.value(1).toString()});
    // Parents go in before the child, because the child's key must find its row. The recursion
    // ends at tables without foreign keys, so it needs a schema in which the keys not given form
    // no ring.
    for (const auto &[column, parent] : std::as_const(parents)) {
        // A key the caller gave is left as it is, which is how a test ties a child to one
        // particular parent. Any other key of that child still gets a new parent of its own.
        if (!given.contains(column))
            given.insert(column, insertDeclaredRow(parent));
    }
    QSqlQuery info(db);
    info.exec(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')")
                  .arg(table));
    QStringList columns;
    QVariantList values;
    // The loop follows the table's columns, not the hash, so a name in `given` that the table does
    // not have is passed over without an error.
    while (info.next()) {
        const QString column = info.value(0).toString();
        if (given.contains(column)) {
            columns << column;
            values << given.value(column);
        } else if (info.value(2).toInt() == 1 && info.value(3).isNull() && info.value(4).toInt() == 0) {
            // Reached only for a column whose absence would fail the insert: NOT NULL, without a
            // default, and outside the primary key. Nullable and defaulted columns stay out of the
            // statement, and SQLite hands out the id.
            const QString type = info.value(1).toString().toUpper();
            columns << column;
            ++insertSerial;
            // Matched by part of the type name, so INTEGER and BIGINT both count as whole numbers.
            // A text column gets its own name and the serial: full_name at serial 12 becomes
            // "full_name-12".
            if (type.contains(QLatin1String("INT")))
                values << insertSerial;
            else if (type.contains(QLatin1String("REAL")))
                values << 1.5;
            else
                values << QStringLiteral("%1-%2").arg(column).arg(insertSerial);
        }
    }
    QSqlQuery insert(db);
    // Names cannot be bound in SQL, so the table and columns go into the text, while values are
    // bound in the order the columns were collected. Three columns give "(?, ?, ?)".
    insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(table, columns.join(QStringLiteral(", ")),
                           QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    for (const QVariant &value : std::as_const(values))
        insert.addBindValue(value);
    // The insert that failed may be a parent several calls down, so the warning names the table.
    // The 0 returned tells callers of the failure; they check for an id above 0.
    if (!insert.exec()) {
        qWarning("%s: %s", qPrintable(table), qPrintable(insert.lastError().text()));
        return 0;
    }
    return insert.lastInsertId().toLongLong();
}

int deletesCount(const QString &sql, const QVariantList &values = {})
{
    return test::scalarOf(sql, values).toInt();
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot named without that ending, and init and cleanup run around each row.
class TestRecordDeletes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyRecordSomethingStandsOnRefusesItsDelete_data();
    void everyRecordSomethingStandsOnRefusesItsDelete();
    void deleteOfRecordAlreadyGoneSaysSo_data();
    void deleteOfRecordAlreadyGoneSaysSo();
    void markAndProjectDeletesAreAuditedByWhatTheyWere_data();
    void markAndProjectDeletesAreAuditedByWhatTheyWere();
    void referenceAddedByAnotherDeskDuringTheQuestionRefuses();
    void olderFilesCascadesBecomeRefusalsKeepingEveryRow();
    void noDeleteStatementBypassesTheOnePath();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestRecordDeletes::init()
{
    // The order matters: the sign-in comes last because the store judges an account by its row in
    // the file that is open.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
}

void TestRecordDeletes::cleanup()
{
    // DatabaseManager is one shared instance that outlives env, so the account is replaced by
    // empty values while the database is still there. Otherwise the next row could start with this
    // one's Principal.
    test::signInAs(QString(), QString(), 0, QString());
    env.reset();
}

void TestRecordDeletes::everyRecordSomethingStandsOnRefusesItsDelete_data()
{
    // The rows come from the schema and the declaration, not from a list:
    // a new table that stands on another is a new row by itself.
    env = std::make_unique<test::TestEnvironment>();
    // QtTest calls a _data slot before init, so no database is open yet and there would be no
    // schema to read. The environment is dropped again at the end, and init makes a new one for
    // each row.
    env->freshDatabase();
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("targetColumns");
    QTest::addColumn<QString>("kindColumn");
    QTest::addColumn<QString>("kind");
    for (const StandingReference &reference : everyStandingReference()) {
        // The columns are part of the row's name because one table can refer to another through
        // more than one column. A row reads like "attendance on students by student_id", and a
        // reference by two columns joins them with a plus.
        QTest::addRow("%s on %s by %s", qPrintable(reference.child), qPrintable(reference.parent),
            qPrintable(reference.columns.join(QLatin1Char('+'))))
            << reference.parent << reference.child << reference.columns << reference.targetColumns
            << reference.kindColumn << reference.kind;
    }
    env.reset();
}

// Staff › Remove took the member's payslips, paid ones too, and a learner's
// delete her marks, register and welfare records, by the schema's cascades.
void TestRecordDeletes::everyRecordSomethingStandsOnRefusesItsDelete()
{
    QFETCH(QString, parent);
    QFETCH(QString, child);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, targetColumns);
    QFETCH(QString, kindColumn);
    QFETCH(QString, kind);
    DatabaseManager &db = DatabaseManager::instance();

    // Both tables are named for a person and a retirement is offered where
    // the table has a status.
    const TableDeclaration *parentDeclared = declarationOf(parent);
    const TableDeclaration *childDeclared = declarationOf(child);
    // A table without a declaration has no noun for the refusal to use, so a new table with a
    // foreign key fails here until it is declared.
    QVERIFY2(parentDeclared, qPrintable(parent + QStringLiteral(" has no declaration")));
    QVERIFY2(childDeclared, qPrintable(child + QStringLiteral(" has no declaration")));

    const qint64 parentId = insertDeclaredRow(parent);
    QVERIFY(parentId > 0);
    QVariantHash given;
    // The child takes its values from the stored parent, so one loop serves ids and texts alike:
    // with columns {a, b} and targetColumns {x, y}, a gets the parent's x and b its y.
    for (int i = 0; i < columns.size(); ++i) {
        given.insert(columns.at(i),
            test::scalarOf(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(targetColumns.at(i), parent),
                {parentId}));
    }
    // Left out, this column would hold a generated text or nothing, and the child would not be the
    // declared reference under test.
    if (!kindColumn.isEmpty())
        given.insert(kindColumn, kind);
    const qint64 childId = insertDeclaredRow(child, given);
    QVERIFY(childId > 0);
    // Counted once both rows are in, so that these are the figures the refused delete has to leave
    // as they are.
    const int children = deletesCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(child));
    const int entries = deletesCount(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));
    // Read while the parent exists. The same name is expected in the refusal now and in the audit
    // entry after the row is gone.
    const QString parentName = recordName(test::testConnection(), parent, parentId);
    QVERIFY(!parentName.isEmpty());

    RecordDelete request;
    request.table = parent;
    request.id = parentId;
    request.auditAction = QStringLiteral("TEST_DELETE");
    QString error;
    QVERIFY(!db.deleteRecord(request, &error));
    QVERIFY2(error.contains(parentName), qPrintable(error));
    // The refusal must count the one child made above under its declared noun, in the form "1
    // mark".
    QVERIFY2(error.contains(QStringLiteral("1 %1").arg(childDeclared->noun)), qPrintable(error));
    // A table with a retireColumn must also have at least one value in retireTo, since the first
    // of them is what the message has to offer instead of the delete.
    if (!parentDeclared->retireColumn.isEmpty())
        QVERIFY2(error.contains(parentDeclared->retireTo.constFirst()), qPrintable(error));
    // A refusal leaves no trace: the parent is still there, the children are as many as before,
    // and the audit log has not grown.
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(parent), {parentId}), 1);
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(child)), children);
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), entries);
    // The question before the delete gives the same answer.
    QString refusal;
    QVERIFY(db.recordDeleteRefusal(parent, parentId, &refusal));
    QCOMPARE(refusal, error);
    // The schema refuses too, for a writer that went round the path.
    if (targetColumns == QStringList{QStringLiteral("id")} && kindColumn.isEmpty()
        && deletesCount(
               QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_list('%1') WHERE \"table\" = ?")
                   .arg(child),
               {parent})
            > 0) {
        // Sent straight to SQLite, past deleteRecord. The condition above limits this to real
        // foreign keys on id, because a reference by text is known only to the declaration and no
        // key would stop the statement.
        QVERIFY(!test::execSql(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(parent), {parentId}));
        QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(child)), children);
    }

    // Once nothing stands on it, the record goes, audited by its name.
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(child), {childId}));
    // The very request that was refused now passes, which shows that the child row alone stood in
    // its way.
    QVERIFY2(db.deleteRecord(request, &error), qPrintable(error));
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(parent), {parentId}), 0);
    const QPair<QString, QString> entry = test::lastAuditEntry();
    QCOMPARE(entry.first, QStringLiteral("TEST_DELETE"));
    QCOMPARE(entry.second,
        QStringLiteral("Deleted %1 %2; nothing else went with it").arg(parentDeclared->noun, parentName));
}

void TestRecordDeletes::deleteOfRecordAlreadyGoneSaysSo_data()
{
    QTest::addColumn<QString>("table");
    // Each name here must also be a key of `roads` in the test. A name without one would yield an
    // empty std::function, and calling that throws.
    for (const char *table : {"students", "staff", "library_books", "classes_and_streams", "school_subjects",
             "assessments", "cbc_projects", "exam_papers", "gate_passes"})
        QTest::newRow(table) << QString::fromLatin1(table);
}

// "Staff record removed successfully." after another desk had removed Ann;
// a deleted mark and a pass that never was deleted again "succeeded".
void TestRecordDeletes::deleteOfRecordAlreadyGoneSaysSo()
{
    QFETCH(QString, table);
    DatabaseManager &db = DatabaseManager::instance();
    // Each table is deleted through its own method of DatabaseManager, so every one of the nine
    // has to pass on the refusal and its text, not just the common path beneath them.
    const QHash<QString, std::function<bool(int, QString *)>> roads = {
        {"students", [&](int i, QString *e) { return db.deleteStudent(i, e); }},
        {"staff", [&](int i, QString *e) { return db.deleteStaffMember(i, e); }},
        {"library_books", [&](int i, QString *e) { return db.deleteLibraryBook(i, e); }},
        {"classes_and_streams", [&](int i, QString *e) { return db.deleteClassStream(i, e); }},
        {"school_subjects", [&](int i, QString *e) { return db.deleteSchoolSubject(i, e); }},
        {"assessments", [&](int i, QString *e) { return db.deleteAssessment(i, e); }},
        {"cbc_projects", [&](int i, QString *e) { return db.deleteCbcProject(i, e); }},
        {"exam_papers", [&](int i, QString *e) { return db.deleteExamPaper(i, e); }},
        {"gate_passes", [&](int i, QString *e) { return db.deleteGatePass(i, e); }},
    };
    const qint64 id = insertDeclaredRow(table);
    QVERIFY(id > 0);
    // Nothing refers to the row just made, so the other desk's plain DELETE goes through and
    // leaves this desk holding an id that was valid a moment ago.
    QVERIFY(test::otherDeskWrites(QStringLiteral("DELETE FROM %1 WHERE id = %2").arg(table).arg(id)));
    const int entries = deletesCount(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));
    QString error;
    QVERIFY(!roads.value(table)(int(id), &error));
    QVERIFY2(error.contains(QLatin1String("already removed (by another desk)")), qPrintable(error));
    // A delete that removed nothing must not be audited, or the log would tell of a removal this
    // desk did not make.
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), entries);
}

void TestRecordDeletes::markAndProjectDeletesAreAuditedByWhatTheyWere_data()
{
    // The expected details are whole texts, so they fix the order of the parts (learner, subject,
    // exam or title, term and year, score) and the one decimal of 78.0.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("details");
    QTest::newRow("mark") << "assessments"
                          << "ASSESSMENT_DELETED"
                          << "Deleted mark Amina Wanjiru (ADM-001), Mathematics, Opener Term 1 2026: 78.0; "
                             "nothing else went with it";
    // The test does not set the 20.0 itself: columns it leaves out are filled by insertDeclaredRow
    // or by the table's defaults.
    QTest::newRow("CBC project")
        << "cbc_projects"
        << "CBC_PROJECT_DELETED"
        << "Deleted CBC project Amina Wanjiru (ADM-001), Mathematics \u201cModel\u201d "
           "Term 1 2026: 78.0/20.0; nothing else went with it";
}

// Deleting a mark or a CBC project left no trace, while every other delete
// of the desk did.
void TestRecordDeletes::markAndProjectDeletesAreAuditedByWhatTheyWere()
{
    QFETCH(QString, table);
    QFETCH(QString, action);
    QFETCH(QString, details);
    DatabaseManager &db = DatabaseManager::instance();
    // Made by insertLearner because the audit text must show a known name and admission number;
    // insertDeclaredRow would have made up both.
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    // One set of values serves both tables, since insertDeclaredRow skips names the table lacks:
    // project_title matters for the project and exam_type for the mark.
    const qint64 id = insertDeclaredRow(table,
        {{"student_id", learner}, {"subject", "Mathematics"}, {"exam_type", "Opener"}, {"term", "Term 1"},
            {"academic_year", "2026"}, {"score", 78.0}, {"project_title", "Model"}});
    QVERIFY(id > 0);
    QString error;
    QVERIFY2(table == QLatin1String("assessments") ? db.deleteAssessment(int(id), &error)
                                                   : db.deleteCbcProject(int(id), &error),
        qPrintable(error));
    const QPair<QString, QString> entry = test::lastAuditEntry();
    QCOMPARE(entry.first, action);
    QCOMPARE(entry.second, details);
}

// A mark posted by another desk while "Delete student …?" stood was taken
// by the Yes: the store reads what stands under its own write lock.
void TestRecordDeletes::referenceAddedByAnotherDeskDuringTheQuestionRefuses()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    QString refusal;
    // The return value says that the question could be answered; the text says whether something
    // stands in the way. It must be empty here, so that the later refusal can only come from the
    // rows the other desk adds.
    QVERIFY(db.studentDeleteRefusal(learner, &refusal));
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    // The question stands; another desk records a mark and a register day.
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, "
                       "rubric_level, points, competency_summary, teacher_remarks, assessed_at) VALUES "
                       "(%1, 'Mathematics', 'Term 1', '2026', 'Opener', 78, 'ME', 3, '', '', 'x'); "
                       "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES "
                       "(%1, '2026-03-02', 'Present', '');")
            .arg(learner)));
    QString error;
    QVERIFY(!db.deleteStudent(learner, &error));
    // Compared only as far as the bracket, which leaves the mark's own description open, while the
    // register day below is compared with its date and status.
    QVERIFY2(error.contains(QLatin1String("Learner Amina Wanjiru (ADM-001) cannot be deleted: 1 mark (")),
        qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("1 register day (2026-03-02 Present)")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Set the learner's status to Transferred or Left instead")),
        qPrintable(error));
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM assessments")), 1);
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);
}

// A school file of before keeps every row; its cascades refuse from then on,
// with the tables' indexes, triggers and handed-out ids as they were.
void TestRecordDeletes::olderFilesCascadesBecomeRefusalsKeepingEveryRow()
{
    const QString path = env->path(QStringLiteral("older/school.sqlite3"));
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("older"))));
    {
        // The connection and its query live in this block only, because removeDatabase must run
        // after every handle to the connection is gone; Qt warns otherwise and the connection may
        // stay in use.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery q(old);
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys = ON")));
        for (const SchemaObject &object : ownSchemaObjects()) {
            // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have no SQL, and names
            // starting with sqlite_ are reserved. Both appear by themselves along with the tables,
            // and trying to create them would fail.
            if (object.sql.isEmpty() || object.name.startsWith(QLatin1String("sqlite_")))
                continue;
            QString sql = object.sql;
            // Turns the present schema into one whose keys cascade. The objects are created in the
            // order listed, so a table has to come before its indexes and triggers.
            sql.replace(QLatin1String("ON DELETE RESTRICT"), QLatin1String("ON DELETE CASCADE"));
            QVERIFY2(q.exec(sql), qPrintable(sql + q.lastError().text()));
        }
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO students (id, admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, created_at) VALUES "
            "(1, 'ADM-001', 'Amina Wanjiru', 'F', '', '', 'Grade 4', 'East', '', 'Day', '', '', '', 'x')")));
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO staff (id, staff_no, full_name, tsc_number, role_department, "
                                  "phone, email, qualification) VALUES (1, 'STF-001', 'Ann Achieng', '', "
                                  "'Teaching', '', '', '')")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO staff_payslips (id, staff_id, staff_no, staff_name, pay_period, net_pay, "
            "payment_status, payment_ref, generated_at) VALUES (5, 1, 'STF-001', 'Ann Achieng', '2026-03', "
            "32746.65, 'PAID', 'BANK-REF-0042', 'x'), (9, 1, 'STF-001', 'Ann Achieng', '2026-04', 1, "
            "'GENERATED', '', 'x')")));
        // The highest payslip id handed out is kept past a deleted one.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM staff_payslips WHERE id = 9")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (1, '2026-03-02', "
            "'Present', '')")));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    QVERIFY(DatabaseManager::instance().initialize(path));
    DatabaseManager &db = DatabaseManager::instance();
    // Signed in to the older file itself: the store judges the account by
    // its row in the file open, and this file held none.
    test::signInAs(QStringLiteral("Principal"));

    // Asks for the keys as SQLite has parsed them, not for a word in the SQL text, so this covers
    // each foreign key of every table.
    QCOMPARE(
        deletesCount(QStringLiteral("SELECT COUNT(*) FROM sqlite_master m, pragma_foreign_key_list(m.name) p "
                                    "WHERE m.type = 'table' AND UPPER(p.on_delete) = 'CASCADE'")),
        0);
    // Every table, index and trigger is the program's own again.
    QStringList own;
    QStringList stored;
    for (const SchemaObject &object : ownSchemaObjects()) {
        if (!object.name.startsWith(QLatin1String("sqlite_")))
            own << object.type + QLatin1Char(' ') + object.name;
    }
    QSqlQuery q(test::testConnection());
    QVERIFY(
        q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")));
    while (q.next()) {
        stored << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        // Tables are compared by definition, where an empty text means no difference; indexes and
        // triggers are matched only by type and name in the loop below.
        if (q.value(0).toString() == QLatin1String("table"))
            QCOMPARE(ownTableDifference(q.value(1).toString(), q.value(2).toString()), QString());
    }
    for (const QString &object : std::as_const(own))
        QVERIFY2(stored.contains(object), qPrintable(object));
    QCOMPARE(deletesCount(
                 QStringLiteral("SELECT COUNT(*) FROM staff_payslips WHERE payment_ref = 'BANK-REF-0042'")),
        1);
    // The highest payslip left is 5, so a counter rebuilt from the rows would hand out 6 next and
    // in time 9 again. Reading 9 shows that the counter itself was carried over.
    QCOMPARE(
        deletesCount(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'staff_payslips'")), 9);
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);

    QString error;
    QVERIFY(!db.deleteStaffMember(1, &error));
    // This is payslip 5 from above. Under the cascading key the same delete would have taken it
    // along with Ann's record.
    QVERIFY2(error.contains(QLatin1String("1 payslip (2026-03 PAID, net 32746.65)")), qPrintable(error));
    QVERIFY(!db.deleteStudent(1, &error));
    QVERIFY2(error.contains(QLatin1String("1 register day")), qPrintable(error));
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM staff_payslips")), 1);
    QCOMPARE(deletesCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);

    // A backup of such a file is the program's own file, not a stranger's.
    QSqlQuery older(test::testConnection());
    QVERIFY(older.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'book_loans'"))
        && older.next());
    // Only the delete action is changed back, so the last check requires ownTableDifference to see
    // no difference between a cascading and a refusing key.
    QString cascading = older.value(0).toString();
    cascading.replace(QLatin1String("ON DELETE RESTRICT"), QLatin1String("ON DELETE CASCADE"));
    QCOMPARE(ownTableDifference(QStringLiteral("book_loans"), cascading), QString());
}

// Every delete of a record goes through DatabaseManager::deleteRecord: a
// statement of its own may delete only from a table nothing stands on.
void TestRecordDeletes::noDeleteStatementBypassesTheOnePath()
{
    QSet<QString> stoodOn;
    // Only parents are collected. A table that merely refers to others is not in the set, and a
    // DELETE on it elsewhere is allowed.
    for (const StandingReference &reference : everyStandingReference())
        stoodOn.insert(reference.parent);
    // Guards the search below: with no references read, the set would be empty and each statement
    // found would pass.
    QVERIFY(stoodOn.contains(QStringLiteral("students")));
    // The percent sign belongs to the name, so "DELETE FROM %1" is captured as the table "%1",
    // which is no parent's name and passes. Case and line breaks between the words make no
    // difference.
    static const QRegularExpression statement(
        QStringLiteral("DELETE\\s+FROM\\s+\"?([A-Za-z_%0-9]+)"), QRegularExpression::CaseInsensitiveOption);
    // tests/database/<this file>: the sources are two folders up.
    const QString core
        = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../../core"));
    QDirIterator files(core, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // This one source may delete from such tables and may contain the name deleteRowById; in
        // any other .cpp under core either of them fails the test. It is not counted in `read`.
        if (path.endsWith(QLatin1String("DataModelReferences.cpp")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        ++read;
        QVERIFY2(!text.contains(QLatin1String("deleteRowById")), qPrintable(path));
        for (auto it = statement.globalMatch(text); it.hasNext();) {
            const QString table = it.next().captured(1);
            QVERIFY2(!stoodOn.contains(table),
                qPrintable(QStringLiteral("%1 deletes from %2 apart from the delete path").arg(path, table)));
        }
    }
    // QDirIterator reports a missing folder simply as no files, and the loop would then pass
    // having checked nothing. Requiring more than 100 sources shows that the right folder was
    // read.
    QVERIFY(read > 100);
}

// Supplies a main without a GUI. The .moc include after it is needed because a class with Q_OBJECT
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordDeletes)
#include "tst_recorddeletes.moc"
