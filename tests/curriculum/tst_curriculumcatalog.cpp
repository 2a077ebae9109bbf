/*
 * Checks the curriculum catalogue: its fixed entries, the lookup of an entry from free text, the
 * choice of active curricula kept in the school's settings, and the split of grades by type of
 * school. The catalogue, the database manager and the localization manager are process-wide
 * instances, so init() and cleanup() give every test row a new database and a reset catalogue.
 * Tests of the choice write settings or call setActiveCurricula(), then compare what the catalogue
 * answers with the database and the signal sent. The first identifier in the active list is the
 * primary curriculum.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

namespace {

// Full display names, as the "curriculum" setting stores them. They must match the catalogue's
// text exactly, because tests below compare them as whole strings.
const QString cbcName = QStringLiteral("Kenyan CBC (Competency-Based Curriculum: 2-6-3-3-3)");
const QString americanName
    = QStringLiteral("American K-12 Curriculum (US Common Core, AP & High School Diploma)");

// "80-89%" -> {80, 89}
std::pair<int, int> bandRange(const QString &scoreRange)
{
    QString text = scoreRange;
    // Drops the percent sign, since toInt() gives 0 for text that is not purely a number. With
    // "80-89%" the upper part would otherwise read as 0 instead of 89.
    text.chop(1);
    return {text.section(QLatin1Char('-'), 0, 0).toInt(), text.section(QLatin1Char('-'), 1, 1).toInt()};
}

} // namespace

class TestCurriculumCatalog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every row of a table-driven test, not just once for
    // the test, so rows cannot build on one another.
    void init();
    void cleanup();

    void catalogueOrderAndReset();
    void entries_data();
    void entries();
    void bandsCoverTheWholeRange();
    void definitionsAreCopies();
    void loadFromSettings_data();
    void loadFromSettings();
    void loadResolvesAgainstThePreviousState();
    void thePrimaryCurriculumIsTheFilesAtEachDecision_data();
    void thePrimaryCurriculumIsTheFilesAtEachDecision();
    void setActiveCurricula_data();
    void setActiveCurricula();
    void setActiveCurriculumIgnoresBlankText();
    void lookup_data();
    void lookup();
    void listsOfActiveCurricula();
    void schoolTypeKeepsGradesByTheirCurriculumsWing_data();
    void schoolTypeKeepsGradesByTheirCurriculumsWing();

private:
    // Owns the environment of the running row: created in init() and destroyed in cleanup().
    std::unique_ptr<test::TestEnvironment> env;
};

void TestCurriculumCatalog::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // The database comes before the reset: with a school open the catalogue answers from its file,
    // so the file has to be a new one before a test asks anything.
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestCurriculumCatalog::cleanup()
{
    env.reset();
    // The catalogue outlives the environment, so its choice of curricula is put back here and does
    // not reach the next row.
    CurriculumCatalog::instance().resetForTests();
}

void TestCurriculumCatalog::catalogueOrderAndReset()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The order matters beyond display: where a text fits several entries, the lookup takes the
    // first one in this list, as the rows of lookup_data() show.
    const QStringList order{QStringLiteral("kenyan_cbc"), QStringLiteral("kenyan_844"),
        QStringLiteral("british_cambridge"), QStringLiteral("ib_international"),
        QStringLiteral("american_k12"), QStringLiteral("indian_cbse"), QStringLiteral("french_bac"),
        QStringLiteral("waec_west_africa"), QStringLiteral("generic")};
    // Asks the catalogue anew at each call, so the same lambda serves before and after the
    // rebuilding.
    const auto ids = [&catalog] {
        QStringList result;
        for (const CurriculumDefinition &definition : catalog.allCurricula())
            result << definition.id;
        return result;
    };
    QCOMPARE(ids(), order);
    QCOMPARE(catalog.activeCurriculumIds(), QStringList{QStringLiteral("kenyan_cbc")});

    // Moves away from the default choice, so that the reset below has something to undo.
    catalog.setActiveCurricula({QStringLiteral("generic"), QStringLiteral("french_bac")});
    // With a school open its curricula are the file's; the catalogue's own
    // state is the one it answers with no school open.
    DatabaseManager::instance().close();
    // Rebuilding replaces the list rather than adding to it.
    catalog.resetForTests();
    catalog.resetForTests();
    QCOMPARE(ids(), order);
    // The reset also restores the default choice: CBC alone, in place of the two curricula set
    // above.
    QCOMPARE(catalog.activeCurriculumIds(), QStringList{QStringLiteral("kenyan_cbc")});
    QCOMPARE(catalog.currentCurriculumId(), QStringLiteral("kenyan_cbc"));
}

void TestCurriculumCatalog::entries_data()
{
    // entries() fetches these columns by name and exact type. This is why whole numbers of points
    // are written as 8.0: a plain 8 would be an int and not fit the double column.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("maxPoints");
    // One list instead of five columns; entries() builds its own list in the same order, so a new
    // count has to be added at the same place in both.
    QTest::addColumn<QList<int>>("counts"); // grade levels, subjects, houses, competencies, bands
    QTest::addColumn<QString>("firstGrade");
    QTest::addColumn<QString>("lastGrade");
    QTest::addColumn<QStringList>("streamHouses");
    QTest::addColumn<QString>("firstCompetency");
    // Length of the flag in UTF-16 units, not in visible symbols. A country flag emoji is made of
    // two regional indicator characters of two units each, hence 4; a single character outside the
    // basic plane takes 2.
    QTest::addColumn<int>("flagUnits");

    // Qt Test turns a plain literal streamed into a row into a QString, reading it as UTF-8. The
    // accented French texts further down depend on that, so the source has to stay in UTF-8.
    QTest::newRow("kenyan_cbc") << "kenyan_cbc"
                                << "CBC"
                                << "KES"
                                << "sw" << 8.0 << QList<int>{14, 9, 6, 7, 8} << "PP1"
                                << "Grade 12 (Senior)" << QStringList{"East", "West"}
                                << "Communication & Collaboration" << 4;
    QTest::newRow("kenyan_844") << "kenyan_844"
                                << "8-4-4"
                                << "KES"
                                << "en" << 12.0 << QList<int>{12, 12, 6, 5, 12} << "Standard 1"
                                << "Form 4 (KCSE)" << QStringList{"East", "West"}
                                << "Analytical Reasoning & Problem Solving" << 4;
    QTest::newRow("british_cambridge") << "british_cambridge"
                                       << "IGCSE"
                                       << "GBP"
                                       << "en" << 9.0 << QList<int>{14, 9, 5, 5, 9} << "Reception (EYFS)"
                                       << "Year 13 (A-Level)" << QStringList{"Newton", "Rutherford"}
                                       << "Cambridge Learner Attribute: Confident" << 4;
    QTest::newRow("ib_international")
        << "ib_international"
        << "IB"
        << "USD"
        << "en" << 7.0 << QList<int>{13, 9, 4, 5, 7} << "PYP Early Years"
        << "DP2 (Grade 12)" << QStringList{"Atlas", "Endeavour"} << "Inquirers & Knowledgeable" << 2;
    QTest::newRow("american_k12") << "american_k12"
                                  << "US-K12"
                                  << "USD"
                                  << "en" << 4.0 << QList<int>{13, 8, 4, 4, 8} << "Kindergarten"
                                  << "Grade 12 (Senior)" << QStringList{"Section A", "Section B"}
                                  << "Common Core Critical Literacy" << 4;
    QTest::newRow("indian_cbse") << "indian_cbse"
                                 << "CBSE"
                                 << "INR"
                                 << "en" << 10.0 << QList<int>{12, 7, 4, 4, 8} << "Class 1"
                                 << "Class 12 (Board Exam)" << QStringList{"Section A", "Section B"}
                                 << "Scholastic Subject Mastery" << 4;
    QTest::newRow("french_bac") << "french_bac"
                                << "BAC"
                                << "EUR"
                                << "fr" << 20.0 << QList<int>{12, 8, 3, 4, 6} << "CP (Cours Préparatoire)"
                                << "Terminale (Baccalauréat)" << QStringList{"Classe A", "Classe B"}
                                << "Maîtrise de la langue française" << 4;
    QTest::newRow("waec_west_africa")
        << "waec_west_africa"
        << "WAEC"
        << "NGN"
        << "en" << 9.0 << QList<int>{12, 8, 4, 4, 8} << "Basic 1"
        << "SSS 3 (WASSCE)" << QStringList{"Diamond", "Gold"} << "Continuous Assessment Mastery" << 4;
    QTest::newRow("generic") << "generic"
                             << "GEN"
                             << "USD"
                             << "en" << 4.0 << QList<int>{12, 6, 3, 4, 5} << "Grade 1"
                             << "Grade 12" << QStringList{"Stream A", "Stream B"} << "Conceptual Mastery"
                             << 2;
}

void TestCurriculumCatalog::entries()
{
    QFETCH(QString, id);
    QFETCH(QString, shortName);
    QFETCH(QString, currency);
    QFETCH(QString, language);
    QFETCH(double, maxPoints);
    QFETCH(QList<int>, counts);
    QFETCH(QString, firstGrade);
    QFETCH(QString, lastGrade);
    QFETCH(QStringList, streamHouses);
    QFETCH(QString, firstCompetency);
    QFETCH(int, flagUnits);

    const CurriculumDefinition c = CurriculumCatalog::instance().curriculum(id);
    // curriculum() takes free text and falls back to another entry when nothing fits. Comparing
    // the identifier first makes sure that the checks below look at the entry the row means.
    QCOMPARE(c.id, id);
    QCOMPARE(c.shortName, shortName);
    QCOMPARE(c.currencyCode, currency);
    QCOMPARE(c.languageCode, language);
    QCOMPARE(c.maxPoints, maxPoints);
    // The sizes are cast because a braced list of int refuses a wider type such as qsizetype
    // without a cast.
    QCOMPARE(QList<int>({int(c.gradeLevels.size()), int(c.subjects.size()), int(c.houses.size()),
                 int(c.competencies.size()), int(c.gradeBands.size())}),
        counts);
    QCOMPARE(c.gradeLevels.first(), firstGrade);
    QCOMPARE(c.gradeLevels.last(), lastGrade);
    // Only the first two houses are compared, because the row holds just those; the full number is
    // covered by the counts.
    QCOMPARE(c.houses.mid(0, 2), streamHouses);
    QCOMPARE(c.competencies.first(), firstCompetency);
    QCOMPARE(c.flag.size(), flagUnits);
    // These texts may be reworded freely, so they are required only to be present. The identifier
    // is printed on failure because an empty text would not tell which curriculum it belongs to.
    for (const QString &text :
        {c.name, c.region, c.gradingScheme, c.learnerIdLabel, c.streamLabel, c.termLabel, c.description}) {
        QVERIFY2(!text.isEmpty(), qPrintable(id));
    }
}

// The bands of every curriculum follow one another without gap or overlap
// from 100 down to 0, best first, and never gain points on the way down.
void TestCurriculumCatalog::bandsCoverTheWholeRange()
{
    for (const CurriculumDefinition &c : CurriculumCatalog::instance().allCurricula()) {
        // Upper end that the next band must have. After a band "80-89%" it is 79, so a following
        // band that starts from 78 leaves a gap and one from 80 overlaps; both fail the comparison
        // with high.
        int expectedTop = 100;
        // Starts with the first band's own points, so the first comparison holds and the later
        // ones compare neighbours. Equal points are allowed; a rise is not.
        double previousPoints = c.gradeBands.first().points;
        for (const GradeBandDefinition &band : c.gradeBands) {
            const auto [low, high] = bandRange(band.scoreRange);
            QVERIFY2(high == expectedTop, qPrintable(c.id + QLatin1Char(' ') + band.code));
            QVERIFY2(low <= high, qPrintable(c.id + QLatin1Char(' ') + band.code));
            QVERIFY2(band.points <= previousPoints, qPrintable(c.id + QLatin1Char(' ') + band.code));
            // Colours are six lower-case hexadecimal digits after a hash sign; upper case or a
            // short form such as #fff fails.
            QVERIFY2(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(band.colour).hasMatch(),
                qPrintable(band.colour));
            previousPoints = band.points;
            expectedTop = low - 1;
        }
        // The last band must reach down to 0, which leaves 0 - 1 = -1. A lowest band that began at
        // 1 would leave 0 here.
        QCOMPARE(expectedTop, -1);
        // Elsewhere the maximum equals the points of the best band. The French scale, with a
        // maximum of 20, is left out of this rule.
        if (c.id != QLatin1String("french_bac"))
            QCOMPARE(c.maxPoints, c.gradeBands.first().points);
    }
}

void TestCurriculumCatalog::definitionsAreCopies()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    CurriculumDefinition copy = catalog.curriculum(QStringLiteral("kenyan_cbc"));
    // Changes a nested band, a whole list and a name, in results of both curriculum() and
    // allCurricula(). Asking the catalogue again must give the original values, so a caller may
    // edit what it receives without affecting others.
    copy.gradeBands[0].points = 99.0;
    copy.gradeLevels.clear();
    QList<CurriculumDefinition> all = catalog.allCurricula();
    all[0].name = QStringLiteral("changed");
    QCOMPARE(catalog.curriculum(QStringLiteral("kenyan_cbc")).gradeBands.first().points, 8.0);
    QCOMPARE(catalog.curriculum(QStringLiteral("kenyan_cbc")).gradeLevels.size(), 14);
    QCOMPARE(catalog.allCurricula().first().name, cbcName);
}

void TestCurriculumCatalog::loadFromSettings_data()
{
    // A null text leaves the setting unset.
    QTest::addColumn<QString>("ids");
    // The columns stand in the order in which the settings are consulted: list of identifiers,
    // single identifier, type, display name.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("active");

    // A null string, unlike the empty literals below: the setting is then not written, while an
    // empty literal is stored as an empty value.
    const QString unset;
    // Parts are trimmed, resolved from short names and listed once, at their first place. "844"
    // and its repeat both mean kenyan_844, which therefore comes before CBC.
    QTest::newRow("list with short names and repeats")
        << "844, kenyan_cbc,844" << unset << unset << unset << QStringList{"kenyan_844", "kenyan_cbc"};
    // Settings stored as empty are passed over, so the third one decides.
    QTest::newRow("type after empty list and identifier")
        << ""
        << ""
        << "Cambridge IGCSE" << unset << QStringList{"british_cambridge"};
    QTest::newRow("display name as last fallback")
        << ""
        << ""
        << ""
        << "Indian National Curriculum (CBSE / ICSE Board)" << QStringList{"indian_cbse"};
    QTest::newRow("nothing stored") << unset << unset << unset << unset << QStringList{"kenyan_cbc"};
    // The list is not empty, so it decides, and its unknown name gives the curriculum that was
    // active before: CBC after the reset in init().
    QTest::newRow("unknown entry") << "foo" << unset << unset << unset << QStringList{"kenyan_cbc"};
    // A list of nothing but blanks and commas still counts as filled, so "generic" in the single
    // identifier is not consulted. The blank parts resolve to the current curriculum, CBC, listed
    // once.
    QTest::newRow("blank parts stop the fallbacks")
        << " , ,"
        << "generic" << unset << unset << QStringList{"kenyan_cbc"};
    // A blank part is not skipped: it becomes the current curriculum and keeps its place, which
    // puts CBC second although the text does not name it.
    QTest::newRow("blank part in the middle") << "kenyan_844, ,american_k12" << unset << unset << unset
                                              << QStringList{"kenyan_844", "kenyan_cbc", "american_k12"};
    // The same rule for the single identifier: a space is a value, so the type "generic" is not
    // reached.
    QTest::newRow("blank identifier is not empty") << unset << " "
                                                   << "generic" << unset << QStringList{"kenyan_cbc"};
}

void TestCurriculumCatalog::loadFromSettings()
{
    QFETCH(QString, ids);
    QFETCH(QString, id);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QStringList, active);

    DatabaseManager &db = DatabaseManager::instance();
    const std::pair<const char *, QString> stored[]
        = {{"curriculum_ids", ids}, {"curriculum_id", id}, {"curriculum_type", type}, {"curriculum", name}};
    for (const auto &[key, value] : stored) {
        // Writes straight to the settings, without the catalogue, to imitate values of any form
        // found in a school file.
        if (!value.isNull())
            QVERIFY(db.setSetting(QString::fromLatin1(key), value));
    }

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Spies from before the load, so that a signal sent during it would be counted.
    QSignalSpy changed(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);
    catalog.loadFromSettings();
    QCOMPARE(catalog.activeCurriculumIds(), active);
    QCOMPARE(catalog.currentCurriculumId(), active.first());
    QCOMPARE(catalog.primaryCurriculum().id, active.first());
    // Loading is silent; curriculumChanged is expected when a choice is made through the
    // catalogue, as setActiveCurricula() checks.
    QCOMPARE(changed.count(), 0);
}

void TestCurriculumCatalog::loadResolvesAgainstThePreviousState()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Makes the state before the load differ from the default, so that the two possible fallbacks
    // can be told apart.
    catalog.setActiveCurricula({QStringLiteral("generic")});
    // "foo" fits no curriculum and has to become generic, the active one, not CBC. Written behind
    // the catalogue's back, because setActiveCurricula() would store resolved identifiers instead.
    DatabaseManager::instance().setSetting(
        QStringLiteral("curriculum_ids"), QStringLiteral("foo,kenyan_844"));
    catalog.loadFromSettings();
    QCOMPARE(catalog.activeCurriculumIds(),
        QStringList({QStringLiteral("generic"), QStringLiteral("kenyan_844")}));
}

// Another desk (a process of its own on the school file) changes the
// school's curricula after this desk opened it: a mark with no curriculum
// of its own is graded by the primary curriculum the file holds now, and
// every list follows it, with no reopening.
void TestCurriculumCatalog::thePrimaryCurriculumIsTheFilesAtEachDecision_data()
{
    // SQL run by the other desk, outside this process's catalogue and its signals.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("active");
    QTest::newRow("another primary chosen")
        << "UPDATE school_settings SET value = 'british_cambridge,kenyan_cbc' "
           "WHERE key = 'curriculum_ids';"
        << QStringList{"british_cambridge", "kenyan_cbc"};
    // With the list of identifiers gone, the single key decides, in the order of fallbacks that
    // loadFromSettings_data() describes. Both statements are needed: a list left in place would
    // take precedence over the new single key.
    QTest::newRow("an older desk writes the single key only")
        << "DELETE FROM school_settings WHERE key = 'curriculum_ids';"
           "UPDATE school_settings SET value = 'indian_cbse' WHERE key = 'curriculum_id';"
        << QStringList{"indian_cbse"};
    // Control row: a write that changes nothing must leave the primary curriculum and the grades
    // as they were.
    QTest::newRow("the same primary written again") << "UPDATE school_settings SET value = 'kenyan_cbc' "
                                                       "WHERE key = 'curriculum_ids';"
                                                    << QStringList{"kenyan_cbc"};
}

void TestCurriculumCatalog::thePrimaryCurriculumIsTheFilesAtEachDecision()
{
    QFETCH(QString, script);
    QFETCH(QStringList, active);
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Also creates the settings rows that the scripts change; an UPDATE finds nothing to change
    // where no row exists.
    QVERIFY(catalog.setActiveCurricula({QStringLiteral("kenyan_cbc")}));
    // Grades 21 scores, 0 to 100 in steps of 5, so that two grading scales can be compared as
    // lists. An empty identifier stands for a mark with no curriculum of its own.
    const auto grades = [&catalog](const QString &curriculumId) {
        QStringList result;
        for (int score = 0; score <= 100; score += 5)
            result << catalog.gradeForScore(score, curriculumId).grade;
        return result;
    };
    // Taken before the other desk writes, as the reference for the old scale.
    const QStringList cbcGrades = grades(QString());
    // No load or reset follows, on purpose: the answers below have to come from the file as it now
    // stands.
    QVERIFY(test::otherDeskWrites(script));

    QCOMPARE(catalog.activeCurriculumIds(), active);
    QCOMPARE(catalog.currentCurriculumId(), active.first());
    QCOMPARE(grades(QString()), grades(active.first()));
    // Shows that the scale really changed. The comparison above would also hold if both calls went
    // on using the CBC scale. The control row is exempt, since its primary stays CBC.
    if (active.first() != QLatin1String("kenyan_cbc"))
        QVERIFY(grades(QString()) != cbcGrades);
    QCOMPARE(catalog.primaryCurriculum().id, active.first());
}

void TestCurriculumCatalog::setActiveCurricula_data()
{
    // Input as a user interface or a setting might give it, then the identifiers expected, then
    // the joined display names.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QString>("storedName");

    // A choice of nothing is not kept as nothing: CBC becomes active, so the list has a first
    // entry to serve as primary.
    QTest::newRow("empty list") << QStringList{} << QStringList{"kenyan_cbc"} << cbcName;
    QTest::newRow("blanks only") << QStringList{" ", ""} << QStringList{"kenyan_cbc"} << cbcName;
    // The display names are joined with " + " in the order chosen. The outer QString() fixes the
    // type, since joining with + may yield a string builder object that would not fit the column.
    QTest::newRow("two curricula") << QStringList{"kenyan_cbc", "american_k12"}
                                   << QStringList{"kenyan_cbc", "american_k12"}
                                   << QString(cbcName + QStringLiteral(" + ") + americanName);
    // Repeats are found after resolving: "CBC" and "kenyan_cbc" are different texts but one
    // curriculum.
    QTest::newRow("short name and identifier of one curriculum")
        << QStringList{"CBC", "kenyan_cbc"} << QStringList{"kenyan_cbc"} << cbcName;
    // Surrounding blanks are trimmed, and the empty text is dropped here instead of adding CBC.
    QTest::newRow("short names resolved")
        << QStringList{"IGCSE", " 8-4-4 ", ""} << QStringList{"british_cambridge", "kenyan_844"}
        << QStringLiteral("British National Curriculum & Cambridge International "
                          "(IGCSE & A-Levels) + Kenyan 8-4-4 System (KCPE & KCSE)");
}

void TestCurriculumCatalog::setActiveCurricula()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, active);
    QFETCH(QString, storedName);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    DatabaseManager &db = DatabaseManager::instance();
    // Set up before the change, so that the count below covers it alone.
    QSignalSpy changed(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);
    // The listener sees the settings already written.
    QString storedWhenAnnounced;
    // The lambda holds references to local variables and runs inside the emit, so it reads the
    // settings at the very moment of the announcement.
    const QMetaObject::Connection connection
        = QObject::connect(LocalizationManager::instance(), &LocalizationManager::curriculumChanged,
            [&] { storedWhenAnnounced = db.setting(QStringLiteral("curriculum")); });

    catalog.setActiveCurricula(texts);
    // Ends the connection before anything else can emit: the lambda must not run once the local
    // variables it refers to are gone.
    QObject::disconnect(connection);

    QCOMPARE(catalog.activeCurriculumIds(), active);
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), active.join(QLatin1Char(',')));
    // Both single keys repeat the first of the active identifiers, so a reader of either one still
    // finds the primary curriculum.
    QCOMPARE(db.setting(QStringLiteral("curriculum_id")), active.first());
    QCOMPARE(db.setting(QStringLiteral("curriculum_type")), active.first());
    QCOMPARE(db.setting(QStringLiteral("curriculum")), storedName);
    // One announcement for the whole choice, however many curricula it holds, carrying the
    // identifier of the primary.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), active.first());
    QCOMPARE(storedWhenAnnounced, storedName);

    // What was stored loads back to the same choice.
    catalog.resetForTests();
    // The reset before it puts the choice back to the default, so the list compared next comes
    // from the stored settings and not from memory.
    catalog.loadFromSettings();
    QCOMPARE(catalog.activeCurriculumIds(), active);
}

void TestCurriculumCatalog::setActiveCurriculumIgnoresBlankText()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QSignalSpy changed(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);
    // Unlike a list of blanks, which selects CBC, a single blank text changes nothing: no signal
    // is sent and no setting is written.
    catalog.setActiveCurriculum(QStringLiteral("   "));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("curriculum_ids")), QString());

    // The same call with a usable text does take effect, which shows that the silence above came
    // from the blank. The short name is matched without regard to case.
    catalog.setActiveCurriculum(QStringLiteral("waec"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(catalog.activeCurriculumIds(), QStringList{QStringLiteral("waec_west_africa")});
}

void TestCurriculumCatalog::lookup_data()
{
    // Curricula made active before the lookup. They matter to the result only when the text itself
    // fits no entry.
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");

    const QStringList cbc{"kenyan_cbc"};
    // The first entry of the catalogue wins, although generic is the active curriculum: an empty
    // text is a match, not a missing one.
    QTest::newRow("empty text: every name contains it") << QStringList{"generic"} << ""
                                                        << "kenyan_cbc";
    // The short name is compared without regard to case: "cbse" finds CBSE.
    QTest::newRow("short name in lower case") << cbc << "cbse"
                                              << "indian_cbse";
    // "Kenyan" occurs in the names of two entries, CBC and 8-4-4; the earlier one in the catalogue
    // is taken.
    QTest::newRow("part of the first name") << cbc << "Kenyan"
                                            << "kenyan_cbc";
    QTest::newRow("short name 8-4-4") << cbc << "8-4-4"
                                      << "kenyan_844";
    QTest::newRow("part of a later name") << cbc << "Baccalauréat"
                                          << "french_bac";
    // A word from neither the identifier nor the short name, found by the keywords that the
    // resolver knows.
    QTest::newRow("keyword through the resolver") << cbc << "Francophone"
                                                  << "french_bac";
    // A grade is not a curriculum, so the current one answers. Generic is made active here because
    // a fallback to the default, CBC, would otherwise look the same.
    QTest::newRow("grade level falls back to the current curriculum") << QStringList{"generic"} << "Grade 1"
                                                                      << "generic";
}

void TestCurriculumCatalog::lookup()
{
    QFETCH(QStringList, active);
    QFETCH(QString, text);
    QFETCH(QString, id);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.setActiveCurricula(active);
    QCOMPARE(catalog.curriculum(text).id, id);
    // Both lookups have to agree on every row, including the fallbacks.
    QCOMPARE(catalog.curriculumDefinition(text).id, id);
}

void TestCurriculumCatalog::listsOfActiveCurricula()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QStringList cbcGrades = catalog.curriculum(QStringLiteral("kenyan_cbc")).gradeLevels;
    // With one active curriculum the combined list is simply its own.
    QCOMPARE(catalog.gradeLevels(), cbcGrades);

    catalog.setActiveCurricula({QStringLiteral("kenyan_cbc"), QStringLiteral("generic")});
    const QStringList grades = catalog.activeGradeLevels();
    // 14 CBC levels and 12 generic ones give 26, less five names listed already: Grade 1 to Grade
    // 5. 26 - 5 = 21.
    QCOMPARE(grades.size(), 21);
    QCOMPARE(grades.mid(0, 14), cbcGrades);
    // The generic "Grade 6" stays because the comparison is by full text and CBC writes that level
    // as "Grade 6 (KPSEA)". Thus seven generic levels, Grade 6 to Grade 12, follow the 14 of CBC.
    QCOMPARE(grades.at(14), QStringLiteral("Grade 6"));
    QCOMPARE(grades.last(), QStringLiteral("Grade 12"));
    QCOMPARE(catalog.gradeLevels(), grades);
    // Naming a curriculum gives its complete list, active or not, without removing what other
    // curricula share.
    QCOMPARE(catalog.gradeLevels(QStringLiteral("GEN")),
        catalog.curriculum(QStringLiteral("generic")).gradeLevels);

    // "Mathematics" and "Computer Studies" of the generic curriculum are
    // already listed by the first ones; "Mathematics" keeps its first place.
    catalog.setActiveCurricula({QStringLiteral("kenyan_844"), QStringLiteral("generic")});
    const QStringList subjects = catalog.subjects();
    // The 12 subjects of 8-4-4, then the 6 generic ones less the two shared, so 16.
    QCOMPARE(subjects.size(), 12 + 4);
    QCOMPARE(subjects.first(), QStringLiteral("Mathematics"));
    QCOMPARE(subjects.count(QStringLiteral("Computer Studies")), 1);
    QCOMPARE(catalog.activeSubjects(), subjects);
    // Called without a curriculum, houses() gives the combined list of the active ones, as
    // gradeLevels() and subjects() do. The first curriculum chosen supplies the first entries.
    QCOMPARE(catalog.houses(), catalog.activeHouses());
    QCOMPARE(catalog.activeHouses().mid(0, 2), QStringList({QStringLiteral("East"), QStringLiteral("West")}));
    QCOMPARE(catalog.houses(QStringLiteral("kenyan_844")).size(), 6);
}

// The class is declared above, so main() can stand before the definitions of its last two slots.
QTEST_GUILESS_MAIN(TestCurriculumCatalog)
// A school of one type kept or dropped a grade by the digits in its name:
// a "Primary Only" 8-4-4 school lost Standard 7 and 8, CBSE Class 7 and 8
// went with them, and IB "MYP Grade 6" counted as primary or not by chance.
// The wing comes from the curriculum's own levels.
void TestCurriculumCatalog::schoolTypeKeepsGradesByTheirCurriculumsWing_data()
{
    QTest::addColumn<QString>("curriculum");
    QTest::addColumn<QString>("grade");
    // Expected answer for a school that teaches primary levels only.
    QTest::addColumn<bool>("primaryOnly");
    // Expected answer for a school that adds the junior wing. False in both columns thus means a
    // senior level, and false then true a junior one.
    QTest::addColumn<bool>("primaryAndJss");
    QTest::newRow("8-4-4 Standard 7") << "kenyan_844"
                                      << "Standard 7" << true << true;
    QTest::newRow("8-4-4 Standard 8") << "kenyan_844"
                                      << "Standard 8 (KCPE)" << true << true;
    // This curriculum goes from primary straight to senior level: Form 1 is refused by both types,
    // while Standard 8 just before it is accepted by both.
    QTest::newRow("8-4-4 Form 1") << "kenyan_844"
                                  << "Form 1" << false << false;
    QTest::newRow("CBSE Class 7") << "indian_cbse"
                                  << "Class 7" << true << true;
    QTest::newRow("CBSE Class 8") << "indian_cbse"
                                  << "Class 8" << true << true;
    // Class 9 opens the junior wing here, whereas Grade 9 of the American curriculum below is
    // already senior. The same digit falls on different sides, so the digit alone cannot decide.
    QTest::newRow("CBSE Class 9") << "indian_cbse"
                                  << "Class 9 (AISSE)" << false << true;
    QTest::newRow("CBSE Class 11") << "indian_cbse"
                                   << "Class 11 (AISSCE)" << false << false;
    QTest::newRow("IB PYP Grade 5") << "ib_international"
                                    << "PYP Grade 5" << true << true;
    // Begins the junior wing, right after PYP Grade 5, the last primary level, in the row above.
    QTest::newRow("IB MYP Grade 6") << "ib_international"
                                    << "MYP Grade 6" << false << true;
    QTest::newRow("IB MYP Grade 10") << "ib_international"
                                     << "MYP Grade 10" << false << true;
    QTest::newRow("IB DP1") << "ib_international"
                            << "DP1 (Grade 11)" << false << false;
    QTest::newRow("CBC Grade 6") << "kenyan_cbc"
                                 << "Grade 6 (KPSEA)" << true << true;
    QTest::newRow("CBC Grade 7") << "kenyan_cbc"
                                 << "Grade 7 (JSS)" << false << true;
    QTest::newRow("CBC Grade 10") << "kenyan_cbc"
                                  << "Grade 10 (Senior)" << false << false;
    QTest::newRow("US Grade 6") << "american_k12"
                                << "Grade 6 (Middle School)" << false << true;
    QTest::newRow("US Grade 9") << "american_k12"
                                << "Grade 9 (Freshman)" << false << false;
    QTest::newRow("British Year 9") << "british_cambridge"
                                    << "Year 9 (Key Stage 3)" << false << true;
    QTest::newRow("French 6eme") << "french_bac" << QStringLiteral("6ème (Collège)") << false << true;
    QTest::newRow("WAEC Basic 6") << "waec_west_africa"
                                  << "Basic 6" << true << true;
    QTest::newRow("WAEC SSS 1") << "waec_west_africa"
                                << "SSS 1 (WASSCE)" << false << false;
    // Junior here, unlike the American Grade 9: the generic curriculum sets its own limits.
    QTest::newRow("generic Grade 9") << "generic"
                                     << "Grade 9" << false << true;
    // A level that no curriculum lists has no wing to judge it by, so it is taught by every type
    // of school instead of vanishing from the lists.
    QTest::newRow("a school's own level is kept") << QString() << "Remedial 9" << true << true;
}

void TestCurriculumCatalog::schoolTypeKeepsGradesByTheirCurriculumsWing()
{
    QFETCH(QString, curriculum);
    QFETCH(QString, grade);
    QFETCH(bool, primaryOnly);
    QFETCH(bool, primaryAndJss);
    // The two types that limit the levels. Their texts are what schoolTypeTeaches() judges by, so
    // they have to be spelt as the application writes them.
    const QString primaryType = QStringLiteral("Pre-Primary & Primary Only");
    const QString jssType = QStringLiteral("Day School (Primary & JSS)");
    QCOMPARE(CurriculumCatalog::schoolTypeTeaches(primaryType, grade, curriculum), primaryOnly);
    QCOMPARE(CurriculumCatalog::schoolTypeTeaches(jssType, grade, curriculum), primaryAndJss);
    // A type that says nothing about levels limits nothing: even Form 1 or SSS 1, refused above,
    // must be taught here.
    QVERIFY(CurriculumCatalog::schoolTypeTeaches(QStringLiteral("Boarding School"), grade, curriculum));
    // Without the curriculum named, the one that lists the grade speaks.
    QCOMPARE(CurriculumCatalog::schoolTypeTeaches(primaryType, grade), primaryOnly);

    // Every wing begins at a level of its own curriculum.
    for (const CurriculumDefinition &c : CurriculumCatalog::instance().allCurricula()) {
        // An empty name means that the curriculum has no such wing. Any other must equal a level's
        // full text, because a misspelt one would mark no place in the list and the wing would
        // have no beginning.
        QVERIFY2(c.seniorWingFrom.isEmpty() || c.gradeLevels.contains(c.seniorWingFrom), qPrintable(c.id));
        QVERIFY2(c.juniorWingFrom.isEmpty() || c.gradeLevels.contains(c.juniorWingFrom), qPrintable(c.id));
    }
}

#include "tst_curriculumcatalog.moc"
