/*
 * Holds the store to the school's own list of terms and to well-formed school years, for the
 * tables that keep a term. A list of roads pairs each table with a function that saves one small
 * record there, and the data function crosses those roads with a set of term and year cases. The
 * test then finds the road by its table name, writes through it and looks in the table for the
 * stored spelling or for no row. A separate test compares the roads with the schema itself, so the
 * list cannot fall behind it. Both rest on the fresh, signed-in school that is set up before each
 * run.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

// One way the store writes a term and a year, and the table it writes them to.
struct TermRoad
{
    // Serves as the key the test finds the road by and is pasted into its SQL, so it must be the
    // exact table name.
    const char *table;
    // Returns false and fills error when the store refuses. Roads for tables without a learner
    // ignore the first argument.
    std::function<bool(int learner, const QString &term, const QString &year, QString *error)> write;
};

// Returns a reference to one list built on first use. The test takes cbegin() and cend() from two
// separate calls, and these would belong to different lists if the function returned a copy.
const QList<TermRoad> &termRoads()
{
    static const QList<TermRoad> roads = {
        {"assessments",
            [](int learner, const QString &term, const QString &year, QString *error) {
                // Everything but the term and the year is constant here and in the other roads.
                // The accepted cases save the same values, so a refusal can be laid to the term or
                // the year.
                AssessmentRecord mark;
                mark.studentId = learner;
                mark.subject = QStringLiteral("Mathematics");
                mark.score = 64;
                mark.term = term;
                mark.academicYear = year;
                return DatabaseManager::instance().saveAssessment(mark, error);
            }},
        {"fee_structures",
            [](int, const QString &term, const QString &year, QString *error) {
                FeeStructureRecord item;
                item.gradeLevel = QStringLiteral("Grade 4");
                item.votehead = QStringLiteral("Tuition");
                item.amount = 9000;
                item.term = term;
                item.academicYear = year;
                return DatabaseManager::instance().addFeeStructureItem(item, error);
            }},
        {"fee_transactions",
            [](int learner, const QString &term, const QString &year, QString *error) {
                FeeTransactionRecord credit;
                credit.studentId = learner;
                credit.txType = QStringLiteral("CREDIT_NOTE");
                credit.amount = 500;
                credit.term = term;
                credit.academicYear = year;
                return DatabaseManager::instance().recordFeeTransaction(credit, error);
            }},
        {"fee_invoices",
            [](int learner, const QString &term, const QString &year, QString *error) {
                FeeInvoiceRecord invoice;
                invoice.invoiceNo = QStringLiteral("INV-1");
                invoice.studentId = learner;
                invoice.studentName = QStringLiteral("Amina Hassan");
                invoice.admissionNo = QStringLiteral("ADM-1");
                invoice.gradeLevel = QStringLiteral("Grade 4");
                invoice.stream = QStringLiteral("East");
                invoice.dueDate = QStringLiteral("2026-03-31");
                // The total equals its single fee and nothing is paid yet, so the three amounts
                // agree at 5000.
                invoice.tuitionFee = invoice.totalAmount = invoice.balanceDue = 5000;
                invoice.term = term;
                invoice.academicYear = year;
                return DatabaseManager::instance().saveFeeInvoice(invoice, error);
            }},
        {"exam_papers",
            [](int, const QString &term, const QString &year, QString *error) {
                ExamPaperRecord paper;
                paper.title = QStringLiteral("Mathematics Opener");
                paper.gradeLevel = QStringLiteral("Grade 4");
                paper.subject = QStringLiteral("Mathematics");
                paper.term = term;
                paper.academicYear = year;
                return DatabaseManager::instance().saveExamPaper(paper, error);
            }},
        {"cbc_projects",
            [](int learner, const QString &term, const QString &year, QString *error) {
                CbcProjectRecord project;
                project.studentId = learner;
                project.subject = QStringLiteral("Agriculture");
                project.projectTitle = QStringLiteral("Kitchen garden");
                project.term = term;
                project.academicYear = year;
                return DatabaseManager::instance().saveCbcProject(project, error);
            }},
    };
    return roads;
}

// Tables whose term no caller names: the store writes the school's current
// term itself.
const QStringList kTermsTheStoreTakesItself = {QStringLiteral("club_memberships")};

} // namespace

// QtTest runs init and cleanup around each data row, so every row starts with a school of its own
// and the row counts of 0 and 1 are exact.
class TestSchoolTerms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyTableOfATermHasItsWriteChecked();
    void termOutsideTheSchoolsListWasStoredWhereNoPageLooks_data();
    void termOutsideTheSchoolsListWasStoredWhereNoPageLooks();

private:
    std::unique_ptr<test::TestEnvironment> env;
    // Id of the learner inserted by init; the roads that need a student write their record for it.
    int learner = 0;
};

void TestSchoolTerms::init()
{
    // The environment and its database come first, because the sign-in, the learner and the
    // settings below all go to that school.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
    learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    // A failed check here makes QtTest skip the test function, so no road runs with an invalid
    // learner id.
    QVERIFY(learner > 0);
    DatabaseManager &db = DatabaseManager::instance();
    // The case with a blank term and year expects exactly these two values back. Term 2 is not the
    // first of the list, so a store that merely took the first term would fail.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
}

void TestSchoolTerms::cleanup()
{
    // Destroyed here because the assignment in init builds the new environment before it drops an
    // old one, and two would then overlap.
    env.reset();
}

// The tables of the school file that keep a term are found in the file
// itself: a table added later with a term column fails here until its
// writer is held to the school's terms and listed with its road.
void TestSchoolTerms::everyTableOfATermHasItsWriteChecked()
{
    QStringList found;
    QSqlQuery tables(test::testConnection());
    QVERIFY(tables.exec(QStringLiteral("SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c "
                                       "WHERE m.type = 'table' AND c.name = 'term' ORDER BY m.name")));
    while (tables.next())
        found.append(tables.value(0).toString());
    QStringList held = kTermsTheStoreTakesItself;
    for (const TermRoad &road : termRoads())
        held.append(QString::fromLatin1(road.table));
    // The query returns its names sorted, so the expected list must be sorted too. The six roads
    // and the one exempt table make seven names; a table listed twice fails as surely as one left
    // out.
    held.sort();
    QCOMPARE(found, held);
}

void TestSchoolTerms::termOutsideTheSchoolsListWasStoredWhereNoPageLooks_data()
{
    QTest::addColumn<QString>("table");
    // Value for the term_structure setting; empty leaves the setting as a fresh school has it.
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("storedTerm"); // empty: refused
    QTest::addColumn<QString>("storedYear");
    // Only the beginning of the expected message, so a case may stop before the list of terms.
    QTest::addColumn<QString>("refusal");

    // An accepted term is stored in the list's spelling: " term 1 " becomes "Term 1". A year may
    // span two only when the second follows the first, so 2025/26 passes and 2025/27 does not. A
    // school of semesters still accepts the three terms, as the refusal of Q2 spells out.
    const struct
    {
        const char *name;
        const char *structure;
        const char *term;
        const char *year;
        const char *storedTerm;
        const char *storedYear;
        const char *refusal;
    } cases[] = {
        {"a term of the school", "", "Term 3", "2025", "Term 3", "2025", ""},
        {"letter case and spaces", "", " term 1 ", "2026", "Term 1", "2026", ""},
        {"none given: the school's", "", "", "", "Term 2", "2026", ""},
        {"Term 9", "", "Term 9", "2026", "", "",
            "\u201cTerm 9\u201d is not one of the school's terms (Term 1, Term 2, Term 3)."},
        {"a semester at a school of terms", "", "Semester 1", "2026", "", "",
            "\u201cSemester 1\u201d is not one of the school's terms"},
        {"a semester at a school of semesters", "2_semesters", "semester 2", "2026", "Semester 2", "2026",
            ""},
        {"a quarter at a school of semesters", "2_semesters", "Q2", "2026", "", "",
            "\u201cQ2\u201d is not one of the school's terms (Semester 1, Semester 2, Term 1, Term 2, "
            "Term 3)."},
        {"a quarter at a school of quarters", "4_quarters", "Q4", "2026", "Q4", "2026", ""},
        {"a two-digit year", "", "Term 1", "26", "", "", "\u201c26\u201d is not a school year"},
        {"a year across two", "", "Term 1", "2025/26", "Term 1", "2025/26", ""},
        {"two years that do not follow", "", "Term 1", "2025/27", "", "",
            "\u201c2025/27\u201d is not a school year"},
        {"a year in words", "", "Term 1", "next year", "", "", "\u201cnext year\u201d is not a school year"},
    };
    // Six roads times twelve cases give 72 rows, so a new road is put through all the cases
    // without further work.
    for (const TermRoad &road : termRoads()) {
        for (const auto &c : cases) {
            // The refusals hold curly quotes, which are several bytes each in UTF-8 and would be
            // garbled if read as Latin-1.
            QTest::addRow("%s, %s", road.table, c.name)
                << QString::fromLatin1(road.table) << QString::fromLatin1(c.structure)
                << QString::fromUtf8(c.term) << QString::fromUtf8(c.year) << QString::fromUtf8(c.storedTerm)
                << QString::fromUtf8(c.storedYear) << QString::fromUtf8(c.refusal);
        }
    }
}

void TestSchoolTerms::termOutsideTheSchoolsListWasStoredWhereNoPageLooks()
{
    QFETCH(QString, table);
    QFETCH(QString, structure);
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(QString, storedTerm);
    QFETCH(QString, storedYear);
    QFETCH(QString, refusal);

    if (!structure.isEmpty())
        QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("term_structure"), structure));
    // The rows take their table names from this same list, so the search finds an entry.
    const auto road = std::find_if(termRoads().cbegin(), termRoads().cend(),
        [&table](const TermRoad &r) { return table == QLatin1String(r.table); });
    QString error;
    const bool written = road->write(learner, term, year, &error);
    // SQL cannot bind a table name as a parameter, so it is placed in the text.
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
    // An empty stored term marks a case to be refused. The message alone is not enough: the table
    // must also hold no row.
    if (storedTerm.isEmpty()) {
        QVERIFY(!written);
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
        QCOMPARE(test::scalarOf(rows).toInt(), 0);
        return;
    }
    QVERIFY2(written, qPrintable(error));
    // With exactly one row in the table, the two queries below need no WHERE clause to read the
    // record just written.
    QCOMPARE(test::scalarOf(rows).toInt(), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT term FROM %1").arg(table)).toString(), storedTerm);
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT academic_year FROM %1").arg(table)).toString(), storedYear);
}

QTEST_GUILESS_MAIN(TestSchoolTerms)
#include "tst_schoolterms.moc"
