#include "app/pages/students/StudentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QSqlRecord>
#include <QtTest>

using namespace orvanta;
using orvanta::test::execSql;
using orvanta::test::insertLearner;
using orvanta::test::scalarOf;

namespace {

QPair<QString, QString> lastAudit()
{
    QSqlQuery q(test::testConnection());
    if (!q.exec(QStringLiteral("SELECT action, details FROM audit_logs ORDER BY id DESC LIMIT 1"))
        || !q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

int count(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// The learner row as the import stored it, by admission number.
QSqlRecord learnerRow(const QString &admissionNo)
{
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral("SELECT * FROM students WHERE admission_no = ?"));
    q.addBindValue(admissionNo);
    if (!q.exec() || !q.next())
        return QSqlRecord();
    return q.record();
}

double scoreOf(int studentId, const QString &subject)
{
    return scalarOf(QStringLiteral("SELECT score FROM assessments WHERE student_id = ? AND subject = ?"),
        {studentId, subject})
        .toDouble();
}

// The program's own learner import template, as the learners page saves it.
const char kLearnerTemplate[]
    = "AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,BoardingStatus,GuardianName,"
      "GuardianPhone\n"
      "ADM-2026-101,Achieng Otieno,Female,2011-05-14,NEM-2026-011,Grade 10,East,"
      "\"STEM (Science, Technology, Engineering & Mathematics)\",Boarding,Jane Otieno,+254712345678\n"
      "ADM-2026-102,Brian Kamau,Male,2012-08-20,NEM-2026-012,Grade 8,North,General CBC (PP1 - Grade 9),"
      "Day Scholar,Peter Kamau,+254722345678\n";

} // namespace

class TestCsvImports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void learnerImportReportsProgress();
    void splitCsvLine_data();
    void splitCsvLine();
    void detectCsvDelimiter_data();
    void detectCsvDelimiter();

    void emptyTextImportsNothing();
    void learnerRowDefaultsAndNotes();
    void programTemplateImportsByColumnName();
    void admissionNumberContainingAdmIsNotAHeader();
    void generatedNumbersSkipTakenOnes();
    void duplicateAdmissionInOtherCaseIsRefused();
    void importUndoneByTheDatabaseStoresNoLaterRow();

    void longMarkSheetWithNotes();
    void reimportedMarkSheetUpdatesInsteadOfAdding();
    void broadsheetPassesOverLearnerColumns();
    void markSheetWithoutHeaderKeepsFirstRow();
    void markSheetWithTwoCellHeaderIsReadAsData();
    void summaryColumnsAreNotImportedAsSubjects_data();
    void summaryColumnsAreNotImportedAsSubjects();
    void quotedLineBreakKeepsLearnerWhole_data();
    void quotedLineBreakKeepsLearnerWhole();
    void quotedLineBreakInMarkSheet();
    void teacherScopeHoldsForImportedMarks_data();
    void teacherScopeHoldsForImportedMarks();
    void markSheetSubjectsAreTheLearnersCatalogueSubjects_data();
    void markSheetSubjectsAreTheLearnersCatalogueSubjects();
    void programMarksTemplateStoresNoSubjectBesideTheCatalogue();
    void ownFilesReadBackWithoutTheirFormulaGuard_data();
    void ownFilesReadBackWithoutTheirFormulaGuard();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestCsvImports::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestCsvImports::cleanup()
{
    env.reset();
}

void TestCsvImports::splitCsvLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("quoted delimiter") << QStringLiteral("ADM-7,\"Science, Technology,\",Male") << QChar(',')
                                      << QStringList{"ADM-7", "Science, Technology,", "Male"};
    QTest::newRow("doubled quote") << QStringLiteral("a,\"say \"\"hi\"\"\"") << QChar(',')
                                   << QStringList{"a", "say \"hi\""};
    QTest::newRow("trailing delimiter") << QStringLiteral("a,b,") << QChar(',') << QStringList{"a", "b", ""};
    QTest::newRow("empty line") << QString() << QChar(',') << QStringList{""};
    QTest::newRow("cells trimmed") << QStringLiteral("  a ;\tb  ") << QChar(';') << QStringList{"a", "b"};
    QTest::newRow("unclosed quote runs to the end")
        << QStringLiteral("a,\"b,c") << QChar(',') << QStringList{"a", "b,c"};
}

void TestCsvImports::splitCsvLine()
{
    QFETCH(QString, line);
    QFETCH(QChar, delimiter);
    QFETCH(QStringList, cells);
    QCOMPARE(DatabaseManager::splitCsvLine(line, delimiter), cells);
}

void TestCsvImports::detectCsvDelimiter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("delimiter");
    QTest::newRow("tab wins over later commas") << QStringLiteral("a\tb\nc,d,e") << QChar('\t');
    QTest::newRow("semicolon") << QStringLiteral("a;b,c\n") << QChar(';');
    QTest::newRow("comma") << QStringLiteral("a,b") << QChar(',');
    QTest::newRow("empty first line") << QStringLiteral("\na\tb") << QChar(',');
}

void TestCsvImports::detectCsvDelimiter()
{
    QFETCH(QString, text);
    QFETCH(QChar, delimiter);
    QCOMPARE(DatabaseManager::detectCsvDelimiter(text), delimiter);
}

void TestCsvImports::emptyTextImportsNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult learners = db.importStudentsCsv(QStringLiteral("\n\r\n\n"));
    QCOMPARE(learners.imported, 0);
    QCOMPARE(learners.skipped, 0);
    const CsvImportResult marks = db.importAssessmentsCsv(QString(), QString(), QString(), QString());
    QCOMPARE(marks.imported + marks.skipped, 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 0);
}

// A failure that undoes the whole transaction (as a full disk does) let each
// later row start a transaction of its own and stay stored, while the import
// said that nothing of it was saved.
void TestCsvImports::importUndoneByTheDatabaseStoresNoLaterRow()
{
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER undo_the_import BEFORE INSERT ON students "
                                   "WHEN NEW.admission_no = 'ADM-501' BEGIN "
                                   "SELECT RAISE(ROLLBACK, 'The disk is full.'); END")));
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(
        QStringLiteral("ADM-500,Wanjiku Mwangi\nADM-501,Otieno Ouma\nADM-502,Akinyi Achieng\n"));
    QCOMPARE(result.imported, 0);
    QVERIFY2(
        !result.notes.isEmpty() && result.notes.constLast().startsWith(QLatin1String("Import not saved")),
        qPrintable(result.notes.join(QLatin1Char('|'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
}

void TestCsvImports::learnerRowDefaultsAndNotes()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral("ADM-500,Wanjiku Mwangi\n"
                                                                       "ADM-501,\n"
                                                                       "lonely cell\n"
                                                                       "   \n"));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 3);
    QCOMPARE(result.notes, QStringList{QStringLiteral("Row 2: missing learner full name.")});

    const QSqlRecord row = learnerRow(QStringLiteral("ADM-500"));
    QCOMPARE(row.value("full_name").toString(), QStringLiteral("Wanjiku Mwangi"));
    QCOMPARE(row.value("gender").toString(), QStringLiteral("Female"));
    QCOMPARE(row.value("grade_level").toString(), QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(row.value("stream").toString(), QStringLiteral("North"));
    QCOMPARE(row.value("boarding_status").toString(), QStringLiteral("Day"));
    QCOMPARE(row.value("status").toString(), QStringLiteral("Active"));
    QCOMPARE(row.value("admission_date").toString(), QStringLiteral("2026-03-14"));
    QCOMPARE(row.value("curriculum_id").toString(), QStringLiteral("kenyan_cbc"));
    QCOMPARE(lastAudit(),
        qMakePair(QStringLiteral("STUDENTS_CSV_IMPORT"), QStringLiteral("Imported 1 learner(s), skipped 3")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'STUDENT_ENROLL'")), 1);
}

void TestCsvImports::programTemplateImportsByColumnName()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Windows line ends and a byte-order mark, as a spreadsheet saves it.
    QString text = QString::fromUtf8(kLearnerTemplate);
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const CsvImportResult result = db.importStudentsCsv(QChar(0xFEFF) + text);
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);

    const QSqlRecord first = learnerRow(QStringLiteral("ADM-2026-101"));
    QCOMPARE(first.value("full_name").toString(), QStringLiteral("Achieng Otieno"));
    QCOMPARE(first.value("dob").toString(), QStringLiteral("2011-05-14"));
    QCOMPARE(first.value("nemis_upi").toString(), QStringLiteral("NEM-2026-011"));
    QCOMPARE(first.value("grade_level").toString(), QStringLiteral("Grade 10"));
    QCOMPARE(first.value("stream").toString(), QStringLiteral("East"));
    QCOMPARE(first.value("pathway").toString(),
        QStringLiteral("STEM (Science, Technology, Engineering & Mathematics)"));
    QCOMPARE(first.value("boarding_status").toString(), QStringLiteral("Boarding"));
    QCOMPARE(first.value("guardian_name").toString(), QStringLiteral("Jane Otieno"));
    QCOMPARE(first.value("guardian_phone").toString(), QStringLiteral("+254712345678"));
    const QSqlRecord second = learnerRow(QStringLiteral("ADM-2026-102"));
    QCOMPARE(second.value("gender").toString(), QStringLiteral("Male"));
    QCOMPARE(second.value("boarding_status").toString(), QStringLiteral("Day Scholar"));

    // Columns in any order, named in other spellings, with one the import
    // does not read.
    const CsvImportResult reordered = db.importStudentsCsv(QStringLiteral("Full Name;Remarks;adm no;GRADE\n"
                                                                          "Halima Noor;new;A-77;Grade 4\n"));
    QCOMPARE(reordered.imported, 1);
    QCOMPARE(learnerRow(QStringLiteral("A-77")).value("full_name").toString(), QStringLiteral("Halima Noor"));
    QCOMPARE(learnerRow(QStringLiteral("A-77")).value("grade_level").toString(), QStringLiteral("Grade 4"));
}

void TestCsvImports::admissionNumberContainingAdmIsNotAHeader()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral("ADM-001,Student Name One,Male\n"
                                                                       "adm-002,Second Learner\n"));
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(learnerRow(QStringLiteral("ADM-001")).value("full_name").toString(),
        QStringLiteral("Student Name One"));
}

void TestCsvImports::generatedNumbersSkipTakenOnes()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("X-1")));
    QVERIFY(insertLearner(QStringLiteral("ADM-0003")));
    const CsvImportResult result = db.importStudentsCsv(
        QStringLiteral(",First Generated\nADM-0004,Takes A Number\n,Second Generated\n"));
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.notes, QStringList{QStringLiteral("Row 2: duplicate Admission No ADM-0004 skipped.")});
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-0004'")).toString(),
        QStringLiteral("First Generated"));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-0005'")).toString(),
        QStringLiteral("Second Generated"));
}

void TestCsvImports::duplicateAdmissionInOtherCaseIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("KPS-9")));
    const CsvImportResult result
        = db.importStudentsCsv(QStringLiteral("abc-1,One\nABC-1,Two\n kps-9 ,Three\n"));
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Row 2: duplicate Admission No ABC-1 skipped."),
            QStringLiteral("Row 3: duplicate Admission No kps-9 skipped.")}));
}

void TestCsvImports::longMarkSheetWithNotes()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(
        QStringLiteral("ADM-0042"), QStringLiteral("Amani Kiprop"), QStringLiteral("Grade 7"));
    const CsvImportResult result
        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,Subject,Score,Remarks\n"
                                                 " adm-0042 ,Mathematics,78.5,Good work\n"
                                                 "ADM-0042,English,abc\n"
                                                 "ADM-0042,Kiswahili,nan\n"
                                                 "ADM-9999,English,50\n"
                                                 "ADM-0042,Science\n"),
            QStringLiteral("Term 2"), QStringLiteral(" 2026 "), QString());
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 4);
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Row 3: invalid subject or score (0-100)."),
            QStringLiteral("Row 4: invalid subject or score (0-100)."),
            QStringLiteral("Row 5: unknown Admission No 'ADM-9999'.")}));

    QSqlQuery q(test::testConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT term, academic_year, exam_type, rubric_level, teacher_remarks "
                                  "FROM assessments")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Term 2"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("2026"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("End-Term Assessment"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("ME1"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("Good work"));
    QCOMPARE(scoreOf(id, QStringLiteral("Mathematics")), 78.5);
    QCOMPARE(lastAudit(),
        qMakePair(
            QStringLiteral("MARKS_CSV_IMPORT"), QStringLiteral("Imported 1 assessment mark(s), skipped 4")));
}

void TestCsvImports::reimportedMarkSheetUpdatesInsteadOfAdding()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("Mid-Term CAT");

    QCOMPARE(
        db.importAssessmentsCsv(QStringLiteral("ADM-1,Mathematics,40\nADM-1,English,55\n"), term, year, exam)
            .imported,
        2);
    // Again with new scores, and Mathematics twice in one sheet: the last
    // score wins and there is still one Mathematics mark.
    const CsvImportResult again = db.importAssessmentsCsv(
        QStringLiteral("ADM-1,Mathematics,64\nADM-1,English,71\nADM-1,Mathematics,66\n"), term, year, exam);
    QCOMPARE(again.imported, 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
    QCOMPARE(scoreOf(id, QStringLiteral("Mathematics")), 66.0);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 71.0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT rubric_level FROM assessments WHERE subject = 'Mathematics'"))
                 .toString(),
        QStringLiteral("ME2"));

    // Another exam type, term or subject is another mark.
    QCOMPARE(
        db.importAssessmentsCsv(QStringLiteral("ADM-1,Mathematics,70\n"), term, year, QStringLiteral("CAT 2"))
            .imported,
        1);
    QCOMPARE(db.importAssessmentsCsv(
                   QStringLiteral("ADM-1,Mathematics,70\n"), QStringLiteral("Term 2"), year, exam)
                 .imported,
        1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 4);
}

void TestCsvImports::broadsheetPassesOverLearnerColumns()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int first = insertLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Sample Learner"));
    const int second = insertLearner(QStringLiteral("ADM-2026-002"));
    // The program's broadsheet template, with a Grade column and an unnamed
    // column thrown in.
    const CsvImportResult result
        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,FullName,Mathematics,English,Grade,,Science\n"
                                                 "\"ADM-2026-001\",\"Sample Learner\",100,100.5,Grade 4,x,\n"
                                                 "ADM-2026-002,Other Learner,-1,62,Grade 4,,88,99\n"),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Exam"));
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 3);
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Column 'Grade' is not a subject and was not imported."),
            QStringLiteral("Column 'Science' names no subject of the CBC catalogue; its 1 mark(s) were not "
                           "imported.")}));
    QCOMPARE(scoreOf(first, QStringLiteral("Mathematics")), 100.0);
    QCOMPARE(scoreOf(second, QStringLiteral("English Language")), 62.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE subject LIKE '%Science%'")), 0);
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE subject IN ('FullName', 'Grade', '')")),
        0);
}

void TestCsvImports::markSheetWithoutHeaderKeepsFirstRow()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-7"));
    const CsvImportResult result = db.importAssessmentsCsv(
        QStringLiteral("ADM-7,Mathematics,81\nADM-7,English,64\n"), QString(), QString(), QString());
    QCOMPARE(result.imported, 2);
    QCOMPARE(scoreOf(id, QStringLiteral("Mathematics")), 81.0);
    // The term and year come from the settings.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT DISTINCT term || '/' || academic_year FROM assessments")).toString(),
        QStringLiteral("Term 1/2026"));
}

void TestCsvImports::markSheetWithTwoCellHeaderIsReadAsData()
{
    DatabaseManager &db = DatabaseManager::instance();
    insertLearner(QStringLiteral("ADM-7"));
    const CsvImportResult result = db.importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Score\nADM-7,50\n"), QString(), QString(), QString());
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.skipped, 2);
    QCOMPARE(result.notes, QStringList{QStringLiteral("Row 1: unknown Admission No 'AdmissionNo'.")});
}

void TestCsvImports::summaryColumnsAreNotImportedAsSubjects_data()
{
    QTest::addColumn<QString>("column");
    for (const char *name : {"Total", "MEAN", " average ", "Position", "rank", "Points", "Grade"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCsvImports::summaryColumnsAreNotImportedAsSubjects()
{
    QFETCH(QString, column);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"));
    const CsvImportResult result = db.importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Name,Mathematics,%1,English\nADM-1,Amani,70,3,60\n").arg(column),
        QString(), QString(), QString());
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.notes,
        QStringList{
            QStringLiteral("Column '%1' is not a subject and was not imported.").arg(column.trimmed())});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 60.0);
}

void TestCsvImports::quotedLineBreakKeepsLearnerWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("firstGuardian");
    const QString tail = QStringLiteral("Boarding,\"Jane\nOtieno\",+254712345678\nADM-2,Brian Kamau,Male\n");
    QTest::newRow("line feed in a quoted cell")
        << QStringLiteral("ADM-1,Achieng Otieno,Female,Grade 8,East,,") + tail << 2 << QStringList()
        << "Jane\nOtieno";
    QString crlf = QStringLiteral("ADM-1,Achieng Otieno,Female,Grade 8,East,,") + tail;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QTest::newRow("spreadsheet line ends") << crlf << 2 << QStringList() << "Jane\nOtieno";
    QTest::newRow("quote never closed")
        << QStringLiteral("ADM-1,\"Achieng Otieno,Female\nADM-2,Brian Kamau,Male\n") << 1
        << QStringList{QStringLiteral("Row 1: a quoted cell is not closed; the row was not read.")} << "";
}

void TestCsvImports::quotedLineBreakKeepsLearnerWhole()
{
    QFETCH(QString, text);
    QFETCH(int, imported);
    QFETCH(QStringList, notes);
    QFETCH(QString, firstGuardian);
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(text);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.skipped, notes.size());
    QCOMPARE(result.notes, notes);
    QCOMPARE(learnerRow(QStringLiteral("ADM-1")).value("guardian_name").toString(), firstGuardian);
    QCOMPARE(learnerRow(QStringLiteral("ADM-1")).value("guardian_phone").toString(),
        firstGuardian.isEmpty() ? QString() : QStringLiteral("+254712345678"));
    QCOMPARE(
        learnerRow(QStringLiteral("ADM-2")).value("full_name").toString(), QStringLiteral("Brian Kamau"));
}

void TestCsvImports::quotedLineBreakInMarkSheet()
{
    const int id = insertLearner(QStringLiteral("ADM-1"));
    const CsvImportResult result = DatabaseManager::instance().importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Subject,Score,Remarks\nADM-1,Mathematics,70,\"Good work;\nkeep going\"\n"
                       "ADM-1,English,60\nADM-1,Science,\"55\n"),
        QString(), QString(), QString());
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.notes,
        QStringList{QStringLiteral("Row 4: a quoted cell is not closed; the row was not read.")});
    QCOMPARE(scalarOf(QStringLiteral("SELECT teacher_remarks FROM assessments WHERE subject = 'Mathematics'"))
                 .toString(),
        QStringLiteral("Good work;\nkeep going"));
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 60.0);
}

void TestCsvImports::teacherScopeHoldsForImportedMarks_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QStringList>("notes");
    const QString longSheet = QStringLiteral("G5-1,Mathematics,70\nG8-1,English,12\nG5-1,English,50\n");
    const QString wideSheet
        = QStringLiteral("AdmissionNo,Name,Mathematics,English\nG5-1,Amani,70,50\nG8-1,Baraka,,12\n");
    QTest::newRow("teacher, long sheet")
        << "Teacher" << longSheet << 1
        << QStringList{QStringLiteral(
                           "Row 2: English Language for Admission No 'G8-1' is outside your teaching scope."),
               QStringLiteral(
                   "Row 3: English Language for Admission No 'G5-1' is outside your teaching scope.")};
    QTest::newRow("teacher, wide sheet")
        << "Teacher" << wideSheet << 1
        << QStringList{QStringLiteral(
                           "Row 2: English Language for Admission No 'G5-1' is outside your teaching scope."),
               QStringLiteral(
                   "Row 3: English Language for Admission No 'G8-1' is outside your teaching scope.")};
    QTest::newRow("Principal, long sheet") << "Principal" << longSheet << 3 << QStringList();
}

void TestCsvImports::teacherScopeHoldsForImportedMarks()
{
    QFETCH(QString, role);
    QFETCH(QString, text);
    QFETCH(int, imported);
    QFETCH(QStringList, notes);
    DatabaseManager &db = DatabaseManager::instance();
    insertLearner(QStringLiteral("G5-1"), QString(), QStringLiteral("Grade 5"));
    const int grade8 = insertLearner(QStringLiteral("G8-1"), QString(), QStringLiteral("Grade 8"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    QCOMPARE(db.importAssessmentsCsv(QStringLiteral("G8-1,English,81\n"), term, year, exam).imported, 1);
    UserAccount user = test::signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    user.role = role;
    db.setCurrentUser(user);

    const CsvImportResult result = db.importAssessmentsCsv(text, term, year, exam);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.skipped, notes.size());
    QCOMPARE(result.notes, notes);
    QCOMPARE(scoreOf(grade8, QStringLiteral("English Language")), notes.isEmpty() ? 12.0 : 81.0);
}

// A subject a mark sheet names is read as one of the learner's catalogue
// subjects, by the rule the timetable reads staff subjects with; one that
// names none stores nothing and is named in a note.
void TestCsvImports::markSheetSubjectsAreTheLearnersCatalogueSubjects_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("note");
    const QString none = QString();
    const auto refused = [](const char *what, const char *typed, const char *curriculum) {
        return QStringLiteral(
            "%1 '%2' names no subject of the %3 catalogue; its 1 mark(s) were not imported.")
            .arg(QLatin1String(what), QLatin1String(typed), QLatin1String(curriculum));
    };
    QTest::newRow("the name") << true << "built-in"
                              << "Mathematics"
                              << "Mathematics" << none;
    QTest::newRow("the start of one name, any case") << true << "built-in"
                                                     << "english"
                                                     << "English Language" << none;
    QTest::newRow("the template's Kiswahili") << true << "built-in"
                                              << "Kiswahili"
                                              << "Kiswahili Lugha" << none;
    QTest::newRow("a word inside a name") << true << "built-in"
                                          << "Science" << none << refused("Column", "Science", "CBC");
    QTest::newRow("the school's code") << true << "school"
                                       << "ENG"
                                       << "English Language" << none;
    QTest::newRow("the start of several names") << true << "school"
                                                << "C" << none << refused("Column", "C", "CBC");
    QTest::newRow("not taught") << true << "school"
                                << "Physical Education" << none
                                << refused("Column", "Physical Education", "CBC");
    QTest::newRow("one a row: the start of one name") << false << "built-in"
                                                      << "English"
                                                      << "English Language" << none;
    QTest::newRow("one a row: names none") << false << "built-in"
                                           << "Science" << none << refused("Subject", "Science", "CBC");
    QTest::newRow("8-4-4: its own English") << false << "8-4-4"
                                            << "English"
                                            << "English" << none;
    QTest::newRow("8-4-4: another curriculum's name")
        << false << "8-4-4"
        << "English Language" << none << refused("Subject", "English Language", "8-4-4");
}

void TestCsvImports::markSheetSubjectsAreTheLearnersCatalogueSubjects()
{
    QFETCH(bool, wide);
    QFETCH(QString, catalogue);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, note);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"));
    if (catalogue == QLatin1String("school"))
        db.reseedSubjectCatalog();
    if (catalogue == QLatin1String("8-4-4"))
        QVERIFY(execSql(
            QStringLiteral("UPDATE students SET curriculum_id = 'kenyan_844', grade_level = 'Form 2'")));
    const QString text = wide ? QStringLiteral("AdmissionNo,FullName,%1\nADM-1,Amani,64\n").arg(typed)
                              : QStringLiteral("AdmissionNo,Subject,Score\nADM-1,%1,64\n").arg(typed);
    const CsvImportResult result = db.importAssessmentsCsv(
        text, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    QCOMPARE(result.imported, stored.isEmpty() ? 0 : 1);
    QCOMPARE(result.skipped, stored.isEmpty() ? 1 : 0);
    QCOMPARE(result.notes, note.isEmpty() ? QStringList() : QStringList{note});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty())
        QCOMPARE(scoreOf(id, stored), 64.0);
}

// The template the import dialog saves, filled in as a teacher would for a
// junior-school class whose catalogue says "English Language": its English
// marks replace the class's English Language marks, and its Science column
// (which names no subject of the catalogue) is refused by name, where it used
// to store "English" beside "English Language" and report "3 imported".
void TestCsvImports::programMarksTemplateStoresNoSubjectBesideTheCatalogue()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.reseedSubjectCatalog();
    const int id
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("Grade 8 (JSS)"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    QCOMPARE(
        db.importAssessmentsCsv(QStringLiteral("ADM-1,English Language,88\n"), term, year, exam).imported, 1);

    const QString sheet
        = assessmentfiles::marksTemplateCsv(db.students(QString(), QString(), QStringLiteral("Active")));
    QVERIFY(sheet.startsWith(QStringLiteral("AdmissionNo,FullName,Mathematics,English,Kiswahili,Science\n")));
    const CsvImportResult result = db.importAssessmentsCsv(sheet, term, year, exam);
    QCOMPARE(result.imported, 3);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.notes,
        QStringList{QStringLiteral(
            "Column 'Science' names no subject of the CBC catalogue; its 1 mark(s) were not imported.")});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 3);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 72.0);
    const ClassResultSet set = db.classResults(QStringLiteral("Grade 8 (JSS)"), QString(), term, year);
    QCOMPARE(set.rows.size(), 1);
    QCOMPARE(set.rows.first().subjectScores.keys(),
        (QStringList{"English Language", "Kiswahili Lugha", "Mathematics"}));
    QCOMPARE(set.rows.first().totalScore, 75.0 + 72.0 + 74.0);
}

// A file the program writes and imports again (the learner export, the
// mark-sheet template) keeps no formula guard: the apostrophe written before
// a text that begins with "=", "+", "-" or "@" is taken off, and only that.
void TestCsvImports::ownFilesReadBackWithoutTheirFormulaGuard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    for (const char *file : {"learner export", "marks template"}) {
        for (const char *text :
            {"=Amani", "+Baraka", "-Chebet", "@Dida", "'=Typed apostrophe", "'Neill", "''", "-5"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(file), QLatin1String(text))))
                << QString::fromLatin1(file) << QString::fromLatin1(text);
        }
    }
}

void TestCsvImports::ownFilesReadBackWithoutTheirFormulaGuard()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    DatabaseManager &db = DatabaseManager::instance();
    if (file == QLatin1String("learner export")) {
        insertLearner(QStringLiteral("ADM-1"), text);
        const QString exported = StudentsPage::learnerExportCsv(db.students());
        QVERIFY(execSql(QStringLiteral("DELETE FROM students")));
        const CsvImportResult result = db.importStudentsCsv(exported);
        QCOMPARE(result.notes, QStringList());
        QCOMPARE(result.imported, 1);
        QCOMPARE(learnerRow(QStringLiteral("ADM-1")).value("full_name").toString(), text);
    } else {
        // The admission number is what the template carries of a learner.
        const int id = insertLearner(text, QStringLiteral("Amani"));
        const QString sheet = assessmentfiles::marksTemplateCsv(db.students());
        const CsvImportResult result = db.importAssessmentsCsv(
            sheet, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
        QCOMPARE(result.imported, 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE student_id = ?"), {id}), 3);
    }
}

void TestCsvImports::learnerImportReportsProgress()
{
    QString text = QStringLiteral("AdmissionNo,FullName\n");
    for (int n = 1; n <= 250; ++n)
        text += QStringLiteral("ADM-%1,Learner %1\n").arg(n);
    QList<QPair<int, int>> calls;
    const CsvImportResult result
        = DatabaseManager::instance().importStudentsCsv(text, [&calls](int done, int total) {
              calls.append({done, total});
          });
    QCOMPARE(result.imported, 250);
    QCOMPARE(calls, (QList<QPair<int, int>>{{100, 251}, {200, 251}, {251, 251}}));
}

QTEST_GUILESS_MAIN(TestCsvImports)
#include "tst_csvimports.moc"
