/*
 * Exercises the storing and reading of marks against a database rebuilt for each test run: saving
 * with defaults, grading and audit text, updates and deletions, a teacher's scope, listings, class
 * averages and ranked class results. Learners go in through raw SQL, and marks either through
 * saveAssessment, when the save itself is under test, or through a direct insert, when the reading
 * is. Results are then checked through DatabaseManager, through single-value queries, and through
 * the exported CSV, HTML and message texts. The database manager and the curriculum catalogue are
 * singletons shared by the tests, so the per-test setup has to reset them before a test touches
 * either.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/ResultSlips.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Inserts a learner directly and returns the new row's id, found again by admission number, so a
// test must give each learner a different one. The full name becomes "Learner " plus the admission
// number. The audit texts and the lookup in the national CSV depend on that form, so changing it
// here breaks their expected strings.
int assessedLearner(const QString &admission, const QString &grade = QStringLiteral("Grade 7"),
    const QString &stream = QStringLiteral("East"),
    const QString &curriculumId = QStringLiteral("kenyan_cbc"),
    const QString &status = QStringLiteral("Active"))
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
            "created_at, curriculum_id) VALUES (?, ?, '', '', '', ?, ?, '', '', '', '', '', ?, '', ?)"),
        {admission, QString(QStringLiteral("Learner ") + admission), grade, stream, status, curriculumId});
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
}

// A stored mark as the class results read it, bypassing the grading of the save.
void addMark(int studentId, const QString &subject, double score,
    const QString &examType = QStringLiteral("End Term"), const QString &term = QStringLiteral("Term 1"),
    double pointsReal = 0.0)
{
    // The curriculum is fixed to kenyan_cbc whatever the learner's own is, and the year to 2026,
    // so class results have to be asked for that year to find the mark. The band and whole points
    // are looked up from the score as a save would leave them. With pointsReal left at 0.0,
    // readers fall back to the whole points column; a test of fractional points has to pass its
    // own value.
    execOrFail(
        QStringLiteral(
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (?, 'kenyan_cbc', ?, ?, '2026', ?, ?, ?, ?, ?, '', '', '2026-03-01')"),
        {studentId, subject, term, examType, score,
            CurriculumCatalog::instance().gradeForScore(score, QStringLiteral("kenyan_cbc")).grade,
            int(CurriculumCatalog::instance().gradeForScore(score, QStringLiteral("kenyan_cbc")).points),
            pointsReal});
}

// Fills in only learner, subject and score. Curriculum, term, year, exam type and remarks stay
// unset, so that saveAssessment has to supply them, and with no id set the save adds a new mark
// rather than updating one.
AssessmentRecord markFor(int studentId, const QString &subject, double score)
{
    AssessmentRecord a;
    a.studentId = studentId;
    a.subject = subject;
    a.score = score;
    return a;
}

// The pointer leads into set.rows, so the set must outlive it and its rows must not be changed
// meanwhile. A learner who is not in the set gives nullptr.
const ClassResultRow *rowOf(const ClassResultSet &set, int studentId)
{
    for (const ClassResultRow &row : set.rows) {
        if (row.student.id == studentId)
            return &row;
    }
    return nullptr;
}

// Gives one "admission:position" text per row in the order of the rows, for example "ADM-B:1".
// Comparing the whole list therefore checks the row order and the stored positions together.
QStringList rankedAdmissions(const ClassResultSet &set)
{
    QStringList out;
    for (const ClassResultRow &row : set.rows)
        out << QStringLiteral("%1:%2").arg(row.student.admissionNo).arg(row.classPosition);
    return out;
}

// Where a reader of the class results shows ADM-A's figures.
enum class ResultsReader {
    Set,
    BroadsheetCsv,
    BroadsheetPrint,
    ResultSlip,
    NationalMarksheet,
    // The same national export asked for a single subject. Its MEAN_SCORE column then holds that
    // subject's figure, so it is filed under "Mathematics" and not under "MEAN".
    NationalSubject
};
// Figures by what they are: a subject's name, "TOTAL", "MEAN", "POINTS", "POS".
using ShownFigures = QMap<QString, QString>;

// The cells of a CSV line, its quotes taken off (no test text holds a comma).
QStringList csvCells(const QString &line)
{
    // Splits on each comma and strips one pair of outer quotes. A quoted comma would shift the
    // later cells, and doubled quotes inside a cell would stay doubled, so learner and subject
    // names in these tests have to stay plain.
    QStringList cells = line.split(QLatin1Char(','));
    for (QString &cell : cells) {
        if (cell.startsWith(QLatin1Char('"')) && cell.endsWith(QLatin1Char('"')))
            cell = cell.mid(1, cell.size() - 2);
    }
    return cells;
}

// The named columns of the line of a CSV text that holds `admission`.
QMap<QString, QString> csvFieldsOf(const QString &csv, const QString &admission, const QStringList &columns)
{
    // The first non-empty line is taken as the header, and columns are found by name, so the
    // exports may reorder them freely. An unknown column gives index -1, for which value() returns
    // an empty string, and an absent learner gives an empty map. Either way the caller's
    // comparison fails with a readable difference instead of an out-of-range access.
    const QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = csvCells(lines.value(0));
    QMap<QString, QString> fields;
    for (const QString &line : lines) {
        // The match is on a whole cell, not on part of the line: "ADM-A" does not match a cell
        // holding "Learner ADM-A". Callers therefore pass the text of whichever identifying column
        // their export has.
        const QStringList cells = csvCells(line);
        if (!cells.contains(admission))
            continue;
        for (const QString &column : columns)
            fields.insert(column, cells.value(header.indexOf(column)));
    }
    return fields;
}

// Reads ADM-A's figures back out of one output and files them under common names, so that one
// expected map can describe quite different formats. Only the figures that the output carries are
// inserted. The caller compares whole maps, so a figure that is missing or one too many fails the
// test.
QMap<QString, QString> figuresShown(ResultsReader reader)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString grade = QStringLiteral("Grade 7");
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString admission = QStringLiteral("ADM-A");
    // An empty stream takes in the whole grade, and "All Assessment Types" lets the CAT mark count
    // beside the end-term marks. The set feeds the first three readers; the result slip and the
    // two national cases fetch their own data for the same grade, term and year.
    const ClassResultSet set
        = db.classResults(grade, QString(), term, year, QStringLiteral("All Assessment Types"));
    QMap<QString, QString> shown;
    switch (reader) {
    case ResultsReader::Set:
        for (const ClassResultRow &row : set.rows) {
            if (row.student.admissionNo != admission)
                continue;
            shown.insert(QStringLiteral("Mathematics"),
                QString::number(row.subjectScores.value(QStringLiteral("Mathematics"))));
            shown.insert(QStringLiteral("TOTAL"), QString::number(row.totalScore));
            // The set holds the unrounded mean, 190 / 3 = 63.333..., so it is cut to one decimal
            // here to match the expected "63.3". The total and points use the default six
            // significant digits, which print 190 without decimals.
            shown.insert(QStringLiteral("MEAN"), QString::number(row.meanScore, 'f', 1));
            shown.insert(QStringLiteral("POINTS"), QString::number(row.totalPoints));
            shown.insert(QStringLiteral("POS"), QString::number(row.classPosition));
        }
        break;
    case ResultsReader::BroadsheetCsv: {
        const QMap<QString, QString> fields = csvFieldsOf(assessmentfiles::broadsheetCsv(set), admission,
            {QStringLiteral("Mathematics"), QStringLiteral("TOTAL_SCORE"), QStringLiteral("MEAN_SCORE"),
                QStringLiteral("POS")});
        shown.insert(QStringLiteral("Mathematics"), fields.value(QStringLiteral("Mathematics")));
        shown.insert(QStringLiteral("TOTAL"), fields.value(QStringLiteral("TOTAL_SCORE")));
        shown.insert(QStringLiteral("MEAN"), fields.value(QStringLiteral("MEAN_SCORE")));
        shown.insert(QStringLiteral("POS"), fields.value(QStringLiteral("POS")));
        break;
    }
    case ResultsReader::BroadsheetPrint: {
        const QString html = assessmentfiles::broadsheetHtml(set, {});
        // The learner's line: position, admission number, name, stream,
        // then a cell per subject column and the total, mean and band.
        const int start = html.indexOf(QStringLiteral(">%1<").arg(admission));
        const int rowStart = html.lastIndexOf(QStringLiteral("<tr>"), start);
        const QString line = html.mid(rowStart, html.indexOf(QStringLiteral("</tr>"), start) - rowStart);
        // Captures the text of each cell up to the next tag, stepping over an opening <b> where
        // there is one. Empty cells are captured as empty strings, which keeps the cell indexes in
        // step with the columns.
        static const QRegularExpression cell(QStringLiteral("<td[^>]*>(?:<b>)?([^<]*)"));
        QStringList cells;
        for (auto it = cell.globalMatch(line); it.hasNext();)
            cells << it.next().captured(1);
        shown.insert(QStringLiteral("POS"), cells.value(0));
        // Subject cells begin after the four identifying cells, in the order of set.subjects, so a
        // subject at index 2 sits in cell 6. A subject absent from the set would give -1 and pick
        // the stream cell, which fails the comparison.
        shown.insert(QStringLiteral("Mathematics"),
            cells.value(4 + int(set.subjects.indexOf(QStringLiteral("Mathematics")))));
        // Total and mean are counted from the end of the row because the number of subject columns
        // before them varies. The mean is printed with a percent sign, which is dropped to compare
        // it with the other readers.
        shown.insert(QStringLiteral("TOTAL"), cells.value(cells.size() - 3));
        shown.insert(QStringLiteral("MEAN"), cells.value(cells.size() - 2).remove(QLatin1Char('%')));
        break;
    }
    case ResultsReader::ResultSlip: {
        ResultSlipOptions options;
        options.gradeLevel = grade;
        options.term = term;
        options.academicYear = year;
        options.schoolName = QStringLiteral("School");
        for (const ResultSlipRow &slip : resultslips::build(options)) {
            if (slip.admissionNo != admission)
                continue;
            // Matches a text such as "Mean 63.3% (band) Pos 1/2. ... MATH:60" and captures mean,
            // position and the Mathematics figure. The last group takes whole digits only, so a
            // fractional score would be read without its decimals. If the wording of the slip
            // changes, nothing matches, the captures are empty and the comparison fails.
            static const QRegularExpression figures(
                QStringLiteral("Mean ([0-9.]+)% \\([^)]*\\) Pos ([0-9]+)/[0-9]+\\. .*MATH:([0-9]+)"));
            const QRegularExpressionMatch match = figures.match(slip.message);
            shown.insert(QStringLiteral("MEAN"), match.captured(1));
            shown.insert(QStringLiteral("POS"), match.captured(2));
            shown.insert(QStringLiteral("Mathematics"), match.captured(3));
        }
        break;
    }
    case ResultsReader::NationalMarksheet: {
        // The learner is looked up by full name here, which is why assessedLearner's "Learner "
        // prefix matters.
        const QMap<QString, QString> fields = csvFieldsOf(db.nationalAssessmentCsv(grade, term, year),
            QStringLiteral("Learner ADM-A"), {QStringLiteral("MEAN_SCORE"), QStringLiteral("POINTS")});
        shown.insert(QStringLiteral("MEAN"), fields.value(QStringLiteral("MEAN_SCORE")));
        // Going through a double evens out the formatting, so that "18.0" and "18" compare as
        // equal. It also turns a missing field into "0" instead of an empty string, which still
        // differs from the expected points.
        shown.insert(
            QStringLiteral("POINTS"), QString::number(fields.value(QStringLiteral("POINTS")).toDouble()));
        break;
    }
    case ResultsReader::NationalSubject: {
        const QMap<QString, QString> fields
            = csvFieldsOf(db.nationalAssessmentCsv(grade, term, year, QStringLiteral("Mathematics")),
                QStringLiteral("Learner ADM-A"), {QStringLiteral("MEAN_SCORE")});
        shown.insert(QStringLiteral("Mathematics"),
            QString::number(fields.value(QStringLiteral("MEAN_SCORE")).toDouble()));
        break;
    }
    }
    return shown;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data supplies the rows for the test of the same name, and the two names must
// match exactly. init and cleanup are names Qt Test knows: they run around each test, and around
// each row of a data-driven one.
class TestAssessments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveGradesAndFillsDefaults();
    void savedScoreIsGradedClamped_data();
    void savedScoreIsGradedClamped();
    void curriculumComesFromLearnerOnlyWhenMissing();
    void termAndYearDefaults();
    void updateReplacesAndMissingIdFails();
    void unknownLearnerFails();
    void teacherCannotSaveMarkOutsideScope_data();
    void teacherCannotSaveMarkOutsideScope();
    void teacherCannotDeleteMarkOutsideScope_data();
    void teacherCannotDeleteMarkOutsideScope();
    void listOrderAndFallbacks();
    void classAverage();

    void emptyClass();
    void rankingExample();
    void equalMeansKeepAdmissionOrder();
    void repeatedSubjectShowsMeanOfItsMarks();
    void everyReaderAddsUpTheFiguresShown_data();
    void everyReaderAddsUpTheFiguresShown();
    void examTypeFilter();
    void streamTermAndCurriculumFilters();
    void subjectColumnsOrder();
    void totalPointsRounded();

private:
    // Holds the environment of the running test. It is filled by init and emptied by cleanup, so
    // no two tests share one.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAssessments::init()
{
    // The environment has to exist before the database is created in it. The catalogue is reset as
    // well because it is a singleton that outlives the test, and anything a previous test left in
    // it would change the grading. Since cleanup has already emptied env, the old environment is
    // gone before this one is built.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestAssessments::cleanup()
{
    // Destroys the environment now rather than at the next init, where make_unique would build the
    // new one while the old one was still alive. Qt Test calls cleanup after a failed test too.
    env.reset();
}

// Saves a mark holding just learner, subject and score, and checks what the save adds. The learner
// gets the fixed id 12, and the insert leaves out status and curriculum_id, so the test also
// covers a learner row without those values given.
void TestAssessments::saveGradesAndFillsDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    execOrFail(QStringLiteral(
        "INSERT INTO students (id, admission_no, full_name, gender, dob, nemis_upi, grade_level, "
        "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
        "created_at) VALUES (12, 'ADM-12', 'Learner 12', '', '', '', 'Grade 7', 'East', '', '', '', "
        "'', '', '')"));
    QVERIFY(db.saveAssessment(markFor(12, QStringLiteral("Mathematics"), 78.5)));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("ASSESSMENT_SAVED"),
            QStringLiteral("Learner 12 (ADM-12) [kenyan_cbc] Mathematics: 78.5 (ME1)")));

    // The only mark so far, so first() needs no filter. assessedAt is compared with a fixed day,
    // which works only while the environment gives saves a constant date.
    const AssessmentRecord stored = db.assessments().first();
    QCOMPARE(stored.rubricLevel, QStringLiteral("ME1"));
    QCOMPARE(stored.points, 6);
    QCOMPARE(stored.pointsReal, 6.0);
    QCOMPARE(stored.curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(stored.term, QStringLiteral("Term 1"));
    QCOMPARE(stored.academicYear, QStringLiteral("2026"));
    QCOMPARE(stored.examType, QStringLiteral("End-Term Assessment"));
    QCOMPARE(stored.assessedAt, QStringLiteral("2026-03-14"));
    // Remarks left blank are filled with the descriptor of the band earned, so the expected text
    // is taken from the catalogue and follows it if the wording changes.
    QCOMPARE(stored.teacherRemarks,
        CurriculumCatalog::instance().gradeForScore(78.5, QStringLiteral("kenyan_cbc")).descriptor);
    QCOMPARE(stored.competencySummary,
        QStringLiteral(
            "Communication & Collaboration, Critical Thinking & Problem Solving, Imagination & Creativity"));

    // The subject is stored trimmed and audited as it was passed in.
    QVERIFY(db.saveAssessment(markFor(12, QStringLiteral(" Art "), 50)));
    QCOMPARE(lastAuditEntry().second, QStringLiteral("Learner 12 (ADM-12) [kenyan_cbc]  Art : 50 (AE1)"));
    // Marks of one learner are listed by subject, so "Art" now comes ahead of "Mathematics" and
    // first() returns the new mark.
    QCOMPARE(db.assessments().first().subject, QStringLiteral("Art"));
}

void TestAssessments::savedScoreIsGradedClamped_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("auditScore");
    // A score outside 0 to 100 still gets a band, EE1 for 105 and BE2 for -3, while the stored
    // score and the audit text keep the number as entered.
    QTest::newRow("above 100") << 105.0 << QStringLiteral("EE1") << QStringLiteral("105");
    QTest::newRow("below 0") << -3.0 << QStringLiteral("BE2") << QStringLiteral("-3");
    // The audit text prints six significant digits, so 66.666666 becomes 66.6667, while the stored
    // score keeps its full precision.
    QTest::newRow("six digits") << 66.666666 << QStringLiteral("ME2") << QStringLiteral("66.6667");
    QTest::newRow("band edge") << 90.0 << QStringLiteral("EE1") << QStringLiteral("90");
}

void TestAssessments::savedScoreIsGradedClamped()
{
    QFETCH(double, score);
    QFETCH(QString, band);
    QFETCH(QString, auditScore);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    QVERIFY(db.saveAssessment(markFor(id, QStringLiteral("Science"), score)));
    const AssessmentRecord stored = db.assessments().first();
    QCOMPARE(stored.score, score);
    QCOMPARE(stored.rubricLevel, band);
    QCOMPARE(lastAuditEntry().second,
        QStringLiteral("Learner ADM-1 (ADM-1) [kenyan_cbc] Science: %1 (%2)").arg(auditScore, band));
}

// One score of 72 tells the two scales apart: it is a B+ under kenyan_844 and ME1 under
// kenyan_cbc. The band therefore shows which curriculum the save used, the learner's own or the
// one given with the mark.
void TestAssessments::curriculumComesFromLearnerOnlyWhenMissing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = assessedLearner(QStringLiteral("ADM-1"), QStringLiteral("Form 3"), QStringLiteral("East"),
        QStringLiteral("kenyan_844"));
    QVERIFY(db.saveAssessment(markFor(id, QStringLiteral("Chemistry"), 72.0)));
    QCOMPARE(db.assessments().first().rubricLevel, QStringLiteral("B+"));
    QCOMPARE(db.assessments().first().curriculumId, QStringLiteral("kenyan_844"));

    // Given a curriculum and a grade, the mark never reads the learner row.
    AssessmentRecord given = markFor(id, QStringLiteral("Art"), 72.0);
    given.curriculumId = QStringLiteral("kenyan_cbc");
    given.gradeLevel = QStringLiteral("Grade 7");
    QVERIFY(db.saveAssessment(given));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT rubric_level FROM assessments WHERE subject = 'Art'")).toString(),
        QStringLiteral("ME1"));
}

void TestAssessments::termAndYearDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    // Removing both settings forces the last fallback, Term 1 and 2026. Without this the test
    // could not tell a built-in default from a value read from the settings.
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key IN ('current_term', 'academic_year')"));
    QVERIFY(db.saveAssessment(markFor(id, QStringLiteral("Art"), 50)));
    QCOMPARE(db.assessments().first().term, QStringLiteral("Term 1"));
    QCOMPARE(db.assessments().first().academicYear, QStringLiteral("2026"));

    // With the setting back, a mark that names no term follows current_term. A year or exam type
    // that is given wins over the default and is stored without its surrounding blanks.
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
    AssessmentRecord mark = markFor(id, QStringLiteral("Music"), 50);
    mark.academicYear = QStringLiteral(" 2025 ");
    mark.examType = QStringLiteral(" Opener ");
    QVERIFY(db.saveAssessment(mark));
    // The Art mark was filed under Term 1, so filtering by Term 2 leaves Music alone. A size of 1
    // shows that the new mark took the changed setting.
    const QList<AssessmentRecord> music = db.assessments(QString(), QStringLiteral("Term 2"), id);
    QCOMPARE(music.size(), 1);
    QCOMPARE(music.first().academicYear, QStringLiteral("2025"));
    QCOMPARE(music.first().examType, QStringLiteral("Opener"));
}

void TestAssessments::updateReplacesAndMissingIdFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    QVERIFY(db.saveAssessment(markFor(id, QStringLiteral("Art"), 50)));
    QVERIFY(db.saveAssessment(markFor(id, QStringLiteral("Music"), 50)));
    QCOMPARE(db.assessments().size(), 2);

    // Art sorts before Music, so first() is the Art mark both before and after the edit. The
    // record now carries an id, which makes the next save an update of that row.
    AssessmentRecord edit = db.assessments().first();
    edit.score = 91;
    // A band passed in by the caller has no effect: it is worked out again from the score, so 91
    // gives EE1.
    edit.rubricLevel = QStringLiteral("ignored");
    edit.teacherRemarks.clear();
    QVERIFY(db.saveAssessment(edit));
    const AssessmentRecord reread = db.assessments().first();
    QCOMPARE(reread.id, edit.id);
    QCOMPARE(reread.score, 91.0);
    QCOMPARE(reread.rubricLevel, QStringLiteral("EE1"));

    // An update whose id matches no row has to fail with a message and leave no trace. The count
    // taken here shows that no audit entry is written, and the list size below shows that the save
    // does not turn into an insert.
    const int audits = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    edit.id = 5000;
    QString error;
    QCOMPARE(db.saveAssessment(edit, &error), false);
    QVERIFY(!error.isEmpty());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), audits);
    QCOMPARE(db.assessments().size(), 2);

    // A mark that never was is said so, not deleted again.
    QVERIFY(!db.deleteAssessment(edit.id, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
    QVERIFY(db.deleteAssessment(reread.id));
    QCOMPARE(db.assessments().size(), 1);
}

// A mark for an id with no learner row is refused before anything is written. The database is
// fresh and no learner is inserted, so the audit log can be compared with zero directly.
void TestAssessments::unknownLearnerFails()
{
    QString error;
    QCOMPARE(
        DatabaseManager::instance().saveAssessment(markFor(77, QStringLiteral("Art"), 50), &error), false);
    QCOMPARE(error, QStringLiteral("learner #77 is no longer on the school's roll \u2014 no mark recorded"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);
}

void TestAssessments::teacherCannotSaveMarkOutsideScope_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("admission");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("editStoredMark");
    QTest::addColumn<bool>("allowed");
    // The teacher teaches Grade 5 Mathematics only; G8-1 has an English mark of 81.
    QTest::newRow("own lesson") << "Teacher"
                                << "G5-1"
                                << "Mathematics" << false << true;
    // The subject is matched to the teacher's scope without regard to case, so "mathematics" is
    // accepted.
    QTest::newRow("own lesson, other case") << "Teacher"
                                            << "G5-1"
                                            << "mathematics" << false << true;
    QTest::newRow("other subject of the grade") << "Teacher"
                                                << "G5-1"
                                                << "English" << false << false;
    QTest::newRow("own subject in another grade") << "Teacher"
                                                  << "G8-1"
                                                  << "Mathematics" << false << false;
    // The values being saved are within scope, but the row they would overwrite is the Grade 8
    // English mark. Refusing this needs a check of the stored mark as well as of the new values;
    // checking the new values alone would let a teacher take over a mark by renaming its learner
    // and subject.
    QTest::newRow("another teacher's mark rewritten") << "Teacher"
                                                      << "G5-1"
                                                      << "Mathematics" << true << false;
    QTest::newRow("Principal") << "Principal"
                               << "G8-1"
                               << "English" << true << true;
}

void TestAssessments::teacherCannotSaveMarkOutsideScope()
{
    QFETCH(QString, role);
    QFETCH(QString, admission);
    QFETCH(QString, subject);
    QFETCH(bool, editStoredMark);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    assessedLearner(QStringLiteral("G5-1"), QStringLiteral("Grade 5"));
    const int grade8 = assessedLearner(QStringLiteral("G8-1"), QStringLiteral("Grade 8"));
    addMark(grade8, QStringLiteral("English"), 81);
    // The Grade 8 English mark is the only one in the table at this point, so the query needs no
    // condition.
    const int stored = scalarOf(QStringLiteral("SELECT id FROM assessments")).toInt();
    // Signs in the scoped teacher, then signs in the same account again under the row's role. The
    // Principal row thus keeps the Grade 5 Mathematics scope and differs by role alone, which
    // shows that the role lifts the limit.
    UserAccount user = signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    user.role = role;
    orvanta::test::signInAccount(user);

    AssessmentRecord mark = markFor(
        scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt(),
        subject, 12);
    if (editStoredMark)
        mark.id = stored;
    QString error;
    QCOMPARE(db.saveAssessment(mark, &error), allowed);
    QCOMPARE(error, allowed ? QString() : QStringLiteral("This mark is outside your teaching scope."));
    // The stored score becomes 12 only where an edit was allowed; in the other rows it must still
    // be 81. The count below complements this: an allowed new mark makes two rows, while an edit
    // or a refusal leaves one.
    QCOMPARE(scalarOf(QStringLiteral("SELECT score FROM assessments WHERE id = ?"), {stored}).toDouble(),
        allowed && editStoredMark ? 12.0 : 81.0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(),
        allowed && !editStoredMark ? 2 : 1);
}

void TestAssessments::teacherCannotDeleteMarkOutsideScope_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("admission");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("allowed");
    // The teacher teaches Grade 5 Mathematics only, and sees every
    // Mathematics mark of the school.
    QTest::newRow("own lesson") << "Teacher"
                                << "G5-1"
                                << "Mathematics" << true;
    QTest::newRow("own subject in another grade") << "Teacher"
                                                  << "G8-1"
                                                  << "Mathematics" << false;
    QTest::newRow("other subject of the grade") << "Teacher"
                                                << "G5-1"
                                                << "English" << false;
    QTest::newRow("Principal") << "Principal"
                               << "G8-1"
                               << "English" << true;
}

// Stores a single mark for the row's learner and subject and tries to delete it under the row's
// role. The raw insert passes by the scope check of the save, so a mark outside the teacher's
// scope can be set up at all.
void TestAssessments::teacherCannotDeleteMarkOutsideScope()
{
    QFETCH(QString, role);
    QFETCH(QString, admission);
    QFETCH(QString, subject);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    assessedLearner(QStringLiteral("G5-1"), QStringLiteral("Grade 5"));
    assessedLearner(QStringLiteral("G8-1"), QStringLiteral("Grade 8"));
    addMark(scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt(),
        subject, 64);
    const int stored = scalarOf(QStringLiteral("SELECT id FROM assessments")).toInt();
    UserAccount user = signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    user.role = role;
    orvanta::test::signInAccount(user);

    QString error;
    QCOMPARE(db.deleteAssessment(stored, &error), allowed);
    QCOMPARE(error, allowed ? QString() : QStringLiteral("This mark is outside your teaching scope."));
    // The row count is checked beside the return value, so a refusal that deleted the mark anyway
    // would be caught.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), allowed ? 0 : 1);
}

void TestAssessments::listOrderAndFallbacks()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The Grade 8 learner goes in first, so a listing in order of entry would fail the expected
    // order below.
    const int b = assessedLearner(QStringLiteral("ADM-2"), QStringLiteral("Grade 8"));
    const int a = assessedLearner(QStringLiteral("ADM-1"), QStringLiteral("Grade 7"), QStringLiteral("East"),
        QStringLiteral("kenyan_844"));
    addMark(b, QStringLiteral("Science"), 50, QStringLiteral("CAT"));
    addMark(a, QStringLiteral("Maths"), 40, QStringLiteral("Opener"));
    addMark(a, QStringLiteral("English"), 60);
    addMark(a, QStringLiteral("Maths"), 70, QStringLiteral("End Term"), QStringLiteral("Term 2"));
    // Blanks the curriculum and the fractional points that addMark wrote, so that reading the
    // English mark has to use its fallbacks: the learner's kenyan_844 for the curriculum and the
    // whole points, 6, for pointsReal.
    execOrFail(QStringLiteral("UPDATE assessments SET curriculum_id = '', points = 6, points_real = 0.0 "
                              "WHERE subject = 'English'"));

    QStringList order;
    for (const AssessmentRecord &m :
        db.assessments(QStringLiteral("All Grades"), QStringLiteral("All Terms"), 0))
        order << m.admissionNo + QLatin1Char('/') + m.subject + QLatin1Char('/') + QString::number(m.score);
    QCOMPARE(
        order, QStringList({"ADM-1/English/60", "ADM-1/Maths/40", "ADM-1/Maths/70", "ADM-2/Science/50"}));

    const AssessmentRecord english
        = db.assessments(QStringLiteral("Grade 7"), QStringLiteral("Term 1"), a).first();
    QCOMPARE(english.subject, QStringLiteral("English"));
    QCOMPARE(english.curriculumId, QStringLiteral("kenyan_844"));
    QCOMPARE(english.pointsReal, 6.0);
    QCOMPARE(english.fullName, QStringLiteral("Learner ADM-1"));
    // The wildcard is matched by its exact spelling. In lower case it is taken as the name of a
    // grade, which no learner has, so nothing is listed.
    QCOMPARE(db.assessments(QStringLiteral("all grades"), QString(), 0).size(), 0);
}

void TestAssessments::classAverage()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A class without marks averages 0.0 and not NaN. QCOMPARE allows doubles a relative
    // difference, which comes to none at zero, so this is an exact check.
    QCOMPARE(
        db.classAverageScore(QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1")),
        0.0);
    const int a = assessedLearner(QStringLiteral("ADM-1"));
    const int b = assessedLearner(QStringLiteral("ADM-2"), QStringLiteral("Grade 7"), QStringLiteral("east"));
    const int c = assessedLearner(QStringLiteral("ADM-3"), QStringLiteral("Grade 7"), QStringLiteral("West"));
    addMark(a, QStringLiteral("Art"), 60);
    addMark(b, QStringLiteral("Art"), 80);
    addMark(c, QStringLiteral("Art"), 10);
    // The average matches the stream without regard to case, so "east" counts with "East": (60 +
    // 80) / 2 = 70. Counting the West learner as well would give 50. The class results differ here
    // and match a named stream by its exact case.
    QCOMPARE(
        db.classAverageScore(QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1")),
        70.0);
    QCOMPARE(
        db.classAverageScore(QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 2")),
        0.0);
}

void TestAssessments::emptyClass()
{
    DatabaseManager &db = DatabaseManager::instance();
    // With no learners, the set still names a curriculum and a full list of subject columns, taken
    // from the curriculum's definition, so a broadsheet can be laid out. "---" is the band where
    // there is nothing to grade, which keeps "no marks" apart from a mean of 0.
    ClassResultSet set = db.classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    QCOMPARE(set.learnerCount, 0);
    QVERIFY(set.rows.isEmpty());
    QCOMPARE(set.classMean, 0.0);
    QCOMPARE(set.classBand, QStringLiteral("---"));
    QCOMPARE(set.curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(set.subjects,
        CurriculumCatalog::instance().curriculumDefinition(QStringLiteral("kenyan_cbc")).subjects);

    // Once the subject catalogue is seeded, the columns come from the school's own subjects,
    // leaving out inactive ones. The expected 16 is the seeded list without IRE, so it has to be
    // updated when the seed changes.
    db.reseedSubjectCatalog();
    execOrFail(QStringLiteral("UPDATE school_subjects SET status = 'Inactive' WHERE code = 'IRE'"));
    set = db.classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    QCOMPARE(set.subjects.size(), 16);
    QCOMPARE(set.subjects.first(), QStringLiteral("Mathematics"));
    // value() also returns 0.0 for a subject that is not in the map. The band check on the next
    // line is the one that shows there is an entry, since a missing band would be empty and not
    // "---".
    QCOMPARE(set.subjectMeans.value(QStringLiteral("Mathematics")), 0.0);
    QCOMPARE(set.subjectBands.value(QStringLiteral("Mathematics")), QStringLiteral("---"));
}

void TestAssessments::rankingExample()
{
    const int a = assessedLearner(QStringLiteral("ADM-A"));
    const int b = assessedLearner(QStringLiteral("ADM-B"));
    const int c = assessedLearner(QStringLiteral("ADM-C"));
    addMark(a, QStringLiteral("Mathematics"), 80);
    addMark(a, QStringLiteral("English"), 60);
    addMark(b, QStringLiteral("Mathematics"), 90);

    const ClassResultSet set = DatabaseManager::instance().classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    // B leads with a mean of 90, and A follows with (80 + 60) / 2 = 70. C has no marks but is
    // still listed, counted and placed last.
    QCOMPARE(rankedAdmissions(set), QStringList({"ADM-B:1", "ADM-A:2", "ADM-C:3"}));
    QCOMPARE(set.learnerCount, 3);
    // The class mean is the mean of the learners' means, leaving out those without marks: (70 +
    // 90) / 2 = 80. With C counted as zero it would be about 53.3, and over the three single marks
    // about 76.7. The subject means below likewise cover only learners with a mark in the subject,
    // so English stays at 60.
    QCOMPARE(set.classMean, 80.0);
    QCOMPARE(set.classBand, QStringLiteral("EE2"));
    QCOMPARE(rowOf(set, a)->meanScore, 70.0);
    QCOMPARE(rowOf(set, a)->meanBand, QStringLiteral("ME1"));
    QCOMPARE(rowOf(set, a)->streamPosition, 2);
    QCOMPARE(rowOf(set, c)->meanScore, 0.0);
    QCOMPARE(rowOf(set, c)->meanBand, QStringLiteral("---"));
    QCOMPARE(set.subjectMeans.value(QStringLiteral("Mathematics")), 85.0);
    QCOMPARE(set.subjectBands.value(QStringLiteral("Mathematics")), QStringLiteral("EE2"));
    QCOMPARE(set.subjectMeans.value(QStringLiteral("English")), 60.0);
    QCOMPARE(rowOf(set, b)->student.feeBalance, 0.0);
}

// Equal means are ranked in admission-number order, however the learners
// were entered.
void TestAssessments::equalMeansKeepAdmissionOrder()
{
    // The admission numbers are entered out of order on purpose: 9, 5, 1, 7. ADM-7 leads with 71,
    // and the three learners on 70 take positions 2, 3 and 4. Equal means do not share a position.
    const int last = assessedLearner(QStringLiteral("ADM-9"));
    const int middle = assessedLearner(QStringLiteral("ADM-5"));
    const int first = assessedLearner(QStringLiteral("ADM-1"));
    const int top = assessedLearner(QStringLiteral("ADM-7"));
    addMark(last, QStringLiteral("Art"), 70);
    addMark(middle, QStringLiteral("Art"), 70);
    addMark(first, QStringLiteral("Art"), 70);
    addMark(top, QStringLiteral("Art"), 71);
    const ClassResultSet set = DatabaseManager::instance().classResults(
        QStringLiteral("Grade 7"), QString(), QStringLiteral("Term 1"), QStringLiteral("2026"));
    QCOMPARE(rankedAdmissions(set), QStringList({"ADM-7:1", "ADM-1:2", "ADM-5:3", "ADM-9:4"}));
}

void TestAssessments::repeatedSubjectShowsMeanOfItsMarks()
{
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    addMark(id, QStringLiteral("Mathematics"), 60, QStringLiteral("End Term"));
    addMark(id, QStringLiteral("Mathematics"), 40, QStringLiteral("Opener"));
    addMark(id, QStringLiteral("English"), 70, QStringLiteral("End Term"));
    const ClassResultSet set
        = DatabaseManager::instance().classResults(QStringLiteral("Grade 7"), QStringLiteral("East"),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("All Exams"));
    const ClassResultRow *row = rowOf(set, id);
    QVERIFY(row);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The two Mathematics marks become one figure, (60 + 40) / 2 = 50, before anything is added
    // up. The total is then 50 + 70 = 120 and the mean 120 / 2 = 60. Treating the marks separately
    // would give 170 and about 56.7.
    QCOMPARE(row->subjectScores.value(QStringLiteral("Mathematics")), 50.0);
    // The mean of two marks is graded; a single mark keeps its stored band.
    QCOMPARE(row->subjectBands.value(QStringLiteral("Mathematics")),
        catalog.gradeForScore(50, QStringLiteral("kenyan_cbc")).grade);
    QCOMPARE(row->subjectBands.value(QStringLiteral("English")),
        catalog.gradeForScore(70, QStringLiteral("kenyan_cbc")).grade);
    QCOMPARE(row->totalScore, 120.0);
    QCOMPARE(row->meanScore, 60.0);
    // The points of the repeated subject come from grading its mean of 50, not from adding the
    // points stored with its two marks. English, with a single mark, contributes its own points.
    QCOMPARE(row->totalPoints,
        catalog.gradeForScore(50, QStringLiteral("kenyan_cbc")).points
            + catalog.gradeForScore(70, QStringLiteral("kenyan_cbc")).points);
    QCOMPARE(set.subjectMeans.value(QStringLiteral("Mathematics")), 50.0);
}

// One CAT mark beside the end-term marks: every reader of the class results
// shows one Mathematics figure (the mean of its two marks), and the total,
// mean, points and position it shows are made of the figures shown. Counting
// the CAT as a fifth mark gave ADM-A a total of 250, a mean of 62.5 (under
// ADM-B's 63) and a Mathematics column of 40.
void TestAssessments::everyReaderAddsUpTheFiguresShown_data()
{
    QTest::addColumn<ResultsReader>("reader");
    QTest::addColumn<QMap<QString, QString>>("expected");
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const auto pointsOf = [&catalog](double score) {
        return catalog.gradeForScore(score, QStringLiteral("kenyan_cbc")).points;
    };
    // ADM-A's three figures: Mathematics 60, the mean of 80 and 40, then English 70 and Kiswahili
    // 60. They add up to 190, which gives a mean of 63.33. The points come from the catalogue so
    // that a change of scale does not break the rows.
    const QString points = QString::number(pointsOf(60) + pointsOf(70) + pointsOf(60));
    QTest::newRow("class results") << ResultsReader::Set
                                   << ShownFigures{{"Mathematics", "60"}, {"TOTAL", "190"}, {"MEAN", "63.3"},
                                          {"POINTS", points}, {"POS", "1"}};
    // The CSV writes the mean to six significant digits, 63.3333, where the other outputs round it
    // to 63.3.
    QTest::newRow("broadsheet CSV") << ResultsReader::BroadsheetCsv
                                    << ShownFigures{{"Mathematics", "60"}, {"TOTAL", "190"},
                                           {"MEAN", "63.3333"}, {"POS", "1"}};
    QTest::newRow("printed broadsheet")
        << ResultsReader::BroadsheetPrint
        << ShownFigures{{"Mathematics", "60"}, {"TOTAL", "190"}, {"MEAN", "63.3"}, {"POS", "1"}};
    QTest::newRow("result slip") << ResultsReader::ResultSlip
                                 << ShownFigures{{"Mathematics", "60"}, {"MEAN", "63.3"}, {"POS", "1"}};
    QTest::newRow("national marksheet")
        << ResultsReader::NationalMarksheet << ShownFigures{{"MEAN", "63.3"}, {"POINTS", points}};
    QTest::newRow("national marksheet of one subject")
        << ResultsReader::NationalSubject << ShownFigures{{"Mathematics", "60"}};
}

void TestAssessments::everyReaderAddsUpTheFiguresShown()
{
    QFETCH(ResultsReader, reader);
    QFETCH(ShownFigures, expected);
    const int a = assessedLearner(QStringLiteral("ADM-A"));
    const int b = assessedLearner(QStringLiteral("ADM-B"));
    addMark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Assessment"));
    addMark(a, QStringLiteral("Mathematics"), 40, QStringLiteral("Mid-Term CAT"));
    addMark(a, QStringLiteral("English"), 70, QStringLiteral("End-Term Assessment"));
    addMark(a, QStringLiteral("Kiswahili"), 60, QStringLiteral("End-Term Assessment"));
    // ADM-B gets 63 in each subject, a mean of exactly 63 that lies just below ADM-A's 63.33. The
    // gap is kept this narrow so that a wrong way of averaging ADM-A's marks swaps the two
    // positions.
    for (const char *subject : {"Mathematics", "English", "Kiswahili"})
        addMark(b, QString::fromLatin1(subject), 63, QStringLiteral("End-Term Assessment"));
    QCOMPARE(figuresShown(reader), expected);
}

void TestAssessments::examTypeFilter()
{
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    addMark(id, QStringLiteral("Mathematics"), 60, QStringLiteral("End-Term Assessment"));
    addMark(id, QStringLiteral("Science"), 90, QStringLiteral("Opener"));
    DatabaseManager &db = DatabaseManager::instance();
    ClassResultSet set = db.classResults(QStringLiteral("Grade 7"), QStringLiteral("East"),
        QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    // Science keeps its column although its one mark is of another exam type; the filter removes
    // the mark, not the subject. The learner then has no Science entry at all, instead of a zero,
    // so the mean stays 60. With all types it becomes (60 + 90) / 2 = 75.
    QCOMPARE(set.subjects, QStringList({"Mathematics", "Science"}));
    QCOMPARE(rowOf(set, id)->meanScore, 60.0);
    QVERIFY(!rowOf(set, id)->subjectScores.contains(QStringLiteral("Science")));
    QCOMPARE(set.subjectMeans.value(QStringLiteral("Science")), 0.0);
    QCOMPARE(set.subjectBands.value(QStringLiteral("Science")), QStringLiteral("---"));

    set = db.classResults(QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"),
        QStringLiteral("2026"), QStringLiteral("All Assessment Types"));
    QCOMPARE(rowOf(set, id)->meanScore, 75.0);
}

void TestAssessments::streamTermAndCurriculumFilters()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Each learner here differs from the first in one respect: stream case, status or curriculum.
    // An id appearing in or missing from a result thus points to the filter responsible. The
    // transferred learner is expected in none of the results, and ADM-4 is listed though it has no
    // marks.
    const int east = assessedLearner(QStringLiteral("ADM-1"));
    const int lower
        = assessedLearner(QStringLiteral("ADM-2"), QStringLiteral("Grade 7"), QStringLiteral("east"));
    assessedLearner(QStringLiteral("ADM-3"), QStringLiteral("Grade 7"), QStringLiteral("East"),
        QStringLiteral("kenyan_cbc"), QStringLiteral("Transferred"));
    const int other = assessedLearner(QStringLiteral("ADM-4"), QStringLiteral("Grade 7"),
        QStringLiteral("East"), QStringLiteral("kenyan_844"));
    addMark(east, QStringLiteral("Art"), 50);
    addMark(lower, QStringLiteral("Art"), 50);

    const auto ids = [](const ClassResultSet &set) {
        QList<int> out;
        for (const ClassResultRow &row : set.rows)
            out << row.student.id;
        // Rows arrive in rank order, so the ids are sorted to compare membership alone. The
        // expected lists are written in the order of insertion, in which the ids rise.
        std::sort(out.begin(), out.end());
        return out;
    };
    const QString t1 = QStringLiteral("Term 1");
    const QString y = QStringLiteral("2026");
    QCOMPARE(ids(db.classResults(QStringLiteral("Grade 7"), QStringLiteral("East"), t1, y)),
        QList<int>({east, other}));
    QCOMPARE(ids(db.classResults(QStringLiteral("Grade 7"), QStringLiteral("All Streams"), t1, y)),
        QList<int>({east, lower, other}));
    // The short label "CBC" selects kenyan_cbc and drops the kenyan_844 learner. "all curricula"
    // in lower case works as no filter, unlike the wildcard for grades in the mark listing.
    const ClassResultSet cbc = db.classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), t1, y, QString(), QStringLiteral("CBC"));
    QCOMPARE(ids(cbc), QList<int>({east}));
    QCOMPARE(cbc.curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(ids(db.classResults(QStringLiteral("Grade 7"), QStringLiteral("East"), t1, y, QString(),
                 QStringLiteral("all curricula"))),
        QList<int>({east, other}));

    // "All Terms" is no wildcard for class results, though it is one for the mark listing. It is
    // taken as the name of a term in which no mark is stored, so the learners are listed with the
    // empty band.
    const ClassResultSet allTerms
        = db.classResults(QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("All Terms"), y);
    for (const ClassResultRow &row : allTerms.rows)
        QCOMPARE(row.meanBand, QStringLiteral("---"));
    QCOMPARE(allTerms.classBand, QStringLiteral("---"));
}

void TestAssessments::subjectColumnsOrder()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.reseedSubjectCatalog();
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    // The marks are entered in an order that is neither alphabetical nor the expected one.
    // Mathematics and English Language have to come ahead of Astronomy and Woodwork, which follow
    // alphabetically. Once the class has marks, seeded subjects without any get no column, unlike
    // in the empty class.
    addMark(id, QStringLiteral("Woodwork"), 50);
    addMark(id, QStringLiteral("English Language"), 50);
    addMark(id, QStringLiteral("Astronomy"), 50);
    addMark(id, QStringLiteral("Mathematics"), 50);
    const ClassResultSet set = db.classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    QCOMPARE(set.subjects, QStringList({"Mathematics", "English Language", "Astronomy", "Woodwork"}));
}

void TestAssessments::totalPointsRounded()
{
    const int id = assessedLearner(QStringLiteral("ADM-1"));
    // A non-zero pointsReal is used in place of the whole points, so the total is 6.5 + 6.0 =
    // 12.5, and the rounded total goes up to 13. Adding the whole points, 6 for each mark, would
    // give 12 and hide the half.
    addMark(id, QStringLiteral("Art"), 75, QStringLiteral("End Term"), QStringLiteral("Term 1"), 6.5);
    addMark(id, QStringLiteral("Music"), 75, QStringLiteral("End Term"), QStringLiteral("Term 1"), 6.0);
    const ClassResultSet set = DatabaseManager::instance().classResults(
        QStringLiteral("Grade 7"), QStringLiteral("East"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    QCOMPARE(rowOf(set, id)->totalPoints, 12.5);
    QCOMPARE(rowOf(set, id)->totalPointsRounded, 13);
}

// Starts the tests under QCoreApplication, so code reached from here must not need a GUI
// application. The include after it brings in the meta-object code for the Q_OBJECT class defined
// in this source file, without which the test would not link.
QTEST_GUILESS_MAIN(TestAssessments)
#include "tst_assessments.moc"
