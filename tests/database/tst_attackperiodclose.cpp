// The period close attacked from outside: desks (separate processes) closing
// and applying a package at once, a closing killed at each of its steps,
// the term's text respelt at another desk between the question and the
// close, other calendars, a package whose school changed its identity, and
// billing that can reach only some learners.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/PeriodClosePlan.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

using namespace orvanta;
using namespace orvanta::test;

namespace attackclose {

// toInt reads a null or non-numeric result as 0, so the query has to yield a number. Optional
// values are bound to the placeholders in order.
int countOf(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// Returns the grade exactly as stored, so the comparisons also catch a change of spelling. A null
// value becomes an empty string, which equals neither of the grades the cases expect.
QString gradeOf(int id)
{
    return scalarOf(QStringLiteral("SELECT grade_level FROM students WHERE id = ?"), {id}).toString();
}

// Builds the closing from Term 3 2026 to Term 1 2027 for the cases and for the desk processes
// alike. The source is fixed rather than read from the database, so a desk that comes second still
// asks about the term that has already been closed and can be refused.
PeriodCloseRequest yearClose(bool invoice)
{
    // As the page asks it: from the term it showed.
    PeriodCloseRequest request;
    request.sourceTerm = QStringLiteral("Term 3");
    request.sourceYear = QStringLiteral("2026");
    request.targetTerm = QStringLiteral("Term 1");
    request.targetYear = QStringLiteral("2027");
    request.promoteClasses = true;
    request.batchInvoiceNewTerm = invoice;
    return request;
}

// Writes a package for the same step as yearClose, so the two kinds of closing can compete for one
// term. The identity is read at the moment of writing, so a case that changes the school's
// identity has to call this first. The fee line equals the one addLearners stores, which lets a
// case check that merging it adds no second copy.
bool writePackage(const QString &path, bool invoice)
{
    const QJsonObject payload{{QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")},
        {QStringLiteral("school_identity"), DatabaseManager::instance().schoolIdentity()},
        {QStringLiteral("source_term"), QStringLiteral("Term 3")},
        {QStringLiteral("source_year"), QStringLiteral("2026")},
        {QStringLiteral("target_term"), QStringLiteral("Term 1")},
        {QStringLiteral("target_year"), QStringLiteral("2027")}, {QStringLiteral("promote_classes"), true},
        {QStringLiteral("batch_invoice_new_term"), invoice},
        {QStringLiteral("fee_structures"),
            QJsonArray{QJsonObject{{QStringLiteral("grade_level"), QStringLiteral("Grade 8 (JSS)")},
                {QStringLiteral("term"), QStringLiteral("Term 1")},
                {QStringLiteral("academic_year"), QStringLiteral("2027")},
                {QStringLiteral("votehead"), QStringLiteral("Tuition")}, {QStringLiteral("amount"), 7000}}}}};
    // The header carries the period the package leads to, Term 1 2027, not the Term 3 2026 it
    // starts from. It has to agree with the target fields of the payload.
    BackupHeader header;
    header.valid = true;
    header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
    header.academicYear = QStringLiteral("2027");
    header.currentTerm = QStringLiteral("Term 1");
    return SecurityUtils::writeEncryptedBackup(
        QJsonDocument(payload).toJson(QJsonDocument::Compact), header, path, QString());
}

// These variables carry a desk's orders from startDesk to anotherDesk in the child process. The
// school path also acts as the switch: when it is empty, anotherDesk knows that no case started it
// and skips.
constexpr char kSchool[] = "ORVANTA_ATTACK_CLOSE_SCHOOL";
constexpr char kMode[] = "ORVANTA_ATTACK_CLOSE_MODE"; // close, close-backup, package
constexpr char kPackage[] = "ORVANTA_ATTACK_CLOSE_PACKAGE";
constexpr char kKillAt[] = "ORVANTA_ATTACK_CLOSE_KILL_AT"; // the progress report it dies at
constexpr char kInvoice[] = "ORVANTA_ATTACK_CLOSE_INVOICE";

// Starts this same test program again with anotherDesk as the function to run, and returns once
// that process has the school open and waits on its standard input. The caller must then write a
// "go" line, or the desk stays blocked. A null result means that it did not start within 10
// seconds or went silent for 30 before it was ready; the unique_ptr then destroys the QProcess,
// which ends a child still running.
std::unique_ptr<QProcess> startDesk(const QString &mode, const QString &package, int killAt, bool invoice)
{
    auto desk = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSchool), DatabaseManager::instance().dbPath());
    environment.insert(QString::fromLatin1(kMode), mode);
    environment.insert(QString::fromLatin1(kPackage), package);
    environment.insert(QString::fromLatin1(kKillAt), QString::number(killAt));
    environment.insert(QString::fromLatin1(kInvoice), invoice ? QStringLiteral("1") : QStringLiteral("0"));
    // Has to be set before start, because a child gets its environment when it is launched.
    desk->setProcessEnvironment(environment);
    desk->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attackperiodclose"), QStringLiteral("anotherDesk")});
    if (!desk->waitForStarted(10000))
        return nullptr;
    // The test framework prints to the same stream and a read may end in mid-line, so the output
    // is gathered until the marker appears somewhere in it. Nothing of the outcome can be lost
    // here, since the desk prints it only after it has been told to go.
    QByteArray said;
    while (!said.contains("ready\n")) {
        if (!desk->waitForReadyRead(30000))
            return nullptr;
        said += desk->readAllStandardOutput();
    }
    return desk;
}

// Gives the desk's own result line, or one word when it printed none. The lines are searched
// because the test framework's output surrounds the result.
QString outcomeOf(QProcess &desk)
{
    desk.waitForFinished(60000);
    const QString said = QString::fromUtf8(desk.readAllStandardOutput());
    for (const QString &line : said.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("done ")) || line.startsWith(QLatin1String("refused ")))
            return line;
    }
    // A process ended by SIGKILL counts as a crash exit, hence "killed". A desk that ended
    // normally without a result line, or still runs after the 60 seconds, gives "nothing", so a
    // hang is not taken for a kill.
    return desk.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed") : QStringLiteral("nothing");
}

} // namespace attackclose

using namespace attackclose;

// QtTest runs init and cleanup around each data row, so every row starts from a new school in Term
// 3 2026. The cases with several desks start further processes of this program, which run
// anotherDesk on the row's database file and report back in one line of text.
class TestAttackPeriodClose : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Destroying the environment here, and not at the next init, also covers a row that failed
    // half way.
    void cleanup() { m_env.reset(); }

    void desksOfEveryKindCloseTheTermOnce_data();
    void desksOfEveryKindCloseTheTermOnce();
    void aClosingKilledAtEachStepLeavesTheSchoolWhole_data();
    void aClosingKilledAtEachStepLeavesTheSchoolWhole();
    void aTermRespeltAtAnotherDeskAfterTheQuestion_data();
    void aTermRespeltAtAnotherDeskAfterTheQuestion();
    void otherCalendarsStepForwardInTheirOwnTerms_data();
    void otherCalendarsStepForwardInTheirOwnTerms();
    void aPackageOfAnotherIdentityIsRefused_data();
    void aPackageOfAnotherIdentityIsRefused();
    void billingReachingSomeLearnersNamesTheRest();
    void aYearSlipOfTheKeysChangesNothing();
    void anotherDesk();

private:
    // Returns nothing because QVERIFY expands to a plain return, so the ids go out through the
    // pointer. For the same reason a failed check inside leaves this helper but not the test that
    // called it.
    void addLearners(QList<int> *learners);
    QuickBackupKeys m_quickBackupKeys;
    std::unique_ptr<TestEnvironment> m_env;
};

// Brings the school to the term yearClose starts from. A desk process runs this too, for a
// database of its own, before anotherDesk switches to the shared file.
void TestAttackPeriodClose::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 11, 20), QTime(16, 30)));
    m_env->freshDatabase();
    // The catalog is a single object that outlives the row, unlike the database, so it is reset
    // along with it.
    CurriculumCatalog::instance().resetForTests();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    signInAs(QStringLiteral("Principal"));
}

// Adds six learners in Grade 7 and a fee line for Grade 8 in Term 1 2027, the grade and term they
// reach by the close. Each of them can therefore be billed only after moving up, and a complete
// billing makes six invoices.
void TestAttackPeriodClose::addLearners(QList<int> *learners)
{
    for (int i = 1; i <= 6; ++i)
        learners->append(
            insertLearner(QStringLiteral("ADM-%1").arg(i), QString(), QStringLiteral("Grade 7 (JSS)")));
    // An id of 0 stands for a learner that was not inserted, and every later check by id would
    // then be meaningless.
    QVERIFY(!learners->contains(0));
    FeeStructureRecord item;
    item.gradeLevel = QStringLiteral("Grade 8 (JSS)");
    item.term = QStringLiteral("Term 1");
    item.academicYear = QStringLiteral("2027");
    item.votehead = QStringLiteral("Tuition");
    item.amount = 7000;
    QVERIFY(DatabaseManager::instance().addFeeStructureItem(item));
}

// Each entry of a list becomes one process, and a mode named twice means two processes of that
// kind. The order is the order of starting, not of winning: the case accepts whichever desk closes
// the term.
void TestAttackPeriodClose::desksOfEveryKindCloseTheTermOnce_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::newRow("a closing and a package") << QStringList{"close", "package"};
    QTest::newRow("a package and a closing after its safety backup")
        << QStringList{"package", "close-backup"};
    QTest::newRow("two packages and a closing") << QStringList{"package", "close", "package"};
    QTest::newRow("two closings and a closing after its backup")
        << QStringList{"close", "close-backup", "close"};
}

// Desks of different kinds (separate processes on one school file) close
// Term 3 2026 at one moment: one closes it, the rest change nothing, every
// learner moves up once and is billed once.
void TestAttackPeriodClose::desksOfEveryKindCloseTheTermOnce()
{
    QFETCH(QStringList, modes);
    QList<int> learners;
    addLearners(&learners);
    const QString package = m_env->path(QStringLiteral("to-2027.orvclose"));
    QVERIFY(writePackage(package, true));
    std::vector<std::unique_ptr<QProcess>> desks;
    for (const QString &mode : std::as_const(modes)) {
        // A killAt of 0 never kills, because the desk counts its reports from 1. Every desk is
        // started and ready before the first one is told to go, so a slow start does not spread
        // them out.
        desks.push_back(startDesk(mode, package, 0, true));
        QVERIFY(desks.back());
    }
    // The start is set 400 ms ahead so that each desk has read its line before the moment comes.
    // With the clock at 1000, all get "go 1400" and wait for 1400 by themselves, although the
    // lines were written one after another.
    const QByteArray at = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 400);
    for (const auto &desk : desks) {
        desk->write("go " + at + "\n");
        QVERIFY(desk->waitForBytesWritten(5000));
    }
    QStringList outcomes;
    for (const auto &desk : desks)
        outcomes.append(outcomeOf(*desk));
    const QString told = outcomes.join(QLatin1Char('\n'));
    // One "done" is required whatever desk it comes from. The joined text of all outcomes is
    // printed on failure, since the count alone would not tell which desks went wrong.
    QVERIFY2(outcomes.filter(QRegularExpression(QStringLiteral("^done "))).size() == 1, qPrintable(told));
    // A desk that lost the race has to be turned away because the term is closed, not by the
    // database's "locked" error, which would show that it never got its turn to judge.
    QVERIFY2(!told.contains(QStringLiteral("locked")), qPrintable(told));
    // A second promotion would have carried a learner past Grade 8, so this one comparison rules
    // out both none and two.
    for (int id : std::as_const(learners))
        QCOMPARE(gradeOf(id), QStringLiteral("Grade 8 (JSS)"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PERIOD_CLOSED'")), 1);
    // Six learners, six invoices: a term billed by two desks would give twelve.
    QVERIFY2(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'"))
            == learners.size(),
        qPrintable(told));
    // The line was already in the school and the package brings it again, so a count of 2 would
    // mean that the merge duplicated it.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_structures WHERE term = 'Term 1' AND "
                                    "academic_year = '2027'")),
        1);
}

void TestAttackPeriodClose::aClosingKilledAtEachStepLeavesTheSchoolWhole_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("killAt");
    // Whether the move to the new term was already committed when the process died. It decides
    // both the state the case expects and the way it recovers.
    QTest::addColumn<bool>("moved");
    // The closing's reports: 1 as the promotion starts, 2 once every learner
    // moved (before the commit), 3 inside the new term's billing.
    QTest::newRow("closing, mid-promotion") << "close" << 1 << false;
    QTest::newRow("closing, promoted, not committed") << "close" << 2 << false;
    QTest::newRow("closing, in its billing") << "close" << 3 << true;
    QTest::newRow("closing after a backup, mid-promotion") << "close-backup" << 1 << false;
    // A package's first report comes before its safety backup; the merge,
    // the closing and its billing are one transaction.
    QTest::newRow("package, before its safety backup") << "package" << 1 << false;
    // The extra first report shifts a package's numbers by one against the closing's: 2, 3 and 4
    // here match 1, 2 and 3 there.
    QTest::newRow("package, mid-promotion") << "package" << 2 << false;
    QTest::newRow("package, promoted, not committed") << "package" << 3 << false;
    // Unlike the closing's third report, this one expects the old term, since the kill also undoes
    // the promotion that shares the billing's transaction.
    QTest::newRow("package, in its billing") << "package" << 4 << false;
}

// The closing process killed at one of its steps: the school is the term
// before with nobody moved, or the term after with everybody moved once and
// the term's billing done or still due, never a mix; the same closing then
// runs (or is refused) as on a school nobody killed.
void TestAttackPeriodClose::aClosingKilledAtEachStepLeavesTheSchoolWhole()
{
    QFETCH(QString, mode);
    QFETCH(int, killAt);
    QFETCH(bool, moved);
    DatabaseManager &db = DatabaseManager::instance();
    QList<int> learners;
    addLearners(&learners);
    const QString package = m_env->path(QStringLiteral("to-2027.orvclose"));
    QVERIFY(writePackage(package, true));
    const std::unique_ptr<QProcess> desk = startDesk(mode, package, killAt, true);
    QVERIFY(desk);
    // No moment is given, so the desk starts at once: what follows the third character of "go" is
    // empty and reads as 0, a time long past.
    desk->write("go\n");
    QVERIFY(desk->waitForBytesWritten(5000));
    // Also proves that the step was reached. A closing that made fewer reports than killAt would
    // have finished and said "done".
    QCOMPARE(outcomeOf(*desk), QStringLiteral("killed"));

    // Checked before anything else is read, as the values below mean little if the file itself was
    // damaged by the kill.
    QCOMPARE(scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(db.currentTerm(), moved ? QStringLiteral("Term 1") : QStringLiteral("Term 3"));
    QCOMPARE(db.currentAcademicYear(), moved ? QStringLiteral("2027") : QStringLiteral("2026"));
    for (int id : std::as_const(learners))
        QCOMPARE(gradeOf(id), moved ? QStringLiteral("Grade 8 (JSS)") : QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PERIOD_CLOSED'")),
        moved ? 1 : 0);
    // Zero holds even for the rows killed during billing: the invoices of an interrupted billing
    // are not kept in part.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
    // After a committed move the term remains marked as due, which is how the school can still
    // find out that its billing was cut off.
    QCOMPARE(db.termDueForBilling(), moved ? QStringLiteral("Term 1 2027") : QString());

    PeriodCloseSummary summary;
    QString error;
    if (moved) {
        // The repeated closing is refused because the school no longer stands in Term 3 2026. The
        // billing that was lost is then made up by billClosedTerm, without promoting anybody
        // again.
        QVERIFY(!db.closeAcademicPeriod(yearClose(true), &summary, &error));
        QVERIFY2(db.billClosedTerm(&summary, &error), qPrintable(error));
    } else {
        // Nothing was moved, so the same closing goes through whole. The package rows recover this
        // way too, with an ordinary closing in place of the package.
        QVERIFY2(db.closeAcademicPeriod(yearClose(true), &summary, &error), qPrintable(error));
    }
    for (int id : std::as_const(learners))
        QCOMPARE(gradeOf(id), QStringLiteral("Grade 8 (JSS)"));
    // Both ways of recovery end at the same point: six invoices, one for each learner, and nothing
    // left due.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")),
        learners.size());
    QCOMPARE(db.termDueForBilling(), QString());
}

void TestAttackPeriodClose::aTermRespeltAtAnotherDeskAfterTheQuestion_data()
{
    // The term and year are what the other desk writes. The rows that close differ from "Term 3"
    // and "2026" only in letter case or in white space at the ends; the last two rows name a
    // different period.
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("closes");
    QTest::newRow("term in small letters") << "term 3"
                                           << "2026" << true;
    QTest::newRow("term in spaces") << " Term 3 "
                                    << "2026" << true;
    QTest::newRow("term in capitals") << "TERM 3"
                                      << "2026" << true;
    QTest::newRow("term ending in a tab") << "Term 3\t"
                                          << "2026" << true;
    QTest::newRow("term ending in a line") << "Term 3\n"
                                           << "2026" << true;
    QTest::newRow("term ending in a no-break space") << QStringLiteral("Term 3\u00a0") << "2026" << true;
    QTest::newRow("year in spaces") << "Term 3"
                                    << " 2026 " << true;
    QTest::newRow("year ending in a line") << "Term 3"
                                           << "2026\r\n"
                                           << true;
    QTest::newRow("another term") << "Term 2"
                                  << "2026" << false;
    QTest::newRow("another year") << "Term 3"
                                  << "2027" << false;
}

// Between the page's question (asked about Term 3 2026) and the close,
// another desk writes the term as it spells it: the same term closes, and
// another term or year refuses with nothing changed.
void TestAttackPeriodClose::aTermRespeltAtAnotherDeskAfterTheQuestion()
{
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(bool, closes);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 7 (JSS)"));
    QVERIFY(learner);
    const PeriodCloseRequest request = yearClose(false);
    // The question is put while the settings still read as the page showed them, and an empty
    // refusal means the close may go ahead. The rows then test whether closeAcademicPeriod judges
    // again instead of relying on this answer.
    QCOMPARE(db.periodCloseRefusal(request), QString());
    // The other desk's write, straight into the file.
    QVERIFY(
        execSql(QStringLiteral("UPDATE school_settings SET value = ? WHERE key = 'current_term'"), {term}));
    QVERIFY(
        execSql(QStringLiteral("UPDATE school_settings SET value = ? WHERE key = 'academic_year'"), {year}));
    PeriodCloseSummary summary;
    QString error;
    const bool closed = db.closeAcademicPeriod(request, &summary, &error);
    QVERIFY2(closed == closes, qPrintable(error));
    if (closes) {
        // The target comes from the request, so the odd spelling is replaced by "Term 1" and
        // "2027" once the term closes.
        QCOMPARE(db.currentTerm(), QStringLiteral("Term 1"));
        QCOMPARE(db.currentAcademicYear(), QStringLiteral("2027"));
        QCOMPARE(gradeOf(learner), QStringLiteral("Grade 8 (JSS)"));
    } else {
        // The message has to point to the other desk, so the user learns why a closing that was
        // just allowed is now refused.
        QVERIFY2(error.contains(QStringLiteral("another desk")), qPrintable(error));
        QCOMPARE(db.currentTerm(), term);
        QCOMPARE(db.currentAcademicYear(), year);
        QCOMPARE(gradeOf(learner), QStringLiteral("Grade 7 (JSS)"));
    }
}

void TestAttackPeriodClose::otherCalendarsStepForwardInTheirOwnTerms_data()
{
    // Each period is written as its term and year in one string. A step is allowed to the next
    // period of the same year, or from the last period to the first of the following year.
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("semester to the next") << "2_semesters"
                                          << "Semester 1 2026"
                                          << "Semester 2 2026" << true;
    QTest::newRow("semester to the next year") << "2_semesters"
                                               << "Semester 2 2026"
                                               << "Semester 1 2027" << true;
    QTest::newRow("semester back") << "2_semesters"
                                   << "Semester 2 2026"
                                   << "Semester 1 2026" << false;
    QTest::newRow("semester into a term it lacks") << "2_semesters"
                                                   << "Semester 2 2026"
                                                   << "Term 3 2026" << false;
    QTest::newRow("quarter to the next") << "4_quarters"
                                         << "Q3 2026"
                                         << "Q4 2026" << true;
    QTest::newRow("quarter to the next year") << "4_quarters"
                                              << "Q4 2026"
                                              << "Q1 2027" << true;
    QTest::newRow("quarter back") << "4_quarters"
                                  << "Q4 2026"
                                  << "Q2 2026" << false;
    QTest::newRow("quarter into a term it lacks") << "4_quarters"
                                                  << "Q1 2026"
                                                  << "Term 3 2026" << false;
    QTest::newRow("terms past the last") << "3_terms"
                                         << "Term 3 2026"
                                         << "Term 4 2026" << false;
    // A slip of the keys in the year: no closing could bring the school back.
    QTest::newRow("year typed 2072 for 2027") << "3_terms"
                                              << "Term 3 2026"
                                              << "Term 1 2072" << false;
    QTest::newRow("a year skipped") << "3_terms"
                                    << "Term 3 2026"
                                    << "Term 1 2028" << false;
    QTest::newRow("year 9999") << "2_semesters"
                               << "Semester 2 2026"
                               << "Semester 1 9999" << false;
}

// A school of semesters or quarters closes forward through its own periods.
void TestAttackPeriodClose::otherCalendarsStepForwardInTheirOwnTerms()
{
    QFETCH(QString, structure);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    // Splits at the last space, because the term's name may contain one itself: "Semester 2 2026"
    // gives "Semester 2" and "2026", and "Q3 2026" gives "Q3" and "2026".
    const QString fromTerm = from.section(QLatin1Char(' '), 0, -2);
    const QString toTerm = to.section(QLatin1Char(' '), 0, -2);
    // The rows are picked by the word "lacks" in their names, so renaming a row or using that word
    // in a new one changes which results are expected to fail. The call has to stand before the
    // comparison it applies to.
    if (QByteArray(QTest::currentDataTag()).contains("lacks"))
        QEXPECT_FAIL("",
            "The judgement takes the form's three terms as every school's: a semester or "
            "quarter school is moved into \"Term 3\", a period its calendar does not have "
            "(the closing form offers only Term 1-3).",
            Continue);
    // Calls the judgement directly with plain strings, so the school's own settings play no part
    // in these rows.
    QCOMPARE(judgePeriodStep(structure, fromTerm, from.section(QLatin1Char(' '), -1), toTerm,
                 to.section(QLatin1Char(' '), -1))
            == PeriodStepFault::None,
        allowed);
}

void TestAttackPeriodClose::aPackageOfAnotherIdentityIsRefused_data()
{
    // An empty value in either of the first two columns means that the setting is left as it is.
    QTest::addColumn<QString>("identityAfter");
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<bool>("applies");
    QTest::newRow("the same school, its name in other letters") << QString() << "LAKEVIEW ACADEMY " << true;
    QTest::newRow("identity changed after the export") << "another-identity" << QString() << false;
    // A single space, not an empty string, because the case skips the update when the value is
    // empty.
    QTest::newRow("identity emptied after the export") << " " << QString() << false;
}

// A package made for this school, then the school's identity (or its name's
// spelling) changed before it is applied.
void TestAttackPeriodClose::aPackageOfAnotherIdentityIsRefused()
{
    QFETCH(QString, identityAfter);
    QFETCH(QString, nameAfter);
    QFETCH(bool, applies);
    DatabaseManager &db = DatabaseManager::instance();
    // Without an identity at the start, the package would carry an empty one and the rows would
    // compare nothing.
    QVERIFY(!db.schoolIdentity().isEmpty());
    QList<int> learners;
    addLearners(&learners);
    const QString package = m_env->path(QStringLiteral("to-2027.orvclose"));
    // Has to come before the changes below, so that the package holds the identity and name the
    // school had at the export.
    QVERIFY(writePackage(package, false));
    if (!identityAfter.isEmpty())
        QVERIFY(execSql(QStringLiteral("UPDATE school_settings SET value = ? WHERE key = 'school_identity'"),
            {identityAfter}));
    if (!nameAfter.isEmpty())
        QVERIFY(db.setSetting(QStringLiteral("school_name"), nameAfter));
    PeriodCloseSummary summary;
    QString error;
    QCOMPARE(db.applyPeriodClosePackage(package, QString(), &summary, &error), applies);
    QCOMPARE(db.currentAcademicYear(), applies ? QStringLiteral("2027") : QStringLiteral("2026"));
    QCOMPARE(gradeOf(learners.constFirst()),
        applies ? QStringLiteral("Grade 8 (JSS)") : QStringLiteral("Grade 7 (JSS)"));
}

// Fee lines for one grade only, learners in other grades, one in a grade the
// curriculum does not list and one whose grade is written in other letters:
// every active learner is either billed or counted and named by grade, and
// the term stays due.
void TestAttackPeriodClose::billingReachingSomeLearnersNamesTheRest()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The admission number is the count of learners so far plus one, which gives ADM-1 to ADM-5
    // without a counter.
    for (const QString &grade : {QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Grade 7 (JSS)"),
             QStringLiteral("Grade 5"), QStringLiteral("Form 9"), QStringLiteral("grade 7 (jss) ")})
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(countOf(QStringLiteral("SELECT COUNT(*) FROM "
                                                                                  "students"))
                                  + 1),
            QString(), grade));
    // The graduate is in the same grade as an active learner but must be neither billed nor
    // counted as unbilled; counting them would break the sum checked below.
    QVERIFY(insertLearner(QStringLiteral("ADM-X"), QString(), QStringLiteral("Grade 5"),
        QStringLiteral("Day"), QStringLiteral("Graduated")));
    FeeStructureRecord item;
    item.gradeLevel = QStringLiteral("Grade 8 (JSS)");
    item.term = QStringLiteral("Term 1");
    item.academicYear = QStringLiteral("2027");
    item.votehead = QStringLiteral("Tuition");
    item.amount = 7000;
    QVERIFY(db.addFeeStructureItem(item));
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(db.closeAcademicPeriod(yearClose(true), &summary, &error), qPrintable(error));
    const int active = countOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE status = 'Active'"));
    // Counts learners, not invoice rows, so that it can be added to the unbilled and compared with
    // the active ones.
    const int invoiced = countOf(
        QStringLiteral("SELECT COUNT(DISTINCT student_id) FROM fee_transactions WHERE tx_type = 'INVOICE'"));
    QCOMPARE(summary.invoicesCreated, invoiced);
    // The sum is checked instead of fixed numbers, so the learner whose grade is written in other
    // letters may fall on either side but may not go missing.
    QVERIFY2(invoiced + summary.unbilled == active,
        qPrintable(QStringLiteral("%1 billed, %2 said unbilled, %3 active: %4")
                       .arg(invoiced)
                       .arg(summary.unbilled)
                       .arg(active)
                       .arg(summary.notes.join(QLatin1Char('\n')))));
    // Keeps the sum from holding merely because everybody was billed; at least the Grade 5 learner
    // has no fee line to be billed from.
    QVERIFY(summary.unbilled > 0);
    const QString notes = summary.notes.join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(QStringLiteral("Form 9")), qPrintable(notes));
    // The notes name the grade after the promotion: the learner entered in Grade 5 is reported
    // under Grade 6 (KPSEA), where the fee line is missing.
    QVERIFY2(notes.contains(QStringLiteral("Grade 6 (KPSEA)")), qPrintable(notes));
    // Some invoices exist by now, yet the term is still due, so the learners left out can be
    // billed once their fees are set.
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));
}

// The page's free-text year typed 2072 for 2027: the closing and a package
// to that year are refused before anything is written.
void TestAttackPeriodClose::aYearSlipOfTheKeysChangesNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 7 (JSS)"));
    QVERIFY(learner);
    PeriodCloseRequest request = yearClose(true);
    request.targetYear = QStringLiteral("2072");
    QVERIFY(db.periodCloseRefusal(request).contains(QStringLiteral("check the year typed")));
    PeriodCloseSummary summary;
    QString error;
    QVERIFY(!db.closeAcademicPeriod(request, &summary, &error));
    // The closing must refuse with the very words the question gave, so the page and the closing
    // cannot tell the user different reasons.
    QCOMPARE(error, db.periodCloseRefusal(request));
    QCOMPARE(db.currentAcademicYear(), QStringLiteral("2026"));
    QCOMPARE(gradeOf(learner), QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PERIOD_CLOSED'")), 0);
}

// The body of a desk process: it opens the shared school, says it is ready, waits for its moment,
// then runs one closing or package and prints the result. In an ordinary run of the tests it is
// skipped.
void TestAttackPeriodClose::anotherDesk()
{
    const QString school = qEnvironmentVariable(kSchool);
    if (school.isEmpty())
        QSKIP("Run by the desk cases only.");
    DatabaseManager &db = DatabaseManager::instance();
    // init has opened a database of this process's own, which has to be closed before the shared
    // file takes its place. The sign-in is repeated as well, since that of the parent process does
    // not reach this one.
    db.close();
    QVERIFY(db.initialize(school));
    signInAs(QStringLiteral("Principal"));
    const QString mode = qEnvironmentVariable(kMode);
    const int killAt = qEnvironmentVariableIntValue(kKillAt);
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the parent would wait for "ready" while
    // this process waits for "go".
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    // Skips the three characters of "go " and reads the rest as milliseconds: "go 1400" gives
    // 1400.
    const qint64 moment = QByteArray::fromStdString(line).mid(3).toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < moment)
        QThread::usleep(100);
    int reports = 0;
    // Counts the calls and ignores their arguments. The count is raised before the comparison, so
    // the first report is number 1. SIGKILL cannot be caught, so no destructor or rollback of this
    // process runs and the database file is left just as it was at that step.
    const auto progress = [&](int, int) {
        if (++reports == killAt)
            ::kill(::getpid(), SIGKILL);
    };
    bool done = false;
    QString error;
    PeriodCloseSummary summary;
    // A package brings its own choice about billing from writePackage, so the invoice variable is
    // read only for the closings.
    if (mode == QLatin1String("package")) {
        done = db.applyPeriodClosePackage(
            qEnvironmentVariable(kPackage), QString(), &summary, &error, progress);
    } else {
        PeriodCloseRequest request = yearClose(qEnvironmentVariableIntValue(kInvoice) != 0);
        // The process id in the name keeps two desks that back up at the same moment from writing
        // to one file.
        if (mode == QLatin1String("close-backup"))
            request.safetyBackupPath = QFileInfo(school).absolutePath()
                + QStringLiteral("/desk-%1.orvbackup").arg(QCoreApplication::applicationPid());
        done = db.closeAcademicPeriod(request, &summary, &error, progress);
    }
    // outcomeOf looks for a line starting with "done " or "refused ", so these words and the space
    // after them must stay. simplified turns line breaks in the error into spaces, which keeps the
    // whole result on one line.
    std::printf("%s promoted=%d reports=%d %s\n", done ? "done" : "refused", summary.promoted, reports,
        qPrintable(error.simplified()));
    std::fflush(stdout);
}

// Creates an application object without a GUI; startDesk depends on it for the path of this
// program, and anotherDesk for its process id.
QTEST_GUILESS_MAIN(TestAttackPeriodClose)
#include "tst_attackperiodclose.moc"
