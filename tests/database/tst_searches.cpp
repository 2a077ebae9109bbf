#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The search boxes that search in SQL, each with one row holding the name.
enum class SearchBox { Marks, Learners, Staff, Library, Store, Subjects, GatePasses, FeeLedger, Expenses };

void storeRowNamed(SearchBox box, const QString &name)
{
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
    case SearchBox::FeeLedger:
        execOrFail(QStringLiteral(
                       "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                       "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                       "VALUES ('RCT-2026-0001', ?, 'PAYMENT', 'Tuition', 'M-Pesa', 'QKX5ÉTA', 100, "
                       "'Term 1', '2026', '2026-03-01', 'Bursar')"),
            {learner});
        break;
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

int searchHits(SearchBox box, const QString &typed)
{
    DatabaseManager &db = DatabaseManager::instance();
    switch (box) {
    case SearchBox::Marks: {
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
    return -1;
}

} // namespace

class TestSearches : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchFindsLettersInAnyCase_data();
    void searchFindsLettersInAnyCase();
    void likeTakesEachRowsOwnPattern();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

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
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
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
        QTest::newRow(qPrintable(prefix + ": another letter")) << int(box) << "Zoë Wanjiru"
                                                               << "ZOE" << 0;
    }
    QTest::newRow("marks: Greek capitals") << int(SearchBox::Marks) << "Σοφία Ηλίας"
                                           << "ΣΟΦΊΑ" << 1;
    QTest::newRow("marks: Cyrillic small") << int(SearchBox::Marks) << "ЖАННА"
                                           << "жанна" << 1;
    QTest::newRow("marks: typed decomposed")
        << int(SearchBox::Marks) << "Zoë Wanjiru" << QString::fromUtf8("ZOE\xCC\x88") << 1;
    // The marks search looks for its text as typed: % and _ are no wildcards.
    QTest::newRow("marks: percent as typed") << int(SearchBox::Marks) << "Zoë Wanjiru"
                                             << "Z%u" << 0;
    // Where the search keeps LIKE's wildcards, they still stand for any text.
    QTest::newRow("learners: percent a wildcard") << int(SearchBox::Learners) << "Zoë Wanjiru"
                                                  << "ZO%RU" << 1;
    QTest::newRow("learners: underscore one letter") << int(SearchBox::Learners) << "Zoë Wanjiru"
                                                     << "Z_Ë" << 1;
    // The ledger's own columns, and the learner's number.
    QTest::newRow("fee ledger: admission number") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                                  << "adm-1" << 1;
    QTest::newRow("fee ledger: receipt number") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                                << "rct-2026" << 1;
    QTest::newRow("fee ledger: reference") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                           << "x5éta" << 1;
    QTest::newRow("fee ledger: nothing") << int(SearchBox::FeeLedger) << "Zoë Wanjiru"
                                         << "zqx" << 0;
    // The vouchers' own columns; the text as typed, as the table's filter had it.
    QTest::newRow("expenses: voucher number") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                              << "vch-2026" << 1;
    QTest::newRow("expenses: reference") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                         << "x5éta" << 1;
    QTest::newRow("expenses: notes") << int(SearchBox::Expenses) << "Zoë Wanjiru"
                                     << "WATER" << 1;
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
    execOrFail(
        QStringLiteral("CREATE TEMP TABLE like_rows (n INTEGER PRIMARY KEY, pattern TEXT, body TEXT)"));
    QString expected;
    for (const auto &row : rows) {
        execOrFail(QStringLiteral("INSERT INTO like_rows (pattern, body) VALUES (?, ?)"),
            {QString::fromUtf8(row.pattern), QString::fromUtf8(row.text)});
        expected += row.found ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(scalarOf(QStringLiteral("SELECT group_concat(body LIKE pattern, '') FROM "
                                     "(SELECT body, pattern FROM like_rows ORDER BY n)"))
                 .toString(),
        expected);
}

QTEST_GUILESS_MAIN(TestSearches)
#include "tst_searches.moc"
