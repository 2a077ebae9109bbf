#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/StatementText.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::insertLearner;
using orvanta::test::scalarOf;

namespace {

// The readers of money and of learners, each with the closed list of the
// headings it reads, taken from the reader itself.
enum class HeadingReader { Statement, Learners, Marks };

QSet<QString> vocabularyOf(HeadingReader reader)
{
    QStringList headings;
    switch (reader) {
    case HeadingReader::Statement:
        headings = statementHeadings();
        break;
    case HeadingReader::Learners:
        headings = DatabaseManager::learnerImportHeadings();
        break;
    case HeadingReader::Marks:
        headings = DatabaseManager::markImportHeadings();
        break;
    }
    return QSet<QString>(headings.cbegin(), headings.cend());
}

// Whether the reader itself reads the heading as one of its list.
bool readerKnows(HeadingReader reader, const QString &heading)
{
    switch (reader) {
    case HeadingReader::Statement:
        return isStatementHeading(heading);
    case HeadingReader::Learners:
        return DatabaseManager::learnerImportKnowsHeading(heading);
    case HeadingReader::Marks:
        return DatabaseManager::markImportKnowsHeading(heading);
    }
    return false;
}

QString readerLabel(HeadingReader reader)
{
    return reader == HeadingReader::Statement ? QStringLiteral("statement")
        : reader == HeadingReader::Learners   ? QStringLiteral("learners")
                                       : QStringLiteral("marks");
}

// Headings no reader's list holds, as other programs write them: statuses,
// results, codes, directions, currencies and confirmations in several
// languages, another person's name beside the learner's, a term, an exam,
// a paper and a maximum.
QStringList generatedHeadings()
{
    QStringList headings;
    for (const char *what : {"Final", "Payment", "Txn", "Learner", "Record", "Entry", "Child's", "Exam"}) {
        for (const char *kind : {"Status", "Outcome", "Result", "Code", "Flag", "Name", "Term", "Sitting"})
            headings << QStringLiteral("%1 %2").arg(QLatin1String(what), QLatin1String(kind));
    }
    headings << QStringLiteral("Statut") << QStringLiteral("Estado") << QStringLiteral("Hali ya Malipo")
             << QStringLiteral("Result") << QStringLiteral("Outcome") << QStringLiteral("Reason Code")
             << QStringLiteral("Confirmed") << QStringLiteral("Successful") << QStringLiteral("Is Complete")
             << QStringLiteral("Imekamilika?") << QStringLiteral("Direction") << QStringLiteral("Remarks Bank")
             << QStringLiteral("Devise") << QStringLiteral("Moneda") << QStringLiteral("Child Name")
             << QStringLiteral("Jina la Mwanafunzi") << QStringLiteral("Out of Marks Total")
             << QStringLiteral("Kipindi");
    for (const char *person : {"Mama", "Baba", "Emergency Contact", "Contact Person", "Guardian1",
             "Stepmother", "Spouse"}) {
        headings << QStringLiteral("Name (%1)").arg(QLatin1String(person));
    }
    return headings;
}

// Values that, under a column the reader does not know, may say that a
// line failed, is in another currency or term, or names another person.
const QStringList &failureValues()
{
    static const QStringList values{QStringLiteral("Failed"), QStringLiteral("1032"),
        QStringLiteral("Pending Confirmation"), QStringLiteral("No"), QStringLiteral("USD"),
        QStringLiteral("Outgoing"), QStringLiteral("Term 2"), QStringLiteral("Transferred Out"),
        QStringLiteral("Mary Kamau")};
    return values;
}

} // namespace

// Each reader of money or of learners was fed a column it did not know and
// read the rest of the row as if the column said nothing: a Final Status of
// Failed credited, a Child's Name beside Name (Mama) admitted the mother, a
// Term 2 mark stored under Term 1. Fed every heading of every other
// reader's list and headings no list holds, with values of failure, other
// currencies, other terms and other people, no reader credits, admits or
// marks what the file did not say in words it knows.
class TestReaderVocabularies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readersWithoutTheColumnStoreTheRow_data();
    void readersWithoutTheColumnStoreTheRow();
    void aColumnOffTheReadersListStoresNothing_data();
    void aColumnOffTheReadersListStoresNothing();

private:
    // What one reader stores of its one row with an extra column: lines
    // credited, learners admitted or marks stored.
    int storedWith(HeadingReader reader, const QString &heading, const QString &value);

    std::unique_ptr<test::TestEnvironment> env;
};

void TestReaderVocabularies::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    QVERIFY(insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"))
        > 0);
}

void TestReaderVocabularies::cleanup()
{
    env.reset();
}

int TestReaderVocabularies::storedWith(HeadingReader reader, const QString &heading, const QString &value)
{
    DatabaseManager &db = DatabaseManager::instance();
    const auto cell = [](const QString &text) -> QString {
        QString quoted = text;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QStringLiteral(",\"%1\"").arg(quoted);
    };
    const QString extraHeading = heading.isNull() ? QString() : cell(heading);
    const QString extraValue = heading.isNull() ? QString() : cell(value);
    switch (reader) {
    case HeadingReader::Statement: {
        const QString text
            = QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Paid In%1\n"
                             "QV1,15/01/2026 10:20,Pay Bill Online,AMANI OTIENO,ADM-0042,1500.00%2\n")
                  .arg(extraHeading, extraValue);
        const QList<MpesaStatementRow> rows = db.parseMpesaStatement(text);
        MpesaPostingPlan plan;
        if (!db.planMpesaPosting(rows, &plan))
            return -1;
        return plan.toCredit;
    }
    case HeadingReader::Learners: {
        const CsvImportResult result = db.importStudentsCsv(
            QStringLiteral("Adm No,Name,Gender,Grade%1\nT-1,Baraka Mwangi,M,Grade 7%2\n")
                .arg(extraHeading, extraValue));
        return result.imported;
    }
    case HeadingReader::Marks: {
        const CsvImportResult result = db.importAssessmentsCsv(
            QStringLiteral("Adm No,Subject,Score%1\nADM-0042,Mathematics,70%2\n").arg(extraHeading, extraValue),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
        return result.imported;
    }
    }
    return -1;
}

void TestReaderVocabularies::readersWithoutTheColumnStoreTheRow_data()
{
    QTest::addColumn<int>("reader");
    for (const HeadingReader reader : {HeadingReader::Statement, HeadingReader::Learners, HeadingReader::Marks})
        QTest::newRow(qPrintable(readerLabel(reader))) << int(reader);
}

// The row each reader is fed is one it stores: what the columns below
// change is theirs alone.
void TestReaderVocabularies::readersWithoutTheColumnStoreTheRow()
{
    QFETCH(int, reader);
    QCOMPARE(storedWith(HeadingReader(reader), QString(), QString()), 1);
}

void TestReaderVocabularies::aColumnOffTheReadersListStoresNothing_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QStringList>("headings");
    const QList<HeadingReader> readers{HeadingReader::Statement, HeadingReader::Learners, HeadingReader::Marks};
    const QStringList generated = generatedHeadings();
    for (const HeadingReader reader : readers) {
        QStringList offList;
        // Every heading of every other reader's list that this one does not
        // read, and the generated headings it does not read.
        for (const HeadingReader other : readers) {
            if (other == reader)
                continue;
            for (const QString &heading : vocabularyOf(other)) {
                if (!readerKnows(reader, heading) && !offList.contains(heading))
                    offList << heading;
            }
        }
        for (const QString &heading : generated) {
            if (!readerKnows(reader, heading))
                offList << heading;
        }
        offList.sort();
        QVERIFY2(offList.size() > generated.size() / 2, qPrintable(readerLabel(reader)));
        QTest::newRow(qPrintable(readerLabel(reader))) << int(reader) << offList;
    }
}

void TestReaderVocabularies::aColumnOffTheReadersListStoresNothing()
{
    QFETCH(int, reader);
    QFETCH(QStringList, headings);
    QStringList stored;
    for (const QString &heading : std::as_const(headings)) {
        for (const QString &value : failureValues()) {
            const int count = storedWith(HeadingReader(reader), heading, value);
            if (count != 0)
                stored << QStringLiteral("%1 = %2 (%3)").arg(heading, value).arg(count);
        }
    }
    QVERIFY2(stored.isEmpty(), qPrintable(stored.join(QStringLiteral("; "))));
    // Nothing a reader stores after it is fed: every learner and mark it
    // kept would be named above.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestReaderVocabularies)
#include "tst_readervocabularies.moc"
