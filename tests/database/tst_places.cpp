/*
 * Tests that a record of the school's database stands once at its place, meaning the set of
 * columns a table declares as naming one real thing. Some tests hold the declared places against
 * the schema of a fresh file and against the SQL text in the program's sources. The others drive
 * DatabaseManager: they store a record, keep the table's rows as text, try to add a twin, and
 * check that the refusal names the record that stands and that the rows are unchanged. Writes of
 * another desk go round DatabaseManager, so the rules of the file itself are tested too. Each test
 * and each data row begins on a new database with two learners.
 */
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QtTest>

using namespace orvanta;

namespace {

// Every row of a table, every column, as text: "the file unchanged" is this
// before and after.
QStringList tableRows(const QString &table)
{
    // Rows come in rowid order, so first() is the oldest row and its first cell is the table's
    // first column; later tests rely on both. A NULL and an empty text look alike here. A failed
    // query gives one row that carries the error text, so a comparison with good rows fails and
    // shows the reason.
    QStringList rows;
    QSqlQuery q(test::testConnection());
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
        return {QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Tables whose names begin with sqlite_ belong to SQLite itself (sqlite_sequence, for one) and
// hold no records of the school, so they need no declaration.
QStringList schemaTables()
{
    QStringList tables;
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name"));
    while (q.next())
        tables << q.value(0).toString();
    return tables;
}

QStringList tableColumns(const QString &table)
{
    QStringList columns;
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        columns << q.value(1).toString();
    return columns;
}

// The column lists of the table's unique indexes (its own rules and made ones).
QList<QStringList> uniqueColumnSets(const QString &table)
{
    // Works in two steps: index_list names the table's indexes (name in field 1, unique flag in
    // field 2), then index_info lists the columns of each unique one (name in field 2). Columns
    // keep their order in the index, so a caller that looks up a set must give the columns in that
    // same order.
    QList<QStringList> sets;
    QSqlQuery list(test::testConnection());
    list.exec(QStringLiteral("PRAGMA index_list(%1)").arg(table));
    QStringList unique;
    while (list.next()) {
        if (list.value(2).toInt() == 1)
            unique << list.value(1).toString();
    }
    // The names are gathered before this loop, so the list query has been read to its end when the
    // queries for single indexes run.
    for (const QString &index : std::as_const(unique)) {
        QSqlQuery info(test::testConnection());
        info.exec(QStringLiteral("PRAGMA index_info(%1)").arg(index));
        QStringList columns;
        while (info.next())
            columns << info.value(2).toString();
        sets << columns;
    }
    return sets;
}

// Every keyed place's stored key is the key of its row's texts: a writer
// that left it empty or stale would let a twin pass the file's index.
QStringList rowsWithAWrongKey()
{
    // Works the key out anew from the stored texts instead of trusting the writer. A wrong row is
    // named by table, key column and rowid, as in "fee_transactions.reference_key row 2", so a
    // failed comparison with the empty list shows where to look.
    QStringList wrong;
    for (const Place &place : dataModelPlaces()) {
        if (place.keyColumn.isEmpty())
            continue;
        // The positions in this list matter below: 0 is the rowid, 1 the stored key, 2 the place's
        // condition and from 3 on the texts that make the key. A place without a condition selects
        // the constant 1, which reads as true for each row.
        QStringList columns{QStringLiteral("rowid"), place.keyColumn,
            place.holds.isEmpty() ? QStringLiteral("1") : QStringLiteral("(%1)").arg(place.holds)};
        for (const PlaceColumn &column : place.keyedColumns())
            columns << column.column;
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), place.table));
        while (q.next()) {
            QStringList texts;
            // Starts at 3 to skip the rowid, the stored key and the condition. The texts must stay
            // in the order of keyedColumns(), since they are handed to placeKey() as a plain list.
            for (int i = 3; i < columns.size(); ++i)
                texts << q.value(i).toString();
            // A row outside the place's condition, such as a withdrawal beside wallet top-ups, is
            // expected to have the stored form of an empty key. Both sides are compared in the
            // form storedPlaceKey() gives, not as the raw key.
            const QString key = q.value(2).toBool() ? placeKey(place, texts) : QString();
            if (q.value(1).toString() != storedPlaceKey(key))
                wrong << QStringLiteral("%1.%2 row %3")
                             .arg(place.table, place.keyColumn, q.value(0).toString());
        }
    }
    return wrong;
}

// A PAYMENT that differs between tests in learner, reference and amount alone. It has no receipt
// number or date; a test that looks for the date in a refusal has to set txDate itself.
FeeTransactionRecord payment(int learner, const QString &reference, double amount)
{
    FeeTransactionRecord record;
    record.studentId = learner;
    record.txType = QStringLiteral("PAYMENT");
    record.votehead = QStringLiteral("Tuition");
    record.paymentMethod = QStringLiteral("M-Pesa");
    record.referenceCode = reference;
    record.amount = amount;
    record.term = QStringLiteral("Term 1");
    record.academicYear = QStringLiteral("2026");
    return record;
}

// The grade, term, year and exam are fixed, so two calls with one learner and one subject describe
// the same place whatever the score. A test that wants another place, or another spelling of this
// one, changes the fields afterwards.
AssessmentRecord mark(int learner, const QString &subject, double score)
{
    AssessmentRecord record;
    record.studentId = learner;
    record.gradeLevel = QStringLiteral("Grade 4");
    record.subject = subject;
    record.term = QStringLiteral("Term 1");
    record.academicYear = QStringLiteral("2026");
    record.examType = QStringLiteral("End-Term Assessment");
    record.score = score;
    return record;
}

// The person code is made from the row id, so learner 1 becomes ADM-1 and not the admission number
// ADM-001. Refusals are therefore checked by the person's name. The finger is 6 so that a later
// save can change it.
TerminalEnrollmentRecord enrolment(int learner, const QString &name, const QString &pin, const QString &card)
{
    TerminalEnrollmentRecord record;
    record.personType = QStringLiteral("STUDENT");
    record.personId = learner;
    record.personCode = QStringLiteral("ADM-%1").arg(learner);
    record.personName = name;
    record.deviceUserId = pin;
    record.cardUid = card;
    record.fingerIndex = 6;
    return record;
}

// The literal text of the SQL statement that starts in `source` at `from`:
// the string literals that follow one another with only white space (and
// the Qt literal macros) between them.
QString statementAt(const QString &source, qsizetype from)
{
    // `from` is where a keyword was found inside a literal, so the search goes back to the quote
    // that opens it. For "INSERT INTO t (a, " followed by "b) VALUES (?)" the result is one text,
    // INSERT INTO t (a, b) VALUES (?). With no quote before `from` the loop does not run and the
    // text is empty.
    QString text;
    qsizetype i = source.lastIndexOf(QLatin1Char('"'), from);
    while (i >= 0 && i < source.size() && source.at(i) == QLatin1Char('"')) {
        const qsizetype end = source.indexOf(QLatin1Char('"'), i + 1);
        if (end < 0)
            break;
        text += source.mid(i + 1, end - i - 1);
        qsizetype next = end + 1;
        // \G ties the match to the offset given, so the gap is measured right after the closing
        // quote and not found further on. The group may match nothing, which gives length 0. A
        // comma or an .arg( is not part of a gap, so the next character is then no quote and the
        // statement ends there.
        static const QRegularExpression between(
            QStringLiteral("\\G(\\s|\\)|QStringLiteral\\(|QLatin1String\\()*"));
        const QRegularExpressionMatch gap = between.match(source, next);
        next += gap.capturedLength();
        i = next;
    }
    return text;
}

} // namespace

// QtTest runs the private slots in the order declared, and calls a _data slot before init() for
// its rows. The _data slots therefore hold plain texts and flags and cannot use the database or
// the learners' ids; the tests turn those into ids themselves.
class TestPlaces : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyTableOfTheSchoolDeclaresItsPlace();
    void everyPlaceIsHeldByTheFile();
    void everyRoadThatAddsAtAKeyedPlaceWritesItsKey();
    void noUpsertMovesARecordOfAPlaceThatRefuses();
    void theDemoSchoolKeysEveryRow();

    void aPaymentReferenceIsCreditedOnce_data();
    void aPaymentReferenceIsCreditedOnce();
    void aSplitBetweenLearnersIsTheUsersChoice();
    void aWalletTopUpReferenceIsCreditedOnce();
    void oneMarkStandsAtAPlace();
    void theImportRefusesAPlaceHoldingTwoMarks();
    void aCardAndAPinAreOnePersons_data();
    void aCardAndAPinAreOnePersons();
    void aFeeItemIsBilledOnceAGradeAndTerm();
    void aLearnerHoldsOneBedRouteAndMembership_data();
    void aLearnerHoldsOneBedRouteAndMembership();
    void aBedIsOneLearnersAndAHouseHoldsItsBeds_data();
    void aBedIsOneLearnersAndAHouseHoldsItsBeds();

    void aHandedOutNumberIsNeverHandedOutAgain_data();
    void aHandedOutNumberIsNeverHandedOutAgain();
    void aNewPaperNeverOverwritesAnother();
    void aDeviceAddedByHandNeverRenamesOne();

    void twinsOfAnOlderFileAreKeptAndNamed();
    void anotherDeskCannotAddBesideARecord();

private:
    // Owned here and replaced for each test, so no test sees rows another one wrote. The two ids
    // below belong to this environment's database and are set again together with it.
    std::unique_ptr<test::TestEnvironment> env;
    int amina = 0;
    int baraka = 0;
};

// Runs before each data row as well as before each plain test. The names and admission numbers
// given here are the texts the refusals are searched for, as in "Amina Otieno (ADM-001)", so
// changing them means changing the tests. Ids must be above 0, the value the members start with.
void TestPlaces::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    amina = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Otieno"));
    baraka = test::insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Baraka Mwangi"));
    QVERIFY(amina > 0 && baraka > 0);
}

// QtTest calls this after a failed test too, so the environment is dropped even when a QVERIFY
// left the test early, and the next init() starts with none.
void TestPlaces::cleanup()
{
    env.reset();
}

// A table of the schema must stand in exactly one of two lists: the places, or the tables that say
// why they are none. A table newly added to the schema fails here until its author decides which
// it is.
void TestPlaces::everyTableOfTheSchoolDeclaresItsPlace()
{
    QSet<QString> places;
    for (const Place &place : dataModelPlaces())
        places.insert(place.table);
    QSet<QString> nonPlaces;
    for (const NotAPlace &table : dataModelNonPlaces()) {
        QVERIFY2(!table.why.isEmpty(), qPrintable(table.table));
        nonPlaces.insert(table.table);
    }
    // Both lists are filled before anything is checked, so one run names all the tables at fault
    // and not just the first.
    QStringList undeclared;
    QStringList both;
    for (const QString &table : schemaTables()) {
        if (!places.contains(table) && !nonPlaces.contains(table))
            undeclared << table;
        if (places.contains(table) && nonPlaces.contains(table))
            both << table;
    }
    QVERIFY2(undeclared.isEmpty(), qPrintable(QStringLiteral("no place declared: ") + undeclared.join(", ")));
    QVERIFY2(both.isEmpty(), qPrintable(QStringLiteral("a place and not a place: ") + both.join(", ")));
    // Every declared column is a column of its table (feature requests are
    // made on first use).
    for (const Place &place : dataModelPlaces()) {
        // An empty column list means that the declared table is not in a fresh file; without this
        // check a misspelt table name would show up as a complaint about its first column.
        const QStringList columns = tableColumns(place.table);
        QVERIFY2(!columns.isEmpty(), qPrintable(place.table));
        for (const PlaceColumn &column : place.columns)
            QVERIFY2(columns.contains(column.column), qPrintable(place.table + "." + column.column));
        if (!place.keyColumn.isEmpty())
            QVERIFY2(columns.contains(place.keyColumn), qPrintable(place.table + "." + place.keyColumn));
    }
}

void TestPlaces::everyPlaceIsHeldByTheFile()
{
    for (const Place &place : dataModelPlaces()) {
        // A place without a key column must have a unique index over its own columns, in the order
        // declared. A place with one is held through the key instead, so the index is looked for
        // over indexedColumns(). The lambda is called on the spot to build the first of these
        // lists.
        const QStringList expected = place.keyColumn.isEmpty() ? [&] {
            QStringList columns;
            for (const PlaceColumn &column : place.columns)
                columns << column.column;
            return columns;
        }()
                                                               : place.indexedColumns();
        QVERIFY2(uniqueColumnSets(place.table).contains(expected),
            qPrintable(QStringLiteral("no unique rule over %1 (%2)").arg(place.table, expected.join(", "))));
    }
}

void TestPlaces::everyRoadThatAddsAtAKeyedPlaceWritesItsKey()
{
    // Every statement of the program that adds to a table with a keyed place
    // names the key column: a road that does not would add rows the file's
    // unique index cannot see. So does every statement that moves a row of
    // it (sets a column of its place): a stale key hides the row from the
    // index at its new place.
    const QDir root(
        QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../..")));
    QStringList missing;
    int statements = 0;
    // The sources are read from the tree this test was built from, two folders above this file, so
    // the test needs that tree to be there when it runs. Headers are searched as well, since SQL
    // may stand in inline code.
    for (const QString &folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator files(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            // Group 1 is the table and group 2 is filled for "UPDATE t SET " alone, which is how
            // an update is told from an insert below. INSERT OR IGNORE INTO t is matched as an
            // insert. In "DO UPDATE SET" the word captured is SET itself, not the name of a table.
            static const QRegularExpression write(
                QStringLiteral("(?:INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO|UPDATE)\\s+(\\w+)(\\s+SET\\s)?"),
                QRegularExpression::CaseInsensitiveOption);
            auto matches = write.globalMatch(source);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const bool update = !match.captured(2).isEmpty();
                // A table may have more than one place, each with its own key column, so one
                // statement is checked, and counted, once for each keyed place of its table.
                for (const Place *place : placesOf(match.captured(1))) {
                    if (place->keyColumn.isEmpty())
                        continue;
                    const QString statement = statementAt(source, match.capturedStart());
                    if (update) {
                        // Only the SET list moves a row; a column named in its WHERE does not.
                        const QString set
                            = statement.section(QRegularExpression(QStringLiteral("\\bWHERE\\b"),
                                                    QRegularExpression::CaseInsensitiveOption),
                                0, 0);
                        // Looks for a place column followed by an equals sign in the SET list.
                        // With a place column c, "SET a = ?, c = ? WHERE id = ?" moves the row,
                        // while "SET a = ? WHERE c = ?" does not. The space or comma asked for
                        // before the name keeps old_c from being taken for c.
                        const bool moves = std::any_of(place->columns.cbegin(), place->columns.cend(),
                            [&set](const PlaceColumn &column) {
                                return set.contains(
                                    QRegularExpression(QStringLiteral("[\\s,]%1\\s*=").arg(column.column)));
                            });
                        if (!moves)
                            continue;
                    }
                    ++statements;
                    // The report gives the path from the root and the first 120 characters of the
                    // statement, enough to find it by searching the source.
                    if (!statement.contains(place->keyColumn))
                        missing << QStringLiteral("%1: %2").arg(
                            root.relativeFilePath(path), statement.left(120));
                }
            }
        }
    }
    // Without this the test would pass when it had found nothing to read, for instance when the
    // sources are not where __FILE__ says or the pattern no longer matches how the statements are
    // written.
    QVERIFY(statements > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TestPlaces::noUpsertMovesARecordOfAPlaceThatRefuses()
{
    // An INSERT OR REPLACE deletes the record that stands and an upsert
    // rewrites it: only a place that says why its writes set what stands may
    // be written so.
    const QDir root(
        QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../..")));
    QStringList found;
    for (const QString &folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator files(
            root.filePath(folder), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            static const QRegularExpression insert(
                QStringLiteral("INSERT\\s+(OR\\s+REPLACE\\s+)?INTO\\s+(\\w+)"),
                QRegularExpression::CaseInsensitiveOption);
            auto matches = insert.globalMatch(source);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const QString statement = statementAt(source, match.capturedStart());
                // Two forms count: OR REPLACE in the insert's head, and ON CONFLICT with DO UPDATE
                // after it. The [^;]* keeps both halves inside one SQL statement, so a conflict
                // clause is not joined to an update after a semicolon. DO NOTHING leaves the
                // standing record alone and is let through.
                const bool replaces = !match.captured(1).isEmpty()
                    || statement.contains(
                        QRegularExpression(QStringLiteral("ON\\s+CONFLICT[^;]*DO\\s+UPDATE"),
                            QRegularExpression::CaseInsensitiveOption));
                if (!replaces)
                    continue;
                // For an empty list any_of is false, so a replacing write to a table that has no
                // place is reported as well. Where a table has several places, one of them with a
                // reason in setsInPlace is enough.
                const QList<const Place *> places = placesOf(match.captured(2));
                const bool said = std::any_of(places.cbegin(), places.cend(),
                    [](const Place *place) { return !place->setsInPlace.isEmpty(); });
                if (!said)
                    found << QStringLiteral("%1: %2").arg(root.relativeFilePath(path), statement.left(120));
            }
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// Opens a second environment inside the one init() made, with a fresh database of its own, and
// drops it at the end of the test, before cleanup(). The demo data touches many tables at once, so
// this one check covers the keys of many writers.
void TestPlaces::theDemoSchoolKeysEveryRow()
{
    test::TestEnvironment fresh;
    fresh.freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    QCOMPARE(rowsWithAWrongKey(), QStringList());
}

// The `road` picks the writer: "bursary" is a batch, "credit" a credit note, and any other word a
// plain payment at the desk. `again` is the second spelling of QKX7Y8Z9AB; other case and outer
// spaces must still meet the first one.
void TestPlaces::aPaymentReferenceIsCreditedOnce_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("otherLearner");
    QTest::newRow("desk, same learner") << "desk"
                                        << "QKX7Y8Z9AB" << false;
    QTest::newRow("desk, case and spaces, other learner") << "desk"
                                                          << " qkx7y8z9ab " << true;
    QTest::newRow("credit note, same learner") << "credit"
                                               << "QKX7Y8Z9AB" << false;
    QTest::newRow("bursary batch, same learner") << "bursary"
                                                 << "QKX7Y8Z9AB" << false;
    QTest::newRow("bursary batch, other learner") << "bursary"
                                                  << "qkx7y8z9ab" << true;
}

void TestPlaces::aPaymentReferenceIsCreditedOnce()
{
    QFETCH(QString, road);
    QFETCH(QString, again);
    QFETCH(bool, otherLearner);
    DatabaseManager &db = DatabaseManager::instance();
    FeeTransactionRecord first = payment(amina, QStringLiteral("QKX7Y8Z9AB"), 12500);
    // The date is fixed so that the refusal can be searched for it; left unset, the test would not
    // know which date the message should name.
    first.txDate = QStringLiteral("2026-02-03");
    QString error;
    QVERIFY2(db.recordFeeTransaction(first, &error), qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("fee_transactions"));
    const int learner = otherLearner ? baraka : amina;
    bool stored = false;
    if (road == QLatin1String("bursary")) {
        // The batch returns how many rows it stored, so above 0 counts as stored and 0 as refused.
        // That brings it to the same yes or no as the single payment below.
        stored = db.recordBursaryBatch(QStringLiteral("NG-CDF"), again, QString(), {{learner, 5000}}, &error)
            > 0;
    } else {
        FeeTransactionRecord second = payment(learner, again, 12500);
        // A credit note takes money off the learner's balance as a payment does, so it may not use
        // the payment's reference a second time, even for the same learner.
        if (road == QLatin1String("credit"))
            second.txType = QStringLiteral("CREDIT_NOTE");
        stored = db.recordFeeTransaction(second, &error);
    }
    QVERIFY(!stored);
    // Named: the receipt, learner, date and amount that stand.
    for (const QString &part : {first.receiptNo, QStringLiteral("Amina Otieno (ADM-001)"),
             QStringLiteral("2026-02-03"), QStringLiteral("12500.00")})
        QVERIFY2(error.contains(part), qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("fee_transactions")), before);
}

// Follows one reference through its three cases. It stands for Amina alone, so Baraka's part may
// be a split if the user says so; once Baraka has it too, the same flag no longer helps; and a
// batch carries its split within itself, with no flag at all.
void TestPlaces::aSplitBetweenLearnersIsTheUsersChoice()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    FeeTransactionRecord first = payment(amina, QStringLiteral("QKX7Y8Z9AB"), 6000);
    QVERIFY2(db.recordFeeTransaction(first, &error), qPrintable(error));
    FeeTransactionRecord sibling = payment(baraka, QStringLiteral("QKX7Y8Z9AB"), 4000);
    // True while the reference is credited to other learners and not to this one, which is the
    // state in which a split can be offered. After Baraka's payment is stored the same question
    // gives false.
    QVERIFY(db.referenceCreditedToOthersOnly(sibling));
    sibling.splitReference = true;
    QVERIFY2(db.recordFeeTransaction(sibling, &error), qPrintable(error));
    // The same learner again is never a split.
    FeeTransactionRecord twice = payment(baraka, QStringLiteral("qkx7y8z9ab"), 4000);
    twice.splitReference = true;
    QVERIFY(!db.referenceCreditedToOthersOnly(twice));
    QVERIFY(!db.recordFeeTransaction(twice, &error));
    // The refusal must name Baraka's own receipt, not Amina's, since it is Baraka's payment that
    // makes this one a second credit.
    QVERIFY2(error.contains(sibling.receiptNo), qPrintable(error));
    // A batch's own allocation is one cheque split by the user; the batch
    // run again is refused whole.
    QCOMPARE(db.recordBursaryBatch(QStringLiteral("NG-CDF"), QStringLiteral("CDF/2026/118"), QString(),
                 {{amina, 5000}, {baraka, 5000}}, &error),
        2);
    const QStringList before = tableRows(QStringLiteral("fee_transactions"));
    QCOMPARE(db.recordBursaryBatch(QStringLiteral("NG-CDF"), QStringLiteral("CDF/2026/118"), QString(),
                 {{amina, 5000}, {baraka, 5000}}, &error),
        0);
    QVERIFY2(error.contains(QStringLiteral("CDF/2026/118")), qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("fee_transactions")), before);
    // Payments without a reference are at no place: two alike both stand.
    FeeTransactionRecord cash = payment(amina, QString(), 500);
    QVERIFY2(db.recordFeeTransaction(cash, &error), qPrintable(error));
    // The record is built anew and not passed again, as the first call may have filled it in; the
    // tests above read receiptNo from a record after it was stored.
    cash = payment(amina, QString(), 500);
    QVERIFY2(db.recordFeeTransaction(cash, &error), qPrintable(error));
    QCOMPARE(rowsWithAWrongKey(), QStringList());
}

void TestPlaces::aWalletTopUpReferenceIsCreditedOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    PocketMoneyTxRecord topUp;
    topUp.studentId = amina;
    topUp.txType = QStringLiteral("DEPOSIT");
    topUp.amount = 1500;
    topUp.paymentMode = QStringLiteral("M-Pesa");
    topUp.refCode = QStringLiteral("SBC9988776");
    QString error;
    QVERIFY2(db.recordPocketMoneyTransaction(topUp, nullptr, &error), qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("pocket_money_ledger"));
    // Lower case and a space inside the reference: "sbc 9988776" must be read as SBC9988776. The
    // payments above vary case and outer spaces, while this checks that a space between the
    // characters makes no difference either.
    topUp.refCode = QStringLiteral("sbc 9988776");
    QVERIFY(!db.recordPocketMoneyTransaction(topUp, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("Amina Otieno")) && error.contains(QStringLiteral("1500.00")),
        qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("pocket_money_ledger")), before);
    // A withdrawal names no top-up: two alike both stand.
    PocketMoneyTxRecord spend;
    spend.studentId = amina;
    spend.txType = QStringLiteral("WITHDRAWAL");
    spend.amount = 100;
    // Both withdrawals carry the same text TUCK and both are stored, which shows that the wallet's
    // place is limited to top-ups. Were it to cover all rows of the ledger, the second would be
    // refused.
    spend.refCode = QStringLiteral("TUCK");
    QVERIFY2(db.recordPocketMoneyTransaction(spend, nullptr, &error), qPrintable(error));
    QVERIFY2(db.recordPocketMoneyTransaction(spend, nullptr, &error), qPrintable(error));
}

void TestPlaces::oneMarkStandsAtAPlace()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveAssessment(mark(amina, QStringLiteral("Mathematics"), 80), &error), qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("assessments"));
    // Another add at the place, spelt otherwise: refused naming the mark.
    AssessmentRecord again = mark(amina, QStringLiteral(" mathematics"), 40);
    again.term = QStringLiteral("term 1");
    QVERIFY(!db.saveAssessment(again, &error));
    QVERIFY2(error.contains(QStringLiteral("Amina Otieno (ADM-001)")) && error.contains(QStringLiteral("80")),
        qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("assessments")), before);
    // The count is asked with the odd spelling, and so shows that the lookup finds the mark by its
    // place and not by the exact text. It stays 1 after the refused save.
    QCOMPARE(db.marksAtPlace(again), 1);
    // The user chose to replace it: one mark, the new score.
    again.replaceAtPlace = true;
    QVERIFY2(db.saveAssessment(again, &error), qPrintable(error));
    QSqlQuery q(test::testConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MAX(score) FROM assessments")) && q.next());
    // One row with 40 means that the 80 was replaced. Two rows would mean that the new mark was
    // added beside it, and one row with 80 that the user's choice was ignored. MAX(score) is
    // simply the score while there is one row.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toDouble(), 40.0);
    // Another exam is another place.
    AssessmentRecord opener = mark(amina, QStringLiteral("Mathematics"), 70);
    opener.examType = QStringLiteral("Opener");
    QVERIFY2(db.saveAssessment(opener, &error), qPrintable(error));
    QCOMPARE(rowsWithAWrongKey(), QStringList());
}

void TestPlaces::theImportRefusesAPlaceHoldingTwoMarks()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveAssessment(mark(amina, QStringLiteral("Mathematics"), 80), &error), qPrintable(error));
    // An older version added a second mark beside it.
    QVERIFY(test::otherDeskWrites(QStringLiteral(
        "DROP INDEX IF EXISTS uq_place_assessments_place_key;"
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, competency_summary, teacher_remarks, assessed_at) VALUES (%1, 'kenyan_cbc', "
        "'Mathematics', 'Term 1', '2026', 'End-Term Assessment', 60, 'ME1', 5, '', '', '2026-03-01');")
                                      .arg(amina)));
    // The place now has two marks: 80, stored through DatabaseManager, and 60, written without a
    // key. The sheet's 90 could replace either, so the import must leave both as they are and say
    // so in its notes.
    const QStringList before = tableRows(QStringLiteral("assessments"));
    const CsvImportResult result
        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,Subject,Score\nADM-001,Mathematics,90\n"),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    QCOMPARE(result.imported, 0);
    QVERIFY2(result.notes.join(QLatin1Char(' ')).contains(QStringLiteral("already has a mark")),
        qPrintable(result.notes.join(QLatin1Char('\n'))));
    QCOMPARE(tableRows(QStringLiteral("assessments")), before);
    // A place holding one mark is replaced by the sheet.
    const CsvImportResult english = db.importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Subject,Score\nADM-002,Mathematics,55\nADM-002,Mathematics,65\n"),
        QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    // The sheet names Baraka's place twice, with 55 and then 65. That counts as one import and the
    // later line stands, so one row with 65 is left.
    QCOMPARE(english.imported, 1);
    QSqlQuery q(test::testConnection());
    QVERIFY(
        q.exec(
            QStringLiteral("SELECT COUNT(*), MAX(score) FROM assessments WHERE student_id = %1").arg(baraka))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toDouble(), 65.0);
}

// Each row clashes in one thing alone. The card rows use PIN 2001, which is free, and the PIN row
// has no card. The refusal quotes the card as typed without its outer spaces, while the match
// ignores case and the difference between a dash and a space: " RF 00AA11 " meets RF-00AA11.
void TestPlaces::aCardAndAPinAreOnePersons_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("named");
    QTest::newRow("card, as enrolled") << "2001"
                                       << "RF-00AA11"
                                       << "Card RF-00AA11";
    QTest::newRow("card, other case") << "2001"
                                      << "rf-00aa11"
                                      << "Card rf-00aa11";
    QTest::newRow("card, spaces") << "2001"
                                  << " RF 00AA11 "
                                  << "Card RF 00AA11";
    QTest::newRow("PIN of another") << "1042"
                                    << ""
                                    << "PIN 1042";
}

void TestPlaces::aCardAndAPinAreOnePersons()
{
    QFETCH(QString, pin);
    QFETCH(QString, card);
    QFETCH(QString, named);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveBiometricEnrollment(enrolment(amina, QStringLiteral("Amina Otieno"),
                                            QStringLiteral("1042"), QStringLiteral("RF-00AA11")),
                 &error),
        qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("biometric_enrollments"));
    QVERIFY(
        !db.saveBiometricEnrollment(enrolment(baraka, QStringLiteral("Baraka Mwangi"), pin, card), &error));
    QVERIFY2(error.contains(named) && error.contains(QStringLiteral("Amina Otieno")), qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("biometric_enrollments")), before);
    // Her tap is hers, however the reader spells the card.
    QCOMPARE(db.biometricEnrollmentByCard(QStringLiteral("rf-00aa11")).personId, amina);
    // Her own enrolment saved again (another finger) is hers to change.
    TerminalEnrollmentRecord own = enrolment(
        amina, QStringLiteral("Amina Otieno"), QStringLiteral("1042"), QStringLiteral("RF-00AA11"));
    // The finger goes from 6 to 2 while PIN and card stay the same. The search for a clash must
    // leave out the person's own enrolment, or nobody could change theirs without being refused
    // for holding their own card.
    own.fingerIndex = 2;
    QVERIFY2(db.saveBiometricEnrollment(own, &error), qPrintable(error));
    QCOMPARE(rowsWithAWrongKey(), QStringList());
}

void TestPlaces::aFeeItemIsBilledOnceAGradeAndTerm()
{
    DatabaseManager &db = DatabaseManager::instance();
    FeeStructureRecord item;
    item.gradeLevel = QStringLiteral("PP1");
    item.term = QStringLiteral("Term 1");
    item.academicYear = QStringLiteral("2026");
    item.votehead = QStringLiteral("Tuition");
    item.amount = 12000;
    QString error;
    QVERIFY2(db.addFeeStructureItem(item, &error), qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("fee_structures"));
    // Only the spelling differs, so this is the same item of the same grade and term. The refusal
    // is searched for "Tuition", the spelling that stands, and for "12", which is found in 12000
    // whether or not the amount is written with a thousands separator.
    item.votehead = QStringLiteral(" tuition ");
    QVERIFY(!db.addFeeStructureItem(item, &error));
    QVERIFY2(
        error.contains(QStringLiteral("Tuition")) && error.contains(QStringLiteral("12")), qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("fee_structures")), before);
    // The votehead keeps its odd spelling and is accepted, so the refusal before came from the
    // place as a whole and not from the text of the name.
    item.term = QStringLiteral("Term 2");
    QVERIFY2(db.addFeeStructureItem(item, &error), qPrintable(error));
}

namespace {

// Two houses (Elgon has one bed), two routes and a club, written as another
// desk would.
bool addWelfarePlaces()
{
    return test::otherDeskWrites(QStringLiteral(
        "INSERT INTO dormitories (house_name, gender, bed_capacity) VALUES ('Kilimanjaro', 'Mixed', 40), "
        "('Elgon', 'Mixed', 1);"
        "INSERT INTO transport_routes (route_name) VALUES ('Route A'), ('Route B');"
        "INSERT INTO cocurricular_clubs (club_name, category, patron_name, meeting_day) VALUES "
        "('Football', 'Sports', '', 'Monday');"));
}

// The table and column are written into the SQL because names cannot be bound as values; the name
// searched for is bound. Gives 0 when the query fails or finds nothing, a value no row gets from
// SQLite's own numbering, which starts at 1.
int placeId(const QString &table, const QString &column, const QString &name)
{
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(table, column));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// The welfare road `road` assigns the learner its first place (`second`
// false) or another one.
bool assignWelfare(const QString &road, int learner, bool second, PlaceHolding *holding, QString *error)
{
    // For a bed or a route the second call names another house or route. For the club it names the
    // same club with another role and achievement, since a learner may be in several clubs and the
    // place is the learner in that club. Any road other than "bed" or "route" is taken as the
    // club.
    DatabaseManager &db = DatabaseManager::instance();
    if (road == QLatin1String("bed"))
        return db.assignDormBed(learner,
            placeId(QStringLiteral("dormitories"), QStringLiteral("house_name"),
                second ? QStringLiteral("Elgon") : QStringLiteral("Kilimanjaro")),
            QString(), second ? QStringLiteral("E-07") : QStringLiteral("A-01"),
            DatabaseManager::BedBoarding::RecordAsBoarder, error, holding);
    if (road == QLatin1String("route"))
        return db.assignTransportRider(learner,
            placeId(QStringLiteral("transport_routes"), QStringLiteral("route_name"),
                second ? QStringLiteral("Route B") : QStringLiteral("Route A")),
            QStringLiteral("Both Ways"), QStringLiteral("Githurai 45"), error, holding);
    return db.addClubMember(learner,
        placeId(
            QStringLiteral("cocurricular_clubs"), QStringLiteral("club_name"), QStringLiteral("Football")),
        second ? QStringLiteral("Member") : QStringLiteral("Captain"),
        second ? QStringLiteral("Active") : QStringLiteral("County champion 2026"), error, holding);
}

} // namespace

// `named` is what a refusal must say about the first assignment, so it has to match the values
// assignWelfare() uses when `second` is false: Kilimanjaro with A-01, Route A with Githurai 45,
// and Captain with County champion 2026.
void TestPlaces::aLearnerHoldsOneBedRouteAndMembership_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("named");
    QTest::newRow("bed") << "bed"
                         << "dorm_allocations"
                         << "Kilimanjaro, bed A-01";
    QTest::newRow("bus route") << "route"
                               << "transport_allocations"
                               << "Route A, stage Githurai 45";
    QTest::newRow("club membership") << "club"
                                     << "club_memberships"
                                     << "Captain / County champion 2026";
}

// The welfare forms were silent upserts: another desk's bed, route or club
// role was replaced (a membership's row deleted) without a word.
void TestPlaces::aLearnerHoldsOneBedRouteAndMembership()
{
    QFETCH(QString, road);
    QFETCH(QString, table);
    QFETCH(QString, named);
    QVERIFY(addWelfarePlaces());
    QString error;
    QVERIFY2(assignWelfare(road, amina, false, nullptr, &error), qPrintable(error));
    const QStringList before = tableRows(table);
    QCOMPARE(before.size(), 1);
    // Refused naming what she holds, the file unchanged.
    PlaceHolding holding;
    // The refusal fills `holding`: `standing` has the values now in the file and standingWords the
    // same for the user to read. The caller shows the words and, if the user agrees, hands the
    // values back in `replacing`.
    QVERIFY(!assignWelfare(road, amina, true, &holding, &error));
    QVERIFY2(error.contains(named) && error.contains(QStringLiteral("Amina Otieno")), qPrintable(error));
    QCOMPARE(holding.standingWords.isEmpty(), false);
    QCOMPARE(tableRows(table), before);
    // The user's word on something else than what stands moves nothing.
    PlaceHolding stale;
    // Hands back what was named with its first value changed, as if the row had been altered since
    // the user was asked. insert() on a key that exists overwrites its value, so the map differs
    // in that one value. The move must be refused, and `standing` must again give what is really
    // there.
    stale.replacing = holding.standing;
    stale.replacing.insert(stale.replacing.firstKey(), QStringLiteral("changed meanwhile"));
    QVERIFY(!assignWelfare(road, amina, true, &stale, &error));
    QCOMPARE(stale.standing, holding.standing);
    QCOMPARE(tableRows(table), before);
    // On the user's word over what was named: moved in its own row.
    holding.replacing = holding.standing;
    QVERIFY2(assignWelfare(road, amina, true, &holding, &error), qPrintable(error));
    const QStringList after = tableRows(table);
    QCOMPARE(after.size(), 1);
    // The row's text has changed while its first cell, the id, has not: the row was updated in
    // place. A delete followed by an insert would also leave one row, but would lose the id that
    // other records may point to.
    QVERIFY(after.first() != before.first());
    QCOMPARE(after.first().section(QLatin1Char('|'), 0, 0), before.first().section(QLatin1Char('|'), 0, 0));
    // Saved again as it stands: nothing to ask.
    QVERIFY2(assignWelfare(road, amina, true, nullptr, &error), qPrintable(error));
    // Saving what already stands passes without a PlaceHolding, so a form saved twice raises no
    // question, and the comparison shows that it changes no column either.
    QCOMPARE(tableRows(table), after);
    QCOMPARE(rowsWithAWrongKey(), QStringList());
}

// In the first row " cube  a" and "a-01 " must be read as Cube A and A-01, so doubled inner spaces
// do not count. In the second, bed E-02 is free but Elgon's one bed is taken. In the third, A-01
// is asked for in Cube B, which is not Amina's bed in Cube A.
void TestPlaces::aBedIsOneLearnersAndAHouseHoldsItsBeds_data()
{
    QTest::addColumn<QString>("house");
    QTest::addColumn<QString>("cubicle");
    QTest::addColumn<QString>("bed");
    QTest::addColumn<QString>("named"); // empty: the bed is given
    QTest::newRow("taken bed, spelt otherwise") << "Kilimanjaro"
                                                << " cube  a"
                                                << "a-01 "
                                                << "is held by Amina Otieno (ADM-001)";
    QTest::newRow("full house") << "Elgon"
                                << ""
                                << "E-02"
                                << "Elgon is full: its 1 bed(s) are all given";
    QTest::newRow("that bed of another cubicle") << "Kilimanjaro"
                                                 << "Cube B"
                                                 << "A-01"
                                                 << "";
}

void TestPlaces::aBedIsOneLearnersAndAHouseHoldsItsBeds()
{
    QFETCH(QString, house);
    QFETCH(QString, cubicle);
    QFETCH(QString, bed);
    QFETCH(QString, named);
    QVERIFY(addWelfarePlaces());
    DatabaseManager &db = DatabaseManager::instance();
    // A third learner fills Elgon so that Baraka holds no bed when he asks for one. A refusal can
    // then come from the bed or the house alone, and not from a bed of his own.
    const int chebet = test::insertLearner(QStringLiteral("ADM-003"), QStringLiteral("Chebet Kirui"));
    QString error;
    const auto houseId = [](const QString &name) {
        return placeId(QStringLiteral("dormitories"), QStringLiteral("house_name"), name);
    };
    QVERIFY2(db.assignDormBed(amina, houseId(QStringLiteral("Kilimanjaro")), QStringLiteral("Cube A"),
                 QStringLiteral("A-01"), DatabaseManager::BedBoarding::RecordAsBoarder, &error),
        qPrintable(error));
    QVERIFY2(db.assignDormBed(chebet, houseId(QStringLiteral("Elgon")), QString(), QStringLiteral("E-01"),
                 DatabaseManager::BedBoarding::RecordAsBoarder, &error),
        qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("dorm_allocations"));
    PlaceHolding holding;
    const bool given = db.assignDormBed(baraka, houseId(house), cubicle, bed,
        DatabaseManager::BedBoarding::RecordAsBoarder, &error, &holding);
    // An empty `named` marks the row in which the bed is given, so this one line checks both
    // outcomes. The keys are checked next, for a stored row as well as for a refused one.
    QCOMPARE(given, named.isEmpty());
    QCOMPARE(rowsWithAWrongKey(), QStringList());
    if (given)
        return;
    QVERIFY2(error.contains(named), qPrintable(error));
    // Never a question: a taken bed or a full house is not the learner's to
    // give up.
    QVERIFY(holding.standing.isEmpty());
    QCOMPARE(tableRows(QStringLiteral("dorm_allocations")), before);
}

// The `series` is the prefix of the admission numbers to be continued, or the word "staff" for the
// staff numbers. Each row writes numbers, may remove some, and gives the number expected next.
void TestPlaces::aHandedOutNumberIsNeverHandedOutAgain_data()
{
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("expected");
    const QString learners = QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES "
        "('ADM-2026-003', 'C', 'Male', '2016-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', 'Active', "
        "'2026-01-05'), ('ADM-2026-004', 'D', 'Male', '2016-01-01', '', 'Grade 4', 'East', '', 'Day', '', "
        "'', "
        "'', 'Active', '2026-01-05');");
    // Numbers 003 and 004 are written and 004 is deleted. The highest left is 003, so counting the
    // rows that stand would give 004 again; the next must be 005.
    QTest::newRow("admission of a deleted learner")
        << learners << "DELETE FROM students WHERE admission_no = 'ADM-2026-004';"
        << "ADM-2026-"
        << "ADM-2026-005";
    // A number given by an update counts as handed out too: 004 becomes 090, the learner is
    // deleted, and the next is 091 although 003 is the highest one standing.
    QTest::newRow("admission renumbered") << learners
                                          << "UPDATE students SET admission_no = 'ADM-2026-090' WHERE "
                                             "admission_no = 'ADM-2026-004'; DELETE FROM students WHERE "
                                             "admission_no = 'ADM-2026-090';"
                                          << "ADM-2026-"
                                          << "ADM-2026-091";
    // The numbers of 2026 are left in the file and must not count for 2027, which begins at 001.
    // Nothing is removed here, so `remove` is empty.
    QTest::newRow("a new year starts its own series") << learners << ""
                                                      << "ADM-2027-"
                                                      << "ADM-2027-001";
    QTest::newRow("staff number of a deleted member")
        << "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
           "qualification) "
           "VALUES ('STF-001', 'A', '', 'Teacher', '', '', ''), ('STF-002', 'B', '', 'Teacher', '', '', ''), "
           "('STF-003', 'C', '', 'Teacher', '', '', '');"
        << "DELETE FROM staff WHERE staff_no = 'STF-003';"
        << "staff"
        << "STF-004";
}

void TestPlaces::aHandedOutNumberIsNeverHandedOutAgain()
{
    QFETCH(QString, insert);
    QFETCH(QString, remove);
    QFETCH(QString, series);
    QFETCH(QString, expected);
    // Written by another desk, as an older version or a tool would: the file
    // itself keeps what was handed out.
    QVERIFY(test::otherDeskWrites(insert + remove));
    // For "ADM-2026-" mid(4, 4) gives "2026", the year between the prefix and the last dash. The
    // setting must be in place before nextAdmissionNumber() is called, since the series follows
    // it. Staff numbers have no year and skip this.
    DatabaseManager &db = DatabaseManager::instance();
    // An admission series is the school's academic year's.
    if (series.startsWith(QLatin1String("ADM-")))
        QVERIFY(db.setSetting(QStringLiteral("academic_year"), series.mid(4, 4)));
    QCOMPARE(series == QLatin1String("staff") ? db.nextStaffNumber() : db.nextAdmissionNumber(), expected);
}

void TestPlaces::aNewPaperNeverOverwritesAnother()
{
    DatabaseManager &db = DatabaseManager::instance();
    ExamPaperRecord first;
    first.paperCode = QStringLiteral("EXAM-2026-118");
    first.title = QStringLiteral("Mathematics Opener");
    first.gradeLevel = QStringLiteral("Grade 4");
    first.subject = QStringLiteral("Mathematics");
    first.term = QStringLiteral("Term 1");
    first.academicYear = QStringLiteral("2026");
    QString error;
    QVERIFY2(db.addExamPaper(first, &error), qPrintable(error));
    QVERIFY(first.id > 0);
    const QStringList before = tableRows(QStringLiteral("exam_papers"));
    // Another desk's new paper drew the same code: it is stored under the
    // next of the series, and told so.
    ExamPaperRecord second = first;
    // The copy brought the first paper's id along; 0 makes it a new paper again, with the code
    // still the same.
    second.id = 0;
    second.title = QStringLiteral("English Opener");
    QVERIFY2(db.addExamPaper(second, &error), qPrintable(error));
    // The new code is written back into the record, so the caller learns under which code the
    // paper was stored. The first row is compared as well, since a correct code alone would not
    // show that the first paper was left as it was.
    QCOMPARE(second.paperCode, QStringLiteral("EXAM-2026-118/2"));
    QVERIFY(second.id > first.id);
    QCOMPARE(tableRows(QStringLiteral("exam_papers")).first(), before.first());
    // The save of a paper without an id is an add too.
    second.id = 0;
    QVERIFY2(db.saveExamPaper(second, &error), qPrintable(error));
    // At this save the record carries EXAM-2026-118/2, which the second paper already has. Three
    // rows show that it was added beside the other two and overwrote neither.
    QCOMPARE(tableRows(QStringLiteral("exam_papers")).size(), 3);
}

void TestPlaces::aDeviceAddedByHandNeverRenamesOne()
{
    DatabaseManager &db = DatabaseManager::instance();
    PeripheralDeviceRecord printer;
    printer.deviceUid = QStringLiteral("MANUAL:TCP:10.0.0.9:9100");
    printer.name = QStringLiteral("Bursar Printer");
    printer.category = QStringLiteral("PRINTER");
    printer.transport = QStringLiteral("TCP");
    printer.endpoint = QStringLiteral("10.0.0.9:9100");
    printer.roleAssignment = QStringLiteral("BURSAR_RECEIPTS");
    QString error;
    QVERIFY2(db.addHardwareDevice(printer, &error), qPrintable(error));
    const QStringList before = tableRows(QStringLiteral("hardware_devices"));
    // Name and role change while deviceUid stays, so this is the same device described anew. An
    // add that updated the standing row would quietly take the printer from the bursar; the
    // refusal names the device and its role instead.
    printer.name = QStringLiteral("Library Counter Printer");
    printer.roleAssignment = QStringLiteral("LIBRARY");
    QVERIFY(!db.addHardwareDevice(printer, &error));
    QVERIFY2(
        error.contains(QStringLiteral("Bursar Printer")) && error.contains(QStringLiteral("BURSAR_RECEIPTS")),
        qPrintable(error));
    QCOMPARE(tableRows(QStringLiteral("hardware_devices")), before);
}

void TestPlaces::twinsOfAnOlderFileAreKeptAndNamed()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    FeeTransactionRecord first = payment(amina, QStringLiteral("QKX7Y8Z9AB"), 12500);
    QVERIFY2(db.recordFeeTransaction(first, &error), qPrintable(error));
    // An older version credited it again (no key, no index).
    QVERIFY(test::otherDeskWrites(QStringLiteral(
        "DROP INDEX IF EXISTS uq_place_fee_transactions_reference_key;"
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('RCT-OLD-1', %1, "
        "'PAYMENT', 'Tuition', 'Cash', 'qkx7y8z9ab', 12500, 'Term 1', '2026', '2026-02-04', 'Older');")
                                      .arg(amina)));
    // The writer sees the unkeyed twin before any schema pass.
    FeeTransactionRecord sibling = payment(baraka, QStringLiteral("QKX7Y8Z9AB"), 1);
    // The twin was written in lower case and without a key, so a search by stored key alone would
    // not find it. The refusal must name RCT-OLD-1, which shows that the writer also reads the
    // texts of rows that have no key.
    QVERIFY(!db.recordFeeTransaction(sibling, &error));
    QVERIFY2(error.contains(QStringLiteral("RCT-OLD-1")), qPrintable(error));

    // The schema pass keys both, keeps both, and names them.
    const QStringList before = tableRows(QStringLiteral("fee_transactions"));
    // The path is kept before close() so that the same file is opened again; initialize() is where
    // the schema pass runs.
    const QString path = db.dbPath();
    db.close();
    QVERIFY(db.initialize(path));
    const QString note = db.placeTwinsNote();
    // "rows 1, 2" are the ids in a fresh table: the payment stored first and the twin written
    // after it. The note must give both, as the user has to decide which one stays.
    QVERIFY2(note.contains(QStringLiteral("payment reference")) && note.contains(QStringLiteral("rows 1, 2")),
        qPrintable(note));
    // Neither twin may be deleted to make room for the unique index. While both stand the index
    // cannot be made, so it must be absent, and the keys checked below have to be right without
    // it.
    QCOMPARE(tableRows(QStringLiteral("fee_transactions")).size(), before.size());
    QVERIFY(!uniqueColumnSets(QStringLiteral("fee_transactions"))
                 .contains(keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key"))
                               ->indexedColumns()));
    QCOMPARE(rowsWithAWrongKey(), QStringList());

    // One settled by hand: the next pass makes the unique index.
    QSqlQuery q(test::testConnection());
    QVERIFY(q.exec(QStringLiteral("DELETE FROM fee_transactions WHERE receipt_no = 'RCT-OLD-1'")));
    // Empties the stored mark of the schema pass so that the next initialize() goes through the
    // pass again. The delete above settles the twins in the rows but does not make the index by
    // itself.
    QVERIFY(q.exec(QStringLiteral("UPDATE ui_preferences SET value = '' WHERE key = 'schema_pass'")));
    db.close();
    QVERIFY(db.initialize(path));
    QCOMPARE(db.placeTwinsNote(), QString());
    QVERIFY(uniqueColumnSets(QStringLiteral("fee_transactions"))
                .contains(keyedPlace(QStringLiteral("fee_transactions"), QStringLiteral("reference_key"))
                              ->indexedColumns()));
}

void TestPlaces::anotherDeskCannotAddBesideARecord()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveAssessment(mark(amina, QStringLiteral("Mathematics"), 80), &error), qPrintable(error));
    QSqlQuery key(test::testConnection());
    QVERIFY(key.exec(QStringLiteral("SELECT place_key FROM assessments")) && key.next());
    // The key holds its parts with the control character 0x1f between them. For the SQL below each
    // one is written as char(31) joined to the texts around it, so a key a␟b becomes 'a' ||
    // char(31) || 'b' and the file receives the very same key.
    const QString markKey = key.value(0).toString();
    // Ends the read that is still open on this connection. The write that follows is expected to
    // fail, and it must fail on the unique index, not on a lock held by this query.
    key.finish();
    // Another desk of this version writes the same place's key: the file
    // refuses it.
    QVERIFY(!test::otherDeskWrites(QStringLiteral(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, competency_summary, teacher_remarks, assessed_at, place_key) VALUES (%1, "
        "'kenyan_cbc', 'Mathematics', 'Term 1', '2026', 'End-Term Assessment', 60, 'ME1', 5, '', '', "
        "'2026-03-01', '%2');")
                                       .arg(amina)
                                       .arg(QString(markKey).replace(
                                           QChar(0x1f), QStringLiteral("' || char(31) || '")))));
    // A desk holding the file's write lock: this desk's add waits for it
    // and then reads what that desk stored.
    FeeTransactionRecord first = payment(amina, QStringLiteral("QKX7Y8Z9AB"), 12500);
    // A real second process is used so that the lock is one between two connections of separate
    // programs. With isolation_level=None Python opens no transaction of its own, and BEGIN
    // IMMEDIATE takes the write lock at once, before the insert. It needs python3 on the path.
    QProcess other;
    other.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sqlite3, sys, time\n"
                "c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)\n"
                "c.execute('BEGIN IMMEDIATE')\n"
                "print('locked', flush=True)\n"
                "time.sleep(1)\n"
                "c.execute(\"INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                "VALUES ('RCT-DESK-2', %1, 'PAYMENT', 'Tuition', 'M-Pesa', 'QKX7Y8Z9AB', 12500, "
                "'Term 1', '2026', '2026-02-05', 'Desk 2')\")\n"
                "c.execute('COMMIT')\n")
                .arg(amina),
            db.dbPath()});
    // The script prints "locked" after it has the lock and flushes it, so the add below starts
    // while the lock is held. Without this wait the add could run first and be stored.
    QVERIFY(other.waitForReadyRead(10000));
    // The other desk sleeps for a second before it inserts and commits. A writer that looked for
    // twins before it had the lock would see none and then store a second credit; the refusal
    // naming RCT-DESK-2 shows that the look comes after the wait.
    QVERIFY(!db.recordFeeTransaction(first, &error));
    QVERIFY2(error.contains(QStringLiteral("RCT-DESK-2")), qPrintable(error));
    QVERIFY(other.waitForFinished(10000));
    // Exit code 0 shows that the other desk's insert and commit went through, so the refusal was
    // not bought by making that desk fail. The exit code is valid once the process has finished,
    // hence the wait before it.
    QCOMPARE(other.exitCode(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestPlaces)
#include "tst_places.moc"
