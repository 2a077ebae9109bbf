/*
 * Checks text search in the database layer against rows it stores itself: whether letters match
 * across case and script, whether % and _ act as wildcards or plain text, and whether paged reads
 * lose or repeat rows. One pair of helpers stores a single row and counts the hits for a search
 * box; the other stores a list of names and reads them back page by page. Helpers and searches
 * share the DatabaseManager singleton, so each data row needs the fresh database and signed-in
 * account that init() sets up before anything is stored or searched.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The search boxes that search in SQL, each with one row holding the name.
enum class SearchBox { Marks, Learners, Staff, Library, Store, Subjects, GatePasses, FeeLedger, Expenses };

// Codes such as 'ADM-1' and 'STF-1' are fixed, so this is meant to run once per fresh database. A
// learner of that name is stored for each box, even where the box searches another table.
void storeRowNamed(SearchBox box, const QString &name)
{
    // Comes before the switch because the mark, the fee transaction and the gate pass bind this id
    // as their student_id.
    const int learner = insertLearner(QStringLiteral("ADM-1"), name);
    switch (box) {
    case SearchBox::Marks:
        execOrFail(
            QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, "
                           "academic_year, exam_type, score, rubric_level, points, competency_summary, "
                           "teacher_remarks, assessed_at) VALUES (?, 'kenyan_cbc', 'Mathematics', "
                           "'Term 1', '2026', 'End Term', 70, 'ME1', 5, '', '', '2026-03-01')"),
            {learner});
        break;
    case SearchBox::Learners:
        break;
    // The name is not written into the transaction, so a hit on it has to come through student_id.
    // The receipt number and the reference, with its accented capital, are there for the ledger
    // rows that search by those columns.
    case SearchBox::FeeLedger:
        execOrFail(QStringLiteral(
                       "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                       "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                       "VALUES ('RCT-2026-0001', ?, 'PAYMENT', 'Tuition', 'M-Pesa', 'QKX5ÉTA', 100, "
                       "'Term 1', '2026', '2026-03-01', 'Bursar')"),
            {learner});
        break;
    // The name goes in as the payee, and the voucher has no tie to the learner. The voucher
    // number, reference and notes are fixed text that the expenses rows look for.
    case SearchBox::Expenses:
        execOrFail(QStringLiteral("INSERT INTO school_expenses (voucher_no, expense_date, category, amount, "
                                  "payee, payment_mode, ref_code, approved_by, status, notes) VALUES "
                                  "('VCH-2026-0001', '2026-03-01', 'Utilities', 100, ?, 'Cash', 'QKX5ÉTA', "
                                  "'Head', 'Approved', 'Water bill')"),
            {name});
        break;
    case SearchBox::Staff:
        execOrFail(
            QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                           "email, qualification) VALUES ('STF-1', ?, '', 'Teacher', '', '', '')"),
            {name});
        break;
    case SearchBox::Library:
        execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category) "
                                  "VALUES ('978-1', 'Poems', ?, 'Poetry')"),
            {name});
        break;
    case SearchBox::Store:
        execOrFail(QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category, supplier) "
                                  "VALUES ('ITM-1', 'Chalk', 'Stationery', ?)"),
            {name});
        break;
    case SearchBox::Subjects:
        execOrFail(QStringLiteral("INSERT INTO school_subjects (code, name, department, created_at) "
                                  "VALUES ('ZZZ', ?, 'Languages', '2026-01-01')"),
            {name});
        break;
    case SearchBox::GatePasses:
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, "
                           "expected_return_time, created_at) VALUES (?, 'ADM-1', ?, 'Grade 4', 'East', "
                           "'Medical', 'Clinic', 'Head', '2026-03-01 08:00', '2026-03-01 12:00', "
                           "'2026-03-01T08:00:00')"),
            {learner, name});
        break;
    }
}

// Turns each reader's answer into a number of rows, so one test body can serve all the boxes.
// Where a limit of 50 is passed, it is far above the one row stored and cannot hide a hit.
int searchHits(SearchBox box, const QString &typed)
{
    DatabaseManager &db = DatabaseManager::instance();
    switch (box) {
    case SearchBox::Marks: {
        // The marks are counted from the total the reader reports, not from the page it returns,
        // so this box checks the count that goes with the page.
        int total = 0;
        db.assessmentPageForUser(db.currentUser(), QString(), QString(), 0, typed, 50, 0, &total);
        return total;
    }
    case SearchBox::Learners:
        return int(db.students(typed).size());
    case SearchBox::FeeLedger:
        return int(db.feeTransactions(typed).size());
    case SearchBox::Expenses:
        return int(db.schoolExpensesPage(QString(), typed, 50, 0).size());
    case SearchBox::Staff:
        return int(db.staffMembers(typed).size());
    case SearchBox::Library:
        return int(db.libraryBooks(typed).size());
    case SearchBox::Store:
        return int(db.inventoryItems(typed).size());
    case SearchBox::Subjects:
        return int(db.schoolSubjects(typed).size());
    case SearchBox::GatePasses:
        return int(db.gatePasses(QString(), typed).size());
    }
    // Reached only by a value outside the enum. As the data rows expect 0 or 1, -1 fails the
    // comparison instead of passing for "nothing found".
    return -1;
}

// The readers that search and page in the statement: the store's items and
// the gate passes, each row named by `name`.
enum class PagedReader { StoreItems, GatePasses };

// Rows are numbered from 1 in list order, which keeps codes and admission numbers distinct
// whatever the names are. The list order matters: the passes are expected back in the reverse of
// it.
void storeNamedRows(PagedReader reader, const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString number = QString::number(i + 1);
        if (reader == PagedReader::StoreItems) {
            // Every other item at its reorder level, each worth its number.
            execOrFail(QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category, "
                                      "quantity_in_stock, min_reorder_level, unit_cost, supplier) "
                                      "VALUES (?, ?, 'Stationery', ?, 1, 1.5, 'Main Supplier')"),
                {QStringLiteral("ITM-%1").arg(number), names.at(i), i % 2 == 0 ? 1 : 2});
            continue;
        }
        // Each pass gets a learner of its own, with the same name and admission number copied into
        // the pass. The passes share one departure and one creation time, so the times cannot tell
        // which is newest; that rests on the order of insertion.
        const int learner = insertLearner(QStringLiteral("ADM-%1").arg(number), names.at(i));
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                           "created_at) VALUES (?, ?, ?, 'Grade 4', 'East', 'Medical', 'Clinic', 'Head', "
                           "'2026-03-01 08:00', '2026-03-01 12:00', '2026-03-01T08:00:00')"),
            {learner, QStringLiteral("ADM-%1").arg(number), names.at(i)});
    }
}

// Every row the reader finds for `typed`, page after page of `limit`: the
// names in the reader's order; `pages` gets how many pages it took, and a
// page longer than `limit` fails the test.
QStringList readPages(PagedReader reader, const QString &typed, int limit, int *pages)
{
    DatabaseManager &db = DatabaseManager::instance();
    QStringList names;
    *pages = 0;
    int before = 0; // the passes page by the last one read
    // Ends on an empty page, not on a short one, so one more read follows the last page with rows.
    // Five matches at a limit of 2 come as 2, 2, 1 and then nothing, which counts as 3 pages.
    for (;;) {
        QStringList page;
        // The store is paged by offset, the number of names gathered so far: for five matches at a
        // limit of 2 the offsets are 0, 2, 4 and 5.
        if (reader == PagedReader::StoreItems) {
            for (const InventoryItemRecord &item :
                db.inventoryItems(typed, QStringLiteral("All Categories"), limit, int(names.size())))
                page << item.itemName;
        } else {
            // The passes are paged by id, not by offset: after the first call, which passes 0,
            // each call hands over the id of the last pass read, and the reader goes on from
            // there.
            const QList<GatePassRecord> passes
                = db.gatePasses(QStringLiteral("All Statuses"), typed, limit, before);
            for (const GatePassRecord &pass : passes)
                page << pass.studentName;
            // The last page is empty, and constLast() must not be called on an empty list.
            if (!passes.isEmpty())
                before = passes.constLast().id;
        }
        if (page.size() > limit) {
            qWarning("a page of %d rows where the limit is %d", int(page.size()), limit);
            return {};
        }
        // Tested before the count goes up, so a search that finds nothing reports 0 pages, as the
        // "no match" rows expect.
        if (page.isEmpty())
            return names;
        ++*pages;
        names << page;
    }
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the test of
// the same name, and init() and cleanup() run around each row of it. Renaming one half of a pair
// breaks the link between them.
class TestSearches : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchFindsLettersInAnyCase_data();
    void searchFindsLettersInAnyCase();
    void likeTakesEachRowsOwnPattern();
    void pagedReadersSearchInTheStatement_data();
    void pagedReadersSearchInTheStatement();

private:
    // Held by pointer so that init() can build a new environment for each data row and cleanup()
    // can end it before the next.
    std::unique_ptr<test::TestEnvironment> env;
};

// The order matters: the environment has to exist before it can make the database, and the account
// is signed in on that new database. The marks search is handed db.currentUser(), so it needs
// someone signed in.
void TestSearches::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
}

void TestSearches::cleanup()
{
    env.reset();
}

// Every search box that searches in SQL finds a name as the Students page
// does: letters in any case across Unicode. SQL's own LIKE folded A to Z
// only, so "ZOË" found nothing where "zoë" found the mark.
void TestSearches::searchFindsLettersInAnyCase_data()
{
    // The box travels as an int and is cast back by the test. The type named here must be the one
    // QFETCH asks for, and the values of each row must follow the order of these columns.
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    // Holds each value of SearchBox. A new box needs an entry here as well as a case in both
    // storeRowNamed and searchHits.
    const QList<QPair<const char *, SearchBox>> boxes{{"marks", SearchBox::Marks},
        {"learners", SearchBox::Learners}, {"staff", SearchBox::Staff}, {"library", SearchBox::Library},
        {"store", SearchBox::Store}, {"subjects", SearchBox::Subjects},
        {"gate passes", SearchBox::GatePasses}, {"fee ledger", SearchBox::FeeLedger},
        {"expenses", SearchBox::Expenses}};
    for (const auto &[name, box] : boxes) {
        const QString prefix = QString::fromLatin1(name);
        QTest::newRow(qPrintable(prefix + ": accented capitals")) << int(box) << "Zoë Wanjiru"
                                                                  << "ZOË" << 1;
        QTest::newRow(qPrintable(prefix + ": as stored")) << int(box) << "Zoë Wanjiru"
                                                          << "zoë" << 1;
        // Folding case must not strip accents: "ZOE" is a different word from "Zoë", so the
        // expected count is 0.
        QTest::newRow(qPrintable(prefix + ": another letter")) << int(box) << "Zoë Wanjiru"
                                                               << "ZOE" << 0;
    }
    QTest::newRow("marks: Greek capitals") << int(SearchBox::Marks) << "Σοφία Ηλίας"
                                           << "ΣΟΦΊΑ" << 1;
    QTest::newRow("marks: Cyrillic small") << int(SearchBox::Marks) << "ЖАННА"
                                           << "жанна" << 1;
    // The two bytes are U+0308, the combining diaeresis, in UTF-8, so the typed text is a plain E
    // followed by a mark while the stored name has one composed letter. Folding case alone would
    // not make them equal.
    QTest::newRow("marks: typed decomposed")
        << int(SearchBox::Marks) << "Zoë Wanjiru" << QString::fromUtf8("ZOE\xCC\x88") << 1;
    // The marks search looks for its text as typed: % and _ are no wildcards.
    QTest::newRow("marks: percent as typed") << int(SearchBox::Marks) << "Zoë Wanjiru"
                                             << "Z%u" << 0;
    // Where the search keeps LIKE's wildcards, they still stand for any text.
    QTest::newRow("learners: percent a wildcard") << int(SearchBox::Learners) << "Zoë Wanjiru"
                                                  << "ZO%RU" << 1;
    // The underscore stands for the "o" of "Zoë", while Ë must still match ë: wildcard and case
    // folding work in one pattern.
    QTest::newRow("learners: underscore one letter") << int(SearchBox::Learners) << "Zoë Wanjiru"
                                                     << "Z_Ë" << 1;
    // The ledger's own columns, and the learner's number.
    QTest::newRow("fee ledger: admission number") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                                  << "adm-1" << 1;
    QTest::newRow("fee ledger: receipt number") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                                << "rct-2026" << 1;
    QTest::newRow("fee ledger: reference") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                           << "x5éta" << 1;
    // Text found in none of the stored columns, to show that searching several columns does not
    // let every row through.
    QTest::newRow("fee ledger: nothing") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                         << "zqx" << 0;
    // The vouchers' own columns; the text as typed, as the table's filter had it.
    QTest::newRow("expenses: voucher number") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                              << "vch-2026" << 1;
    QTest::newRow("expenses: reference") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                         << "x5éta" << 1;
    QTest::newRow("expenses: notes") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                     << "WATER" << 1;
    // Read as a wildcard, "Z%u" would match "Zoë Wanjiru" from its first letter to its last, so 0
    // hits shows that the percent is taken literally.
    QTest::newRow("expenses: percent as typed") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                                << "Z%u" << 0;
}

void TestSearches::searchFindsLettersInAnyCase()
{
    QFETCH(int, box);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    storeRowNamed(SearchBox(box), stored);
    QCOMPARE(searchHits(SearchBox(box), typed), expected);
}

// A pattern compiled once is kept for the rows that follow only while the
// pattern stays the same value: patterns read from a table, of one length,
// each apply to their own row.
void TestSearches::likeTakesEachRowsOwnPattern()
{
    // Neighbouring rows are chosen so that a pattern carried over gives a wrong answer: the second
    // row has the same text as the first, and would be found if "%ab%" were still in use instead
    // of "%cd%".
    const struct
    {
        const char *pattern;
        const char *text;
        bool found;
    } rows[] = {
        {"%ab%", "xxABxx", true},
        {"%cd%", "xxABxx", false},
        {"%ab%", "ab", true},
        {"%AB%", "cd", false},
        {"_b%z", "abz", true},
        {"_b%z", "abzq", false},
        {"%ë%", "ZOË", true},
        {"%e%", "ZOË", false},
    };
    // The inserts leave out n, so SQLite numbers the rows in the order they are stored, and the
    // query below can read them back in that order.
    execOrFail(
        QStringLiteral("CREATE TEMP TABLE like_rows (n INTEGER PRIMARY KEY, pattern TEXT, body TEXT)"));
    // One digit for each row, 1 for a match and 0 for none; the table above gives "10101010". A
    // mismatch shows by its position which row went wrong.
    QString expected;
    for (const auto &row : rows) {
        execOrFail(QStringLiteral("INSERT INTO like_rows (pattern, body) VALUES (?, ?)"),
            {QString::fromUtf8(row.pattern), QString::fromUtf8(row.text)});
        expected += row.found ? QLatin1Char('1') : QLatin1Char('0');
    }
    // One statement has to judge all the rows, since the pattern must change while the same
    // statement is running. A query for each row would not test that.
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(body LIKE pattern, '') FROM "
                                     "(SELECT body, pattern FROM like_rows ORDER BY n)"))
                 .toString(),
        expected);
}

// The store and the gate passes read a page of what their search keeps,
// the search made by the statement: letters in any case across scripts, the
// text's own quote, % and _ taken as typed, and the pages one after the
// other give every row once, in the reader's order, as one reading of all.
// The store's banner sums every item the search keeps, not only a page.
void TestSearches::pagedReadersSearchInTheStatement_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<int>("pages");
    const QStringList chalk{"Chalk Box", "Rice Bag", "chalk dust"};
    // "Pens" does not match "book" and is stored last, so it is the newest pass: the first page of
    // passes must skip it and still come back full.
    const QStringList books{"Exercise Book 1", "Exercise Book 2", "Exercise Book 3", "Exercise Book 4",
        "Exercise Book 5", "Pens"};
    for (const auto &[name, reader] :
        {std::pair{"store", PagedReader::StoreItems}, std::pair{"gate passes", PagedReader::GatePasses}}) {
        const QString prefix = QString::fromLatin1(name) + QStringLiteral(": ");
        // The store lists by name, the passes newest first.
        const bool byName = reader == PagedReader::StoreItems;
        // Starts a row and fills in the reader column, so the calls below stream the remaining
        // five: stored, typed, limit, found and pages.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(prefix + what)) << int(reader);
        };
        row("a match") << chalk << "CHALK" << 10
                       << (byName ? QStringList{"Chalk Box", "chalk dust"}
                                  : QStringList{"chalk dust", "Chalk Box"})
                       << 1;
        row("no match") << chalk << "zzq" << 10 << QStringList() << 0;
        // The store's expected order puts "Rice Bag" before "chalk dust", because capitals sort
        // ahead of small letters there. The search ignores case, but the order by name does not.
        row("blank text keeps every row") << chalk << "   " << 10
                                          << (byName ? QStringList{"Chalk Box", "Rice Bag", "chalk dust"}
                                                     : QStringList{"chalk dust", "Rice Bag", "Chalk Box"})
                                          << 1;
        row("letters beyond ASCII in any case") << QStringList{"Wanjikũ Mwangi", "Wanjiku Otieno"}
                                                << "WANJIKŨ" << 10 << QStringList{"Wanjikũ Mwangi"} << 1;
        row("a quote as typed") << QStringList{"O'Brien Supplies", "OBrien Supplies"} << "o'b" << 10
                                << QStringList{"O'Brien Supplies"} << 1;
        // As a wildcard, "50%" would keep "500 Cotton" too. The underscore row works the same way,
        // with "AXB Tape" as the name that must stay out.
        row("a percent as typed") << QStringList{"50% Cotton", "500 Cotton"} << "50%" << 10
                                  << QStringList{"50% Cotton"} << 1;
        row("an underscore as typed")
            << QStringList{"A_B Tape", "AXB Tape"} << "a_b" << 10 << QStringList{"A_B Tape"} << 1;
        // The C++ literal is c\d with one backslash. If the search took it as an escape and
        // dropped it, "CD Glue" would be found instead.
        row("a backslash as typed") << QStringList{"C\\D Glue", "CD Glue"} << "c\\d" << 10
                                    << QStringList{"C\\D Glue"} << 1;
        // Five matches at a limit of 2 need three pages, the last holding one row, so both ways of
        // paging have to carry on correctly twice.
        row("more rows than a page") << books << "book" << 2
                                     << (byName ? books.mid(0, 5)
                                                : QStringList{"Exercise Book 5", "Exercise Book 4",
                                                    "Exercise Book 3", "Exercise Book 2", "Exercise Book 1"})
                                     << 3;
    }
}

void TestSearches::pagedReadersSearchInTheStatement()
{
    QFETCH(int, reader);
    QFETCH(QStringList, stored);
    QFETCH(QString, typed);
    QFETCH(int, limit);
    QFETCH(QStringList, found);
    QFETCH(int, pages);
    const auto paged = PagedReader(reader);
    storeNamedRows(paged, stored);
    int read = 0;
    // readPages must run before the next line, as it fills in the page count compared there. The
    // lists are compared in order, so a repeated, missing or misplaced row fails.
    QCOMPARE(readPages(paged, typed, limit, &read), found);
    QCOMPARE(read, pages);
    // The summary checked below is the store's, so the gate pass rows end here.
    if (paged != PagedReader::StoreItems)
        return;
    // The banner over the same search, from its own statement.
    DatabaseManager &db = DatabaseManager::instance();
    // Each item was stored under 'Stationery', so naming that category must keep the same rows as
    // "All Categories" did in the paged reading.
    const QList<InventoryItemRecord> kept = db.inventoryItems(typed, QStringLiteral("Stationery"));
    QCOMPARE(kept.size(), found.size());
    int low = 0;
    double valuation = 0;
    // Works the totals out from the rows, to hold against the sums from the statement. The five
    // books have quantities 1, 2, 1, 2 and 1 with a reorder level of 1, so 3 are low and the value
    // is 7 x 1.5 = 10.5.
    for (const InventoryItemRecord &item : kept) {
        low += item.quantityInStock <= item.minReorderLevel ? 1 : 0;
        valuation += item.quantityInStock * item.unitCost;
    }
    const InventorySummary sums = db.inventorySummary(typed, QStringLiteral("All Categories"));
    QCOMPARE(sums.items, int(found.size()));
    QCOMPARE(sums.lowStock, low);
    QCOMPARE(sums.valuation, valuation);
    // No item is stored under "Uniforms", so the count must be 0 even when the text matches: the
    // summary has to apply the category along with the search.
    QCOMPARE(db.inventorySummary(typed, QStringLiteral("Uniforms")).items, 0);
}

// Runs the tests without a GUI application. The moc file is included below because the Q_OBJECT
// class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestSearches)
#include "tst_searches.moc"
