// Attacks on the school's number series from outside: three desks of this
// program drawing on every series at the same moments, a mark another
// program wrote in its own way, a school year spelt as a school writes it,
// a desk that prints a receipt while the school is being restored, and a
// restore killed at each of its steps.

#include "core/database/DatabaseManager.h"
#include "core/database/NumberSeries.h"
#include "core/database/TransactionGuard.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// These environment variables are how a test hands work to a process it starts from this same
// binary. A racing desk gets the school file, the go file and the number of rounds. The killed
// restore gets the school file, the backup and the step to die at. The two slots meant for such
// processes skip themselves when their variable is unset.
constexpr char kDeskSchool[] = "ORVANTA_ATTACK_NUMBERS_SCHOOL";
constexpr char kDeskGo[] = "ORVANTA_ATTACK_NUMBERS_GO";
constexpr char kDeskRounds[] = "ORVANTA_ATTACK_NUMBERS_ROUNDS";
constexpr char kKilledBackup[] = "ORVANTA_ATTACK_NUMBERS_BACKUP";
constexpr char kKilledStep[] = "ORVANTA_ATTACK_NUMBERS_KILL_AT";
constexpr char kPassword[] = "vault";

// How many saves each desk makes on each series (3 desks x 200 saves on the
// four series take about 3 s).
int deskRounds()
{
    // The call yields 0 for a variable that is unset or no number, so those cases and negative
    // values all fall back to 200. The parent passes its own result on to the desks, so both sides
    // count the same rounds.
    const int asked = qEnvironmentVariableIntValue(kDeskRounds);
    return asked > 0 ? asked : 200;
}

// Each name is also the second word of a line a desk prints, and the parent splits those lines at
// blanks, so a series name must hold no blank.
const QStringList kSeries{
    QStringLiteral("receipt"), QStringLiteral("voucher"), QStringLiteral("item"), QStringLiteral("asset")};

// One save of the series with its number left to the store: the number
// stored, or empty with the reason in `error`.
QString saveLeavingTheNumber(const QString &series, int learner, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    QString stored;
    if (series == QLatin1String("receipt")) {
        FeeTransactionRecord payment;
        payment.studentId = learner;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 2500.0;
        // The receipt's number is read back from the record itself after the save, while the three
        // other series hand theirs out through `stored`.
        return db.recordFeeTransaction(payment, error) ? payment.receiptNo : QString();
    }
    if (series == QLatin1String("voucher")) {
        SchoolExpenseRecord voucher;
        voucher.payee = QStringLiteral("Molo Grain Wholesalers");
        voucher.amount = 1500.0;
        return db.recordExpense(voucher, error, &stored) ? stored : QString();
    }
    if (series == QLatin1String("item")) {
        InventoryItemRecord item;
        item.itemName = QStringLiteral("Exercise books");
        return db.saveInventoryItem(item, error, &stored) ? stored : QString();
    }
    // Any name not matched above ends up here as an asset, and `tableOf` falls through the same
    // way. A fifth series needs its own branch in both.
    SchoolAssetRecord asset;
    asset.assetName = QStringLiteral("Projector");
    return db.saveSchoolAsset(asset, error, &stored) ? stored : QString();
}

// Where a series keeps its numbers. Both pointers refer to string literals, so the struct can be
// copied and returned freely.
struct SeriesTable
{
    const char *table;
    const char *column;
};

SeriesTable tableOf(const QString &series)
{
    if (series == QLatin1String("receipt"))
        return {"fee_transactions", "receipt_no"};
    if (series == QLatin1String("voucher"))
        return {"school_expenses", "voucher_no"};
    if (series == QLatin1String("item"))
        return {"inventory_items", "item_code"};
    return {"school_assets", "asset_tag"};
}

// Reads the numbers through this process's own connection, in the order of their row ids. A query
// that fails gives one entry starting with "unreadable: " and not an empty list, so a failure does
// not pass for a table without rows.
QStringList storedNumbers(const QString &series)
{
    const SeriesTable where = tableOf(series);
    QStringList numbers;
    QSqlQuery q(testConnection());
    // Table and column names cannot be bound as parameters, so they are put into the text; they
    // come from the fixed pairs in `tableOf`.
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id")
                    .arg(QLatin1String(where.column), QLatin1String(where.table))))
        return {QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next())
        numbers << q.value(0).toString();
    return numbers;
}

// Takes the digits at the very end, so RCT-2026-0004 gives 4 and the year plays no part:
// RCT-2026-0002 and RCT-2027-0002 both give 2. A text that does not end in a digit gives -1, which
// is below every number a series hands out.
qint64 runningPart(const QString &number)
{
    static const QRegularExpression tail(QStringLiteral("([0-9]+)$"));
    const QRegularExpressionMatch match = tail.match(number);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Folds the number and the reason for a refusal into one string, so a failed comparison shows why
// the store refused.
QString nextReceipt(int learner)
{
    QString error;
    const QString drawn = saveLeavingTheNumber(QStringLiteral("receipt"), learner, &error);
    return drawn.isEmpty() ? QStringLiteral("refused: ") + error : drawn;
}

} // namespace

// Qt Test calls `init` and `cleanup` around each slot and each row of its data, so every row
// starts on a school of its own. The last two slots also come up in a plain run of the whole
// binary, where they skip.
class TestAttackNumbers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void threeDesksDrawEverySeriesAtTheSameMoments();
    void aMarkAnotherProgramWroteIsNeverReadLow_data();
    void aMarkAnotherProgramWroteIsNeverReadLow();
    void aSchoolYearSpeltAsTheSchoolWritesIt_data();
    void aSchoolYearSpeltAsTheSchoolWritesIt();
    void aReceiptPrintedWhileTheSchoolIsRestoredIsNeverGivenAgain();
    void aRestoreKilledAtEachStepNeverGivesANumberAgain_data();
    void aRestoreKilledAtEachStepNeverGivesANumberAgain();

    // Run as another process by the tests above, never on their own.
    void deskDrawingEverySeries();
    void restoreUntilKilled();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Row id of the learner the receipts are booked to. It stays 0 in a process started by another
    // test, which has to look the learner up in the file.
    int m_learner = 0;
};

void TestAttackNumbers::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    // A process started by another test works on its parent's school, so it must not make a fresh
    // one or insert the learner again. Each such process has at least one of these two variables
    // set.
    if (!qEnvironmentVariableIsEmpty(kDeskSchool) || !qEnvironmentVariableIsEmpty(kKilledBackup))
        return;
    m_env->freshDatabase();
    // This year is the 2026 in the expected numbers such as RCT-2026-0001 and VCH-2026-0001.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    // The racing desks find this learner by the admission number, so it must match the one in
    // their query.
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Wanjiru"));
    QVERIFY(m_learner > 0);
}

void TestAttackNumbers::cleanup()
{
    // The hook is static and outlives a test. A check that fails returns from the slot early, and
    // a hook left behind could then refer to locals that are gone, so it is cleared here whatever
    // happened.
    DatabaseManager::setRestoreStepHookForTests({});
    m_env.reset();
}

// Three desks, each a process of its own on the school file, save on every
// series at the same moments with the number left to the store: no save is
// refused, no number stored twice, and the series runs without a gap.
void TestAttackNumbers::threeDesksDrawEverySeriesAtTheSameMoments()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Only the path is chosen here. The file must not exist until all three desks have said they
    // are ready, because its appearance is the starting signal.
    const QString go = m_env->path(QStringLiteral("go"));
    const int rounds = deskRounds();
    QList<QProcess *> desks;
    for (int d = 0; d < 3; ++d) {
        // Owned by the test object, so a desk is still deleted in the end when a failed check
        // returns before `qDeleteAll`.
        auto *desk = new QProcess(this);
        // The environment set on a process replaces the inherited one, so it starts as a copy of
        // this process's and the three variables are added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDeskSchool), db.dbPath());
        environment.insert(QString::fromLatin1(kDeskGo), go);
        environment.insert(QString::fromLatin1(kDeskRounds), QString::number(rounds));
        desk->setProcessEnvironment(environment);
        // The last argument names the one slot the new process is to run.
        desk->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_attacknumbers"), QStringLiteral("deskDrawingEverySeries")});
        QVERIFY(desk->waitForStarted());
        desks << desk;
    }
    QByteArray said[3];
    for (int d = 0; d < 3; ++d) {
        // Output can arrive in pieces, so it is gathered until "ready" appears or 30 seconds pass
        // without any. What was read is kept in `said`, since it cannot be read a second time.
        while (!said[d].contains("ready") && desks.at(d)->waitForReadyRead(30000))
            said[d] += desks.at(d)->readAllStandardOutput();
        QVERIFY2(said[d].contains("ready"), desks.at(d)->readAllStandardError().constData());
    }
    // Started only once every desk is ready, so opening the school and signing in do not count in
    // the time reported.
    QElapsedTimer took;
    took.start();
    {
        // Creating the file is the whole signal and nothing is written to it. The block closes it
        // at once.
        QFile start(go);
        QVERIFY(start.open(QIODevice::WriteOnly));
    }
    for (int d = 0; d < 3; ++d) {
        QVERIFY(desks.at(d)->waitForFinished(120000));
        said[d] += desks.at(d)->readAllStandardOutput();
        // A check that fails inside a desk makes its process end with a code other than 0, which
        // is how that failure reaches this test.
        QVERIFY2(desks.at(d)->exitCode() == 0, desks.at(d)->readAllStandardError().constData());
    }
    const qint64 elapsed = took.elapsed();
    QHash<QString, QStringList> told;
    QHash<QString, QStringList> refused;
    for (const QByteArray &all : said) {
        // A desk's line reads like "stored receipt RCT-2026-0007": the second word is the series
        // and the third the number. A "refused" line is kept whole for the report, and lines with
        // neither start, such as Qt Test's own, are passed over.
        for (const QByteArray &line : all.split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QString series = text.section(QLatin1Char(' '), 1, 1);
            if (text.startsWith(QLatin1String("stored ")))
                told[series] << text.section(QLatin1Char(' '), 2, 2);
            else if (text.startsWith(QLatin1String("refused ")))
                refused[series] << text;
        }
    }
    // Faults are gathered over all four series before the check, so one bad series does not hide
    // the others.
    QStringList faults;
    for (const QString &series : kSeries) {
        const QStringList inFile = storedNumbers(series);
        // Counts numbers told twice across all three desks together, since two desks giving out
        // the same number is what the race is after.
        QSet<QString> seen;
        int doubles = 0;
        for (const QString &number : told.value(series))
            if (seen.contains(number))
                ++doubles;
            else
                seen.insert(number);
        QSet<qint64> parts;
        qint64 highest = 0;
        for (const QString &number : inFile) {
            parts.insert(runningPart(number));
            highest = std::max(highest, runningPart(number));
        }
        // Rows less distinct running parts: parts 1, 2, 2, 3 give 4 - 3 = 1 double. Only the
        // digits at the end are compared, so a differing year would not hide one.
        const int doublesInFile = int(inFile.size() - parts.size());
        qint64 gaps = 0;
        // The school is fresh, so each series has to start at 1. Parts 1, 2, 4 give one gap, at 3.
        for (qint64 part = 1; part <= highest; ++part)
            gaps += parts.contains(part) ? 0 : 1;
        qInfo("%s: 3 desks x %d saves in %lld ms: %lld stored, %lld refused, %d told twice, %d twice in the "
              "file, %lld gaps",
            qPrintable(series), rounds, elapsed, qint64(told.value(series).size()),
            qint64(refused.value(series).size()), doubles, doublesInFile, gaps);
        // With 200 rounds, each series must show 600 numbers told and 600 rows in the file. Both
        // are checked, so a save reported but not stored, or stored but not reported, is a fault.
        if (told.value(series).size() != 3 * rounds || !refused.value(series).isEmpty() || doubles
            || doublesInFile || gaps || inFile.size() != 3 * rounds)
            faults << QStringLiteral("%1: %2 stored, %3 in the file, %4 told twice, %5 twice in the file, %6 "
                                     "gaps; refused: %7")
                          .arg(series)
                          .arg(told.value(series).size())
                          .arg(inFile.size())
                          .arg(doubles)
                          .arg(doublesInFile)
                          .arg(gaps)
                          .arg(refused.value(series).mid(0, 3).join(QStringLiteral(" / ")));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    qDeleteAll(desks);
}

// One desk of the race: it opens the parent's school, says it is ready, waits for the go file and
// then saves on every series, printing one line for each save.
void TestAttackNumbers::deskDrawingEverySeries()
{
    const QString school = qEnvironmentVariable(kDeskSchool);
    if (school.isEmpty())
        QSKIP("Run by the three desks' race only, as one desk.");
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    signInAs(QStringLiteral("Principal"));
    QSqlQuery q(testConnection());
    // `init` returned early in this process, so `m_learner` was never set and the id comes from
    // the file.
    QVERIFY(q.exec(QStringLiteral("SELECT id FROM students WHERE admission_no = 'ADM-0001'")) && q.next());
    const int learner = q.value(0).toInt();
    // Ends the read, so this statement does not keep a lock or an old view of the file while the
    // desks write.
    q.finish();
    std::fprintf(stdout, "ready\n");
    // Output to a pipe is buffered in blocks. Without the flush "ready" would stay in this
    // process, and the parent would wait for it in vain.
    std::fflush(stdout);
    const QString go = qEnvironmentVariable(kDeskGo);
    while (!QFileInfo::exists(go))
        QThread::msleep(2);
    // Each round goes through all four series in turn, so the desks compete on different series as
    // well as on the same one.
    for (int i = 0; i < deskRounds(); ++i) {
        for (const QString &series : kSeries) {
            QString error;
            const QString number = saveLeavingTheNumber(series, learner, &error);
            // The reason is brought onto one line because the parent splits the output at line
            // ends. A refusal does not stop the desk; the parent counts it.
            std::fprintf(stdout, "%s %s %s\n", number.isEmpty() ? "refused" : "stored", qPrintable(series),
                qPrintable(number.isEmpty() ? error.simplified() : number));
            std::fflush(stdout);
        }
    }
    db.close();
}

// The voucher series' mark as another program left it, after VCH-2026-0001
// was printed: a mark it cannot read as a whole number is never taken for
// none (which would hand out numbers again from the table's sequence): the
// draw is refused naming what the file holds.
void TestAttackNumbers::aMarkAnotherProgramWroteIsNeverReadLow_data()
{
    // `mark` is SQL text put into the VALUES list as it stands, so a row brings its own quotes and
    // thereby chooses between text and number. `drawn` is the number expected next, or "refused: "
    // and a text the error must contain.
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("ahead of everything") << "5000"
                                         << "VCH-2026-5001";
    QTest::newRow("text with blanks") << "' 0042 '"
                                      << "VCH-2026-0043";
    QTest::newRow("a whole number written with a point") << "'42.0'"
                                                         << "VCH-2026-0043";
    QTest::newRow("a real") << "42.0"
                            << "VCH-2026-0043";
    // Closes the first pair and opens a second, so the statement inserts 42 and then 7 for the
    // same series. The draw must follow the higher: 43, not 8.
    QTest::newRow("a second, lower mark beside") << "42), ('mark:VCH', '7'"
                                                 << "VCH-2026-0043";
    // Only the deletion runs. VCH-2026-0001 has already been drawn, so the next must be 2 and not
    // 1 again.
    QTest::newRow("gone (the sequence still holds)") << ""
                                                     << "VCH-2026-0002";
    QTest::newRow("the marks' table dropped") << "drop"
                                              << "refused: issued_numbers";
    QTest::newRow("words") << "'forty-two'"
                           << "refused: forty-two";
    QTest::newRow("a number with words after it") << "'42 (fixed by hand)'"
                                                  << "refused: 42 (fixed by hand)";
    // The largest signed 64-bit number: it can be read, but no number follows it.
    QTest::newRow("beyond any number") << "'9223372036854775807'"
                                       << "refused: 9223372036854775807";
}

void TestAttackNumbers::aMarkAnotherProgramWroteIsNeverReadLow()
{
    QFETCH(QString, mark);
    QFETCH(QString, drawn);
    QString error;
    // The first draw gives the series a number already printed, which the altered mark must not
    // cause to be handed out again.
    QCOMPARE(
        saveLeavingTheNumber(QStringLiteral("voucher"), m_learner, &error), QStringLiteral("VCH-2026-0001"));
    // The old mark is deleted first, so the inserted one replaces it. With an empty `mark` the
    // statement ends here.
    QString sql = mark == QLatin1String("drop")
        ? QStringLiteral("DROP TABLE issued_numbers;")
        : QStringLiteral("DELETE FROM issued_numbers WHERE series = 'mark:VCH';");
    if (!mark.isEmpty() && mark != QLatin1String("drop"))
        sql += QStringLiteral("INSERT INTO issued_numbers (series, number) VALUES ('mark:VCH', %1);")
                   .arg(mark);
    QVERIFY(otherDeskWrites(sql));
    // Counted after the mark was altered and before the draw, to show that a refused draw leaves
    // no voucher behind.
    const qint64 before = storedNumbers(QStringLiteral("voucher")).size();
    const QString got = saveLeavingTheNumber(QStringLiteral("voucher"), m_learner, &error);
    if (drawn.startsWith(QLatin1String("refused: "))) {
        QCOMPARE(got, QString());
        // "refused: " is nine characters long, so the rest is the text looked for in the error.
        QVERIFY2(error.contains(drawn.mid(9)), qPrintable(error));
        QCOMPARE(storedNumbers(QStringLiteral("voucher")).size(), before);
    } else {
        QCOMPARE(got, drawn);
    }
}

// A school year written as schools write it: the numbers carry the year it
// starts in, and the series runs on across a year changed mid-year.
void TestAttackNumbers::aSchoolYearSpeltAsTheSchoolWritesIt_data()
{
    // In every row the second number ends in 0002, whether the year moves forward, back or stays:
    // the year changes the middle part only and does not start the series anew.
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("changedTo");
    QTest::addColumn<QString>("second");
    QTest::newRow("both years whole") << "2026/2027"
                                      << "RCT-2026-0001"
                                      << "2027/2028"
                                      << "RCT-2027-0002";
    QTest::newRow("second year short") << "2026/27"
                                       << "RCT-2026-0001"
                                       << "2027"
                                       << "RCT-2027-0002";
    QTest::newRow("with a dash and blanks") << " 2026 - 2027 "
                                            << "RCT-2026-0001"
                                            << "2026"
                                            << "RCT-2026-0002";
    QTest::newRow("changed back mid-year") << "2027"
                                           << "RCT-2027-0001"
                                           << "2026"
                                           << "RCT-2026-0002";
}

void TestAttackNumbers::aSchoolYearSpeltAsTheSchoolWritesIt()
{
    QFETCH(QString, year);
    QFETCH(QString, first);
    QFETCH(QString, changedTo);
    QFETCH(QString, second);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), year));
    QCOMPARE(nextReceipt(m_learner), first);
    // Changed by another program meanwhile.
    QVERIFY(
        otherDeskWrites(QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = 'academic_year'")
                            .arg(changedTo)));
    // The year was changed in the file and not through `setSetting`, so this draw has to go by
    // what the file holds now.
    QCOMPARE(nextReceipt(m_learner), second);
}

// Another desk prints a receipt on the school while this desk restores an
// older backup: the restore either keeps that receipt's number as handed out
// or is refused, the receipt standing; never is the number handed out again.
void TestAttackNumbers::aReceiptPrintedWhileTheSchoolIsRestoredIsNeverGivenAgain()
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0001"));
    const QString backup = m_env->path(QStringLiteral("school.orvbackup"));
    QString error;
    // The backup knows receipt 1 only. Receipts 2 and 3 are printed after it, so going back to it
    // must not make those numbers free again.
    QVERIFY2(db.createEncryptedBackup(backup, QString::fromLatin1(kPassword), &error), qPrintable(error));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0002"));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0003"));
    // Taken before the restore, because the school may have to be opened again by this path
    // afterwards.
    const QString school = db.dbPath();
    const int learner = m_learner;
    bool printed = false;
    DatabaseManager::setRestoreStepHookForTests([&](const QString &step) {
        // `printed` keeps the insert from running twice should the step be announced again after a
        // success.
        if (step == QLatin1String("carry-messages") && !printed) {
            QProcess python;
            // Plays the other desk with Python's sqlite3, so the test needs `python3` on the path.
            // It waits up to 10 seconds for a lock and inserts receipt 4 directly, leaving the
            // marks in `issued_numbers` as they are.
            python.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                    QStringLiteral(
                        "import sqlite3, sys\n"
                        "c = sqlite3.connect(sys.argv[1], timeout=10)\n"
                        "c.execute(\"INSERT INTO fee_transactions (receipt_no, student_id, tx_type, "
                        "votehead, payment_method, reference_code, amount, term, academic_year, "
                        "tx_date, recorded_by) VALUES ('RCT-2026-0004', %1, 'PAYMENT', 'Tuition', "
                        "'Cash', '', 10, 'Term 1', '2026', '2026-03-14', 'Other desk')\")\n"
                        "c.commit()\n")
                        .arg(learner),
                    school});
            // A failed insert ends Python with a code other than 0, so `printed` stays false and
            // the check after the restore reports it.
            printed = python.waitForFinished(20000) && python.exitCode() == 0;
        }
        return false;
    });
    // The result is kept and the hook cleared before the first check, since the hook refers to
    // locals and a failed check returns at once.
    const bool restored = db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassword), &error);
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY(printed);
    // The attempt may leave the school closed, and the checks below read from it.
    if (!db.isOpen())
        QVERIFY(db.initialize(school));
    // The receipt printed meanwhile went into neither the restored school
    // nor the safety backup: the restore that would lose it is refused.
    QVERIFY2(!restored, "the restore went on over a receipt another desk printed meanwhile");
    QVERIFY2(error.contains(QLatin1String("another")), qPrintable(error));
    QVERIFY(storedNumbers(QStringLiteral("receipt")).contains(QStringLiteral("RCT-2026-0004")));
    // Receipt 4 was inserted without moving the series' mark, so to arrive at 5 the draw has to
    // take account of the receipts in the table too.
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0005"));
}

// A restore of an older backup killed before each of its steps: the next
// start holds the school as it was or as restored, and in either the next
// receipt is one never handed out.
void TestAttackNumbers::aRestoreKilledAtEachStepNeverGivesANumberAgain_data()
{
    // These names must match the ones the restore announces. If a step is never reached, the
    // started process says so and the row fails.
    QTest::addColumn<QString>("step");
    QTest::newRow("before the messages are carried") << "carry-messages";
    QTest::newRow("before the pages are written") << "write-pages";
    QTest::newRow("after the pages, before the log is copied") << "copy-pages-log";
}

void TestAttackNumbers::aRestoreKilledAtEachStepNeverGivesANumberAgain()
{
    QFETCH(QString, step);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0001"));
    const QString backup = m_env->path(QStringLiteral("school.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QString::fromLatin1(kPassword), &error), qPrintable(error));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0002"));
    QCOMPARE(nextReceipt(m_learner), QStringLiteral("RCT-2026-0003"));
    const QString school = db.dbPath();
    // Closed here so that this process does not hold the school open while the other one restores
    // it.
    db.close();

    QProcess restorer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDeskSchool), school);
    environment.insert(QString::fromLatin1(kKilledBackup), backup);
    environment.insert(QString::fromLatin1(kKilledStep), step);
    restorer.setProcessEnvironment(environment);
    restorer.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attacknumbers"), QStringLiteral("restoreUntilKilled")});
    // The exit code is not checked, because the process is meant to die by a signal. The line it
    // printed shows that it died at the step asked for.
    QVERIFY(restorer.waitForFinished(60000));
    const QByteArray said = restorer.readAllStandardOutput();
    QVERIFY2(said.contains(QByteArray(QByteArray("killed at ") + step.toUtf8())), said.constData());

    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    signInAs(QStringLiteral("Principal"));
    const QString next = nextReceipt(m_learner);
    // Receipts 1 to 3 were handed out, so anything from 4 on is new. This is a lower bound, so a
    // skipped number passes; a refusal whose text does not end in digits gives -1 and fails.
    QVERIFY2(runningPart(next) >= 4, qPrintable(next));
}

// The process that gets killed: it opens the parent's school and restores the backup, with a hook
// that ends it at the step asked for.
void TestAttackNumbers::restoreUntilKilled()
{
    const QString backup = qEnvironmentVariable(kKilledBackup);
    if (backup.isEmpty())
        QSKIP("Run by the killed restore's table only.");
    const QString step = qEnvironmentVariable(kKilledStep);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(qEnvironmentVariable(kDeskSchool)));
    QVERIFY(db.waitUntilWritable());
    signInAs(QStringLiteral("Principal"));
    DatabaseManager::setRestoreStepHookForTests([step](const QString &at) {
        if (at == step) {
            std::fprintf(stdout, "killed at %s\n", qPrintable(at));
            // SIGKILL cannot be caught and loses whatever is still buffered, so the line has to
            // leave the process before the signal is raised.
            std::fflush(stdout);
            ::raise(SIGKILL);
        }
        return false;
    });
    QString error;
    QVERIFY2(db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassword), &error), qPrintable(error));
    // Reached only when the restore succeeded without announcing the step. The parent then finds
    // no "killed at" line and fails, showing this text.
    std::fprintf(stdout, "ended without reaching %s\n", qPrintable(step));
}

// Provides a `main` without a GUI. The processes started above enter through it as well, since
// they run this same binary.
QTEST_GUILESS_MAIN(TestAttackNumbers)
#include "tst_attacknumbers.moc"
