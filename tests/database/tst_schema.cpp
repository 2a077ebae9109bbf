#include "core/database/DataModelReferences.h"
#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase schemaDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// For statements that must succeed. QFAIL marks the test as failed and returns from this helper
// alone, so the calling test can still run on to its later checks; the first message in the log is
// then the one to read, and it holds the SQL with the driver's error.
void exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

// Lists one kind of object ("table", "index" or "trigger") by name. The sqlite_% filter drops
// SQLite's own objects, such as sqlite_sequence and the automatic indexes behind UNIQUE columns,
// so the counts cover only what the schema names itself. ORDER BY makes two lists comparable with
// a plain equality check.
QStringList names(const QSqlDatabase &db, const char *type)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                             "ORDER BY name"));
    q.addBindValue(QString::fromLatin1(type));
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// name:type:notnull for every column, sorted: migrated columns may stand at
// another position than in a new database, but nothing may be missing.
QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    // In table_info, field 1 is the name, 2 the declared type and 3 the NOT NULL flag, so a column
    // reads like "grade_level:TEXT:1". Defaults and the primary key flag are left out of the
    // comparison. An unknown table gives no rows and so an empty list, not an error.
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList out;
    while (q.next()) {
        out << QStringLiteral("%1:%2:%3")
                   .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    }
    out.sort();
    return out;
}

// Unlike columnsOf, this keeps the table's own column order, which suits a new database, where the
// position of each column is fixed by the definition.
QStringList orderedColumns(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList out;
    while (q.next())
        out << q.value(1).toString();
    return out;
}

// Gives -1 both when the statement fails and when it returns no row. The callers compare counts,
// which cannot be negative, so a misspelt table name shows up as a mismatch instead of passing as
// zero. A NULL result reads as 0.
int scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// QString::arg replaces both %1 marks, so "A1" gives admission number 'A1' and name 'Learner A1'.
// The text goes into the SQL literal as it is, so it must hold no single quote. Only columns that
// the old students tables below also have are named, which lets the same statement fill old and
// new files; status is left to its default.
QString insertStudent(const QString &admission)
{
    return QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, created_at) "
        "VALUES ('%1', 'Learner %1', 'F', '2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', "
        "'2026-01-01')")
        .arg(admission);
}

} // namespace

// Qt Test calls the private slots by name. A slot ending in _data feeds rows to the slot of the
// same name without the ending, so the two must be renamed together.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and, for the tests with data, before each data row, so no row
    // sees the tables or files of the one before it.
    void init() { env = std::make_unique<test::TestEnvironment>(); }
    // Destroys the environment right after the test instead of leaving that to the next assignment
    // in init, where the new environment would be built while the old one still existed.
    void cleanup() { env.reset(); }

    void newDatabaseHasWholeSchema();
    void secondPassChangesNothing();
    void oldDatabaseIsMigratedWithoutLoss();
    void classStreamsRebuildKeepsFirstOfDuplicates();
    void placesAndRestrictedKeysInEitherOrder_data();
    void placesAndRestrictedKeysInEitherOrder();
    void deletingLearnerIsRefusedByTheFile();
    void deletingParentIsRefusedByTheFile_data();
    void deletingParentIsRefusedByTheFile();
    void uniquenessRules_data();
    void uniquenessRules();
    void columnDefaults();

private:
    // Owned here and replaced for every test; it supplies the paths and new databases the tests
    // work on. It is null between cleanup and the next init.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestSchema::newDatabaseHasWholeSchema()
{
    env->freshDatabase();
    const QSqlDatabase db = schemaDb();
    // A new table changes this count on purpose: whoever adds one has to come here. The migration
    // test takes its expected table list from a new database instead, so it needs no such edit.
    QCOMPARE(names(db, "table").size(), 47);
    QVERIFY(names(db, "table").contains(QStringLiteral("lan_request_answers")));
    QVERIFY(names(db, "table").contains(QStringLiteral("batch_claims")));
    QVERIFY(names(db, "table").contains(QStringLiteral("lan_sign_in_failures")));
    QVERIFY(names(db, "table").contains(QStringLiteral("lan_enrolment_codes")));
    // The full list is compared in the byte order that ORDER BY name gives, so a new index must be
    // put at its sorted place. The underscore sorts before lower-case letters, and every idx_ name
    // comes before the uq_ names. There are 41 of the first and 6 of the second, 47 in all.
    QCOMPARE(names(db, "index"),
        QStringList({"idx_assessments_exam_year", "idx_assessments_student",
            "idx_assessments_student_subject", "idx_assessments_subject_rubric", "idx_attendance_date_status",
            "idx_attendance_status", "idx_bio_enroll_card_nocase", "idx_bio_enroll_person",
            "idx_bio_enroll_template_nocase", "idx_bio_enroll_user_nocase", "idx_book_loans_book",
            "idx_fee_tx_receipt_nocase", "idx_fee_tx_reference", "idx_fee_tx_student",
            "idx_fee_tx_student_amount", "idx_fee_tx_type", "idx_fee_tx_type_method_date",
            "idx_inventory_tx_date", "idx_lan_device_tokens_target_used", "idx_lan_request_answers_time",
            "idx_lan_sign_in_failures_source", "idx_lan_sign_in_failures_target",
            "idx_lan_sign_in_failures_time", "idx_library_books_isbn_nocase", "idx_parent_notices_open_batch",
            "idx_place_assessments_place_key", "idx_place_biometric_enrollments_card_key",
            "idx_place_dorm_allocations_bed_key", "idx_place_fee_structures_place_key",
            "idx_place_fee_transactions_reference_key", "idx_place_pocket_money_ledger_ref_key",
            "idx_pocket_money_student", "idx_punch_endpoint_user_time", "idx_punch_terminal_user_time",
            "idx_punch_time", "idx_punch_type_time", "idx_students_admission_nocase", "idx_students_grade",
            "idx_students_name_nocase", "idx_students_status_grade_gender_boarding",
            "idx_students_upi_nocase", "uq_place_assessments_place_key",
            "uq_place_biometric_enrollments_card_key", "uq_place_dorm_allocations_bed_key",
            "uq_place_fee_structures_place_key", "uq_place_fee_transactions_reference_key",
            "uq_place_pocket_money_ledger_ref_key"}));
    // Each table whose whole-table figures are kept is marked on every write
    // (12), each credential's version rises with its changes (5), every
    // admission and staff number handed out is kept (4), and each keyed
    // place clears a key its text was edited away from (6).
    QCOMPARE(names(db, "trigger").size(), 27);
    // Order matters here, so a column added to the definition of a new database must be added at
    // the same position in this list.
    QCOMPARE(orderedColumns(db, QStringLiteral("students")),
        QStringList({"id", "admission_no", "full_name", "gender", "dob", "nemis_upi", "grade_level", "stream",
            "pathway", "boarding_status", "guardian_name", "guardian_phone", "guardian_email", "status",
            "created_at", "curriculum_id", "transfer_notes", "blood_group", "allergies_notes",
            "admission_date", "birth_cert_no", "knec_assessment_no", "enrollment_type", "previous_school",
            "transfer_letter_no", "curriculum", "medical_conditions", "emergency_phone", "fee_locked",
            "guardian_phone_version"}));
    QSqlQuery q(db);
    // The stored CREATE TABLE text is read because the three-column rule belongs to the table
    // itself; its automatic index has a sqlite_ name and is left out by names().
    QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'classes_and_streams'"))
        && q.next());
    QVERIFY(q.value(0).toString().contains(QLatin1String("UNIQUE(curriculum_id, grade_level, stream_name)")));
    // Only class_teacher_id may hold NULL.
    QVERIFY(q.exec(
        QStringLiteral("SELECT name FROM pragma_table_info('classes_and_streams') WHERE \"notnull\" = 0 "
                       "AND pk = 0")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("class_teacher_id"));
    QVERIFY(!q.next());
}

void TestSchema::secondPassChangesNothing()
{
    // The path is kept so that the same file can be opened again below, after the manager has
    // closed it.
    const QString path = env->freshDatabase();
    QSqlDatabase db = schemaDb();
    QSqlQuery q(db);
    // There is no filter on type or name, so tables, indexes, triggers and SQLite's own entries
    // are all part of the snapshot. Automatic indexes have NULL as their sql, which reads as an
    // empty string on both sides.
    QVERIFY(q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")));
    QStringList before;
    while (q.next())
        before << q.value(0).toString() + q.value(1).toString() + q.value(2).toString();
    // Ends the select before the schema pass, so that no statement of this test is still active on
    // the connection while definitions may be changed.
    q.finish();
    // Goes in after the snapshot, as a row does not alter any definition. It is there for the last
    // check: a pass that dropped and remade the students table could leave the same definitions
    // but would lose this learner.
    exec(db, insertStudent(QStringLiteral("A1")));

    // The second pass is run in two ways: directly on the open connection, and then as part of
    // opening the existing file. Neither may alter a definition.
    QVERIFY(DatabaseManager::instance().createSchema());
    DatabaseManager::instance().close();
    QVERIFY(DatabaseManager::instance().initialize(path));
    // The handle from before belongs to the connection that was closed, so it is fetched again
    // from the manager.
    db = schemaDb();
    QSqlQuery again(db);
    QVERIFY(again.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")));
    QStringList after;
    while (again.next())
        after << again.value(0).toString() + again.value(1).toString() + again.value(2).toString();
    QCOMPARE(after, before);
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM students")), 1);
}

void TestSchema::oldDatabaseIsMigratedWithoutLoss()
{
    // The reference: a new database's definitions of every table and index.
    env->freshDatabase();
    // Maps each object's name to its CREATE statement. The query does not filter by type, so
    // triggers are in here as well, while automatic indexes fall out because their sql is NULL.
    // They need no copying, since SQLite makes them along with the table.
    QMap<QString, QString> reference;
    QStringList tables;
    {
        // The block ends the query before the manager closes this connection further down.
        QSqlQuery q(schemaDb());
        QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                      "AND name NOT LIKE 'sqlite_%'")));
        while (q.next())
            reference.insert(q.value(0).toString(), q.value(1).toString());
        tables = names(schemaDb(), "table");
    }
    // Taken from the new database while it is still open, so the migrated file is measured against
    // the current schema and not against a second list kept by hand.
    QMap<QString, QStringList> expectedColumns;
    for (const QString &t : tables)
        expectedColumns.insert(t, columnsOf(schemaDb(), t));
    // The reference now lives in the maps alone, and the manager is free to open another file.
    DatabaseManager::instance().close();

    // An older file: the tables that migrations extend, without those columns,
    // and a class-streams table without curricula or the three-column rule.
    const QMap<QString, QString> oldTables = {
        {"users",
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
            "full_name TEXT NOT NULL, role TEXT NOT NULL, password_salt TEXT NOT NULL, "
            "password_hash TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL)"},
        {"students",
            "CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, admission_no TEXT UNIQUE NOT NULL, "
            "full_name TEXT NOT NULL, gender TEXT NOT NULL, dob TEXT NOT NULL, nemis_upi TEXT NOT NULL, "
            "grade_level TEXT NOT NULL, stream TEXT NOT NULL, pathway TEXT NOT NULL, boarding_status TEXT "
            "NOT NULL, "
            "guardian_name TEXT NOT NULL, guardian_phone TEXT NOT NULL, guardian_email TEXT NOT NULL, "
            "status TEXT NOT NULL DEFAULT 'Active', created_at TEXT NOT NULL)"},
        {"staff",
            "CREATE TABLE staff (id INTEGER PRIMARY KEY AUTOINCREMENT, staff_no TEXT UNIQUE NOT NULL, "
            "full_name TEXT NOT NULL, tsc_number TEXT NOT NULL, role_department TEXT NOT NULL, "
            "phone TEXT NOT NULL, email TEXT NOT NULL, qualification TEXT NOT NULL, "
            "tpad_score REAL NOT NULL DEFAULT 85.0, basic_salary REAL NOT NULL DEFAULT 0.0, "
            "status TEXT NOT NULL DEFAULT 'Active')"},
        {"assessments",
            "CREATE TABLE assessments (id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
            "subject TEXT NOT NULL, term TEXT NOT NULL, academic_year TEXT NOT NULL, exam_type TEXT NOT "
            "NULL, "
            "score REAL NOT NULL, rubric_level TEXT NOT NULL, points INTEGER NOT NULL, "
            "competency_summary TEXT NOT NULL, teacher_remarks TEXT NOT NULL, assessed_at TEXT NOT NULL, "
            "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE)"},
        {"audit_logs",
            "CREATE TABLE audit_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, actor TEXT NOT NULL, "
            "action TEXT NOT NULL, details TEXT NOT NULL, created_at TEXT NOT NULL)"},
        {"classes_and_streams",
            "CREATE TABLE classes_and_streams (id INTEGER PRIMARY KEY AUTOINCREMENT, grade_level TEXT NOT "
            "NULL, "
            "stream_name TEXT NOT NULL, class_teacher_id INTEGER DEFAULT 0, "
            "class_teacher_name TEXT NOT NULL DEFAULT '', room TEXT NOT NULL DEFAULT '', "
            "capacity INTEGER NOT NULL DEFAULT 45, academic_year TEXT NOT NULL DEFAULT '2026', "
            "created_at TEXT NOT NULL, UNIQUE(grade_level, stream_name))"},
        {"school_subjects",
            "CREATE TABLE school_subjects (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL, "
            "name TEXT NOT NULL, department TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'Compulsory', "
            "applicable_grades TEXT NOT NULL DEFAULT 'All Grades', weekly_lessons INTEGER NOT NULL DEFAULT "
            "5, "
            "status TEXT NOT NULL DEFAULT 'Active', sort_order INTEGER NOT NULL DEFAULT 0, "
            "created_at TEXT NOT NULL)"},
    };
    const QString oldPath = env->path(QStringLiteral("old/school.sqlite3"));
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before open.
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("old"))));
    {
        // A connection name of its own keeps this file apart from the manager's connection. The
        // surrounding block matters too: the handle must be gone before removeDatabase, otherwise
        // Qt warns that the connection is still in use.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(oldPath);
        QVERIFY(old.open());
        // QMap walks the names alphabetically, so assessments is created before students, which it
        // refers to. SQLite accepts that, because it does not look for the parent table when a
        // foreign key is declared.
        for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
            // Leaves out the indexes and triggers, some of which need columns the old tables lack,
            // so the migration has to make them. The choice goes by name alone: an object of a new
            // kind with another prefix would be created here, and would fail if it named a missing
            // column, so its prefix must be added to this list.
            if (it.key().startsWith(QLatin1String("idx_")) || it.key().startsWith(QLatin1String("uq_place_"))
                || it.key().startsWith(QLatin1String("issued_"))
                || it.key().startsWith(QLatin1String("write_mark_"))
                || it.key().startsWith(QLatin1String("credential_version_"))
                || it.key().startsWith(QLatin1String("place_key_")))
                continue;
            // Takes the old definition where oldTables has one and the current definition for the
            // rest, so the file is old only in the seven tables listed above.
            exec(old, oldTables.value(it.key(), it.value()));
        }
        exec(old,
            QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                           "created_at) VALUES ('admin', 'Admin', 'Principal', 's', 'h', 'x')"));
        // The table is empty, so the three learners get ids 1 to 3, and the mark inserted next
        // belongs to OLD2.
        for (int i = 1; i <= 3; ++i)
            exec(old, insertStudent(QStringLiteral("OLD%1").arg(i)));
        exec(old,
            QStringLiteral("INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, "
                           "score, rubric_level, points, competency_summary, teacher_remarks, assessed_at) "
                           "VALUES (2, 'Mathematics', 'Term 1', '2025', 'CAT', 71, 'ME1', 6, '', '', 'x')"));
        exec(old,
            QStringLiteral("INSERT INTO audit_logs (actor, action, details, created_at) "
                           "VALUES ('system', 'OLD', 'before the chain', 'x')"));
        // The ids 7 and 9 are given with gaps so that a rebuild which numbered the rows again, as
        // 1 and 2, would be noticed. Other records may hold these ids, so they have to stay.
        exec(old,
            QStringLiteral("INSERT INTO classes_and_streams (id, grade_level, stream_name, room, created_at) "
                           "VALUES (7, 'Grade 4', 'East', 'R1', 'x'), (9, 'Grade 4', 'West', 'R2', 'x')"));
        // Closed and removed before initialize, so the manager is the only one with the file open
        // while it changes the tables.
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    // The whole migration happens in this call; everything after it only reads the result.
    QVERIFY(DatabaseManager::instance().initialize(oldPath));
    const QSqlDatabase db = schemaDb();
    QCOMPARE(names(db, "table"), tables);
    // The columns are compared by name, type and NOT NULL flag in sorted order, since ALTER TABLE
    // adds a column at the end while a new table may have it in the middle.
    for (const QString &t : tables)
        QCOMPARE(columnsOf(db, t), expectedColumns.value(t));
    // Counts indexes, which happen to be as many as the tables. None of the named ones was written
    // into the old file, so all 47 were made by the migration, as were the 27 triggers.
    QCOMPARE(names(db, "index").size(), 47);
    QCOMPARE(names(db, "trigger").size(), 27);

    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM users")), 1);
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
    // The old students table had none of these three columns, so the values come from the
    // migration. All three learners must have them, not just those added later.
    QCOMPARE(scalar(db,
                 QStringLiteral("SELECT COUNT(*) FROM students WHERE enrollment_type = 'NEW_ADMISSION' "
                                "AND curriculum = 'Kenyan CBC (2-6-3-3-3)' AND fee_locked = 0")),
        3);
    // The old mark has points 6, yet its new points_real reads 0.0: the column gets its default
    // and is not worked out from the older value.
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM assessments WHERE points_real = 0.0")), 1);
    // The entry written before the hash columns existed keeps both of them empty; the migration
    // does not work out hashes for it afterwards. A second row without hashes would also break the
    // count.
    QCOMPARE(scalar(db,
                 QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE prev_hash = '' AND entry_hash = ''")),
        1);
    // Checks two things at once: the rows kept their ids, and rows from a table that knew no
    // curriculum were placed under kenyan_cbc.
    QCOMPARE(scalar(db,
                 QStringLiteral("SELECT COUNT(*) FROM classes_and_streams "
                                "WHERE curriculum_id = 'kenyan_cbc' AND id IN (7, 9)")),
        2);
    QSqlQuery q(db);
    // The old table had UNIQUE(grade_level, stream_name), and SQLite's ALTER TABLE cannot replace
    // such a rule, so finding the new text here means the table was built again with its rows
    // carried over.
    QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'classes_and_streams'"))
        && q.next());
    QVERIFY(q.value(0).toString().contains(QLatin1String("UNIQUE(curriculum_id, grade_level, stream_name)")));
    // No setting was ever written to the old file by this test, so the answer comes from the
    // program's side when an old file is opened.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
}

void TestSchema::classStreamsRebuildKeepsFirstOfDuplicates()
{
    const QString path = env->path(QStringLiteral("streams/school.sqlite3"));
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("streams"))));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        // This table already has curriculum_id but no uniqueness rule at all, so it can hold rows
        // that the current rule forbids. It is the only table in the file; initialize has to make
        // all the others.
        exec(old,
            QStringLiteral("CREATE TABLE classes_and_streams (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "curriculum_id TEXT NOT NULL DEFAULT '', grade_level TEXT NOT NULL, stream_name "
                           "TEXT NOT NULL, "
                           "class_teacher_id INTEGER DEFAULT 0, class_teacher_name TEXT NOT NULL DEFAULT '', "
                           "room TEXT NOT NULL DEFAULT '', capacity INTEGER NOT NULL DEFAULT 45, "
                           "academic_year TEXT NOT NULL DEFAULT '2026', created_at TEXT NOT NULL)"));
        // Rows 3 and 5 differ only in their curriculum, '' against kenyan_cbc, and become the same
        // stream once the empty one is filled in. Row 8 has the same stream name under another
        // curriculum and grade, so it must not be taken for a duplicate.
        exec(old,
            QStringLiteral("INSERT INTO classes_and_streams (id, curriculum_id, grade_level, stream_name, "
                           "room, created_at) VALUES (3, '', 'Grade 5', 'North', 'first', 'x'), "
                           "(5, 'kenyan_cbc', 'Grade 5', 'North', 'second', 'x'), "
                           "(8, 'kenyan_844', 'Form 1', 'North', 'third', 'x')"));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    QVERIFY(DatabaseManager::instance().initialize(path));
    const QSqlDatabase db = schemaDb();
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT id, curriculum_id, room FROM classes_and_streams ORDER BY id")));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    // Row 3 had its empty curriculum filled with kenyan_cbc and won over row 5 by its lower id,
    // though row 5 had named the curriculum from the start. The room "first" shows that the kept
    // row's own data was kept, not merged with that of the dropped row.
    QCOMPARE(rows, QStringList({"3 kenyan_cbc first", "8 kenyan_844 third"}));
    // The rule now stands, so a repeat insert fails and the next open keeps the table.
    QVERIFY(
        !q.exec(QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                               "created_at) VALUES ('kenyan_cbc', 'Grade 5', 'North', 'x')")));
    // Opening the file once more must find the rule already in place and leave the two rows alone.
    DatabaseManager::instance().close();
    QVERIFY(DatabaseManager::instance().initialize(path));
    QCOMPARE(scalar(schemaDb(), QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 2);
}

// An older file whose marks cascade with their learner: the schema pass keys
// the marks and makes their unique index, and the foreign key is made
// RESTRICT by making the table again. Either step may have run first (a
// file opened by a version with only one of them), and neither loses what
// the other made: the key column and its index survive the rebuild, the
// rebuilt table is keyed, and twins stay both, named, without the index.
void TestSchema::placesAndRestrictedKeysInEitherOrder_data()
{
    // keysFirst says whether the foreign keys are made RESTRICT before the manager sees the file;
    // twins says whether the two marks stand for the same place. The four rows below cover each
    // combination once.
    QTest::addColumn<bool>("keysFirst");
    QTest::addColumn<bool>("twins");
    QTest::newRow("places then keys") << false << false;
    QTest::newRow("keys then places") << true << false;
    QTest::newRow("places then keys, twins") << false << true;
    QTest::newRow("keys then places, twins") << true << true;
}

void TestSchema::placesAndRestrictedKeysInEitherOrder()
{
    QFETCH(bool, keysFirst);
    QFETCH(bool, twins);
    const QString path = env->path(QStringLiteral("order/school.sqlite3"));
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("order"))));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        exec(old,
            QStringLiteral(
                "CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, admission_no TEXT "
                "UNIQUE NOT NULL, full_name TEXT NOT NULL, gender TEXT NOT NULL, dob TEXT NOT NULL, "
                "nemis_upi TEXT NOT NULL, grade_level TEXT NOT NULL, stream TEXT NOT NULL, pathway "
                "TEXT NOT NULL, boarding_status TEXT NOT NULL, guardian_name TEXT NOT NULL, "
                "guardian_phone TEXT NOT NULL, guardian_email TEXT NOT NULL, status TEXT NOT NULL "
                "DEFAULT 'Active', created_at TEXT NOT NULL)"));
        // Has CASCADE on the learner and no place_key column, so both steps still have work to do
        // on this table.
        exec(old,
            QStringLiteral(
                "CREATE TABLE assessments (id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER "
                "NOT NULL, subject TEXT NOT NULL, term TEXT NOT NULL, academic_year TEXT NOT NULL, "
                "exam_type TEXT NOT NULL, score REAL NOT NULL, rubric_level TEXT NOT NULL, points "
                "INTEGER NOT NULL, competency_summary TEXT NOT NULL, teacher_remarks TEXT NOT NULL, "
                "assessed_at TEXT NOT NULL, "
                "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE CASCADE)"));
        exec(old, insertStudent(QStringLiteral("OLD1")));
        // The first arg call fills %1 with the subject and the second fills %2 with the score.
        // Learner, term, year and exam type are the same for both marks, so the subject alone
        // decides whether they share a place.
        const QString mark = QStringLiteral(
            "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, "
            "rubric_level, points, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (1, '%1', 'Term 1', '2025', 'CAT', %2, 'ME1', 6, '', '', 'x')");
        exec(old, mark.arg(QStringLiteral("Mathematics")).arg(71));
        // "mathematics " differs from "Mathematics" in its first letter and the trailing space
        // only, and counts as the same subject in the key. With "English" the two marks have
        // different keys.
        exec(old, mark.arg(twins ? QStringLiteral("mathematics ") : QStringLiteral("English")).arg(64));
        // Runs the foreign key step by itself on the old connection, before any place key exists.
        // In the other rows nothing is done here, and both steps are left to initialize.
        if (keysFirst)
            restrictCascadingForeignKeys(old);
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    QVERIFY(DatabaseManager::instance().initialize(path));
    const QSqlDatabase db = schemaDb();
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'assessments'")) && q.next());
    const QString definition = q.value(0).toString();
    // One look at the stored definition covers both steps: no CASCADE is left, RESTRICT is there,
    // and the key column is part of the table whichever step ran last. On failure the definition
    // itself is printed.
    QVERIFY2(!definition.contains(QLatin1String("CASCADE")) && definition.contains(QLatin1String("RESTRICT"))
            && definition.contains(QLatin1String("place_key")),
        qPrintable(definition));
    // Twins are not merged or dropped, so both marks are there in all four cases, and the next
    // check makes sure that neither was left without a key.
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM assessments WHERE place_key = ''")), 0);
    // A unique index cannot be made over two equal keys, so it exists exactly when there are no
    // twins.
    QCOMPARE(names(db, "index").contains(QStringLiteral("uq_place_assessments_place_key")), !twins);
    // The two marks were inserted into an empty table and have ids 1 and 2, which is how the note
    // names them. Without twins the note must not mention them.
    QCOMPARE(DatabaseManager::instance().placeTwinsNote().contains(QLatin1String("rows 1, 2")), twins);
    // The file holds the place and the learner's marks whoever writes.
    QSqlQuery refused(db);
    // Holds with and without twins, since the foreign key does not depend on the unique index.
    QVERIFY(!refused.exec(QStringLiteral("DELETE FROM students WHERE id = 1")));
    if (!twins) {
        // Copies the place_key of row 1 with another score, 50 instead of 71, and is refused by
        // the unique index. With twins there is no such index, so the attempt is skipped.
        QVERIFY(!refused.exec(QStringLiteral("INSERT INTO assessments (student_id, subject, term, "
                                             "academic_year, exam_type, score, rubric_level, "
                                             "points, competency_summary, teacher_remarks, assessed_at, "
                                             "place_key) SELECT student_id, subject, "
                                             "term, academic_year, exam_type, 50, rubric_level, points, '', "
                                             "'', 'y', place_key FROM assessments "
                                             "WHERE id = 1")));
    }
    // Neither refused statement may have removed or added a mark.
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
}

void TestSchema::deletingLearnerIsRefusedByTheFile()
{
    env->freshDatabase();
    const QSqlDatabase db = schemaDb();
    // The learners get ids 1 and 2, and the book, dormitory, route and club below each get id 1.
    // The child statements rely on these numbers.
    exec(db, insertStudent(QStringLiteral("S1")));
    exec(db, insertStudent(QStringLiteral("S2")));
    exec(db,
        QStringLiteral(
            "INSERT INTO library_books (isbn, title, author, category) VALUES ('9', 'T', 'A', 'C')"));
    exec(db, QStringLiteral("INSERT INTO dormitories (house_name) VALUES ('Kilimanjaro')"));
    exec(db, QStringLiteral("INSERT INTO transport_routes (route_name) VALUES ('Route A')"));
    exec(
        db, QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')"));
    // One statement for each kind of record that hangs on a learner, with %1 standing for the
    // learner's id. Where a receipt number is needed it is built from the same mark, giving R1 and
    // R2 or P1 and P2, so the second learner does not clash with the first.
    const QStringList children = {
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, "
        "term, academic_year, tx_date, recorded_by) VALUES ('R%1', %1, 'PAYMENT', 'Tuition', 'Cash', '', "
        "'Term 1', "
        "'2026', 'x', 'x')",
        "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, rubric_level, "
        "points, "
        "competency_summary, teacher_remarks, assessed_at) VALUES (%1, 'Maths', 'Term 1', '2026', 'CAT', 50, "
        "'AE1', "
        "4, '', '', 'x')",
        "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (%1, '2026-02-02', 'Present', "
        "'')",
        "INSERT INTO book_loans (book_id, student_id, borrow_date, due_date) VALUES (1, %1, 'x', 'x')",
        "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, pass_type, "
        "reason, "
        "authorized_by, departure_time, expected_return_time, created_at) VALUES (%1, 'S', 'N', 'G', 'S', "
        "'Exeat', "
        "'r', 'a', 'x', 'x', 'x')",
        "INSERT INTO dorm_allocations (student_id, dormitory_id, assigned_at) VALUES (%1, 1, 'x')",
        "INSERT INTO transport_allocations (student_id, route_id) VALUES (%1, 1)",
        "INSERT INTO sickbay_visits (student_id, visit_date, symptoms) VALUES (%1, 'x', 'fever')",
        "INSERT INTO discipline_records (student_id, incident_date, category, description) VALUES (%1, 'x', "
        "'c', 'd')",
        "INSERT INTO certificate_collections (student_id, cert_type, collected_by, collection_date) "
        "VALUES (%1, 'KCPE', 'Parent', 'x')",
        "INSERT INTO cbc_projects (student_id, subject, project_title, term, academic_year, assessed_at) "
        "VALUES (%1, 'Science', 'Garden', 'Term 1', '2026', 'x')",
        "INSERT INTO club_memberships (club_id, student_id, term, academic_year) VALUES (1, %1, 'Term 1', "
        "'2026')",
        "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, tx_date) "
        "VALUES ('P%1', %1, 'DEPOSIT', 100, 'x')",
    };
    for (int student : {1, 2}) {
        for (const QString &sql : children)
            exec(db, sql.arg(student));
    }
    // Invoices and notices are written for the first learner only and are counted over the whole
    // table at the end. The notice refers to the learner by the admission number S1, not by id.
    exec(db,
        QStringLiteral("INSERT INTO fee_invoices (invoice_no, student_id, admission_no, student_name, "
                       "grade_level, stream, term, academic_year, due_date, created_at) "
                       "VALUES ('INV1', 1, 'S1', 'N', 'G', 'S', 'Term 1', '2026', 'x', 'x')"));
    exec(db,
        QStringLiteral("INSERT INTO parent_notices (notice_type, channel, recipient_name, recipient_contact, "
                       "student_admission, title, message_text, sent_at) "
                       "VALUES ('FEE_REMINDER', 'SMS', 'P', '07', 'S1', 't', 'm', 'x')"));

    // No foreign key takes a learner's records with her: the file itself
    // refuses the delete, whoever writes it.
    QSqlQuery refused(db);
    // SQLite enforces foreign keys per connection, and by default not at all, so the refusal also
    // shows that the manager's connection has them switched on.
    QVERIFY(!refused.exec(QStringLiteral("DELETE FROM students WHERE id = 1")));
    // The error text is checked so that a delete which failed for another reason, such as a locked
    // file or a syntax error, does not count as a refusal.
    QVERIFY2(refused.lastError().text().contains(QLatin1String("FOREIGN KEY")),
        qPrintable(refused.lastError().text()));
    // Must name the same 13 tables that the children statements fill; a new child table has to be
    // added in both places.
    const QStringList childTables = {"fee_transactions", "assessments", "attendance", "book_loans",
        "gate_passes", "dorm_allocations", "transport_allocations", "sickbay_visits", "discipline_records",
        "certificate_collections", "cbc_projects", "club_memberships", "pocket_money_ledger"};
    for (const QString &t : childTables) {
        // One restricting table is enough to refuse the delete, and a failed statement is undone
        // as a whole, so each learner must still have exactly one row in every table.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE student_id = 1").arg(t)), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE student_id = 2").arg(t)), 1);
    }
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM fee_invoices")), 1);
    QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM parent_notices")), 1);
}

void TestSchema::deletingParentIsRefusedByTheFile_data()
{
    // The names and types of these columns must match the QFETCH lines of the test, as they are
    // looked up by text at run time. The gone and kept tables are checked alike: one row must
    // remain in each.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("deletion");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");
    // The staff member comes first and gets id 1, which the four records after it use. The relief
    // assignment names the same person as both absent and relief teacher, which keeps the setup to
    // one staff row.
    const QStringList staff = {
        "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, qualification) "
        "VALUES ('T1', 'Teacher', '', 'Sciences', '', '', '')",
        "INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days) VALUES (1, 'W1', 'Gate', "
        "'Mon')",
        "INSERT INTO staff_payslips (staff_id, staff_no, staff_name, pay_period, generated_at) "
        "VALUES (1, 'T1', 'Teacher', '2026-01', 'x')",
        "INSERT INTO relief_assignments (date_iso, grade_level, day_of_week, slot_label, subject, "
        "absent_teacher_id, relief_teacher_id) VALUES ('x', 'G', 'Mon', 'P1', 'Maths', 1, 1)",
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, room) "
        "VALUES ('G', 'Mon', 'P1', 'Maths', 1, 'R')",
    };
    QTest::newRow("staff member") << staff << QStringLiteral("DELETE FROM staff")
                                  << QStringList({"teacher_duties", "staff_payslips"})
                                  << QStringList({"relief_assignments", "timetable_entries"});
    // The learner is the first statement in each of the remaining rows, because the loan, bed,
    // route or membership refers to student_id 1.
    const QString learner = insertStudent(QStringLiteral("S1"));
    QTest::newRow("library book") << QStringList({learner,
        "INSERT INTO library_books (isbn, title, author, category) "
        "VALUES ('9', 'T', 'A', 'C')",
        "INSERT INTO book_loans (book_id, student_id, borrow_date, "
        "due_date) VALUES (1, 1, 'x', 'x')"})
                                  << QStringLiteral("DELETE FROM library_books")
                                  << QStringList({"book_loans"}) << QStringList({"students"});
    QTest::newRow("dormitory") << QStringList({learner, "INSERT INTO dormitories (house_name) VALUES ('H')",
        "INSERT INTO dorm_allocations (student_id, dormitory_id, "
        "assigned_at) VALUES (1, 1, 'x')"})
                               << QStringLiteral("DELETE FROM dormitories")
                               << QStringList({"dorm_allocations"}) << QStringList({"students"});
    QTest::newRow("route") << QStringList({learner, "INSERT INTO transport_routes (route_name) VALUES ('R')",
        "INSERT INTO transport_allocations (student_id, route_id) VALUES (1, 1)"})
                           << QStringLiteral("DELETE FROM transport_routes")
                           << QStringList({"transport_allocations"}) << QStringList({"students"});
    QTest::newRow("club") << QStringList(
        {learner, "INSERT INTO cocurricular_clubs (club_name, category) VALUES ('C', 'X')",
            "INSERT INTO club_memberships (club_id, student_id, term, academic_year) "
            "VALUES (1, 1, 'Term 1', '2026')"})
                          << QStringLiteral("DELETE FROM cocurricular_clubs")
                          << QStringList({"club_memberships"}) << QStringList({"students"});
}

void TestSchema::deletingParentIsRefusedByTheFile()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, deletion);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    env->freshDatabase();
    const QSqlDatabase db = schemaDb();
    // The order of the list is the order of the inserts: parents have to be there before the
    // records that refer to them.
    for (const QString &sql : setup)
        exec(db, sql);
    // Refused by the file: what stood on the record is all still there.
    QSqlQuery refused(db);
    // The deletion has no WHERE clause, so it aims at every row of the parent table and must fail
    // as a whole.
    QVERIFY(!refused.exec(deletion));
    for (const QString &t : gone)
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)), 1);
    for (const QString &t : kept)
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)), 1);
}

void TestSchema::uniquenessRules_data()
{
    // Each data row has statements that must succeed and one that must not. Only the failure of
    // the last is checked, not its error text, so it has to be valid in all other respects for the
    // row to prove its rule.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("repeat");
    const QString learner = insertStudent(QStringLiteral("S1"));
    const QString staff
        = "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
          "qualification) VALUES ('T1', 'Teacher', '', 'Sciences', '', '', '')";
    // The status differs, Present against Absent, so the refusal rests on the learner and the
    // date: a changed status has to be an update, not a second row.
    QTest::newRow("attendance per day")
        << QStringList({learner,
               "INSERT INTO attendance (student_id, att_date, status, remarks) "
               "VALUES (1, '2026-02-02', 'Present', '')"})
        << QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                          "VALUES (1, '2026-02-02', 'Absent', '')");
    // The first insert names no curriculum and gets the default kenyan_cbc; the second spells it
    // out. They clash only because the default is stored as a real value, as NULLs would count as
    // different in a UNIQUE rule.
    QTest::newRow("stream per curriculum")
        << QStringList({"INSERT INTO classes_and_streams (grade_level, stream_name, created_at) "
                        "VALUES ('Grade 4', 'East', 'x')"})
        << QStringLiteral(
               "INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, created_at) "
               "VALUES ('kenyan_cbc', 'Grade 4', 'East', 'x')");
    // The two payslips differ in generated_at only, so making one again for the same person and
    // month is refused however much later it is done.
    QTest::newRow("payslip per period")
        << QStringList({staff,
               "INSERT INTO staff_payslips (staff_id, staff_no, staff_name, pay_period, "
               "generated_at) VALUES (1, 'T1', 'T', '2026-01', 'x')"})
        << QStringLiteral(
               "INSERT INTO staff_payslips (staff_id, staff_no, staff_name, pay_period, generated_at) "
               "VALUES (1, 'T1', 'T', '2026-01', 'y')");
    // Subject and teacher both differ, which shows that the rule is about the class's day and
    // slot: a class has one lesson at a time.
    QTest::newRow("lesson per slot")
        << QStringList(
               {"INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, "
                "room) VALUES ('G4', 'Mon', 'P1', 'Maths', 1, 'R')"})
        << QStringLiteral(
               "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, "
               "room) VALUES ('G4', 'Mon', 'P1', 'English', 2, 'R')");
    // The second bed is in another house, dormitory 2, and is refused all the same, so the rule is
    // on the learner alone. The route below works in the same way.
    QTest::newRow("one bed per learner")
        << QStringList({learner, "INSERT INTO dormitories (house_name) VALUES ('H1'), ('H2')",
               "INSERT INTO dorm_allocations (student_id, dormitory_id, assigned_at) VALUES (1, 1, 'x')"})
        << QStringLiteral(
               "INSERT INTO dorm_allocations (student_id, dormitory_id, assigned_at) VALUES (1, 2, 'x')");
    QTest::newRow("one route per learner")
        << QStringList({learner, "INSERT INTO transport_routes (route_name) VALUES ('A'), ('B')",
               "INSERT INTO transport_allocations (student_id, route_id) VALUES (1, 1)"})
        << QStringLiteral("INSERT INTO transport_allocations (student_id, route_id) VALUES (1, 2)");
    // Repeats the same club, learner, term and year in full.
    QTest::newRow("membership per term")
        << QStringList({learner, "INSERT INTO cocurricular_clubs (club_name, category) VALUES ('C', 'X')",
               "INSERT INTO club_memberships (club_id, student_id, term, academic_year) "
               "VALUES (1, 1, 'Term 1', '2026')"})
        << QStringLiteral("INSERT INTO club_memberships (club_id, student_id, term, academic_year) "
                          "VALUES (1, 1, 'Term 1', '2026')");
    // A subject code is unique by itself: naming kenyan_844 does not make room for a second MAT.
    QTest::newRow("subject code across curricula")
        << QStringList({"INSERT INTO school_subjects (code, name, department, created_at) "
                        "VALUES ('MAT', 'Maths', 'Sciences', 'x')"})
        << QStringLiteral("INSERT INTO school_subjects (curriculum_id, code, name, department, created_at) "
                          "VALUES ('kenyan_844', 'MAT', 'Maths', 'Sciences', 'x')");
    // Nothing is set up here, so learner 42 does not exist and the foreign key refuses the row
    // instead of a uniqueness rule.
    QTest::newRow("learner of another table")
        << QStringList()
        << QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                          "VALUES (42, '2026-02-02', 'Present', '')");
}

void TestSchema::uniquenessRules()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, repeat);
    env->freshDatabase();
    const QSqlDatabase db = schemaDb();
    for (const QString &sql : setup)
        exec(db, sql);
    QSqlQuery q(db);
    // The setup went through exec, which reports any failure, so by this point the first row is
    // known to be in the file or the test has already been marked as failed.
    QVERIFY(!q.exec(repeat));
}

void TestSchema::columnDefaults()
{
    env->freshDatabase();
    const QSqlDatabase db = schemaDb();
    // Each of the five inserts names only the columns it has to and leaves out those read back
    // below, so the values come from the column definitions.
    exec(db,
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification) VALUES ('T1', 'Teacher', '', 'Sciences', '', '', '')"));
    exec(db,
        QStringLiteral(
            "INSERT INTO inventory_items (item_code, item_name, category) VALUES ('I1', 'Chalk', 'S')"));
    exec(db, QStringLiteral("INSERT INTO dormitories (house_name) VALUES ('H1')"));
    exec(db,
        QStringLiteral(
            "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
            "device_user_id, template_hash, enrolled_at) VALUES ('STUDENT', 1, 'A', 'N', '1', 'h', 'x')"));
    exec(db,
        QStringLiteral("INSERT INTO classes_and_streams (grade_level, stream_name, created_at) "
                       "VALUES ('Grade 4', 'East', 'x')"));
    // Each subquery reads the single row of its table, and || joins several defaults into one text
    // so they can be compared together. If one of them were NULL, the whole joined text would be
    // NULL and the comparison would fail.
    QSqlQuery q(db);
    QVERIFY(
        q.exec(QStringLiteral(
            "SELECT (SELECT tpad_score FROM staff), (SELECT unit || min_reorder_level FROM inventory_items), "
            "(SELECT gender || bed_capacity FROM dormitories), (SELECT finger_index FROM "
            "biometric_enrollments), "
            "(SELECT curriculum_id || capacity || academic_year FROM classes_and_streams)"))
        && q.next());
    QCOMPARE(q.value(0).toDouble(), 85.0);
    // Unit Pcs followed by reorder level 10. The text also depends on the number being stored as
    // an integer, since a REAL would be joined as 10.0.
    QCOMPARE(q.value(1).toString(), QStringLiteral("Pcs10"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("Boys40"));
    QCOMPARE(q.value(3).toInt(), 6);
    // Three defaults in a row: curriculum kenyan_cbc, capacity 45 and academic year 2026.
    QCOMPARE(q.value(4).toString(), QStringLiteral("kenyan_cbc452026"));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file rather than in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
