/*
 * Checks which curriculum the shared catalogue picks for a piece of text and an optional grade
 * level. A data table supplies the active curricula, both inputs and the expected id; the matching
 * test activates the list, then asks for the answer. A second test walks the catalogue's own
 * entries and feeds each entry's id, short name and name back in. The catalogue is one
 * process-wide instance, so it is reset before every row, and active curricula have to be set
 * after that reset.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestCurriculumResolver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void resolve_data();
    void resolve();
    void everyFormOfEveryEntryResolvesToIt();

private:
    // Created in initTestCase and destroyed in cleanupTestCase, so one environment and its
    // database serve every row.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestCurriculumResolver::initTestCase()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestCurriculumResolver::cleanupTestCase()
{
    env.reset();
    // The catalogue is a process-wide instance that env does not own, so destroying env does not
    // reset it.
    CurriculumCatalog::instance().resetForTests();
}

void TestCurriculumResolver::init()
{
    // Qt Test calls init() before each data row, not just once per test function, so the active
    // list set by one row cannot decide the next row's fallback.
    CurriculumCatalog::instance().resetForTests();
}

void TestCurriculumResolver::resolve_data()
{
    // Names and types here have to match the QFETCH lines in resolve(), and each row streams its
    // values in this order. Qt Test turns a plain string literal into a QString, which is why
    // literals fit the QString columns.
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("gradeLevel");
    QTest::addColumn<QString>("id");

    // With only CBC active, a row that expects another id shows that the input decided the answer,
    // not the fallback to the current curriculum.
    const QStringList cbc{"kenyan_cbc"};
    const QString none;

    // Whole-text equality with an identifier, short name or name.
    QTest::newRow("identifier in capitals") << cbc << "KENYAN_CBC" << none << "kenyan_cbc";
    QTest::newRow("short name in lower case") << cbc << "igcse" << none << "british_cambridge";
    QTest::newRow("short name with blanks") << cbc << "  8-4-4  " << none << "kenyan_844";
    // "Flexible" contains "ib", and the shorter text "Custom Flexible" below resolves to
    // ib_international. The whole name therefore has to be compared before keywords are searched.
    QTest::newRow("whole display name")
        << cbc << "Universal / Custom Flexible System (GPA & Percentage)" << none << "generic";
    QTest::newRow("accented name in capitals") << cbc
                                               << "SYSTÈME ÉDUCATIF FRANÇAIS (PRIMAIRE, COLLÈGE, LYCÉE & "
                                                  "BACCALAURÉAT)"
                                               << none << "french_bac";
    // "Form 3" alone leads to kenyan_844, as a later row shows, so this answer can only come from
    // the text.
    QTest::newRow("name wins over the grade level") << cbc << "US-K12"
                                                    << "Form 3"
                                                    << "american_k12";

    // Keywords anywhere in the text, rows in order.
    QTest::newRow("stored CBC label") << cbc << "Kenyan CBC (2-6-3-3-3)" << none << "kenyan_cbc";
    QTest::newRow("part of the CBC name") << cbc << "Kenyan CBC" << none << "kenyan_cbc";
    QTest::newRow("KCPE") << cbc << "old kcpe class" << none << "kenyan_844";
    // Keywords match inside longer words and numbers: 18440 contains 844.
    QTest::newRow("844 inside a number") << cbc << "Code 18440" << none << "kenyan_844";
    // The text holds keywords of two systems, and the 8-4-4 one has to win over CBC.
    QTest::newRow("KCSE before CBC") << cbc << "KCSE CBC" << none << "kenyan_844";
    QTest::newRow("British") << cbc << "british curriculum" << none << "british_cambridge";
    QTest::newRow("IB inside Flexible") << cbc << "Custom Flexible" << none << "ib_international";
    QTest::newRow("IB inside Caribbean") << cbc << "Caribbean" << none << "ib_international";
    // Both "American" and the IB wording occur here, so swapping those two keyword rows would
    // change the answer.
    QTest::newRow("IB row before American")
        << cbc << "American International Baccalaureate" << none << "ib_international";
    QTest::newRow("Common Core") << cbc << "common core" << none << "american_k12";
    QTest::newRow("K-12") << cbc << "K-12 school" << none << "american_k12";
    QTest::newRow("ICSE") << cbc << "ICSE board" << none << "indian_cbse";
    QTest::newRow("Fran") << cbc << "Programme français" << none << "french_bac";
    // "College" starts with the French keyword "Coll", so even plain English text with that word
    // lands on french_bac.
    QTest::newRow("Coll inside College") << cbc << "College" << none << "french_bac";
    QTest::newRow("WASSCE") << cbc << "wassce" << none << "waec_west_africa";
    QTest::newRow("Universal") << cbc << "Universal grading" << none << "generic";
    QTest::newRow("text wins over the grade level") << cbc << "Kenyan"
                                                    << "Form 3"
                                                    << "kenyan_cbc";

    // No answer from the text: active curricula that list the grade, then
    // the usual names of each system's grades, then the current curriculum.
    QTest::newRow("grade hint Form") << cbc << ""
                                     << "Form 3"
                                     << "kenyan_844";
    QTest::newRow("grade listed by an active curriculum") << QStringList{"kenyan_844"} << ""
                                                          << "Form 3"
                                                          << "kenyan_844";
    // This row and the next hold the same two ids in opposite order. Where both fit the grade, the
    // one first in the active list wins, and letter case is ignored.
    QTest::newRow("grade 4 in lower case, CBC first") << QStringList{"kenyan_cbc", "american_k12"} << ""
                                                      << "grade 4"
                                                      << "kenyan_cbc";
    QTest::newRow("grade 4 in lower case, American first") << QStringList{"american_k12", "kenyan_cbc"} << ""
                                                           << "grade 4"
                                                           << "american_k12";
    QTest::newRow("whole entries only") << QStringList{"ib_international"} << ""
                                        << "Grade 4"
                                        << "ib_international";
    // Grade lists of inactive curricula are not consulted, so the answer falls through to the
    // current curriculum, kenyan_cbc.
    QTest::newRow("grade listed by an inactive curriculum only") << cbc << ""
                                                                 << "Kindergarten"
                                                                 << "kenyan_cbc";
    // "DP" counts although a digit follows it directly, while "Form" must not match the start of
    // "Formal" in the next row.
    QTest::newRow("DP prefix without blank") << cbc << ""
                                             << "DP1 (Grade 11)"
                                             << "ib_international";
    QTest::newRow("Formal is not Form") << cbc << ""
                                        << "Formal"
                                        << "kenyan_cbc";
    QTest::newRow("Standard") << cbc << ""
                              << "standard 5"
                              << "kenyan_844";
    // "Key Stage" is recognised although another word stands before it.
    QTest::newRow("Key Stage") << cbc << ""
                               << "Lower Key Stage 2"
                               << "british_cambridge";
    QTest::newRow("Year") << cbc << ""
                          << "Year 9"
                          << "british_cambridge";
    // Text that matches nothing does not end the search; the grade level is still tried, just as
    // with empty text.
    QTest::newRow("Class") << cbc << "foo"
                           << "Class 7"
                           << "indian_cbse";
    QTest::newRow("JSS") << cbc << ""
                         << "JSS 2"
                         << "waec_west_africa";
    // "JSS 2" leads to WAEC, but here the letters only follow a CBC grade in brackets and must not
    // pull the answer away.
    QTest::newRow("CBC JSS grade is not WAEC") << cbc << ""
                                               << "Grade 7 (JSS)"
                                               << "kenyan_cbc";
    QTest::newRow("blank text and grade") << QStringList{"generic"} << "   "
                                          << "  "
                                          << "generic";
    // With several curricula active and no match at all, the first in the list is the current one,
    // here indian_cbse.
    QTest::newRow("unrecognised text")
        << QStringList{"indian_cbse", "generic"} << "foo" << none << "indian_cbse";
    QTest::newRow("unrecognised grade") << QStringList{"waec_west_africa"} << ""
                                        << "Level X"
                                        << "waec_west_africa";
}

void TestCurriculumResolver::resolve()
{
    QFETCH(QStringList, active);
    QFETCH(QString, text);
    QFETCH(QString, gradeLevel);
    QFETCH(QString, id);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.setActiveCurricula(active);
    // Reading the list back first separates a list that was not taken over as given from a wrong
    // resolution.
    QCOMPARE(catalog.activeCurriculumIds(), active);
    QCOMPARE(catalog.resolveCurriculumId(text, gradeLevel), id);
}

// An identifier comes back unchanged, and so does the entry of a short name
// or a name, in any case: no earlier entry captures a later one's texts.
void TestCurriculumResolver::everyFormOfEveryEntryResolvesToIt()
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    for (const CurriculumDefinition &c : catalog.allCurricula()) {
        // "Form 3" is a deliberate distraction: a form that failed to match by text would drift to
        // kenyan_844 instead of its own entry.
        for (const QString &form : {c.id, c.shortName, c.name, c.name.toUpper(), c.shortName.toLower()})
            QCOMPARE(catalog.resolveCurriculumId(form, QStringLiteral("Form 3")), c.id);
    }
}

// Runs under QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCurriculumResolver)
#include "tst_curriculumresolver.moc"
