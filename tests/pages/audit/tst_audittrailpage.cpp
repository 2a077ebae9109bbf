/*
 * Checks the page that lists, filters, verifies and exports the school's audit log, driving its
 * real widgets against a fresh database for each test. Tests write entries through
 * DatabaseManager, then read the list or the prompts the page raised; answers are queued in the
 * shared prompt script before the click that needs them. Filter changes take effect after a delay,
 * so those checks retry, while a refresh is expected to act at once. Verification runs off the
 * main thread, and its tests first alter the file over a second connection. Exports are read back
 * by Python's csv module, an independent reader.
 */
#include "app/pages/audit/AuditTrailPage.h"
#include "core/database/DatabaseManager.h"
#include "support/FileSizeLimit.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"
#include "support/ToolRowActions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The entries' stamp: the school's time with its offset.
const QString kNow = QStringLiteral("2026-03-14 10:00:00+03:00");

// Keeps the rows in list order, so comparing the result with an expected list also checks that the
// newest entry comes first.
QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Builds the expected row from the fixed stamp, so it fits only entries logged under the clock
// init() sets. The four values go into one arg() call, which replaces them in a single pass: a
// percent sign followed by a digit inside the details is not taken for a placeholder.
QString line(const QString &actor, const QString &action, const QString &details)
{
    return QStringLiteral("[%1] %2 \u2014 %3: %4").arg(kNow, actor, action, details);
}

// Changes the school's file behind the program's back, on a connection of its
// own, as someone with a database tool would.
void tamper(const QString &databasePath, const QStringList &statements)
{
    // Needs a name apart from the program's own connection, since addDatabase() replaces a
    // connection of the same name.
    const QString name = QStringLiteral("tamper");
    {
        // The inner block destroys both the query and the database handle before removeDatabase()
        // runs; Qt warns that the connection is still in use if either is alive then.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(databasePath);
        QVERIFY(other.open());
        QSqlQuery q(other);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The rows of a CSV file as Python's csv module reads them, a byte-order
// mark dropped as spreadsheets drop it.
QList<QStringList> csvRowsByPython(const QString &path)
{
    // The path goes in as an argument of its own, so blanks or quotes in it need no escaping.
    // Opening with newline='' leaves line breaks inside quoted cells to the csv module, and the
    // rows come back as JSON so that commas and quotes survive the trip.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                           "    print(json.dumps(list(csv.reader(f))))\n"),
            path});
    // A missing interpreter, a run past ten seconds and a script error all end in an empty list.
    if (!python.waitForFinished(10000) || python.exitCode() != 0)
        return {};
    QList<QStringList> rows;
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &row : array) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so no row
// sees the entries or prompts of another.
class TestAuditTrailPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsTheNewestEntriesFormatted();
    void filter_data();
    void filter();
    void filterWaitsForTypingToPause();
    void filterReadsOnlyLoadedLinesAndRefreshKeepsIt();
    void verification_data();
    void verification();
    void exportWritesWhatTheFilterShowsInColumns();
    void exportFailureIsReportedAndKeepsTheOldFile_data();
    void exportFailureIsReportedAndKeepsTheOldFile();
    void exportCancelledWritesNothing();
    void emptyListSaysWhy_data();
    void emptyListSaysWhy();
    void findShortcutAndToolRow();

private:
    // Created before the prompt script and released after it; it also supplies the paths the
    // export tests write to.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    // Kept for verification(), which opens the same file over a second connection.
    QString m_dbPath;
};

void TestAuditTrailPage::init()
{
    // This clock has to agree with kNow, or each expected line differs in its stamp.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_dbPath = env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
    // The short name "grace" is what the log stores as the actor, not the full name; the expected
    // lines depend on it.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
    // Each test writes the log it needs, from id 1.
    execOrFail(QStringLiteral("DELETE FROM audit_logs"));
    // SQLite keeps the last AUTOINCREMENT id in this table, so emptying audit_logs alone would let
    // the numbering run on. The verification rows name ids 1 to 6 outright.
    execSql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'audit_logs'"));
}

void TestAuditTrailPage::cleanup()
{
    // The count is read while the script still exists but compared last: a failing QCOMPARE
    // returns from the function at once and would skip both resets, leaving their state to the
    // next test.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestAuditTrailPage::listsTheNewestEntriesFormatted()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Together with the sign-in entry below this makes 261 entries, more than the page loads. The
    // list ends at RCT-12: one sign-in plus receipts 260 down to 12 is 1 + 249 = 250 rows, so the
    // 11 oldest are left out. Changing kLoadedEntries means changing that last receipt too.
    for (int i = 1; i <= 260; ++i)
        QVERIFY(db.logAudit(QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Receipt RCT-%1").arg(i)));
    // With nobody signed in, the next entry is logged under the actor "system". Its details hold
    // markup to show that the row's text keeps the tags as typed.
    signInAs(QString(), QString(), 0, QString());
    QVERIFY(db.logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("<b>Amina</b> signed in")));

    AuditTrailPage page;
    const QStringList shown = listTexts(child<QListWidget>(page, "logList"));
    QCOMPARE(shown.size(), AuditTrailPage::kLoadedEntries);
    QCOMPARE(shown.at(0),
        line(QStringLiteral("system"), QStringLiteral("USER_LOGIN"),
            QStringLiteral("<b>Amina</b> signed in")));
    QCOMPARE(shown.at(1),
        line(QStringLiteral("grace"), QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Receipt RCT-260")));
    QCOMPARE(shown.last(),
        line(QStringLiteral("grace"), QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Receipt RCT-12")));
}

void TestAuditTrailPage::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("details");

    // Newest first, the reverse of the order in which filter() logs them.
    const QStringList all = {"Fee lock changed", "Amina Hassan admitted", "Receipt RCT-7 for Brian"};
    QTest::newRow("blanks only show everything") << "   " << all;
    QTest::newRow("case and surrounding blanks ignored")
        << "  aMiNa " << QStringList{"Amina Hassan admitted"};
    QTest::newRow("action matches") << "student_admit" << QStringList{"Amina Hassan admitted"};
    // All three entries are logged by "grace", so a match on the actor keeps the whole list; the
    // same holds for the shared time below.
    QTest::newRow("actor matches") << "GRACE" << all;
    QTest::newRow("time matches") << "2026-03-14 10:00" << all;
    QTest::newRow("nothing matches") << "zzz" << QStringList();
}

void TestAuditTrailPage::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, details);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.logAudit(QStringLiteral("RECEIPT_PRINT"), QStringLiteral("Receipt RCT-7 for Brian")));
    QVERIFY(db.logAudit(QStringLiteral("STUDENT_ADMIT"), QStringLiteral("Amina Hassan admitted")));
    QVERIFY(db.logAudit(QStringLiteral("FEE_LOCK"), QStringLiteral("Fee lock changed")));
    AuditTrailPage page;
    auto *list = child<QListWidget>(page, "logList");
    child<QLineEdit>(page, "searchEdit")->setText(query);
    QStringList expected;
    // The data rows give only the details, so the action is found again from the first word:
    // "Amina Hassan admitted" becomes a STUDENT_ADMIT line. A new entry needs a branch here, or it
    // is expected as RECEIPT_PRINT.
    for (const QString &text : details) {
        const QString action = text.startsWith(QLatin1String("Fee")) ? QStringLiteral("FEE_LOCK")
            : text.startsWith(QLatin1String("Amina"))                ? QStringLiteral("STUDENT_ADMIT")
                                                                     : QStringLiteral("RECEIPT_PRINT");
        expected << line(QStringLiteral("grace"), action, text);
    }
    // Retried because the filter is applied only after the typing delay.
    QTRY_COMPARE(listTexts(list), expected);
}

void TestAuditTrailPage::filterWaitsForTypingToPause()
{
    QVERIFY(
        DatabaseManager::instance().logAudit(QStringLiteral("FEE_LOCK"), QStringLiteral("Fee lock changed")));
    AuditTrailPage page;
    auto *list = child<QListWidget>(page, "logList");
    auto *search = child<QLineEdit>(page, "searchEdit");
    const int loaded = list->count();
    QElapsedTimer typing;
    // Started before the first edit, so the measured time cannot come out shorter than the delay
    // the page waited.
    typing.start();
    search->setText(QStringLiteral("z"));
    search->setText(QStringLiteral("zz"));
    // No events have been processed since the edits, so a change here would mean that the page
    // filters inside the text change itself.
    QCOMPARE(list->count(), loaded);
    QTRY_COMPARE(list->count(), 0);
    QVERIFY(typing.elapsed() >= AuditTrailPage::kSearchDelayMs);
}

void TestAuditTrailPage::filterReadsOnlyLoadedLinesAndRefreshKeepsIt()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.logAudit(QStringLiteral("FEE_LOCK"), QStringLiteral("Fee lock changed")));
    AuditTrailPage page;
    auto *list = child<QListWidget>(page, "logList");
    // Logged after the page has loaded its entries, so it is in the database but not among the
    // lines the filter searches.
    QVERIFY(db.logAudit(QStringLiteral("STAFF_ADD"), QStringLiteral("Wanjiru Kamau added to staff")));
    child<QLineEdit>(page, "searchEdit")->setText(QStringLiteral("wanjiru"));
    QTRY_COMPARE(list->count(), 0); // written after the last refresh
    // The list is compared right after the click with no retry: a refresh must reload and apply
    // the standing filter in one go, without the typing delay.
    click(page, "refreshButton");
    QCOMPARE(child<QLineEdit>(page, "searchEdit")->text(), QStringLiteral("wanjiru"));
    QCOMPARE(listTexts(list),
        QStringList{line(QStringLiteral("grace"), QStringLiteral("STAFF_ADD"),
            QStringLiteral("Wanjiru Kamau added to staff"))});
}

void TestAuditTrailPage::verification_data()
{
    QTest::addColumn<QStringList>("tampering"); // statements run on a second connection
    QTest::addColumn<bool>("intact");
    QTest::addColumn<int>("brokenId");
    QTest::addColumn<int>("checked");

    // Entries 1 to 5 are written by the program.
    QTest::newRow("untouched") << QStringList() << true << 0 << 5;
    // An empty log counts as intact, with 0 entries in the message.
    QTest::newRow("empty log") << QStringList{"DELETE FROM audit_logs"} << true << 0 << 0;
    // The altered entry counts as checked: 1, 2 and 3 are read and the third fails, giving record
    // #3 and 3 checked.
    QTest::newRow("details edited")
        << QStringList{"UPDATE audit_logs SET details = 'Receipt RCT-9 voided' WHERE id = 3"} << false << 3
        << 3;
    // Entries 1 and 3 are read, and the gap shows only at 3, whose link to its predecessor no
    // longer fits: record #3, 2 checked.
    QTest::newRow("entry deleted names the next")
        << QStringList{"DELETE FROM audit_logs WHERE id = 2"} << false << 3 << 2;
    // The insert sets no hash. Once hashed entries have begun such a row is a break, but it is not
    // counted: record #6, 5 checked.
    QTest::newRow("unhashed entry after hashed ones")
        << QStringList{"INSERT INTO audit_logs (id, actor, action, details, created_at) "
                       "VALUES (6, 'mallory', 'FEE_WAIVER', 'Waived all fees', '2026-03-14 10:05:00')"}
        << false << 6 << 5;
    // Id -1 sorts before entry 1, so the row stands ahead of the first hashed entry; it is passed
    // over and left out of the count of 5.
    QTest::newRow("unhashed entries before the chain are skipped")
        << QStringList{"INSERT INTO audit_logs (id, actor, action, details, created_at) "
                       "VALUES (-1, 'system', 'LEGACY', 'Before the chain', '2025-01-01 08:00:00')"}
        << true << 0 << 5;
}

void TestAuditTrailPage::verification()
{
    QFETCH(QStringList, tampering);
    QFETCH(bool, intact);
    QFETCH(int, brokenId);
    QFETCH(int, checked);
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(db.logAudit(QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Receipt RCT-%1").arg(i)));
    // Runs before the page exists and after the program's last write, so the check meets the
    // altered file and no later entry is chained onto it.
    tamper(m_dbPath, tampering);

    AuditTrailPage page;
    // Queued before the click, because the result box opens later from the event loop and needs
    // its answer waiting.
    prompts->accept();
    click(page, "verifyButton");
    // The chain is checked on a thread of its own: the click returns at
    // once, the page saying how far the check has come.
    QVERIFY(page.isVerifying());
    QCOMPARE(prompts->count(), 0);
    QVERIFY(!child<QPushButton>(page, "verifyButton")->isEnabled());
    // The page is never shown in this test, so isVisible() would be false whatever its state;
    // isHidden() tells whether the row itself was hidden.
    QVERIFY(!child<QWidget>(page, "verifyProgressRow")->isHidden());
    // The retry runs the event loop, which lets the worker's result reach the page. The checks
    // after it do not wait: the page must be idle again once the box has been answered.
    QTRY_COMPARE(prompts->count(), 1);
    QVERIFY(!page.isVerifying());
    QVERIFY(child<QPushButton>(page, "verifyButton")->isEnabled());
    QVERIFY(child<QWidget>(page, "verifyProgressRow")->isHidden());
    const PromptRequest box = prompts->last();
    if (intact) {
        QCOMPARE(box.kind, PromptKind::Information);
        QCOMPARE(box.title, QStringLiteral("Activity Log Verified"));
        QCOMPARE(box.text,
            QStringLiteral("Verification complete: all %1 activity log entries are intact and have "
                           "not been altered.")
                .arg(checked));
    } else {
        QCOMPARE(box.kind, PromptKind::Warning);
        QCOMPARE(box.title, QStringLiteral("Activity Log Discrepancy Found"));
        QCOMPARE(box.text,
            QStringLiteral("A modification outside the normal application workflow was detected "
                           "around activity record #%1 (checked %2 records).")
                .arg(brokenId)
                .arg(checked));
    }
}

void TestAuditTrailPage::exportWritesWhatTheFilterShowsInColumns()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The details hold a comma and doubled quotes, which break the columns if the writer fails to
    // quote and escape them.
    QVERIFY(db.logAudit(
        QStringLiteral("SETTINGS_SAVE"), QStringLiteral("Motto set to \"Strive, and \"\"shine\"\"\"")));
    QVERIFY(db.logAudit(QStringLiteral("FORMULA"), QStringLiteral("=HYPERLINK(\"x\"), 1, 2")));
    QVERIFY(db.logAudit(QStringLiteral("LEFT_OUT"), QStringLiteral("Left out")));
    // Read from the database, so the expected stamps and hashes are the stored ones rather than
    // values worked out here.
    const QList<AuditLogRecord> entries = db.auditEntries(3);
    AuditTrailPage page;
    auto *list = child<QListWidget>(page, "logList");
    // Matches the "h" of "shine" and, as case is ignored, of "HYPERLINK". The LEFT_OUT entry has
    // no such letter in its action, details, actor or stamp, so two of three rows stay.
    child<QLineEdit>(page, "searchEdit")->setText(QStringLiteral("h"));
    QTRY_COMPARE(list->count(), 2);

    const QString path = env->path(QStringLiteral("activity_log.csv"));
    // Answers are used in the order queued: the path for the file dialog, then the acceptance of
    // the closing box.
    prompts->choose(path).accept();
    triggerNamed(page, "exportButton");
    QCOMPARE(prompts->requests().at(0).kind, PromptKind::SaveFile);
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Export Activity Log"));
    QCOMPARE(prompts->requests().at(0).directory, QStringLiteral("activity_log.csv"));
    QCOMPARE(prompts->requests().at(0).filter, QStringLiteral("CSV Files (*.csv)"));
    QCOMPARE(prompts->last().title, QStringLiteral("Export Complete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Exported 2 activity log entries to %1").arg(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // After a byte-order mark, so a spreadsheet opened by double-click reads UTF-8.
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"
                                      "Time,User,Action,Details,Hash\n\""));
    // Parsed afresh from disk; taking the header off leaves one row for each exported entry.
    QList<QStringList> rows = csvRowsByPython(path);
    QCOMPARE(rows.takeFirst(), QStringList({"Time", "User", "Action", "Details", "Hash"}));
    // The shown entries only (the newest first, as listed), each member in
    // its own column; a cell a spreadsheet would run is kept as text.
    QList<QStringList> expected;
    for (const AuditLogRecord &entry : entries) {
        if (entry.action == QLatin1String("LEFT_OUT"))
            continue;
        // The formula's details begin with an equals sign, so the file must hold them with an
        // apostrophe in front; the other entry is expected unchanged.
        expected.append({entry.createdAt, entry.actor, entry.action,
            entry.action == QLatin1String("FORMULA") ? QStringLiteral("'") + entry.details : entry.details,
            entry.entryHash});
    }
    // Guards the expectation itself, so that a slip in the skipping above cannot pass as a match.
    QCOMPARE(expected.size(), 2);
    QCOMPARE(rows, expected);
}

void TestAuditTrailPage::exportFailureIsReportedAndKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("folder missing") << "missing/activity_log.csv" << false;
    QTest::newRow("disk full while writing") << "activity_log.csv" << true;
}

void TestAuditTrailPage::exportFailureIsReportedAndKeepsTheOldFile()
{
    QFETCH(QString, target);
    QFETCH(bool, diskFull);
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 20; ++i)
        QVERIFY(db.logAudit(QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Receipt RCT-%1").arg(i)));
    const QString path = env->path(target);
    const QByteArray old = "Entry\n\"an earlier export\"\n";
    // The earlier file is closed at the end of this block, which puts its bytes on disk before the
    // export starts.
    if (diskFull) {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(old);
    }
    AuditTrailPage page;
    prompts->choose(path).accept();
    {
        // The limit ends with the block, before the old file is read back. Twenty entries of more
        // than 50 characters each come to over 1000 bytes, far past the 200 allowed, so the write
        // has to fail partway.
        std::unique_ptr<FileSizeLimit> limit;
        if (diskFull)
            limit = std::make_unique<FileSizeLimit>(200);
        triggerNamed(page, "exportButton");
    }
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral("Could not write to file: %1\n").arg(path)),
        qPrintable(prompts->last().text));
    // Something must follow the fixed first line of the message: the reason for the failure.
    QVERIFY(prompts->last().text.size() > QStringLiteral("Could not write to file: %1\n").arg(path).size());
    if (diskFull) {
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a file cut short or partly overwritten fails as well.
        QCOMPARE(kept.readAll(), old);
    } else {
        QVERIFY(!QFile::exists(path));
    }
}

void TestAuditTrailPage::exportCancelledWritesNothing()
{
    AuditTrailPage page;
    prompts->cancel();
    triggerNamed(page, "exportButton");
    // The file dialog is the only prompt: cancelling it must bring up neither a success nor a
    // failure box.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->pending(), 0);
}

void TestAuditTrailPage::emptyListSaysWhy_data()
{
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("hint"); // empty: the list shows, no hint

    QTest::newRow("nothing logged") << false << QString()
                                    << "No activity recorded yet. Sign-ins, changes to records and payments "
                                       "appear here as they happen.";
    // The blanks around the query are absent from the hint, which quotes the trimmed text.
    QTest::newRow("nothing matches") << true << " zzz "
                                     << "No loaded entry matches \u201czzz\u201d.";
    QTest::newRow("entries match") << true << "fee" << QString();
}

void TestAuditTrailPage::emptyListSaysWhy()
{
    QFETCH(bool, logged);
    QFETCH(QString, query);
    QFETCH(QString, hint);
    if (logged) {
        QVERIFY(DatabaseManager::instance().logAudit(
            QStringLiteral("FEE_LOCK"), QStringLiteral("Fee lock changed")));
    }
    AuditTrailPage page;
    // Needed because isVisible() is true only when the parents are shown too.
    page.show();
    auto *list = child<QListWidget>(page, "logList");
    auto *label = child<QLabel>(page, "auditEmptyLabel");
    child<QLineEdit>(page, "searchEdit")->setText(query);
    // Waits out the typing delay. List and hint are exact opposites, so one of them is visible and
    // the other is not.
    QTRY_COMPARE(label->isVisible(), !hint.isEmpty());
    QCOMPARE(list->isVisible(), hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(label->text(), hint);
    // Rows coming back take the hint away.
    child<QLineEdit>(page, "searchEdit")->clear();
    // Gives the row that began with nothing logged an entry to show.
    QVERIFY(DatabaseManager::instance().logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("signed in")));
    // Clearing the search only starts the delay again; the refresh has to use the now empty text
    // at once, as the two checks below do not wait.
    page.refresh();
    QVERIFY(!label->isVisible());
    QVERIFY(list->isVisible());
}

void TestAuditTrailPage::findShortcutAndToolRow()
{
    AuditTrailPage page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *search = child<QLineEdit>(page, "searchEdit");
    // The page has no heading of its own: the window's header names it.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("auditTitle")));
    // The export waits in the tool row's "More" menu.
    auto *more = child<QToolButton>(page, "moreButton");
    // Both parts are tested first, since the checks below go through these pointers.
    QVERIFY(more && more->menu());
    QCOMPARE(more->text(), QStringLiteral("More"));
    QCOMPARE(more->popupMode(), QToolButton::InstantPopup);
    QVERIFY(more->menu()->actions().contains(page.findChild<QAction *>(QStringLiteral("exportButton"))));
    // Ctrl+F goes to the search with its text selected.
    search->setText(QStringLiteral("fee"));
    auto *verify = child<QPushButton>(page, "verifyButton");
    // Focus starts on another widget, so the shortcut is what moves it to the search.
    verify->setFocus();
    QTRY_VERIFY(verify->hasFocus());
    QTest::keySequence(verify, QKeySequence::Find);
    QTRY_VERIFY(search->hasFocus());
    // Setting the text selects nothing, so the selection comes from the shortcut and typing would
    // replace the old query.
    QCOMPARE(search->selectedText(), QStringLiteral("fee"));
}

// Supplies main() with an application object for the widgets. The moc file is included below
// because the Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestAuditTrailPage)
#include "tst_audittrailpage.moc"
