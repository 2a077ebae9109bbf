/*
 * Drives the CSV imports of learners and marks, the CSV reader under them and the program's own
 * CSV writers, and compares what is stored, counted and noted. A fresh database stands before each
 * test, so a test first adds the learners its marks belong to and can then count whole tables.
 * Many tests come in pairs: a slot ending in _data fills a table of cases, and the slot of the
 * same name fetches one case, runs the import and compares. Outside files go as bytes through
 * decodeImportText, then through importStudentsCsv or importAssessmentsCsv, and are judged by the
 * stored rows and by fragments of the notes.
 */
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/audit/AuditTrailPage.h"
#include "app/pages/finance/CashbookCsv.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/students/StudentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/database/HeadingMatcher.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/GeneratedFiles.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QSqlRecord>
#include <QtTest>

#include <functional>

using namespace orvanta;
using orvanta::test::execSql;
using orvanta::test::insertLearner;
using orvanta::test::scalarOf;

namespace {

// The newest audit entry as action and details, found by the highest id. An import that succeeds
// writes its summary after the entries of its rows, so right after an import this gives the
// summary. A failed query or an empty log gives a pair of empty strings, which matches no action a
// test expects.
QPair<QString, QString> lastAudit()
{
    // The query runs on the test's own connection. A QSqlQuery stands before its first row after
    // exec(), so next() has to succeed before value() may be read; the condition below relies on
    // || to try them in that order.
    QSqlQuery q(test::testConnection());
    if (!q.exec(QStringLiteral("SELECT action, details FROM audit_logs ORDER BY id DESC LIMIT 1"))
        || !q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

// Reads the single value of a query as an int, binding `values` to the question marks in their
// order. QVariant::toInt() gives 0 for a null value. Callers pass SELECT COUNT(*) queries, which
// return one row even for an empty table, so 0 means that nothing matched.
int count(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// The learner row as the import stored it, by admission number.
QSqlRecord learnerRow(const QString &admissionNo)
{
    // The admission number is bound rather than pasted into the SQL, and it is matched exactly as
    // stored. A test therefore looks for the number the import should have kept, such as "A-77",
    // and not for the spelling of another column or of a padded cell.
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral("SELECT * FROM students WHERE admission_no = ?"));
    q.addBindValue(admissionNo);
    // A learner who is not stored gives an empty record and not a failure. value() on such a
    // record is an invalid QVariant whose text is empty, so a test can compare the fields of a
    // refused row with empty strings, as quotedLineBreakKeepsLearnerWhole does for ADM-1.
    if (!q.exec() || !q.next())
        return QSqlRecord();
    // QSqlQuery::record() returns the record by value with the current row's fields in it, so the
    // caller may go on reading it after the query has gone out of scope.
    return q.record();
}

// Looks a mark up by learner and stored subject alone, without term, year or exam type, so it
// suits a learner who has one mark in that subject. The subject is the catalogue's name: a sheet
// that says "English" for a CBC learner is looked up as "English Language". A mark that does not
// exist reads as 0.0, which is why the scores expected through it are above zero.
double scoreOf(int studentId, const QString &subject)
{
    return scalarOf(QStringLiteral("SELECT score FROM assessments WHERE student_id = ? AND subject = ?"),
        {studentId, subject})
        .toDouble();
}

// The rows of a fixed test query, the values of each joined by blanks.
QStringList storedRowsOf(const QString &sql)
{
    // The rows come in the order the query gives them and are compared as a list, so a query that
    // may return several rows needs an ORDER BY. A null becomes an empty string and still takes
    // its place between the blanks. A mark stored as 55 reads "A-1 Mathematics 55".
    QStringList rows;
    QSqlQuery q(test::testConnection());
    // The database's message is handed back as if it were a row. The comparison in the test then
    // fails and prints the message, where an empty list could pass for a query that found nothing.
    if (!q.exec(sql))
        return {QStringLiteral("query failed: ") + q.lastError().text()};
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        rows << values.join(QLatin1Char(' '));
    }
    return rows;
}

// The notes of an import that name a row, without those that speak of the
// whole file (a column the file does not have).
QStringList rowNotes(const QStringList &notes)
{
    // Tests compare the length of this list with the count of skipped rows, so notes on columns
    // have to stay out of it. "Row 2: missing learner full name." is kept, while "1 learner(s)
    // were stored without a gender: ..." is dropped. The blank after "Row" belongs to the prefix.
    QStringList rows;
    for (const QString &note : notes) {
        if (note.startsWith(QLatin1String("Row ")))
            rows << note;
    }
    return rows;
}

// The mark-sheet template filled in as a teacher would: every mark cell of
// every learner line (the empty cells at the end of the line) given `score`.
QString filledMarksTemplate(const QString &csv, const QString &score)
{
    // Works on the text of the sheet and not on parsed cells, so it needs one line for each
    // learner and a filled cell before the marks. A learner with an empty name would have the
    // comma of the name counted as a mark. The heading line, at index 0, is left as it is.
    QStringList lines = csv.split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) {
        QString &line = lines[i];
        // One comma stands before each mark cell, so the commas at the end of the line count the
        // empty cells. "ADM-1,Amani,,," loses three commas here, and the loop below puts ",72"
        // back three times: "ADM-1,Amani,72,72,72". The empty piece after the last line feed ends
        // in no comma and stays empty.
        int marks = 0;
        while (line.endsWith(QLatin1Char(','))) {
            line.chop(1);
            ++marks;
        }
        for (int k = 0; k < marks; ++k)
            line += QLatin1Char(',') + score;
    }
    return lines.join(QLatin1Char('\n'));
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

// Qt Test runs the private slots as tests, with init() and cleanup() around each row of a data
// table as well as around a test without one. A slot named with _data is not a test of its own: it
// fills the table for the slot that has the rest of its name, so the two names have to stay alike.
class TestCsvImports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void learnerImportReportsProgress();
    void markImportTicksWhileItReads();
    void decodeImportText_data();
    void decodeImportText();
    void learnerFilesOtherProgramsWrite_data();
    void learnerFilesOtherProgramsWrite();
    void markSheetsOtherProgramsWrite_data();
    void markSheetsOtherProgramsWrite();
    void refusedColumnsAreAmongTheNotesTheDialogShows();
    void readCsv_data();
    void readCsv();
    void csvDelimiter_data();
    void csvDelimiter();

    void emptyTextImportsNothing();
    void learnerRowDefaultsAndNotes();
    void programTemplateImportsByColumnName();
    void admissionNumberContainingAdmIsNotAHeader();
    void generatedNumbersSkipTakenOnes();
    void duplicateAdmissionInOtherCaseIsRefused();
    void importUndoneByTheDatabaseStoresNoLaterRow();
    void learnerListRefusedWholeCountsItsLearners();

    void longMarkSheetWithNotes();
    void reimportedMarkSheetUpdatesInsteadOfAdding();
    void markImportKeepsTheAuditChain_data();
    void markImportKeepsTheAuditChain();
    void markSheetShapesKeepTheAuditChain_data();
    void markSheetShapesKeepTheAuditChain();
    void broadsheetPassesOverLearnerColumns();
    void markSheetWithoutHeaderKeepsFirstRow();
    void markSheetWithTwoCellHeaderNamingNoSubjectIsRefused();
    void learnerWithoutNumberIsNotAdmittedTwice_data();
    void learnerWithoutNumberIsNotAdmittedTwice();
    void headingMatcherReadsOnlyListedHeadings_data();
    void headingMatcherReadsOnlyListedHeadings();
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
    void strayQuoteIsACharacterInEveryImport_data();
    void strayQuoteIsACharacterInEveryImport();
    void ownFilesReadBackWhole_data();
    void ownFilesReadBackWhole();
    void marksTemplateListsTheLearnersAndTheirSubjects_data();
    void marksTemplateListsTheLearnersAndTheirSubjects();

private:
    // Made by init() and dropped by cleanup(), so nothing stored or written under it is carried
    // from one case into the next. It also hands out paths for files a test writes, as
    // ownFilesReadBackWhole uses for its CSV.
    std::unique_ptr<test::TestEnvironment> env;
};

// Gives the test an empty database of its own. The curriculum catalogue is a single instance that
// outlives the test, so it is reset as well; otherwise what one test made it hold could decide how
// the next one reads subjects and grades.
void TestCsvImports::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

// Qt Test calls this after a failed test too. QCOMPARE and QVERIFY return from the test at the
// first failure, so what has to be released is kept in the fixture and not at the end of a test
// body.
void TestCsvImports::cleanup()
{
    env.reset();
}

// A record as the tests write it: "line:cell|cell|...", or "line:unclosed"
// for a record whose quoted cell was not read.
static QStringList csvRecordsOf(const CsvTable &table)
{
    // Makes the line number and the cells comparable in one string. The number is that of the line
    // on which the record starts, so it also shows how many lines the record before it took up.
    // For a record with an unclosed quote the cells are left out of the comparison and just the
    // fact is stated.
    QStringList records;
    for (const CsvRecord &record : table.records) {
        records << QStringLiteral("%1:%2")
                       .arg(record.line)
                       .arg(record.unclosedQuote ? QStringLiteral("unclosed")
                                                 : record.cells.join(QLatin1Char('|')));
    }
    return records;
}

// Each case is a text and the records expected from it. The cases fix when a double quote opens a
// cell, what closes it, and how line numbers go on after empty lines and after cells that run over
// several lines.
void TestCsvImports::readCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records");
    // The commas between the quotes are text, including the one right before the closing quote, so
    // three cells come out and not five.
    QTest::newRow("quoted delimiter") << QStringLiteral("ADM-7,\"Science, Technology,\",Male")
                                      << QStringList{"1:ADM-7|Science, Technology,|Male"};
    QTest::newRow("doubled quote") << QStringLiteral("a,\"say \"\"hi\"\"\"") << QStringList{"1:a|say \"hi\""};
    // N delimiters make N + 1 cells, even when nothing stands after the last one: "a,b," has three
    // cells and ",," has three empty ones. Importers compare the number of cells with the heading
    // line, so a dropped empty cell would make a row look too short.
    QTest::newRow("trailing delimiter, empty cells")
        << QStringLiteral("a,b,\n,,") << QStringList{"1:a|b|", "2:||"};
    // The reader leaves the blanks to its callers, which trim what they store. The carriage return
    // of the line end is not a blank and does not reach the last cell.
    QTest::newRow("blanks kept around an unquoted cell")
        << QStringLiteral("  a , b\r\n") << QStringList{"1:  a | b"};
    QTest::newRow("a quote inside a field is a character")
        << QStringLiteral("QS1,Paid for 5\" ruler,100\nQS2,Amina 5\" Hassan,200\nQS3,x,700")
        << QStringList{"1:QS1|Paid for 5\" ruler|100", "2:QS2|Amina 5\" Hassan|200", "3:QS3|x|700"};
    // Unlike the unquoted cells above, the blanks outside the quotes are dropped here: the cell is
    // what the quotes hold, comma included.
    QTest::newRow("a quote after blanks opens a cell")
        << QStringLiteral("a,  \"b,c\"  ,d") << QStringList{"1:a|b,c|d"};
    // The quotes go and the text after them is joined on with its blank, so nothing that was typed
    // into the cell is lost.
    QTest::newRow("text after a closing quote stays with the cell")
        << QStringLiteral("\"Shiku\" Kamau,x") << QStringList{"1:Shiku Kamau|x"};
    QTest::newRow("line breaks inside a quoted cell")
        << QStringLiteral("a,\"12 Moi Avenue\r\nNairobi\",b\r\nc,d\r\n")
        << QStringList{"1:a|12 Moi Avenue\nNairobi|b", "3:c|d"};
    QTest::newRow("byte-order mark and empty lines dropped")
        << QStringLiteral("\uFEFFa,b\n\r\n\n   \nc") << QStringList{"1:a|b", "4:   ", "5:c"};
    // Reading goes on at the line after the one with the open quote. The damage stays with QS1,
    // and QS2 comes out whole with its own line number.
    QTest::newRow("quote never closed: that line alone") << QStringLiteral(
        "QS1,\"Paid for 5 ruler,100\nQS2,x,200\n") << QStringList{"1:unclosed", "2:QS2|x|200"};
    QTest::newRow("stray quote closed by another on a later line")
        << QStringLiteral("QS1,\"Paid for 5 ruler,100\nQS2,Paid 3\" pen,200\nQS3,x,700\n")
        << QStringList{"1:unclosed", "2:QS2|Paid 3\" pen|200", "3:QS3|x|700"};
}

// The slot has the name of the function it tests, so the namespace has to be written out: inside
// the class the bare name would mean the slot.
void TestCsvImports::readCsv()
{
    QFETCH(QString, text);
    QFETCH(QStringList, records);
    QCOMPARE(csvRecordsOf(orvanta::readCsv(text)), records);
}

// The cases fix which line decides, how a tie is settled and when a tab is padding and not a
// delimiter. A wrong choice would turn a whole row into one cell, or cut names and details apart.
void TestCsvImports::csvDelimiter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("delimiter");
    QTest::newRow("tab wins over later commas") << QStringLiteral("a\tb\nc,d,e") << QChar('\t');
    // One semicolon stands against one comma, and the tie goes to the semicolon.
    QTest::newRow("semicolons, a tie with commas") << QStringLiteral("a;b,c\n") << QChar(';');
    QTest::newRow("comma") << QStringLiteral("a,b") << QChar(',');
    // With no candidate on either line the comma is the answer, so a file of one column still has
    // a delimiter and reads as rows of one cell.
    QTest::newRow("no delimiter at all") << QStringLiteral("a\nb") << QChar(',');
    // The empty line and the title hold no delimiter and are passed over. The third line is the
    // first that can say anything, and it holds a tab.
    QTest::newRow("first line with a delimiter decides") << QStringLiteral("\nTitle\na\tb") << QChar('\t');
    // Five commas stand against one semicolon. The semicolon does not win merely by being there,
    // as it does in a tie.
    QTest::newRow("a semicolon in the details of a comma line")
        << QStringLiteral("QK1,14/03/2026,Pay; thanks,JOHN,ADM-1,800") << QChar(',');
    // Outside the quotes there are one semicolon and two commas, so the comma wins. With the
    // quoted semicolon counted it would be two against two, and the tie would go to the semicolon.
    QTest::newRow("a semicolon inside a quoted cell") << QStringLiteral("\"a;b\";c,d,e") << QChar(',');
    // No text follows the tab on its line, so it separates nothing, and the comma is taken
    // although a tab otherwise comes first.
    QTest::newRow("a tab at the end of a comma line pads") << QStringLiteral("a,b\t\nc,d") << QChar(',');
    // Here the tab stands right after a comma, with no text of its own before it. It is padding
    // inside the second cell, and the commas divide the line.
    QTest::newRow("a tab after a comma pads") << QStringLiteral("a,\tb,c") << QChar(',');
    // The same two characters as in the cases before, but the tab has text on both sides. The
    // comma is then part of the second heading, "Name, Surname".
    QTest::newRow("a tab between two cells of text separates")
        << QStringLiteral("Adm\tName, Surname\n") << QChar('\t');
    // The tab at the start has no text before it, yet no other delimiter does either, and a second
    // tab stands between two texts. The file is tab-separated and its first cell is empty.
    QTest::newRow("a tab file with an empty first cell") << QStringLiteral("\tb\tc\n") << QChar('\t');
    QTest::newRow("a quote inside a field hides nothing")
        << QStringLiteral("ADM-1;Amina 5\" Hassan;Female") << QChar(';');
}

// The choice is checked twice, from the function alone and from the table that readCsv returns,
// because the imports read their cells by the second. The namespace is written out since the slot
// hides the function's name.
void TestCsvImports::csvDelimiter()
{
    QFETCH(QString, text);
    QFETCH(QChar, delimiter);
    QCOMPARE(orvanta::csvDelimiter(text), delimiter);
    QCOMPARE(orvanta::readCsv(text).delimiter, delimiter);
}

// A text of line ends and a null text are both no file at all: nothing is imported, nothing is
// refused, and neither call fails. Since neither count can be negative, the sum of 0 below means
// that both are 0.
void TestCsvImports::emptyTextImportsNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult learners = db.importStudentsCsv(QStringLiteral("\n\r\n\n"));
    QCOMPARE(learners.imported, 0);
    QCOMPARE(learners.skipped, 0);
    const CsvImportResult marks = db.importAssessmentsCsv(QString(), QString(), QString(), QString());
    QCOMPARE(marks.imported + marks.skipped, 0);
    // No summary is written for an import that had nothing to read, so the audit log is still
    // empty after two calls.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 0);
}

// A failure that undoes the whole transaction (as a full disk does) let each
// later row start a transaction of its own and stay stored, while the import
// said that nothing of it was saved.
void TestCsvImports::importUndoneByTheDatabaseStoresNoLaterRow()
{
    // RAISE(ROLLBACK) ends the whole transaction, where RAISE(ABORT) would undo no more than the
    // one insert. After ADM-501 there is no transaction left, so an insert for ADM-502 would
    // commit on its own if the import went on.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER undo_the_import BEFORE INSERT ON students "
                                   "WHEN NEW.admission_no = 'ADM-501' BEGIN "
                                   "SELECT RAISE(ROLLBACK, 'The disk is full.'); END")));
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(
        QStringLiteral("ADM-500,Wanjiku Mwangi\nADM-501,Otieno Ouma\nADM-502,Akinyi Achieng\n"));
    // ADM-500 had been inserted when the second row failed, but the rollback took it away again.
    // The count tells what is stored in the end and not how many inserts went through.
    QCOMPARE(result.imported, 0);
    // The failure is looked for as the last note. The emptiness check has to come first, because
    // constLast() may not be called on an empty list.
    QVERIFY2(
        !result.notes.isEmpty() && result.notes.constLast().startsWith(QLatin1String("Import not saved")),
        qPrintable(result.notes.join(QLatin1Char('|'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
}

// A list of three learners refused whole, with the rows of empty cells a
// spreadsheet leaves below the last learner: three rows refused, not five.
void TestCsvImports::learnerListRefusedWholeCountsItsLearners()
{
    // FullName and Full Name are the same heading once blanks are left out, so two columns claim
    // the learner's name and the file is refused as a whole. The lines ",," and " , ," hold no
    // text and do not add to the count.
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(
        QStringLiteral("AdmissionNo,FullName,Full Name\nADM-500,Wanjiku Mwangi,Wanjiku Mwangi\n"
                       "ADM-501,Otieno Ouma,Otieno Ouma\nADM-502,Akinyi Achieng,Akinyi Achieng\n,,\n , ,\n"));
    QCOMPARE(result.imported, 0);
    QCOMPARE(result.skipped, 3);
    QVERIFY(!result.notes.isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
}

void TestCsvImports::learnerRowDefaultsAndNotes()
{
    // With no heading line the cells are read by their place: admission number, then name. Of the
    // four lines one is stored, the second lacks a name, the third has a single cell, and the
    // fourth is blank and no row at all.
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral("ADM-500,Wanjiku Mwangi\n"
                                                                       "ADM-501,\n"
                                                                       "lonely cell\n"
                                                                       "   \n"));
    QCOMPARE(result.imported, 1);
    // The line of blanks is no row.
    QCOMPARE(result.skipped, 2);
    // A cell the file does not have is left empty and said once, never
    // filled in with a made-up value.
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Row 2: missing learner full name."),
            QStringLiteral(
                "1 learner(s) were stored without a gender: the file has no Gender column for them."),
            QStringLiteral(
                "1 learner(s) were stored without a grade: the file has no Grade column for them."),
            QStringLiteral(
                "1 learner(s) were stored without a stream: the file has no Stream column for them.")}));

    // The import treats what a file leaves out in two ways. Gender, grade and stream stay empty
    // and are told in the notes, while boarding status, status, admission date and curriculum are
    // given a value without a note.
    const QSqlRecord row = learnerRow(QStringLiteral("ADM-500"));
    QCOMPARE(row.value("full_name").toString(), QStringLiteral("Wanjiku Mwangi"));
    QCOMPARE(row.value("gender").toString(), QString());
    QCOMPARE(row.value("grade_level").toString(), QString());
    QCOMPARE(row.value("stream").toString(), QString());
    QCOMPARE(row.value("boarding_status").toString(), QStringLiteral("Day"));
    QCOMPARE(row.value("status").toString(), QStringLiteral("Active"));
    QCOMPARE(row.value("admission_date").toString(), QStringLiteral("2026-03-14"));
    QCOMPARE(row.value("curriculum_id").toString(), QStringLiteral("kenyan_cbc"));
    // Read directly after the import, while its summary is still the newest entry. Its numbers are
    // the ones returned to the caller: 1 imported and 2 skipped.
    QCOMPARE(lastAudit(),
        qMakePair(QStringLiteral("STUDENTS_CSV_IMPORT"), QStringLiteral("Imported 1 learner(s), skipped 2")));
    // The learner stored has an enrolment entry beside the summary; the two rows refused leave
    // none.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'STUDENT_ENROLL'")), 1);
}

// Runs the template through the import as a spreadsheet would return it, then a second list with
// other headings in another order. Together they show that a column is found by its heading and
// not by its place.
void TestCsvImports::programTemplateImportsByColumnName()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Windows line ends and a byte-order mark, as a spreadsheet saves it.
    QString text = QString::fromUtf8(kLearnerTemplate);
    // The replacement gives the template Windows line ends, and the mark put in front of it would
    // become part of the first heading if it were not dropped. "AdmissionNo" would then not be
    // recognised, and the numbers of both learners would be lost.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const CsvImportResult result = db.importStudentsCsv(QChar(0xFEFF) + text);
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);

    const QSqlRecord first = learnerRow(QStringLiteral("ADM-2026-101"));
    // The fields are compared one by one because they sit next to each other in the file: a shift
    // by one column would put the date of birth under another name without changing the count of
    // 2.
    QCOMPARE(first.value("full_name").toString(), QStringLiteral("Achieng Otieno"));
    QCOMPARE(first.value("dob").toString(), QStringLiteral("2011-05-14"));
    QCOMPARE(first.value("nemis_upi").toString(), QStringLiteral("NEM-2026-011"));
    // The template's "Grade 10" is the catalogue's grade of that number.
    QCOMPARE(first.value("grade_level").toString(), QStringLiteral("Grade 10 (Senior)"));
    QCOMPARE(first.value("stream").toString(), QStringLiteral("East"));
    // The pathway holds two commas and is quoted in the template. Read whole, it leaves the
    // boarding status and the guardian's cells after it in their places.
    QCOMPARE(first.value("pathway").toString(),
        QStringLiteral("STEM (Science, Technology, Engineering & Mathematics)"));
    QCOMPARE(first.value("boarding_status").toString(), QStringLiteral("Boarding"));
    QCOMPARE(first.value("guardian_name").toString(), QStringLiteral("Jane Otieno"));
    QCOMPARE(first.value("guardian_phone").toString(), QStringLiteral("+254712345678"));
    const QSqlRecord second = learnerRow(QStringLiteral("ADM-2026-102"));
    // The second learner's "Day Scholar" is kept as the file gives it. It differs from the "Day"
    // that a file without a boarding column leads to, so the cell was read and no default took its
    // place.
    QCOMPARE(second.value("gender").toString(), QStringLiteral("Male"));
    QCOMPARE(second.value("boarding_status").toString(), QStringLiteral("Day Scholar"));

    // Columns in any order, named in other spellings, with one the import
    // does not read.
    const CsvImportResult reordered = db.importStudentsCsv(QStringLiteral("Full Name;Remarks;adm no;GRADE\n"
                                                                          "Halima Noor;new;A-77;Grade 4\n"));
    // The heading line decides that the delimiter is a semicolon. "adm no" and "GRADE" match
    // without regard to case or blanks, and Remarks is a column the import leaves out without
    // refusing the list.
    QCOMPARE(reordered.imported, 1);
    QCOMPARE(learnerRow(QStringLiteral("A-77")).value("full_name").toString(), QStringLiteral("Halima Noor"));
    QCOMPARE(learnerRow(QStringLiteral("A-77")).value("grade_level").toString(), QStringLiteral("Grade 4"));
}

// The first cell begins with the letters of a known heading, but "ADM-001" as a whole is none.
// Taken for a heading line, row 1 would vanish and the count would be 1 without any refusal to
// show for it.
void TestCsvImports::admissionNumberContainingAdmIsNotAHeader()
{
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral("ADM-001,Student Name One,Male\n"
                                                                       "adm-002,Second Learner\n"));
    // Both rows are stored, with nothing skipped. The short second row is fine as well: the number
    // and the name are there, and the gender it lacks is left empty.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(learnerRow(QStringLiteral("ADM-001")).value("full_name").toString(),
        QStringLiteral("Student Name One"));
}

// Generated numbers are the enrolment form's series, past the highest in it
// and past the numbers the file itself gives (a row further down keeps its
// own number: it was refused as a duplicate of the number drawn for the
// empty cell above it), never "ADM-NNNN" from a count.
void TestCsvImports::generatedNumbersSkipTakenOnes()
{
    // X-1 lies outside the series and does not count, and the highest number stored in it is
    // ADM-2026-003. The file itself gives 004 in its second row, so the two empty cells get 005
    // and 006. The numbers the file gives have to be known before the first one is drawn.
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("X-1")));
    QVERIFY(insertLearner(QStringLiteral("ADM-2026-003")));
    const CsvImportResult result = db.importStudentsCsv(QStringLiteral(
        ",First Generated,,Grade 7\nADM-2026-004,Takes A Number\n,Second Generated,,Grade 7\n"));
    // All three rows are stored. Had the first row been given 004, the second would have been
    // refused as a duplicate and the counts would be 2 and 1.
    QCOMPARE(result.imported, 3);
    QCOMPARE(result.skipped, 0);
    // (The notes after it say the file has no gender, grade or stream.)
    QCOMPARE(result.notes.first(),
        QStringLiteral("2 learners were given new admission numbers (ADM-2026-005 to ADM-2026-006): their "
                       "admission number cells are empty."));
    // The three lookups tie names to numbers: the row that brought its own number kept it, and the
    // generated ones follow the order of the rows.
    QCOMPARE(scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-2026-004'"))
                 .toString(),
        QStringLiteral("Takes A Number"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-2026-005'"))
                 .toString(),
        QStringLiteral("First Generated"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT full_name FROM students WHERE admission_no = 'ADM-2026-006'"))
                 .toString(),
        QStringLiteral("Second Generated"));
}

void TestCsvImports::duplicateAdmissionInOtherCaseIsRefused()
{
    // One duplicate stands inside the file and the other is against a learner already stored.
    // Numbers are compared without regard to case and to blanks around them, so "ABC-1" meets
    // abc-1 and " kps-9 " meets KPS-9.
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(insertLearner(QStringLiteral("KPS-9")));
    const CsvImportResult result
        = db.importStudentsCsv(QStringLiteral("abc-1,One\nABC-1,Two\n kps-9 ,Three\n"));
    QCOMPARE(result.imported, 1);
    // Just the first two notes are compared, since notes on the columns this list lacks follow
    // them. The number appears trimmed, but in the letter case of the file, so the user can find
    // it there.
    QCOMPARE(result.notes.mid(0, 2),
        (QStringList{QStringLiteral("Row 2: duplicate Admission No ABC-1 skipped."),
            QStringLiteral("Row 3: duplicate Admission No kps-9 skipped.")}));
}

void TestCsvImports::longMarkSheetWithNotes()
{
    // A long sheet has one mark a row under Subject and Score. Of the five rows the first is good
    // and the others fail in different ways, so each way gets its own wording in the notes.
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(
        QStringLiteral("ADM-0042"), QStringLiteral("Amani Kiprop"), QStringLiteral("Grade 7"));
    // Qt's number parsing accepts "nan", and a comparison with nan is false at either end of a
    // range, so such a cell could slip through a plain test for below 0 or above 100. The last row
    // has no third cell, which is reported in the same way as an empty one.
    const CsvImportResult result
        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,Subject,Score,Remarks\n"
                                                 " adm-0042 ,Mathematics,78.5,Good work\n"
                                                 "ADM-0042,English,abc\n"
                                                 "ADM-0042,Kiswahili,nan\n"
                                                 "ADM-9999,English,50\n"
                                                 "ADM-0042,Science\n"),
            QStringLiteral("Term 2"), QStringLiteral(" 2026 "), QString());
    // One and four make up the five rows below the heading. In the notes the rows are counted with
    // the heading line as row 1, so the first refusal is row 3.
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 4);
    // Each refusal names its row, column and cell.
    QCOMPARE(result.notes,
        (QStringList{
            QStringLiteral(
                "Row 3, column 3 (Score): 'abc' is not a score from 0 to 100, so it was not imported."),
            QStringLiteral(
                "Row 4, column 3 (Score): 'nan' is not a score from 0 to 100, so it was not imported."),
            QStringLiteral("Row 5: unknown Admission No 'ADM-9999'."),
            QStringLiteral("Row 6, column 3 (Score) is empty, so the row was not imported.")}));

    // The term is stored as given, the year without the blanks around it, and the empty exam type
    // becomes "End-Term Assessment". The rubric level comes from the score, 78.5 giving ME1, and
    // the remark from the fourth column.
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
    // The mark is stored under the learner although the sheet writes the number in small letters
    // with blanks around it. The summary carries the same two counts as the result.
    QCOMPARE(lastAudit(),
        qMakePair(
            QStringLiteral("MARKS_CSV_IMPORT"), QStringLiteral("Imported 1 assessment mark(s), skipped 4")));
}

// A mark has its place by learner, subject, term, year and exam type. Importing at a taken place
// changes the mark there, and a difference in any of these makes a second mark.
void TestCsvImports::reimportedMarkSheetUpdatesInsteadOfAdding()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("Mid-Term CAT");

    // Neither sheet has a heading line, so the rows are numbered from the first line on. "English"
    // is stored under the catalogue's name, which is why it is looked up as "English Language"
    // further down.
    QCOMPARE(
        db.importAssessmentsCsv(QStringLiteral("ADM-1,Mathematics,40\nADM-1,English,55\n"), term, year, exam)
            .imported,
        2);
    // Again with new scores, and Mathematics twice in one sheet: the last
    // score wins, there is still one Mathematics mark, and the count and a
    // note say so.
    const CsvImportResult again = db.importAssessmentsCsv(
        QStringLiteral("ADM-1,Mathematics,64\nADM-1,English,71\nADM-1,Mathematics,66\n"), term, year, exam);
    // Three rows give two marks: row 1 counts as skipped because row 3 replaces it, so imported
    // and skipped still add up to the rows of the sheet.
    QCOMPARE(again.imported, 2);
    QCOMPARE(again.skipped, 1);
    QCOMPARE(again.notes,
        QStringList{QStringLiteral("Row 1 gave way to row 3: both give Mathematics for Admission No 'ADM-1'; "
                                   "the mark of row 3 is the one stored.")});
    // Two marks are left after two imports of the same subjects. Mathematics holds 66, the last
    // score for it, and neither the 64 of row 1 nor the 40 of the first import.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
    QCOMPARE(scoreOf(id, QStringLiteral("Mathematics")), 66.0);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 71.0);
    // The rubric level follows the new score. 66 is ME2, so an update has to work the level out
    // again and may not leave the one stored with the old mark.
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
    // Two marks from before, one for the exam type CAT 2 and one for Term 2 make four. The two
    // single imports changed none of the marks that were there.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 4);
}

// A sheet imported again updates every mark, each with its audit entry,
// whatever else happens meanwhile: the chain verifies with every entry
// written, a row undone leaves nothing of itself (nor of its entry's place
// in the chain), and an import undone whole leaves the next one a sound
// chain to extend.
void TestCsvImports::markImportKeepsTheAuditChain_data()
{
    // `disturbance` names what interferes with the second import. `imported` is the number of
    // marks that import should store out of 250, and `otherEntries` the number of audit entries
    // that come from somewhere else.
    QTest::addColumn<QString>("disturbance");
    QTest::addColumn<int>("imported");
    // The learner whose mark the second import leaves as it was (0: none).
    QTest::addColumn<int>("unchanged");
    QTest::addColumn<int>("otherEntries");
    QTest::newRow("same sheet again") << "" << 250 << 0 << 0;
    QTest::newRow("another writer's entries between rows") << "writer" << 250 << 0 << 27;
    // One learner's mark is kept from being saved, ADM-150, which leaves 249. Rows follow after
    // it, so the entries written next have to link to the last one that was kept.
    QTest::newRow("a row's audit entry refused, more rows after") << "entry" << 249 << 150 << 0;
    QTest::newRow("a row's update refused, more rows after") << "update" << 249 << 150 << 0;
    // Here the first attempt is undone as a whole, and the numbers are those of the repeat, which
    // has to behave as if the attempt had not been made.
    QTest::newRow("import cut at its end, then imported again") << "cut" << 250 << 0 << 0;
}

// Stores 250 marks, disturbs or cuts a second import of the same sheet with other scores, and then
// compares scores, entries and chain. The first import is done before any trigger exists, so the
// disturbance meets updates and not inserts.
void TestCsvImports::markImportKeepsTheAuditChain()
{
    QFETCH(QString, disturbance);
    QFETCH(int, imported);
    QFETCH(int, unchanged);
    QFETCH(int, otherEntries);
    DatabaseManager &db = DatabaseManager::instance();
    constexpr int kLearners = 250;
    // The remainder by 101 keeps the scores from 0 to 100. An offset of 7 changes the score of
    // each learner: ADM-42 goes from 42 to 49, and ADM-95 from 95 to 102 % 101 = 1.
    const auto sheet = [](int offset) {
        QString csv = QStringLiteral("Adm No,Subject,Score\n");
        for (int n = 1; n <= kLearners; ++n)
            csv += QStringLiteral("ADM-%1,Mathematics,%2\n").arg(n).arg((n + offset) % 101);
        return csv;
    };
    for (int n = 1; n <= kLearners; ++n)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(n)) > 0);
    const QString term = QStringLiteral("Term 2");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    QCOMPARE(db.importAssessmentsCsv(sheet(0), term, year, exam).imported, kLearners);
    const auto entries = [] { return count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")); };
    // Taken after the first import, so the enrolments and the first 250 marks do not enter the
    // differences computed later. entries() asks the database anew at each call.
    const int entriesBefore = entries();
    // Finds the mark through the learner's number, because the ids given by insertLearner are not
    // kept. It expects one mark for each learner, which the count of assessments further down
    // confirms.
    const auto scoreOfLearner = [](int n) {
        return scalarOf(
            QStringLiteral("SELECT a.score FROM assessments a JOIN students s ON s.id = a.student_id "
                           "WHERE s.admission_no = ?"),
            {QStringLiteral("ADM-%1").arg(n)})
            .toInt();
    };

    // Left empty unless the writer case fills it. An empty std::function is passed on as it is, so
    // the other cases run the import without a listener.
    std::function<void(int, int)> progress;
    if (disturbance == QLatin1String("writer")) {
        // Told at its start, at every tenth line (10 to 250) and once at the
        // end, before the summary.
        progress = [&db](int done, int) {
            // The entry goes into the same chain while the import is running, so the import cannot
            // rely on a last link it remembered from its own previous row. QVERIFY returns from
            // the lambda alone here; the count of OTHER_WRITER entries is compared at the end as
            // well.
            QVERIFY(
                db.logAudit(QStringLiteral("OTHER_WRITER"), QStringLiteral("Between rows at %1").arg(done)));
        };
    } else if (disturbance == QLatin1String("entry")) {
        // The entry is written, then undone with its statement: its id is
        // given to the next row's entry.
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER test_refuse_entry AFTER INSERT ON audit_logs "
                                       "WHEN NEW.details LIKE '%(ADM-150)%' "
                                       "BEGIN SELECT RAISE(ABORT, 'entry refused by the test'); END")));
    } else if (disturbance == QLatin1String("update")) {
        // RAISE(ABORT) undoes the one statement and leaves the transaction open, so the rows after
        // ADM-150 can still be stored. The update is stopped before it happens, and the mark then
        // must have no entry either.
        QVERIFY(execSql(
            QStringLiteral("CREATE TRIGGER test_refuse_update BEFORE UPDATE ON assessments "
                           "WHEN NEW.student_id = (SELECT id FROM students WHERE admission_no = 'ADM-150') "
                           "BEGIN SELECT RAISE(ABORT, 'update refused by the test'); END")));
    } else if (disturbance == QLatin1String("cut")) {
        // The summary is the last thing an import writes, so by then 250 marks have been changed
        // and their entries written. Refusing it has to take all of that back, since an import
        // without its summary may not stand.
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER test_refuse_summary BEFORE INSERT ON audit_logs "
                                       "WHEN NEW.action = 'MARKS_CSV_IMPORT' "
                                       "BEGIN SELECT RAISE(ABORT, 'summary refused by the test'); END")));
        // The failed import counts the whole sheet as skipped and none as imported, and
        // importFailure() gives a text for it. The entries and the three sampled scores, from the
        // start, the middle and the end, are those of the first import.
        const CsvImportResult cut = db.importAssessmentsCsv(sheet(7), term, year, exam);
        QCOMPARE(cut.imported, 0);
        QCOMPARE(cut.skipped, kLearners);
        QVERIFY(!DatabaseManager::importFailure(cut).isEmpty());
        QCOMPARE(entries(), entriesBefore);
        for (const int n : {1, 150, kLearners})
            QCOMPARE(scoreOfLearner(n), n % 101);
        // The trigger has to go, or the summary of the import below would be refused in the same
        // way.
        QVERIFY(execSql(QStringLiteral("DROP TRIGGER test_refuse_summary")));
    }

    // This is the import the expected numbers speak of. In the cut case it sends the same sheet a
    // second time, and in the others it is the first with the offset 7.
    const CsvImportResult again = db.importAssessmentsCsv(sheet(7), term, year, exam, progress);
    QCOMPARE(again.imported, imported);
    QCOMPARE(again.skipped, kLearners - imported);
    // The heading line is row 1, so learner n stands on row n + 1 and ADM-150 is named as row 151.
    // The text after the opening bracket is the database's reason and is left out of the
    // comparison.
    if (unchanged > 0) {
        QCOMPARE(again.notes.size(), 1);
        QVERIFY2(again.notes.first().startsWith(
                     QStringLiteral("Row %1: the Mathematics mark for Admission No 'ADM-%2' was not saved (")
                         .arg(unchanged + 1)
                         .arg(unchanged)),
            qPrintable(again.notes.first()));
    }
    // The learner whose row was refused keeps the old score, 150 % 101 = 49, and the others have
    // the new one. For ADM-150 the new score would have been 157 % 101 = 56.
    for (int n = 1; n <= kLearners; ++n)
        QCOMPARE(scoreOfLearner(n), (n + (n == unchanged ? 0 : 7)) % 101);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), kLearners);

    // Every mark stored has its entry, the sheet its summary, and the other
    // writer's entries stand among them.
    QCOMPARE(entries(), entriesBefore + imported + 1 + otherEntries);
    // An import undone or a row refused must not take the other writer's entries with it. The
    // number is 0 in the cases without a writer.
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'OTHER_WRITER'")), otherEntries);
    // The 250 marks of the first import and the ones the second stored have their entries: 500 in
    // the undisturbed case, and 499 when ADM-150 is refused. The refused mark leaves no entry
    // behind.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'ASSESSMENT_SAVED' "
                                  "AND details LIKE '%Mathematics: %'")),
        kLearners + imported);
    QCOMPARE(lastAudit(),
        qMakePair(QStringLiteral("MARKS_CSV_IMPORT"),
            QStringLiteral("Imported %1 assessment mark(s), skipped %2")
                .arg(imported)
                .arg(kLearners - imported)));
    // broken starts at -1 so that the message shows whether a place was reported. The number
    // verified is compared with the number of entries, because a walk that stopped early could
    // also end without finding a broken link.
    int verified = 0;
    int broken = -1;
    QVERIFY2(db.verifyAuditChain(&verified, &broken), qPrintable(QStringLiteral("broken at %1").arg(broken)));
    QCOMPARE(verified, entries());
    // The entries name each learner as a single save does.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE details LIKE "
                                  "'Learner ADM-42 (ADM-42) [kenyan_cbc] Mathematics: 49 (%'")),
        1);
}

// Whatever shape the second sheet has, every mark it stores has one entry,
// the sheet its summary, no mark stands twice at one place and the chain
// verifies: a learner given twice (the second row finds the first at its
// place), the exam type typed with spaces around it, the import undone by
// the transaction it ran in before it is imported again.
void TestCsvImports::markSheetShapesKeepTheAuditChain_data()
{
    // Each case gives the second sheet and its exam type; undoneFirst adds one import that is
    // rolled back before the one that counts.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("examType");
    QTest::addColumn<bool>("undoneFirst");
    const QString plain = QStringLiteral("Adm No,Subject,Score\nADM-1,Mathematics,11\nADM-2,Mathematics,22\n"
                                         "ADM-3,Mathematics,33\n");
    // ADM-2 has 22 on one row and 66 on the next. By the time the second row is read the first has
    // been written, so it has to update that mark and not the one from before the import.
    QTest::newRow("a learner twice in the sheet")
        << QStringLiteral("Adm No,Subject,Score\nADM-1,Mathematics,11\nADM-2,Mathematics,22\n"
                          "ADM-2,Mathematics,66\nADM-3,Mathematics,33\n")
        << QStringLiteral("End-Term Assessment") << false;
    // With the blanks and the tab kept, the exam type would be a different one, and the three
    // marks would be added beside the old ones: six in place of three.
    QTest::newRow("exam type with spaces around it")
        << plain << QStringLiteral("  End-Term Assessment \t") << false;
    // After the rollback anything the import remembered of marks or of the audit chain no longer
    // holds, and the next import has to read it again from the database.
    QTest::newRow("the import undone by its outer transaction, then imported again")
        << plain << QStringLiteral("End-Term Assessment") << true;
}

// The first sheet is imported under the plain exam type with the scores 1, 2 and 3. They differ
// from those of the second sheet, so a mark that was not updated would show.
void TestCsvImports::markSheetShapesKeepTheAuditChain()
{
    QFETCH(QString, sheet);
    QFETCH(QString, examType);
    QFETCH(bool, undoneFirst);
    DatabaseManager &db = DatabaseManager::instance();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(n)) > 0);
    const QString term = QStringLiteral("Term 2");
    const QString year = QStringLiteral("2026");
    QCOMPARE(db.importAssessmentsCsv(QStringLiteral("Adm No,Subject,Score\nADM-1,Mathematics,1\n"
                                                    "ADM-2,Mathematics,2\nADM-3,Mathematics,3\n"),
                   term, year, QStringLiteral("End-Term Assessment"))
                 .imported,
        3);
    const auto entries = [] { return count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")); };
    const int entriesBefore = entries();
    if (undoneFirst) {
        // The guard opens a transaction on the program's own connection, and the import runs
        // inside it. The import reports 3 marks, yet its work depends on the outer transaction,
        // and the rollback takes both the marks and the entries away.
        TransactionGuard outer(QSqlDatabase::database(db.connectionName()));
        QCOMPARE(db.importAssessmentsCsv(sheet, term, year, examType).imported, 3);
        outer.rollback();
        QCOMPARE(entries(), entriesBefore);
    }
    const CsvImportResult again = db.importAssessmentsCsv(sheet, term, year, examType);
    QVERIFY(again.imported > 0);
    // Three learners with one subject and one exam leave three marks, whatever the second sheet
    // looked like.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 3);
    // The grouping is by the five values that give a mark its place. A group with more than one
    // row would be a mark stored twice, which a count of three alone could hide if another mark
    // were missing.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM assessments GROUP BY student_id, "
                                  "subject, term, academic_year, exam_type HAVING COUNT(*) > 1)")),
        0);
    // Every row written has its entry, the one that gave way to a later row
    // of its learner too (counted as skipped, it was written and overwritten).
    QCOMPARE(entries(), entriesBefore + again.imported + again.skipped + 1);
    // The case with the repeated learner is told by the 66 in its sheet. There the last row wins;
    // in the other cases ADM-2 has 22, and not the 2 of the first import.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT a.score FROM assessments a JOIN students s ON s.id = a.student_id "
                                "WHERE s.admission_no = 'ADM-2'"))
            .toInt(),
        sheet.contains(QStringLiteral(",66")) ? 66 : 22);
    int verified = 0;
    int broken = -1;
    QVERIFY2(db.verifyAuditChain(&verified, &broken), qPrintable(QStringLiteral("broken at %1").arg(broken)));
    QCOMPARE(verified, entries());
}

void TestCsvImports::broadsheetPassesOverLearnerColumns()
{
    // One learner has a good mark beside a bad one, the other a bad one followed by good ones.
    // Neither order lets part of a row through: the 100 before 100.5 and the 62 and 88 after -1
    // are not stored.
    DatabaseManager &db = DatabaseManager::instance();
    const int first = insertLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Sample Learner"));
    const int second = insertLearner(QStringLiteral("ADM-2026-002"), QStringLiteral("Other Learner"));
    // The program's broadsheet template, with a Grade column and an unnamed
    // column thrown in.
    const CsvImportResult result
        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,FullName,Mathematics,English,Grade,,Science\n"
                                                 "\"ADM-2026-001\",\"Sample Learner\",100,100.5,Grade 4,x,\n"
                                                 "ADM-2026-002,Other Learner,-1,62,Grade 4,,88\n"),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Exam"));
    // A row with a cell under a subject that is no score stores none of
    // its marks: 100.5 and -1 hold their rows.
    QCOMPARE(result.imported, 0);
    // Skipped counts rows here and not marks, because each row is refused as a whole: 2, although
    // five cells under the subjects hold something.
    QCOMPARE(result.skipped, 2);
    // The column note comes first and the row notes follow in the order of the file. The column
    // without a heading is passed over without a note, even though one of its cells holds an "x".
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Column 'Grade' is not a subject and was not imported."),
            QStringLiteral(
                "Row 2, column 4 (English): '100.5' is not a score from 0 to 100, so no mark of the "
                "row was imported."),
            QStringLiteral(
                "Row 3, column 3 (Mathematics): '-1' is not a score from 0 to 100, so no mark of the "
                "row was imported.")}));
    // Asked for these two learners by id, which are put into the text with arg(); they are numbers
    // from the database, so no quoting is needed.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE student_id IN (%1, %2)")
                       .arg(first)
                       .arg(second)),
        0);
    // Science is empty in one row and 88 in the other, and neither may create a subject. The query
    // after it makes sure that the learner columns did not become subjects either.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE subject LIKE '%Science%'")), 0);
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE subject IN ('FullName', 'Grade', '')")),
        0);
}

void TestCsvImports::markSheetWithoutHeaderKeepsFirstRow()
{
    // "ADM-7" is not a heading, so the first line is a mark and both rows are stored. The three
    // empty texts leave the term, the year and the exam type to the import.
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

// Two headings, one of them an admission number, make this a sheet with a column for each subject.
// "Score" is then a column that names no subject, and with none left the 50 has nowhere to go.
void TestCsvImports::markSheetWithTwoCellHeaderNamingNoSubjectIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    insertLearner(QStringLiteral("ADM-7"));
    const CsvImportResult result = db.importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Score\nADM-7,50\n"), QString(), QString(), QString());
    QCOMPARE(result.imported, 0);
    // The one row below the heading line is counted as skipped, so the result does not read like
    // that of an empty file.
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.notes,
        (QStringList{QStringLiteral("Column 'Score' is not a subject and was not imported."),
            QStringLiteral(
                "The heading line names no subject: give each subject a column (Adm No,Mathematics,"
                "...) or one Subject and one Score column. No mark was imported.")}));
}

// The headings a class sheet adds for totals, means, ranks and points, in several spellings:
// capitals, blanks around, a full stop, and the maximum in brackets. Each name is both the name of
// the case and the heading it tests.
void TestCsvImports::summaryColumnsAreNotImportedAsSubjects_data()
{
    QTest::addColumn<QString>("column");
    for (const char *name :
        {"Total", "MEAN", " average ", "Position", "rank", "Points", "Grade", "Grand Total",
            "Overall Position", "Stream Pos.", "Mean Marks", "TOTAL (700)", "Total Marks (Out of 500)"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The column sits between two subjects and holds 3, which would be a valid score. A heading taken
// for a subject would therefore show as a third mark, and one that shifted the columns would give
// English the wrong score.
void TestCsvImports::summaryColumnsAreNotImportedAsSubjects()
{
    QFETCH(QString, column);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    const CsvImportResult result = db.importAssessmentsCsv(
        QStringLiteral("AdmissionNo,Name,Mathematics,%1,English\nADM-1,Amani,70,3,60\n").arg(column),
        QString(), QString(), QString());
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.skipped, 0);
    // The note names the heading without the blanks around it, hence the trimmed() for " average
    // ". The Name column is passed over as well, but it is a learner's column and gets no note.
    QCOMPARE(result.notes,
        QStringList{
            QStringLiteral("Column '%1' is not a subject and was not imported.").arg(column.trimmed())});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 2);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 60.0);
}

// The cases differ in the line ends and in whether the quote is closed. `firstGuardian` is what
// the guardian's name of ADM-1 should read, empty where that learner is not stored.
void TestCsvImports::quotedLineBreakKeepsLearnerWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("firstGuardian");
    // Continues a row that is read by place: after the empty pathway come the boarding status, the
    // guardian's name with a line break inside, and the phone. The second learner follows on a
    // line of its own.
    const QString tail = QStringLiteral("Boarding,\"Jane\nOtieno\",+254712345678\nADM-2,Brian Kamau,Male\n");
    QTest::newRow("line feed in a quoted cell")
        << QStringLiteral("ADM-1,Achieng Otieno,Female,Grade 8,East,,") + tail << 2 << QStringList()
        << "Jane\nOtieno";
    QString crlf = QStringLiteral("ADM-1,Achieng Otieno,Female,Grade 8,East,,") + tail;
    // The replacement also turns the line feed inside the quoted cell into a carriage return and a
    // line feed. The expected name still has a plain line feed, because the reader makes them
    // alike.
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QTest::newRow("spreadsheet line ends") << crlf << 2 << QStringList() << "Jane\nOtieno";
    // The quote opens at the name and is not closed, so row 1 is given up and row 2 is read.
    // Without that limit the second learner would become part of the first one's name.
    QTest::newRow("quote never closed")
        << QStringLiteral("ADM-1,\"Achieng Otieno,Female\nADM-2,Brian Kamau,Male\n") << 1
        << QStringList{QStringLiteral("Row 1: a quoted cell is not closed; the row was not read.")} << "";
}

// The guardian's phone stands after the cell with the line break. It is right only if the row was
// not cut at the break, which is why it is compared along with the name.
void TestCsvImports::quotedLineBreakKeepsLearnerWhole()
{
    QFETCH(QString, text);
    QFETCH(int, imported);
    QFETCH(QStringList, notes);
    QFETCH(QString, firstGuardian);
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(text);
    QCOMPARE(result.imported, imported);
    // The cases list just the notes that name a row, so their number is also the number of rows
    // refused. The notes on missing columns are taken out by rowNotes() before the lists are
    // compared.
    QCOMPARE(result.skipped, notes.size());
    QCOMPARE(rowNotes(result.notes), notes);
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
    // The semicolon and the line feed in the quotes are both kept. The semicolon does not sway the
    // choice of delimiter either, as quoted text does not count there.
    QCOMPARE(scalarOf(QStringLiteral("SELECT teacher_remarks FROM assessments WHERE subject = 'Mathematics'"))
                 .toString(),
        QStringLiteral("Good work;\nkeep going"));
    // The row between the long remark and the broken one is stored in full, so neither reached
    // beyond its own row.
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 60.0);
}

// The same marks come as a long and as a wide sheet, and once under another role. The teacher is
// set up for Mathematics in Grade 5, so the 70 of G5-1 is the one mark within reach.
void TestCsvImports::teacherScopeHoldsForImportedMarks_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QStringList>("notes");
    const QString longSheet = QStringLiteral("G5-1,Mathematics,70\nG8-1,English,12\nG5-1,English,50\n");
    // G8-1 has no Mathematics mark here, and an empty cell raises no note about the scope. In row
    // 2 the 70 is stored although the 50 beside it is refused: a mark outside the scope does not
    // hold back its row, as a cell that is no score does.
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
    // The account has the same grade and subject, and with the role Principal they do not limit
    // it. All three marks are stored.
    QTest::newRow("Principal, long sheet") << "Principal" << longSheet << 3 << QStringList();
}

void TestCsvImports::teacherScopeHoldsForImportedMarks()
{
    QFETCH(QString, role);
    QFETCH(QString, text);
    QFETCH(int, imported);
    QFETCH(QStringList, notes);
    DatabaseManager &db = DatabaseManager::instance();
    insertLearner(QStringLiteral("G5-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 5"));
    const int grade8
        = insertLearner(QStringLiteral("G8-1"), QStringLiteral("Baraka Kamau"), QStringLiteral("Grade 8"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    // Has to be done before the teacher signs in, because this mark lies outside that teacher's
    // scope. It puts 81 in place, so the test can tell a mark that was refused from one that was
    // overwritten.
    QCOMPARE(db.importAssessmentsCsv(QStringLiteral("G8-1,English,81\n"), term, year, exam).imported, 1);
    // The helper signs a teacher in with the scope, and the account is then signed in again with
    // the role of the case. Grade and subject stay on the account, so the two roles differ in
    // nothing else.
    UserAccount user = test::signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    user.role = role;
    orvanta::test::signInAccount(user);

    const CsvImportResult result = db.importAssessmentsCsv(text, term, year, exam);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.skipped, notes.size());
    QCOMPARE(result.notes, notes);
    // Under Principal the 12 from the sheet replaces the 81. Under Teacher the old mark has to be
    // there unchanged, which a count of imported marks would not show.
    QCOMPARE(scoreOf(grade8, QStringLiteral("English Language")), notes.isEmpty() ? 12.0 : 81.0);
}

// A subject a mark sheet names is read as one of the learner's catalogue
// subjects, by the rule the timetable reads staff subjects with; one that
// names none stores nothing and is named in a note.
void TestCsvImports::markSheetSubjectsAreTheLearnersCatalogueSubjects_data()
{
    // `wide` chooses between a subject as a column heading and as a cell. `typed` is what the
    // sheet says, `stored` the catalogue name expected, empty when the subject is refused, and
    // `note` the refusal expected in full.
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("note");
    const QString none = QString();
    // Builds the whole note and not a part of it, since the test compares the list of notes
    // exactly. "Column" is the word for a wide sheet and "Subject" for a long one.
    const auto refused = [](const char *what, const char *typed, const char *curriculum) {
        return QStringLiteral(
            "%1 '%2' names no subject of the %3 catalogue; its 1 mark(s) were not imported.")
            .arg(QLatin1String(what), QLatin1String(typed), QLatin1String(curriculum));
    };
    QTest::newRow("the name") << true << "built-in"
                              << "Mathematics"
                              << "Mathematics" << none;
    // The stored name has the catalogue's spelling and capitals and not those of the sheet.
    QTest::newRow("the start of one name, any case") << true << "built-in"
                                                     << "english"
                                                     << "English Language" << none;
    QTest::newRow("the template's Kiswahili") << true << "built-in"
                                              << "Kiswahili"
                                              << "Kiswahili Lugha" << none;
    // The word stands inside a catalogue name but does not pick it out, so the mark is refused
    // with a note. Storing "Science" as typed would create a subject that the reports of the class
    // do not know.
    QTest::newRow("a word inside a name") << true << "built-in"
                                          << "Science" << none << refused("Column", "Science", "CBC");
    QTest::newRow("the school's code") << true << "school"
                                       << "ENG"
                                       << "English Language" << none;
    // "C" fits more than one subject, and none of them is guessed.
    QTest::newRow("the start of several names") << true << "school"
                                                << "C" << none << refused("Column", "C", "CBC");
    // The subject is a real one but is not in this catalogue, so its mark is refused like that of
    // an unknown word.
    QTest::newRow("not taught") << true << "school"
                                << "Physical Education" << none
                                << refused("Column", "Physical Education", "CBC");
    QTest::newRow("one a row: the start of one name") << false << "built-in"
                                                      << "English"
                                                      << "English Language" << none;
    QTest::newRow("one a row: names none") << false << "built-in"
                                           << "Science" << none << refused("Subject", "Science", "CBC");
    // The same word leads to another name under another curriculum: "English" is a subject of its
    // own in the 8-4-4 catalogue, while a CBC learner's is stored as "English Language". The
    // learner decides, and not the sheet.
    QTest::newRow("8-4-4: its own English") << false << "8-4-4"
                                            << "English"
                                            << "English" << none;
    // The reverse of the case before: the CBC name is not accepted for an 8-4-4 learner, and the
    // note names the catalogue that was searched.
    QTest::newRow("8-4-4: another curriculum's name")
        << false << "8-4-4"
        << "English Language" << none << refused("Subject", "English Language", "8-4-4");
}

// One learner and one mark of 64 are enough, because the cases differ in the subject alone. The
// outcome is either one mark under the expected name or one skipped mark with its note.
void TestCsvImports::markSheetSubjectsAreTheLearnersCatalogueSubjects()
{
    QFETCH(bool, wide);
    QFETCH(QString, catalogue);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, note);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    // Writes the school's own subject list before the import; without it the built-in one is used.
    // Some cases, like the code "ENG", are about the list the school keeps.
    if (catalogue == QLatin1String("school"))
        db.reseedSubjectCatalog();
    // The UPDATE has no WHERE because ADM-1 is the only learner in the database. The grade is
    // changed along with the curriculum, so the two fit each other.
    if (catalogue == QLatin1String("8-4-4"))
        QVERIFY(execSql(
            QStringLiteral("UPDATE students SET curriculum_id = 'kenyan_844', grade_level = 'Form 2'")));
    const QString text = wide ? QStringLiteral("AdmissionNo,FullName,%1\nADM-1,Amani,64\n").arg(typed)
                              : QStringLiteral("AdmissionNo,Subject,Score\nADM-1,%1,64\n").arg(typed);
    const CsvImportResult result = db.importAssessmentsCsv(
        text, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    // The sheet has a single mark, so it is either imported or skipped, and the two counts are
    // each other's opposite in every case.
    QCOMPARE(result.imported, stored.isEmpty() ? 0 : 1);
    QCOMPARE(result.skipped, stored.isEmpty() ? 1 : 0);
    QCOMPARE(result.notes, note.isEmpty() ? QStringList() : QStringList{note});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty())
        QCOMPARE(scoreOf(id, stored), 64.0);
}

// The template the import dialog saves, filled in as a teacher would for a
// junior-school class whose catalogue says "English Language": its marks
// replace the class's stored marks of the catalogue's subjects rather than
// standing beside them, where the template's own "English" column used to
// store "English" beside "English Language".
void TestCsvImports::programMarksTemplateStoresNoSubjectBesideTheCatalogue()
{
    // The stored mark of 88 is the point of the test. If the template's heading led to any other
    // name, the import would add a mark beside it, and the count would be one above the number of
    // subjects.
    DatabaseManager &db = DatabaseManager::instance();
    db.reseedSubjectCatalog();
    const int id
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("Grade 8 (JSS)"));
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    QCOMPARE(
        db.importAssessmentsCsv(QStringLiteral("ADM-1,English Language,88\n"), term, year, exam).imported, 1);

    const QString sheet = db.marksTemplateCsv(QStringLiteral("Grade 8 (JSS)"));
    // The number is taken from the catalogue the template was made from, so the test holds when
    // subjects are added to it. With one learner it is also the number of marks expected.
    const int subjects = int(db.curriculumSubjects(QStringLiteral("kenyan_cbc")).size());
    const CsvImportResult result
        = db.importAssessmentsCsv(filledMarksTemplate(sheet, QStringLiteral("72")), term, year, exam);
    QCOMPARE(result.imported, subjects);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.notes, QStringList());
    // The earlier English Language mark was replaced and not joined by another. The score below is
    // 72, so the replacing did happen.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), subjects);
    QCOMPARE(scoreOf(id, QStringLiteral("English Language")), 72.0);
}

// A file the program writes and imports again (the learner export, the
// mark-sheet template) keeps no formula guard: the apostrophe written before
// a text that begins with "=", "+", "-" or "@" is taken off, and only that.
void TestCsvImports::ownFilesReadBackWithoutTheirFormulaGuard_data()
{
    // Each text goes through both files. In the learner export it is the learner's name, and in
    // the marks template it is the admission number.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    for (const char *file : {"learner export", "marks template"}) {
        // The first four begin with a character that gets a guard. Of the rest, "'=Typed
        // apostrophe" already looks guarded, so an apostrophe typed by the user must not be taken
        // for one the program wrote. "'Neill" and "''" begin with an apostrophe that no guard
        // explains, and "-5" could be taken for a number.
        for (const char *text :
            {"=Amani", "+Baraka", "-Chebet", "@Dida", "'=Typed apostrophe", "'Neill", "''", "-5"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(file), QLatin1String(text))))
                << QString::fromLatin1(file) << QString::fromLatin1(text);
        }
    }
}

// Writes a text with the program, reads it back with the program and compares. The text is stored
// first and exported from the database, so what is tested is the whole way round.
void TestCsvImports::ownFilesReadBackWithoutTheirFormulaGuard()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    DatabaseManager &db = DatabaseManager::instance();
    if (file == QLatin1String("learner export")) {
        insertLearner(QStringLiteral("ADM-1"), text);
        const QString exported = StudentsPage::learnerExportCsv(db.students());
        // The learner has to go before the import, or the row would be refused as a duplicate of
        // its own admission number.
        QVERIFY(execSql(QStringLiteral("DELETE FROM students")));
        const CsvImportResult result = db.importStudentsCsv(exported);
        // A "name" without a letter ("-5", "''") is no learner's name: the
        // row is refused, naming it, never stored.
        if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); })) {
            // These texts pass the guard like the others but are stopped by the rule for names.
            // The test ends there, since there is no stored row to compare.
            QCOMPARE(result.imported, 0);
            QVERIFY2(result.notes.value(0).contains(QStringLiteral("holds no letter")),
                qPrintable(result.notes.join('|')));
            return;
        }
        // An export has a column for each field the import asks for, so no note about a missing
        // one appears. That makes an exact comparison with an empty list possible here.
        QCOMPARE(result.notes, QStringList());
        QCOMPARE(result.imported, 1);
        QCOMPARE(learnerRow(QStringLiteral("ADM-1")).value("full_name").toString(), text);
    } else {
        // The admission number is what the template carries of a learner.
        const int id = insertLearner(text, QStringLiteral("Amani"));
        // An empty grade asks for the whole school. The learner's name is plain and not empty,
        // which filledMarksTemplate() needs to find where the marks begin.
        const QString sheet = filledMarksTemplate(db.marksTemplateCsv(QString()), QStringLiteral("50"));
        const int subjects = int(db.curriculumSubjects(QStringLiteral("kenyan_cbc")).size());
        const CsvImportResult result = db.importAssessmentsCsv(
            sheet, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
        // Marks are stored if the number in the sheet leads to the learner. A guard left on
        // "=Amani" would make it an unknown number, and the count would be 0.
        QCOMPARE(result.imported, subjects);
        QCOMPARE(
            count(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE student_id = ?"), {id}), subjects);
    }
}

// A double quote inside a field (an inch mark, a nickname) used to open a
// quoted cell that swallowed the lines after it: a statement of three
// payments became one, credited to the first learner with the last amount,
// and four learners became two. Every import reads through the one reader.
void TestCsvImports::strayQuoteIsACharacterInEveryImport_data()
{
    // `reader` chooses the import, `stored` lists what it should read or store, and `notes` what
    // it should refuse. A quote inside a field has to leave all rows whole; one at the start of a
    // field costs that row.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("notes");
    // Three payments, with the details of the first left open for the case. QS3 has an inch mark
    // of its own, so there is always a later quote that an open one in QS1 could be paired with.
    const QString statement
        = QStringLiteral("QS1,14/03/2026 08:00:00,%1,AMANI OTIENO,ADM-0042,100\n"
                         "QS2,14/03/2026 09:00:00,Pay Bill,BARAKA MUTUA,ADM-0420,200\n"
                         "QS3,14/03/2026 10:00:00,Paid 3\" pen,CHEBET KIRUI,ADM-0500,700\n");
    QTest::newRow("statement: inch marks in the details")
        << "statement" << statement.arg(QStringLiteral("Paid for 5\" ruler"))
        << QStringList{"QS1 ADM-0042 100", "QS2 ADM-0420 200", "QS3 ADM-0500 700"} << QStringList();
    // The quote opens a cell that is not closed on its line, so QS1 is given up and named. QS2 and
    // QS3 keep their own receipt, learner and amount, which is what matters for payments.
    QTest::newRow("statement: a stray quote at a field's start")
        << "statement" << statement.arg(QStringLiteral("\"Paid for 5 ruler"))
        << QStringList{"QS2 ADM-0420 200", "QS3 ADM-0500 700"}
        << QStringList{"Line 1: a quoted cell is not closed; the line was not read."};
    // The quotes stand in L-1 and L-3 with a learner between them, so pairing the two would
    // swallow L-2. L-4 shows that reading goes on after them.
    const QString learners = QStringLiteral("AdmissionNo,FullName,Gender\n"
                                            "L-1,Amina 5\" Hassan,Female\n"
                                            "L-2,%1,Male\n"
                                            "L-3,Wanjiru \"Shiku\" Kamau,Female\n"
                                            "L-4,Otieno Ouma,Male\n");
    QTest::newRow("learners: quotes inside two names")
        << "learners" << learners.arg(QStringLiteral("Brian Kamau"))
        << QStringList{"L-1 Amina 5\" Hassan", "L-2 Brian Kamau", "L-3 Wanjiru \"Shiku\" Kamau",
               "L-4 Otieno Ouma"}
        << QStringList();
    // The heading line is row 1 and L-1 is row 2, so the refused learner L-2 is named as row 3.
    QTest::newRow("learners: a stray quote at a field's start")
        << "learners" << learners.arg(QStringLiteral("\"Brian Kamau"))
        << QStringList{"L-1 Amina 5\" Hassan", "L-3 Wanjiru \"Shiku\" Kamau", "L-4 Otieno Ouma"}
        << QStringList{"Row 3: a quoted cell is not closed; the row was not read."};
    // Here the free text is the last column, so an opened cell would run into the next row and
    // take its mark along.
    QTest::newRow("marks: an inch mark in the remarks")
        << "marks"
        << QStringLiteral("AdmissionNo,Subject,Score,Remarks\n"
                          "ADM-0042,Mathematics,70,Drew a 5\" line\n"
                          "ADM-0420,Mathematics,60,Good\n")
        << QStringList{"ADM-0042 Mathematics 70 Drew a 5\" line", "ADM-0420 Mathematics 60 Good"}
        << QStringList();
}

// Runs the import the case names and brings its outcome into the same form, a list of strings, so
// one comparison serves the three of them.
void TestCsvImports::strayQuoteIsACharacterInEveryImport()
{
    QFETCH(QString, reader);
    QFETCH(QString, text);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, notes);
    DatabaseManager &db = DatabaseManager::instance();
    // The statement's payments are matched to these learners by the number in each line, and the
    // marks belong to two of them. They are stored for the learner import too, whose query
    // therefore asks for numbers that begin with "L-".
    QVERIFY(insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amani Otieno")));
    QVERIFY(insertLearner(QStringLiteral("ADM-0420"), QStringLiteral("Baraka Mutua")));
    QVERIFY(insertLearner(QStringLiteral("ADM-0500"), QStringLiteral("Chebet Kirui")));
    QStringList read;
    QStringList readNotes;
    if (reader == QLatin1String("statement")) {
        // The rows come from the parser's return value and not from a table, since it is the
        // reading of the statement that is tested here.
        for (const MpesaStatementRow &row : db.parseMpesaStatement(text, &readNotes))
            read << QStringLiteral("%1 %2 %3").arg(row.receiptNo, row.matchedAdmissionNo).arg(row.amount);
    } else if (reader == QLatin1String("learners")) {
        const CsvImportResult result = db.importStudentsCsv(text);
        // The learner files have no grade or stream column, which adds notes that are beside the
        // point; rowNotes() leaves the refusals.
        readNotes = rowNotes(result.notes);
        QCOMPARE(result.skipped, notes.size());
        read = storedRowsOf(QStringLiteral(
            "SELECT admission_no, full_name FROM students WHERE admission_no LIKE 'L-%' ORDER BY id"));
    } else {
        const CsvImportResult result = db.importAssessmentsCsv(
            text, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
        readNotes = result.notes;
        // Ordered by the id of the marks, which is the order they were stored in and so that of
        // the sheet.
        read = storedRowsOf(
            QStringLiteral("SELECT s.admission_no, a.subject, a.score, a.teacher_remarks "
                           "FROM assessments a JOIN students s ON s.id = a.student_id ORDER BY a.id"));
    }
    QCOMPARE(read, stored);
    QCOMPARE(readNotes, notes);
}

// Everything the program writes as CSV reads back whole through its own
// reader, from the file as written (byte-order mark and all): one record a
// line written, as many cells as the header, and a text with quotes,
// delimiters, line breaks or a formula lead back as it was.
void TestCsvImports::ownFilesReadBackWhole_data()
{
    // Nine writers with six texts each, and the fixed template as one more case, make 55. A writer
    // that quotes or guards in its own way would fail for one text and not for the others, so each
    // pair is a case of its own.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("text");
    for (const char *writer : {"learner export", "marks template", "broadsheet", "national upload",
             "cashbook receipt", "cashbook expense", "activity log", "payroll", "candidate registration"}) {
        // Each text attacks another rule: quotes inside, a quote beside a comma, a line break, the
        // start of a formula, the other two delimiters, and quotes around the whole text, which
        // must not be taken for the quoting of the cell.
        for (const char *text : {"Njeri \"Shiku\" W", "5\" ruler, \"big\"", "Line one\nLine two", "=SUM(A1)",
                 "a;b\tc", "\"quoted\""}) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(writer), QLatin1String(text))))
                << QString::fromLatin1(writer) << QString::fromLatin1(text);
        }
    }
    // The learner import template is fixed text: its quoted pathway, commas
    // inside, is the cell to read back.
    QTest::newRow("learner import template") << "learner import template"
                                             << "STEM (Science, Technology, Engineering & Mathematics)";
}

// Each branch puts the text where its writer takes it from, and says in which column it should
// come back and how many records the file should have. The reading and the comparing after the
// branches are the same for all of them.
void TestCsvImports::ownFilesReadBackWhole()
{
    QFETCH(QString, writer);
    QFETCH(QString, text);
    StudentRecord learner;
    learner.admissionNo = QStringLiteral("ADM-1");
    learner.fullName = text;
    QString csv;
    // The defaults fit the writers that have the name in the second column and one record below
    // the heading line. Columns are counted from 0, and `records` includes the heading line.
    int column = 1;
    int records = 2;
    const QString path = env->path(QStringLiteral("written.csv"));
    QString error;
    if (writer == QLatin1String("learner export")) {
        csv = StudentsPage::learnerExportCsv({learner});
    } else if (writer == QLatin1String("marks template")) {
        // The text serves as a subject too, so it appears in the heading line as well. After
        // AdmissionNo, FullName and Mathematics it is the cell with index 3, which the last
        // comparison looks at.
        csv = assessmentfiles::marksTemplateCsv({QStringLiteral("Mathematics"), text}, {learner}, false);
    } else if (writer == QLatin1String("broadsheet")) {
        // The result set is built by hand with one learner and one score, so no marks have to be
        // stored. The broadsheet has the name in its third column and three records for the one
        // learner, heading line included.
        ClassResultSet set;
        set.subjects = {QStringLiteral("Mathematics")};
        ClassResultRow row;
        row.student = learner;
        row.subjectScores.insert(QStringLiteral("Mathematics"), 70);
        set.rows << row;
        csv = assessmentfiles::broadsheetCsv(set);
        column = 2;
        records = 3;
    } else if (writer == QLatin1String("national upload")) {
        // This writer reads the database and takes no records, so the learner has to be stored, in
        // the grade that is then asked for. The same goes for the candidate registration further
        // down.
        QVERIFY(insertLearner(QStringLiteral("ADM-1"), text, QStringLiteral("Grade 7 (JSS)")));
        csv = DatabaseManager::instance().nationalAssessmentCsv(
            QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"), QStringLiteral("2026"));
        column = 2;
    } else if (writer == QLatin1String("cashbook receipt")) {
        // CashbookCsv::text takes receipts first and expenses second; an empty list stands for the
        // other kind. In both cases the text comes back in the fifth column: for a receipt it is
        // the learner's name, for an expense the payee.
        FeeTransactionRecord payment;
        payment.txType = QStringLiteral("PAYMENT");
        payment.fullName = text;
        payment.amount = 100;
        csv = CashbookCsv::text({payment}, {});
        column = 4;
    } else if (writer == QLatin1String("cashbook expense")) {
        SchoolExpenseRecord voucher;
        voucher.payee = text;
        voucher.amount = 100;
        csv = CashbookCsv::text({}, {voucher});
        column = 4;
    } else if (writer == QLatin1String("activity log")) {
        AuditLogRecord entry;
        entry.details = text;
        csv = AuditTrailPage::activityLogCsv({entry});
        column = 3;
    } else if (writer == QLatin1String("payroll")) {
        PayslipRecord payslip;
        payslip.staffName = text;
        csv = StaffPage::payrollCsv({payslip});
    } else if (writer == QLatin1String("candidate registration")) {
        // This writer puts its file at the path itself and hands back no text. `csv` stays empty,
        // and the step after the branches that writes it out is passed over.
        QVERIFY(insertLearner(QStringLiteral("ADM-1"), text, QStringLiteral("Grade 9 (KJSEA)")));
        QVERIFY2(DatabaseManager::instance().exportCandidateRegistrationCsv(
                     QStringLiteral("KJSEA"), QStringLiteral("Grade 9 (KJSEA)"), path, nullptr, &error),
            qPrintable(error));
        column = 6;
    } else {
        // The template comes as bytes and has two sample learners, hence three records. The
        // pathway is its eighth column, index 7.
        csv = QString::fromUtf8(StudentsPage::importTemplateCsv());
        column = 7;
        records = 3;
    }
    // The writers that hand back text go through the file writer of every
    // spreadsheet export.
    if (!csv.isEmpty())
        QVERIFY2(GeneratedFiles::writeSpreadsheetCsv(path, csv, &error), qPrintable(error));
    // The file is read from the disk and not from the text in memory, so what the file writer adds
    // or changes is part of the test. QIODevice::Text turns Windows line ends into line feeds,
    // which is how the line break inside a text can be compared.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const CsvTable table = orvanta::readCsv(QString::fromUtf8(file.readAll()));
    // The texts hold semicolons and tabs as well. The writers quote or place them so that the
    // reader still chooses the comma; another choice would shift the cells without any error.
    QCOMPARE(table.delimiter, QChar(','));
    // A line break that was not quoted would split a row and raise this number, and a quote left
    // open would lower it or set unclosedQuote below.
    QCOMPARE(table.records.size(), records);
    for (const CsvRecord &record : table.records) {
        QVERIFY(!record.unclosedQuote);
        // Each row has to be as wide as the heading line, because the imports refuse a row that is
        // wider. A comma that got out of its quotes would show here.
        QCOMPARE(record.cells.size(), table.records.first().cells.size());
    }
    // The guard is part of the file, so it is taken off after reading: "=SUM(A1)" stands in the
    // cell with an apostrophe before it. Record 0 is the heading line, and record 1 the row with
    // the text.
    QCOMPARE(csvFormulaUnguard(table.records.at(1).cells.value(column)), text);
    if (writer == QLatin1String("marks template"))
        QCOMPARE(csvFormulaUnguard(table.records.first().cells.value(3)), text);
}

// The template the import dialog saves: the active learners of the grade
// chosen (of the school when none is), a column for each subject of their
// catalogue and no mark typed in. It used to list five learners under the
// fixed columns Mathematics, English, Kiswahili and Science with invented
// marks, so that a CBC class filled in whole lost its Science column and an
// unchanged template stored 75/72/74/78 for five real learners.
void TestCsvImports::marksTemplateListsTheLearnersAndTheirSubjects_data()
{
    // `listed` gives the admission numbers expected, in order, and `curricula` the catalogues
    // whose subjects the columns should cover. An empty `listed` is a template with a heading line
    // alone.
    QTest::addColumn<QString>("grade");
    QTest::addColumn<bool>("schoolCatalogue");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("curricula");
    QTest::newRow("CBC Grade 8 class")
        << "Grade 8 (JSS)" << false << QStringList{"G8-1", "G8-2"} << QStringList{"kenyan_cbc"};
    QTest::newRow("CBC Grade 8 class, the school's catalogue")
        << "Grade 8 (JSS)" << true << QStringList{"G8-1", "G8-2"} << QStringList{"kenyan_cbc"};
    QTest::newRow("8-4-4 Form 2") << "Form 2" << false << QStringList{"F2-1"} << QStringList{"kenyan_844"};
    // "All Grades" takes in both curricula, so the columns are the subjects of the two catalogues
    // together. The Form 2 learner is listed before those of Grade 8.
    QTest::newRow("the whole school") << "All Grades" << false << QStringList{"F2-1", "G8-1", "G8-2"}
                                      << QStringList{"kenyan_844", "kenyan_cbc"};
    // Without a learner there is no curriculum to take subjects from, and the columns are those of
    // the CBC catalogue.
    QTest::newRow("a grade without learners")
        << "Grade 5" << false << QStringList() << QStringList{"kenyan_cbc"};
}

// Checks the template in three steps: what it lists, that it stores nothing as it was saved, and
// that filled in it stores a mark for each of its cells.
void TestCsvImports::marksTemplateListsTheLearnersAndTheirSubjects()
{
    QFETCH(QString, grade);
    QFETCH(bool, schoolCatalogue);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, curricula);
    DatabaseManager &db = DatabaseManager::instance();
    if (schoolCatalogue)
        db.reseedSubjectCatalog();
    QVERIFY(insertLearner(QStringLiteral("G8-1"), QStringLiteral("Amani"), QStringLiteral("Grade 8 (JSS)")));
    QVERIFY(insertLearner(QStringLiteral("G8-2"), QStringLiteral("Baraka"), QStringLiteral("Grade 8 (JSS)")));
    // G8-3 is in the grade asked for but has left the school, so it is in none of the expected
    // lists. Without the status it could not be told from the other two.
    QVERIFY(insertLearner(QStringLiteral("G8-3"), QStringLiteral("Chebet"), QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Day"), QStringLiteral("Transferred")));
    QVERIFY(insertLearner(QStringLiteral("F2-1"), QStringLiteral("Dida"), QStringLiteral("Form 2")));
    QVERIFY(execSql(
        QStringLiteral("UPDATE students SET curriculum_id = 'kenyan_844' WHERE admission_no = 'F2-1'")));

    QString error;
    const QString sheet = db.marksTemplateCsv(grade, &error);
    QCOMPARE(error, QString());
    const CsvTable table = orvanta::readCsv(sheet);
    QVERIFY(!table.records.isEmpty());
    const QStringList header = table.records.first().cells;
    // The two learner columns come first, so mid(2) in the steps below gives the subjects of the
    // heading line and the marks of a row.
    QCOMPARE(header.mid(0, 2), (QStringList{"AdmissionNo", "FullName"}));
    QStringList admissions;
    for (int i = 1; i < table.records.size(); ++i) {
        admissions << table.records.at(i).cells.first();
        // An empty mark still needs its comma. A row with fewer cells would leave
        // filledMarksTemplate() nothing to count, and a teacher no cell under the last subjects.
        QCOMPARE(table.records.at(i).cells.size(), header.size());
        for (const QString &mark : table.records.at(i).cells.mid(2))
            QCOMPARE(mark, QString());
    }
    QCOMPARE(admissions, listed);
    // Every subject of the learners' catalogues has its column, named so that
    // the import finds it in the catalogue.
    QStringList subjects;
    // The two loops check both directions: this one that no subject of the catalogues is missing,
    // the next one that no column stands there which is in none of them.
    for (const QString &curriculum : curricula) {
        for (const SubjectRecord &subject : db.curriculumSubjects(curriculum)) {
            QVERIFY2(header.contains(subject.name), qPrintable(subject.name));
            subjects << subject.name;
        }
    }
    for (const QString &column : header.mid(2))
        QVERIFY2(subjects.contains(column), qPrintable(column));

    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const QString exam = QStringLiteral("End-Term Assessment");
    // Imported as saved, it stores nothing.
    const CsvImportResult unchanged = db.importAssessmentsCsv(sheet, term, year, exam);
    // The empty cells are neither marks nor refusals, so a template sent back untouched changes
    // nothing and raises no row notes.
    QCOMPARE(unchanged.imported, 0);
    // A template of no learner is a heading line alone, and says so.
    QCOMPARE(unchanged.notes,
        listed.isEmpty()
            ? QStringList{QStringLiteral("The file holds a heading line and no mark below it, so "
                                         "nothing was imported.")}
            : QStringList());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM assessments")), 0);
    // The last step holds for a template of one curriculum with learners in it. In the mixed one a
    // mark in each cell would also fall under subjects that are not in the learner's own
    // catalogue, and those are refused.
    if (curricula.size() > 1 || listed.isEmpty())
        return;

    // Filled in every cell, it stores every column for every learner, and
    // the broadsheet shows every subject.
    const CsvImportResult filled
        = db.importAssessmentsCsv(filledMarksTemplate(sheet, QStringLiteral("64")), term, year, exam);
    QCOMPARE(filled.notes, QStringList());
    QCOMPARE(filled.skipped, 0);
    // Two learners with N subject columns give 2 × N marks, and the Form 2 class with its one
    // learner gives N. The 2 taken off the width is for the number and the name.
    QCOMPARE(filled.imported, int(listed.size() * (header.size() - 2)));
    // Read through the class results, which the broadsheet is made from. A mark stored under a
    // name that the results do not know would be missing here although it was counted as imported.
    const ClassResultSet set = db.classResults(grade, QString(), term, year);
    QCOMPARE(set.rows.size(), listed.size());
    // The keys of the scores and the columns of the heading line come in different orders, so both
    // lists are sorted before they are compared.
    QStringList stored = set.rows.first().subjectScores.keys();
    QStringList expected = header.mid(2);
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);
}

// A marks import once told its box of its start and then read the whole
// sheet, every learner and every stored mark of the term before its next
// word: on a large school the box stood still for most of a second. It is
// now told every 500 rows of each read (the sheet's records, the learners,
// the stored marks), before the first mark is stored.
void TestCsvImports::markImportTicksWhileItReads()
{
    // A tick comes at 500 and at 1000 rows of each read. 1100 learners therefore give two ticks a
    // read, and the 1101 records of the sheet give two as well.
    constexpr int kLearners = 1100;
    for (int n = 1; n <= kLearners; ++n)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(n)) > 0);
    QString sheet = QStringLiteral("Adm No,Subject,Score\n");
    for (int n = 1; n <= kLearners; ++n)
        sheet += QStringLiteral("ADM-%1,Mathematics,%2\n").arg(n).arg(n % 101);
    // The total counts the heading line, so it is one more than the number of learners.
    const int total = kLearners + 1;
    // The calls before the first row is stored: two while the sheet is
    // read (its size not yet known), the start, two through the learners
    // and, the second time, two through the stored marks.
    const QList<QPair<int, int>> sheetRead{{0, 1}, {0, 1}};
    const QList<QPair<int, int>> readingTheSchool{{0, total}, {0, total}, {0, total}};
    // The sheet is imported twice because the stored marks are a read of their own: in the first
    // round there are none and so no ticks for them, and in the second there are 1100.
    for (const bool again : {false, true}) {
        QList<QPair<int, int>> calls;
        const CsvImportResult result
            = DatabaseManager::instance().importAssessmentsCsv(sheet, QStringLiteral("Term 2"),
                QStringLiteral("2026"), QStringLiteral("End-Term Assessment"), [&calls](int done, int total) {
                    calls.append({done, total});
                });
        QCOMPARE(result.imported, kLearners);
        // The first round expects six calls here, two with the size unknown, three while the
        // school is read, and the first tenth row. The second expects eight.
        QList<QPair<int, int>> expected = sheetRead + readingTheSchool;
        if (again)
            expected += QList<QPair<int, int>>{{0, total}, {0, total}};
        expected.append({10, total});
        // Just the beginning is compared, up to the first call with rows stored. A call that comes
        // late would shift the list, so this fixes both the number and the order of the early
        // ones.
        QCOMPARE(calls.mid(0, expected.size()), expected);
        // The last call has to reach the total, or a progress box would stay short of its end
        // although the import is done.
        QCOMPARE(calls.constLast(), qMakePair(total, total));
    }
}

// The learner import tells its progress at each hundredth line and at the end. 250 learners and
// the heading line make 251, so the calls come at 100, 200 and 251, and none comes at the start.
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

// Bytes as other programs save them, decoded by the one reader every import
// goes through.
void TestCsvImports::decodeImportText_data()
{
    // `noted` says whether the user is told how the file was read: plain UTF-8 passes without a
    // word, and the other encodings are mentioned. `encoding` is the name reported for the one
    // chosen.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("noted");
    // The text holds a letter with two dots and a pair of curly quotes. They take several bytes in
    // UTF-8 and one in Windows-1252, so each encoding has to be told apart to get the same text.
    const QString zoe = QStringLiteral("A-1,Zo\u00EB \u201CNjeri\u201D");
    QTest::newRow("UTF-8") << zoe.toUtf8() << zoe << "UTF-8" << false;
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + zoe.toUtf8() << zoe << "UTF-8" << false;
    QByteArray little("\xFF\xFE");
    QByteArray big("\xFE\xFF");
    // Writes the code units by hand, the low byte first for one array and the high byte first for
    // the other. The letters of plain English have a zero high byte, which is what gives the order
    // away when the mark is cut off with mid(2).
    for (const QChar c : zoe) {
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16LE with byte-order mark (Unicode Text)") << little << zoe << "UTF-16LE" << true;
    QTest::newRow("UTF-16BE with byte-order mark") << big << zoe << "UTF-16BE" << true;
    // Saved without its mark, UTF-16 read as UTF-8 was a NUL between every
    // two letters; the zero bytes on one side of each pair tell its order.
    QTest::newRow("UTF-16LE without byte-order mark") << little.mid(2) << zoe << "UTF-16LE" << true;
    QTest::newRow("UTF-16BE without byte-order mark") << big.mid(2) << zoe << "UTF-16BE" << true;
    // The byte EB begins a sequence of three in UTF-8, but a blank follows it, so the bytes are
    // not valid UTF-8. They are then read as Windows-1252, where 93 and 94 are the curly quotes.
    QTest::newRow("Windows-1252") << QByteArray("A-1,Zo\xEB \x93Njeri\x94") << zoe << "Windows-1252" << true;
    // 81 stands for no character in that encoding, so it comes out as the control character
    // U+0081. It is kept in the text so that the check for control characters can find it.
    QTest::newRow("byte Windows-1252 leaves undefined")
        << QByteArray("A-1,Zo\x81") << QStringLiteral("A-1,Zo\u0081") << "Windows-1252" << true;
}

// The text, the encoding's name and the presence of a note are compared one after another. Of the
// cases one text holds U+0081, and holdsControlCharacter() has to answer yes for that one and no
// for the others.
void TestCsvImports::decodeImportText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QFETCH(bool, noted);
    const DecodedText decoded = orvanta::decodeImportText(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(!decoded.note.isEmpty(), noted);
    // A byte no encoding explains is never stored silently.
    QCOMPARE(holdsControlCharacter(decoded.text), text.contains(QChar(0x81)));
}

namespace {

// Builds the bytes of a "Unicode Text" file for the import tests, the low byte of each unit first.
// Without the mark, the zero bytes between the letters are the one sign of the encoding, so a text
// for that case should be mainly plain letters.
QByteArray utf16le(const QString &text, bool byteOrderMark)
{
    QByteArray bytes = byteOrderMark ? QByteArray("\xFF\xFE") : QByteArray();
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The notes of an import, each fragment expected in one of them.
QString missingFragments(const QStringList &notes, const QStringList &fragments)
{
    // Gives an empty string when each fragment is found in some note, and otherwise a message with
    // the missing ones and the notes there were. Notes beyond the expected ones do not fail a
    // test, and an empty list of fragments checks nothing, so the counts are compared separately.
    QStringList missing;
    for (const QString &fragment : fragments) {
        if (!std::any_of(notes.cbegin(), notes.cend(),
                [&fragment](const QString &note) { return note.contains(fragment); }))
            missing << fragment;
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("missing %1 in notes: %2")
                                   .arg(missing.join(QLatin1String(" / ")), notes.join(QLatin1String(" | ")));
}

} // namespace

// A list without admission numbers imported again: a row that is a learner
// already admitted (same name and grade, and the same date of birth where
// both give one) is refused and named, never admitted and billed twice. Two
// children of one name in one list are both admitted.
void TestCsvImports::learnerWithoutNumberIsNotAdmittedTwice_data()
{
    // Two imports after one another: `first` fills the school, `second` is the list under test.
    // The imports draw the numbers, so the first learner of the first list is ADM-2026-001 and the
    // second ADM-2026-002.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("imported"); // by the second import
    QTest::addColumn<QStringList>("notes");

    const QString list = QStringLiteral("Names,Gender,Class\nJohn Kamau,M,7\nMary Achieng,F,7\n");
    // Both rows are known by name and grade. "7" is compared as Grade 7 (JSS), the grade it is
    // stored under, and the note gives that grade along with the number the learner already has.
    QTest::newRow("the same list twice") << list << list << 0
                                         << QStringList{"Row 2: 'John Kamau' has no admission number and is "
                                                        "ADM-2026-001, already admitted in Grade 7 (JSS)",
                                                "Row 3: 'Mary Achieng'"};
    // The name has other capitals and two blanks inside, and the class is written "G7". Both are
    // brought into the stored form before they are compared.
    QTest::newRow("letter case and blanks aside")
        << list << QStringLiteral("Names,Gender,Class\n john  KAMAU ,M,G7\n") << 0
        << QStringList{"ADM-2026-001"};
    // The grade is part of what makes two learners the same, so the row is admitted with a number
    // of its own.
    QTest::newRow("same name, another grade")
        << list << QStringLiteral("Names,Gender,Class\nJohn Kamau,M,8\n") << 1 << QStringList{};
    // Both rows give a date of birth and the dates differ, so these are two children, though name
    // and grade agree.
    QTest::newRow("same name and grade, another date of birth")
        << QStringLiteral("Name,Class,DOB\nJohn Kamau,7,2013-01-15\n")
        << QStringLiteral("Name,Class,DOB\nJohn Kamau,7,2013-06-01\n") << 1 << QStringList{};
    QTest::newRow("same name, grade and date of birth")
        << QStringLiteral("Name,Class,DOB\nJohn Kamau,7,2013-01-15\n")
        << QStringLiteral("Name,Class,DOB\nJohn Kamau,7,2013-01-15\n") << 0 << QStringList{"ADM-2026-001"};
    // With a number in the row no search by name is made: K-9 is not taken yet, and the learner is
    // admitted under it.
    QTest::newRow("a number given admits the learner")
        << list << QStringLiteral("Adm,Names,Class\nK-9,John Kamau,7\n") << 1 << QStringList{};
    // The two rows are compared with the learners stored before the import and not with each
    // other. The first list holds another name, so the school is not empty but has no match.
    QTest::newRow("two of one name in one list are both admitted")
        << QStringLiteral("Name,Class\nOne Child,7\n")
        << QStringLiteral("Name,Class\nBrian Otieno,7\nBrian Otieno,7\n") << 2 << QStringList{};
    // A list written surname first names the same children.
    QTest::newRow("the name's words in the other order")
        << list << QStringLiteral("Names,Gender,Class\nKamau John,M,7\nACHIENG MARY,F,Grade 7\n") << 0
        << QStringList{"Row 2: 'Kamau John' has no admission number and is ADM-2026-001",
               "Row 3: 'ACHIENG MARY' has no admission number and is ADM-2026-002"};
    // The quoted comma is part of the name. It is left out of the comparison, as the order of the
    // words is, so the row is the same learner as in the first list.
    QTest::newRow("surname, comma, given name")
        << list << QStringLiteral("Names,Gender,Class\n\"Kamau, John\",M,7\n") << 0
        << QStringList{"ADM-2026-001"};
    // The words have to agree in number too: one name has a third word, and the other has one word
    // twice in place of two different ones. Both rows are admitted.
    QTest::newRow("another word is another learner")
        << list << QStringLiteral("Names,Gender,Class\nJohn Mwangi Kamau,M,7\nKamau Kamau,M,7\n") << 2
        << QStringList{};
}

// The skipped rows are counted against the notes that name a row, so a row cannot be refused in
// silence. The number of learners stored has to grow by exactly what the import claims.
void TestCsvImports::learnerWithoutNumberIsNotAdmittedTwice()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, imported);
    QFETCH(QStringList, notes);
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult before = db.importStudentsCsv(first);
    // The first list has to go in without a refusal, or the second would be compared with a school
    // that is not the one the case describes.
    QVERIFY2(before.skipped == 0, qPrintable(before.notes.join(QLatin1String(" | "))));
    const int stored = count(QStringLiteral("SELECT COUNT(*) FROM students"));
    const CsvImportResult result = db.importStudentsCsv(second);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.skipped, int(rowNotes(result.notes).size()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), stored + imported);
    const QString missing = missingFragments(result.notes, notes);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// The heading rule on its own, as any reader of outside files uses it.
void TestCsvImports::headingMatcherReadsOnlyListedHeadings_data()
{
    // The numbers in `fields` are those the test registers: 0 the admission number, 1 the name, 2
    // the date of birth, and 9 a heading that may repeat.
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QList<int>>("fields"); // the field of each column, -1 for none
    QTest::addColumn<QString>("conflict");
    QTest::addColumn<QStringList>("notRead");

    QTest::newRow("folded case, blanks and punctuation")
        << QStringList{"ADM NO", "full_name", "Date-of-Birth"} << QList<int>{0, 1, 2} << QString()
        << QStringList{};
    // "Name" and "Birth" stand inside these headings, but the whole heading has to match. The text
    // in `notRead` keeps the quotes and the spelling of the file, so it can go into a note as it
    // is.
    QTest::newRow("a heading holding a known one is not it")
        << QStringList{"Name of Previous School", "Place of Birth", "Adm No"} << QList<int>{-1, -1, 0}
        << QString() << QStringList{"'Name of Previous School'", "'Place of Birth'"};
    // Round and square brackets both count as a qualifier, and what they hold is left out when the
    // heading is matched.
    QTest::newRow("a qualifier in brackets")
        << QStringList{"Name (as per Birth Certificate)", "Date of Birth [DD/MM/YYYY]"} << QList<int>{1, 2}
        << QString() << QStringList{};
    // One pair of brackets is taken off and no more. With a second the heading no longer matches,
    // and it is listed as not read.
    QTest::newRow("two brackets are no qualifier")
        << QStringList{"Name (a) (b)"} << QList<int>{-1} << QString() << QStringList{"'Name (a) (b)'"};
    // All three match the name at different strengths, and the strongest, the field's own heading,
    // is read. The other two keep the field's number in fieldOfColumn, so a reader has to look at
    // notRead to know that they lost.
    QTest::newRow("own heading over alias over qualified")
        << QStringList{"Name (x)", "Names", "Full Name"} << QList<int>{1, 1, 1} << QString()
        << QStringList{"'Name (x)' (column 3 names the name more exactly)",
               "'Names' (column 3 names the name more exactly)"};
    // "Names" and "Name" are both aliases, so neither is stronger. The columns get no field, and
    // the conflict is worded with their places counted from 1.
    QTest::newRow("two aliases conflict")
        << QStringList{"Names", "Name"} << QList<int>{-1, -1}
        << "Columns 1 'Names' and 2 'Name' both name the name" << QStringList{};
    // A field added as repeatable may be named by several columns without a conflict. Its heading
    // here is "No", which lists use for a serial number.
    QTest::newRow("repeatable fields never conflict")
        << QStringList{"No", "No", "Adm"} << QList<int>{9, 9, 0} << QString() << QStringList{};
    // A column without a heading belongs to no field and is not listed as unread either, for there
    // is nothing to name.
    QTest::newRow("empty and blank headings")
        << QStringList{"", "  ", "Adm"} << QList<int>{-1, -1, 0} << QString() << QStringList{};
    // Once the punctuation is folded away nothing is left to match. Unlike an empty heading these
    // are listed, since the user can see them in the file.
    QTest::newRow("only punctuation")
        << QStringList{"#", "--"} << QList<int>{-1, -1} << QString() << QStringList{"'#'", "'--'"};
    // 64 × 1024 letters and the four of "Name" make 65540. The note shows the first 60 and the
    // length, so one cell cannot fill the whole message; and a heading that merely ends in "Name"
    // is still no match.
    QTest::newRow("a hostile long heading")
        << QStringList{QString(64 * 1024, QLatin1Char('a')) + QStringLiteral("Name")} << QList<int>{-1}
        << QString()
        << QStringList{QStringLiteral("'") + QString(60, QLatin1Char('a'))
               + QStringLiteral("\u2026' (65540 characters)")};
    // A qualifier is ignored only if it does not point to another person. The column for the
    // parent's name is left alone, while "Learner" in the brackets leads to the field.
    QTest::newRow("a qualifier naming another person is that person's")
        << QStringList{"Name (Parent)", "Names (Mzazi)", "Name (Learner)"} << QList<int>{-1, -1, 1}
        << QString() << QStringList{"'Name (Parent)'", "'Names (Mzazi)'"};
    // Both characters are invisible to the user, so a heading that looks like "Adm No" has to be
    // read as one.
    QTest::newRow("a byte-order mark and a non-breaking space")
        << QStringList{QStringLiteral("\uFEFFAdm\u00A0No")} << QList<int>{0} << QString() << QStringList{};
}

// Sets up four fields as a reader of outside files would, then compares each part of the layout.
// The first spelling in a list is the field's own heading, and the ones after it are its aliases.
void TestCsvImports::headingMatcherReadsOnlyListedHeadings()
{
    QFETCH(QStringList, headings);
    QFETCH(QList<int>, fields);
    QFETCH(QString, conflict);
    QFETCH(QStringList, notRead);
    HeadingMatcher matcher;
    matcher.add(0, QStringLiteral("the number"), {"AdmissionNo", "Adm No", "Adm"});
    matcher.add(1, QStringLiteral("the name"), {"FullName", "Names", "Name"});
    matcher.add(2, QStringLiteral("the date"), {"DOB", "Date of Birth"});
    // The last argument lets the field stand at several columns. It has no description, as no
    // message about a conflict can come up for it.
    matcher.add(9, QString(), {"No"}, true);
    const HeadingMatcher::Layout layout = matcher.layout(headings);
    QCOMPARE(layout.fieldOfColumn, fields);
    // The expected text is the beginning of the message, so the comparison is cut to its length.
    // For a case without a conflict that would pass with any message, and the next line closes
    // this gap.
    QCOMPARE(layout.conflict.left(conflict.size()), conflict);
    QCOMPARE(layout.conflict.isEmpty(), conflict.isEmpty());
    QCOMPARE(layout.notRead, notRead);
}

// Class lists as schools keep them and as other programs write them: each
// file is decoded from its bytes, imported, and the learners stored compared
// (admission, name, gender, grade, date of birth, phone), with the notes
// that must name what was refused or left empty.
void TestCsvImports::learnerFilesOtherProgramsWrite_data()
{
    // `learners` lists the stored rows with bars between the fields. Six fields have five bars,
    // and an empty field keeps its bar: "1001|Wanjiku Kamau||||" has a number and a name and
    // nothing else.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("stored"); // an admission number in the school before the import
    // This learner is in the database before the file is read and is listed in `learners` too, so
    // the test takes it off the number of imported ones.
    QTest::addColumn<QStringList>("learners");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("notes");

    // The notes are compared by fragments, so these three leave out the count before them and the
    // reason after them, which differ from file to file.
    const QString noGender = QStringLiteral("stored without a gender");
    const QString noGrade = QStringLiteral("stored without a grade");
    const QString noStream = QStringLiteral("stored without a stream");
    QTest::newRow("Kenyan class list headings")
        << QByteArray("ADM NO,NAMES,GENDER,CLASS,STREAM\r\n1001,Wanjiku Kamau,F,7,East\r\n"
                      "1002,Otieno Ouma,M,G7,West\r\n")
        << QString()
        << QStringList{"1001|Wanjiku Kamau|Female|Grade 7 (JSS)||", "1002|Otieno Ouma|Male|Grade 7 (JSS)||"}
        << 0 << QStringList{};
    // Both headings are short words that could be taken for a learner's number and name. Read as a
    // row, they would become a learner and the count would be 2.
    QTest::newRow("ADM,NAMES is a header")
        << QByteArray("ADM,NAMES\n1001,Wanjiku Kamau\n") << QString() << QStringList{"1001|Wanjiku Kamau||||"}
        << 0 << QStringList{noGender, noGrade, noStream};
    // The next cases change just the heading of the two columns, in the words schools use for
    // them. None has a column for gender, so the note about it shows that the rows went in by the
    // headings.
    QTest::newRow("Adm No,Pupil Name") << QByteArray("Adm No,Pupil Name\nP-1,Achieng Atieno\n") << QString()
                                       << QStringList{"P-1|Achieng Atieno||||"} << 0 << QStringList{noGender};
    QTest::newRow("Admission,Learner") << QByteArray("Admission,Learner\nP-2,Baraka Mwangi\n") << QString()
                                       << QStringList{"P-2|Baraka Mwangi||||"} << 0 << QStringList{noGender};
    QTest::newRow("Student No,Full Names,Class")
        << QByteArray("Student No,Full Names,Class\nS-1,Amina Hassan,Grade 4\n") << QString()
        << QStringList{"S-1|Amina Hassan||Grade 4||"} << 0 << QStringList{noGender, noStream};
    QTest::newRow("Adm No,Name of Learner,Gender")
        << QByteArray("Adm No,Name of Learner,Gender\nL-1,Chebet Kiprop,girl\n") << QString()
        << QStringList{"L-1|Chebet Kiprop|Female|||"} << 0 << QStringList{noGrade};
    // The learner's name is put together from two columns, and the parent's stays out of it. The
    // phone has lost its leading zero, as a spreadsheet does with a number, and gets it back:
    // 712345678 is stored as 0712345678.
    QTest::newRow("name split over columns, parent's name not the learner's")
        << QByteArray(
               "Adm,First Name,Surname,Parent Name,Parent Phone\nN-1,Jane,Wairimu,Ann Wairimu,712345678\n")
        << QString() << QStringList{"N-1|Jane Wairimu||||0712345678"} << 0 << QStringList{noGender};
    // A heading the import does not know may hold the learner's own name
    // ("Jina" is Kiswahili for it): the file is refused, naming it, and the
    // column is never read from its place.
    QTest::newRow("a heading not known refuses the file, never read from its place")
        << QByteArray("Adm No,Jina,Jinsia\nJ-1,Mwangi Kariuki,M\n") << QString() << QStringList{} << 1
        << QStringList{"The import does not know the heading(s) 'Jina', 'Jinsia': such a column may hold the "
                       "learner's own name"};
    // As in the case before, but no column is known to hold the name. The note still names the
    // unknown heading and not merely a missing name, because that is what the user can mend. Both
    // rows count as skipped.
    QTest::newRow("no column for the name beside a heading not known")
        << QByteArray("Adm No,Gender,Jina\nJ-2,F,Wanjiru\nJ-3,M,Kamau\n") << QString() << QStringList{} << 2
        << QStringList{"The import does not know the heading(s) 'Jina'"};
    // A number that begins with a heading's word but holds digits is a learner. There is no
    // heading line, so the cells are read by place and the third is the gender.
    QTest::newRow("admission number holding ADM is a learner")
        << QByteArray("ADM-001,Student Name One,Male\n") << QString()
        << QStringList{"ADM-001|Student Name One|Male|||"} << 0 << QStringList{noGrade};

    // A column is read only for the field its heading names.
    QTest::newRow("Student ID is the admission number, never part of the name")
        << QByteArray("Student ID,Student Name,Gender,Grade\n1001,John Kamau,M,Grade 7\n") << QString()
        << QStringList{"1001|John Kamau|Male|Grade 7 (JSS)||"} << 0 << QStringList{noStream};
    QTest::newRow("Learner ID, Pupil No and Reg No are admission numbers")
        << QByteArray("Learner ID,Name\nL-10,One\n") << QString() << QStringList{"L-10|One||||"} << 0
        << QStringList{noGender};
    // The file is divided by semicolons; the heading rule is the same whatever the delimiter.
    QTest::newRow("Pupil ID") << QByteArray("Pupil ID;Full Names\nP-10;Two\n") << QString()
                              << QStringList{"P-10|Two||||"} << 0 << QStringList{noGender};
    QTest::newRow("Reg. No.") << QByteArray("Reg. No.,NAMES\nR-10,Three\n") << QString()
                              << QStringList{"R-10|Three||||"} << 0 << QStringList{noGender};
    // These two headings are known to belong to something else, so the file is read and the
    // columns are named in a note. A heading that the import cannot place at all would refuse the
    // file, as "Jina" does above.
    QTest::newRow("headings that merely hold name are named, not joined")
        << QByteArray("Adm No,Name,Name of Previous School,Sponsor Name\nN-2,John Kamau,St Marys Primary,"
                      "Equity Wings\n")
        << QString() << QStringList{"N-2|John Kamau||||"} << 0
        << QStringList{"Columns not read (their headings name no learner field the import knows): 'Name of "
                       "Previous School', 'Sponsor Name'."};
    // The parts are joined in the order of a name and not of the columns: first name, other names,
    // surname, although the surname stands first in the file.
    QTest::newRow("name parts joined first, other, surname")
        << QByteArray("Adm,Surname,Other Names,First Name\nN-3,Kamau,Mwangi,John\n") << QString()
        << QStringList{"N-3|John Mwangi Kamau||||"} << 0 << QStringList{noGender};
    // The words in brackets do not take the heading away from the learner, and the column for the
    // certificate's number is not mistaken for a name or an admission number.
    QTest::newRow("Name (as per Birth Certificate) is the name")
        << QByteArray(
               "Adm No,Name (as per Birth Certificate),Birth Certificate No\nN-4,Achieng Otieno,BC-77\n")
        << QString() << QStringList{"N-4|Achieng Otieno||||"} << 0 << QStringList{noGender};
    // The column that shares a word with the date of birth stands before it. A search for the word
    // alone would have taken Nairobi for the date.
    QTest::newRow("Place of Birth before Date of Birth")
        << QByteArray("Adm,Name,Place of Birth,Date of Birth\nB-1,One,Nairobi,2013-01-15\n") << QString()
        << QStringList{"B-1|One|||2013-01-15|"} << 0 << QStringList{"'Place of Birth'"};
    QTest::newRow("Class Teacher before Class")
        << QByteArray("Adm,Name,Class Teacher,Class\nB-2,Two,Mr Otieno,7\n") << QString()
        << QStringList{"B-2|Two||Grade 7 (JSS)||"} << 0 << QStringList{"'Class Teacher'"};
    // An identity number of eight digits would pass for a number, and stands before the phone. The
    // heading keeps it out, and the phone is taken from its own column.
    QTest::newRow("Guardian ID No before Guardian Phone")
        << QByteArray("Adm,Name,Guardian ID No,Guardian Phone\nB-3,Three,12345678,0712345678\n") << QString()
        << QStringList{"B-3|Three||||0712345678"} << 0 << QStringList{"'Guardian ID No'"};
    QTest::newRow("Emergency Contact Name is no phone")
        << QByteArray("Adm,Name,Emergency Contact Name\nB-4,Four,Mary Wanjiru\n") << QString()
        << QStringList{"B-4|Four||||"} << 0 << QStringList{"'Emergency Contact Name'"};
    // Both headings lead to the phone, and the field's own one wins although it stands second. The
    // note tells which column was left out and which was read in its place.
    QTest::newRow("a heading's own name wins over another it is known by")
        << QByteArray("Phone,GuardianPhone,Adm,Name\n0722000000,0712345678,B-5,Five\n") << QString()
        << QStringList{"B-5|Five||||0712345678"} << 0
        << QStringList{"'Phone' (column 2 names the guardian's phone more exactly)"};
    QTest::newRow("the exact heading wins over one read without its qualifier")
        << QByteArray("Adm,Name,Name (Other),Sex\nB-6,Six,Ignored,F\n") << QString()
        << QStringList{"B-6|Six|Female|||"} << 0 << QStringList{"'Name (Other)' (column 2 names"};
    // Neither heading is stronger, so the import would have to choose which of C-1 and C-2 is the
    // learner's number. It refuses the file, and the one learner in it counts as skipped.
    QTest::newRow("two columns naming one field equally: the file is refused")
        << QByteArray("Adm No,Adm,Name\nC-1,C-2,One\n") << QString() << QStringList{} << 1
        << QStringList{"Columns 1 'Adm No' and 2 'Adm' both name the admission number, and neither names it "
                       "more exactly"};
    QTest::newRow("duplicate headings: the file is refused")
        << QByteArray("Adm,Name,Name\nC-3,One,Two\n") << QString() << QStringList{} << 1
        << QStringList{"Columns 2 'Name' and 3 'Name' both name the learner's name"};
    // The cell under the empty heading holds text, but no heading says what it is. It is left out,
    // and the name is still found to its right.
    QTest::newRow("an empty heading is never read")
        << QByteArray("Adm,,Name\nE-1,stray,One\n") << QString() << QStringList{"E-1|One||||"} << 0
        << QStringList{noGender};
    // The heading has 64 × 1024 = 65536 letters, and the note gives that length after the
    // shortened text. It is unknown like any other, so the file is refused.
    QTest::newRow("a hostile 64 KB heading is named shortened and refuses the file")
        << (QByteArray("Adm,Name,") + QByteArray(64 * 1024, 'N') + QByteArray("\nH-1,One,x\n")) << QString()
        << QStringList{} << 1 << QStringList{"\u2026' (65536 characters)"};
    QTest::newRow("byte-order mark before the first heading")
        << QByteArray("\xEF\xBB\xBFStudent ID,Name\nM-1,One\n") << QString() << QStringList{"M-1|One||||"}
        << 0 << QStringList{noGender};
    // The apostrophes and the full stop are folded away before the headings are compared.
    QTest::newRow("apostrophes in headings")
        << QByteArray("Adm No,LEARNER'S FULL NAME,Parent's Phone No.\nM-3,Three,0712345678\n") << QString()
        << QStringList{"M-3|Three||||0712345678"} << 0 << QStringList{noGender};
    // Class lists write the name in the plural and the number shortened;
    // an Excel file brings a byte-order mark and CRLF line ends with them.
    QTest::newRow("Names of Pupil, Admn No, from Excel")
        << QByteArray("\xEF\xBB\xBF"
                      "Admn No,Names of Pupil,UPI,Assessment No\r\nQ-1,One,UPI-1,KN-1\r\n")
        << QString() << QStringList{"Q-1|One||||"} << 0 << QStringList{noGender};
    QTest::newRow("Student Names") << QByteArray("Adm. No.,Student Names\nQ-2,Two\n") << QString()
                                   << QStringList{"Q-2|Two||||"} << 0 << QStringList{noGender};
    QTest::newRow("LEARNERS' NAMES") << QByteArray("ADM NO,LEARNERS' NAMES\nQ-3,Three\n") << QString()
                                     << QStringList{"Q-3|Three||||"} << 0 << QStringList{noGender};
    QTest::newRow("NAME(S)") << QByteArray("ADM NO,NAME(S)\nQ-4,Four\n") << QString()
                             << QStringList{"Q-4|Four||||"} << 0 << QStringList{noGender};
    // The file has a proper name column, yet it is refused because of the extra one. A heading the
    // import does not know could hold something about the learner that would be lost without the
    // user seeing it.
    QTest::newRow("a known heading plus a word is not it")
        << QByteArray("Adm No,Name,Name Tag\nQ-5,Five,Blue\n") << QString() << QStringList{} << 1
        << QStringList{"The import does not know the heading(s) 'Name Tag'"};
    QTest::newRow("non-breaking space and punctuation in headings")
        << QByteArray("Adm.\xC2\xA0No.,Full_Name\nM-2,Two\n") << QString() << QStringList{"M-2|Two||||"} << 0
        << QStringList{noGender};

    // A heading that states the order of a date settles it.
    QTest::newRow("Date of Birth (DD/MM/YYYY) settles the order")
        << QByteArray("Adm,Name,Date of Birth (DD/MM/YYYY)\nD-11,One,05/03/2013\nD-12,Two,13/12/2013\n")
        << QString() << QStringList{"D-11|One|||2013-03-05|", "D-12|Two|||2013-12-13|"} << 0
        << QStringList{noGender};
    // By the stated order 13/05/2013 would be the 13th month, so the row is refused and not turned
    // round. 05/03/2013 is the 3rd of May. Without the heading the first date would have shown the
    // column to be day first.
    QTest::newRow("a date written against the stated order is refused")
        << QByteArray("Adm,Name,DOB (MM/DD/YYYY)\nD-13,One,13/05/2013\nD-14,Two,05/03/2013\n") << QString()
        << QStringList{"D-14|Two|||2013-05-03|"} << 1
        << QStringList{"Row 2, column 3 (DOB (MM/DD/YYYY)): '13/05/2013' is not a date written month first"};

    // A number in the date-of-birth column is a day number only within a
    // learner's years; a year alone is no date.
    QTest::newRow("years and small numbers are no dates of birth")
        << QByteArray("Adm,Name,DOB\nY-1,One,2013\nY-2,Two,13\nY-3,Three,367\nY-4,Four,2013.0\n"
                      "Y-5,Five,41289\nY-6,Six,46000\n")
        << QString() << QStringList{"Y-5|Five|||2013-01-15|"} << 5
        << QStringList{"Row 2, column 3 (DOB): '2013' is a year, not a date of birth",
               "Row 3, column 3 (DOB): '13' is a number, not a date of birth: as a spreadsheet's day number "
               "it "
               "would be 1900-01-12",
               "Row 4, column 3 (DOB): '367' is a number", "Row 5, column 3 (DOB): '2013.0' is a year",
               "Row 7, column 3 (DOB): '46000' is a number"};
    // A year is not enough for a date of birth, so the column is named in a note and the learner
    // is stored without one.
    QTest::newRow("Year of Birth is named and not read")
        << QByteArray("Adm,Name,Year of Birth\nY-7,Seven,2013\n") << QString() << QStringList{"Y-7|Seven||||"}
        << 0 << QStringList{"'Year of Birth'"};

    // Python's csv module in its dialects.
    QTest::newRow("python excel dialect")
        << QByteArray("AdmissionNo,FullName,Gender\r\nA-1,\"Kamau, John\",Male\r\n") << QString()
        << QStringList{"A-1|Kamau, John|Male|||"} << 0 << QStringList{noGrade};
    // The tabs divide the cells, so the comma in the name needs no quotes and stays in it.
    QTest::newRow("python excel-tab dialect")
        << QByteArray("AdmissionNo\tFullName\tGender\r\nA-2\tKamau, John\tF\r\n") << QString()
        << QStringList{"A-2|Kamau, John|Female|||"} << 0 << QStringList{noGrade};
    // The quoting and the doubled quotes are read as they should be; the row fails on its gender.
    // "B" could be meant for a boy but is not one of the words the import accepts.
    QTest::newRow("python unix dialect, every cell quoted")
        << QByteArray("\"ADM\",\"NAME\",\"SEX\"\n\"A-3\",\"Njeri \"\"Shiku\"\" Wambui\",\"B\"\n") << QString()
        << QStringList{} << 1 << QStringList{"Row 2, column 3 (SEX): 'B' is not a gender"};
    // The backslash does not protect the comma after it, so the name falls into two cells and the
    // row has six where the heading line has five. Storing it would shift the gender, the class
    // and the stream by one place.
    QTest::newRow("python escapechar, no quoting: a wider row is refused")
        << QByteArray("adm,name,gender,class,stream\nA-4,Kamau\\, John,M,7,East\nA-5,Otieno,M,7,East\n")
        << QString() << QStringList{"A-5|Otieno|Male|Grade 7 (JSS)||"} << 1
        << QStringList{"Row 2 has 6 cells but the heading line has 5"};

    // Encodings.
    QTest::newRow("Windows-1252") << QByteArray("Adm No;Name;Sex\nW-1;Zo\xEB Wambui;F\n") << QString()
                                  << QStringList{"W-1|Zo\u00EB Wambui|Female|||"} << 0
                                  << QStringList{noGrade};
    // The bytes are built by utf16le() with the mark in front. The tabs are found after decoding,
    // so the encoding has to be settled before the delimiter.
    QTest::newRow("Unicode Text: UTF-16LE, byte-order mark, tabs")
        << utf16le(QStringLiteral("Adm No\tName\tGender\r\nU-1\tZo\u00EB Achieng\tF\r\n"), true) << QString()
        << QStringList{"U-1|Zo\u00EB Achieng|Female|||"} << 0 << QStringList{noGrade};
    // Its zero bytes tell UTF-16 without a mark: read whole, where a NUL
    // between letters refused it before.
    QTest::newRow("UTF-16LE without byte-order mark")
        << utf16le(QStringLiteral("U-2,Achieng\r\n"), false) << QString() << QStringList{"U-2|Achieng||||"}
        << 0 << QStringList{};

    // Dates of birth, read with the order the whole column shows.
    QTest::newRow("month-first dates")
        << QByteArray("Adm,Name,DOB\nD-1,One,1/15/2013\nD-2,Two,01/02/2013\n") << QString()
        << QStringList{"D-1|One|||2013-01-15|", "D-2|Two|||2013-01-02|"} << 0 << QStringList{noGender};
    // 15/01/2013 can be read in one way, with the day first, and that decides the column:
    // 01/02/2013 is the 1st of February. In the case before, 1/15/2013 made the same text the 2nd
    // of January.
    QTest::newRow("day-first dates") << QByteArray(
        "Adm,Name,Date of Birth\nD-3,One,15/01/2013\nD-4,Two,01/02/2013\n")
                                     << QString()
                                     << QStringList{"D-3|One|||2013-01-15|", "D-4|Two|||2013-02-01|"} << 0
                                     << QStringList{noGender};
    // Three spellings of one day. 41289 is the day number a spreadsheet counts from the end of
    // 1899, and the time after the third date is dropped. None of them leaves the order of day and
    // month open.
    QTest::newRow("month names, serial numbers, pandas date-times")
        << QByteArray("Adm,Name,DOB\nD-5,One,15-Jan-2013\nD-6,Two,41289\nD-7,Three,2013-01-15 00:00:00\n")
        << QString()
        << QStringList{"D-5|One|||2013-01-15|", "D-6|Two|||2013-01-15|", "D-7|Three|||2013-01-15|"} << 0
        << QStringList{noGender};
    // Neither date shows the order: the first can be read both ways, and the second is no date in
    // either. Both rows are refused, while the learner with an empty cell is stored, as a missing
    // date is no wrong one.
    QTest::newRow("an order no date shows, an unreadable date")
        << QByteArray("Adm,Name,DOB\nD-8,One,01/02/2013\nD-9,Two,31/31/2013\nD-10,Three,\n") << QString()
        << QStringList{"D-10|Three||||"} << 2
        << QStringList{"Row 2, column 3 (DOB): '01/02/2013' could be read day first or month first",
               "Row 3, column 3 (DOB): '31/31/2013' is not a date"};

    // Phones, genders, grades and admission numbers a spreadsheet changed.
    QTest::newRow("phones") << QByteArray("Adm,Name,Phone\nT-1,One,712345678\nT-2,Two,7.12345678E+08\n"
                                          "T-3,Three,+254 712 345 678\nT-4,Four,0712-345-678\n"
                                          "T-5,Five,12345\nT-6,Six,7.1235E+08\n")
                            << QString()
                            << QStringList{"T-1|One||||0712345678", "T-2|Two||||0712345678",
                                   "T-3|Three||||+254712345678", "T-4|Four||||0712345678"}
                            << 2
                            << QStringList{"Row 6, column 3 (Phone): '12345' is not a phone number",
                                   "Row 7, column 3 (Phone): '7.1235E+08' is not a phone number"};
    // "Boy" and "pp1" are brought into the stored spelling. "X" and "Form 9" have no counterpart,
    // and each of these rows is refused with its cell and not stored with a gap.
    QTest::newRow("genders and grades")
        << QByteArray("Adm,Name,Gender,Grade\nG-1,One,MALE,Grade 10\nG-2,Two,Boy,pp1\nG-3,Three,X,7\n"
                      "G-4,Four,F,Form 9\n")
        << QString() << QStringList{"G-1|One|Male|Grade 10 (Senior)||", "G-2|Two|Male|PP1||"} << 2
        << QStringList{"Row 4, column 3 (Gender): 'X' is not a gender",
               "Row 5, column 4 (Grade): 'Form 9' names no grade"};
    // 123 is what a spreadsheet leaves of 00123, which is in the school already, so the row is
    // that learner. 1.23E+05 has lost digits and cannot be restored, while 124.0 can be read as
    // 124. The first expected row is the learner stored before the import.
    QTest::newRow("admission numbers a spreadsheet turned into numbers")
        << QByteArray("ADM NO,NAMES\n123,One\n1.23E+05,Two\n124.0,Three\n") << QStringLiteral("00123")
        << QStringList{"00123|Learner 00123|F|Grade 4|2015-01-01|", "124|Three||||"} << 2
        << QStringList{
               "Row 2: Admission No 123 is 00123", "Row 3, column 1 (ADM NO): '1.23E+05' is a number"};

    // The heading line below a title, Excel's "sep=" line or a group
    // heading: read by its headings, never by position. A row of ten
    // fields also compares the stream, guardian's name, pathway and
    // boarding status.
    QTest::newRow("a title line above the usual headings")
        << QByteArray("Kilimani Primary School - Grade 7 Register\r\n"
                      "Adm No,Name,Gender,Grade,Pathway,Boarding Status,Guardian Name,Guardian Phone\r\n"
                      "ADM-711,Ruth Njeri,F,Grade 7,,Boarding,Jane Njeri,0712345711\r\n")
        << QString()
        << QStringList{"ADM-711|Ruth Njeri|Female|Grade 7 (JSS)||0712345711||Jane Njeri||Boarding"} << 0
        << QStringList{"Passed over as a title above the heading line: line 1 'Kilimani Primary School - "
                       "Grade 7 Register'."};
    QTest::newRow("Excel's sep= line above the headings")
        << QByteArray("sep=;\r\nAdm No;Name;Gender;Grade\r\nADM-712;Amani Otieno;M;Grade 7\r\n") << QString()
        << QStringList{"ADM-712|Amani Otieno|Male|Grade 7 (JSS)||"} << 0 << QStringList{noStream};
    QTest::newRow("name before number under a title line")
        << QByteArray("Class List 2026\nName,Adm No\nJohn Kamau,ADM-991\n") << QString()
        << QStringList{"ADM-991|John Kamau||||"} << 0 << QStringList{"line 1 'Class List 2026'"};
    // The row above names groups of columns and gives the text of the note, joined without its
    // empty cells. The second learner has no phone, which leaves an empty field and refuses
    // nothing.
    QTest::newRow("a group-heading row above the headings")
        << QByteArray("Learner,,,Parent,\nAdm No,Name,Gender,Parent Name,Parent Phone\n"
                      "ADM-993,Mary Atieno,F,Rose Atieno,0712000993\nADM-994,Paul Atieno,M,Rose Atieno,\n")
        << QString()
        << QStringList{"ADM-993|Mary Atieno|Female|||0712000993||Rose Atieno||Day",
               "ADM-994|Paul Atieno|Male|||||Rose Atieno||Day"}
        << 0 << QStringList{"line 1 'Learner, Parent'"};
    // "Student" is close to a heading, but the line below matches more of them and is the one that
    // is read. Taken for the heading line, the title would have turned the true headings into a
    // learner.
    QTest::newRow("a title that holds a heading's word gives way to the headings")
        << QByteArray("Student Register,Grade 7\nAdm No,Name,Sex\nADM-995,Grace Mumbi,F\n") << QString()
        << QStringList{"ADM-995|Grace Mumbi|Female|||"} << 0
        << QStringList{"line 1 'Student Register, Grade 7'"};
    // The title has one cell and the row below it three. The row is then read by place, and the
    // note says "above the first row", as there is no heading line to speak of.
    QTest::newRow("a title line above a file without headings")
        << QByteArray("Grade 7 East\nADM-996,Faith Chebet,F\n") << QString()
        << QStringList{"ADM-996|Faith Chebet|Female|||"} << 0
        << QStringList{"Passed over as a title above the first row: line 1 'Grade 7 East'."};
    // A line of text without a known word could be headings in another language or a learner. It
    // is refused with its headings named, and the row below it is the one skipped.
    QTest::newRow("a heading line the import does not know at all is refused, never read by place")
        << QByteArray("Nambari,Jina la Mwanafunzi,Jinsia,Darasa\nK-1,Juma Ali,M,7\n") << QString()
        << QStringList{} << 1
        << QStringList{
               "Line 1 reads as a heading line, but the import knows none of its headings ('Nambari', "
               "'Jina la Mwanafunzi', 'Jinsia', 'Darasa')"};
    // The column under "#" holds 1 and 2, which would be accepted as numbers if the heading led to
    // the admission number. New ones are drawn instead, and the note gives the first and the last
    // of them.
    QTest::newRow("serial numbers are never admission numbers: new ones are given and said")
        << QByteArray("#,Candidate Name,M/F,Grade\n1,Mary Wanjiru,F,Grade 7\n2,Peter Otieno,M,Grade 7\n")
        << QString()
        << QStringList{"ADM-2026-001|Mary Wanjiru|Female|Grade 7 (JSS)||",
               "ADM-2026-002|Peter Otieno|Male|Grade 7 (JSS)||"}
        << 0
        << QStringList{
               "2 learners were given new admission numbers (ADM-2026-001 to ADM-2026-002): the file has no "
               "admission number column."};
    // These could be the admission numbers of the school under another name. Drawing new numbers
    // would lose them, so the file is refused and the user has to say what the column is.
    QTest::newRow("an index number under an unknown heading refuses the file, naming it")
        << QByteArray("Index No,Candidate Name,Sex,Class\n40102001,Mary Wanjiru,F,7\n"
                      "40102002,Peter Otieno,M,7\n")
        << QString() << QStringList{} << 2
        << QStringList{"The import does not know the heading(s) 'Index No': such a column may hold the "
                       "learner's own name, number"};
    // None of the three cells holds a digit, so nothing marks the line as a learner's. It is taken
    // for headings that the import does not know, and the learner below it is skipped with the
    // file.
    QTest::newRow("a first row of text alone is taken for headings and refused, never guessed")
        << QByteArray("ABC,John Kamau,M\nA-2,Jane Wambui,F\n") << QString() << QStringList{} << 1
        << QStringList{"Line 1 reads as a heading line, but the import knows none of its headings ('ABC', "
                       "'John Kamau', 'M')"};
    // "Guardian" is a value under Parent here, though it is also a word for a heading. The row
    // also shows "Boarder" being stored as "Boarding".
    QTest::newRow("a value that is also a heading's word stays a value")
        << QByteArray("Adm,Name,Boarding,Parent\nV-1,Grace Mumbi,Boarder,Guardian\n") << QString()
        << QStringList{"V-1|Grace Mumbi||||||Guardian||Boarding"} << 0 << QStringList{noGender};
    // A list pasted together from two has its headings twice. The repeated line is skipped and
    // named, and the learners after it are read by the same columns as before.
    QTest::newRow("the heading line repeated below")
        << QByteArray("Adm No,Name,Gender\nR-1,One,F\nAdm No,Name,Gender\nR-2,Two,M\n") << QString()
        << QStringList{"R-1|One|Female|||", "R-2|Two|Male|||"} << 1
        << QStringList{"Row 3 reads as a line of headings, not a learner"};
    // Nothing is imported and nothing is skipped, which would look like an empty file. The note
    // says that headings were found and no learner.
    QTest::newRow("a heading line and no learner")
        << QByteArray("Adm No,Name,Gender\r\n") << QString() << QStringList{} << 0
        << QStringList{"The file holds a heading line and no learner below it"};
    // Two lines of empty cells follow the learner, one of them with blanks. They are neither
    // learners nor refusals, so the count of skipped stays 0.
    QTest::newRow("a spreadsheet's trailing row of empty cells is no row")
        << QByteArray("Adm No,Name,Gender\r\nE-11,One,F\r\n,,\r\n , ,\r\n") << QString()
        << QStringList{"E-11|One|Female|||"} << 0 << QStringList{noGrade};

    // Admission numbers by their common headings, or new ones said.
    QTest::newRow("ADMN") << QByteArray("ADMN,Name\n801,Alice Wambui\n802,Brian Kiptoo\n") << QString()
                          << QStringList{"801|Alice Wambui||||", "802|Brian Kiptoo||||"} << 0
                          << QStringList{noGender};
    QTest::newRow("Adm#") << QByteArray("Adm#,Name\n803,Carol Njeri\n") << QString()
                          << QStringList{"803|Carol Njeri||||"} << 0 << QStringList{noGender};
    // The number is drawn for the first row alone; the second keeps its own. The note speaks of
    // empty cells here and not of a missing column, so the user knows where to look.
    QTest::newRow("a number cell left empty")
        << QByteArray("Adm No,Name,Grade\n,Dan Mutua,Grade 7\n804,Eve Chebet,Grade 7\n") << QString()
        << QStringList{"ADM-2026-001|Dan Mutua||Grade 7 (JSS)||", "804|Eve Chebet||Grade 7 (JSS)||"} << 0
        << QStringList{
               "1 learner was given a new admission number (ADM-2026-001): their admission number cells "
               "are empty."};

    // A qualifier naming another person makes the column that person's.
    QTest::newRow("Name (Parent/Guardian) is not the learner's name")
        << QByteArray("Adm No,Name (Parent/Guardian),Gender,Grade\nA1,Mary Kamau,M,Grade 7\n") << QString()
        << QStringList{} << 1 << QStringList{"names no column for the learner's name"};
    // Both qualified columns are the guardian's, so the name and the phone go to the guardian's
    // fields. The ten fields of the expected row show them, with the default boarding status "Day"
    // at the end.
    QTest::newRow("Name (Parent/Guardian) beside the learner's name is the guardian's")
        << QByteArray(
               "Adm No,Name,Name (Parent/Guardian),Phone (Parent)\nA2,John Kamau,Mary Kamau,0712345602\n")
        << QString() << QStringList{"A2|John Kamau||||0712345602||Mary Kamau||Day"} << 0
        << QStringList{noGender};
    // The father's name stands before the learner's and is not taken for it. It is not stored as
    // the guardian's either, but named as not read.
    QTest::newRow("Name (Father) is named, never the learner's")
        << QByteArray("Adm No,Name (Father),Name\nA3,Joseph Kamau,John Kamau\n") << QString()
        << QStringList{"A3|John Kamau||||"} << 0
        << QStringList{"Columns not read (their headings name no learner field the import knows): 'Name "
                       "(Father)'."};

    // A date order the heading states, wherever it states it.
    QTest::newRow("DOB (YYYY/DD/MM)")
        << QByteArray("Adm,Name,DOB (YYYY/DD/MM)\nD-21,One,2013/05/03\nD-22,Two,2013/25/03\n"
                      "D-23,Three,2013/03/25\n")
        << QString() << QStringList{"D-21|One|||2013-03-05|", "D-22|Two|||2013-03-25|"} << 1
        << QStringList{
               "Row 4, column 3 (DOB (YYYY/DD/MM)): '2013/03/25' is not a date written as the heading "
               "states (YYYY/DD/MM)"};
    // The stated order holds whatever stands between the numbers, strokes or dashes.
    QTest::newRow("Date of Birth (DD-MM-YYYY)")
        << QByteArray("Adm,Name,Date of Birth (DD-MM-YYYY)\nD-24,One,05-03-2013\n") << QString()
        << QStringList{"D-24|One|||2013-03-05|"} << 0 << QStringList{noGender};
    // Years of two digits are placed in the century that makes sense for a date of birth: 13
    // becomes 2013 and 99 becomes 1999.
    QTest::newRow("DOB (MM/DD/YY)") << QByteArray(
        "Adm,Name,DOB (MM/DD/YY)\nD-25,One,05/03/13\nD-26,Two,12/31/99\n")
                                    << QString()
                                    << QStringList{"D-25|One|||2013-05-03|", "D-26|Two|||1999-12-31|"} << 0
                                    << QStringList{noGender};
    QTest::newRow("DOB (Day/Month/Year)")
        << QByteArray("Adm,Name,DOB (Day/Month/Year)\nD-27,One,05/03/2013\n") << QString()
        << QStringList{"D-27|One|||2013-03-05|"} << 0 << QStringList{noGender};
    // The heading states an order that the import cannot read, so it cannot rely on its own guess.
    // 25/03/2013 is stored because no other reading is possible. 2013-03-05 is refused, although
    // it would pass under a heading that states nothing.
    QTest::newRow("an order stated in another language is not understood")
        << QByteArray("Adm,Name,DOB (jj/mm/aaaa)\nD-28,One,05/03/2013\nD-29,Two,25/03/2013\n"
                      "D-30,Three,2013-03-05\n")
        << QString() << QStringList{"D-29|Two|||2013-03-25|"} << 2
        << QStringList{"Row 2, column 3 (DOB (jj/mm/aaaa)): '05/03/2013' could be read day first or month "
                       "first, and the order the heading states ('jj/mm/aaaa') is not understood",
               "Row 4, column 3 (DOB (jj/mm/aaaa)): '2013-03-05' could be read"};
    QTest::newRow("an order in words the import does not know")
        << QByteArray("Adm,Name,DOB (siku/mwezi/mwaka)\nD-31,One,05/03/2013\n") << QString() << QStringList{}
        << 1 << QStringList{"('siku/mwezi/mwaka') is not understood"};
    // Two headings speak of the date of birth, one of them in words the import does not know. The
    // unknown one refuses the file before the dates are looked at.
    QTest::newRow("a date heading in words the import does not know refuses the file")
        << QByteArray("Adm,Name,Tarehe ya Kuzaliwa,DOB (siku/mwezi/mwaka)\nD-31,One,,05/03/2013\n")
        << QString() << QStringList{} << 1
        << QStringList{"does not know the heading(s) 'Tarehe ya Kuzaliwa'"};
    // A heading that offers two forms: each date is read by the form its
    // own year's place picks; two forms that disagree are not understood.
    QTest::newRow("DOB (dd/mm/yyyy or yyyy-mm-dd)")
        << QByteArray("Adm,Name,Date of Birth (dd/mm/yyyy or yyyy-mm-dd)\nD-34,One,05/03/2013\n"
                      "D-35,Two,2013-03-05\n")
        << QString() << QStringList{"D-34|One|||2013-03-05|", "D-35|Two|||2013-03-05|"} << 0
        << QStringList{noGender};
    // The year stands last in both forms, so it cannot pick between them, and they disagree on the
    // rest. Dates with one possible reading are stored, and the others are refused with the
    // heading's words.
    QTest::newRow("DOB (dd/mm/yyyy or mm/dd/yyyy) is not understood")
        << QByteArray("Adm,Name,DOB (dd/mm/yyyy or mm/dd/yyyy)\nD-36,One,05/03/2013\nD-37,Two,25/03/2013\n")
        << QString() << QStringList{"D-37|Two|||2013-03-25|"} << 1
        << QStringList{
               "Row 2, column 3 (DOB (dd/mm/yyyy or mm/dd/yyyy)): '05/03/2013' could be read day first "
               "or month first, and the order the heading states ('dd/mm/yyyy or mm/dd/yyyy') is not "
               "understood"};
    // The words in the brackets are no order, so the column decides as if they were not there.
    // 25/03/2013 shows that the day comes first, and 05/03/2013 follows it.
    QTest::newRow("a qualifier that states no order leaves it to the column")
        << QByteArray("Adm,Name,DOB (as per certificate)\nD-32,One,25/03/2013\nD-33,Two,05/03/2013\n")
        << QString() << QStringList{"D-32|One|||2013-03-25|", "D-33|Two|||2013-03-05|"} << 0
        << QStringList{noGender};

    // Two headings of one field: the one that names it better is read.
    QTest::newRow("Tel and Mobile: the mobile")
        << QByteArray("Adm,Name,Tel,Mobile\nT-11,One,0201234567,0712345678\n") << QString()
        << QStringList{"T-11|One||||0712345678"} << 0
        << QStringList{"'Tel' (column 4 names the guardian's phone more exactly)"};
    // "Grade" is the field's own heading and "Class" an alias, so "7 East" is not read and no
    // stream is stored from it. The note tells the user which column was left out.
    QTest::newRow("Grade and Class: the grade")
        << QByteArray("Adm,Name,Grade,Class\nC-11,One,Grade 7,7 East\n") << QString()
        << QStringList{"C-11|One||Grade 7 (JSS)||"} << 0
        << QStringList{"'Class' (column 3 names the grade more exactly)"};
    // The same rule for the guardian's name: the exact heading wins over the parent's, although it
    // stands further right.
    QTest::newRow("Guardian's Name and Parent's Name: the guardian's")
        << QByteArray("Adm,Name,Parent's Name,Guardian's Name\nC-12,One,Rose,Ruth\n") << QString()
        << QStringList{"C-12|One||||||Ruth||Day"} << 0
        << QStringList{"'Parent's Name' (column 4 names the guardian's name more exactly)"};
    QTest::newRow("M/F, Class Name") << QByteArray("Adm,Name,M/F,Class Name\nC-13,One,F,Grade 8\n")
                                     << QString() << QStringList{"C-13|One|Female|Grade 8 (JSS)||"} << 0
                                     << QStringList{noStream};
    // The cell is taken apart: "7 East" is a grade and a stream, "7E" too without a blank, and
    // "North" is a stream alone. The last learner is stored without a grade, and the note says
    // why.
    QTest::newRow("Class/Stream gives the grade and the stream")
        << QByteArray("Adm,Name,Class/Stream\nC-14,One,7 East\nC-15,Two,Grade 8 West\nC-16,Three,7E\n"
                      "C-17,Four,North\n")
        << QString()
        << QStringList{"C-14|One||Grade 7 (JSS)|||East|||Day", "C-15|Two||Grade 8 (JSS)|||West|||Day",
               "C-16|Three||Grade 7 (JSS)|||E|||Day", "C-17|Four|||||North|||Day"}
        << 0
        << QStringList{
               "1 learner(s) were stored without a grade: their 'Class/Stream' cell names a stream and "
               "no grade."};
    // A class column may hold the stream too: "7E" under "Class" is grade 7,
    // stream E; a stream column beside it must agree, and a class that names
    // no grade is still refused.
    QTest::newRow("Class 7E gives the grade and the stream")
        << QByteArray("Adm,Name,Class\nC-20,One,7E\nC-21,Two,Grade 8 West\nC-22,Three,7\n") << QString()
        << QStringList{"C-20|One||Grade 7 (JSS)|||E|||Day", "C-21|Two||Grade 8 (JSS)|||West|||Day",
               "C-22|Three||Grade 7 (JSS)||||||Day"}
        << 0 << QStringList{noGender};
    // C-23 agrees with its stream column. C-24 names E and West, and the import does not choose
    // between them. C-25 takes the stream from the class because its own cell is empty, and C-26
    // has no grade in the cell at all.
    QTest::newRow("Class 7E beside a Stream column")
        << QByteArray("Adm,Name,Class,Stream\nC-23,One,7E,E\nC-24,Two,7E,West\nC-25,Three,7E,\n"
                      "C-26,Four,Blue\n")
        << QString()
        << QStringList{"C-23|One||Grade 7 (JSS)|||E|||Day", "C-25|Three||Grade 7 (JSS)|||E|||Day"} << 2
        << QStringList{"Row 3, column 3 (Class): '7E' names another stream (E) than column 4 (Stream)",
               "Row 5, column 3 (Class): 'Blue' names no grade"};
    // A school's letterhead, as a report or a PDF copied into a sheet puts
    // it, may run past the first ten lines.
    QTest::newRow("a letterhead of eleven lines above the headings")
        << QByteArray("Kilimani Primary School,,,,,\nP.O. Box 1234-00100 Nairobi,,,,,\n"
                      "Tel: 0712 345 678,,,,,\nEmail: info@kilimani.ac.ke,,,,,\n"
                      "Motto: Strive for Excellence,,,,,\n,,,,,\nCLASS LIST 2026,,,,,\nGRADE 7 EAST,,,,,\n"
                      "Class Teacher: Mrs Otieno,,,,,\nPrinted on 12/01/2026,,,,,\n,,,,,\n"
                      "Adm No,Name,Gender,Grade,Stream,Guardian Phone\n"
                      "ADM-991,John Kamau,M,Grade 7,East,0712345711\n")
        << QString() << QStringList{"ADM-991|John Kamau|Male|Grade 7 (JSS)||0712345711|East|||Day"} << 0
        << QStringList{"Passed over as a title above the heading line: line 1 'Kilimani Primary School'"};
    // The ten lines above the headings have two filled cells each, so they look like rows and not
    // like titles. Reading them by place would store them as learners; the whole file is refused
    // instead, and the 12 skipped are its lines, the heading line included.
    QTest::newRow("a heading line past the lines searched is never read by position")
        << QByteArray("Report:,Class List 1\nTerm:,1\nYear:,2026\nPage:,1 of 1\nPrinted:,12/01/2026\n"
                      "User:,admin 1\nSchool:,Code 101\nClass:,Grade 7\nStream:,East 1\nCount:,2\n"
                      "Adm No,Name,Gender,Grade,Stream,Guardian Phone\n"
                      "ADM-991,John Kamau,M,Grade 7,East,0712345711\n")
        << QString() << QStringList{} << 12
        << QStringList{"Line 11 reads as a heading line, but it stands below rows that are not headings"};
    // A merged cell of a class sheet gives its grade and stream to its first
    // row only: the rows below are stored without them, and told.
    QTest::newRow("merged grade and stream cells: the empty ones are told, never filled in")
        << QByteArray("Adm No,Name,Gender,Grade,Stream\nADM-1,John Kamau,M,Grade 7,East\n"
                      "ADM-2,Mary Wanjiku,F,,\nADM-3,Peter Otieno,,,\n")
        << QString()
        << QStringList{"ADM-1|John Kamau|Male|Grade 7 (JSS)||", "ADM-2|Mary Wanjiku|Female|||",
               "ADM-3|Peter Otieno||||"}
        << 0
        << QStringList{"1 learner(s) were stored without a gender: their Gender cell is empty",
               "2 learner(s) were stored without a grade: their Grade cell is empty (a merged cell fills "
               "its first row only).",
               "2 learner(s) were stored without a stream: their Stream cell is empty"};
    // The two columns both speak of the grade and have to agree. C-19 says 7 in one and 8 in the
    // other and is refused, while C-18 gets its stream from the second.
    QTest::newRow("Class/Stream beside a Grade column must agree with it")
        << QByteArray("Adm,Name,Grade,Class/Stream\nC-18,One,Grade 7,7 East\nC-19,Two,Grade 7,8 West\n")
        << QString() << QStringList{"C-18|One||Grade 7 (JSS)|||East|||Day"} << 1
        << QStringList{"Row 3, column 4 (Class/Stream): '8 West' names another grade than column 3 (Grade)"};

    // A column the import did not know was named and the row stored as if
    // it said nothing: the learner's own name under "Child's Name" while
    // "Name (Mama)" was stored as the name, a Status of Transferred Out or
    // Deceased admitted as Active, a whole name joined with its parts
    // ("John Kamau Kamau"), numbered headings read by position, group and
    // total rows admitted as learners.
    const QString unknownHeadings = QStringLiteral("The import does not know the heading(s) ");
    // The surname is the end of the full name already, so it adds nothing. Joining the two would
    // have stored it twice.
    QTest::newRow("a whole name beside its surname is not joined")
        << QByteArray("Adm No,Full Name,Surname\nW-1,John Kamau,Kamau\n") << QString()
        << QStringList{"W-1|John Kamau||||"} << 0 << QStringList{noGender};
    QTest::newRow("a whole name beside its first name and surname")
        << QByteArray("Adm No,Name,First Name,Surname\nW-2,John Kamau,John,Kamau\n") << QString()
        << QStringList{"W-2|John Kamau||||"} << 0 << QStringList{noGender};
    // The columns contradict each other, and the import cannot tell which one is wrong. The note
    // quotes both with their places, and the next row, where they agree, is stored.
    QTest::newRow("a surname that is not in the whole name refuses the row")
        << QByteArray("Adm No,Full Name,Surname\nW-3,John Kamau,Otieno\nW-4,Mary Atieno,Atieno\n")
        << QString() << QStringList{"W-4|Mary Atieno||||"} << 1
        << QStringList{
               "Row 2: the name 'John Kamau' (column 2, 'Full Name') does not hold 'Otieno' (column 3, "
               "'Surname'); the row was not imported."};
    // Words for other people in several languages and spellings, with a number attached in one
    // case. Each word gives two cases, one with a column for the learner's name beside it and one
    // without.
    for (const char *person :
        {"Mama", "Baba", "Emergency Contact", "Contact Person", "Guardian1", "Stepmother", "Spouse"}) {
        // "Child's Name" is not known to the import, so the file is refused naming it. What must
        // not happen is that the other column is taken for the name because it is the one that can
        // be read.
        QTest::newRow(qPrintable(QStringLiteral("the learner's name under Child's Name, Name (%1) beside it")
                                     .arg(QLatin1String(person))))
            << QStringLiteral("Adm No,Child's Name,Name (%1)\nM-1,John Kamau,Mary Kamau\n")
                   .arg(QLatin1String(person))
                   .toUtf8()
            << QString() << QStringList{} << 1 << QStringList{unknownHeadings + "'Child's Name'"};
        // The bracket points to another person, so the file has no column for the learner's name.
        // It is refused, and the note names the column it did find.
        QTest::newRow(
            qPrintable(QStringLiteral("Name (%1) alone is never the learner's").arg(QLatin1String(person))))
            << QStringLiteral("Adm No,Name (%1),Gender\nM-2,Mary Kamau,F\n")
                   .arg(QLatin1String(person))
                   .toUtf8()
            << QString() << QStringList{} << 1
            << QStringList{QStringLiteral("'Name (%1)'").arg(QLatin1String(person))};
    }
    QTest::newRow("a column the import does not know refuses the file")
        << QByteArray("Adm No,Name,Learner Code\nK-1,John Kamau,X-77\n") << QString() << QStringList{} << 1
        << QStringList{unknownHeadings + "'Learner Code'"};
    // The number and the full stop before each heading are left out of the comparison. The columns
    // stand in another order than the usual one, so reading them by place would swap the name and
    // the number.
    QTest::newRow("numbered headings are read by their names")
        << QByteArray("1. Name,2. Adm No,3. Gender\nJohn Kamau,ADM-933,M\n") << QString()
        << QStringList{"ADM-933|John Kamau|Male|||"} << 0 << QStringList{noGrade};
    // These are the names a spreadsheet gives to columns without headings. They say nothing about
    // the cells below, and the import does not fall back on their order.
    QTest::newRow("a spreadsheet's Column1 headings are no headings the import knows")
        << QByteArray("Column1,Column2,Column3\nADM-934,John Kamau,M\n") << QString() << QStringList{} << 1
        << QStringList{"Line 1 reads as a heading line, but the import knows none of its headings"};
    // Four of the five refused rows fill one cell, which cannot be a number and a name. "Total,2,"
    // fills two and would pass for a learner called 2, so it is known by its first word.
    QTest::newRow("group and total rows are no learners")
        << QByteArray("Adm No,Name,Gender\nBOYS,,\nG-1,John Kamau,M\nGIRLS,,\nG-2,Mary Atieno,F\n"
                      "Grade 7 East,,\nTOTAL: 2,,\nTotal,2,\n")
        << QString() << QStringList{"G-1|John Kamau|Male|||", "G-2|Mary Atieno|Female|||"} << 5
        << QStringList{"Row 2 fills one cell ('BOYS')", "Row 4 fills one cell ('GIRLS')",
               "Row 6 fills one cell ('Grade 7 East')", "Row 7 fills one cell ('TOTAL: 2')",
               "Row 8 reads as a total"};
    // With the name first, "Total" stands where a learner's name would and 1 where the number
    // would. The row is still a total.
    QTest::newRow("a total row with the name column first")
        << QByteArray("Name,Adm No,Gender\nJohn Kamau,G-3,M\nTotal,1,\n") << QString()
        << QStringList{"G-3|John Kamau|Male|||"} << 1 << QStringList{"Row 3 reads as a total"};
    // The words in brackets say neither that the name is the learner's nor that it is another
    // person's. Such a heading is treated as unknown, and the file is refused.
    QTest::newRow("a name qualified by words other than the learner's own is not known")
        << QByteArray("Adm No,Name (Previous School),Gender\nQ-5,Hill Academy,F\n") << QString()
        << QStringList{} << 1 << QStringList{"does not know the heading(s) 'Name (Previous School)'"};
    QTest::newRow("an admission number qualified by other words is not known")
        << QByteArray("Adm No (Previous School),Name\nQ-6,Amina Hassan\n") << QString() << QStringList{} << 1
        << QStringList{"does not know the heading(s) 'Adm No (Previous School)'"};
    // The total is looked for in each cell and not just in the first. Without that, the row ",
    // Total: 1," would be given a new admission number and stored.
    QTest::newRow("a total row written under the name, its number cell empty")
        << QByteArray("Adm No,Name,Gender\nG-4,John Kamau,M\n,Total: 1,\n,,Total 1\n") << QString()
        << QStringList{"G-4|John Kamau|Male|||"} << 2
        << QStringList{"Row 3 reads as a total (', Total: 1,')", "Row 4 reads as a total"};
    // The word has to stand alone: a name that merely begins with its letters belongs to a
    // learner.
    QTest::newRow("a name beginning with Total under the name is a learner")
        << QByteArray("Adm No,Name\nG-5,Totala Wanjiru\n") << QString()
        << QStringList{"G-5|Totala Wanjiru||||"} << 0 << QStringList{};
    // An admitted learner is stored as Active, so a row that says otherwise would be changed by
    // the import. The four other words are refused, and so is the empty cell, as the file has a
    // status column and says nothing in it.
    QTest::newRow("only an active learner is admitted")
        << QByteArray(
               "Adm No,Name,Status\nS-1,Amina Hassan,Active\nS-2,Baraka Mwangi,Transferred Out\n"
               "S-3,Chebet Kiprop,Left\nS-4,Dan Mutua,Deceased\nS-5,Eve Njeri,\nS-6,Faith Wambui,current\n")
        << QString() << QStringList{"S-1|Amina Hassan||||", "S-6|Faith Wambui||||"} << 4
        << QStringList{
               "Row 3, column 3 (Status): 'Transferred Out' is no status of a learner who is enrolled",
               "Row 4, column 3 (Status): 'Left'", "Row 5, column 3 (Status): 'Deceased'",
               "Row 6, column 3 (Status) is blank, and only a learner whose status is Active"};
    // A blank or a no-break space at the end and capitals do not change the word. The refused ones
    // hold "Active" as a part or look like it, so the whole cell has to match.
    QTest::newRow("Active as spreadsheets spell it; other words are refused")
        << QByteArray("Adm No,Name,Status\nS-7,One,active \nS-8,Two,ACTIVE\nS-9,Three,Active\xC2\xA0\n"
                      "S-10,Four,Inactive\nS-11,Five,Not Active\nS-12,Six,Active (Transferred)\n"
                      "S-13,Seven,Actif\nS-14,Eight,Amehamia\n")
        << QString() << QStringList{"S-7|One||||", "S-8|Two||||", "S-9|Three||||"} << 5
        << QStringList{"'Inactive' is no status", "'Not Active' is no status",
               "'Active (Transferred)' is no status", "'Actif' is no status", "'Amehamia' is no status"};
    // The grade is read from the Grade column, and the other one is not used to fill the gap. The
    // row is refused with both cells named, because storing it without a grade would hide that the
    // file has one.
    QTest::newRow("an empty grade beside a filled class")
        << QByteArray("Adm No,Name,Grade,Class\nC-11,One,,7\nC-12,Two,Grade 7,7\n") << QString()
        << QStringList{"C-12|Two||Grade 7 (JSS)||"} << 1
        << QStringList{"Row 2, column 3 (Grade) is empty, and column 4 (Class) says '7'"};
    // Yes and No are answers to the heading, and B is short for boarding. They are stored in the
    // program's two words, and "Maybe" refuses its row.
    QTest::newRow("a boarding status is stored as the program keeps it")
        << QByteArray("Adm No,Name,Boarding\nB-11,One,Yes\nB-12,Two,No\nB-13,Three,B\nB-14,Four,Maybe\n")
        << QString()
        << QStringList{"B-11|One||||||||Boarding", "B-12|Two||||||||Day Scholar",
               "B-13|Three||||||||Boarding"}
        << 1 << QStringList{"Row 5, column 3 (Boarding): 'Maybe' is not a boarding status"};
    // The invisible character is taken out, so the number is stored as the user sees it. A line
    // break can be seen and may be a mistake in the file, so that row is refused and not repaired.
    QTest::newRow("an invisible character and a line break in an admission number")
        << QByteArray("Adm No,Name\nZ\xE2\x80\x8B-1,One\n\"Z-\n2\",Two\n") << QString()
        << QStringList{"Z-1|One||||"} << 1 << QStringList{"holds a line break"};
    // The literal is cut in two because a hexadecimal escape in C++ takes in all the hexadecimal
    // digits that follow it. Joined, the 6004 would belong to the escape and not to the text.
    QTest::newRow("a no-break space inside an admission number is the space a later file types")
        << QByteArray("Adm No,Name\nADM\xC2\xA0"
                      "6004,One\n")
        << QString() << QStringList{"ADM 6004|One||||"} << 0 << QStringList{};
}

// Takes a file the way the program does, from bytes to text to learners, and compares all rows of
// the table in the order they were stored.
void TestCsvImports::learnerFilesOtherProgramsWrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, stored);
    QFETCH(QStringList, learners);
    QFETCH(int, skipped);
    QFETCH(QStringList, notes);
    if (!stored.isEmpty())
        QVERIFY(insertLearner(stored));
    // The decoder is given the bytes and the import just the text, so a case with a wrong encoding
    // fails in the stored names and not in this call.
    const CsvImportResult result
        = DatabaseManager::instance().importStudentsCsv(orvanta::decodeImportText(file).text);
    // A learner of ten fields is compared with the stream, guardian's name,
    // pathway and boarding status as well.
    const QStringList shortRows = storedRowsOf(QStringLiteral(
        "SELECT admission_no || '|' || full_name || '|' || gender || '|' || grade_level || '|' "
        "|| dob || '|' || guardian_phone FROM students ORDER BY id"));
    // In SQL a null makes the whole joined text null, so a row with a null field would come back
    // empty and fail the comparison. The first six fields are the same as in the short form.
    const QStringList longRows = storedRowsOf(QStringLiteral(
        "SELECT admission_no || '|' || full_name || '|' || gender || '|' || grade_level || '|' "
        "|| dob || '|' || guardian_phone || '|' || stream || '|' || guardian_name || '|' || "
        "pathway || '|' || boarding_status FROM students ORDER BY id"));
    QStringList got;
    // A row of ten fields has nine bars and one of six has five, so the expected row tells which
    // form to compare with. value() gives an empty string past the end of the list, and rows that
    // were not expected are then shown in the short form.
    for (int i = 0; i < shortRows.size(); ++i)
        got << (learners.value(i).count(QLatin1Char('|')) > 5 ? longRows.value(i) : shortRows.at(i));
    QCOMPARE(got, learners);
    // A learner stored before the import is in the list of expected rows but was not imported, so
    // it is taken off.
    QCOMPARE(result.imported, int(learners.size()) - (stored.isEmpty() ? 0 : 1));
    QCOMPARE(result.skipped, skipped);
    const QString missing = missingFragments(result.notes, notes);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// Mark sheets as teachers keep them: a first column named as they name it,
// the same mark given twice, cells that are not scores, a decimal comma.
void TestCsvImports::markSheetsOtherProgramsWrite_data()
{
    // `marks` holds the stored marks as number, subject and score, in the order they were stored.
    // Three learners are there for each case: A-1 and 00123 in Grade 7, and F3-1 under the 8-4-4
    // curriculum.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("marks"); // admission, subject, score
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("notes");

    // "Name" is passed over as a learner's column, and the headings after it are subjects. The
    // English mark is stored under the name of the learner's catalogue.
    QTest::newRow("first column Learner Adm No")
        << QByteArray("Learner Adm No,Name,Mathematics,English\nA-1,Jane,55,61\n")
        << QStringList{"A-1 Mathematics 55", "A-1 English Language 61"} << 0 << QStringList{};
    // The mark's three bytes are a literal of their own: the "A" that follows is a hexadecimal
    // digit and would otherwise be taken into the last escape.
    QTest::newRow("a plural name heading is passed over, not a subject")
        << QByteArray("\xEF\xBB\xBF"
                      "Adm No,Names of Pupils,Mathematics,Class Position,Mean Points\r\n"
                      "A-1,Jane,55,3,7\r\n")
        << QStringList{"A-1 Mathematics 55"} << 0
        << QStringList{"Columns 'Class Position', 'Mean Points' are not subjects and were not imported."};
    // A subject's heading with its maximum: English out of 100, Kiswahili
    // out of 50 (stored out of 100); a score above the stated maximum is
    // refused.
    QTest::newRow("ENG (100), KIS (/50)")
        << QByteArray(
               "Adm No,Name,ENG (100),KIS (/50),MAT (out of 60)\nA-1,Jane,61,40,45\n00123,Otis,70,55,30\n")
        << QStringList{"A-1 English Language 61", "A-1 Kiswahili Lugha 80", "A-1 Mathematics 75"} << 1
        << QStringList{"Column(s) 'KIS (/50)', 'MAT (out of 60)' were read out of the maximum their headings "
                       "state",
               "'55' is not a score from 0 to 50, so no mark of the row was imported"};
    // The rows are counted with the heading line, so the two marks stand on rows 2 and 3. The
    // later one is stored and the earlier counts as skipped.
    QTest::newRow("the same learner and subject twice")
        << QByteArray("AdmissionNo,Subject,Score\nA-1,Mathematics,55\nA-1,Mathematics,60\n")
        << QStringList{"A-1 Mathematics 60"} << 1
        << QStringList{"Row 2 gave way to row 3: both give Mathematics for Admission No 'A-1'"};
    // The row gives 40 and 45 for one subject, and either could be the right one. Both are left
    // out and counted, while Mathematics in the same row is stored: the conflict stays with its
    // columns.
    QTest::newRow("two columns of one subject are refused, neither guessed")
        << QByteArray("Adm No,English,English Language,Mathematics\nA-1,40,45,50\n")
        << QStringList{"A-1 Mathematics 50"} << 2
        << QStringList{"Columns 'English' and 'English Language' both give English Language, and which holds "
                       "a mark is not guessed: where a row fills more than one of them, none was imported "
                       "(2 mark(s))."};
    // Each learner sits one religious education paper: a row that fills one
    // of the columns says which holds its mark.
    QTest::newRow("CRE and IRE columns, each row filling one")
        << QByteArray("ADM NO,NAME,ENG,CRE,IRE,HRE,TOT\r\nA-1,Jane,60,68,,,128\r\n"
                      "F3-1,Otieno,51,,58,,109\r\n")
        << QStringList{"A-1 English Language 60", "A-1 Religious Education (CRE/IRE) 68", "F3-1 English 51",
               "F3-1 CRE / IRE 58"}
        << 0 << QStringList{"Column 'TOT' is not a subject"};
    // For A-1 the dash is no mark, so just one of the columns is filled and 68 is stored. F3-1
    // fills both and loses both. With the dash that makes three skipped.
    QTest::newRow("CRE and IRE both filled in one row: that row's are refused")
        << QByteArray("ADM NO,CRE,IRE\nA-1,68,-\nF3-1,58,59\n")
        << QStringList{"A-1 Religious Education (CRE/IRE) 68"} << 3
        << QStringList{"Row 2, column 3 (IRE): '-' is not a score",
               "Columns 'CRE' and 'IRE' both give CRE / IRE, and which holds a mark is not guessed: where a "
               "row fills more than one of them, none was imported (2 mark(s))."};
    // "ABS", "-" and "X" say that no mark was given, but "55%" is an attempt at one that cannot be
    // read, and that refuses the row. The count is 1 for the row and not 4 for its cells.
    QTest::newRow("cells that are not scores")
        << QByteArray("Adm No,Mathematics,English,Kiswahili,Integrated Science\nA-1,ABS,-,X,55%\n")
        << QStringList{} << 1
        << QStringList{
               "Row 2, column 5 (Integrated Science): '55%' is not a score from 0 to 100, so no mark of "
               "the row was imported"};
    // The same row with a score that can be read. It is stored, and the three other cells are
    // counted and named one by one.
    QTest::newRow("marks not given beside a mark")
        << QByteArray("Adm No,Mathematics,English,Kiswahili,Integrated Science\nA-1,ABS,-,X,55\n")
        << QStringList{"A-1 Integrated Science 55"} << 3
        << QStringList{"Row 2, column 2 (Mathematics): 'ABS' is not a score",
               "Row 2, column 3 (English): '-'", "Row 2, column 4 (Kiswahili): 'X'"};
    // The comma splits 55,5 into two cells, so the row has one more than the heading line. Stored,
    // it would have been a mark of 55.
    QTest::newRow("unquoted decimal comma under a header")
        << QByteArray("AdmissionNo,Subject,Score\nA-1,Mathematics,55,5\nA-1,English,70\n")
        << QStringList{"A-1 English Language 70"} << 1
        << QStringList{"Row 2 has 4 cells but the heading line has 3"};
    // Without a heading line there is no width to compare with, and a fourth cell may be a remark,
    // as "Good" is in row 2. A number there, right after the score, is what gives the decimal
    // comma away.
    QTest::newRow("unquoted decimal comma without a header")
        << QByteArray("A-1,Mathematics,55,5\nA-1,English,70,Good\n") << QStringList{"A-1 English Language 70"}
        << 1 << QStringList{"Row 1: '55,5' may be a score written with a decimal comma"};
    // 123 is matched with the stored 00123, and the mark goes to that learner. Here the number is
    // used to find a learner; the learner import uses the same likeness to refuse a duplicate.
    QTest::newRow("admission number without its leading zeros")
        << QByteArray("Adm No,Subject,Score\n123,Mathematics,48\n") << QStringList{"00123 Mathematics 48"}
        << 0 << QStringList{};
    QTest::newRow("one subject a file") << QByteArray("Adm No,Mathematics\nA-1,55\n")
                                        << QStringList{"A-1 Mathematics 55"} << 0 << QStringList{};
    // "No." is a serial number when an admission column stands beside it. The 1 under it is not
    // looked up as a learner.
    QTest::newRow("a serial No. column first") << QByteArray("No.,Adm No,Name,Mathematics\n1,A-1,Jane,60\n")
                                               << QStringList{"A-1 Mathematics 60"} << 0 << QStringList{};
    QTest::newRow("Student ID first")
        << QByteArray("Student ID,Mathematics,English\nA-1,61,62\n")
        << QStringList{"A-1 Mathematics 61", "A-1 English Language 62"} << 0 << QStringList{};
    // Here "No." is the one column with numbers, and still it is not used for the learner. A
    // serial number could be another learner's admission number, so the sheet is refused.
    QTest::newRow("headings without an admission column")
        << QByteArray("No.,Name,Mathematics\n1,Jane,60\n") << QStringList{} << 1
        << QStringList{"The heading line names no admission number column"};
    // Name and Total are both no subjects, and without one there is nothing to store. The 60 is a
    // valid score, which makes the refusal visible.
    QTest::newRow("headings without a subject")
        << QByteArray("AdmissionNo,Name,Total\nA-1,Jane,60\n") << QStringList{} << 1
        << QStringList{"Column 'Total' is not a subject", "The heading line names no subject"};
    QTest::newRow("a long sheet with a name column")
        << QByteArray("Adm No,Name,Subject,Score\nA-1,Jane,Mathematics,70\n")
        << QStringList{"A-1 Mathematics 70"} << 0 << QStringList{};
    // The columns of a long sheet are found by their headings as well. "Marks" stands for the
    // score, and the number comes third.
    QTest::newRow("a long sheet in another order")
        << QByteArray("Subject,Marks,Adm No,Remarks\nMathematics,71,A-1,Good\n")
        << QStringList{"A-1 Mathematics 71"} << 0 << QStringList{};
    QTest::newRow("a long sheet without a score column")
        << QByteArray("Adm No,Subject,Grade\nA-1,Mathematics,A\n") << QStringList{} << 1
        << QStringList{"names a subject column but no score column"};
    // Each score is brought to a scale of 100: 45 of 50 is 90. 55 is above its maximum of 50 and
    // is refused, and where the maximum is empty the score counts out of 100, so 30 stays 30.
    QTest::newRow("Out Of is each score's maximum")
        << QByteArray("Adm No,Subject,Score,Out Of\nA-1,Mathematics,45,50\nA-1,English,55,50\n"
                      "A-1,Kiswahili,30,\n")
        << QStringList{"A-1 Mathematics 90", "A-1 Kiswahili Lugha 30"} << 1
        << QStringList{"Column 'Out Of' was read as each score's maximum",
               "Row 3, column 3 (Score): '55' is not a score from 0 to 50"};
    // Three refusals with three reasons: a score above the range, an empty subject and an empty
    // score. In a long sheet an empty score is told, where an empty cell in a wide one is passed
    // over.
    QTest::newRow("long-sheet refusals name the cell")
        << QByteArray("AdmissionNo,Subject,Score\nA-1,Mathematics,105\nA-1,,50\nA-1,English,\n")
        << QStringList{} << 3
        << QStringList{"Row 2, column 3 (Score): '105' is not a score from 0 to 100",
               "Row 3, column 2 (Subject) is empty", "Row 4, column 3 (Score) is empty"};
    QTest::newRow("a tab after a comma header") << QByteArray("Adm No,Mathematics\t\nA-1,66\n")
                                                << QStringList{"A-1 Mathematics 66"} << 0 << QStringList{};
    // X-9 stands under an alias and A-1 under the field's own heading, so the second column is
    // used. X-9 is no learner, and its use would have stored nothing.
    QTest::newRow("two admission columns: the own heading wins")
        << QByteArray("Adm No,AdmissionNo,Mathematics\nX-9,A-1,50\n") << QStringList{"A-1 Mathematics 50"}
        << 0 << QStringList{};
    // Both columns hold the same number here, yet the sheet is refused, since the headings are
    // judged before the cells.
    QTest::newRow("two admission columns named equally: refused")
        << QByteArray("Adm No,Adm,Mathematics\nA-1,A-1,50\n") << QStringList{} << 1
        << QStringList{"Columns 1 'Adm No' and 2 'Adm' both name the admission number"};
    QTest::newRow("Unicode Text mark sheet")
        << utf16le(QStringLiteral("Adm No\tName\tMathematics\r\nA-1\tJane\t66\r\n"), true)
        << QStringList{"A-1 Mathematics 66"} << 0 << QStringList{};
    QTest::newRow("UTF-16 without byte-order mark")
        << utf16le(QStringLiteral("A-1,Mathematics,66\r\n"), false) << QStringList{"A-1 Mathematics 66"} << 0
        << QStringList{};

    // A subject is named by its name, its code or a listed abbreviation,
    // never by the start of a name; a broadsheet's summary columns are
    // named as what they are.
    QTest::newRow("CRE is religious education, never Creative Arts")
        << QByteArray("Adm No,Name,CRE\nA-1,Jane,68\n") << QStringList{"A-1 Religious Education (CRE/IRE) 68"}
        << 0 << QStringList{};
    // The scores run from 60 to 68 in the order of the columns, so a subject that was read from
    // its neighbour would show at once. The four headings at the end are named in one note, and
    // their cells are not counted as skipped.
    QTest::newRow("a CBC broadsheet with its summary abbreviations")
        << QByteArray("ADM,NAME,ENG,KIS,MAT,INT SCI,SST,PRE-TECH,AGRI,CAS,CRE,TOT,MN,P,R\r\n"
                      "A-1,Jane,60,61,62,63,64,65,66,67,68,576,64,5,2\r\n")
        << QStringList{"A-1 English Language 60", "A-1 Kiswahili Lugha 61", "A-1 Mathematics 62",
               "A-1 Integrated Science 63", "A-1 Social Studies & Citizenship 64",
               "A-1 Pre-Technical & Computer Studies 65", "A-1 Agriculture & Nutrition 66",
               "A-1 Creative Arts & Sports 67", "A-1 Religious Education (CRE/IRE) 68"}
        << 0 << QStringList{"Columns 'TOT', 'MN', 'P', 'R' are not subjects and were not imported."};
    // PHY is Physics and has 64, while P has 9. If P led to the same subject, the two columns
    // would be in conflict and the mark would be lost. BST, AGR and COMP are in this list and not
    // in the one of the case before.
    QTest::newRow("an 8-4-4 broadsheet: P is the points, never Physics")
        << QByteArray("ADM,NAME,ENG,KIS,MAT,BIO,CHE,PHY,HIS,GEO,CRE,BST,AGR,COMP,TOT,MG,P,POS\n"
                      "F3-1,Otieno,51,52,53,54,55,64,56,57,58,59,60,61,700,B,9,1\n")
        << QStringList{"F3-1 English 51", "F3-1 Kiswahili 52", "F3-1 Mathematics 53", "F3-1 Biology 54",
               "F3-1 Chemistry 55", "F3-1 Physics 64", "F3-1 History & Government 56", "F3-1 Geography 57",
               "F3-1 CRE / IRE 58", "F3-1 Business Studies 59", "F3-1 Agriculture 60",
               "F3-1 Computer Studies 61"}
        << 0 << QStringList{"Columns 'TOT', 'MG', 'P', 'POS' are not subjects"};
    // Full stops and blanks are folded away, so "C.R.E" and "Eng." match their short forms.
    QTest::newRow("headings as teachers shorten them")
        << QByteArray("Adm No,Maths,Eng.,SST,INT SCI,CAS,C.R.E\nA-1,70,71,72,73,74,75\n")
        << QStringList{"A-1 Mathematics 70", "A-1 English Language 71", "A-1 Social Studies & Citizenship 72",
               "A-1 Integrated Science 73", "A-1 Creative Arts & Sports 74",
               "A-1 Religious Education (CRE/IRE) 75"}
        << 0 << QStringList{};
    QTest::newRow("Science & Tech") << QByteArray("Adm No,Science & Tech\nA-1,76\n")
                                    << QStringList{"A-1 Integrated Science 76"} << 0 << QStringList{};
    // "Mathem" is the beginning of one subject's name and "C" of more than one, and neither is
    // accepted. Each loses its one mark, and the column with the full name is stored.
    QTest::newRow("the start of a name names no subject")
        << QByteArray("Adm No,C,Mathem,Mathematics\nA-1,40,41,42\n") << QStringList{"A-1 Mathematics 42"} << 2
        << QStringList{"Column 'C' names no subject of the CBC catalogue; its 1 mark(s) were not imported.",
               "Column 'Mathem' names no subject"};
    // The column is not taken for Mathematics, but it is not passed over either. Its cell is no
    // score, and the whole row is held back, the 70 included.
    QTest::newRow("a heading that merely holds a subject's name is not it")
        << QByteArray("Adm No,Mathematics,Mathematics Teacher\nA-1,70,Mr Otieno\n") << QStringList{} << 1
        << QStringList{"Row 2, column 3 (Mathematics Teacher): 'Mr Otieno' is not a score"};
    // Both headings lead to one subject, whichever kind of name they use, so the conflict is
    // treated like that of two full names.
    QTest::newRow("an abbreviation and the name of one subject are refused together")
        << QByteArray("Adm No,CRE,Religious Education,MAT\nA-1,68,70,50\n")
        << QStringList{"A-1 Mathematics 50"} << 2
        << QStringList{"Columns 'CRE' and 'Religious Education' both give Religious Education (CRE/IRE)"};
    // "P" is no subject in a long sheet either. The note begins with "Subject" and not "Column",
    // since the word stands in a cell.
    QTest::newRow("a long sheet headed Subject Code")
        << QByteArray("Adm No,Subject Code,Score\nA-1,MAT,73\nA-1,ENG,74\nA-1,P,5\n")
        << QStringList{"A-1 Mathematics 73", "A-1 English Language 74"} << 1
        << QStringList{"Subject 'P' names no subject of the CBC catalogue"};

    // The heading line below a title or Excel's "sep=" line.
    QTest::newRow("a title line above the mark sheet")
        << QByteArray("Grade 7 East - End Term 1 Marks\r\nAdm No,Name,Mathematics\r\nA-1,Jane,70\r\n")
        << QStringList{"A-1 Mathematics 70"} << 0
        << QStringList{"Passed over as a title above the heading line: line 1 'Grade 7 East - End Term 1 "
                       "Marks'."};
    QTest::newRow("a title with a comma and a sep= line")
        << QByteArray("sep=,\nKilimani School, Grade 7, Term 1\nAdm No,Subject,Score\nA-1,Mathematics,71\n")
        << QStringList{"A-1 Mathematics 71"} << 0 << QStringList{"line 2 'Kilimani School, Grade 7, Term 1'"};
    QTest::newRow("a title above a sheet without headings")
        << QByteArray("End Term 1\nA-1,Mathematics,72\n") << QStringList{"A-1 Mathematics 72"} << 0
        << QStringList{"Passed over as a title above the first row: line 1 'End Term 1'."};
    // Two notes go together: what the sheet lacks, and which headings were not understood. By
    // place the first column would have served, and the marks would have gone under subjects
    // nobody named.
    QTest::newRow("headings in another language are refused, never read by place")
        << QByteArray("Nambari,Hisabati,Kiingereza\nA-1,50,60\n") << QStringList{} << 1
        << QStringList{"The heading line names no admission number column",
               "Headings the import does not know: "
               "'Nambari', 'Hisabati', 'Kiingereza'."};
    // The sheet has what it needs, so just the one column is refused with its mark. In the case
    // before the missing admission column refused all of it.
    QTest::newRow("a subject in another language names none")
        << QByteArray("Adm No,Hisabati,Mathematics\nA-1,50,51\n") << QStringList{"A-1 Mathematics 51"} << 1
        << QStringList{"Column 'Hisabati' names no subject of the CBC catalogue"};
    QTest::newRow("a heading line and no mark")
        << QByteArray("Adm No,Mathematics\r\n") << QStringList{} << 0
        << QStringList{"The file holds a heading line and no mark below it"};

    // A long sheet's stated maximum was not read (Score (out of 50) 40
    // stored as 40), and its Term, Exam or Paper column was passed over: a
    // Term 2 mark stored as Term 1, two papers of one subject stored as one.
    QTest::newRow("Score (out of 50)")
        << QByteArray("AdmissionNo,Subject,Score (out of 50)\nA-1,Mathematics,40\nA-1,English,55\n")
        << QStringList{"A-1 Mathematics 80"} << 1
        << QStringList{"Column 'Score (out of 50)' was read out of the maximum its heading states",
               "'55' is not a score from 0 to 50"};
    // The maximum in the heading counts for the whole column: 24 of 30 is 80.
    QTest::newRow("Marks (/30)") << QByteArray("AdmissionNo,Subject,Marks (/30)\nA-1,Mathematics,24\n")
                                 << QStringList{"A-1 Mathematics 80"} << 0
                                 << QStringList{"Column 'Marks (/30)' was read out of the maximum"};
    // Another way to write the maximum: 45 of 60 is 75.
    QTest::newRow("Score (Max 60)") << QByteArray("AdmissionNo,Subject,Score (Max 60)\nA-1,Mathematics,45\n")
                                    << QStringList{"A-1 Mathematics 75"} << 0
                                    << QStringList{"Column 'Score (Max 60)' was read out of the maximum"};
    // The bracket is no maximum but tells one paper from another. Stored as plain scores, two such
    // sheets would overwrite each other's marks.
    QTest::newRow("a score qualifier that states no maximum refuses the sheet")
        << QByteArray("AdmissionNo,Subject,Score (Paper 1)\nA-1,Mathematics,45\n") << QStringList{} << 1
        << QStringList{"The heading 'Score (Paper 1)' qualifies the score in words the import does not read"};
    // Two maxima are given, 50 and 60, and 45 would be 90 or 75. The import does not choose.
    QTest::newRow("a stated maximum beside an Out Of column refuses the sheet")
        << QByteArray("AdmissionNo,Subject,Score (out of 50),Out Of\nA-1,Mathematics,45,60\n")
        << QStringList{} << 1 << QStringList{"states the scores' maximum, and column 'Out Of' gives one too"};
    // These columns say which sitting a mark belongs to, while the import is told one term, year
    // and exam type for the whole sheet. The sample has two rows for one learner and subject,
    // which would otherwise give way to each other.
    for (const char *sitting : {"Term", "Exam", "Paper", "Strand", "Academic Year"}) {
        QTest::newRow(qPrintable(QStringLiteral("a %1 column refuses the sheet").arg(QLatin1String(sitting))))
            << QStringLiteral("AdmissionNo,Subject,%1,Score\nA-1,Mathematics,2,70\nA-1,Mathematics,1,60\n")
                   .arg(QLatin1String(sitting))
                   .toUtf8()
            << QStringList{} << 2
            << QStringList{QStringLiteral("Column(s) '%1' give each mark's term, year, exam, paper or strand")
                               .arg(QLatin1String(sitting))};
    }
    // The same refusal in a wide sheet: the marks would be stored as Term 1, the term the test
    // passes, although the row says Term 2.
    QTest::newRow("a Term column in a wide sheet refuses it")
        << QByteArray("Adm No,Term,Mathematics\nA-1,Term 2,70\n") << QStringList{} << 1
        << QStringList{"Column(s) 'Term' give each mark's term"};
    QTest::newRow("a column a long sheet does not know refuses it")
        << QByteArray("AdmissionNo,Subject,Score,Sitting Code\nA-1,Mathematics,70,T2\n") << QStringList{} << 1
        << QStringList{"The import does not know the heading(s) 'Sitting Code'"};
    // The repeated heading line is skipped with a note, and the marks below it are read by the
    // same columns. Without that, "Subject" and "Score" would be refused as a subject and a mark.
    QTest::newRow("a heading line repeated below the marks")
        << QByteArray("AdmissionNo,Subject,Score\nA-1,Mathematics,70\nAdmissionNo,Subject,Score\n"
                      "A-1,English,60\n")
        << QStringList{"A-1 Mathematics 70", "A-1 English Language 60"} << 1
        << QStringList{"Row 3 reads as a line of headings, not marks"};
    QTest::newRow("numbered headings of a long sheet")
        << QByteArray("1. Adm No,2. Subject,3. Score\nA-1,Mathematics,70\n")
        << QStringList{"A-1 Mathematics 70"} << 0 << QStringList{};
    // "12 pts" states points and not a maximum of marks, so the 10 is not stored as 83 of 100. The
    // column is listed with the ones that are no subjects, and its cell does not count as skipped.
    QTest::newRow("a subject's points are no maximum of its marks")
        << QByteArray("Adm No,ENG (12 pts),Mathematics\nA-1,10,50\n") << QStringList{"A-1 Mathematics 50"}
        << 0 << QStringList{"'ENG (12 pts)' (points, not marks)"};
    // The cell differs from A-1 by a character nobody can see, so it is taken out before the
    // learner is looked up.
    QTest::newRow("an invisible character in an admission number")
        << QByteArray("AdmissionNo,Subject,Score\nA\xE2\x80\x8B-1,Mathematics,70\n")
        << QStringList{"A-1 Mathematics 70"} << 0 << QStringList{};
}

// Stores the same three learners for each case, so a case can choose the curriculum by the number
// it names. The order of the marks is that of their ids, which follows the rows and then the
// columns of the sheet.
void TestCsvImports::markSheetsOtherProgramsWrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, marks);
    QFETCH(int, skipped);
    QFETCH(QStringList, notes);
    QVERIFY(
        insertLearner(QStringLiteral("A-1"), QStringLiteral("Jane Akinyi"), QStringLiteral("Grade 7 (JSS)")));
    QVERIFY(insertLearner(
        QStringLiteral("00123"), QStringLiteral("Otis Kamau"), QStringLiteral("Grade 7 (JSS)")));
    QVERIFY(insertLearner(QStringLiteral("F3-1"), QStringLiteral("Otieno Ouma"), QStringLiteral("Form 3")));
    execSql(QStringLiteral("UPDATE students SET curriculum_id = 'kenyan_844' WHERE admission_no = 'F3-1'"));
    // The empty exam type is filled in by the import. The decoded text is passed on directly, so
    // what the decoder had to say about the encoding is not among the notes compared here.
    const CsvImportResult result = DatabaseManager::instance().importAssessmentsCsv(
        orvanta::decodeImportText(file).text, QStringLiteral("Term 1"), QStringLiteral("2026"), QString());
    const QStringList stored = storedRowsOf(QStringLiteral("SELECT s.admission_no, a.subject, a.score FROM "
                                                           "assessments a JOIN students s ON s.id = "
                                                           "a.student_id ORDER BY a.id"));
    // The notes are printed before the comparison, because QCOMPARE leaves the function when it
    // fails. They are the quickest way to see why a mark was refused.
    if (stored != marks)
        qWarning().noquote() << "notes:" << result.notes.join(QLatin1String(" | "));
    QCOMPARE(stored, marks);
    QCOMPARE(result.imported, int(marks.size()));
    QCOMPARE(result.skipped, skipped);
    const QString missing = missingFragments(result.notes, notes);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A broadsheet with many refusals: the columns that give one subject and the
// column that names none are said first, within the notes the dialog shows,
// however many row notes follow.
void TestCsvImports::refusedColumnsAreAmongTheNotesTheDialogShows()
{
    // The sheet joins several troubles: a title line, two columns for one subject, one that is not
    // in the catalogue, seven summary columns and eight learners nobody knows.
    QVERIFY(
        insertLearner(QStringLiteral("A-1"), QStringLiteral("Jane Akinyi"), QStringLiteral("Grade 7 (JSS)")));
    QString sheet
        = QStringLiteral("School Broadsheet\nADM,NAME,CRE,R.E,Physics,MAT,TOT,MN,P,R,POS,DEV,VAP\n");
    // Eight rows of unknown learners bring a note each. They stand before the one good row, so
    // notes in the order of the file could push those on the columns out of what the dialog shows.
    for (int i = 0; i < 8; ++i)
        sheet += QStringLiteral("X-%1,Nobody,50,50,50,50,200,50,5,1,1,0,0\n").arg(i);
    // The row fills both columns for religious education, with 68 and 70, and gives 55 for
    // Physics. The 60 under MAT is the one mark that can be stored.
    sheet += QStringLiteral("A-1,Jane,68,70,55,60,253,63,6,2,2,0,0\n");
    const CsvImportResult result = DatabaseManager::instance().importAssessmentsCsv(
        sheet, QStringLiteral("Term 1"), QStringLiteral("2026"), QString());
    QCOMPARE(result.imported, 1);
    QCOMPARE(storedRowsOf(QStringLiteral("SELECT subject, score FROM assessments")),
        QStringList{"Mathematics 60"});
    // The conflict has to be the very first note. value(0) gives an empty string when there are no
    // notes, so the check fails with its message and does not read past the end of the list.
    QVERIFY2(result.notes.value(0).startsWith(QLatin1String("Columns 'CRE' and 'R.E' both give Religious "
                                                            "Education (CRE/IRE)")),
        qPrintable(result.notes.join(QLatin1String(" | "))));
    // The dialog's own text is what the user gets to see, so the three notes on columns are looked
    // for in it and not just in the full list.
    const QString shown = MarksImportDialog::reportText(result);
    QVERIFY2(shown.contains(QLatin1String("Columns 'CRE' and 'R.E' both give")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("Column 'Physics' names no subject of the CBC catalogue")),
        qPrintable(shown));
    QVERIFY2(
        shown.contains(QLatin1String("Columns 'TOT', 'MN', 'P', 'R', 'POS', 'DEV', 'VAP' are not subjects")),
        qPrintable(shown));
}

// Runs the tests with a QCoreApplication and no display. The functions of pages and dialogs used
// above are static and make no widgets. The moc file is included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCsvImports)
#include "tst_csvimports.moc"
