/*
 * Checks the national assessment upload, which is returned as CSV text, the candidate registration
 * list, which is written to a file, and the quoting rule for their text cells. A new environment
 * and database are made before each test or data row and dropped after it, so a test inserts the
 * learners and marks it needs through the helpers below. It then calls DatabaseManager and
 * compares the result with literal text. Because whole outputs are compared, a changed column,
 * line order, decimal or newline fails as surely as a wrong value.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::execSql;

namespace {

// One learner row with the columns the exports read; returns its id.
int addLearner(const QString &admissionNo, const QString &fullName, const QString &grade,
    const QString &stream, const QString &upi, const QString &status = QStringLiteral("Active"),
    const QString &pathway = QString())
{
    // The fixed values, such as birth certificate BC-1 and the guardian's phone, turn up again in
    // the expected lines, so changing one here means changing those too. The KNEC number is left
    // blank, which lets the tests see what the exports put in its place.
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at, curriculum_id, "
        "birth_cert_no, knec_assessment_no) VALUES (?, ?, 'Female', '2013-02-01', ?, ?, ?, ?, 'Day', '', "
        "'+254700000001', '', ?, '2026-01-05T08:00:00', 'kenyan_cbc', 'BC-1', '')"));
    // The binding order follows the placeholders, not the parameters: the UPI comes before the
    // grade and the stream.
    q.addBindValue(admissionNo);
    q.addBindValue(fullName);
    // Qt binds a null QString as SQL NULL, so the texts a caller may leave out go through
    // nonNullText first.
    q.addBindValue(nonNullText(upi));
    q.addBindValue(grade);
    q.addBindValue(nonNullText(stream));
    q.addBindValue(nonNullText(pathway));
    q.addBindValue(status);
    // Zero reads as false, so a caller's QVERIFY around this function fails when the insert did.
    if (!q.exec())
        return 0;
    return q.lastInsertId().toInt();
}

// Stores the mark under Term 1 of 2026, the term and year the upload test asks for; a mark in
// another term would not belong to that request.
bool addMark(int studentId, const QString &subject, const QString &examType, double score)
{
    AssessmentRecord mark;
    mark.studentId = studentId;
    mark.subject = subject;
    mark.examType = examType;
    mark.term = QStringLiteral("Term 1");
    mark.academicYear = QStringLiteral("2026");
    mark.score = score;
    return DatabaseManager::instance().saveAssessment(mark);
}

// Text mode turns CRLF into a plain newline while reading, so the expected literals hold on
// Windows too. A file that cannot be opened reads as a null string, which cannot match the
// non-empty contents the tests expect.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The thirteen columns end with their own newline, so the learner lines are appended directly.
const char kUploadHeader[]
    = "ASSESSMENT_NUMBER,UPI,LEARNER_NAME,GENDER,GRADE,STREAM,CURRICULUM,"
      "FORMATIVE_COMPONENT,PROJECT_PRACTICAL,SUMMATIVE_EXAM,MEAN_SCORE,GRADE_BAND,POINTS\n";

} // namespace

// Qt Test runs the private slots in the order declared, feeding a test from the slot of the same
// name ending in _data, with init and cleanup around every data row.
class TestNationalExports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formulaSafeCells_data();
    void formulaSafeCells();

    void assessmentUploadLines_data();
    void assessmentUploadLines();
    void assessmentUploadWithoutLearnersIsHeaderOnly();

    void candidateRegistrationFile();
    void candidateRegistrationToMissingFolderFails();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

// The curriculum catalogue is a single instance that outlives a test, so it is reset along with
// the database; otherwise one test's catalogue state could reach the next.
void TestNationalExports::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

// The environment is dropped here and not left to the next init, where make_unique would build the
// new one while the old one still lived.
void TestNationalExports::cleanup()
{
    env.reset();
}

// The rows fix when a cell gets a leading apostrophe, which makes a spreadsheet take it as text. A
// first character of =, @, tab or carriage return calls for it. A first + or - does so unless the
// rest is a plain number, a phone number or only dashes: -5 stays, -x+1 becomes '-x+1.
void TestNationalExports::formulaSafeCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << QStringLiteral("Amani") << QStringLiteral("\"Amani\"");
    QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
    QTest::newRow("double quote doubled") << QStringLiteral("A \"B\"") << QStringLiteral("\"A \"\"B\"\"\"");
    QTest::newRow("equals") << QStringLiteral("=SUM(A1:A9)") << QStringLiteral("\"'=SUM(A1:A9)\"");
    QTest::newRow("at") << QStringLiteral("@cmd") << QStringLiteral("\"'@cmd\"");
    QTest::newRow("minus letter") << QStringLiteral("-x+1") << QStringLiteral("\"'-x+1\"");
    // Single quotes within the text are left as they are; only double quotes are doubled.
    QTest::newRow("plus call") << QStringLiteral("+cmd|' /C calc'!A0")
                               << QStringLiteral("\"'+cmd|' /C calc'!A0\"");
    QTest::newRow("phone number") << QStringLiteral("+254712345678") << QStringLiteral("\"+254712345678\"");
    QTest::newRow("negative number") << QStringLiteral("-5") << QStringLiteral("\"-5\"");
    QTest::newRow("lone minus") << QStringLiteral("-") << QStringLiteral("\"-\"");
    // Only the start of a cell counts, so an equals sign further in changes nothing.
    QTest::newRow("equals inside") << QStringLiteral("a=b") << QStringLiteral("\"a=b\"");
    // Formulas that start like a number, and cells that start with a tab or
    // carriage return, were let through by an older guard.
    QTest::newRow("formula after a number")
        << QStringLiteral("-2+3+cmd|' /C calc'!A0") << QStringLiteral("\"'-2+3+cmd|' /C calc'!A0\"");
    QTest::newRow("sum of numbers") << QStringLiteral("+1+1") << QStringLiteral("\"'+1+1\"");
    QTest::newRow("leading tab") << QStringLiteral("\t=1") << QStringLiteral("\"'\t=1\"");
    QTest::newRow("leading carriage return") << QStringLiteral("\rcmd") << QStringLiteral("\"'\rcmd\"");
    QTest::newRow("spaced phone number")
        << QStringLiteral("+254 712 345 678") << QStringLiteral("\"+254 712 345 678\"");
    QTest::newRow("negative decimal") << QStringLiteral("-12.50") << QStringLiteral("\"-12.50\"");
    QTest::newRow("band of dashes") << QStringLiteral("---") << QStringLiteral("\"---\"");
    QTest::newRow("dashes then text") << QStringLiteral("--x") << QStringLiteral("\"'--x\"");
}

// The apostrophe belongs inside the surrounding quotes, so it is part of the cell's value when the
// CSV is parsed.
void TestNationalExports::formulaSafeCells()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(csvQuote(text), quoted);
}

void TestNationalExports::assessmentUploadLines_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("firstLine");
    // This learner has neither a UPI nor a KNEC number. The UPI column therefore shows the
    // admission number, and the assessment number is made from the year and the admission number
    // without its dashes: ADM-0042 gives CBC-2026-ADM0042.
    const QString identity = QStringLiteral(
        "\"CBC-2026-ADM0042\",\"ADM-0042\",\"Amani \"\"Ace\"\" Kiprop\",\"Female\",\"Grade 7 (JSS)\",\"\","
        "\"kenyan_cbc\",");
    // CAT 1 (60) is formative, the End-Term mark (80) summative; with no
    // project mark that component is the base score. Mathematics is one
    // subject of the broadsheet, its figure the mean of its two marks (70,
    // ME1, 6 points), not two subjects of 60 and 80 (12 points) nor the
    // latest mark alone (80, EE2).
    QTest::newRow("all subjects") << QString()
                                  << identity + QStringLiteral("60.0,70.0,80.0,70.0,\"ME1\",6.0\n");
    QTest::newRow("one subject") << QStringLiteral("Mathematics")
                                 << identity + QStringLiteral("60.0,70.0,80.0,70.0,\"ME1\",6.0\n");
    // The learner has marks, only none in English, so the line is not the row of zeros a learner
    // without marks gets: all three components and the mean stand at 70.0, the mean of 60 and 80.
    QTest::newRow("subject without marks")
        << QStringLiteral("English") << identity + QStringLiteral("70.0,70.0,70.0,70.0,\"ME1\",6.0\n");
}

void TestNationalExports::assessmentUploadLines()
{
    QFETCH(QString, subject);
    QFETCH(QString, firstLine);
    const int ace = addLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amani \"Ace\" Kiprop"),
        QStringLiteral("Grade 7 (JSS)"), QString(), QString());
    QVERIFY(ace > 0);
    // This name tests both quoting rules at once: it gets the apostrophe for its equals sign and
    // doubled quotes around the x.
    QVERIFY(addLearner(QStringLiteral("ADM-2024-007"), QStringLiteral("=HYPERLINK(\"x\")"),
        QStringLiteral("Grade 7 (JSS)"), QStringLiteral("East"), QStringLiteral("UPI-9")));
    // A transferred learner of the same grade must not appear, though the row is still in the
    // table.
    QVERIFY(addLearner(QStringLiteral("ADM-0001"), QStringLiteral("Gone Away"),
        QStringLiteral("Grade 7 (JSS)"), QStringLiteral("East"), QString(), QStringLiteral("Transferred")));
    QVERIFY(addMark(ace, QStringLiteral("Mathematics"), QStringLiteral("CAT 1"), 60));
    QVERIFY(addMark(ace, QStringLiteral("Mathematics"), QStringLiteral("End-Term Assessment"), 80));

    // The year is passed with spaces around it, yet must find marks stored under 2026 and print a
    // clean year in the assessment number.
    const QString csv = DatabaseManager::instance().nationalAssessmentCsv(
        QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"), QStringLiteral(" 2026 "), subject);
    // The band of a learner without marks is made of dashes only, which no
    // spreadsheet runs, so it stays as the national file has it.
    const QString withoutMarks = QStringLiteral(
        "\"CBC-2026-ADM2024007\",\"UPI-9\",\"'=HYPERLINK(\"\"x\"\")\",\"Female\",\"Grade 7 (JSS)\",\"East\","
        "\"kenyan_cbc\",0.0,0.0,0.0,0.0,\"---\",0.0\n");
    QCOMPARE(csv, QString::fromLatin1(kUploadHeader) + firstLine + withoutMarks);
}

// With no learners the result is still the header line with its newline, not an empty string.
void TestNationalExports::assessmentUploadWithoutLearnersIsHeaderOnly()
{
    QCOMPARE(
        DatabaseManager::instance().nationalAssessmentCsv(QString(), QStringLiteral("Term 1"), QString()),
        QString::fromLatin1(kUploadHeader));
}

void TestNationalExports::candidateRegistrationFile()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Baraka is inserted first and also sorts first by name, so finding ADM-1 ahead of ADM-2 in
    // the file shows that the admission number sets the order. His UPI fills the empty KNEC column
    // as well.
    QVERIFY(
        addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka \"B\" Otieno"), QStringLiteral("Grade 9"),
            QString(), QStringLiteral("UPI-2"), QStringLiteral("Active"), QStringLiteral("@SUM(A1)")));
    QVERIFY(addLearner(QStringLiteral("ADM-1"), QStringLiteral("Chebet Mutua"), QStringLiteral("Grade 9"),
        QStringLiteral("East"), QString()));
    QVERIFY(addLearner(QStringLiteral("ADM-3"), QStringLiteral("Left School"), QStringLiteral("Grade 9"),
        QStringLiteral("East"), QString(), QStringLiteral("Graduated")));
    QVERIFY(addLearner(QStringLiteral("ADM-4"), QStringLiteral("Other Grade"), QStringLiteral("Grade 6"),
        QStringLiteral("East"), QString()));
    QVERIFY(execSql(
        QStringLiteral("UPDATE students SET knec_assessment_no = 'KN-1' WHERE admission_no = 'ADM-1'")));

    const QString path = env->path(QStringLiteral("knec_candidates_kjsea.csv"));
    // A count no export could report, so a call that never sets it is noticed.
    int count = -1;
    QString error;
    // The blank series comes out as KJSEA, and with no centre code set the file shows
    // KE-CENTRE-001. The graduate and the Grade 6 learner are left out, which leaves two.
    QVERIFY2(db.exportCandidateRegistrationCsv(
                 QStringLiteral("  "), QStringLiteral("Grade 9"), path, &count, &error),
        qPrintable(error));
    QCOMPARE(count, 2);
    QCOMPARE(readFile(path),
        QStringLiteral(
            "CentreCode,ExamSeries,AdmissionNo,NEMIS_UPI,KNEC_AssessmentNo,BirthCertNo,CandidateName,"
            "Gender,DOB,GradeLevel,Stream,Pathway,GuardianPhone\n"
            "\"KE-CENTRE-001\",\"KJSEA\",\"ADM-1\",\"\",\"KN-1\",\"BC-1\",\"Chebet Mutua\",\"Female\","
            "\"2013-02-01\",\"Grade 9\",\"East\",\"\",\"+254700000001\"\n"
            "\"KE-CENTRE-001\",\"KJSEA\",\"ADM-2\",\"UPI-2\",\"UPI-2\",\"BC-1\",\"Baraka \"\"B\"\" Otieno\","
            "\"Female\",\"2013-02-01\",\"Grade 9\",\"\",\"'@SUM(A1)\",\"+254700000001\"\n"));

    // Every grade, a series of the user's own and the school's centre code;
    // the new file replaces the old one whole.
    db.setSetting(QStringLiteral("knec_centre_code"), QStringLiteral("KE-40512"));
    // All Grades lifts the grade filter but not the status filter: ADM-1, ADM-2 and ADM-4 are
    // written and the graduate is still missing.
    QVERIFY(db.exportCandidateRegistrationCsv(
        QStringLiteral(" KCSE 2027 "), QStringLiteral("All Grades"), path, &count, &error));
    QCOMPARE(count, 3);
    // Skipping empty parts drops the one after the final newline, so four lines are the header and
    // three learners.
    const QStringList lines = readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("\"KE-40512\",\"KCSE 2027\",\"ADM-1\"")));
}

void TestNationalExports::candidateRegistrationToMissingFolderFails()
{
    // A learner who qualifies is present, so the refusal can only come from the path.
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Chebet Mutua"), QStringLiteral("Grade 9"), QString(),
        QString());
    const QString path = env->path(QStringLiteral("no/such/folder/candidates.csv"));
    // The caller's count must keep its 7 when the export fails; a reset to zero would show here.
    int count = 7;
    QString error;
    QVERIFY(!DatabaseManager::instance().exportCandidateRegistrationCsv(
        QStringLiteral("KJSEA"), QStringLiteral("Grade 9"), path, &count, &error));
    QCOMPARE(error, QStringLiteral("Cannot open %1 for writing.").arg(path));
    QCOMPARE(count, 7);
    QVERIFY(!QFile::exists(path));
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNationalExports)
#include "tst_nationalexports.moc"
